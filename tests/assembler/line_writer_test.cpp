#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asm_test_support.hpp"
#include "formats/image.hpp"
#include "assembler/line_writer.hpp"

namespace morvane {
namespace {

using testing::image_of;

struct written_case {
    opcode code;
    std::function<void(asm_line_writer&)> operands;
    std::string line; // with its line feeds
};

std::string write(const written_case& c) {
    std::string out = "before\n";
    asm_line_writer line(out, c.code);
    c.operands(line);
    line.end();
    EXPECT_EQ(line.length(), out.size() - 7) << c.line;
    return out.substr(7);
}

TEST(asm_line_writer, spells_each_operand_kind_and_separator) {
    using w = asm_line_writer;
    const written_case cases[] = {
        {opcode::op_return, [](w&) {}, "return\n"},
        // The one line followed by an empty line.
        {opcode::op_endfunction, [](w&) {}, "endfunction\n\n"},
        {opcode::op_add, [](w& l) { l.put_register(0x01); l.put_register(0xab); l.put_register(0x00); },
         "add r01 , rab , r00\n"},
        // The constant is followed by ", ", the other operands by " , ".
        {opcode::op_loadliteral, [](w& l) { l.put_type(4); l.put_text("-12"); l.put_register(0x0a); },
         "loadliteral integer , -12, r0a\n"},
        {opcode::op_loadliteral, [](w& l) { l.put_type(6); l.put_name("a\\\"b"); l.put_register(0xff); },
         "loadliteral string , \"a\\\"b\", rff\n"},
        {opcode::op_stackpopn, [](w& l) { l.put_count(0x03); }, "stackpopn 0x03\n"},
        {opcode::op_stackpopn, [](w& l) { l.put_count(0xff); }, "stackpopn 0xff\n"},
        {opcode::op_beginfunction, [](w& l) { l.put_name("main"); l.put_type(0); }, "beginfunction \"main\" , void\n"},
        {opcode::op_local, [](w& l) { l.put_type(13); l.put_name("flags"); }, "local boolean array , \"flags\"\n"},
        // Codes without a word of their own are written as the unsettled type.
        {opcode::op_global, [](w& l) { l.put_type(1); l.put_name("g"); }, "global unknown , \"g\"\n"},
        {opcode::op_global, [](w& l) { l.put_type(14); l.put_name("g"); }, "global unknown , \"g\"\n"},
        {opcode::op_stackwritevar, [](w& l) { l.put_type(5); l.put_register(0x02); l.put_name("p"); },
         "stackwritevar real , r02 , \"p\"\n"},
        {opcode::op_loadarray,
         [](w& l) { l.put_type(7); l.put_name("arr"); l.put_register(0x10); l.put_register(0x11); },
         "loadarray handle , \"arr\" , r10 , r11\n"},
        {opcode::op_jf, [](w& l) { l.put_register(0x07); l.put_label(2147483647); }, "jf r07 , 2147483647\n"},
        {opcode::op_jmp, [](w& l) { l.put_label(-1); }, "jmp -1\n"},
        {opcode::op_label, [](w& l) { l.put_label(4294967295); }, "label 4294967295\n"},
        {opcode::op_label, [](w& l) { l.put_text("'\xff'"); }, "label '\xff'\n"},
        // Names and literals of every size from short copies to ones longer than the room the
        // writer spells a line in, and operands after them.
        {opcode::op_loadvar, [](w& l) { l.put_type(4); l.put_name("abcdefg"); l.put_register(0x01); },
         "loadvar integer , \"abcdefg\" , r01\n"},
        {opcode::op_loadvar, [](w& l) { l.put_type(4); l.put_name("abcdefghijklmnopq"); l.put_register(0x01); },
         "loadvar integer , \"abcdefghijklmnopq\" , r01\n"},
        {opcode::op_loadarray,
         [](w& l) { l.put_type(9); l.put_name(std::string(100, 'n')); l.put_register(0x10); l.put_register(0x11); },
         "loadarray integer array , \"" + std::string(100, 'n') + "\" , r10 , r11\n"},
        {opcode::op_loadliteral,
         [](w& l) { l.put_type(6); l.put_name(std::string(127, 's')); l.put_register(0xee); },
         "loadliteral string , \"" + std::string(127, 's') + "\", ree\n"},
        {opcode::op_loadliteral, [](w& l) { l.put_type(5); l.put_text(std::string(300, '7')); l.put_register(0x02); },
         "loadliteral real , " + std::string(300, '7') + ", r02\n"},
    };
    for (const written_case& c : cases)
        EXPECT_EQ(write(c), c.line);
}

TEST(asm_line_writer, cancel_takes_the_whole_line_off) {
    std::string out = "return\n";
    asm_line_writer line(out, opcode::op_callfunc);
    line.put_name(std::string(3000, 'x'));
    line.end();
    EXPECT_EQ(line.length(), 3000u + 12u); // callfunc, a blank, two quotes, the line feed
    line.cancel();
    EXPECT_EQ(out, "return\n");
}

// A line shown without its line feed is in the text once its writer is gone, as far as it got.
TEST(asm_line_writer, a_line_without_its_end_is_kept_by_the_writer_going) {
    std::string out = "return\n";
    {
        asm_line_writer line(out, opcode::op_writevar);
        line.put_register(0x2c);
        line.put_name("total");
        EXPECT_EQ(line.length(), 22u);
    }
    EXPECT_EQ(out, "return\nwritevar r2c , \"total\"");
}

// For every row of the instruction table, a line written from the row's layout is read back by
// the assembler as that instruction with the same operands in the same fields.
TEST(asm_line_writer, every_instruction_reads_back_with_its_operands) {
    for (const instruction_info& row : instruction_table) {
        std::string text;
        asm_line_writer line(text, row.code);
        const operand_layout layout = asm_layout(row.code);
        std::uint32_t expected[4] = {0, 0, 0, 0}; // by field: bytes 0 to 2, the word
        for (std::size_t s = 0; s < layout.size; ++s) {
            const operand_slot slot = layout.slots[s];
            std::uint32_t value = 0;
            switch (slot.kind) {
            case operand_kind::name: line.put_name("n"); break;
            case operand_kind::type: value = 10; line.put_type(10); break;    // real array
            case operand_kind::base_type: value = 4; line.put_type(4); break; // integer
            case operand_kind::reg: // a different register in each slot, so that a swap shows
                value = 0x1a + 0x11 * static_cast<std::uint32_t>(s);
                line.put_register(static_cast<std::uint8_t>(value));
                break;
            case operand_kind::count: value = 0x0c; line.put_count(0x0c); break;
            case operand_kind::literal: value = 7; line.put_text("7"); break;
            case operand_kind::label: line.put_label(9); break;
            }
            if (slot.field != operand_field::none)
                expected[static_cast<std::size_t>(slot.field)] = value;
        }
        line.end();
        const image_read_result read = asm_read_image(image_of(text));
        ASSERT_TRUE(read.ok()) << read.error << "\ntext: " << text;
        ASSERT_EQ(read.image.code.size(), 1u) << text;
        const image_instruction& got = read.image.code[0];
        EXPECT_EQ(got.info->code, row.code) << text;
        for (std::size_t b = 0; b < 3; ++b)
            EXPECT_EQ(got.byte(b), expected[b]) << text << "byte " << b;
        EXPECT_EQ(got.word(), expected[3]) << text;
        if (asm_has_operand(row.shape, operand_kind::name)) {
            EXPECT_EQ(read.image.name_of(0) != nullptr ? read.image.name_of(0)->name : "", "n") << text;
        }
        if (asm_has_operand(row.shape, operand_kind::label)) {
            EXPECT_EQ(read.image.label_of(0), 9u) << text;
        }
    }
}

} // namespace
} // namespace morvane
