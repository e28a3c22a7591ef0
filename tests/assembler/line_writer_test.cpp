#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "asm_test_support.hpp"
#include "formats/image.hpp"
#include "assembler/line_writer.hpp"

namespace morvane {
namespace {

using testing::image_of;

// The callback makes its put calls between the writer's construction and end(), so their order is
// the order of the operands in `line`.
struct written_case {
    opcode code;
    std::function<void(asm_line_writer&)> operands;
    std::string line; // with its line feeds
};

// The text already in `out` shows that the writer appends and that length() leaves earlier text
// out. "before\n" is 7 bytes, so for "return\n" `out` grows to 14 and length() must be 7. Both
// sevens have to follow any change to that prefix.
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

// Cancelling after end() must take the line feed off too, leaving exactly the text from before the
// writer was built.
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

// The compiler's line speller writes what the line writer writes, for every line shape the
// emitters use, with operands at the ends of their ranges and names and literals of every size
// around the copies without a call and around the line's limit.
namespace spelled {

void put(asm_line_writer& line, asm_piece::reg piece) { line.put_register(piece.number); }
void put(asm_line_writer& line, asm_piece::count piece) { line.put_count(piece.value); }
void put(asm_line_writer& line, asm_piece::label piece) { line.put_label(piece.number); }
void put(asm_line_writer& line, asm_piece::type piece) { line.put_type(piece.code); }
void put(asm_line_writer& line, asm_piece::name piece) { line.put_name(piece.spelled); }
void put(asm_line_writer& line, asm_piece::text piece) { line.put_text(piece.written); }

constexpr std::size_t limit = 2055;

template <opcode Code, typename... Pieces>
void expect_as_written(const Pieces&... pieces) {
    std::string written;
    {
        asm_line_writer line(written, Code);
        (put(line, pieces), ...);
        line.end();
    }
    asm_spelled_line<limit> line;
    line.spell<Code>(pieces...);
    if (written.size() > limit) {
        EXPECT_GT(line.length(), limit) << written.size();
    } else {
        ASSERT_EQ(line.length(), written.size());
        EXPECT_EQ(std::string(line.data(), line.length()), written);
    }
}

// Two lines spelled as a pair are the two lines the writer writes, one after the other.
template <opcode First, opcode Second, typename... FirstPieces, typename... SecondPieces>
void expect_pair_as_written(const std::tuple<FirstPieces...>& first, const std::tuple<SecondPieces...>& second) {
    std::string written;
    std::apply([&](const auto&... pieces) {
        asm_line_writer line(written, First);
        (put(line, pieces), ...);
        line.end();
    }, first);
    std::apply([&](const auto&... pieces) {
        asm_line_writer line(written, Second);
        (put(line, pieces), ...);
        line.end();
    }, second);
    asm_spelled_line<limit> lines;
    lines.spell_pair<First, Second>(first, second);
    EXPECT_EQ(std::string(lines.data(), lines.length()), written);
}

} // namespace spelled

TEST(asm_spelled_line, spells_a_pair_as_the_line_writer_writes_its_two_lines) {
    using namespace asm_piece;
    using spelled::expect_pair_as_written;
    for (unsigned r : {0x00u, 0x01u, 0x0fu, 0x10u, 0xa5u, 0xffu}) {
        const auto n = static_cast<std::uint8_t>(r);
        const auto m = static_cast<std::uint8_t>(0xff - r);
        expect_pair_as_written<opcode::op_stackpop, opcode::op_add>(std::tuple{reg{n}}, std::tuple{reg{n}, reg{m}, reg{m}});
        expect_pair_as_written<opcode::op_stackpop, opcode::op_neq>(std::tuple{reg{m}}, std::tuple{reg{m}, reg{n}, reg{n}});
        expect_pair_as_written<opcode::op_stackpush, opcode::op_jmp>(std::tuple{reg{n}}, std::tuple{label{r * 40503}});
        expect_pair_as_written<opcode::op_endfunction, opcode::op_stackpopn>(std::tuple{}, std::tuple{count{n}});
    }
    // A line with a name or literal, and a line of fixed-size operands spelled after it.
    for (std::size_t size : {0u, 1u, 7u, 16u, 17u, 200u, 2000u}) {
        const std::string text(size, 'x');
        std::string written;
        {
            asm_line_writer line(written, opcode::op_loadvar);
            line.put_type(2);
            line.put_name(text);
            line.put_register(0x2a);
            line.end();
        }
        {
            asm_line_writer line(written, opcode::op_stackpush);
            line.put_register(0x2a);
            line.end();
        }
        asm_spelled_line<spelled::limit> lines;
        lines.spell<opcode::op_loadvar>(type{2}, name{text}, reg{0x2a});
        lines.spell_next<opcode::op_stackpush>(reg{0x2a});
        EXPECT_EQ(std::string(lines.data(), lines.length()), written) << size;
    }
}

TEST(asm_spelled_line, spells_each_shape_as_the_line_writer) {
    using namespace asm_piece;
    using spelled::expect_as_written;
    using spelled::limit;
    for (std::uint8_t r : std::initializer_list<std::uint8_t>{0x00, 0x09, 0x0a, 0x7f, 0xab, 0xff}) {
        expect_as_written<opcode::op_stackpush>(reg{r});
        expect_as_written<opcode::op_i2r>(reg{r});
        expect_as_written<opcode::op_copyreg>(reg{r}, reg{static_cast<std::uint8_t>(r ^ 0x5a)});
        expect_as_written<opcode::op_add>(reg{r}, reg{0x01}, reg{static_cast<std::uint8_t>(0xff - r)});
        expect_as_written<opcode::op_mod>(reg{0xfe}, reg{r}, reg{r});
        expect_as_written<opcode::op_stackpopn>(count{r});
    }
    expect_as_written<opcode::op_return>();
    expect_as_written<opcode::op_endfunction>();
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{9}, std::int64_t{10}, std::int64_t{-1},
                           std::int64_t{2147483647}, std::int64_t{-2147483647 - 1}, std::int64_t{4294967295}}) {
        expect_as_written<opcode::op_label>(label{n});
        expect_as_written<opcode::op_jmp>(label{n});
        expect_as_written<opcode::op_jt>(reg{0x3c}, label{n});
    }
    for (unsigned code = 0; code < 256; ++code) {
        const type t{static_cast<std::uint8_t>(code)};
        expect_as_written<opcode::op_loadvar>(t, name{"v"}, reg{0x01});
        expect_as_written<opcode::op_beginfunction>(name{"main"}, t);
        expect_as_written<opcode::op_loadliteral>(t, text{"-12"}, reg{0x0a});
    }
    // Sizes from none to past the short copies, then across the limit: for each, the line that
    // reaches exactly 2055 characters, one more, and ones far too long.
    std::vector<std::size_t> sizes;
    for (std::size_t size = 0; size <= 40; ++size)
        sizes.push_back(size);
    for (std::size_t size = limit - 60; size <= limit + 2; ++size)
        sizes.push_back(size);
    sizes.push_back(limit * 2);
    sizes.push_back(100000);
    for (std::size_t size : sizes) {
        std::string bytes(size, 'n');
        for (std::size_t i = 0; i < size; i += 7)
            bytes[i] = static_cast<char>('a' + i % 26); // so that a copy from the wrong place shows
        const std::string_view piece = bytes;
        expect_as_written<opcode::op_callfunc>(name{piece});
        expect_as_written<opcode::op_local>(type{13}, name{piece});
        expect_as_written<opcode::op_stackwritevar>(type{5}, reg{0x02}, name{piece});
        expect_as_written<opcode::op_loadvar>(type{9}, name{piece}, reg{0xee});
        expect_as_written<opcode::op_loadfunc>(type{4}, name{piece}, reg{0x00});
        expect_as_written<opcode::op_loadarray>(type{10}, name{piece}, reg{0x10}, reg{0x11});
        expect_as_written<opcode::op_writevar>(reg{0x2c}, name{piece});
        expect_as_written<opcode::op_writearray>(reg{0x2c}, name{piece}, reg{0x03});
        expect_as_written<opcode::op_beginfunction>(name{piece}, type{0});
        expect_as_written<opcode::op_loadliteral>(type{6}, name{piece}, reg{0xff});
        expect_as_written<opcode::op_loadliteral>(type{5}, text{piece}, reg{0x02});
    }
}

