// The emitters' exact spelling, the emitter mechanism (suppression, the line counter, the
// output target, the line-length limit) and the message helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "codegen/compile_visitor.hpp"
#include "compile_visitor_access.hpp"
#include "symbols/line_limit.hpp"

namespace morvane {
namespace {

using access = compile_visitor_access;

// Pairs an emitter call with the exact text it must append, line feed included. The call is kept
// as a function because the table test runs it twice on one visitor, first normally and then
// suppressed. The later tests drive a visitor directly and read its text, line counter and error
// list through the access struct, which also lets them set the output target, parse context and
// symbols that a compile would otherwise provide.
struct emitter_case {
    std::function<void(compile_visitor&)> emit;
    std::string line;
};

// Where the nodes these tests make keep their texts.
node_arena& test_arena() {
    static node_arena arena;
    return arena;
}

ast_rvalue literal(rvalue_kind kind, std::string_view text) { return ast_rvalue(kind, test_arena().text(text)); }

TEST(emitters, write_each_instruction_exactly) {
    // The null literal must come out as 0, not as its text "null".
    const ast_rvalue null_literal = literal(rvalue_kind::null_literal, "null");
    // The raw line feed is copied unchanged, so this instruction covers two lines of text and must
    // still count as one.
    const ast_rvalue string_literal = literal(rvalue_kind::string_literal, "\"a\nb\"");
    // Types are passed as numeric codes, and in these rows an array code is its element code plus
    // 5: integer 4 gives 9, boolean 8 gives 13. Registers print as two hex digits (10 becomes r0a)
    // and pop counts as 0x and two digits, while labels are plain decimal. The comma spacing is
    // part of the expectation: loadliteral has no space before its second comma.
    const emitter_case cases[] = {
        {[](compile_visitor& v) { v.emit_beginfunction("f", 4); }, "beginfunction \"f\" , integer\n"},
        {[](compile_visitor& v) { v.emit_beginfunction("f", 0); }, "beginfunction \"f\" , void\n"},
        {[](compile_visitor& v) { v.emit_endfunction(); }, "endfunction\n\n"},
        {[](compile_visitor& v) { v.emit_local(9, "xs"); }, "local integer array , \"xs\"\n"},
        {[](compile_visitor& v) { v.emit_global(7, "h"); }, "global handle , \"h\"\n"},
        {[](compile_visitor& v) { v.emit_constant(5, "PI"); }, "constant real , \"PI\"\n"},
        {[](compile_visitor& v) { v.emit_stackwritevar(6, 10, "s"); }, "stackwritevar string , r0a , \"s\"\n"},
        {[](compile_visitor& v) { v.emit_pushtype("handle"); }, "pushtype \"handle\"\n"},
        {[](compile_visitor& v) { v.emit_derivetype("unit"); }, "derivetype \"unit\"\n"},
        {[](compile_visitor& v) { v.emit_stackpopn(3); }, "stackpopn 0x03\n"},
        {[](compile_visitor& v) { v.emit_stackpopn(255); }, "stackpopn 0xff\n"},
        {[&](compile_visitor& v) { v.emit_loadliteral(7, 0xab, null_literal); }, "loadliteral handle , 0, rab\n"},
        {[&](compile_visitor& v) { v.emit_loadliteral(6, 1, string_literal); }, "loadliteral string , \"a\nb\", r01\n"},
        {[](compile_visitor& v) { v.emit_loadliteral(8, 2, "1"); }, "loadliteral boolean , 1, r02\n"},
        {[](compile_visitor& v) { v.emit_copyreg(6, 0); }, "copyreg r06 , r00\n"},
        {[](compile_visitor& v) { v.emit_loadvar(13, "bs", 0xff); }, "loadvar boolean array , \"bs\" , rff\n"},
        {[](compile_visitor& v) { v.emit_loadfunc(3, "g", 4); }, "loadfunc code , \"g\" , r04\n"},
        {[](compile_visitor& v) { v.emit_loadarray(4, "a", 1, 2); }, "loadarray integer , \"a\" , r01 , r02\n"},
        {[](compile_visitor& v) { v.emit_writevar(1, "x"); }, "writevar r01 , \"x\"\n"},
        {[](compile_visitor& v) { v.emit_writearray(3, "a", 2); }, "writearray r03 , \"a\" , r02\n"},
        {[](compile_visitor& v) { v.emit_stackpush(0); }, "stackpush r00\n"},
        {[](compile_visitor& v) { v.emit_stackpop(1); }, "stackpop r01\n"},
        {[](compile_visitor& v) { v.emit_callnative("n"); }, "callnative \"n\"\n"},
        {[](compile_visitor& v) { v.emit_callfunc("f"); }, "callfunc \"f\"\n"},
        {[](compile_visitor& v) { v.emit_i2r(15); }, "i2r r0f\n"},
        {[](compile_visitor& v) { v.emit_and(1, 2, 3); }, "and r01 , r02 , r03\n"},
        {[](compile_visitor& v) { v.emit_or(1, 2, 3); }, "or r01 , r02 , r03\n"},
        {[](compile_visitor& v) { v.emit_eq(1, 2, 2); }, "eq r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_neq(1, 2, 2); }, "neq r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_le(1, 2, 2); }, "le r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_ge(1, 2, 2); }, "ge r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_lt(1, 2, 2); }, "lt r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_gt(1, 2, 2); }, "gt r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_add(1, 2, 2); }, "add r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_sub(1, 2, 2); }, "sub r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_mul(1, 2, 2); }, "mul r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_div(1, 2, 2); }, "div r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_mod(1, 2, 2); }, "mod r01 , r02 , r02\n"},
        {[](compile_visitor& v) { v.emit_neg(0x10); }, "neg r10\n"},
        {[](compile_visitor& v) { v.emit_not(0x9); }, "not r09\n"},
        {[](compile_visitor& v) { v.emit_return(); }, "return\n"},
        {[](compile_visitor& v) { v.emit_label(0); }, "label 0\n"},
        {[](compile_visitor& v) { v.emit_label(123456); }, "label 123456\n"},
        {[](compile_visitor& v) { v.emit_jt(1, 7); }, "jt r01 , 7\n"},
        {[](compile_visitor& v) { v.emit_jf(2, 0); }, "jf r02 , 0\n"},
        {[](compile_visitor& v) { v.emit_jmp(0); }, "jmp 0\n"},
    };
    // A fresh visitor per case starts the counter at zero, so the expected 1 belongs to this case
    // alone. It holds for endfunction too, whose extra empty line is not counted.
    for (const auto& c : cases) {
        capture_sink sink;
        compile_visitor visitor(sink);
        c.emit(visitor);
        EXPECT_EQ(visitor.output_text(), c.line);
        EXPECT_EQ(access::emitted_lines(visitor), 1u) << c.line;

        // Clearing the text does not reset the counter. The second, suppressed call must therefore
        // leave the text empty and the counter at the 1 from the first call.
        access::own_text(visitor).clear();
        access::suppress_depth(visitor) = 1;
        c.emit(visitor);
        EXPECT_EQ(visitor.output_text(), "") << c.line;
        EXPECT_EQ(access::emitted_lines(visitor), 1u) << c.line;
        EXPECT_TRUE(access::errors(visitor).empty());
    }
}

