/*
 * Checks the script parser from source text to verdict: which scripts it accepts, which messages,
 * status and tree come out, how deep nesting may go and which line is recorded for a node. Except
 * for the last test, which drives the scanner by hand, the tests go through parse, which scans one
 * string with a fresh scanner and returns status, root, captured messages and context together.
 * dump builds on it and turns an accepted tree into one line of text to compare. Status 0 means
 * accepted, 1 a syntax error and 2 exhausted memory, so a changed limit and a changed grammar fail
 * differently.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frontend/parse_script.hpp"
#include "frontend/parse_support.hpp"
#include "tree_dump.hpp"
#include "parse_text.hpp"

namespace morvane {
namespace {

using testing::parse;
using testing::parsed;

// The status check does not stop the test: a script refused by mistake prints its messages and
// yields an empty string, which then fails the caller's comparison without a null root being
// dereferenced.
std::string dump(std::string_view source) {
    auto p = parse(source);
    EXPECT_EQ(p->status, 0) << p->sink.err();
    return p->root ? testing::tree_dump::of(*p->root) : "";
}

// A function body around `statements`.
std::string in_function(const std::string& statements) {
    return "function f takes nothing returns nothing\n" + statements + "endfunction\n";
}

// The expected error text doubles as the verdict: status, root and the parse_error flag are all
// derived from whether it is empty. The out text is what the sink's other stream must hold, empty
// unless a case says otherwise.
struct verdict_case {
    std::string source;
    std::string err; // empty: accepted
    std::string out = "";
};

TEST(script_parser, accepts_and_refuses) {
    const verdict_case cases[] = {
        {"", ""},
        {"  // only a comment", ""},
        {"\n", "line 2: syntax error\n"},
        {"\n\n// comment\n", "line 4: syntax error\n"},
        {"\n\ntype a extends handle\n\n\n", ""},
        {"type a extends handle", ""},
        {"type a extends b type c extends d\n", "line 1: syntax error\n"},
        {"type a extends b\ntype c extends d\n", ""},
        {"globals endglobals\n", "line 1: syntax error\n"},
        {"globals\nendglobals\n", ""},
        {"function f takes nothing returns nothing endfunction\n", "line 1: syntax error\n"},
        {"function f takes nothing returns nothing\nendfunction", ""},
        {"globals\nconstant integer X\nendglobals\n", ""},
        {"globals\nconstant integer array A\nendglobals\n", "line 2: syntax error\n"},
        {"function f takes integer array a returns nothing\nendfunction\n", "line 1: syntax error\n"},
        {"function f takes nothing returns integer array\nendfunction\n", "line 1: syntax error\n"},
        {"native n takes integer a, real b returns code\n", ""},
        {"constant native n takes nothing returns nothing", ""},
        {in_function("call g()\nlocal integer x\n"), "line 3: syntax error\n"},
        {in_function("call g\n"), "line 3: syntax error\n"},
        {in_function("call g(1,)\n"), "line 2: syntax error\n"},
        {in_function("call f(1)[2]\n"), "line 2: syntax error\n"},
        {in_function("if a then call g() endif\n"), "line 2: syntax error\n"},
        {in_function("debug call g()\n"), "line 2: syntax error\n"},
        {in_function("set x = f()[1]\n"), "line 2: syntax error\n"},
        {in_function("exitwhen true\n"), ""},
        {in_function("set s = \"a\\qb\"\n"), "line 2: syntax error\n"},
        {in_function("set s = 'ab'\n"), "line 2: syntax error\n"},
        {in_function("set x = 1 # 2\n"), "line 2: syntax error\n", "Unexpected character \"#\" at line 2\n"},
        {"function f takes nothing returns nothing\n  set x = (1\n", "line 3: syntax error\n"},
    };
    for (const auto& c : cases) {
        auto p = parse(c.source);
        EXPECT_EQ(p->sink.err(), c.err) << "source: " << c.source;
        EXPECT_EQ(p->sink.out(), c.out) << "source: " << c.source;
        // The flag, the status and the root have to agree: a refused script sets parse_error,
        // returns 1 and leaves the root slot null, so a caller may test any one of them.
        EXPECT_EQ(p->ctx.parse_error, !c.err.empty()) << "source: " << c.source;
        EXPECT_EQ(p->status, c.err.empty() ? 0 : 1) << "source: " << c.source;
        EXPECT_EQ(p->root != nullptr, c.err.empty()) << "source: " << c.source;
    }
}

TEST(script_parser, builds_trees) {
    EXPECT_EQ(dump(""), "(script)");
    EXPECT_EQ(dump("globals\nendglobals\n"), "(script (globals))");
    EXPECT_EQ(dump("globals\n  constant integer X\n  real array R\n  unit u = null\nendglobals\n"),
              "(script (globals (variable integer X constant) (variable real R array) (variable unit u (null))))");
    EXPECT_EQ(dump("type unit extends handle\n"), "(script (type unit handle))");
    EXPECT_EQ(dump("constant native n takes integer a, real b returns code\n"),
              "(script (constant native n returns code (params (variable integer a parameter) "
              "(variable real b parameter)) (locals) (body)))");
    EXPECT_EQ(dump("function f takes nothing returns nothing\nendfunction\n"),
              "(script (function f returns nothing (params) (locals) (body)))");
    // Locals are listed apart from the body although both stand between the same two lines of
    // source. The string keeps its quotes and its backslash escape as written.
    EXPECT_EQ(dump(in_function("local integer array a\nlocal string s = \"x\\n\"\nreturn\n")),
              "(script (function f returns nothing (params) (locals (variable integer a array local) "
              "(variable string s local (string \"x\\n\"))) (body (return))))");
    // One expression pins the whole precedence order: not binds tighter than ==, then and, then
    // or. Without parentheses it reads as (((not a) == b) and c) or d.
    EXPECT_EQ(dump(in_function("set a[i] = not a == b and c or d\n")),
              "(script (function f returns nothing (params) (locals) (body (set (lvalue a (var i)) "
              "(or (and (== (unary not (var a)) (var b)) (var c)) (var d))))))");
    // A sign stays a unary node above its literal and is not folded into it, hence (unary - (int
    // 2=2)) and no int of -2. An int is dumped as its text, then its value.
    EXPECT_EQ(dump(in_function("set x = -y * - 2\n")),
              "(script (function f returns nothing (params) (locals) (body (set (lvalue x) "
              "(* (unary - (var y)) (unary - (int 2=2)))))))");
    // Comparisons chain to the left, as a < b < c gives (a < b) < c. Parentheses in the source
    // survive as a paren node of their own.
    EXPECT_EQ(dump(in_function("set x = a < b < c\nset y = a - (b - c) + +1\n")),
              "(script (function f returns nothing (params) (locals) (body "
              "(set (lvalue x) (< (< (var a) (var b)) (var c))) "
              "(set (lvalue y) (+ (- (var a) (paren (- (var b) (var c)))) (unary + (int 1=1)))))))");
    // Branches without statements still appear in the tree, and the else branch prints empty
    // brackets because it has no condition either.
    EXPECT_EQ(dump(in_function("if a then\nelseif b then\nelse\nendif\n")),
              "(script (function f returns nothing (params) (locals) (body (if [(var a)] elseif [(var b)] else []))))");
    EXPECT_EQ(dump(in_function("if a then\ncall g()\nendif\n")),
              "(script (function f returns nothing (params) (locals) (body (if [(var a) (call (fcall g))]))))");
    EXPECT_EQ(dump(in_function("loop\nexitwhen i > 3\nendloop\n")),
              "(script (function f returns nothing (params) (locals) (body (loop (exitwhen (> (var i) (int 3=3)))))))");
    // A character literal packs its bytes with the first one highest: 'abcd' is 0x61626364, which
    // is 1633837924.
    EXPECT_EQ(dump(in_function("call f(1, 'abcd', 2.5, true, null, function g, a[2], \"s\")\n")),
              "(script (function f returns nothing (params) (locals) (body (call (fcall f (int 1=1) "
              "(int 'abcd'=1633837924) (real 2.5) (bool true=1) (null) (funcref g) (elem a (int 2=2)) "
              "(string \"s\"))))))");
}

// `depth` nested openings around a core, in a function body.
std::string nested(int depth, const std::string& open, const std::string& core, const std::string& close) {
    // The closings need no reversing because all levels use the same pair: depth 2 with
    // parentheses around 1 gives ((1)).
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += core;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(script_parser, stack_limits) {
    struct limit_case {
        const char* what;
        std::string accepted;
        std::string refused;
    };
    // Each pair differs by a single level, so the test pins the exact limit: 184 parentheses, 46
    // ifs or 93 loops pass and one more is refused. A grammar or stack change that moves a limit
    // has to update these numbers.
    const limit_case cases[] = {
        {"parentheses", in_function("set x = " + nested(184, "(", "1", ")") + "\n"),
         in_function("set x = " + nested(185, "(", "1", ")") + "\n")},
        {"ifs", in_function(nested(46, "if true then\n", "", "endif\n")),
         in_function(nested(47, "if true then\n", "", "endif\n"))},
        {"loops", in_function(nested(93, "loop\n", "", "endloop\n")),
         in_function(nested(94, "loop\n", "", "endloop\n"))},
    };
    for (const auto& c : cases) {
        auto ok = parse(c.accepted);
        EXPECT_EQ(ok->status, 0) << c.what;
        EXPECT_EQ(ok->sink.err(), "") << c.what;
        auto refused = parse(c.refused);
        EXPECT_EQ(refused->status, 2) << c.what;
        EXPECT_TRUE(refused->ctx.parse_error) << c.what;
        EXPECT_EQ(refused->root, nullptr) << c.what;
        // Only the end of the message is compared, since the line where the limit is hit differs
        // from case to case.
        EXPECT_TRUE(refused->sink.err().ends_with(": memory exhausted\n")) << c.what << ": " << refused->sink.err();
    }
}

TEST(script_parser, expression_depth_bound) {
    // A chain of n terms builds a tree n levels deep (n - 1 operators above one leaf).
    auto chain = [](int terms, const std::string& op) {
        // The first term is already written, so the loop starts at 1: three terms give "1 + 1 +
        // 1", two operators and a tree three levels deep.
        std::string text = "set x = 1";
        for (int i = 1; i < terms; ++i)
            text += op + "1";
        return in_function(text + "\n");
    };
    // The last operator is reduced once the token after its right operand is read, unless no
    // token could extend that operand: a product's right operand is complete at its end.
    const std::pair<std::string, const char*> operators[] = {
        {" + ", "line 3: memory exhausted\n"}, {" and ", "line 3: memory exhausted\n"},
        {" < ", "line 3: memory exhausted\n"}, {" * ", "line 2: memory exhausted\n"}};
    for (const auto& [op, message] : operators) {
        auto at_limit = parse(chain(max_expression_depth, op));
        EXPECT_EQ(at_limit->status, 0) << op;
        auto past = parse(chain(max_expression_depth + 1, op));
        EXPECT_EQ(past->status, 2) << op;
        EXPECT_EQ(past->sink.err(), message) << op;
        EXPECT_TRUE(past->ctx.parse_error);
    }
    auto huge = parse(chain(100000, " + "));
    EXPECT_EQ(huge->status, 2);
    EXPECT_EQ(huge->sink.err(), "line 2: memory exhausted\n");
}

TEST(script_parser, depth_counts_through_calls_and_indices) {
    // 998 additions inside f(...) inside a[...]: the call and the element add a level each.
    std::string sum = "1";
    // This makes max_expression_depth - 2 terms and therefore as many levels. The call and the
    // element bring the tree exactly to the bound, and the unary minus in the second script takes
    // it one past.
    for (int i = 1; i < max_expression_depth - 2; ++i)
        sum += " + 1";
    EXPECT_EQ(parse(in_function("set x = a[f(" + sum + ")]\n"))->status, 0);
    EXPECT_EQ(parse(in_function("set x = -a[f(" + sum + ")]\n"))->status, 2);
}

TEST(script_parser, faulty_scripts_release_everything) {
    // Under the sanitizer build this fails on any leaked node, string or open list.
    const std::string faulty[] = {
        in_function("local integer x = (1 + f(2, g(3, \"s\")\n"),
        "globals\n integer a = 1\n real b\n constant string c = \"x\" +\n",
        in_function("if a then\n loop\n  set x[1] = f(1, 2,\n"),
        in_function("if a then\nelseif b then\n call g()\nelse\n set x = 1 2\n"),
        in_function("set x = " + nested(185, "(", "1", ")") + "\n"),
        "native n takes integer a, real b returns\n",
    };
    for (int round = 0; round < 200; ++round)
        for (const auto& source : faulty) {
            auto p = parse(source);
            // The status is only required to be nonzero because the list mixes syntax errors,
            // which return 1, with the 185 parentheses, which return 2.
            EXPECT_NE(p->status, 0);
        }
    // and the next parse works normally
    EXPECT_EQ(dump("type a extends handle\n"), "(script (type a handle))");
}

// Lines are looked up by node address, so the node must come from the same parse. The result is
// null when no line was recorded for the node.
const std::int32_t* line_of(const parsed& p, const AST* node) { return p.ctx.node_lines.find(node); }

TEST(script_parser, records_lines_of_globals) {
    auto p = parse("globals\n    integer a = 5\n\n    integer b\n    integer c\nendglobals\n");
    ASSERT_EQ(p->status, 0);
    auto& globals = static_cast<ast_globals&>(*p->root->declarations[0]);
    ASSERT_EQ(globals.variables.size(), 3u);
    EXPECT_EQ(*line_of(*p, globals.variables[0].get()), 4);
    EXPECT_EQ(*line_of(*p, globals.variables[1].get()), 5);
    EXPECT_EQ(*line_of(*p, globals.variables[2].get()), 6);
    EXPECT_EQ(line_of(*p, &globals), nullptr);
}

// What follows a node decides its number. The parameter is followed by a word on its own line and
// gets 1, whereas the local and the statements are each closed by a line end and get the line
// after theirs. The function gets 5, the line of endfunction, so it is recorded before that line's
// end is read.
TEST(script_parser, records_lines_of_a_function) {
    auto p = parse("function f takes integer x returns integer\n"
                   "    local integer y = x\n"
                   "    set y = y + 1\n"
                   "    return y\n"
                   "endfunction\n");
    ASSERT_EQ(p->status, 0);
    auto& f = static_cast<ast_function&>(*p->root->declarations[0]);
    EXPECT_EQ(*line_of(*p, f.parameters[0].get()), 1);
    EXPECT_EQ(*line_of(*p, f.locals[0].get()), 3);
    EXPECT_EQ(*line_of(*p, f.statements[0].get()), 4);
    EXPECT_EQ(*line_of(*p, f.statements[1].get()), 5);
    EXPECT_EQ(*line_of(*p, &f), 5);
}

TEST(script_parser, records_lines_of_expressions) {
    auto p = parse("function f takes nothing returns nothing\n" // 1
                   "    call g()\n"                              // 2
                   "    set y = 7\n"                             // 3
                   "    set z = a[1] + 2\n"                      // 4
                   "\n"                                         // 5
                   "    if b then\n"                             // 6
                   "    endif\n"                                 // 7
                   "    set v = w\n"                             // 8
                   "    set y = g()\n"                           // 9
                   "endfunction\n");                             // 10
    ASSERT_EQ(p->status, 0) << p->sink.err();
    auto& body = static_cast<ast_function&>(*p->root->declarations[0]).statements;
    auto& call = static_cast<ast_call&>(*body[0]);
    EXPECT_EQ(*line_of(*p, &call), 2);
    EXPECT_EQ(*line_of(*p, call.call.get()), 2);
    // the literal ends its line: it is recorded before the line end is read, but the
    // expression that passes it on needs the lookahead
    auto& set_y = static_cast<ast_set&>(*body[1]);
    EXPECT_EQ(*line_of(*p, set_y.value.get()), 4);
    // an operand is recorded where it ends; the whole expression once the next token is read
    auto& set_z = static_cast<ast_set&>(*body[2]);
    auto& sum = static_cast<ast_binary&>(*set_z.value);
    EXPECT_EQ(*line_of(*p, sum.left.get()), 4);
    EXPECT_EQ(*line_of(*p, static_cast<ast_rvalue&>(*sum.left).index.get()), 4);
    EXPECT_EQ(*line_of(*p, &sum), 5);
    auto& if_node = static_cast<ast_if&>(*body[3]);
    EXPECT_EQ(*line_of(*p, &if_node), 7);
    EXPECT_EQ(*line_of(*p, if_node.then_part->condition.get()), 6);
    auto& set_v = static_cast<ast_set&>(*body[4]);
    EXPECT_EQ(*line_of(*p, set_v.value.get()), 9);
    auto& set_call = static_cast<ast_set&>(*body[5]);
    EXPECT_EQ(*line_of(*p, set_call.value.get()), 10);
}

// A caller that wants only the verdict may pass no slot for the tree. The parse helper passes one
// each time, so this test sets up the scanner itself and, as the helper does, deletes the buffer
// before destroying the scanner it belongs to.
TEST(script_parser, root_slot_may_be_null) {
    script_scanner scanner = nullptr;
    ASSERT_EQ(create_scanner(&scanner), 0);
    std::string source = "type a extends handle\n";
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    capture_sink sink;
    parse_context ctx(sink);
    EXPECT_EQ(parse_script(scanner, nullptr, ctx), 0);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
}

} // namespace
} // namespace morvane