// For every row of the instruction table, a line written from the row's layout is read back by
// the assembler as that instruction with the same operands in the same fields.
// Label numbers are spelled in 32-bit steps with their length found from their bit length:
// every length's edges, each side of 32 bits, the signed extremes and a spread of numbers
// between must come out as the general conversion writes them.
TEST(asm_spell_label, spells_every_number_as_the_general_conversion) {
    std::vector<std::int64_t> numbers = {-1, -9, -10, INT64_MIN, INT64_MAX, std::int64_t{UINT32_MAX},
                                         std::int64_t{UINT32_MAX} + 1, std::int64_t{UINT32_MAX} - 1,
                                         std::int64_t{1} << 31, (std::int64_t{1} << 31) - 1};
    for (std::int64_t n = 0; n <= 1000; ++n)
        numbers.push_back(n);
    for (std::int64_t power = 10; power <= 10000000000; power *= 10)
        numbers.insert(numbers.end(), {power - 1, power, power + 1});
    for (int bit = 0; bit < 63; ++bit)
        numbers.insert(numbers.end(), {(std::int64_t{1} << bit) - 1, std::int64_t{1} << bit});
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 100000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        numbers.push_back(static_cast<std::int64_t>(state >> (32 + i % 3)));
    }
    for (std::int64_t n : numbers) {
        char spelled[asm_label_digits + 16];
        char expected[asm_label_digits];
        const char* end = asm_spell_label(spelled, n);
        const char* expected_end = std::to_chars(expected, expected + sizeof expected, n).ptr;
        ASSERT_EQ(std::string_view(spelled, static_cast<std::size_t>(end - spelled)),
                  std::string_view(expected, static_cast<std::size_t>(expected_end - expected)))
            << n;
    }
}

