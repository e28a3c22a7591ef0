// The error list is bounded: a message about an operand is recorded at every walk of it, so a
// chain of N faulty names records about N * N entries, and a few lines of them would fill the
// host's memory. At compile_visitor::max_error_entries one last entry says that the rest are
// not listed. These tests land exactly on the bound and one entry past it, and cross it
// inside a chain, where the entries come from replayed walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile_support.hpp"
#include "plain_walks.hpp"

namespace morvane::testing {
namespace {

constexpr std::size_t bound = compile_visitor::max_error_entries;

struct walk_result {
    std::vector<std::string> errors;
    diagnostic last; // the last value of the list
    bool complete = false; // the walk reached the end of the last function, every stack empty
};

template <class Visitor> walk_result compile_with(const std::string& source) {
    capture_sink sink;
    parse_context ctx(sink);
    Visitor visitor(sink);
    using access = compile_visitor_access;
    auto root = parse_for_test(source, ctx);
    walk_result result;
    if (!root)
        return result;
    visitor.begin_script(0, ctx, source.size());
    visitor.compile(*root);
    result.complete = visitor.output_text().ends_with("endfunction\n\n") && access::type_context(visitor).empty() &&
                      access::bool_contexts(visitor).empty() && access::suppress_depth(visitor) == 0;
    const error_list list = visitor.take_diagnostics();
    result.errors = list.lines();
    if (!list.empty())
        result.last = list.values().back();
    return result;
}

walk_result compile_with(const std::string& source, suppressed_walks walks = suppressed_walks::replayed) {
    return walks == suppressed_walks::replayed ? compile_with<compile_visitor>(source)
                                               : compile_with<plain_walks<>>(source);
}

// "set n = x + x + ... + x" with `terms` undeclared names: terms * terms + 3 * terms - 2 entries.
std::string faulty_chain(int terms) {
    std::string line = "set n = x";
    for (int t = 1; t < terms; ++t)
        line += " + x";
    return line + "\n";
}

std::string script_of(const std::string& body) {
    return "globals\ninteger n\nendglobals\n" + in_function(body);
}

// Eleven chains of 300 names: 999,878 entries, just under the bound.
std::string chains(int lines) {
    std::string body;
    for (int l = 0; l < lines; ++l)
        body += faulty_chain(300);
    return body;
}

// Lines that bring `have` entries up to `want`: "set n = x" records two ("failed to find
// symbol x" and its line), "call nope()" three (the call's own "(2)" message has no line).
std::string filler(std::size_t have, std::size_t want) {
    std::string body;
    if ((want - have) % 2 == 1) {
        body += "call nope()\n";
        have += 3;
    }
    for (; have < want; have += 2)
        body += "set n = x\n";
    return body;
}

TEST(error_bound, a_list_that_reaches_the_bound_is_whole_and_one_more_entry_ends_it) {
    const walk_result under = compile_with(script_of(chains(11)));
    ASSERT_TRUE(under.complete);
    ASSERT_LT(under.errors.size(), bound - 3);

    const std::string at_body = chains(11) + filler(under.errors.size(), bound);
    const walk_result at = compile_with(script_of(at_body));
    ASSERT_TRUE(at.complete);
    ASSERT_EQ(at.errors.size(), bound);
    // The last filler is line 4 + 11 + fillers; a name that ends its line is recorded once the
    // line end has been read, so with the number of the next line.
    const std::size_t last_filler_line = 4 + 11 + (bound - under.errors.size()) / 2;
    EXPECT_EQ(at.errors.back(), "  near line " + std::to_string(last_filler_line + 1) + "\n");
    EXPECT_TRUE(std::equal(under.errors.begin(), under.errors.end(), at.errors.begin()));

    const walk_result past = compile_with(script_of(at_body + "set n = x\n"));
    ASSERT_TRUE(past.complete);
    ASSERT_EQ(past.errors.size(), bound + 1);
    EXPECT_EQ(past.errors.back(), compile_visitor::too_many_errors);
    EXPECT_TRUE(std::equal(at.errors.begin(), at.errors.end(), past.errors.begin()));
    // Its value stands where the first message it leaves out would have: the x of "set n = x".
    EXPECT_EQ(past.last.code, diagnostic_code::too_many_errors);
    EXPECT_EQ(past.last.origin, diagnostic_origin::script);
    const auto past_line = static_cast<std::uint32_t>(last_filler_line + 1);
    EXPECT_EQ(past.last.span, (source_span{{past_line, 9}, {past_line, 9}}));
}

TEST(error_bound, crossing_it_inside_a_chain_replays_exactly_what_plain_walks_record) {
    const walk_result under = compile_with(script_of(chains(11)));
    const std::string source = script_of(chains(12) + chains(3) + "set n = x\n");
    const walk_result replayed = compile_with(source);
    ASSERT_TRUE(replayed.complete);
    ASSERT_EQ(replayed.errors.size(), bound + 1);
    EXPECT_EQ(replayed.errors.back(), compile_visitor::too_many_errors);
    EXPECT_TRUE(std::equal(under.errors.begin(), under.errors.end(), replayed.errors.begin()));

    const walk_result plain = compile_with(source, suppressed_walks::plain);
    ASSERT_TRUE(plain.complete);
    EXPECT_TRUE(plain.errors == replayed.errors);
}

} // namespace
} // namespace morvane::testing
