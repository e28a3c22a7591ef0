// The whole compile call at every limit of its input, on a thread with a 1 MiB stack: parsing,
// the compile visitor with its probe, the listing's source printer, assembling, the container
// and the tree's destruction all recurse as deep as the script nests. Expressions are bounded
// by depth (max_expression_depth) and statements and right-nested expressions by the parser's
// 200-entry stack; each case sits exactly at its limit, and one step past it is refused with
// the parser's "memory exhausted". The stack that each case uses is measured and printed.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codegen/compile_visitor.hpp"
#include "driver/compile_driver.hpp"
#include "formats/image.hpp"
#include "formats/output_container.hpp"
#include "frontend/parse_support.hpp"
#include "tests/support/thread_stack.hpp"

namespace morvane::testing {
namespace {

// Keeps the start of each channel's text and the last text written, and counts every write and
// line, so that a call that prints a million messages costs no more memory than one that
// prints one.
class summary_sink final : public diagnostic_sink {
public:
    void write(channel where, std::string_view text) override {
        ++writes;
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        last = text;
        std::string& kept = where == channel::out ? out : err;
        kept.append(text.substr(0, std::min(text.size(), keep - std::min(keep, kept.size()))));
    }
    static constexpr std::size_t keep = 4096;
    std::size_t writes = 0;
    std::size_t lines = 0;
    std::string last;
    std::string out;
    std::string err;
};

struct call_outcome {
    std::optional<container_contents> container;
    std::string container_error;
    summary_sink messages;
};

// The declarations that the deep script uses come first, in a script of their own, so that
// the deep function is the first declaration of its script: its statements then start lowest
// on the parser's stack.
const char* const declarations = "globals\n"
                                 "integer n\n"
                                 "real r\n"
                                 "boolean a\n"
                                 "string s\n"
                                 "integer array ia\n"
                                 "endglobals\n"
                                 "function f takes integer x returns integer\n"
                                 "return x\n"
                                 "endfunction\n"
                                 "function v takes nothing returns nothing\n"
                                 "endfunction\n";

std::string deep_script(const std::string& body) {
    return "function t takes nothing returns nothing\n" + body + "endfunction\n";
}

void run_call(const std::string& body, call_outcome& outcome) {
    const std::string second = deep_script(body);
    const std::string_view scripts[] = {declarations, second};
    compile_scripts(scripts, 0, outcome.messages, [&](std::string_view bytes) {
        outcome.container = read_container(bytes, outcome.container_error);
        return true;
    });
}

std::string repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// first op term op term ...: `terms` operands, a left-deep tree `terms` levels deep.
std::string chain(int terms, const std::string& first, const std::string& op, const std::string& term) {
    std::string text = first;
    for (int t = 1; t < terms; ++t)
        text += op + term;
    return text;
}

struct limit_case {
    const char* name;
    // The body of t at nesting `n`.
    std::function<std::string(int n)> body;
    int limit;
    // The record that the source printer must give the deepest line, at the limit.
    std::function<std::string(int n)> printed;
};

std::string set_line(const std::string& target, const std::string& value) {
    return "set " + target + " = " + value + "\n";
}

std::function<std::string(int)> chain_body(std::string target, std::string first, std::string op, std::string term) {
    return [=](int n) { return set_line(target, chain(n, first, op, term)); };
}

std::function<std::string(int)> printed_chain(std::string target, std::string first, std::string op, std::string term) {
    return [=](int n) { return "\t" + set_line(target, chain(n, first, op, term)); };
}

constexpr int depth = max_expression_depth;

std::vector<limit_case> limit_cases() {
    std::vector<limit_case> cases;
    const struct {
        const char* name;
        const char* target;
        const char* first;
        const char* op;
        const char* term;
    } chains[] = {
        {"sum", "n", "1", " + ", "1"},
        {"difference", "n", "1", " - ", "n"},
        {"product", "n", "n", " * ", "2"},
        {"quotient", "n", "n", " / ", "2"},
        {"real arithmetic", "r", "1", " + ", "r"},
        {"string concatenation", "s", "s", " + ", "\"t\""},
        {"less", "a", "1", " < ", "n"},
        {"less or equal", "a", "1", " <= ", "n"},
        {"greater", "a", "1", " > ", "n"},
        {"greater or equal", "a", "1", " >= ", "n"},
        {"equal", "a", "a", " == ", "a"},
        {"not equal", "a", "a", " != ", "a"},
        {"and", "a", "a", " and ", "a"},
        {"or", "a", "a", " or ", "a"},
        {"void calls", "n", "v()", " + ", "v()"},
    };
    for (const auto& c : chains)
        cases.push_back({c.name, chain_body(c.target, c.first, c.op, c.term), depth,
                         printed_chain(c.target, c.first, c.op, c.term)});
    // and and or alternate, each "and a or a" adding two levels.
    cases.push_back({"and/or", [](int n) { return set_line("a", chain(n / 2, "a", " and ", "a or a")); }, depth,
                     [](int n) { return "\t" + set_line("a", chain(n / 2, "a", " and ", "a or a")); }});

    cases.push_back({"a chain in an index in a call",
                     [](int n) { return set_line("n", "f(ia[" + chain(n - 2, "1", " + ", "1") + "])"); }, depth,
                     [](int n) { return "\t" + set_line("n", "f(ia[" + chain(n - 2, "1", " + ", "1") + "])"); }});
    cases.push_back({"nested parentheses", [](int n) { return set_line("n", repeat("(", n) + "1" + repeat(")", n)); },
                     184, [](int n) { return "\t" + set_line("n", repeat("(", n) + "1" + repeat(")", n)); }});
    cases.push_back({"nested nots", [](int n) { return set_line("a", repeat("not ", n) + "a"); }, 184,
                     [](int n) { return "\t" + set_line("a", repeat("not ", n) + "a"); }});
    cases.push_back({"nested calls", [](int n) { return set_line("n", repeat("f(", n) + "1" + repeat(")", n)); }, 92,
                     [](int n) { return "\t" + set_line("n", repeat("f(", n) + "1" + repeat(")", n)); }});
    cases.push_back({"nested indices", [](int n) { return set_line("n", repeat("ia[", n) + "1" + repeat("]", n)); },
                     92, [](int n) { return "\t" + set_line("n", repeat("ia[", n) + "1" + repeat("]", n)); }});
    cases.push_back({"nested ifs", [](int n) { return repeat("if a then\n", n) + repeat("endif\n", n); }, 46,
                     [](int n) { return std::string(static_cast<std::size_t>(n), '\t') + "if a then\n"; }});
    cases.push_back({"nested loops", [](int n) { return repeat("loop\n", n) + repeat("endloop\n", n); }, 93,
                     [](int n) { return std::string(static_cast<std::size_t>(n), '\t') + "loop\n"; }});
    return cases;
}

bool has_record(const container_contents& contents, const std::string& function, const std::string& source) {
    for (const auto& [name, records] : contents.functions)
        if (name == function)
            return std::any_of(records.begin(), records.end(),
                               [&](const statement_record& r) { return r.source == source; });
    return false;
}

TEST(limits, every_limit_compiles_end_to_end_on_a_one_mebibyte_thread) {
    for (const limit_case& c : limit_cases()) {
        const std::string body = c.body(c.limit);
        call_outcome outcome;
        thread_job job{[&] { run_call(body, outcome); }};
        ASSERT_TRUE(run_on_thread(job, mebibyte)) << c.name;

        const std::string context = std::string(c.name) + "\n" + outcome.messages.out + outcome.messages.err;
        EXPECT_EQ(outcome.messages.err, "") << context;
        ASSERT_TRUE(outcome.container) << context << outcome.container_error;
        EXPECT_EQ(outcome.messages.out, "") << context;
        EXPECT_TRUE(asm_read_image(outcome.container->image).ok()) << context;
        EXPECT_TRUE(has_record(*outcome.container, "t", c.printed(c.limit))) << context;
    }
}

// Painting the stack writes below the stack pointer on purpose, which memcheck reports: the
// valgrind run of these tests leaves this one out.
TEST(limits, stack_use_at_every_limit_leaves_a_quarter_free) {
    std::size_t worst = 0;
    for (const limit_case& c : limit_cases()) {
        const std::string body = c.body(c.limit);
        call_outcome measured;
        thread_job measuring{[&] { run_call(body, measured); }, 0, true};
        ASSERT_TRUE(run_on_thread(measuring, 8 * mebibyte));
        ASSERT_TRUE(measured.container) << c.name;
        std::cout << "[ stack    ] " << c.name << " at " << c.limit << ": " << measuring.peak << " bytes\n";
        worst = std::max(worst, measuring.peak);
    }
    EXPECT_LT(worst, 3 * mebibyte / 4);
}

TEST(limits, one_step_past_each_limit_is_refused_as_memory_exhausted) {
    for (const limit_case& c : limit_cases()) {
        call_outcome outcome;
        thread_job job{[&] { run_call(c.body(c.limit + (std::string_view(c.name) == "and/or" ? 2 : 1)), outcome); }};
        ASSERT_TRUE(run_on_thread(job, mebibyte)) << c.name;
        EXPECT_FALSE(outcome.container) << c.name;
        EXPECT_EQ(outcome.messages.out, "") << c.name;
        EXPECT_TRUE(outcome.messages.err.ends_with(": memory exhausted\n") && outcome.messages.writes == 1)
            << c.name << ": " << outcome.messages.err;
    }
}

TEST(limits, chains_of_a_hundred_thousand_terms_are_refused_on_their_line) {
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"sum", set_line("n", chain(100000, "1", " + ", "1"))},
        {"and", set_line("a", chain(100000, "a", " and ", "a"))},
        {"string concatenation", set_line("s", chain(100000, "s", " + ", "\"t\""))},
    };
    for (const auto& c : cases) {
        call_outcome outcome;
        thread_job job{[&] { run_call(c.body, outcome); }};
        ASSERT_TRUE(run_on_thread(job, mebibyte)) << c.name;
        EXPECT_FALSE(outcome.container) << c.name;
        EXPECT_EQ(outcome.messages.out, "") << c.name;
        EXPECT_EQ(outcome.messages.err, "line 2: memory exhausted\n") << c.name;
    }
}

