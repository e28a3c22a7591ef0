// Little-endian byte writing for every format the pipeline produces (bytecode image and
// output container). All multi-byte numbers go through put_u32, so byte order is decided here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

inline void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFFu));
}

// Overwrites four bytes at `offset`, which must already exist.
inline void patch_u32(std::string& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[offset + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// A text as the formats store it: its bytes and one terminating 0 byte.
inline void put_text(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\0');
}

} // namespace morvane
