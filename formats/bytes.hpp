// Little-endian bytes for every format the pipeline produces and reads back (bytecode image and
// output container). Byte order is decided here once: every multi-byte number is written by
// store_u32 and read by load_u32, and the readers take their bytes through one bounds-checked
// cursor, byte_cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morvane {

// Writes `v` into the four bytes at `at`, least significant first; returns the byte after them.
inline char* store_u32(char* at, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        *at++ = static_cast<char>((v >> shift) & 0xFFu);
    return at;
}

// The number that store_u32 wrote into the four bytes at `at`.
inline std::uint32_t load_u32(const char* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return v;
}

inline void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

inline void put_u32(std::string& out, std::uint32_t v) {
    char bytes[4];
    store_u32(bytes, v);
    out.append(bytes, sizeof bytes);
}

// Overwrites four bytes at `offset`, which must already exist.
inline void patch_u32(std::string& out, std::size_t offset, std::uint32_t v) { store_u32(out.data() + offset, v); }

// A text as the formats store it: its bytes and one terminating 0 byte.
inline void put_text(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\0');
}

// The same into room laid out beforehand; returns the byte after the 0.
inline char* store_text(char* at, std::string_view text) {
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    at += text.size();
    *at++ = '\0';
    return at;
}

// Reads [begin, end) of `bytes` front to back. Every read checks the bounds; the first failure
// leaves its one-line reason in `error` (shared with the caller, so that several cursors over
// the sections of one input report one reason), and every later read fails too, so a caller
// may check once per step. A read past the end says "truncated SECTION: WHAT at offset N", or
// "truncated WHAT at offset N" when the cursor has no section name; the other reasons are the
// caller's, built only when a read fails.
class byte_cursor {
public:
    byte_cursor(std::string_view bytes, std::size_t begin, std::size_t end, std::string_view section,
                std::string& error)
        : bytes_(bytes.substr(0, end)), position_(begin), section_(section), error_(error) {}
    byte_cursor(std::string_view bytes, std::string& error) : byte_cursor(bytes, 0, bytes.size(), {}, error) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return bytes_.size() - position_; }
    bool at_end() const { return position_ == bytes_.size(); }
    bool failed() const { return !error_.empty(); }

    bool u8(std::uint8_t& value, const char* what) {
        if (!ensure(1, what))
            return false;
        value = static_cast<std::uint8_t>(bytes_[position_++]);
        return true;
    }

    bool u32(std::uint32_t& value, const char* what) {
        if (!ensure(4, what))
            return false;
        value = load_u32(bytes_.data() + position_);
        position_ += 4;
        return true;
    }

    bool bytes(std::size_t count, std::string_view& value, const char* what) {
        if (!ensure(count, what))
            return false;
        value = bytes_.substr(position_, count);
        position_ += count;
        return true;
    }

    // A text up to its 0 byte, which is passed over; `unterminated()` gives the reason when no 0
    // byte comes before the end.
    template <class Reason> bool text(std::string_view& value, Reason&& unterminated) {
        if (failed())
            return false;
        const void* zero = std::memchr(bytes_.data() + position_, 0, remaining());
        if (zero == nullptr)
            return fail(unterminated());
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(zero) - (bytes_.data() + position_));
        value = bytes_.substr(position_, length);
        position_ += length + 1;
        return true;
    }

    // A count of items that take at least `item_size` bytes each, read as u32: more than the
    // rest can hold fails with `too_many(count)`, before the caller allocates anything for them.
    template <class Reason>
    bool count(std::uint32_t& value, const char* what, std::size_t item_size, Reason&& too_many) {
        if (!u32(value, what))
            return false;
        if (value > remaining() / item_size)
            return fail(too_many(value));
        return true;
    }

    // Keeps `reason` unless a failure came first; false, so that a check can return it.
    bool fail(std::string reason) {
        if (error_.empty())
            error_ = std::move(reason);
        return false;
    }

private:
    bool ensure(std::size_t count, const char* what) {
        if (failed())
            return false;
        if (remaining() >= count)
            return true;
        std::string reason = "truncated ";
        if (!section_.empty())
            reason.append(section_).append(": ");
        return fail(reason.append(what).append(" at offset ").append(std::to_string(position_)));
    }

    std::string_view bytes_; // up to the end of the stretch read
    std::size_t position_;
    std::string_view section_;
    std::string& error_;
};

} // namespace morvane
