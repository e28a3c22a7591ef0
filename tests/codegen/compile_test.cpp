// Behaviour that needs generated scripts or a subclass: hook positions, register wrap-around,
// the one-byte count limits, over-long lines from scripts, long void chains, and one tree
// compiled by visitors with different tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "compile_support.hpp"
#include "symbols/line_limit.hpp"

namespace morvane::testing {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t count_lines_starting(const std::string& text, std::string_view prefix) {
    auto lines = lines_of(text);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

// Records each hook with the text written so far, as a subclass that pairs source lines with
// assembly lines sees it.
class hook_recorder : public compile_visitor {
public:
    using compile_visitor::compile_visitor;

    void on_if(ast_expression&) override { mark("if"); }
    void on_elseif(ast_expression&) override { mark("elseif"); }
    void on_else() override { mark("else"); }
    void on_endif() override { mark("endif"); }
    void on_local(ast_variable& declaration) override { mark("local " + declaration.name); }
    void on_endfunction() override {
        mark("endfunction");
        EXPECT_TRUE(compile_visitor_access::active_function(*this).empty());
        EXPECT_TRUE(symbols().enclosing_scopes.empty()); // the function scope is gone
    }
    void on_endloop() override { mark("endloop"); }
    // A subclass may wrap a visit and call the base from it.
    void visit_set(ast_set& node) override {
        mark("set");
        compile_visitor::visit_set(node);
    }

    std::string log;

private:
    void mark(const std::string& what) {
        // The last line written before the hook, and the counter.
        const std::string& text = output_text();
        std::size_t end = text.empty() ? 0 : text.size() - 1;
        std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
        start = start == std::string::npos || end == 0 ? 0 : start + 1;
        log += what + " @" + std::to_string(emitted_lines()) + " after [" + text.substr(start, end - start) + "]\n";
    }
};

TEST(hooks, are_called_where_their_lines_begin) {
    capture_sink sink;
    parse_context ctx(sink);
    hook_recorder recorder(sink);
    auto root = parse_for_test(in_function("local boolean p = true\n"
                                           "local integer n\n"
                                           "if p then\n"
                                           "set n = 1\n"
                                           "elseif p and p then\n"
                                           "else\n"
                                           "loop\n"
                                           "endloop\n"
                                           "endif\n",
                                           "native x takes nothing returns nothing\n"
                                           "function t takes nothing returns nothing"),
                               ctx);
    recorder.compile(*root);
    EXPECT_TRUE(compile_visitor_access::errors(recorder).empty());
    EXPECT_EQ(recorder.log, "local p @1 after [beginfunction \"t\" , void]\n"
                            "local n @4 after [writevar r01 , \"p\"]\n"
                            "if @5 after [local integer , \"n\"]\n"
                            "set @7 after [jf r02 , 1]\n"
                            "elseif @11 after [label 1]\n"
                            "else @21 after [label 7]\n"
                            "endloop @22 after [label 8]\n"
                            "endif @25 after [jmp 3]\n"
                            "endfunction @26 after [label 3]\n");
    EXPECT_EQ(compile_visitor_access::emitted_lines(recorder), 29u);
    EXPECT_EQ(lines_of(recorder.output_text()).size(), 30u); // endfunction's empty line is not counted
}

// 254 loads use r01..rfe; the sum then takes rff and wraps to r01, never handing out r00.
TEST(registers, wrap_from_ff_to_01) {
    std::string body;
    for (int i = 0; i < 254; ++i)
        body += "set n = 1\n";
    body += "set n = 2 + 3\nset n = 4\n";
    auto result = compile_script("globals\ninteger n\nendglobals\n" + in_function(body));
    EXPECT_EQ(result.all_errors(), "");
    auto lines = lines_of(result.text);
    ASSERT_GT(lines.size(), 15u);
    std::vector<std::string> tail(lines.end() - 14, lines.end() - 3);
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "loadliteral integer , 1, rfe",
                        "writevar rfe , \"n\"",
                        "loadliteral integer , 2, rff",
                        "stackpush rff",
                        "loadliteral integer , 3, r01",
                        "stackpop rff",
                        "add rff , r01 , r01",
                        "writevar r01 , \"n\"",
                        "loadliteral integer , 4, r02",
                        "writevar r02 , \"n\"",
                        "loadliteral void , 0, r00",
                    }));
}

// A clash with rff moves to r01, skipping r00: here the undeclared g() leaves the left
// operand's register in place, so both operands sit in rff.
TEST(registers, a_clash_with_ff_moves_to_01) {
    std::string body;
    for (int i = 0; i < 254; ++i)
        body += "set n = 1\n";
    body += "set n = 2 + g()\n";
    auto result = compile_script("globals\ninteger n\nendglobals\n" + in_function(body));
    auto lines = lines_of(result.text);
    std::vector<std::string> tail(lines.end() - 9, lines.end() - 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"loadliteral integer , 2, rff", "stackpush rff", "stackpop r01",
                                              "add r01 , rff , rff", "writevar rff , \"n\""}));
}

