// Suppressed walks are replayed from memory instead of being walked again. That must change
// nothing that can be observed: the same text, the same messages in the same order, the same
// counters, on scripts that are as wrong as they come. And it must make the work linear: a
// chain at the depth bound is visited a few times per node, not once per node per level.
#include <gtest/gtest.h>

#include "compile_support.hpp"
#include "plain_walks.hpp"
#include "frontend/parse_support.hpp"
#include "script_generator.hpp"

namespace morvane::testing {
namespace {

struct outcome {
    compiled result;
    std::uint32_t next_label = 0;
    std::uint8_t last_register = 0;
    std::uint32_t emitted_lines = 0;
    std::uint64_t visits = 0;
};

// Counts every visit that reaches the compile visitor, replayed or walked.
template <class Base> class counting_visitor : public Base {
public:
    using Base::Base;
    void visit_binary(ast_binary& node) override { ++visits; Base::visit_binary(node); }
    void visit_rvalue(ast_rvalue& node) override { ++visits; Base::visit_rvalue(node); }
    void visit_unary(ast_unary& node) override { ++visits; Base::visit_unary(node); }
    void visit_functioncall(ast_functioncall& node) override { ++visits; Base::visit_functioncall(node); }
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override {
        ++visits;
        Base::visit_parenthesisexpression(node);
    }
    std::uint64_t visits = 0;
};

template <class Visitor> outcome compile_with(const std::vector<std::string>& scripts) {
    capture_sink sink;
    parse_context ctx(sink);
    Visitor visitor(sink);
    using access = compile_visitor_access;
    outcome out;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        auto root = parse_for_test(scripts[i], ctx);
        visitor.begin_script(i, ctx, scripts[i].size());
        if (root)
            visitor.compile(*root);
        out.result.errors.push_back(visitor.take_diagnostics().lines());
        EXPECT_TRUE(access::type_context(visitor).empty() && access::bool_contexts(visitor).empty() &&
                    access::loop_exits(visitor).empty());
        EXPECT_EQ(access::suppress_depth(visitor), 0);
    }
    out.result.text = visitor.output_text();
    out.result.refusals = sink.out();
    out.next_label = access::next_label(visitor);
    out.last_register = access::last_register(visitor);
    out.emitted_lines = access::emitted_lines(visitor);
    out.visits = visitor.visits;
    return out;
}

outcome compile_with(const std::vector<std::string>& scripts, suppressed_walks walks) {
    return walks == suppressed_walks::replayed ? compile_with<counting_visitor<compile_visitor>>(scripts)
                                               : compile_with<counting_visitor<plain_walks<>>>(scripts);
}

void expect_same(const outcome& replayed, const outcome& repeated, const std::string& what) {
    EXPECT_EQ(replayed.result.text, repeated.result.text) << what;
    EXPECT_EQ(replayed.result.errors, repeated.result.errors) << what;
    EXPECT_EQ(replayed.result.refusals, repeated.result.refusals) << what;
    EXPECT_EQ(replayed.next_label, repeated.next_label) << what;
    EXPECT_EQ(replayed.last_register, repeated.last_register) << what;
    EXPECT_EQ(replayed.emitted_lines, repeated.emitted_lines) << what;
}

TEST(walk_equivalence, generated_scripts_compile_alike_both_ways) {
    std::uint64_t messages = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        script_generator generator(seed);
        // Two scripts per call, so that labels, registers and symbols run on across them.
        std::vector<std::string> scripts{generator.script(2, 6)};
        scripts.push_back("function later takes nothing returns nothing\nset i = " + generator.chain(2, 30) +
                          "\nendfunction\n");
        outcome replayed = compile_with(scripts, suppressed_walks::replayed);
        outcome repeated = compile_with(scripts, suppressed_walks::plain);
        expect_same(replayed, repeated, "seed " + std::to_string(seed) + ":\n" + scripts[0] + scripts[1]);
        EXPECT_LE(replayed.visits, repeated.visits);
        for (const auto& script : replayed.result.errors)
            messages += script.size();
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(messages, 10000u); // the scripts are faulty enough to exercise the replayed messages
}

std::string in_set(const std::string& value) {
    return "globals\ninteger n\nboolean a\nstring s\nendglobals\n"
           "function f takes nothing returns nothing\nendfunction\n"
           "function t takes nothing returns nothing\nset n = " + value + "\nendfunction\n";
}

std::string chain_of(int terms, const std::string& first, const std::string& op, const std::string& term) {
    std::string text = first;
    for (int t = 1; t < terms; ++t)
        text += op + term;
    return text;
}

// Found by search: the incoming register passes through the undeclared calls and the array
// read of an undeclared name, so it is an input of the remembered walks and part of their
// effect.
TEST(walk_equivalence, incoming_registers_are_part_of_a_walk) {
    const char* values[] = {
        "ia[nope[g()] + g() + g()] and g() and g()",
        "ia[g()] and 1 + ia[1] + ia[g()] + g()",
    };
    for (const char* value : values) {
        std::vector<std::string> scripts{"globals\ninteger array ia\ninteger n\nendglobals\n"
                                         "function t takes nothing returns nothing\nset n = " + std::string(value) +
                                         "\nendfunction\n"};
        expect_same(compile_with(scripts, suppressed_walks::replayed), compile_with(scripts, suppressed_walks::plain),
                    value);
    }
}

// Where a probe types its operands without a walk, the results it leaves must be those of the
// walk: an undeclared call passes them on to the code that follows, registers included (an
// array read's element register differs from its index's), and conversions, nulls against a
// typed operand and the contexts of parentheses and arguments decide the types it caches.
TEST(walk_equivalence, quietly_typed_probes_leave_what_their_walks_leave) {
    const char* values[] = {
        "nope() + ia[1]",
        "nope() - ia[ia[ia[1]]] + ia[nope() * ia[1]]",
        "ia[1] + nope() + ia[ia[2]] - nope()",
        "ia[ia[ia[1]]] * nope() + 1",
        "nope() + ia[1] and nope() or ia[ia[1]] == nope()",
        "fr(1, ia[2]) + r + 1 == null",
        "null == fr(ia[1] + 2, 3) and (1 + 2.0) < r",
        "(1) + (r) * (ia[1] / 2) + fr(n, n) + nope(1)",
        "-(ia[n] + 1) + not a + fr(1, 1) + fv()",
        "fv() + fv() == null or (a and a or a) and ia[a and a]",
        "a and (a or a) or ia[1] > 2 and s + s == s",
        "(a and a) or (n < 1 and ia[1 + n] == 1 or a) and ia[n] + fr(1.5, n) != null",
    };
    for (const char* value : values) {
        std::vector<std::string> scripts{"globals\ninteger array ia\ninteger n\nreal r\nboolean a\nstring s\nendglobals\n"
                                         "function fr takes real x, integer y returns real\nreturn x\nendfunction\n"
                                         "function fv takes nothing returns nothing\nendfunction\n"
                                         "function t takes nothing returns nothing\nset r = " + std::string(value) +
                                         "\nset n = ia[" + std::string(value) + "]\ncall fr(" + std::string(value) +
                                         ", 1)\nendfunction\n"};
        expect_same(compile_with(scripts, suppressed_walks::replayed), compile_with(scripts, suppressed_walks::plain),
                    value);
    }
}

// An operand whose walk would report nothing is typed without a visit: a faultless expression
// is visited once per node, by its real compilation, however deep its operators nest.
TEST(walk_equivalence, faultless_operands_are_probed_without_a_visit) {
    const int terms = 200;
    const std::string value = chain_of(terms, "(n + ia[n])", " * ", "(1 - fi(n, r) / 2)");
    std::vector<std::string> scripts{"globals\ninteger array ia\ninteger n\nreal r\nendglobals\n"
                                     "function fi takes integer x, real y returns integer\nreturn x\nendfunction\n"
                                     "function t takes nothing returns nothing\nset n = " + value + "\nendfunction\n"};
    outcome quiet = compile_with(scripts, suppressed_walks::replayed);
    outcome plain = compile_with(scripts, suppressed_walks::plain);
    expect_same(quiet, plain, "chain of parenthesised terms");
    EXPECT_TRUE(quiet.result.errors[0].empty());
    // The first term is five nodes: (, +, n, ia[ ] and its index; every later one is eight:
    // (, -, 1, /, the call, its two arguments, 2; and a * joins it to the chain. One more: the
    // x that fi returns.
    const std::uint64_t nodes = 5 + (8 + 1) * (terms - 1) + 1;
    EXPECT_EQ(quiet.visits, nodes);
    EXPECT_GT(plain.visits, 2 * nodes);
}

// Chains at the depth bound: a left-deep chain of N terms is N levels deep.
TEST(walk_equivalence, chains_at_the_depth_bound_take_linear_work) {
    const int terms = max_expression_depth;
    struct shape {
        const char* name;
        std::string value;
    };
    const shape shapes[] = {
        {"sum", chain_of(terms, "1", " + ", "1")},
        {"faulty sum", chain_of(terms, "nowhere", " + ", "missing")},
        {"void sum", chain_of(terms, "f()", " + ", "f()")},
        {"mixed types", chain_of(terms / 2, "s", " + ", "1 - null")},
        {"and chain", chain_of(terms, "a", " and ", "a")},
        {"mixed and/or", chain_of(terms / 2, "a", " and ", "a or a")},
        {"and/or over faulty names", chain_of(terms / 2, "x", " or ", "y and z")},
        {"comparisons", chain_of(terms, "null", " < ", "null")},
    };
    for (const auto& [name, value] : shapes) {
        std::vector<std::string> scripts{in_set(value)};
        outcome replayed = compile_with(scripts, suppressed_walks::replayed);
        outcome repeated = compile_with(scripts, suppressed_walks::plain);
        expect_same(replayed, repeated, name);
        // About three visits per node (the probe, its replay, the real walk) against about
        // N * N / 2 for walking again.
        EXPECT_LT(replayed.visits, 8u * 2 * terms) << name;
        EXPECT_GT(repeated.visits, 200u * terms) << name;
    }
}

} // namespace
} // namespace morvane::testing
