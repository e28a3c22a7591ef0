// Literal conversions. Bytes are classified by hand rather than with <cctype>, whose answers
// depend on the host's locale.
#include "support/literal_values.hpp"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace morvane {
namespace {

constexpr std::int64_t int32_max = std::numeric_limits<std::int32_t>::max();

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of `c` as a digit, or 36 when it is none in any base.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

// A character literal: the bytes between the two quotes, each added as a signed byte.
std::int32_t character_value(std::string_view text) {
    std::uint32_t value = 0;
    if (text.size() < 2)
        return 0;
    for (char c : text.substr(1, text.size() - 2)) {
        auto byte = static_cast<std::int32_t>(static_cast<signed char>(c));
        // Wrapping 32-bit arithmetic, done unsigned so that it is defined.
        value = value * 256u + static_cast<std::uint32_t>(byte);
    }
    return static_cast<std::int32_t>(value);
}

// The C locale, created once; strtof_l reads with it whatever setlocale the host called.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

// The digits of `base` at the start of `text`, stopping at the first byte that is none;
// magnitudes are clamped to `limit` as soon as they pass it.
std::int64_t read_digits(std::string_view text, int base, std::int64_t limit) {
    std::int64_t magnitude = 0;
    for (char c : text) {
        int d = digit_value(c);
        if (d >= base)
            break;
        magnitude = magnitude * base + d;
        if (magnitude > limit)
            magnitude = limit;
    }
    return magnitude;
}

} // namespace

std::int32_t read_integer(std::string_view text, int base) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const bool hex_prefix = text.size() - i > 2 && text[i] == '0' &&
                            (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16;
    if (base == 0)
        base = hex_prefix ? 16 : (i < text.size() && text[i] == '0') ? 8 : 10;
    if (base == 16 && hex_prefix)
        i += 2;
    const std::int64_t magnitude = read_digits(text.substr(i), base, negative ? int32_max + 1 : int32_max);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t integer_literal_value(std::string_view text) {
    if (text.empty())
        return 0;
    // "$" hexadecimal reads the digits after the "$" exactly as base 16 reads them after "0x".
    if (text.front() == '$')
        return static_cast<std::int32_t>(read_digits(text.substr(1), 16, int32_max));
    if (text.front() == '\'')
        return character_value(text);
    return read_integer(text, 0);
}

float real_literal_value(std::string_view text) {
    if (text.empty())
        return 0.0f;
    // strtof_l needs a terminated text; literals are short, so copying costs little.
    std::string terminated(text);
    locale_t locale = c_locale();
    if (locale == locale_t{})
        return std::strtof(terminated.c_str(), nullptr);
    return strtof_l(terminated.c_str(), nullptr, locale);
}

bool boolean_literal_value(std::string_view text) { return text == "true"; }

} // namespace morvane
