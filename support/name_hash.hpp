// The hash by which every table keyed by names, texts or label numbers places its keys:
// SipHash-1-3 under a key drawn at random once per process. Scripts and images choose their
// names, and under an unkeyed hash they can choose names that all land in one probe run, which
// makes every insertion and look-up walk the whole run; under a secret key where a name lands
// cannot be aimed at. Placement is all the hash decides: every table that is read out is read
// in insertion order, so what the pipeline writes is the same under every key.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane {

struct name_hash_key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// Draws a key from the system's random source (falling back on the clock and the process's
// addresses where there is none). Each call draws a new one.
name_hash_key draw_name_hash_key();

// The key of this process, drawn on first use; every table of the process hashes under it.
inline const name_hash_key& process_name_hash_key() {
    static const name_hash_key key = draw_name_hash_key();
    return key;
}

namespace name_hash_detail {

// The eight bytes at `p` as a number whose lowest byte is p[0], whatever the host's byte order.
inline std::uint64_t load_le64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline std::uint64_t load_le32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// The last `size` bytes of a text (0 to 7 of them, from `p`), packed as the final block packs
// them: byte i at bits 8i. Loads of four bytes that overlap, or the first, middle and last byte,
// cover them without a loop; an overlapping byte lands twice at the same place.
inline std::uint64_t load_tail(const char* p, std::size_t size) {
    if (size >= 4)
        return load_le32(p) | load_le32(p + size - 4) << (8 * (size - 4));
    if (size == 0)
        return 0;
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    return byte(0) | byte(size / 2) | byte(size - 1);
}

struct sip_state {
    std::uint64_t v0, v1, v2, v3;

    explicit sip_state(const name_hash_key& key)
        : v0(key.k0 ^ 0x736f6d6570736575ull), v1(key.k1 ^ 0x646f72616e646f6dull), v2(key.k0 ^ 0x6c7967656e657261ull),
          v3(key.k1 ^ 0x7465646279746573ull) {}

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    template <int rounds> void absorb(std::uint64_t block) {
        v3 ^= block;
        for (int r = 0; r < rounds; ++r)
            round();
        v0 ^= block;
    }

    template <int rounds> std::uint64_t finish() {
        v2 ^= 0xff;
        for (int r = 0; r < rounds; ++r)
            round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

} // namespace name_hash_detail

// SipHash with `compression` rounds per eight-byte block and `finalization` rounds at the end,
// of `text` under `key`. The tables use 1 and 3; 2 and 4 is the variant with published test
// values for every length, which checks the rounds and the packing of the last block.
template <int compression, int finalization>
std::uint64_t sip_hash(const name_hash_key& key, std::string_view text) {
    name_hash_detail::sip_state state(key);
    const char* p = text.data();
    const std::size_t size = text.size();
    const char* const blocks_end = p + (size & ~std::size_t{7});
    for (; p != blocks_end; p += 8)
        state.absorb<compression>(name_hash_detail::load_le64(p));
    // The final block carries the size's low byte in its top byte, the last bytes below it.
    state.absorb<compression>(std::uint64_t{size} << 56 | name_hash_detail::load_tail(p, size & 7));
    return state.finish<finalization>();
}

// A number hashed as the eight bytes of its little-endian form are.
template <int compression, int finalization>
std::uint64_t sip_hash_number(const name_hash_key& key, std::uint64_t number) {
    name_hash_detail::sip_state state(key);
    state.absorb<compression>(number);
    state.absorb<compression>(std::uint64_t{8} << 56);
    return state.finish<finalization>();
}

inline std::uint64_t hash_name(std::string_view text) { return sip_hash<1, 3>(process_name_hash_key(), text); }
inline std::uint64_t hash_number(std::uint64_t number) {
    return sip_hash_number<1, 3>(process_name_hash_key(), number);
}

// For the standard library's unordered containers keyed by names; transparent, so that a
// look-up by a view makes no string.
struct name_hasher {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(hash_name(text)); }
};

// The same for containers keyed by label numbers.
struct number_hasher {
    std::size_t operator()(std::uint64_t number) const { return static_cast<std::size_t>(hash_number(number)); }
};

template <class T> using name_map = std::unordered_map<std::string, T, name_hasher, std::equal_to<>>;

} // namespace morvane
