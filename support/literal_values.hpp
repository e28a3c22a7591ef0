// Values of literal texts: the script tree builder, the compile visitor and the assembler
// turn integer, real and boolean literal texts into numbers with these, so that a literal
// means the same thing in a script and in the assembly text written from it.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

// Integer literal: "$" hexadecimal, a quoted character literal ('a', 'abcd'), or a number read
// with base detection (0x/0X hexadecimal, leading 0 octal, else decimal). Reading stops at the
// first byte that is not a digit of the base; magnitudes beyond 2147483647 saturate. An empty
// text gives 0.
std::int32_t integer_literal_value(std::string_view text);

// Real literal, read with the C locale's rules whatever locale the host process has set:
// rounded to the nearest single-precision value, infinity on overflow, 0 or a subnormal on
// underflow. An empty text gives 0.
float real_literal_value(std::string_view text);

// True exactly for the text "true".
bool boolean_literal_value(std::string_view text);

// Reads `text` as strtol would with `base` (0 for detection, or 2 to 36), clamping the result
// to the signed 32-bit range. Used by the literal conversions and by the assembler, which
// reads its argument counts in base 16.
std::int32_t read_integer(std::string_view text, int base);

} // namespace morvane
