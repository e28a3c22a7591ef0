// Comparing the short texts that the assembler handles by the million (words, string operands),
// with fixed-size loads instead of library calls.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane {

// A load of 2, 4 or 8 bytes. The host's byte order only decides which number a load gives,
// never whether two loads are equal.
inline std::uint64_t asm_load(const char* p, std::size_t size) {
    switch (size) {
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// Whether the `size` bytes at `a` and at `b` are equal, for a size of 2 to 16: it compares the
// first and the last 2, 4 or 8 bytes, which overlap and together cover the text.
inline bool asm_equal_short(const char* a, const char* b, std::size_t size) {
    const std::size_t part = size >= 8 ? 8 : size >= 4 ? 4 : 2;
    return asm_load(a, part) == asm_load(b, part) && asm_load(a + size - part, part) == asm_load(b + size - part, part);
}

// The eight bytes at `p` as a number whose lowest byte is p[0], whatever the host's byte order.
inline std::uint64_t asm_load_in_order(const char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        return asm_load(p, 8);
    } else {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(p[i]);
        return value;
    }
}

// Bit 7 of each byte of the result is set where that byte of `v` is one of [0-9A-Za-z_] (the
// bytes that continue a name), all other bits are clear. Each range test works on all eight
// bytes at once, exactly: with y the low seven bits of a byte, (127 + n - y) has bit 7 set when
// y < n, (y + 127 - m) when y > m, and neither sum carries into the next byte; bytes from 0x80
// up are excluded by their own bit 7.
constexpr std::uint64_t asm_name_bytes(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = ones * 0x80, low = ones * 0x7F;
    const std::uint64_t y = v & low;
    const auto between = [&](std::uint64_t m, std::uint64_t n) { // m < byte < n
        return (ones * (127 + n) - y) & (y + ones * (127 - m));
    };
    return (between('0' - 1, '9' + 1) | between('A' - 1, 'Z' + 1) | between('a' - 1, 'z' + 1) |
            between('_' - 1, '_' + 1)) &
           ~v & high;
}

// Bit 7 of each byte of the result is set where that byte of `v` is a double quote, a backslash
// or a 0 byte (where a string literal's run of plain bytes stops), all other bits are clear.
// A byte is 0 exactly when neither its bit 7 nor its low seven bits plus 127 set bit 7, and
// that sum does not carry into the next byte.
constexpr std::uint64_t asm_string_stops(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = ones * 0x80, low = ones * 0x7F;
    const auto zeros = [&](std::uint64_t x) { return ~(((x & low) + low) | x) & high; };
    return zeros(v) | zeros(v ^ (ones * '"')) | zeros(v ^ (ones * '\\'));
}

} // namespace morvane