TEST(limits, a_chain_of_faulty_names_at_the_depth_bound_ends_its_error_list) {
    call_outcome outcome;
    thread_job job{[&] { run_call(set_line("n", chain(depth, "x", " + ", "x")), outcome); }};
    ASSERT_TRUE(run_on_thread(job, mebibyte));
    EXPECT_FALSE(outcome.container);
    EXPECT_EQ(outcome.messages.err, "");
    EXPECT_EQ(outcome.messages.lines, compile_visitor::max_error_entries + 1);
    EXPECT_EQ(outcome.messages.last, compile_visitor::too_many_errors);
    EXPECT_TRUE(outcome.messages.out.starts_with("error: failed to find symbol x\n  near line 2\n"));
}

// `size` bytes of 'x' that cost one 256 KiB block of memory: the block is mapped again and again
// over one reserved range of addresses.
class repeated_block {
public:
    explicit repeated_block(std::size_t size) {
        constexpr std::size_t block = 256 * 1024; // few enough mappings for the kernel's 65530
        reserved_ = (size + block - 1) / block * block;
        void* base = mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        int fd = memfd_create("morvane-test-block", 0);
        if (base == MAP_FAILED || fd < 0 || ftruncate(fd, block) != 0)
            return;
        base_ = static_cast<char*>(base);
        const std::string bytes(block, 'x');
        bool ok = pwrite(fd, bytes.data(), block, 0) == static_cast<ssize_t>(block);
        for (std::size_t offset = 0; ok && offset < reserved_; offset += block)
            ok = mmap(base_ + offset, block, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
        close(fd);
        if (ok)
            size_ = size;
    }
    ~repeated_block() {
        if (base_ != nullptr)
            munmap(base_, reserved_);
    }
    repeated_block(const repeated_block&) = delete;
    repeated_block& operator=(const repeated_block&) = delete;

    // Empty when the mapping could not be made.
    std::string_view view() const { return {base_, size_}; }

private:
    char* base_ = nullptr;
    std::size_t reserved_ = 0;
    std::size_t size_ = 0;
};

TEST(limits, a_text_too_long_to_scan_is_refused_not_cut) {
    // Lengths past what the scanner's int counts were scanned as a wrapped length: 2^32 + 5
    // bytes read as a script of 5 bytes.
    for (std::size_t size : {std::size_t{INT_MAX} - 1, (std::size_t{1} << 32) + 5}) {
        repeated_block text(size);
        ASSERT_EQ(text.view().size(), size) << "cannot map the text";
        const std::string_view scripts[] = {"function f takes nothing returns nothing\nendfunction\n", text.view()};
        summary_sink messages;
        bool delivered = false;
        compile_scripts(scripts, 0, messages, [&](std::string_view) { return delivered = true; });
        EXPECT_FALSE(delivered) << size;
        EXPECT_EQ(messages.out, "") << size;
        EXPECT_EQ(messages.err, "line 1: memory exhausted\n") << size;
    }
}

TEST(limits, a_text_ends_at_its_first_zero_byte) {
    const std::string clean = "function f takes nothing returns string\nreturn \"a\"\nendfunction\n";
    const std::string tails[] = {std::string("\0", 1), std::string("\0call (", 7)};
    std::string expected;
    summary_sink messages;
    const std::string_view alone[] = {clean};
    compile_scripts(alone, 0, messages, [&](std::string_view bytes) {
        expected = bytes;
        return true;
    });
    ASSERT_FALSE(expected.empty());
    for (const std::string& tail : tails) {
        const std::string text = clean + tail;
        const std::string_view scripts[] = {text};
        std::string got;
        compile_scripts(scripts, 0, messages, [&](std::string_view bytes) {
            got = bytes;
            return true;
        });
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(messages.writes, 0u);
}

} // namespace
} // namespace morvane::testing
