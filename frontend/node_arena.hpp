// Where the parser puts a tree: nodes, the texts they keep and their child lists are carved out
// of 64 KiB blocks in the order the parser builds them, instead of asking the heap for each.
// None of them has a destructor to run, so a declaration's tree is let go at once, by releasing
// the blocks it was carved from, without visiting a node: walking every node to delete it, one
// heap free per name and per list and one count per node, cost about a tenth of a call.
//
// Ownership: the arena holds the blocks it is carving. When a tree is finished (a declaration
// handed to a consumer, or the whole script), the arena cuts a tree_share, which holds every
// block carved since the previous cut, and the tree's root keeps it; deleting the root releases
// it (frontend/ast.hpp). A block shared by two trees, or by a tree and the arena, is counted by
// each holder and goes with the last of them, on whatever thread that is. What was carved and
// never cut (a failed parse) goes with the arena.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/short_copy.hpp"

namespace morvane {

struct node_block;

// The blocks of one tree: from `first` to `last` along the arena's chain. Plain data, so that
// the node that holds it needs no destructor; release() is the one way it ends.
struct tree_share {
    node_block* first = nullptr;
    node_block* last = nullptr;

    explicit operator bool() const { return first != nullptr; }
    // Lets the blocks go (each goes with its last holder) and leaves the share empty.
    void release() noexcept;
};

// A text a node keeps: carved from the arena with a 0 byte after it, so that it is also a C
// string. Reads like a string; it lives as long as its tree.
class node_text {
public:
    constexpr node_text() = default;
    // A string literal, which outlives every tree ("nothing" for a function without a result).
    template <std::size_t N>
    constexpr node_text(const char (&literal)[N]) : data_(literal), size_(static_cast<std::uint32_t>(N - 1)) {}

    const char* data() const { return data_; }
    const char* c_str() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t length() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }
    char operator[](std::size_t i) const { return data_[i]; }
    char front() const { return data_[0]; }
    char back() const { return data_[size_ - 1]; }
    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }

    friend bool operator==(node_text a, std::string_view b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(node_text a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(node_text a, std::string_view b) { return std::string(a.view()).append(b); }
    friend std::string operator+(node_text a, const char* b) { return std::string(a.view()).append(b); }
    friend std::string operator+(node_text a, char b) { return std::string(a.view()) + b; }
    friend std::string operator+(std::string a, node_text b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const char* a, node_text b) { return std::string(a).append(b.view()); }
    friend std::string operator+(char a, node_text b) { return std::string(1, a).append(b.view()); }
    friend std::ostream& operator<<(std::ostream& out, node_text text) { return out << text.view(); }

private:
    friend class node_arena;
    constexpr node_text(const char* data, std::uint32_t size) : data_(data), size_(size) {}

    const char* data_ = "";
    std::uint32_t size_ = 0;
};

// A link from a node to a child. The child lives in the same tree, which owns both: the link
// owns nothing and ends without a trace.
template <class T> class node_ptr {
public:
    constexpr node_ptr() = default;
    constexpr node_ptr(std::nullptr_t) {}
    node_ptr(T* node) : node_(node) {}
    // Takes a node the parser held while it was building; its delete would have been a no-op.
    template <class U> node_ptr(std::unique_ptr<U>&& held) : node_(held.release()) {}

    T* get() const { return node_; }
    T* operator->() const { return node_; }
    T& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(node_ptr a, std::nullptr_t) { return a.node_ == nullptr; }

private:
    T* node_ = nullptr;
};

// A node's list of children, carved from the arena once the list is complete.
template <class T> class node_list {
public:
    using value_type = node_ptr<T>;
    using const_iterator = const node_ptr<T>*;
    using iterator = const_iterator;

    constexpr node_list() = default;

    const node_ptr<T>* begin() const { return items_; }
    const node_ptr<T>* end() const { return items_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const node_ptr<T>& operator[](std::size_t i) const { return items_[i]; }
    const node_ptr<T>& front() const { return items_[0]; }
    const node_ptr<T>& back() const { return items_[size_ - 1]; }

private:
    friend class node_arena;
    node_list(const node_ptr<T>* items, std::size_t size) : items_(items), size_(size) {}

    const node_ptr<T>* items_ = nullptr;
    std::size_t size_ = 0;
};

class node_arena {
public:
    node_arena() = default;
    node_arena(const node_arena&) = delete;
    node_arena& operator=(const node_arena&) = delete;
    // Lets go of what was carved since the last cut, and of its hold on the block it carves.
    ~node_arena();

    // How the room of a node is aligned: enough for every tree node, which ast.cpp checks.
    static constexpr std::size_t alignment = 8;

    // Room for `size` bytes; throws std::bad_alloc when a block cannot be had. The common case,
    // room left in the block, is inline: the parser asks for room once per node and per text.
    void* allocate(std::size_t size) {
#if !defined(__SANITIZE_ADDRESS__)
        const std::size_t room = (size + alignment - 1) & ~(alignment - 1);
        if (static_cast<std::size_t>(end_ - next_) >= room) [[likely]] {
            std::byte* at = next_;
            next_ += room;
            return at;
        }
#endif
        return allocate_slowly(size);
    }

    // A copy of `text` with a 0 byte after it.
    node_text text(std::string_view text) {
        auto* room = static_cast<char*>(allocate(text.size() + 1));
        copy_short(room, text.data(), text.size());
        room[text.size()] = '\0';
        return {room, static_cast<std::uint32_t>(text.size())};
    }

    // The elements of `built`, in order, as a list of the tree; `built` is left empty. Each
    // element must be a T.
    template <class T, class U> node_list<T> list(std::vector<std::unique_ptr<U>>& built) {
        if (built.empty())
            return {};
        auto* items = static_cast<node_ptr<T>*>(allocate(sizeof(node_ptr<T>) * built.size()));
        for (std::size_t i = 0; i < built.size(); ++i)
            new (items + i) node_ptr<T>(static_cast<T*>(built[i].release()));
        const std::size_t size = built.size();
        built.clear();
        return {items, size};
    }

    // The same from a list of plain pointers to nodes of this arena.
    template <class T, class U> node_list<T> list(std::vector<U*>& built) {
        if (built.empty())
            return {};
        auto* items = static_cast<node_ptr<T>*>(allocate(sizeof(node_ptr<T>) * built.size()));
        for (std::size_t i = 0; i < built.size(); ++i)
            new (items + i) node_ptr<T>(static_cast<T*>(built[i]));
        const std::size_t size = built.size();
        built.clear();
        return {items, size};
    }

    // Every block carved from since the last cut, for the tree finished now to keep.
    tree_share cut();

private:
    // allocate() from a new block (and, under the address sanitizer, every time, so that the
    // room carved is unpoisoned).
    void* allocate_slowly(std::size_t size);
    void start_new_block(std::size_t room);

    node_block* uncut_ = nullptr; // first block carved from since the last cut
    node_block* block_ = nullptr; // the block being carved, null before the first node
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
};

} // namespace morvane
