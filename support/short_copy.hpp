// Copying the short texts a compile handles by the million (names, literals, printed pieces),
// most of them under 16 bytes, of sizes known only at run time.
#pragma once

#include <cstddef>
#include <cstring>

namespace morvane {

// Copies `size` bytes, none past them read or written, without a call for sizes up to 32: two
// fixed-size copies that overlap cover each size class, and the first, middle and last byte
// any size from one to three. An empty piece may come without bytes behind it.
inline void copy_short(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size != 0 && size < 4) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    } else if (size > 16 && size <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size != 0) {
        std::memcpy(to, from, size);
    }
}

} // namespace morvane
