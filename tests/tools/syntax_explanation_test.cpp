// The explaining pass over rejected scripts: what it says and where, checked against the real
// parser, which must reject each case at the same token; and over every script the project
// keeps and mutations of them, that it accepts what the parser accepts and stops where the
// parser stops on everything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/line_numbers.hpp"
#include "tests/frontend/parse_text.hpp"
#include "tests/support/golden_files.hpp"
#include "tools/syntax_explanation.hpp"

namespace morvane::tools {
namespace {

// The parser's syntax error about `text`: its span, or nothing when it accepts the text or
// refuses it for another reason (stack or depth exhausted).
struct verdict {
    int status;
    std::optional<source_span> span;
};

verdict parse_verdict(std::string_view text) {
    auto parsed = testing::parse(text);
    verdict v{parsed->status, std::nullopt};
    for (const diagnostic& d : parsed->sink.diagnostics)
        if (d.code == diagnostic_code::syntax_error)
            v.span = d.span;
    return v;
}

std::string at(source_position p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

const std::string header = "function f takes nothing returns nothing\n";

std::string in_function(const std::string& body) { return header + body + "endfunction\n"; }

struct explained_case {
    std::string text;
    std::string message;
    std::string place;   // line:column of the token the text stops at
    std::string related; // line:column of the related place, empty for none
    std::vector<std::string> notes = {};
};

TEST(syntax_explanation, says_what_was_expected_where_the_parser_stops) {
    const explained_case cases[] = {
        // Blocks left open, at the end of the text or at a closing word of an outer block.
        {header + "    if true then\n        call g()\nendfunction\n",
         "'endif' expected to close the 'if' at 2:5", "4:1", "2:5"},
        {header + "    if true then\n", "'endif' expected to close the 'if' at 2:5", "3:1", "2:5"},
        {header + "    loop\n        exitwhen true\n", "'endloop' expected to close the 'loop' at 2:5", "4:1", "2:5"},
        {header + "    loop\n    endif\nendfunction\n", "'endloop' expected to close the 'loop' at 2:5", "3:5", "2:5"},
        {header + "    call g()", "'endfunction' expected to close the 'function' at 1:1", "2:13", "1:1"},
        {header + "    return\n" + header + "endfunction\n", "'endfunction' expected to close the 'function' at 1:1",
         "3:1", "1:1"},
        {"constant function f takes nothing returns nothing\n",
         "'endfunction' expected to close the 'function' at 1:10", "2:1", "1:10"},
        {header, "'endfunction' expected to close the 'function' at 1:1", "2:1", "1:1"},
        {"function f takes nothing returns nothing", "'endfunction' expected to close the 'function' at 1:1", "1:41",
         "1:1"},
        {"globals\n    integer x\n", "'endglobals' expected to close the 'globals' at 1:1", "3:1", "1:1"},
        {"globals\n    integer x\nendfunction\n", "'endglobals' expected to close the 'globals' at 1:1", "3:1", "1:1"},
        {"globals\n    constant function f takes nothing returns nothing\n",
         "'endglobals' expected to close the 'globals' at 1:1", "2:14", "1:1"},
        {"globals\n    integer x = (1\n", "expected ')' at end of line", "2:19", "2:17"},
        // Stray closing words and branches.
        {header + "endfunction\nendif\n", "'endif' without an open 'if'", "3:1", ""},
        {header + "    if true then\n    endif\n    endif\nendfunction\n", "'endif' without an open 'if'", "4:5", ""},
        {in_function("    else\n"), "'else' without an open 'if'", "2:5", ""},
        {"endglobals\n", "'endglobals' without an open 'globals'", "1:1", ""},
        {in_function("    if true then\n    else\n    elseif false then\n    endif\n"),
         "'elseif' after the 'else' of the 'if' at 2:5", "4:5", "3:5"},
        {in_function("    if true then\n    else if false then\n    endif\n"), "expected end of line before 'if'", "3:10",
         "", {"a branch with a condition is written 'elseif'"}},
        // Literals the lexer cannot end.
        {in_function("    call g(\"abc)\n"), "missing terminating '\"' character", "2:12", ""},
        {in_function("    call g(\"a\\qb\")\n"), "unknown escape sequence in string: '\\q'", "2:12", "",
         {"a string knows the escapes \\\" \\' \\\\ \\b \\f \\n \\r \\t"}},
        {in_function("    call g('ab')\n"), "a character literal holds one or four characters, not 2", "2:12", ""},
        {in_function("    call g('ab\n"), "missing terminating ' character", "2:12", ""},
        {in_function("    call g(\"abc)\n    call g(\"x\")\n"), "expected ',' or ')' before 'x'", "3:13", "2:11",
         {"the string at 2:12 runs on past the end of its line; is its closing '\"' missing?"}},
        // Statements without their first word, and locals out of place.
        {in_function("    x = x + 1\n"), "expected 'set' before 'x'", "2:5", "",
         {"an assignment is written 'set NAME = VALUE'"}},
        {in_function("    a[1] = 1\n"), "expected 'set' before 'a'", "2:5", "",
         {"an assignment is written 'set NAME = VALUE'"}},
        {in_function("    g(1)\n"), "expected 'call' before 'g'", "2:5", "",
         {"a call on its own line is written 'call NAME(...)'"}},
        {in_function("    integer x\n"), "expected 'local' before 'integer'", "2:5", ""},
        {in_function("    call g()\n    integer x\n"), "expected a statement or 'endfunction' before 'integer'", "3:5", ""},
        {in_function("    loop\n        5\n    endloop\n"), "expected a statement or 'endloop' before '5'", "3:9", ""},
        {in_function("    if c then\n        5\n    endif\n"),
         "expected a statement, 'elseif', 'else' or 'endif' before '5'", "3:9", ""},
        {in_function("    local integer a\n    call g()\n    local integer x\n"), "'local' declaration after a statement",
         "4:5", "3:5", {"locals are declared before the first statement of a function"}},
        {in_function("    loop\n        local integer x\n    endloop\n"), "'local' declaration after a statement", "3:9",
         "2:5", {"locals are declared before the first statement of a function"}},
        // Headers.
        {"function f returns nothing\nendfunction\n", "expected 'takes' before 'returns'", "1:12", "",
         {"a function without parameters 'takes nothing'"}},
        {"function f(integer a) returns nothing\nendfunction\n", "expected 'takes' before '('", "1:11", "",
         {"the parameters follow 'takes', without parentheses"}},
        {"function f takes nothing\nendfunction\n", "expected 'returns' at end of line", "1:25", "",
         {"a function without a result 'returns nothing'"}},
        {"native n takes integer a real b returns nothing\n", "expected ',' or 'returns' before 'real'", "1:26", ""},
        {"native n takes integer returns nothing\n", "expected a parameter name before 'returns'", "1:24", "",
         {"'returns' is a keyword and cannot be a name"}},
        {"function f takes integer array a returns nothing\nendfunction\n", "expected a parameter name before 'array'",
         "1:26", "", {"a parameter cannot be an array"}},
        {"function f takes nothing returns integer array\nendfunction\n", "expected end of line before 'array'", "1:42",
         "", {"parameters, results and constants cannot be arrays"}},
        {"native takes nothing returns nothing\n", "expected a name for the native before 'takes'", "1:8", "",
         {"'takes' is a keyword and cannot be a name"}},
        {"type a handle\n", "expected 'extends' before 'handle'", "1:8", ""},
        // Conditions and assignments.
        {in_function("    if a == 1\n    endif\n"), "expected 'then' at end of line", "2:14", ""},
        {in_function("    if a = 1 then\n    endif\n"), "expected 'then' before '='", "2:10", "",
         {"equality is tested with '=='"}},
        {in_function("    exitwhen a = 1\n"), "expected end of line before '='", "2:16", "",
         {"equality is tested with '=='"}},
        {in_function("    set x == 1\n"), "expected '=' before '=='", "2:11", "", {"'set' assigns with '='; '==' compares"}},
        {in_function("    set 5 = 1\n"), "expected a variable name before '5'", "2:9", ""},
        {in_function("    call g\n"), "expected '(' at end of line", "2:11", ""},
        // Expressions.
        {in_function("    set x = 1 +\n"), "expected an operand after '+' at end of line", "2:16", ""},
        {in_function("    set x = (1 + ) * 2\n"), "expected an operand after '+' before ')'", "2:18", ""},
        {in_function("    set x = not\n"), "expected an operand after 'not' at end of line", "2:16", ""},
        {in_function("    set x =\n"), "expected an expression at end of line", "2:12", ""},
        {in_function("    set x = (1 + 2\n"), "expected ')' at end of line", "2:19", "2:13"},
        {in_function("    set x = f(1, (2)\n"), "expected ',' or ')' at end of line", "2:21", "2:14"},
        {in_function("    set x = a[1\n"), "expected ']' at end of line", "2:16", "2:14"},
        {in_function("    set x = 1 + 2)\n"), "')' without a matching '('", "2:18", ""},
        {in_function("    set x = a]\n"), "']' without a matching '['", "2:14", ""},
        {in_function("    set x = a b\n"), "expected end of line before 'b'", "2:15", ""},
        {in_function("    call g(1,)\n"), "expected an expression before ')'", "2:14", ""},
        {in_function("    set x = function 1\n"), "expected a function name before '1'", "2:22", ""},
        {in_function("    return 1 \"a very long string, longer than shown\"\n"),
         "expected end of line before a string", "2:14", ""},
        {in_function("    return 1 \"short\"\n"), "expected end of line before the string \"short\"", "2:14", ""},
        {in_function("    set x = @\n"), "expected an expression before '@'", "2:13", ""},
        {in_function("    set x = 1 " + std::string(50, 'n') + "\n"),
         "expected end of line before '" + std::string(40, 'n') + "...'", "2:15", ""},
        // A character literal may hold a line end, which the message shows as a byte.
        {in_function("    set x = 1 '\n'\n"), "expected end of line before '\\x0a'", "2:15", ""},
        // Outside any function.
        {"set x = 1\n", "'set' statement outside a function", "1:1", ""},
        {"call g()\n", "'call' statement outside a function", "1:1", ""},
        {"local integer x\n", "'local' declaration outside a function", "1:1", ""},
        {"x = 1\n", "assignment outside a function", "1:1", ""},
        {"g(1)\n", "call outside a function", "1:1", ""},
        {"integer x\n", "variable declaration outside 'globals'", "1:1", "",
         {"globals are declared between 'globals' and 'endglobals'"}},
        {"constant integer x = 1\n", "expected 'native' or 'function' before 'integer'", "1:10", "",
         {"constant variables are declared between 'globals' and 'endglobals'"}},
        {"5\n", "expected a declaration ('type', 'globals', 'native', 'function' or 'constant') before '5'", "1:1", ""},
        {"\n// nothing\n", "expected a declaration at end of input", "3:1", "",
         {"a script of blank lines and comments only is refused; an empty one is accepted"}},
        {"type a extends handle x\n", "expected end of line before 'x'", "1:23", ""},
        {"globals\n    integer array a = 1\nendglobals\n", "expected end of line before '='", "2:21", "",
         {"an array has no initial value"}},
        {"globals\n    constant integer array a\nendglobals\n", "expected a name for the constant before 'array'",
         "2:22", "", {"a constant cannot be an array"}},
        {"globals\n    set x = 1\nendglobals\n", "expected a global declaration or 'endglobals' before 'set'", "2:5", "",
         {"statements and locals belong in a function body"}},
        {"globals\n    integer x 1\nendglobals\n", "expected '=' or end of line before '1'", "2:15", ""},
    };
    for (const explained_case& c : cases) {
        SCOPED_TRACE(c.text);
        const verdict parser = parse_verdict(c.text);
        ASSERT_EQ(parser.status, 1);
        ASSERT_TRUE(parser.span);
        auto explained = explain_syntax(c.text);
        ASSERT_TRUE(explained);
        EXPECT_EQ(explained->message, c.message);
        EXPECT_EQ(at(explained->span.first), c.place);
        EXPECT_EQ(explained->span, *parser.span) << "the parser stops at " << at(parser.span->first);
        EXPECT_EQ(explained->related ? at(explained->related->first) : std::string(), c.related);
        EXPECT_EQ(explained->notes, c.notes);
    }
}

TEST(syntax_explanation, replaces_only_the_parsers_own_syntax_error) {
    const std::string text = header + "    if true then\n";
    const source_span end_of_input{{3, 1}, {3, 1}};
    const diagnostic failure = parse_failure(diagnostic_origin::script, 2, end_of_input, 3, "syntax error");

    const diagnostic explained = explain_syntax_error(failure, text);
    EXPECT_EQ(explained.code, diagnostic_code::syntax_error);
    EXPECT_EQ(explained.message, "'endif' expected to close the 'if' at 2:5");
    EXPECT_EQ(explained.span, end_of_input);
    EXPECT_EQ(explained.line, 3u);
    ASSERT_TRUE(explained.related);
    EXPECT_EQ(explained.related->script, 2u);
    EXPECT_EQ(explained.related->span, (source_span{{2, 5}, {2, 6}}));
    EXPECT_EQ(explained.related->message, "'if' opened here");

    // A pass that stops elsewhere than the parser, a text the pass accepts, another kind of
    // message and the assembler's syntax error all keep the parser's words.
    diagnostic elsewhere = failure;
    elsewhere.span = {{3, 1}, {3, 5}};
    const diagnostic memory = parse_failure(diagnostic_origin::script, 0, end_of_input, 3, "memory exhausted");
    const diagnostic assembly = parse_failure(diagnostic_origin::assembly, 0, end_of_input, 3, "syntax error");
    for (const diagnostic& kept : {elsewhere, memory, assembly}) {
        const diagnostic d = explain_syntax_error(kept, text);
        EXPECT_EQ(d.message, kept.message);
        EXPECT_EQ(d.span, kept.span);
        EXPECT_FALSE(d.related);
        EXPECT_TRUE(d.continuation.empty());
    }
    EXPECT_EQ(explain_syntax_error(failure, header + "endfunction\n").message, "syntax error");
    // The compile reads a text up to its first 0 byte, and so does the pass.
    EXPECT_FALSE(explain_syntax(in_function("") + std::string(1, '\0') + "endif\n"));
}

TEST(syntax_explanation, leaves_nesting_deeper_than_the_parser_holds_to_the_parser) {
    std::string loops;
    for (int i = 0; i < 20000; ++i)
        loops += "    loop\n";
    for (const std::string& deep : {in_function("    set x = " + std::string(100000, '(') + "\n"),
                                    in_function("    set x = " + std::string(100000, '-') + "1\n"),
                                    in_function(loops)}) {
        EXPECT_EQ(parse_verdict(deep).status, 2);
        EXPECT_FALSE(explain_syntax(deep));
    }
}

std::vector<std::size_t> line_starts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
    return starts;
}

TEST(syntax_explanation, agrees_with_the_parser_on_every_kept_script_and_its_mutations) {
    std::vector<std::filesystem::path> scripts;
    const std::filesystem::path root = MORVANE_SOURCE_DIR;
    for (const char* folder : {"examples", "tests"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
            if (entry.path().extension() == ".mv")
                scripts.push_back(entry.path());
    ASSERT_GT(scripts.size(), 20u);

    std::size_t accepted = 0, rejected = 0;
    auto check = [&](const std::string& text, const std::string& what) {
        const verdict parser = parse_verdict(text);
        const auto explained = explain_syntax(text);
        if (parser.status == 0) {
            ++accepted;
            EXPECT_FALSE(explained) << what << ": the pass refuses at " << at(explained->span.first) << ": "
                                    << explained->message;
        } else if (parser.status == 1) {
            ++rejected;
            ASSERT_TRUE(explained) << what << ": the pass accepts what the parser refuses at "
                                   << at(parser.span->first);
            EXPECT_FALSE(explained->message.empty()) << what;
            EXPECT_EQ(explained->span, *parser.span)
                << what << ": the parser stops at " << at(parser.span->first) << ", the pass at "
                << at(explained->span.first) << " (" << explained->message << ")";
        }
    };
    for (const auto& path : scripts) {
        const std::string text = testing::read_golden(path);
        const std::string name = path.lexically_relative(root).string();
        check(text, name);
        for (auto [offset, size] : testing::rough_tokens(text))
            check(std::string(text).erase(offset, size), name + " without the token at byte " + std::to_string(offset));
        const auto starts = line_starts(text);
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
            check(std::string(text).erase(starts[i], end - starts[i]), name + " without line " + std::to_string(i + 1));
        }
    }
    // Both sides of the property were exercised.
    EXPECT_GT(accepted, 100u);
    EXPECT_GT(rejected, 1000u);
}

} // namespace
} // namespace morvane::tools
