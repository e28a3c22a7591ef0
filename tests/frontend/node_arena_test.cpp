// The parse's node arena: trees carved from shared blocks, each block released by whichever of
// its trees or its arena goes last, on any thread; checked by the bytes the heap holds.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontend/ast.hpp"
#include "frontend/node_arena.hpp"
#include "frontend/parse_script.hpp"
#include "frontend/script_scanner.hpp"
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

// After other threads have released trees: glibc gives a thread that finds the heap busy an
// arena of its own, whose few KiB of bookkeeping stay; a block left behind would be 64 KiB.
void expect_back_to(std::size_t before) {
    const std::size_t now = heap_in_use();
    EXPECT_LT(now, before + 64 * 1024) << "before " << before << ", now " << now;
}

// A literal node: the arena's most frequent client.
ast_rvalue* literal(node_arena& arena, std::size_t n) {
    return new (arena) ast_rvalue(rvalue_kind::integer_literal, arena.text(std::to_string(n)));
}

// Enough nodes for several blocks.
constexpr std::size_t many = 20000;

// Literals 0 to many - 1 cut into trees of `per_tree` nodes (the last one may be short).
struct cut_trees {
    std::vector<ast_rvalue*> nodes;
    std::vector<tree_share> trees;
};

cut_trees carve(node_arena& arena, std::size_t per_tree) {
    cut_trees out;
    for (std::size_t i = 0; i < many; ++i) {
        out.nodes.push_back(literal(arena, i));
        if ((i + 1) % per_tree == 0)
            out.trees.push_back(arena.cut());
    }
    return out;
}

TEST(node_arena, a_block_goes_with_the_last_of_its_holders) {
    struct order_case {
        const char* name;
        std::size_t per_tree;
        bool arena_first; // the arena ends before its trees, as the parse ends before the compile
        bool reversed;    // the trees end last first
    };
    const order_case cases[] = {
        {"trees first", 7, false, false},
        {"arena first", 7, true, false},
        {"arena first, last tree first", 7, true, true},
        {"trees larger than a block", 5000, true, false},
        {"one tree", many, true, true},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = heap_in_use();
        {
            auto arena = std::make_unique<node_arena>();
            cut_trees carved = carve(*arena, c.per_tree);
            EXPECT_GT(heap_in_use(), before + many * sizeof(ast_rvalue) - 1);
            if (c.reversed)
                std::reverse(carved.trees.begin(), carved.trees.end());
            // The nodes after the last cut are the arena's; the others stay while their tree does.
            const std::size_t held = carved.trees.size() * c.per_tree;
            if (c.arena_first)
                arena.reset();
            for (std::size_t t = 0; t < carved.trees.size(); ++t) {
                for (std::size_t i = 0; i < held; ++i) {
                    const std::size_t tree = c.reversed ? carved.trees.size() - 1 - i / c.per_tree : i / c.per_tree;
                    if (tree < t)
                        continue; // released already
                    ASSERT_EQ(carved.nodes[i]->value.integer, static_cast<int>(i));
                    ASSERT_EQ(carved.nodes[i]->text, std::to_string(i));
                }
                carved.trees[t].release();
                EXPECT_FALSE(carved.trees[t]);
            }
            arena.reset();
        }
        EXPECT_EQ(heap_in_use(), before);
    }
}

TEST(node_arena, nodes_texts_and_lists_are_distinct_aligned_and_their_own) {
    node_arena arena;
    std::vector<ast_expression*> nodes;
    std::vector<node_text> texts;
    for (std::size_t i = 0; i < many; ++i) {
        // Mixed sizes, as a tree's are, with texts of every length between them.
        if (i % 3 == 0)
            nodes.push_back(literal(arena, i));
        else if (i % 3 == 1)
            nodes.push_back(new (arena) ast_unary(unary_op::minus, nullptr));
        else
            nodes.push_back(new (arena) ast_binary(binary_op::add, nullptr, nullptr));
        nodes.back()->span = {{static_cast<std::uint32_t>(i + 1), 1}, {static_cast<std::uint32_t>(i + 1), 2}};
        texts.push_back(arena.text(std::string(i % 41, static_cast<char>('a' + i % 26))));
    }
    std::vector<std::unique_ptr<ast_expression>> built;
    for (std::size_t i = 0; i < 3; ++i)
        built.emplace_back(literal(arena, 100 + i));
    const expression_list list = arena.list<ast_expression>(built);
    EXPECT_TRUE(built.empty());
    for (std::size_t i = 0; i < many; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(nodes[i]) % node_arena::alignment, 0u);
        ASSERT_EQ(nodes[i]->span.first.line, static_cast<std::uint32_t>(i + 1));
        if (i % 3 == 0) {
            ASSERT_EQ(static_cast<ast_rvalue&>(*nodes[i]).text, std::to_string(i));
        }
        ASSERT_EQ(texts[i], std::string(i % 41, static_cast<char>('a' + i % 26)));
        ASSERT_EQ(std::strlen(texts[i].c_str()), i % 41); // a C string as well
    }
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<ast_rvalue&>(*list[i]).value.integer, static_cast<int>(100 + i));
}

