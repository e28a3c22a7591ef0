// Type codes as the assembly text spells them: the assembler turns type words into the one-byte
// codes it stores, and the disassembler turns them back.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

// The codes are those of the symbol table; they are part of the image format. Code 1 is never
// produced.
namespace asm_type {
inline constexpr std::uint8_t void_ = 0;
inline constexpr std::uint8_t unknown = 2;
inline constexpr std::uint8_t code = 3;
inline constexpr std::uint8_t integer = 4;
inline constexpr std::uint8_t real = 5;
inline constexpr std::uint8_t string = 6;
inline constexpr std::uint8_t handle = 7;
inline constexpr std::uint8_t boolean = 8;
// "integer array" to "boolean array" are 9 to 13, in the order of their element codes.
inline constexpr std::uint8_t integer_array = 9;
inline constexpr std::uint8_t boolean_array = 13;
} // namespace asm_type

// The code of "<base> array": 9 to 13 for the five element types that have arrays, 0 for the
// others ("void array", "unknown array", "code array").
constexpr std::uint8_t asm_array_type(std::uint8_t base) {
    if (base >= asm_type::integer && base <= asm_type::boolean)
        return static_cast<std::uint8_t>(base + (asm_type::integer_array - asm_type::integer));
    return asm_type::void_;
}

// The word of a code, or an empty view for a code that no word yields (1, and above 13).
constexpr std::string_view asm_type_word(std::uint8_t code) {
    constexpr std::string_view words[] = {"void",   "",        "unknown",       "code",
                                          "integer", "real",   "string",        "handle",
                                          "boolean", "integer array", "real array", "string array",
                                          "handle array", "boolean array"};
    return code < std::size(words) ? words[code] : std::string_view{};
}

// True for the codes of the words a base_type operand may hold.
constexpr bool asm_is_base_type(std::uint8_t code) {
    return code == asm_type::void_ || (code >= asm_type::unknown && code <= asm_type::boolean);
}

static_assert(asm_array_type(asm_type::boolean) == asm_type::boolean_array);
static_assert(asm_type_word(asm_type::real) == "real" && asm_type_word(10) == "real array");

} // namespace morvane