// For every row of the instruction table, a line written from the row's layout is read back by
// the assembler as that instruction with the same operands in the same fields.
TEST(asm_line_writer, every_instruction_reads_back_with_its_operands) {
    for (const instruction_info& row : instruction_table) {
        // A fresh text for each row makes the written line instruction 0, the index used in the
        // lookups below.
        std::string text;
        asm_line_writer line(text, row.code);
        const operand_layout layout = asm_layout(row.code);
        std::uint32_t expected[4] = {0, 0, 0, 0}; // by field: bytes 0 to 2, the word
        for (std::size_t s = 0; s < layout.size; ++s) {
            const operand_slot slot = layout.slots[s];
            // Stays 0 for names and labels: the instruction's own fields do not hold them, so they
            // are checked through name_of and label_of instead.
            std::uint32_t value = 0;
            switch (slot.kind) {
            case operand_kind::name: line.put_name("n"); break;
            case operand_kind::type: value = 10; line.put_type(10); break;    // real array
            case operand_kind::base_type: value = 4; line.put_type(4); break; // integer
            case operand_kind::reg: // a different register in each slot, so that a swap shows
                // Slots 0, 1 and 2 get 0x1a, 0x2b and 0x3c.
                value = 0x1a + 0x11 * static_cast<std::uint32_t>(s);
                line.put_register(static_cast<std::uint8_t>(value));
                break;
            case operand_kind::count: value = 0x0c; line.put_count(0x0c); break;
            case operand_kind::literal: value = 7; line.put_text("7"); break;
            case operand_kind::label: line.put_label(9); break;
            }
            // A slot without a field has no place in `expected`, so it must be skipped before the
            // cast to an index.
            if (slot.field != operand_field::none)
                expected[static_cast<std::size_t>(slot.field)] = value;
        }
        line.end();
        const image_read_result read = asm_read_image(image_of(text));
        ASSERT_TRUE(read.ok()) << read.error << "\ntext: " << text;
        ASSERT_EQ(read.image.code.size(), 1u) << text;
        const image_instruction& got = read.image.code[0];
        EXPECT_EQ(got.info->code, row.code) << text;
        // Bytes that the layout does not use are still 0 in `expected`, so a value written to the
        // wrong field fails twice.
        for (std::size_t b = 0; b < 3; ++b)
            EXPECT_EQ(got.byte(b), expected[b]) << text << "byte " << b;
        EXPECT_EQ(got.word(), expected[3]) << text;
        // A missing name compares as "" and fails here without a null pointer being followed.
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
