// Names that the unkeyed hashes the name tables once used send to one place: found by brute
// force over eight-character names, they are what a hostile script would declare to make every
// insertion and look-up walk one long probe run. The colliding-names benchmark declares them;
// the name-table tests check that the tables still find and order them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::colliding {

// The symbol table's former hash of a name.
inline std::uint64_t old_symbol_hash(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = text.size() * multiplier;
    const char* p = text.data();
    std::size_t left = text.size();
    const auto mix = [&](std::uint64_t word) {
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
    };
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, left);
        mix(word);
    }
    return h ^ (h >> 32);
}

// The assembler's former hash of a string-operand text (quotes included), for texts of 8 to 16
// bytes, which are all this generator makes.
inline std::uint32_t old_assembler_hash(std::string_view text) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    const std::size_t n = text.size();
    std::uint64_t h = (n + 1) * multiplier;
    const auto mix = [&](const char* p) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        h = (h ^ chunk) * multiplier;
        h ^= h >> 29;
    };
    if (n > 8)
        mix(text.data());
    mix(text.data() + n - 8);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

enum class target { symbol_table, assembler };

// The first `count` names of eight characters (a lower-case letter, then letters and digits,
// in counting order) whose former hash under `which` has its low `bits` bits clear: they all
// start their probe in the first slot of any index of up to 2^bits slots. Expect about
// count * 2^bits candidates to be tried.
inline std::vector<std::string> colliding_names(std::size_t count, int bits, target which) {
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int base = 36;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::vector<std::string> names;
    names.reserve(count);
    int place[8] = {}; // the candidate's characters as digits; place[0] stays below 26
    char quoted[10] = {'"', 0, 0, 0, 0, 0, 0, 0, 0, '"'};
    char* const name = quoted + 1;
    for (int i = 0; i < 8; ++i)
        name[i] = digits[0];
    while (names.size() < count) {
        const std::string_view candidate(name, 8);
        const std::uint64_t hash = which == target::symbol_table ? old_symbol_hash(candidate)
                                                                 : old_assembler_hash(std::string_view(quoted, 10));
        if ((hash & mask) == 0)
            names.emplace_back(candidate);
        // The next candidate: count up from the last character.
        int i = 7;
        while (i > 0 && ++place[i] == base) {
            place[i] = 0;
            name[i] = digits[0];
            --i;
        }
        if (i == 0 && ++place[0] == 26)
            break; // every candidate tried
        name[i] = digits[place[i]];
    }
    return names;
}

} // namespace morvane::colliding
