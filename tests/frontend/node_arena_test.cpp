// The parse's node arena: nodes carved from shared blocks, each block released by whichever of
// its nodes or its arena goes last, on any thread; checked by the bytes the heap holds.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontend/ast.hpp"
#include "frontend/node_arena.hpp"
#include "parse_text.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_SANITIZER_HEAP 1
#endif
#ifdef MORVANE_SANITIZER_HEAP
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace morvane {
namespace {

// Bytes the heap holds. glibc's per-thread caches would keep freed chunks counted as in use,
// so these tests run with them off (tests/frontend/CMakeLists.txt).
std::size_t heap_in_use() {
#ifdef MORVANE_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Gives `count` threads their heap arenas, which glibc keeps for the next threads, so that the
// first threads of a test do not count theirs as the test's.
void warm_threads(std::size_t count) {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back([] { delete new int(1); });
    for (auto& thread : threads)
        thread.join();
}

// After other threads have deleted nodes: glibc gives a thread that finds the heap busy an
// arena of its own, whose few KiB of bookkeeping stay; a block left behind would be 64 KiB.
void expect_back_to(std::size_t before) {
    const std::size_t now = heap_in_use();
    EXPECT_LT(now, before + 64 * 1024) << "before " << before << ", now " << now;
}

// A literal node: the arena's most frequent client.
ast_rvalue* literal(node_arena& arena, std::size_t n) {
    return new (arena) ast_rvalue(rvalue_kind::integer_literal, std::to_string(n));
}

// Enough nodes for several blocks.
constexpr std::size_t many = 20000;

TEST(node_arena, the_last_of_a_block_releases_it_whoever_it_is) {
    struct order_case {
        const char* name;
        bool arena_first; // the arena ends before its nodes, as the parse ends before the compile
    };
    for (const order_case c : {order_case{"nodes first", false}, order_case{"arena first", true}}) {
        SCOPED_TRACE(c.name);
        const std::size_t before = heap_in_use();
        std::vector<std::unique_ptr<ast_expression>> nodes;
        nodes.reserve(many);
        {
            auto arena = std::make_unique<node_arena>();
            for (std::size_t i = 0; i < many; ++i)
                nodes.emplace_back(literal(*arena, i));
            EXPECT_GT(heap_in_use(), before + many * sizeof(ast_rvalue) - 1);
            if (!c.arena_first) {
                nodes.clear();
                nodes.shrink_to_fit();
            }
            arena.reset();
            // Every node holds its block: none may be gone while one of them lives.
            for (std::size_t i = 0; i < nodes.size(); ++i)
                ASSERT_EQ(static_cast<ast_rvalue&>(*nodes[i]).value.integer, static_cast<int>(i));
            nodes.clear();
            nodes.shrink_to_fit();
        }
        EXPECT_EQ(heap_in_use(), before);
    }
}

TEST(node_arena, nodes_are_distinct_aligned_and_their_own) {
    node_arena arena;
    std::vector<std::unique_ptr<ast_expression>> nodes;
    for (std::size_t i = 0; i < many; ++i) {
        // Mixed sizes, as a tree's are.
        if (i % 3 == 0)
            nodes.emplace_back(literal(arena, i));
        else if (i % 3 == 1)
            nodes.emplace_back(new (arena) ast_unary(unary_op::minus, nullptr));
        else
            nodes.emplace_back(new (arena) ast_binary(binary_op::add, nullptr, nullptr));
        nodes.back()->span = {{static_cast<std::uint32_t>(i + 1), 1}, {static_cast<std::uint32_t>(i + 1), 2}};
    }
    for (std::size_t i = 0; i < many; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i].get()) % node_arena::alignment, 0u);
        ASSERT_EQ(nodes[i]->span.first.line, static_cast<std::uint32_t>(i + 1));
        if (i % 3 == 0) {
            ASSERT_EQ(static_cast<ast_rvalue&>(*nodes[i]).text, std::to_string(i));
        }
    }
}

TEST(node_arena, nodes_may_end_on_other_threads) {
    constexpr std::size_t threads = 4;
    warm_threads(threads);
    const std::size_t before = heap_in_use();
    {
        std::vector<std::vector<std::unique_ptr<ast_expression>>> shares(threads);
        {
            node_arena arena;
            // Interleaved, so that every block is counted down by every thread at once.
            for (std::size_t i = 0; i < many; ++i)
                shares[i % threads].emplace_back(literal(arena, i));
        }
        std::vector<std::thread> workers;
        for (auto& share : shares)
            workers.emplace_back([&share] {
                share.clear();
                share.shrink_to_fit();
            });
        for (auto& worker : workers)
            worker.join();
    }
    expect_back_to(before);
}

// A node whose construction fails: its room goes back through the arena's own delete.
class refusing_node final : public ast_expression {
public:
    refusing_node() { throw std::runtime_error("refused"); }
    void accept(ast_visitor&) override {}
};

// Larger than a block, so it can only have a block of its own.
class huge_node final : public ast_expression {
public:
    void accept(ast_visitor&) override {}
    char payload[100000] = {};
};

TEST(node_arena, lone_huge_and_failed_nodes_leave_nothing) {
    const std::size_t before = heap_in_use();
    {
        node_arena arena;
        auto first = std::unique_ptr<ast_expression>(literal(arena, 1));
        EXPECT_THROW(new (arena) refusing_node(), std::runtime_error);
        EXPECT_THROW(new refusing_node(), std::runtime_error);
        auto huge = std::unique_ptr<huge_node>(new (arena) huge_node());
        huge->payload[sizeof huge->payload - 1] = 'x';
        auto lone = std::unique_ptr<ast_expression>(new ast_rvalue(rvalue_kind::integer_literal, "7"));
        auto branch = std::make_unique<if_branch>(nullptr, statement_list{});
        std::unique_ptr<if_branch> carved(new (arena) if_branch(std::move(lone), statement_list{}));
        EXPECT_EQ(static_cast<ast_rvalue&>(*carved->condition).value.integer, 7);
        // The arena goes on carving after the nodes above.
        auto after = std::unique_ptr<ast_expression>(literal(arena, 2));
        EXPECT_EQ(static_cast<ast_rvalue&>(*after).value.integer, 2);
    }
    EXPECT_EQ(heap_in_use(), before);
}

// A whole tree, built by the parser and deleted on another thread after the parse has ended.
TEST(node_arena, a_parsed_tree_ends_on_another_thread_with_nothing_left) {
    std::string script;
    for (int i = 0; i < 2000; ++i)
        script += "function f" + std::to_string(i) +
                  " takes integer a returns integer\n    return (a + 1) * " + std::to_string(i) + "\nendfunction\n";
    warm_threads(1);
    const std::size_t before = heap_in_use();
    {
        auto parsed = testing::parse(script);
        ASSERT_EQ(parsed->status, 0) << parsed->sink.err();
        ASSERT_EQ(parsed->root->declarations.size(), 2000u);
        std::thread([root = std::move(parsed->root)]() mutable { root.reset(); }).join();
    }
    expect_back_to(before);
}

} // namespace
} // namespace morvane