std::string parameter_list(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "integer p" : ", integer p") + std::to_string(i);
    return list;
}

std::string argument_list(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += i == 0 ? "1" : ", 1";
    return list;
}

TEST(limits, parameters_fit_one_byte_slots) {
    auto at_limit = compile_script("function f takes " + parameter_list(255) + " returns nothing\nendfunction\n");
    EXPECT_EQ(at_limit.all_errors(), "");
    auto lines = lines_of(at_limit.text);
    EXPECT_EQ(lines[1], "stackwritevar integer , rff , \"p0\"");
    EXPECT_EQ(lines[255], "stackwritevar integer , r01 , \"p254\"");

    auto past = compile_script("globals\nendglobals\n\nfunction f takes " + parameter_list(257) +
                               " returns nothing\nendfunction\n");
    EXPECT_EQ(past.all_errors(), "error: function f takes more than 255 parameters\n  near line 5\n");
    lines = lines_of(past.text);
    // The two parameters whose slots would be 257 and 256 get no line; p2 has slot 255.
    EXPECT_EQ(lines[1], "stackwritevar integer , rff , \"p2\"");
    EXPECT_EQ(count_lines_starting(past.text, "stackwritevar"), 255u);

    auto native = compile_script("native n takes " + parameter_list(300) + " returns nothing\n");
    EXPECT_EQ(native.all_errors(), "");
    EXPECT_EQ(native.text, "");
}

TEST(limits, arguments_fit_the_one_byte_pop_count) {
    std::string header = "native n takes nothing returns nothing\n"
                         "function f takes nothing returns integer\nendfunction\n"
                         "globals\ninteger x\nendglobals\n";
    auto at_limit = compile_script(header + in_function("call f(" + argument_list(255) + ")\n"));
    EXPECT_EQ(count_lines_starting(at_limit.text, "stackpopn 0xff"), 1u);

    // Past the limit: once per call, also for a call that a probe walks first (line 10);
    // natives pop nothing and stay unrestricted (line 9).
    auto past = compile_script(header + in_function("call f(" + argument_list(300) + ")\n" +
                                                    "call n(" + argument_list(300) + ")\n" +
                                                    "set x = 1 + f(" + argument_list(256) + ")\n"));
    std::vector<std::string> limit_messages;
    const auto& errors = past.errors[0];
    for (std::size_t i = 0; i + 1 < errors.size(); ++i)
        if (errors[i].find("255") != std::string::npos)
            limit_messages.push_back(errors[i] + errors[i + 1]);
    EXPECT_EQ(limit_messages, (std::vector<std::string>{"error: call of f passes more than 255 arguments\n  near line 8\n",
                                                         "error: call of f passes more than 255 arguments\n  near line 10\n"}));
    EXPECT_EQ(count_lines_starting(past.text, "stackpopn"), 0u);
    EXPECT_EQ(count_lines_starting(past.text, "callfunc \"f\""), 2u);
}

// A long literal is refused where it is written, once, even inside an operand that the probe
// walks first; the following lines are intact.
TEST(limits, an_over_long_literal_is_an_error_not_a_cut_line) {
    std::string long_text = "\"" + std::string(2100, 's') + "\"";
    auto result = compile_script("globals\nstring s\nendglobals\n" +
                                 in_function("set s = " + long_text + " + s\nset s = \"ok\"\n"));
    EXPECT_EQ(result.all_errors(), "error: assembly line longer than 2055 characters\n");
    for (const auto& line : lines_of(result.text))
        EXPECT_LE(line.size() + 1, max_line_length);
    auto lines = lines_of(result.text);
    std::vector<std::string> body(lines.begin() + 2, lines.begin() + 8);
    EXPECT_EQ(body, (std::vector<std::string>{"stackpush r01", "loadvar string , \"s\" , r02", "stackpop r01",
                                              "add r01 , r02 , r02", "writevar r02 , \"s\"",
                                              "loadliteral string , \"ok\", r03"}));
}

