#include <gtest/gtest.h>

#include <clocale>
#include <set>

#include "asm_test_support.hpp"
#include "assembler/asm_parser.hpp"
#include "assembler/image.hpp"
#include "line_forms.hpp"

namespace morvane {
namespace {

using testing::bytes;
using testing::hex;

struct parsed {
    capture_sink sink;
    asm_context ctx{sink};
    assembler_state state;
    int status = -1;
};

std::unique_ptr<parsed> parse(std::string_view text) {
    auto result = std::make_unique<parsed>();
    asm_scanner scanner = nullptr;
    EXPECT_EQ(asm_create_scanner(&scanner, result->ctx), 0);
    yy_buffer_state* buffer = asm_scan_bytes(text.data(), static_cast<int>(text.size()), scanner);
    result->status = asm_parse(scanner, result->ctx, result->state);
    asm_delete_buffer(buffer, scanner);
    asm_destroy_scanner(scanner);
    return result;
}

// The state's code buffer after a text that must be accepted.
std::string code_of(std::string_view text) {
    auto p = parse(text);
    EXPECT_EQ(p->status, 0) << text << "\n" << p->sink.err();
    EXPECT_EQ(p->state.code_buffer.size(), 8u * p->state.instruction_count);
    return p->state.code_buffer;
}

TEST(asm_encoding, every_line_form) {
    std::set<std::string> opcodes_seen;
    for (const auto& form : testing::line_forms()) {
        std::string expected;
        for (unsigned b : form.bytes)
            expected.push_back(static_cast<char>(b));
        EXPECT_EQ(hex(code_of(form.line)), hex(expected)) << form.line;
        opcodes_seen.insert(std::string(1, expected[3]));
    }
    EXPECT_EQ(opcodes_seen.size(), 41u);
}

TEST(asm_encoding, worked_example) {
    auto p = parse("loadliteral integer , 42 , r0a\nadd r01 , r02 , r03\njf r07 , 3\n");
    ASSERT_EQ(p->status, 0);
    EXPECT_EQ(hex(p->state.code_buffer), hex(bytes({0x00, 0x04, 0x0A, 0x0C, 0x2A, 0x00, 0x00, 0x00,  //
                                                    0x02, 0x01, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00,  //
                                                    0x00, 0x00, 0x07, 0x2A, 0x00, 0x00, 0x00, 0x00})));
    EXPECT_EQ(p->state.instruction_count, 3u);
    EXPECT_TRUE(p->state.name_refs.empty());
    ASSERT_EQ(p->state.label_refs.size(), 1u);
    EXPECT_EQ(*p->state.label_refs.find(3), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(p->state.label_positions.empty());
    EXPECT_TRUE(p->state.function_starts.empty());
}

TEST(asm_encoding, names_share_one_table_keyed_by_raw_text) {
    auto p = parse("loadvar integer , \"x\" , r01\n"
                   "loadliteral string , \"x\", r02\n"
                   "loadliteral string , \"a\\tb\", r02\n"
                   "callfunc \"a\tb\"\n"
                   "loadliteral integer , 5, r03\n");
    ASSERT_EQ(p->status, 0);
    const auto& names = p->state.name_refs;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(*names.find("\"x\""), (std::vector<std::uint32_t>{0, 1}));
    // Two spellings of one name are two keys.
    EXPECT_EQ(*names.find("\"a\\tb\""), std::vector<std::uint32_t>{2});
    EXPECT_EQ(*names.find("\"a\tb\""), std::vector<std::uint32_t>{3});
}

TEST(asm_encoding, labels_are_defined_and_used) {
    auto p = parse("label 5\njmp 5\nlabel 5\njt r01 , 7\nbeginfunction \"f\" , void\nbeginfunction \"g\" , void\n");
    ASSERT_EQ(p->status, 0);
    const assembler_state& s = p->state;
    // A label line uses its number too; a later definition moves the position.
    EXPECT_EQ(*s.label_refs.find(5), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(*s.label_positions.find(5), 2u);
    // A jump to a label that nothing defines is recorded as a use only.
    EXPECT_EQ(*s.label_refs.find(7), std::vector<std::uint32_t>{3});
    EXPECT_EQ(s.label_positions.find(7), nullptr);
    EXPECT_EQ(s.function_starts, (std::vector<std::uint32_t>{4, 5}));
}

// Tables keep the order in which keys first occur, whatever the hashing does.
TEST(asm_encoding, tables_are_in_first_use_order) {
    std::string text;
    std::vector<std::string> expected_names;
    for (int i = 0; i < 200; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely about "\"" + name.
        std::string quoted = "\"n";
        quoted += std::to_string((i * 7919) % 200);
        quoted += '"';
        text += "callfunc " + quoted + "\njmp " + std::to_string((i * 31) % 200) + "\n";
        expected_names.push_back(quoted);
    }
    text += "label 9\nlabel 3\nlabel 9\n";
    auto p = parse(text);
    ASSERT_EQ(p->status, 0);
    std::vector<std::string> names;
    for (const auto* entry : p->state.name_refs.in_order())
        names.push_back(entry->first);
    EXPECT_EQ(names, expected_names);
    std::vector<std::uint32_t> labels;
    for (const auto* entry : p->state.label_refs.in_order())
        labels.push_back(entry->first);
    ASSERT_EQ(labels.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(labels[i], (i * 31) % 200);
    ASSERT_EQ(p->state.label_positions.size(), 2u);
    EXPECT_EQ(p->state.label_positions.in_order()[0]->first, 9u);
    EXPECT_EQ(p->state.label_positions.in_order()[0]->second, 402u);
}

TEST(asm_encoding, label_numbers_are_integer_literals) {
    auto p = parse("jmp 0x10\njmp $ff\njmp 010\njmp 'ab  '\njmp 99999999999\n");
    ASSERT_EQ(p->status, 0);
    std::vector<std::uint32_t> labels;
    for (const auto* entry : p->state.label_refs.in_order())
        labels.push_back(entry->first);
    EXPECT_EQ(labels, (std::vector<std::uint32_t>{16, 255, 8, 0x61622020, 2147483647}));
}

// Reals are read with the C locale's rules even when the host has set one with a decimal comma.
TEST(asm_encoding, reals_ignore_the_host_locale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    const std::string code = code_of("loadliteral real , 2.5, r01");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(hex(code.substr(4)), "00 00 20 40");
}

} // namespace
} // namespace morvane
