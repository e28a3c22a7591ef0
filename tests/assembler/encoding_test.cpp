#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "asm_test_support.hpp"
#include "bench/colliding_names.hpp"
#include "tests/assembler/reference/asm_parser.hpp"
#include "formats/image.hpp"
#include "assembler/text_parser.hpp"
#include "support/literal_values.hpp"
#include "line_forms.hpp"

namespace morvane {
namespace {

using testing::bytes;
using testing::hex;

// Everything a state holds, as text: two states that print alike are equal.
// The tables as the tests read them: the product only walks them in order, so a key or a
// number is looked for here by walking them too.
const name_entry* find_entry(const name_table& names, std::string_view key) {
    for (const name_entry& entry : names.in_order())
        if (entry.key == key)
            return &entry;
    return nullptr;
}

const label_entry* find_entry(const label_table& labels, std::uint32_t number) {
    for (const label_entry& entry : labels.in_order())
        if (entry.number == number)
            return &entry;
    return nullptr;
}

// The instructions that use `entry` of `table`, in the order they were added.
template <class Table, class Entry> std::vector<std::uint32_t> entry_uses(const Table& table, const Entry& entry) {
    const auto index = static_cast<std::uint32_t>(&entry - table.in_order().data());
    std::vector<std::uint32_t> instructions;
    table.all_uses().for_each([&](table_use use) {
        if (use.entry == index)
            instructions.push_back(use.instruction);
    });
    return instructions;
}

std::string describe(const assembler_state& s) {
    std::string text = "code " + hex(s.code.bytes()) + "\ncount " + std::to_string(s.instruction_count) + "\n";
    const auto list = [&](const std::vector<std::uint32_t>& values) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely about " " + text.
        for (std::uint32_t v : values) {
            text += ' ';
            text += std::to_string(v);
        }
        text += '\n';
    };
    for (const name_entry& entry : s.names.in_order()) {
        text += "name " + hex(entry.key) + ":";
        list(entry_uses(s.names, entry));
    }
    for (const label_entry& entry : s.labels.in_order()) {
        text += "label " + std::to_string(entry.number) +
                (entry.defined ? " at " + std::to_string(entry.position) : std::string(" undefined")) + ":";
        list(entry_uses(s.labels, entry));
    }
    text += "definitions";
    std::vector<std::uint32_t> defined;
    for (std::uint32_t e : s.labels.definitions())
        defined.push_back(s.labels.in_order()[e].number);
    list(defined);
    text += "functions";
    list(s.function_starts);
    return text;
}

struct parsed {
    std::string text; // the state's keys are views into it
    capture_sink sink;
    reference_context ctx{sink};
    assembler_state state;
    bool accepted = false;
};

// Parses `text` with the assembler's parser, and with the reference parser beside it, which
// must build the same state and report the same messages.
std::unique_ptr<parsed> parse(std::string_view text) {
    auto result = std::make_unique<parsed>();
    result->text = text;
    result->accepted = asm_parse_text(result->text, result->ctx, result->state);

    capture_sink sink;
    reference_context ctx(sink);
    assembler_state state;
    asm_scanner scanner = nullptr;
    EXPECT_EQ(asm_create_scanner(&scanner, ctx), 0);
    yy_buffer_state* buffer = asm_scan_bytes(text.data(), static_cast<int>(text.size()), scanner);
    const int status = asm_parse(scanner, ctx, state);
    asm_delete_buffer(buffer, scanner);
    asm_destroy_scanner(scanner);
    EXPECT_EQ(result->accepted, status == 0) << text;
    EXPECT_EQ(describe(result->state), describe(state)) << text;
    EXPECT_EQ(result->sink.entries, sink.entries) << text;
    return result;
}

// The state's code buffer after a text that must be accepted.
std::string code_of(std::string_view text) {
    auto p = parse(text);
    EXPECT_TRUE(p->accepted) << text << "\n" << p->sink.err();
    EXPECT_EQ(p->state.code.size(), 8u * p->state.instruction_count);
    return std::string(p->state.code.bytes());
}

std::vector<std::uint32_t> uses_of(const name_table& names, std::string_view key) {
    const name_entry* entry = find_entry(names, key);
    EXPECT_NE(entry, nullptr) << key;
    return entry ? entry_uses(names, *entry) : std::vector<std::uint32_t>{};
}

std::vector<std::uint32_t> uses_of(const label_table& labels, std::uint32_t number) {
    const label_entry* entry = find_entry(labels, number);
    EXPECT_NE(entry, nullptr) << number;
    return entry ? entry_uses(labels, *entry) : std::vector<std::uint32_t>{};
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
    ASSERT_TRUE(p->accepted);
    EXPECT_EQ(hex(p->state.code.bytes()), hex(bytes({0x00, 0x04, 0x0A, 0x0C, 0x2A, 0x00, 0x00, 0x00,  //
                                                    0x02, 0x01, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00,  //
                                                    0x00, 0x00, 0x07, 0x2A, 0x00, 0x00, 0x00, 0x00})));
    EXPECT_EQ(p->state.instruction_count, 3u);
    EXPECT_TRUE(p->state.names.empty());
    ASSERT_EQ(p->state.labels.size(), 1u);
    EXPECT_EQ(uses_of(p->state.labels, 3), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(p->state.labels.definitions().empty());
    EXPECT_TRUE(p->state.function_starts.empty());
}

TEST(asm_encoding, names_share_one_table_keyed_by_raw_text) {
    auto p = parse("loadvar integer , \"x\" , r01\n"
                   "loadliteral string , \"x\", r02\n"
                   "loadliteral string , \"a\\tb\", r02\n"
                   "callfunc \"a\tb\"\n"
                   "loadliteral integer , 5, r03\n");
    ASSERT_TRUE(p->accepted);
    const auto& names = p->state.names;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(uses_of(names, "\"x\""), (std::vector<std::uint32_t>{0, 1}));
    // Two spellings of one name are two keys.
    EXPECT_EQ(uses_of(names, "\"a\\tb\""), std::vector<std::uint32_t>{2});
    EXPECT_EQ(uses_of(names, "\"a\tb\""), std::vector<std::uint32_t>{3});
}

TEST(asm_encoding, labels_are_defined_and_used) {
    auto p = parse("label 5\njmp 5\nlabel 5\njt r01 , 7\nbeginfunction \"f\" , void\nbeginfunction \"g\" , void\n");
    ASSERT_TRUE(p->accepted);
    const assembler_state& s = p->state;
    // A label line uses its number too; a later definition moves the position.
    EXPECT_EQ(uses_of(s.labels, 5), (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_TRUE(find_entry(s.labels, 5)->defined);
    EXPECT_EQ(find_entry(s.labels, 5)->position, 2u);
    // A jump to a label that nothing defines is recorded as a use only.
    EXPECT_EQ(uses_of(s.labels, 7), std::vector<std::uint32_t>{3});
    EXPECT_FALSE(find_entry(s.labels, 7)->defined);
    EXPECT_EQ(s.labels.definitions().size(), 1u);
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
    ASSERT_TRUE(p->accepted);
    std::vector<std::string> names;
    for (const name_entry& entry : p->state.names.in_order())
        names.emplace_back(entry.key);
    EXPECT_EQ(names, expected_names);
    std::vector<std::uint32_t> labels;
    for (const label_entry& entry : p->state.labels.in_order())
        labels.push_back(entry.number);
    ASSERT_EQ(labels.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(labels[i], (i * 31) % 200);
    const auto& defined = p->state.labels.definitions();
    ASSERT_EQ(defined.size(), 2u);
    EXPECT_EQ(p->state.labels.in_order()[defined[0]].number, 9u);
    EXPECT_EQ(p->state.labels.in_order()[defined[0]].position, 402u);
    EXPECT_EQ(p->state.labels.in_order()[defined[1]].number, 3u);
}

// A small number's entry is kept as its distance from the first entry of its block of numbers,
// in a byte: a number first used 253 entries after its block's first still fits, one used 254
// after goes through the hash index, and both are found again, with the numbers between.
TEST(asm_encoding, label_numbers_first_used_far_from_their_block) {
    std::string text = "jmp 0\n";
    for (std::uint32_t k = 0; k < 252; ++k)
        text += "jmp " + std::to_string(1000 + k) + "\n";
    text += "jmp 1\njmp 2\njmp 0\nlabel 2\njmp 1000\nlabel 1\njmp 2\njmp 1251\n";
    auto p = parse(text);
    ASSERT_TRUE(p->accepted);
    const label_table& labels = p->state.labels;
    ASSERT_EQ(labels.size(), 255u);
    EXPECT_EQ(labels.in_order()[253].number, 1u);
    EXPECT_EQ(labels.in_order()[254].number, 2u);
    EXPECT_EQ(uses_of(labels, 0), (std::vector<std::uint32_t>{0, 255}));
    EXPECT_EQ(uses_of(labels, 1), (std::vector<std::uint32_t>{253, 258}));
    EXPECT_EQ(uses_of(labels, 2), (std::vector<std::uint32_t>{254, 256, 259}));
    EXPECT_EQ(uses_of(labels, 1000), (std::vector<std::uint32_t>{1, 257}));
    EXPECT_EQ(uses_of(labels, 1251), (std::vector<std::uint32_t>{252, 260}));
    EXPECT_EQ(find_entry(labels, 2)->position, 256u);
    EXPECT_EQ(find_entry(labels, 1)->position, 258u);
}

// Label numbers below 65536 are found by index, larger ones through the hash index (in a
// state of its own size; a text's size moves that limit): numbers on both sides of it, and far
// beyond, in a mixed order, defined twice and used before and after.
TEST(asm_encoding, label_numbers_on_both_sides_of_the_small_range) {
    const std::uint32_t numbers[] = {65535, 65536, 0, 1633837924, 65537, 131072, 1, 2147483647};
    std::string text;
    for (std::uint32_t n : numbers)
        text += "jmp " + std::to_string(n) + "\n";
    for (std::uint32_t n : numbers)
        text += "label " + std::to_string(n) + "\nlabel " + std::to_string(n) + "\n";
    auto p = parse(text);
    ASSERT_TRUE(p->accepted);
    const label_table& labels = p->state.labels;
    ASSERT_EQ(labels.size(), std::size(numbers));
    for (std::uint32_t i = 0; i < std::size(numbers); ++i) {
        const std::uint32_t number = numbers[i];
        const std::uint32_t first_label = 8 + 2 * i;
        EXPECT_EQ(labels.in_order()[i].number, number);
        EXPECT_EQ(find_entry(labels, number)->position, first_label + 1);
        EXPECT_EQ(uses_of(labels, number), (std::vector<std::uint32_t>{i, first_label, first_label + 1}));
    }
    EXPECT_EQ(find_entry(labels, 65538), nullptr);
    EXPECT_EQ(find_entry(labels, 2), nullptr);
}

// A key that ends with its call (the reference parser's) is entered after the uses of keys that
// outlive the table and were still waiting to be entered.
TEST(asm_encoding, name_uses_keep_their_order_whatever_their_keys_live) {
    const std::string text = "\"a\"\"b\"\"c\"";
    name_table names;
    names.add_use(std::string_view(text).substr(0, 3), key_lifetime::outlives_state, 0);
    names.add_use(std::string_view(text).substr(3, 3), key_lifetime::outlives_state, 1);
    {
        std::string transient = "\"c\"";
        names.add_use(transient, key_lifetime::transient, 2);
        transient = "\"x\"";
    }
    names.add_use(std::string_view(text).substr(3, 3), key_lifetime::outlives_state, 3);
    names.add_use(std::string_view(text).substr(6, 3), key_lifetime::outlives_state, 4);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.in_order()[0].key, "\"a\"");
    EXPECT_EQ(names.in_order()[1].key, "\"b\"");
    EXPECT_EQ(names.in_order()[2].key, "\"c\"");
    EXPECT_EQ(uses_of(names, "\"b\""), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(uses_of(names, "\"c\""), (std::vector<std::uint32_t>{2, 4}));
}

// Names that the former unkeyed hash sent to the first slot of a 2048-slot index, each used
// twice, every third through a key that ends with its call: the table still keeps them in
// first-use order with their uses, and finds no other key.
TEST(asm_encoding, colliding_names_keep_their_order_and_uses) {
    std::vector<std::string> keys;
    for (const std::string& name : colliding::colliding_names(3000, 11, colliding::target::assembler))
        keys.push_back("\"" + name + "\"");
    ASSERT_EQ(keys.size(), 3000u);
    name_table names;
    std::uint32_t instruction = 0;
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i % 3 == 0) {
                const std::string transient = keys[i];
                names.add_use(transient, key_lifetime::transient, instruction++);
            } else {
                names.add_use(keys[i], key_lifetime::outlives_state, instruction++);
            }
        }
    ASSERT_EQ(names.size(), keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(names.in_order()[i].key, keys[i]);
        const auto second_round = static_cast<std::uint32_t>(keys.size()) + i;
        EXPECT_EQ(uses_of(names, keys[i]), (std::vector<std::uint32_t>{i, second_round}));
    }
    EXPECT_EQ(find_entry(names, "\"aaaaaaaa\""), nullptr);
    EXPECT_EQ(find_entry(names, keys[0].substr(1)), nullptr);
}

// Keys that differ only in the middle (same length, same first and last eight bytes), of every
// length from one to past the longest that a recent key's slot keeps whole, with more keys than
// slots, used again and again in changing orders, each fifth through a key that ends with its
// call: each use still gets its own key's entry, in first-use order; in a table of the usual
// recent slots and in one reserved for a long text, which has more of them.
TEST(asm_encoding, keys_that_share_a_recent_slot_keep_their_entries) {
    for (const std::size_t reserved : {std::size_t{0}, std::size_t{1000}}) {
        std::vector<std::string> keys;
        for (std::size_t size = 1; size <= 28; ++size)
            for (int i = 0; i < 200; ++i) { // about 5000 keys, more than the 4096 slots
                std::string key(size, 'k');
                key[size / 2] = static_cast<char>('A' + i % 26);
                if (size > 3)
                    key[size / 2 - 1] = static_cast<char>('a' + i / 26);
                keys.push_back(key);
            }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        ASSERT_GT(keys.size(), 4096u);
        std::vector<std::string> first_use; // the oracle's order
        std::map<std::string, std::vector<std::uint32_t>> uses;
        name_table names;
        if (reserved != 0)
            names.reserve(reserved, reserved, reserved);
        std::uint32_t instruction = 0;
        for (std::size_t round = 0; round < 3; ++round)
            for (std::size_t n = 0; n < keys.size(); ++n) {
                const std::string& key = keys[(n * (2 * round + 1) + round) % keys.size()];
                if (uses[key].empty())
                    first_use.push_back(key);
                uses[key].push_back(instruction);
                if (instruction % 5 == 0) {
                    const std::string transient = key;
                    names.add_use(transient, key_lifetime::transient, instruction++);
                } else {
                    names.add_use(key, key_lifetime::outlives_state, instruction++);
                }
            }
        ASSERT_EQ(names.size(), first_use.size());
        for (std::size_t i = 0; i < first_use.size(); ++i) {
            EXPECT_EQ(names.in_order()[i].key, first_use[i]);
            EXPECT_EQ(uses_of(names, first_use[i]), uses[first_use[i]]) << first_use[i];
        }
    }
}

TEST(asm_encoding, label_numbers_are_integer_literals) {
    auto p = parse("jmp 0x10\njmp $ff\njmp 010\njmp 'ab  '\njmp 99999999999\n");
    ASSERT_TRUE(p->accepted);
    std::vector<std::uint32_t> labels;
    for (const label_entry& entry : p->state.labels.in_order())
        labels.push_back(entry.number);
    EXPECT_EQ(labels, (std::vector<std::uint32_t>{16, 255, 8, 0x61622020, 2147483647}));
}

// The conversions read the compiler's usual forms inline; every text must get the value that
// the general conversions give it.
TEST(asm_encoding, inline_conversions_agree_with_the_general_ones) {
    std::mt19937 random(11);
    const auto digits = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text.push_back(static_cast<char>('0' + random() % 10));
        return text;
    };
    const auto general_integer = [](std::string_view text) {
        return static_cast<std::uint32_t>(integer_literal_value(text));
    };
    const auto general_real = [](std::string_view text) {
        return std::bit_cast<std::uint32_t>(real_literal_value(text));
    };

    std::vector<std::string> integers = {"0", "7", "999999999", "1000000000", "2147483647", "2147483648",
                                         "9999999999", "0123", "09", "0x7fffffff", "$ff", "'a'", "'abcd'", ""};
    for (std::size_t n = 1; n <= 11; ++n)
        for (int k = 0; k < 200; ++k)
            integers.push_back(digits(n));
    for (const std::string& text : integers)
        EXPECT_EQ(asm_integer_literal(text), general_integer(text)) << text;

    std::vector<std::string> counts = {"10", "0x1ff", "0x1", "0x", "$05", "'a'", "0xg0", "0x0g", "0X0A", "0xAb"};
    for (unsigned v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02x", v);
        counts.emplace_back(text);
        std::snprintf(text, sizeof text, "0X%02X", v);
        counts.emplace_back(text);
    }
    for (const std::string& text : counts)
        EXPECT_EQ(asm_argument_count(text), asm_argument_count_general(text)) << text;

    for (unsigned v = 0; v < 256; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, v % 2 ? "r%02x" : "r%02X", v);
        EXPECT_EQ(asm_register_number(text), std::strtol(text + 1, nullptr, 16)) << text;
        if (v < 16) {
            std::snprintf(text, sizeof text, "r%X", v);
            EXPECT_EQ(asm_register_number(text), v) << text;
        }
    }

    // Reals: around the limits of the inline form (24-bit digits, ten after the point), and many
    // digit strings with the point anywhere.
    std::vector<std::string> reals = {"1.", ".5", "0.", "0.0", "16777215.", "16777216.", "1677721.5", "1.6777215",
                                      ".0000000001", ".00000000001", "1.0000000001", "0.1", "3.4028235",
                                      "340282346638528859811704183484516925440.", "1e5", "1.5e-3", "00000000001.5",
                                      "171.3", "3.1415927"};
    for (int k = 0; k < 20000; ++k) {
        std::string text = digits(1 + random() % 12);
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(random() % (text.size() + 1)), '.');
        reals.push_back(text);
    }
    for (const std::string& text : reals)
        EXPECT_EQ(asm_real_literal(text), general_real(text)) << text;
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
