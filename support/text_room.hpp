// A text in room taken for it ahead: the bytes past the text are allocated and left as they
// are until they are written. A printer takes a function's room once from its line count, and
// the assembler's code grows in it; a string would write every byte of that room before its
// writer does.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morvane {

class text_room {
public:
    text_room() = default;
    // A copy of `text` in room of exactly its size; implicit, so that a text at hand (a code
    // given whole, as the container's tests and its one-call writer give it) converts as a
    // string would.
    text_room(const std::string& text) : text_room(std::string_view(text)) {}
    explicit text_room(std::string_view text) {
        reserve(text.size());
        if (!text.empty())
            std::memcpy(bytes_.get(), text.data(), text.size());
        size_ = text.size();
    }
    text_room(text_room&& other) noexcept
        : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    text_room& operator=(text_room&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The text's room is kept.
    void clear() { size_ = 0; }
    operator std::string_view() const { return {bytes_.get(), size_}; }
    std::string_view view() const { return *this; }
    const char* data() const { return bytes_.get(); }

    // The room, for a writer that fills it and then sets the size.
    char* room() { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }
    // The first `size` bytes of the room (at most its capacity) are the text.
    void set_size(std::size_t size) { size_ = size; }

    // Room for at least `capacity` bytes, the text kept. Throws std::bad_alloc with the room as
    // it was when none can be had.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_)
            return;
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace morvane
