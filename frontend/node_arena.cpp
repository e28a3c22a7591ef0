// Node blocks: each begins with a header holding its count of holders and the next block of its
// arena's chain. A block is an ordinary heap allocation.
#include "frontend/node_arena.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Room not yet carved is poisoned, so that the address sanitizer catches a read past a node.
#define MORVANE_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define MORVANE_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define MORVANE_POISON(at, size) ((void)(at), (void)(size))
#define MORVANE_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace morvane {

// The count is how many holders the block has: the arena while it carves from it, and each
// tree_share that reaches it. Whoever brings it to 0 releases the block. `next` is written by
// the arena's thread before any share reaching past this block is cut, and read only through
// such a share.
struct node_block {
    std::atomic<std::int64_t> count{1};
    node_block* next = nullptr;
};

namespace {

constexpr std::size_t block_size = 64 * 1024;
// The header has a cache line of its own: another thread may count the block down while the
// parser's thread writes the nodes beside it.
constexpr std::size_t header_size = 64;
static_assert(sizeof(node_block) <= header_size);
constexpr std::size_t node_alignment = node_arena::alignment;

std::size_t rounded(std::size_t size) { return (size + node_alignment - 1) & ~(node_alignment - 1); }

void count_down(node_block* block) noexcept {
    if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~node_block();
        std::free(block);
    }
}

} // namespace

void tree_share::release() noexcept {
    node_block* block = first;
    node_block* const stop = last;
    first = last = nullptr;
    while (block != nullptr) {
        // Read before the count goes: the block may go with it.
        node_block* const next = block == stop ? nullptr : block->next;
        count_down(block);
        block = next;
    }
}

node_arena::~node_arena() {
    if (block_ != nullptr)
        tree_share{uncut_, block_}.release();
}

void node_arena::start_new_block(std::size_t room) {
    const std::size_t bytes = header_size + (room > block_size - header_size ? room : block_size - header_size);
    void* memory = std::malloc(bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* block = new (memory) node_block{};
    // The arena's hold moves to the new block; the one it had on the old block stays, for the
    // next cut to hand over.
    if (block_ == nullptr)
        uncut_ = block;
    else
        block_->next = block;
    block_ = block;
    next_ = static_cast<std::byte*>(memory) + header_size;
    end_ = static_cast<std::byte*>(memory) + bytes;
    MORVANE_POISON(next_, bytes - header_size);
}

void* node_arena::allocate_slowly(std::size_t size) {
    const std::size_t room = rounded(size);
    if (static_cast<std::size_t>(end_ - next_) < room)
        start_new_block(room);
    std::byte* at = next_;
    MORVANE_UNPOISON(at, room);
    next_ += room;
    return at;
}

tree_share node_arena::cut() {
    if (block_ == nullptr)
        return {};
    // The share takes the arena's holds on the blocks from the last cut on; the arena takes a
    // new one on the block it goes on carving from.
    const tree_share share{uncut_, block_};
    block_->count.fetch_add(1, std::memory_order_relaxed);
    uncut_ = block_;
    return share;
}

} // namespace morvane
