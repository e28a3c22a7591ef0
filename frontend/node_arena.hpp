// Where the parser puts tree nodes. A parse owns one node_arena and carves its nodes out of
// 64 KiB blocks in the order it builds them, instead of asking the heap for each one: the heap's
// price per node was about a tenth of a whole call, because nodes are built on the parser's
// thread and deleted on the compile's, where every free misses the freeing thread's cache.
//
// A block is shared by the nodes in it and released by whoever lets its last node go: the
// arena holds a block only while it is carving from it, each node deleted counts the block
// down, and the arena hands over its own count when it moves to the next block or ends. So a
// node may outlive its arena and be deleted on any thread, a block goes as soon as its
// declarations have been compiled, and nothing stays allocated once every node is gone. The
// tree's ownership is unchanged: each node still owns its children, and `delete` ends a node.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

class node_arena {
public:
    node_arena() = default;
    node_arena(const node_arena&) = delete;
    node_arena& operator=(const node_arena&) = delete;
    // Hands over the block being carved; its nodes keep it until the last of them is deleted.
    ~node_arena();

    // How the room of a node is aligned: enough for every tree node, which ast.cpp checks.
    static constexpr std::size_t alignment = 8;

    // Room for one node of `size` bytes; throws std::bad_alloc when a block cannot be had.
    void* allocate(std::size_t size);

private:
    void retire() noexcept;

    std::byte* block_ = nullptr; // the block being carved, null before the first node
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    std::int64_t carved_ = 0; // nodes carved from block_, not yet counted in its header
};

// Room for one node made outside a parse, in a block of its own (throws std::bad_alloc).
void* allocate_lone_node(std::size_t size);

// Ends the room of a node of `size` bytes from either function; the block goes with its last
// node. A size of 0 stands for one not known.
void release_node(void* node, std::size_t size) noexcept;

} // namespace morvane