// A zero byte ends a literal's text in its line, whether the literal is loaded into a register or
// pushed at once as an argument: strings and both kinds of character literal can hold one.
TEST(literals, a_zero_byte_ends_a_string_or_character_literal) {
    using namespace std::string_literals;
    const std::string body = "set s = \"a\0b\"\n"
                             "set n = 'x\0yz'\n"
                             "set n = '\0'\n"
                             "call f(\"c\0d\", '\0', 'p\0qr', 2.5)\n"s;
    auto result = compile_script("globals\nstring s\ninteger n\nendglobals\n"
                                 "function f takes string a, integer b, integer c, real d returns nothing\n"
                                 "endfunction\n" +
                                 in_function(body));
    EXPECT_EQ(result.all_errors(), "");
    auto lines = lines_of(result.text);
    auto begin = std::find(lines.begin(), lines.end(), "beginfunction \"t\" , void");
    ASSERT_NE(begin, lines.end());
    std::vector<std::string> loads;
    for (auto line = begin; line != lines.end(); ++line)
        if (line->starts_with("loadliteral") || line->starts_with("stackpush"))
            loads.push_back(*line);
    EXPECT_EQ(loads, (std::vector<std::string>{"loadliteral string , \"a, r01", "loadliteral integer , 'x, r02",
                                               "loadliteral integer , ', r03", "loadliteral string , \"c, r04",
                                               "stackpush r04", "loadliteral integer , ', r05", "stackpush r05",
                                               "loadliteral integer , 'p, r06", "stackpush r06",
                                               "loadliteral real , 2.5, r07", "stackpush r07",
                                               "loadliteral void , 0, r00"}));
}

// Each operand of a void type is probed once: without that, every enclosing operator probes
// the chain below it again and 300 terms never finish.
TEST(void_chains, hundreds_of_void_calls_compile_at_once) {
    const int terms = 300;
    std::string sum = "f()";
    for (int i = 1; i < terms; ++i)
        sum += " + f()";
    auto result = compile_script("function f takes nothing returns nothing\nendfunction\n" +
                                 in_function("call g(" + sum + ")\ncall g(" + sum + " == " + sum + ")\n"));
    EXPECT_EQ(result.all_errors(), "error: failed to find symbol g\n  near line 4\nerror: failed to find symbol g (2)\n"
                                   "error: failed to find symbol g\n  near line 5\nerror: failed to find symbol g (2)\n");
    EXPECT_EQ(count_lines_starting(result.text, "callfunc \"f\""), 3u * terms);
    EXPECT_EQ(count_lines_starting(result.text, "add r01 , r00 , r00"), 3u * (terms - 1));
    EXPECT_EQ(count_lines_starting(result.text, "eq r01 , r00 , r00"), 1u);
}

// The compile keeps what the probes' quiet typing found for a variable in the node itself. One
// tree compiled by visitors whose tables disagree must still compile in each as a fresh parse
// of it does. In the first, p is undeclared: in g(p) == q only q's look-up is kept. In the
// next, the void call is typed again and p's look-up kept first, where the first visitor kept
// q's: q must not be taken for p.
TEST(resolved_names, a_tree_compiled_again_is_looked_up_again) {
    const std::string shared = in_function("local real r\n"
                                           "local boolean b\n"
                                           "set r = p + q\n"
                                           "set r = q + p\n"
                                           "set b = g(p) == q\n"
                                           "set r = (p) * q + 2\n");
    const std::string callee = "function g takes real x returns nothing\nendfunction\n";
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"globals\ninteger q\nendglobals\n" + callee, "first"},
        {"globals\nreal p\ninteger q\nendglobals\n" + callee, "second"},
        {"globals\nreal p\nboolean q\nendglobals\n" + callee, "third"},
    };
    // Each visitor compiles its globals, then the shared tree or a fresh parse of its text.
    auto compile_with = [&](const std::string& globals, ast_script& tree, parse_context& tree_context) {
        capture_sink sink;
        parse_context ctx(sink);
        compile_visitor visitor(sink);
        auto root = parse_for_test(globals, ctx);
        visitor.begin_script(0, ctx, globals.size());
        visitor.compile(*root);
        compiled result;
        result.errors.push_back(visitor.take_diagnostics().lines());
        visitor.begin_script(1, tree_context, shared.size());
        visitor.compile(tree);
        result.errors.push_back(visitor.take_diagnostics().lines());
        result.text = visitor.output_text();
        return result;
    };
    capture_sink shared_sink;
    parse_context shared_context(shared_sink);
    auto tree = parse_for_test(shared, shared_context);
    for (const auto& [globals, name] : tables) {
        compiled again = compile_with(globals, *tree, shared_context);
        capture_sink fresh_sink;
        parse_context fresh_context(fresh_sink);
        auto fresh_tree = parse_for_test(shared, fresh_context);
        compiled fresh = compile_with(globals, *fresh_tree, fresh_context);
        EXPECT_EQ(again.text, fresh.text) << name;
        EXPECT_EQ(again.all_errors(), fresh.all_errors()) << name;
    }
    // The tables do lead to different code: the comparison above has something to tell apart.
    capture_sink a_sink, b_sink;
    parse_context a_context(a_sink), b_context(b_sink);
    auto a_tree = parse_for_test(shared, a_context);
    auto b_tree = parse_for_test(shared, b_context);
    EXPECT_NE(compile_with(tables[1].first, *a_tree, a_context).text, compile_with(tables[2].first, *b_tree, b_context).text);
}

} // namespace
} // namespace morvane::testing
