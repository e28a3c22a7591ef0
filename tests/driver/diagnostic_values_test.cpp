// The diagnostic values that a compile call reports, one case per message kind: the kind, its
// severity, the script it names, the line of its span, the line its text names and its
// continuation lines. Their text is pinned by the goldens; here the fields are.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/compile_driver.hpp"

namespace morvane {
namespace {

// Compiles the texts in mode 0 with a callback that takes the first offer, and returns the
// diagnostics in the order the sink received them. The views point into the caller's strings,
// which outlive the call. The printed text goes out through rendered, output first and errors
// after it, and serves only to explain a wrong message count.
std::vector<diagnostic> reported(const std::vector<std::string>& texts, std::string& rendered) {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    capture_sink sink;
    compile_scripts(views, 0, sink, [](std::string_view) { return true; });
    rendered = sink.out() + sink.err();
    return sink.diagnostics;
}

std::string in_function(const std::string& body) {
    return "function f takes nothing returns nothing\n" + body + "endfunction\n";
}

// "integer p0, integer p1, ..." and "0, 1, ...".
std::string parameters(int count) {
    // The separator goes before each item but the first, so a count of 0 gives an empty list and 2
    // gives "integer p0, integer p1".
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? ", integer p" : "integer p") + std::to_string(i);
    return list;
}

// The items are integer literals, so they match the types that parameters() writes, and a call
// built from both with the same count can be refused only for its size.
std::string arguments(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i ? ", " : "") + std::to_string(i);
    return list;
}

// A line number no case reaches. It switches off the check of the span's line only; the line the
// text names is still compared.
constexpr std::uint32_t any_line = UINT32_MAX;

struct expected_value {
    diagnostic_code code;
    diagnostic_origin origin;
    std::size_t script;
    std::uint32_t span_line; // 0: no position known; any_line: not pinned here
    std::uint32_t line;      // the line the text names
    std::vector<std::string> continuation;
    std::uint32_t related_line = 0; // the line of the related position's span; 0: none
};

// The values stand in the order the messages are reported, because they are compared by index.
// There is no severity field: each of these messages must be an error.
struct value_case {
    const char* what;
    std::vector<std::string> scripts;
    std::vector<expected_value> values;
};

constexpr auto in_script = diagnostic_origin::script;
constexpr auto in_assembly = diagnostic_origin::assembly;

