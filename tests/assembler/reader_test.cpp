/*
 * Tests the image reader against one small assembled program whose offsets are worked out by hand.
 * Patched copies of it, and images put together from handmade tables, break the format's rules,
 * and the expected error text tells which check has to fire. Accepted images are queried through
 * the lookups from instruction to name and label, and random damage shows that whatever passes
 * keeps the bounds its consumers rely on. The patch offsets depend on the example's exact layout,
 * so a change to its text moves them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "asm_test_support.hpp"
#include "build_image.hpp"
#include "formats/image.hpp"

namespace morvane {
namespace {

using testing::build_image;
using testing::bytes;
using testing::image_of;
using testing::instruction;
using testing::name_entry;
using testing::u32s;

// Offsets in it: name table 24 (count 24, "main" 28, K 33, index 37), label table 41 (number 45,
// index 49), label references 53 (number 57, K 61, indices 65 and 69), functions 73 (index 77),
// code 81 (instruction i's opcode at 84 + 8i).
const std::string& worked_example() {
    // Built on the first call and then shared by the tests. The patch helpers take their image by
    // value, so this one stays unchanged.
    static const std::string image = image_of("beginfunction \"main\" , void\njmp 1\nlabel 1\nreturn\nendfunction\n");
    return image;
}

// Overwrites a 32-bit field in place, so the image keeps its length and the other offsets still
// hold; a case then differs from the good image in that one number.
std::string patched(std::string image, std::size_t offset, std::uint32_t value) {
    patch_u32(image, offset, value);
    return image;
}

// For opcodes, which are one byte wide: a 32-bit patch at 84 would also overwrite the first three
// bytes of the operand word behind it. `offset` must lie inside the image.
std::string patched_byte(std::string image, std::size_t offset, unsigned value) {
    image[offset] = static_cast<char>(value);
    return image;
}

TEST(asm_image_reader, decodes_tables_and_resolves_each_instruction) {
    const image_read_result read = asm_read_image(worked_example());
    ASSERT_TRUE(read.ok()) << read.error;
    const decoded_image& image = read.image;
    EXPECT_EQ(image.header.label_reference_table, 53u);
    EXPECT_EQ(image.header.code, 81u);
    ASSERT_EQ(image.names.size(), 1u);
    EXPECT_EQ(image.names[0].name, "main");
    EXPECT_EQ(image.names[0].offset, 24u + 4u);
    ASSERT_EQ(image.code.size(), 5u);
    EXPECT_EQ(image.code[1].info->code, opcode::op_jmp);
    EXPECT_EQ(image.functions, std::vector<std::uint32_t>{0});

    // Instruction 1 exists but has no name, while 99 is past the five instructions; both give
    // null, so a caller needs no range check first.
    ASSERT_NE(image.name_of(0), nullptr);
    EXPECT_EQ(image.name_of(0)->name, "main");
    EXPECT_EQ(image.name_of(1), nullptr);
    EXPECT_EQ(image.name_of(99), nullptr);
    // label_of goes from an instruction to a label number, label_position from a label number to
    // an instruction. Label 1 is used by the jmp at 1 and defined at 2, and both report it.
    // label_position(2) is empty although instruction 2 exists, because no label has the number 2.
    EXPECT_EQ(image.label_of(1), 1u);
    EXPECT_EQ(image.label_of(2), 1u);
    EXPECT_EQ(image.label_of(0), std::nullopt);
    EXPECT_EQ(image.label_position(1), 2u);
    EXPECT_EQ(image.label_position(2), std::nullopt);
}

TEST(asm_image_reader, fields_and_words_are_little_endian) {
    const image_read_result read = asm_read_image(image_of("loadarray real , \"a\" , r12 , r34\n"
                                                           "loadliteral integer , 305419896, r56\n"));
    ASSERT_TRUE(read.ok()) << read.error;
    const auto& code = read.image.code;
    EXPECT_EQ(code[0].field(operand_field::byte0), 5u);
    EXPECT_EQ(code[0].field(operand_field::byte1), 0x12u);
    EXPECT_EQ(code[0].field(operand_field::byte2), 0x34u);
    // 305419896 is 0x12345678, stored as 78 56 34 12; read in the wrong byte order it would come
    // out as 0x78563412.
    EXPECT_EQ(code[1].word(), 305419896u);
    EXPECT_EQ(code[1].field(operand_field::word), 0x12345678u);
    EXPECT_EQ(code[1].field(operand_field::none), 0u);
}

// The error is compared as a whole, so the wording and the numbers in each message are fixed by
// these cases.
struct rejection {
    std::string image;
    std::string error;
};

TEST(asm_image_reader, rejects_malformed_images) {
    const std::string& ok = worked_example();
    // An empty table is still four bytes long, its entry count of 0. With one as the name table at
    // 24, the next table begins at 28, the offset named in the truncated label table case.
    const std::string no_tables = u32s({0});
    // Two instructions, so that the handmade tables can refer to indices 0 and 1 without going out
    // of range.
    const std::string code = instruction(0, 0, 0, 39) + instruction(0, 0, 0, 43);
    // Each image has to pass the checks that come before the one it is meant for. A name entry
    // takes at least 9 bytes: terminator, reference count and one index. So "abcdefghi" is just
    // long enough for a count of 1 and fails only on its missing terminator, while two entries
    // cannot fit in the 13 bytes of the example. Ascending means strictly so: patching offset 69
    // to 1 gives the indices 1 and 1, which are refused.
    const rejection cases[] = {
        {"", "truncated header: 0 of 24 bytes"},
        {ok.substr(0, 23), "truncated header: 23 of 24 bytes"},
        {"LOAF" + ok.substr(4), "bad magic: not a bytecode image"},
        // header offsets
        {patched(ok, 4, 25), "name table offset is 25, not 24"},
        {patched(ok, 8, 20), "label table offset 20 is before the name table offset 24"},
        {patched(ok, 16, 50), "function table offset 50 is before the label reference table offset 53"},
        {patched(ok, 20, 200), "code offset 200 is past the end of the image (121 bytes)"},
        {patched(ok, 12, 60), "label table ends at offset 53, but the label reference table begins at offset 60"},
        {patched(ok, 12, 52), "label table: entry count 1 is larger than the 7 bytes left can hold"},
        // counts larger than the data, before anything is allocated for them
        {patched(ok, 24, 2), "name table: entry count 2 is larger than the 13 bytes left can hold"},
        {patched(ok, 24, 0xFFFFFFFF), "name table: entry count 4294967295 is larger than the 13 bytes left can hold"},
        {patched(ok, 33, 2), "name table: reference count 2 is larger than the 4 bytes left can hold"},
        {patched(ok, 53, 7), "label reference table: entry count 7 is larger than the 16 bytes left can hold"},
        {patched(ok, 73, 3), "function table: entry count 3 is larger than the 4 bytes left can hold"},
        {build_image(no_tables, u32s({1}) + bytes({0, 0}), no_tables, no_tables, code),
         "label table: entry count 1 is larger than the 2 bytes left can hold"},
        {build_image(no_tables, bytes({0, 0}), no_tables, no_tables, code),
         "truncated label table: entry count at offset 28"},
        // the entries themselves
        {patched(ok, 33, 0), "name table entry 0 has no references"},
        {build_image(u32s({1}) + "abcdefg" + bytes({0, 1, 0}), no_tables, no_tables, no_tables, code),
         "truncated name table: reference count at offset 36"},
        {build_image(u32s({1}) + "abcdefghi", no_tables, no_tables, no_tables, code),
         "name table entry 0: name is not terminated"},
        {patched(ok, 37, 5), "name table entry 0 refers to instruction 5, past the last of 5 instructions"},
        {patched(ok, 49, 9), "label table entry 0 refers to instruction 9, past the last of 5 instructions"},
        {patched(ok, 69, 1), "label reference table entry 0: instruction indices are not ascending"},
        {patched(ok, 77, 5), "function table entry 0 refers to instruction 5, past the last of 5 instructions"},
        {build_image(no_tables, no_tables, no_tables, u32s({2, 1, 1}), code),
         "function table: instruction indices are not ascending"},
        {build_image(u32s({2}) + name_entry("a", {0}) + name_entry("b", {0, 1}), no_tables, no_tables, no_tables, code),
         "instruction 0 is listed under name table entries 0 and 1"},
        {build_image(no_tables, u32s({2, 4, 0, 4, 1}), no_tables, no_tables, code), "label table lists label 4 twice"},
        {build_image(no_tables, no_tables, u32s({2, 4, 1, 0, 4, 1, 1}), no_tables, code),
         "label reference table lists label 4 twice"},
        {build_image(no_tables, no_tables, u32s({2, 4, 1, 1, 5, 1, 1}), no_tables, code),
         "instruction 1 is listed under labels 4 and 5"},
        // the code
        {ok + bytes({0}), "code is 41 bytes, not a whole number of 8-byte instructions"},
        {patched_byte(ok, 84, 44), "instruction 0 has unknown opcode 44"},
        {patched_byte(ok, 84 + 8 * 4, 0), "instruction 4 has unknown opcode 0"},
    };
    for (const auto& c : cases) {
        const image_read_result read = asm_read_image(c.image);
        // Images hold zero and unprintable bytes, hence the hex in the failure message.
        EXPECT_EQ(read.error, c.error) << testing::hex(c.image);
    }
}

// A prefix of an image is refused unless it ends between instructions after the last one that
// a table names (the image's length is known only from outside); any bytes at all give an image
// or a reason, and reading never leaves the buffer (the sanitizer build checks that).
TEST(asm_image_reader, every_prefix_and_random_bytes) {
    const std::string& ok = worked_example();
    for (std::size_t n = 0; n < ok.size(); ++n) {
        // The highest instruction that a table names is 2, the label line, so three instructions
        // must remain: 81 + 3 * 8 = 105 = 121 - 16. At 113 four remain. At 97 only two do, and
        // index 2 would be past the end.
        const bool drops_only_unnamed_instructions = n == 121 - 8 || n == 121 - 16;
        EXPECT_EQ(asm_read_image(std::string_view(ok).substr(0, n)).ok(), drops_only_unnamed_instructions) << n;
    }

    // The fixed seed gives the same images on every run, so a failing round can be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 20000; ++round) {
        std::string image = ok;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i)
            image[random() % image.size()] = static_cast<char>(random() % 256);
        // About one round in eight also cuts the image to a shorter length, possibly to nothing.
        if (random() % 8 == 0)
            image.resize(random() % image.size());
        const image_read_result read = asm_read_image(image);
        if (!read.ok())
            continue;
        // What the reader accepts, its consumers can index without checks of their own.
        const decoded_image& decoded = read.image;
        // The code must reach exactly to the end of the image, with no bytes left over.
        EXPECT_EQ(decoded.header.code + 8 * decoded.code.size(), image.size());
        for (std::uint32_t i = 0; i < decoded.code.size(); ++i) {
            EXPECT_NE(decoded.code[i].info, nullptr);
            // The lookup and the table must agree: a name found for `i` lists `i`. The binary
            // search relies on the ascending order that the reader enforces.
            if (const image_name* name = decoded.name_of(i)) {
                EXPECT_TRUE(std::binary_search(name->instructions.begin(), name->instructions.end(), i));
            }
        }
        // An index equal to the instruction count is already out of range.
        for (const image_label& label : decoded.labels)
            EXPECT_LT(label.instruction, decoded.code.size());
    }
}

} // namespace
} // namespace morvane
