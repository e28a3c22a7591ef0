// Comparing and hashing the short texts that the assembler handles by the million (words,
// string operands), with fixed-size loads instead of library calls.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane {

// A load of 2, 4 or 8 bytes. The host's byte order only decides which number a load gives,
// never whether two loads are equal; hashes built from loads only decide where a key lands in
// an index, never what is written.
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

// A 32-bit hash of a text of any length, eight bytes at a time; the last load overlaps the one
// before it rather than reading past the text.
inline std::uint32_t asm_hash(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = (n + 1) * multiplier;
    const auto mix = [&](std::uint64_t chunk) {
        h = (h ^ chunk) * multiplier;
        h ^= h >> 29;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            mix(asm_load(p + i, 8));
        mix(asm_load(p + n - 8, 8));
    } else if (n >= 4) {
        mix(asm_load(p, 4) << 32 | asm_load(p + n - 4, 4));
    } else if (n > 0) {
        mix(std::uint64_t(static_cast<unsigned char>(p[0])) << 16 |
            std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 | static_cast<unsigned char>(p[n - 1]));
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

} // namespace morvane
