#include <gtest/gtest.h>

#include "asm_test_support.hpp"
#include "build_image.hpp"
#include "tests/assembler/reference/asm_parser.hpp"
#include "formats/image.hpp"
#include "formats/image_tables.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {
namespace {

using testing::assemble;
using testing::bytes;
using testing::hex;
using testing::image_of;
using testing::instruction;
using testing::u32s;


TEST(asm_image, worked_example) {
    const std::string image = image_of("beginfunction \"main\" , void\njmp 1\nlabel 1\nreturn\nendfunction\n");
    const std::string expected = "loaf" + u32s({24, 41, 53, 73, 81}) +
                                 u32s({1}) + "main" + bytes({0}) + u32s({1, 0}) + // name table, 17 bytes
                                 u32s({1, 1, 2}) +                                // label table, 12 bytes
                                 u32s({1, 1, 2, 1, 2}) +                          // label references, 20 bytes
                                 u32s({1, 0}) +                                   // function table, 8 bytes
                                 instruction(0, 0, 0, 3) + instruction(0, 0, 0, 43) + instruction(0, 0, 0, 40) +
                                 instruction(0, 0, 0, 39) + instruction(0, 0, 0, 4);
    EXPECT_EQ(image.size(), 121u);
    EXPECT_EQ(hex(image), hex(expected));
}

// A table's uses come back in instruction order with their entries, across the words of the
// instruction marks (an instruction at the first and the last bit of a word, words skipped).
TEST(asm_image, table_uses_come_back_in_instruction_order) {
    const std::vector<table_use> added = {{3, 0},  {0, 1},   {3, 63},   {1, 64},  {2, 127},
                                          {0, 128}, {5, 1000}, {4, 4095}, {4, 4096}};
    table_uses uses;
    EXPECT_TRUE(uses.empty());
    uses.reserve(2, 64); // less than the uses need
    for (const table_use& use : added)
        uses.add(use);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, back;
    for (const table_use& use : added)
        expected.emplace_back(use.entry, use.instruction);
    uses.for_each([&](table_use use) { back.emplace_back(use.entry, use.instruction); });
    EXPECT_EQ(back, expected);
    EXPECT_EQ(uses.size(), added.size());
}

// A table keeps two bytes per use while its entries fit them: the uses before the first entry
// that does not (65536) come back as they went in, after it as well, narrow or wide, by both
// passes; and a narrow table's consumed uses cross the release stretches as a wide one's do.
TEST(asm_image, table_uses_widen_at_the_first_entry_past_two_bytes) {
    const std::vector<table_use> added = {{65535, 0}, {0, 1}, {65534, 64}, {65536, 65},
                                          {1, 66},    {70000, 200}, {65535, 201}, {0xFFFFFFFEu, 5000}};
    for (std::size_t upto : {std::size_t{3}, added.size()}) {
        SCOPED_TRACE(upto);
        table_uses uses;
        uses.reserve(2, 8);
        for (std::size_t i = 0; i < upto; ++i)
            uses.add(added[i]);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected, back, consumed;
        for (std::size_t i = 0; i < upto; ++i)
            expected.emplace_back(added[i].entry, added[i].instruction);
        uses.for_each([&](table_use use) { back.emplace_back(use.entry, use.instruction); });
        uses.consume([&](table_use use) { consumed.emplace_back(use.entry, use.instruction); });
        EXPECT_EQ(back, expected);
        EXPECT_EQ(consumed, expected);
        EXPECT_EQ(uses.size(), upto);
    }
    constexpr std::uint32_t count = 2'000'000; // several stretches of two-byte entries
    table_uses narrow;
    for (std::uint32_t i = 0; i < count; ++i)
        narrow.add({(i * 40503u) % 65536u, i * 2 + (i % 2)});
    std::uint32_t i = 0;
    bool same = true;
    narrow.consume([&](table_use use) {
        same = same && use.entry == (i * 40503u) % 65536u && use.instruction == i * 2 + (i % 2);
        ++i;
    });
    EXPECT_EQ(i, count);
    EXPECT_TRUE(same);
}

// The last pass over a table's uses hands their memory back behind it: over some megabytes of
// uses (several release stretches, entries that differ from use to use and instructions with
// gaps) it still gives every use as the earlier passes did, none read after its release.
TEST(asm_image, consumed_uses_come_back_as_the_earlier_passes_gave_them) {
    constexpr std::uint32_t count = 3'000'000; // about 12 MB of entries
    table_uses uses;
    uses.reserve(count, std::size_t{count} * 3);
    for (std::uint32_t i = 0; i < count; ++i)
        uses.add({(i * 2654435761u) % 100'003u + 1, i * 3 + (i % 3)});
    std::vector<table_use> first, last;
    uses.for_each([&](table_use use) { first.push_back(use); });
    uses.consume([&](table_use use) { last.push_back(use); });
    ASSERT_EQ(first.size(), count);
    ASSERT_EQ(last.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(last[i].entry, first[i].entry) << i;
        ASSERT_EQ(last[i].instruction, first[i].instruction) << i;
        ASSERT_EQ(last[i].entry, (i * 2654435761u) % 100'003u + 1) << i;
    }
}

TEST(asm_image, empty_text) {
    const std::string expected = "loaf" + u32s({24, 28, 32, 36, 40}) + u32s({0, 0, 0, 0});
    EXPECT_EQ(hex(image_of("")), hex(expected));
    EXPECT_EQ(hex(image_of("// nothing but a comment")), hex(expected));
    // The text ends at its first 0 byte, whatever follows it.
    EXPECT_EQ(hex(image_of(std::string_view("\0return", 7))), hex(expected));
    EXPECT_EQ(hex(image_of(std::string_view("return\0@@", 9))), hex(image_of("return")));
}

// The name table holds the names themselves: quotes dropped, escapes replaced, other bytes as
// they are. Sections after it then start at odd offsets.
TEST(asm_image, names_are_unescaped) {
    const std::string image = image_of("callfunc \"a\\tb\"\ncallfunc \"\\\\\"\ncallfunc \"\"\n"
                                       "callfunc \"\\\"\\'\\b\\f\\n\\r\"\ncallfunc \"x\ny\xff\"\n");
    const std::string names = u32s({5}) + "a\tb" + bytes({0}) + u32s({1, 0}) + "\\" + bytes({0}) + u32s({1, 1}) +
                              bytes({0}) + u32s({1, 2}) + "\"'\b\f\n\r" + bytes({0}) + u32s({1, 3}) +
                              "x\ny\xff" + bytes({0}) + u32s({1, 4});
    EXPECT_EQ(hex(image.substr(24, names.size())), hex(names));
    EXPECT_EQ(hex(image.substr(8, 4)), hex(u32s({static_cast<std::uint32_t>(24 + names.size())})));
    EXPECT_EQ((24 + names.size()) % 2, 1u);
}

TEST(asm_image, one_entry_per_raw_text) {
    const std::string image = image_of("loadvar integer , \"x\" , r01\nloadliteral string , \"x\", r02\n"
                                       "callfunc \"a\\tb\"\ncallfunc \"a\tb\"\njmp 4\n");
    // "x" is used twice; the two spellings of a, tab, b are two entries with one name.
    const std::string names = u32s({3}) + "x" + bytes({0}) + u32s({2, 0, 1}) + "a\tb" + bytes({0}) + u32s({1, 2}) +
                              "a\tb" + bytes({0}) + u32s({1, 3});
    const std::string tables = names + u32s({0}) + u32s({1, 4, 1, 4}) + u32s({0});
    EXPECT_EQ(hex(image.substr(24, tables.size())), hex(tables));
    EXPECT_EQ(image.size(), 24 + tables.size() + 5 * 8);
}

// The image laid out where its writer is given room (as the output container does) is the one
// made in the code's own buffer, byte for byte: for small texts, for one without a table, and
// for one whose code and tables are several of the megabytes that are handed back as they are
// copied, with label numbers and names enough to fill every table.
TEST(asm_image, laid_out_in_place_is_the_image_made_apart) {
    std::string long_text;
    for (std::uint32_t i = 0; i < 200'000; ++i) {
        long_text += "beginfunction \"f" + std::to_string(i % 7000) + "\" , void\n";
        long_text += "jmp " + std::to_string(i * 4 + 3) + "\nlabel " + std::to_string(i * 4 + 3) + "\n";
        long_text += "callfunc \"g" + std::to_string(i % 300) + "\"\nreturn\nendfunction\n";
    }
    const std::string texts[] = {
        "beginfunction \"main\" , void\njmp 1\nlabel 1\nreturn\nendfunction\n",
        "return\nreturn\n",
        "loadvar integer , \"x\" , r01\njmp 900000\nlabel 7\njmp 7\n",
        long_text,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        capture_sink apart_sink, in_place_sink;
        std::string apart;
        asm_assemble(text, &apart, apart_sink);
        asm_image image;
        ASSERT_TRUE(asm_assemble(text, image, in_place_sink));
        ASSERT_EQ(image_parts_size(image.parts()), apart.size());
        std::string room(apart.size(), '?');
        image_store_parts(image.parts(), room.data());
        EXPECT_TRUE(room == apart);
        EXPECT_EQ(image.parts().tables, nullptr);
        EXPECT_EQ(image.parts().code.view(), "");
        EXPECT_EQ(in_place_sink.out(), apart_sink.out());
    }
    // A failed run leaves no parts, and the image it makes is empty.
    capture_sink sink;
    asm_image failed;
    EXPECT_FALSE(asm_assemble("return\njmp\n", failed, sink));
    EXPECT_EQ(image_parts_size(failed.parts()), 0u);
    EXPECT_EQ(failed.release_bytes(), "");
}

// A failed run leaves the image empty, even when the caller's string held something.
TEST(asm_image, failure_leaves_the_image_empty) {
    auto result = assemble("return\njmp\n");
    EXPECT_EQ(result->image, "");
    EXPECT_EQ(result->sink.out(), "Error(s) during parsing\n");
    asm_assemble("return", nullptr, result->sink); // no image string: nothing to do
}

// The reference assembler's generated scanner allocates; the assembler's own reader does not.
std::string assemble_failing(int allocation, capture_sink& sink) {
    reference_context ctx(sink);
    ctx.failing_allocation = allocation;
    std::string image = "stale";
    asm_assemble_reference("return\n", &image, ctx);
    return image;
}

TEST(asm_image, reference_scanner_that_cannot_be_created) {
    capture_sink sink;
    EXPECT_EQ(assemble_failing(0, sink), "");
    EXPECT_EQ(sink.out(), "Failed to initialize\n");
    EXPECT_EQ(sink.err(), "");
}

// Running out of memory in the scanner ends the run with a message that names the step, an
// empty image and nothing left allocated; the process goes on.
TEST(asm_image, reference_out_of_memory_while_scanning) {
    const std::pair<int, const char*> steps[] = {
        {1, "out of dynamic memory in asmensure_buffer_stack()\n"},
        {2, "out of dynamic memory in asm_scan_bytes()\n"},
        {3, "out of dynamic memory in asm_scan_buffer()\n"},
    };
    for (const auto& [allocation, message] : steps) {
        SCOPED_TRACE(allocation);
        capture_sink sink;
        EXPECT_EQ(assemble_failing(allocation, sink), "");
        EXPECT_EQ(sink.err(), message);
        EXPECT_EQ(sink.out(), "");
    }
    // Asking for a token with no buffer attached makes the scanner create one of its own.
    capture_sink sink;
    reference_context ctx(sink);
    ctx.failing_allocation = 2;
    asm_scanner scanner = nullptr;
    ASSERT_EQ(asm_create_scanner(&scanner, ctx), 0);
    ASM_STYPE value{};
    try {
        asm_next_token(&value, scanner);
        ADD_FAILURE() << "the scanner found memory";
    } catch (const scanner_failure& failure) {
        EXPECT_STREQ(failure.what(), "out of dynamic memory in asm_create_buffer()");
    }
    asm_destroy_scanner(scanner);
}

} // namespace
} // namespace morvane