TEST(emitters, write_to_the_target_when_one_is_set) {
    capture_sink sink;
    compile_visitor visitor(sink);
    visitor.emit_return();
    // Starts with some text, to show that emitters append to the target rather than replace it.
    std::string target = "before\n";
    access::set_assembly_target(visitor, &target);
    visitor.emit_jmp(4);
    // Compares addresses: output_text must return the target itself, not a copy with equal
    // content.
    EXPECT_EQ(&visitor.output_text(), &target);
    EXPECT_EQ(target, "before\njmp 4\n");
    // The line written before the switch stays in the visitor's own text, while the counter runs
    // on across both destinations.
    EXPECT_EQ(access::own_text(visitor), "return\n");
    EXPECT_EQ(access::emitted_lines(visitor), 2u);
}

// A name or literal is the line's C-string piece: a zero byte ends it, wherever it stands, in
// texts of every length around the ones tested without a call (8 to 16 bytes).
TEST(emitters, a_zero_byte_ends_a_text_operand) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {std::string_view("\"a\0b\"", 5), "\"a"},
        // Shorter texts, tested byte by byte (one to three) or in two four-byte halves.
        {std::string_view("\0", 1), ""},
        {std::string_view("7", 1), "7"},
        {std::string_view("1\0", 2), "1"},
        {std::string_view("1\0" "3", 3), "1"},
        {std::string_view("12\0", 3), "12"},
        {std::string_view("123", 3), "123"},
        {std::string_view("123\0", 4), "123"},
        {std::string_view("\0" "2345", 5), ""},
        {std::string_view("12345\0", 6), "12345"},
        {std::string_view("123\0" "567", 7), "123"},
        {std::string_view("1234567", 7), "1234567"},
        {std::string_view("\0bcdefgh", 8), ""},
        {std::string_view("abcdefg\0", 8), "abcdefg"},
        {std::string_view("abcdefgh", 8), "abcdefgh"},
        {std::string_view("abcd\0fghijkl", 12), "abcd"},
        {std::string_view("abcdefghijk\0", 12), "abcdefghijk"},
        {std::string_view("abcdefghijklmno\0", 16), "abcdefghijklmno"},
        {std::string_view("abcdefghijklmnop", 16), "abcdefghijklmnop"},
        {std::string_view("abcdefghijklmnop\0", 17), "abcdefghijklmnop"},
        {std::string_view("\xff\x80\x81\x01\x7f\xfe\x02\x03\x04", 9), "\xff\x80\x81\x01\x7f\xfe\x02\x03\x04"},
    };
    for (const auto& [text, carried] : cases) {
        capture_sink sink;
        compile_visitor visitor(sink);
        visitor.emit_loadliteral(6, 1, text);
        EXPECT_EQ(visitor.output_text(), "loadliteral string , " + std::string(carried) + ", r01\n") << carried;
    }
}