TEST(diagnostic_values, each_message_kind) {
    const std::string ok = "globals\ninteger g\nendglobals\n";
    const value_case cases[] = {
        {"a byte no token begins with", {ok, "globals\ninteger #\nendglobals\n"},
         {{diagnostic_code::unexpected_character, in_script, 1, 2, 2, {}},
          {diagnostic_code::syntax_error, in_script, 1, 2, 2, {}}}},
        {"a syntax error", {"globals\ninteger 5 x\nendglobals\n"}, {{diagnostic_code::syntax_error, in_script, 0, 2, 2, {}}}},
        // The command skips a byte order mark; a host that hands one over gets its first byte refused.
        {"a byte order mark", {"\xEF\xBB\xBFglobals\nendglobals\n"},
         {{diagnostic_code::unexpected_character, in_script, 0, 1, 1, {}},
          {diagnostic_code::syntax_error, in_script, 0, 1, 1, {}}}},
        {"a parser stack that overflows",
         {in_function("set g = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n")},
         {{diagnostic_code::memory_exhausted, in_script, 0, 2, 2, {}}}},
        {"the refusals of the symbol table",
         {ok, "type h extends handle\ntype h extends handle\ntype t extends nothing_here\nglobals\ninteger g\nnowhere v\nendglobals\n"
              "native f takes nothing returns nothing\nnative f takes nothing returns nothing\n"},
         // Placed at the declared name, though their text names no line.
         {{diagnostic_code::type_exists, in_script, 1, 2, 0, {}},
          {diagnostic_code::type_parent_missing, in_script, 1, 3, 0, {}},
          {diagnostic_code::variable_exists, in_script, 1, 5, 0, {}},
          {diagnostic_code::variable_type_missing, in_script, 1, 6, 0, {}},
          {diagnostic_code::function_exists, in_script, 1, 9, 0, {}}}},
        {"an undeclared name, reported at each walk of its operator, and a name of the wrong kind",
         {ok + in_function("set g = x + 1\nset f = 2\n")},
         {{diagnostic_code::undefined_name, in_script, 0, 5, 5, {}},
          {diagnostic_code::undefined_name, in_script, 0, 5, 5, {}},
          {diagnostic_code::wrong_symbol_kind, in_script, 0, 6, 6, {}}}},
        {"an undeclared function is named twice, the second time without a line",
         {in_function("call nope( )\n")},
         {{diagnostic_code::undefined_name, in_script, 0, 2, 2, {}},
          {diagnostic_code::undefined_function, in_script, 0, 2, 0, {}}}},
        {"a call of a variable", {ok + in_function("call g( )\n")},
         {{diagnostic_code::wrong_symbol_kind, in_script, 0, 5, 5, {}},
          {diagnostic_code::not_a_function, in_script, 0, 5, 0, {}}}},
        {"a call with the wrong arguments",
         {"function h takes integer a, string b returns nothing\nendfunction\n" + in_function("call h(1, 2)\n")},
         {{diagnostic_code::wrong_argument_types, in_script, 0, 4, 4, {"received integer, integer", "expected integer, string"}}}},
        {"a condition that is not boolean, and a value of the wrong type",
         {ok + in_function("if 1 then\nendif\nset g = (1 + \"t\")\n")},
         {{diagnostic_code::unexpected_type, in_script, 0, 5, 5, {}},
          {diagnostic_code::unexpected_type, in_script, 0, 7, 0, {}}}},
        {"the counts and the line length that the assembly text cannot carry",
         {"function many takes " + parameters(256) + " returns nothing\nendfunction\n" +
          in_function("local string s = \"" + std::string(2100, 'a') + "\"\ncall many(" + arguments(256) + ")\n")},
         // The parser records a function with the line of its end, and places the message there.
         {{diagnostic_code::too_many_parameters, in_script, 0, any_line, 2, {}},
          {diagnostic_code::assembly_line_too_long, in_script, 0, 4, 0, {}},
          {diagnostic_code::too_many_arguments, in_script, 0, 5, 5, {}}}},
        {"the assembler's verdict on a line the compile accepts",
         {in_function("local integer array values\nlocal integer copy = values\n")},
         // The refused line is related to the array read it was written for.
         {{diagnostic_code::syntax_error, in_assembly, 0, 4, 4, {}, 3},
          {diagnostic_code::assembly_rejected, in_assembly, 0, 0, 0, {}}}},
    };
    for (const value_case& c : cases) {
        std::string rendered;
        const std::vector<diagnostic> values = reported(c.scripts, rendered);
        ASSERT_EQ(values.size(), c.values.size()) << c.what << "\n" << rendered;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const diagnostic& d = values[i];
            const expected_value& e = c.values[i];
            SCOPED_TRACE(std::string(c.what) + ", message " + std::to_string(i) + ": " + render_text(d));
            EXPECT_EQ(d.code, e.code);
            EXPECT_EQ(d.level, severity::error);
            EXPECT_EQ(d.origin, e.origin);
            EXPECT_EQ(d.script, e.script);
            if (e.span_line != any_line) {
                EXPECT_EQ(d.span.first.line, e.span_line);
            }
            EXPECT_EQ(d.line, e.line);
            EXPECT_EQ(d.continuation, e.continuation);
            EXPECT_EQ(d.related ? d.related->span.first.line : 0, e.related_line);
        }
    }
}

