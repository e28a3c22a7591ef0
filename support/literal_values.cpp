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
    // A decimal literal of up to nine digits cannot pass the clamp: read it in one plain loop.
    if (text.size() <= 9 && text.front() >= '1' && text.front() <= '9') {
        std::int32_t value = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10 + (text[i] - '0');
        if (i == text.size())
            return value;
    }
    // "$" hexadecimal reads the digits after the "$" exactly as base 16 reads them after "0x".
    if (text.front() == '$')
        return static_cast<std::int32_t>(read_digits(text.substr(1), 16, int32_max));
    if (text.front() == '\'')
        return character_value(text);
    return read_integer(text, 0);
}

namespace {

// The powers of ten that a float holds exactly (5^10 < 2^24).
constexpr float exact_powers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Most literals are a few digits with a point: their value is a whole number below 2^24 times
// or divided by a power of ten of at most 10, both exact in a float, so that one rounded float
// operation gives the nearest float, the same bits as the full conversion. Returns false, and
// leaves the text to that conversion, for everything else (more digits, larger exponents,
// texts of other shapes).
bool exact_short_real(std::string_view text, float& value) {
    constexpr std::uint32_t exact_limit = std::uint32_t{1} << 24;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t mantissa = 0;
    std::int32_t scale = 0; // the value is mantissa * 10^scale
    std::size_t digits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (mantissa > exact_limit)
            return false;
        mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (p != end && *p == '.') {
        for (++p; p != end && *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (mantissa > exact_limit)
                return false;
            mantissa = mantissa * 10 + static_cast<std::uint32_t>(*p - '0');
            --scale;
        }
    }
    if (digits == 0)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        std::int32_t exponent = 0;
        std::size_t exponent_digits = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p, ++exponent_digits) {
            if (exponent > 100)
                return false;
            exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_digits == 0)
            return false;
        scale += negative ? -exponent : exponent;
    }
    if (p != end)
        return false;
    if (mantissa == 0) {
        value = 0.0f;
        return true;
    }
    // Trailing zeros of the digits move into the scale.
    while (mantissa > exact_limit && mantissa % 10 == 0) {
        mantissa /= 10;
        ++scale;
    }
    if (mantissa > exact_limit || scale < -10 || scale > 10)
        return false;
    const auto whole = static_cast<float>(static_cast<std::uint32_t>(mantissa)); // exact: at most 2^24
    value = scale < 0 ? whole / exact_powers[-scale] : whole * exact_powers[scale];
    return true;
}

// The commonest shape of all, digits with a point and at most eight bytes ("786.12"): at most
// seven digits, a whole number below 2^24 divided by at most 10^7, read without the bounds
// exact_short_real checks at every digit. The same one rounded operation, so the same bits.
bool short_point_real(std::string_view text, float& value) {
    if (text.size() > 8)
        return false;
    std::uint32_t mantissa = 0;
    std::size_t point = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            mantissa = mantissa * 10 + static_cast<std::uint32_t>(c - '0');
        else if (c == '.' && point == text.size())
            point = i;
        else
            return false;
    }
    if (point == text.size() || text.size() == 1) // no point, or the point alone
        return false;
    const std::size_t fraction = text.size() - 1 - point;
    const auto whole = static_cast<float>(mantissa);
    value = fraction == 0 ? whole : whole / exact_powers[fraction];
    return true;
}

} // namespace

float real_literal_value(std::string_view text) {
    if (text.empty())
        return 0.0f;
    if (float value; short_point_real(text, value) || exact_short_real(text, value))
        return value;
    // strtof_l needs a terminated text; literals are short, so copying costs little.
    std::string terminated(text);
    locale_t locale = c_locale();
    if (locale == locale_t{})
        return std::strtof(terminated.c_str(), nullptr);
    return strtof_l(terminated.c_str(), nullptr, locale);
}

bool boolean_literal_value(std::string_view text) { return text == "true"; }

} // namespace morvane