// The longest line that fits has 2055 characters, its line feed included; one more and the
// line is not written, not counted, and the error list says why.
TEST(emitters, refuse_lines_over_the_limit_without_cutting_them) {
    // The frame is everything except the name: 12 characters with the quotes and the line feed.
    // With a limit of 2055, a name of 2043 characters just fits and one of 2044 is refused.
    const std::size_t frame = std::string("callfunc \"\"\n").size();
    capture_sink sink;
    compile_visitor visitor(sink);
    visitor.emit_callfunc(std::string(max_line_length - frame, 'f'));
    EXPECT_EQ(visitor.output_text().size(), max_line_length);
    EXPECT_EQ(access::emitted_lines(visitor), 1u);
    EXPECT_TRUE(access::errors(visitor).empty());

    visitor.emit_callfunc(std::string(max_line_length - frame + 1, 'f'));
    // A short line after the refused one shows that emission carries on. The text grows by just
    // the 7 characters of this line, and the counter moves from 1 to 2.
    visitor.emit_return();
    EXPECT_EQ(visitor.output_text().size(), max_line_length + 7);
    EXPECT_EQ(visitor.output_text().substr(max_line_length), "return\n");
    EXPECT_EQ(access::emitted_lines(visitor), 2u);
    EXPECT_EQ(access::errors(visitor).lines(), std::vector<std::string>{"error: assembly line longer than 2055 characters\n"});
}

TEST(messages, are_cut_to_the_limit_and_keep_their_line_feed) {
    capture_sink sink;
    compile_visitor visitor(sink);
    // Fills the message exactly: the fixed words and line feed take 30 characters, leaving 2025
    // for the name.
    std::string fits(max_line_length - std::string("error: failed to find symbol \n").size(), 'n');
    visitor.require_symbol(nullptr, fits, symbol_kinds::variable);
    // Three characters too many: the cut drops "xyz" and keeps the line feed, so both entries come
    // out equal. Unlike an over-long assembly line, a message is shortened, not refused.
    visitor.require_symbol(nullptr, fits + "xyz", symbol_kinds::variable);
    const std::vector<std::string> lines = access::errors(visitor).lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: failed to find symbol " + fits + "\n");
    EXPECT_EQ(lines[1], lines[0]);
}

TEST(messages, line_entries_need_a_context_a_node_and_a_recorded_line) {
    capture_sink sink;
    compile_visitor visitor(sink);
    ast_rvalue recorded(test_arena().text("x"), nullptr);
    ast_rvalue unrecorded(test_arena().text("y"), nullptr);
    parse_context ctx(sink);
    ctx.node_lines.record(&recorded, 42);
    visitor.check_type(&recorded, 5, 4); // no parse context yet
    access::set_parse_context(visitor, &ctx);
    visitor.check_type(&recorded, 5, 4);
    visitor.check_type(&unrecorded, 5, 4);
    visitor.check_type(nullptr, 5, 4);
    visitor.check_type(&recorded, 4, 4);
    const std::string message = "error: unexpected type real; expected integer\n";
    EXPECT_EQ(access::errors(visitor).lines(), (std::vector<std::string>{message, message, "  near line 42\n", message, message}));
}

TEST(messages, check_call_states_received_and_expected_types) {
    capture_sink sink;
    compile_visitor visitor(sink);
    // The list {4, 6} holds the parameter types, shown in the messages as integer and string.
    access::symbols(visitor).register_function("f", false, false, {4, 6}, 0);
    access::symbols(visitor).register_variable("v", false, "integer", 4);
    // Matching types add no entry, so the expected list begins with the second call.
    visitor.check_call(nullptr, "f", {4, 6});
    visitor.check_call(nullptr, "f", {4, 4});
    // An empty argument list still gets its "received" line, with nothing after the space.
    visitor.check_call(nullptr, "f", {});
    // A name that exists but is a variable gets a different message from one that is not found at
    // all. Both give a single entry, without the received and expected lines.
    visitor.check_call(nullptr, "v", {});
    visitor.check_call(nullptr, "nowhere", {});
    EXPECT_EQ(access::errors(visitor).lines(), (std::vector<std::string>{
                                  "error: calling f with the wrong types passed in\n",
                                  "  received integer, integer\n",
                                  "  expected integer, string\n",
                                  "error: calling f with the wrong types passed in\n",
                                  "  received \n",
                                  "  expected integer, string\n",
                                  "error: v is not a function\n",
                                  "error: failed to find symbol nowhere (2)\n",
                              }));
}

} // namespace
} // namespace morvane
