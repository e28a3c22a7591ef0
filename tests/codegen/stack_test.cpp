// Expressions are compiled recursively, and a left-deep chain is as deep as it is long: the
// front end bounds the depth, and the compile visitor with its probe must stay inside a host
// thread's stack at that bound. These tests parse, compile and delete chains at the bound on
// a thread with a 1 MiB stack, and measure the stack used per level by painting the stack of
// a roomier thread and looking for the deepest byte that changed.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "compile_support.hpp"
#include "frontend/parse_support.hpp"
#include "tests/support/thread_stack.hpp"

namespace morvane::testing {
namespace {

std::string chain_of(int terms, const std::string& first, const std::string& op, const std::string& term) {
    std::string text = first;
    for (int t = 1; t < terms; ++t)
        text += op + term;
    return text;
}

struct chain_shape {
    const char* name;
    // The value of "set n = ..." with `levels` levels of expression depth.
    std::function<std::string(int levels)> value;
};

const chain_shape shapes[] = {
    {"sum", [](int levels) { return chain_of(levels, "1", " + ", "1"); }},
    {"string concatenation", [](int levels) { return chain_of(levels, "s", " + ", "\"t\""); }},
    {"comparisons", [](int levels) { return chain_of(levels, "null", " < ", "n"); }},
    {"undeclared names", [](int levels) { return chain_of(levels, "x", " * ", "y"); }},
    {"void calls", [](int levels) { return chain_of(levels, "f()", " - ", "f()"); }},
    {"and chain", [](int levels) { return chain_of(levels, "a", " and ", "a"); }},
    {"mixed and/or", [](int levels) { return chain_of(levels / 2, "a", " and ", "a or a"); }},
    // Two levels for the call and the array read around the chain.
    {"chain in an index in a call", [](int levels) { return "fi(ia[" + chain_of(levels - 2, "1", " + ", "1") + "])"; }},
};

std::string script_for(const std::string& value) {
    return "globals\ninteger n\nboolean a\nstring s\ninteger array ia\nendglobals\n"
           "function f takes nothing returns nothing\nendfunction\n"
           "function fi takes integer x returns integer\nreturn x\nendfunction\n"
           "function t takes nothing returns nothing\nset n = " + value + "\nendfunction\n";
}

// Parses, compiles and deletes one script on the calling thread.
void compile_and_delete(const std::string& source, bool* complete) {
    capture_sink sink;
    parse_context ctx(sink);
    compile_visitor visitor(sink);
    using access = compile_visitor_access;
    auto root = parse_for_test(source, ctx);
    if (!root)
        return;
    visitor.begin_script(0, ctx, source.size());
    visitor.compile(*root);
    root.reset();
    *complete = visitor.output_text().ends_with("endfunction\n\n") && access::type_context(visitor).empty() &&
                access::bool_contexts(visitor).empty();
}

TEST(stack, chains_at_the_depth_bound_compile_in_a_one_mebibyte_thread) {
    for (const auto& shape : shapes) {
        std::string source = script_for(shape.value(max_expression_depth));
        bool complete = false;
        thread_job job{[&] { compile_and_delete(source, &complete); }};
        ASSERT_TRUE(run_on_thread(job, mebibyte));
        EXPECT_TRUE(complete) << shape.name;
    }
}

// The figure per level is the difference between two depths, so that the frames of the test
// itself and of everything outside the recursion cancel out.
TEST(stack, use_per_level_stays_far_below_the_budget) {
    const int shallow = max_expression_depth / 2;
    std::size_t worst_peak = 0;
    for (const auto& shape : shapes) {
        std::size_t peaks[2] = {0, 0};
        int depths[2] = {shallow, max_expression_depth};
        for (int k = 0; k < 2; ++k) {
            std::string source = script_for(shape.value(depths[k]));
            bool complete = false;
            thread_job job{[&] { compile_and_delete(source, &complete); }, 0, true};
            ASSERT_TRUE(run_on_thread(job, 8 * mebibyte));
            ASSERT_TRUE(complete) << shape.name;
            peaks[k] = job.peak;
        }
        double per_level = static_cast<double>(peaks[1] - peaks[0]) / (max_expression_depth - shallow);
        std::cout << "[ stack    ] " << shape.name << ": " << per_level << " bytes per level, " << peaks[1]
                  << " bytes at depth " << max_expression_depth << "\n";
        worst_peak = std::max(worst_peak, peaks[1]);
    }
    // A quarter of the stack is left for the host's own frames.
    EXPECT_LT(worst_peak, 3 * mebibyte / 4);
}

} // namespace
} // namespace morvane::testing
