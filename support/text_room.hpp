// A text in room taken for it ahead: the bytes past the text are allocated and left as they
// are until they are written. A printer takes a function's room once from its line count, and
// the assembler's code grows in it; a string would write every byte of that room before its
// writer does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace morvane {

// A list of trivially copyable values in room taken ahead: the room past the values is
// allocated and left as it is until a value takes it. Appending is a bounds check and a store
// inline, the growth out of line, so that the callers that append for most of their input (the
// encoder's uses) keep it in line where a vector's append is left a call.
template <class T> class unfilled_list {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by copying their bytes");

public:
    unfilled_list() = default;
    unfilled_list(unfilled_list&& other) noexcept
        : values_(std::move(other.values_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    unfilled_list& operator=(unfilled_list&& other) noexcept {
        values_ = std::move(other.values_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    T* data() { return values_.get(); }
    const T* data() const { return values_.get(); }
    T operator[](std::size_t i) const { return values_[i]; }

    // The first `size` values of the room (at most its capacity) are the list's, for a writer
    // that fills the room itself.
    void set_size(std::size_t size) { size_ = size; }

    // Room for at least `capacity` values, the list kept. Throws std::bad_alloc with the room as
    // it was when none can be had.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_)
            return;
        auto values = std::make_unique_for_overwrite<T[]>(capacity);
        if (size_ > 0)
            std::memcpy(values.get(), values_.get(), size_ * sizeof(T));
        values_ = std::move(values);
        capacity_ = capacity;
    }
    [[gnu::always_inline]] void push_back(T value) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        values_[size_++] = value;
    }

private:
    [[gnu::noinline]] void grow() { reserve(std::max<std::size_t>(capacity_ * 2, 64)); }

    std::unique_ptr<T[]> values_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A text in room taken for it ahead.
class text_room : public unfilled_list<char> {
public:
    text_room() = default;
    // A copy of `text` in room of exactly its size; implicit, so that a text at hand (a code
    // given whole, as the container's tests and its one-call writer give it) converts as a
    // string would.
    text_room(const std::string& text) : text_room(std::string_view(text)) {}
    explicit text_room(std::string_view text) {
        reserve(text.size());
        if (!text.empty())
            std::memcpy(data(), text.data(), text.size());
        set_size(text.size());
    }

    // The text's room is kept.
    void clear() { set_size(0); }
    operator std::string_view() const { return {data(), size()}; }
    std::string_view view() const { return *this; }

    // The room, for a writer that fills it and then sets the size.
    char* room() { return data(); }
};

} // namespace morvane