TEST(node_arena, trees_may_end_on_other_threads) {
    constexpr std::size_t threads = 4;
    warm_threads(threads);
    const std::size_t before = heap_in_use();
    {
        std::vector<std::vector<tree_share>> shares(threads);
        {
            node_arena arena;
            // Small trees, interleaved, so that every block is counted down by every thread at once.
            cut_trees carved = carve(arena, 3);
            for (std::size_t t = 0; t < carved.trees.size(); ++t)
                shares[t % threads].push_back(carved.trees[t]);
        }
        std::vector<std::thread> workers;
        for (auto& share : shares)
            workers.emplace_back([&share] {
                for (tree_share& tree : share)
                    tree.release();
            });
        for (auto& worker : workers)
            worker.join();
    }
    expect_back_to(before);
}

// A node whose construction fails: its room stays with the arena.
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

TEST(node_arena, huge_and_failed_nodes_and_uncut_room_leave_nothing) {
    const std::size_t before = heap_in_use();
    {
        node_arena arena;
        ast_rvalue* first = literal(arena, 1);
        EXPECT_THROW(new (arena) refusing_node(), std::runtime_error);
        auto* huge = new (arena) huge_node();
        huge->payload[sizeof huge->payload - 1] = 'x';
        const node_text long_text = arena.text(std::string(200000, 'y'));
        tree_share tree = arena.cut();
        // A node deleted on its own is its tree's still.
        std::unique_ptr<ast_expression>(literal(arena, 2)).reset();
        auto* branch = new (arena) if_branch(literal(arena, 7), statement_list{});
        std::unique_ptr<if_branch>(branch).reset();
        EXPECT_EQ(static_cast<ast_rvalue&>(*branch->condition).value.integer, 7);
        EXPECT_EQ(first->value.integer, 1);
        EXPECT_EQ(huge->payload[sizeof huge->payload - 1], 'x');
        EXPECT_EQ(long_text.size(), 200000u);
        EXPECT_EQ(long_text.back(), 'y');
        tree.release();
        // What follows the cut is the arena's alone.
        EXPECT_EQ(static_cast<ast_rvalue&>(*branch->condition).value.integer, 7);
    }
    EXPECT_EQ(heap_in_use(), before);
}

// Deleting a root releases the tree it holds: the script after a whole parse, or each
// declaration a consumer gets, on another thread after the parse has ended.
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

class keeping_consumer final : public declaration_consumer {
public:
    void consume(std::unique_ptr<ast_statement> declaration) override { kept.push_back(std::move(declaration)); }
    std::vector<std::unique_ptr<ast_statement>> kept;
};

TEST(node_arena, each_declaration_a_consumer_gets_is_a_tree_of_its_own) {
    std::string script = "globals\n";
    for (int i = 0; i < 3000; ++i) // pieces of one globals block, then functions
        script += "    integer g" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    script += "endglobals\n";
    for (int i = 0; i < 500; ++i)
        script += "function f" + std::to_string(i) + " takes nothing returns integer\n    return " +
                  std::to_string(i) + " + g1\nendfunction\n";
    script += "function broken takes nothing returns nothing\n    set = 1\nendfunction\n";
    warm_threads(1);
    const std::size_t before = heap_in_use();
    {
        keeping_consumer consumer;
        {
            auto scanner = std::make_unique<owned_scanner>();
            script_scan_buffer buffer = scan_bytes(script.data(), script.size(), scanner->get());
            capture_sink sink;
            parse_context ctx(sink);
            EXPECT_EQ(parse_script(scanner->get(), nullptr, ctx, consumer), 1); // the failed one is dropped
            delete_buffer(buffer, scanner->get());
        }
        ASSERT_EQ(consumer.kept.size(), 3u + 500u);
        // Every tree still reads whole once the parse is over, whichever goes first.
        auto* last = dynamic_cast<ast_function*>(consumer.kept.back().get());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->name, "f499");
        std::thread([&consumer] {
            for (std::size_t i = consumer.kept.size(); i-- > 0;) {
                if (auto* function = dynamic_cast<ast_function*>(consumer.kept[i].get())) {
                    ASSERT_EQ(function->name, "f" + std::to_string(i - 3));
                }
                consumer.kept[i].reset();
            }
        }).join();
    }
    expect_back_to(before);
}

} // namespace
} // namespace morvane
