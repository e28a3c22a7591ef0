// Node blocks: each begins with a header holding its count, and each node is preceded by the
// address of its block's header, so that its delete finds the count. A block is an ordinary heap
// allocation: blocks aligned to their size would let a node find its header from its own
// address, but the heap pays for such alignment with gaps that added more to a call's peak
// memory than the eight bytes per node.
#include "frontend/node_arena.hpp"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Room not yet carved, and the room of a deleted node, is poisoned, so that the address
// sanitizer still catches a use of a node after its delete.
#define MORVANE_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define MORVANE_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define MORVANE_POISON(at, size) ((void)(at), (void)(size))
#define MORVANE_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace morvane {

namespace {

constexpr std::size_t block_size = 64 * 1024;
// The header has a cache line of its own: other threads write its count while the parser's
// thread writes the nodes beside it.
constexpr std::size_t header_size = 64;
// What the nodes need (tree nodes hold pointers, strings and 32-bit fields; ast.cpp checks).
constexpr std::size_t node_alignment = node_arena::alignment;
// Before each node: the address of its block's header.
constexpr std::size_t prefix_size = sizeof(void*);
static_assert(prefix_size % node_alignment == 0);

// The count starts at 0. Every node deleted takes one off, and the arena adds the number it
// carved when it lets the block go, so the count reaches 0 again exactly when the block is
// both handed over and empty; whoever brings it there releases the block.
struct block_header {
    std::atomic<std::int64_t> count{0};
};
static_assert(sizeof(block_header) <= header_size);

std::byte* new_block(std::size_t bytes, std::int64_t count) {
    void* memory = std::malloc(bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    new (memory) block_header{};
    static_cast<block_header*>(memory)->count.store(count, std::memory_order_relaxed);
    return static_cast<std::byte*>(memory);
}

// Writes the prefix of the node at `node` in `block`.
void* place(std::byte* block, std::byte* node) {
    std::memcpy(node - prefix_size, &block, sizeof block);
    return node;
}

void release_block(block_header* header) noexcept {
    header->~block_header();
    std::free(header);
}

// Lets `count` of a block's nodes go; the last one releases the block.
void count_down(block_header* header, std::int64_t count) noexcept {
    if (header->count.fetch_sub(count, std::memory_order_acq_rel) == count)
        release_block(header);
}

std::size_t rounded(std::size_t size) { return (size + node_alignment - 1) & ~(node_alignment - 1); }

} // namespace

node_arena::~node_arena() { retire(); }

void node_arena::retire() noexcept {
    if (block_ == nullptr)
        return;
    // Adding what was carved is counting down its negation.
    count_down(reinterpret_cast<block_header*>(block_), -carved_);
    block_ = next_ = end_ = nullptr;
    carved_ = 0;
}

void* node_arena::allocate(std::size_t size) {
    const std::size_t room = prefix_size + rounded(size);
    if (room > block_size - header_size)
        return allocate_lone_node(size);
    if (static_cast<std::size_t>(end_ - next_) < room) {
        std::byte* block = new_block(block_size, 0);
        retire();
        block_ = block;
        next_ = block + header_size;
        end_ = block + block_size;
        MORVANE_POISON(next_, block_size - header_size);
    }
    std::byte* node = next_ + prefix_size;
    MORVANE_UNPOISON(next_, room);
    next_ += room;
    ++carved_;
    return place(block_, node);
}

void* allocate_lone_node(std::size_t size) {
    // Counted as handed over already: its one node is all it will hold.
    std::byte* block = new_block(header_size + prefix_size + rounded(size), 1);
    return place(block, block + header_size + prefix_size);
}

void release_node(void* node, std::size_t size) noexcept {
    if (node == nullptr)
        return;
    auto* at = static_cast<std::byte*>(node);
    block_header* header = nullptr;
    std::memcpy(&header, at - prefix_size, sizeof header);
    MORVANE_POISON(at - prefix_size, prefix_size + rounded(size));
    count_down(header, 1);
}

} // namespace morvane