// A line too long for the assembly text is placed at the name or literal it would carry: each
// line that takes a text from the script, in the order the compile writes them. The library's
// text names no line for any of them.
TEST(diagnostic_values, a_line_too_long_is_placed_at_the_name_or_literal_it_carries) {
    const std::string n(2100, 'n'); // a name too long for any line it is written into
    const auto column = [](std::size_t before) { return static_cast<std::uint32_t>(before + 1); };
    const struct {
        const char* what;
        std::string script;
        std::vector<source_position> places;
    } cases[] = {
        {"a global: its declaration, its read and the set of it",
         "globals\ninteger " + n + "\nendglobals\nfunction f takes nothing returns nothing\nset " + n + " = " + n +
             "\nendfunction\n",
         {{2, 9}, {5, column(4 + n.size() + 3)}, {5, 5}}},
        {"a function and its parameter at their declaration, a call and a reference to it",
         "function " + n + " takes integer " + n + "x returns nothing\nendfunction\n"
         "function g takes nothing returns nothing\nlocal code c = function " + n + "\ncall " + n + "(1)\nendfunction\n",
         {{1, 10}, {1, column(9 + n.size() + 15)}, {4, 16}, {5, 6}}},
        {"a type at its name, and at its declaration where it is a parent",
         "type " + n + " extends handle\ntype u extends " + n + "\n", {{1, 6}, {2, 1}}},
        {"a local array, an element read and written, and a string literal",
         "function g takes string s returns nothing\nendfunction\n"
         "function f takes nothing returns nothing\nlocal integer array " + n + "\nset " + n + "[0] = " + n +
             "[1]\ncall g(\"" + std::string(2040, 's') + "\")\nendfunction\n",
         {{4, 21}, {5, column(4 + n.size() + 6)}, {5, 5}, {6, 8}}},
    };
    for (const auto& c : cases) {
        std::string rendered;
        const std::vector<diagnostic> values = reported({c.script}, rendered);
        std::vector<source_position> places;
        for (const diagnostic& d : values) {
            if (d.code != diagnostic_code::assembly_line_too_long)
                continue;
            places.push_back(d.span.first);
            EXPECT_EQ(d.line, 0U) << c.what;
        }
        EXPECT_EQ(places, c.places) << c.what << "\n" << rendered;
    }
}

// The assembler's refusal is related to the array read the refused line was written for: the
// first of the text it assembles (with mode 1 the last script's alone), whether the text was
// assembled after the compile or, on a thread of its own, as it was written.
TEST(diagnostic_values, the_assemblers_refusal_is_related_to_the_array_read_it_was_written_for) {
    const std::string first = "function one takes nothing returns integer\n"
                              "    local integer array a\n"
                              "    return a\n"
                              "endfunction\n";
    const std::string second = "function two takes nothing returns integer\n"
                               "    local integer array b\n"
                               "    local integer y = 1\n"
                               "    set y = b\n"
                               "    return y\n"
                               "endfunction\n";
    const std::vector<std::string_view> scripts = {first, second};
    compile_threads ahead;
    ahead.parse_ahead_from = 0;
    ahead.assemble_ahead_from = 0;
    ahead.assembly_piece = 1;
    for (std::int32_t mode : {0, 1}) {
        for (const compile_threads& threads : {compile_threads{}, ahead}) {
            capture_sink sink;
            compile_scripts(scripts, mode, sink, [](std::string_view) { return true; }, threads);
            ASSERT_EQ(sink.diagnostics.size(), 2U) << sink.out() << sink.err();
            const diagnostic& refusal = sink.diagnostics[0];
            EXPECT_EQ(refusal.code, diagnostic_code::syntax_error);
            ASSERT_TRUE(refusal.related.has_value()) << mode;
            EXPECT_EQ(refusal.related->script, mode == 1 ? 1U : 0U);
            EXPECT_EQ(refusal.related->span.first, mode == 1 ? (source_position{4, 13}) : (source_position{3, 12}));
            EXPECT_FALSE(sink.diagnostics[1].related.has_value());
            // The library's text is the assembler's alone, which numbers lines of the text it read.
            EXPECT_EQ(sink.err(), mode == 1 ? "line 6: syntax error\n" : "line 3: syntax error\n");
        }
    }
}

TEST(diagnostic_values, the_kinds_have_distinct_names_in_the_order_of_their_numbers) {
    std::set<std::string_view> names;
    // Held by reference, because the address check below needs the table's own entries and a
    // copied vector would have others.
    const std::vector<diagnostic_kind>& kinds = diagnostic_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_FALSE(kinds[i].name.empty());
        // The insertion reports false for a name already in the set, which is how a duplicate
        // shows.
        EXPECT_TRUE(names.insert(kinds[i].name).second) << kinds[i].name;
        if (i > 0) {
            // Strictly ascending, so this also rules out two entries with one code.
            EXPECT_LT(kinds[i - 1].code, kinds[i].code) << kinds[i].name;
        }
        // Compares addresses, not contents: the lookup by code must return the very entry of this
        // table, so a lookup that lands on a neighbour or on a copy fails.
        EXPECT_EQ(&kind_of(kinds[i].code), &kinds[i]) << kinds[i].name;
    }
}

} // namespace
} // namespace morvane
