// The recursive descent parser against the bison parser it replaced (tests/frontend/oracle):
// over every script the project keeps and their mutations, and nesting of every kind at the
// stack's limit and one past it, both must give the same status, messages at the same tokens,
// the same trees node by node with their recorded lines, and the same declarations handed to a
// consumer in the same order.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/line_numbers.hpp"
#include "tests/frontend/parser_comparison.hpp"
#include "tests/support/golden_files.hpp"

namespace morvane {
namespace {

// Compares both parsers on `text`, with and without a consumer; returns the oracle's status.
int expect_same_parse(const std::string& text, const std::string& what) {
    int status = -1;
    for (bool with_consumer : {false, true}) {
        const std::string expected = testing::describe_parse(text, true, with_consumer);
        const std::string actual = testing::describe_parse(text, false, with_consumer);
        EXPECT_EQ(actual, expected) << what << (with_consumer ? " (with a consumer)" : "");
        status = std::stoi(expected.substr(7));
    }
    return status;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const std::string header = "function f takes nothing returns nothing\n";

std::string in_function(const std::string& body) { return header + body + "endfunction\n"; }

// A nesting of `n` levels of one kind.
struct nesting {
    const char* kind;
    std::string (*text)(int n);
    // The deepest nesting the parser holds, derived from the grammar: the automaton's stack
    // holds 200 entries, the initial state included. A statement of the first function's body
    // starts with 10 of them (the initial state, the empty leading line ends, "function" name
    // "takes" parameters "returns" type, the line ends, the empty locals), an expression on the
    // right of a "set" with 13 (the statement's "set", name, empty index, "=" after those).
    int limit;
};

const nesting nestings[] = {
    // Each "(" takes one entry, the innermost operand and its ")" two more: 13 + n + 2 < 200.
    {"parentheses", [](int n) { return in_function("    set x = " + repeated("(", n) + "1" + repeated(")", n) + "\n"); },
     184},
    // Each sign one entry, the operand one more: 13 + n + 1 < 200.
    {"unary minus", [](int n) { return in_function("    set x = " + repeated("-", n) + "1\n"); }, 185},
    {"not", [](int n) { return in_function("    set x = " + repeated("not ", n) + "true\n"); }, 185},
    // A name and "[" per level: 13 + 2n + 1 < 200.
    {"array index", [](int n) { return in_function("    set x = " + repeated("a[", n) + "1" + repeated("]", n) + "\n"); },
     92},
    // "call" name "(" on the statement's 10, then a name and "(" per inner call, the empty
    // arguments and ")" of the innermost: 10 + 3 + 2(n - 1) + 2 < 200.
    {"call arguments",
     [](int n) { return in_function("    call f(" + repeated("f(", n - 1) + repeated(")", n) + "\n"); }, 93},
    // "loop" and its line ends per level, then the empty body and "endloop": 10 + 2n + 2 < 200.
    {"loop", [](int n) { return in_function(repeated("loop\n", n) + repeated("endloop\n", n)); }, 93},
    // "if" condition "then" line ends per level, then the empty body, elseifs and else, and
    // "endif": 10 + 4n + 4 < 200.
    {"if", [](int n) { return in_function(repeated("if true then\n", n) + repeated("endif\n", n)); }, 46},
    // "if" condition "then" line ends, the empty body and elseifs, "else" and its line ends per
    // level, and the innermost if's eight: 10 + 8(n - 1) + 8 < 200.
    {"else",
     [](int n) { return in_function(repeated("if true then\nelse\n", n - 1) + "if true then\n" + repeated("endif\n", n)); },
     23},
    // "if" condition "then" line ends and the empty body, then "elseif" condition "then" line
    // ends per level, and the innermost if's eight: 10 + 9(n - 1) + 8 < 200.
    {"elseif",
     [](int n) {
         return in_function(repeated("if true then\nelseif true then\n", n - 1) + "if true then\n" + repeated("endif\n", n));
     },
     21},
};

TEST(parser_oracle, nesting_of_every_kind_at_the_stack_limit_and_one_past_it) {
    for (const nesting& kind : nestings) {
        for (int n = kind.limit - 1; n <= kind.limit + 2; ++n)
            expect_same_parse(kind.text(n), std::string(kind.kind) + " " + std::to_string(n));
        EXPECT_EQ(testing::describe_parse(kind.text(kind.limit), false, false).substr(0, 8), "status 0") << kind.kind;
        const std::string past = testing::describe_parse(kind.text(kind.limit + 1), false, false);
        EXPECT_EQ(past.substr(0, 8), "status 2") << kind.kind;
        EXPECT_NE(past.find("memory exhausted"), std::string::npos) << kind.kind;
    }
}

// Expressions deeper than the tree bound are refused at the node that would pass it, whatever
// builds it.
TEST(parser_oracle, expression_depth_bound_at_every_kind_of_node) {
    const std::string operators[] = {" + 1", " - 1", " * 1", " / 1", " < 1", " == 1", " and true", " or true"};
    for (const std::string& op : operators)
        for (int n : {max_expression_depth - 2, max_expression_depth - 1, max_expression_depth})
            expect_same_parse(in_function("    set x = 1" + repeated(op, n) + "\n"), "chain of" + op);
    // Parentheses, unary signs and calls inside a long chain add their own level.
    for (int n : {max_expression_depth - 3, max_expression_depth - 2, max_expression_depth - 1}) {
        const std::string chain = "1" + repeated(" + 1", n);
        expect_same_parse(in_function("    set x = (" + chain + ")\n"), "parenthesised chain " + std::to_string(n));
        expect_same_parse(in_function("    set x = -(" + chain + ")\n"), "negated chain " + std::to_string(n));
        expect_same_parse(in_function("    call g(0, " + chain + ")\n"), "call on a chain " + std::to_string(n));
        expect_same_parse(in_function("    set x = a[" + chain + "]\n"), "index by a chain " + std::to_string(n));
        expect_same_parse(in_function("    return " + chain + " )\n"), "chain then a wrong token " + std::to_string(n));
    }
}

TEST(parser_oracle, globals_handed_over_in_pieces) {
    for (std::size_t count : {globals_piece - 1, globals_piece, globals_piece + 1, 3 * globals_piece + 7}) {
        std::string globals = "globals\n";
        for (std::size_t i = 0; i < count; ++i)
            globals += (i % 3 == 0 ? "    constant integer g" : "    integer g") + std::to_string(i) + " = " +
                       std::to_string(i) + "\n";
        expect_same_parse(globals + "endglobals\n", "globals " + std::to_string(count));
        // Refused after the pieces: what was handed over stays handed over.
        expect_same_parse(globals + "set\nendglobals\n", "globals " + std::to_string(count) + " then a wrong token");
        expect_same_parse(globals, "globals " + std::to_string(count) + " left open");
    }
}

TEST(parser_oracle, every_kept_script_and_its_mutations) {
    std::vector<std::filesystem::path> scripts;
    const std::filesystem::path root = MORVANE_SOURCE_DIR;
    for (const char* folder : {"examples", "tests"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder))
            if (entry.path().extension() == ".mv")
                scripts.push_back(entry.path());
    ASSERT_GT(scripts.size(), 20u);

    std::size_t statuses[3] = {};
    auto check = [&](const std::string& text, const std::string& what) {
        const int status = expect_same_parse(text, what);
        if (status >= 0 && status <= 2)
            ++statuses[status];
    };
    for (const auto& path : scripts) {
        const std::string text = testing::read_golden(path);
        const std::string name = path.lexically_relative(root).string();
        check(text, name);
        for (auto [offset, size] : testing::rough_tokens(text)) {
            check(std::string(text).erase(offset, size), name + " without the token at byte " + std::to_string(offset));
            check(std::string(text).insert(offset, text.substr(offset, size) + " "),
                  name + " with the token at byte " + std::to_string(offset) + " twice");
        }
        std::size_t start = 0;
        for (int line = 1; start < text.size(); ++line) {
            const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
            check(std::string(text).erase(start, end - start), name + " without line " + std::to_string(line));
            start = end;
        }
    }
    // Accepted and refused texts were both compared.
    EXPECT_GT(statuses[0], 100u);
    EXPECT_GT(statuses[1], 1000u);
}

TEST(parser_oracle, edge_texts) {
    const std::string texts[] = {
        "", "\n", "\n\n", "type", "type a extends", "type a extends b", "type a extends b\n\n\n", "\r\n\r\ntype a extends b",
        "native n takes nothing returns nothing", "constant native n takes integer a, real b returns code",
        "native n takes nothing returns nothing type", "globals\nendglobals", "globals endglobals",
        "globals\nconstant integer array a\nendglobals\n", "globals\ninteger array a = 1\nendglobals\n",
        "globals\nhandle h\nstring s = \"a\nb\"\nendglobals\n", in_function("    local integer a\n    local real array b\n"),
        in_function("    local integer a = 1\n    set a = 2\n    local integer b\n"), in_function("    return\n"),
        in_function("    return )\n"), in_function("    return 1 2\n"), in_function("    set a[1] = 2\n"),
        in_function("    set a[1] 2\n"), in_function("    call g(1, 2, 3\n"), in_function("    call g(,)\n"),
        in_function("    call g\n"), in_function("    set x = function g\n"), in_function("    set x = function\n"),
        in_function("    if a then\n    elseif b then\n    elseif c then\n    else\n    endif\n"),
        in_function("    if a then\n    else\n    elseif b then\n    endif\n"), in_function("    exitwhen\n"),
        in_function("    loop\n    exitwhen x > 1 and not y or z\n    endloop\n"), in_function("    set x = \"a\nb\" + \"\"\n"),
        in_function("    set x = 'a' + $ff + 0x1 + 1.5 + .5e3 + null + true\n"), in_function("    set x = @\n"),
        header + "endfunction", header + "endfunction\n" + header + "endfunction", header + "endfunction x",
        "constant function f takes nothing returns integer\n    return 1\nendfunction\n", "constant integer x = 1\n",
        "constant set", header, header + "    set\n",
    };
    for (const std::string& text : texts)
        expect_same_parse(text, "\"" + text + "\"");
}

} // namespace
} // namespace morvane
