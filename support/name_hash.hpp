// A fast hash for the short names and texts the pipeline keys its tables by. It reads eight
// bytes at a time; the quality is that of a multiply-and-mix, plenty for open addressing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane {

inline std::uint64_t hash_name(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = text.size() * multiplier;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
        p += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, left);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}

} // namespace morvane
