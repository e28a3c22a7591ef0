#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <random>
#include <sstream>

#include "asm_test_support.hpp"
#include "assembler/disassembler.hpp"
#include "assembler/encoder.hpp"
#include "build_image.hpp"
#include "lex_support.hpp"
#include "line_forms.hpp"
#include "text_generators.hpp"

namespace morvane {
namespace {

using testing::build_image;
using testing::hex;
using testing::image_of;
using testing::instruction;
using testing::name_entry;
using testing::u32s;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fixtures are assembly texts in the compiler's own line format, with literals in the forms
// that the disassembler writes (decimal integers, shortest reals, true and false, escapes for
// control bytes), so their disassembly is the very same text.
std::vector<std::filesystem::path> fixtures() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(MORVANE_ASM_FIXTURES))
        if (entry.path().extension() == ".asm")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Text to image to text to image: the second image equals the first byte for byte.
void expect_round_trip(std::string_view text) {
    const std::string image = image_of(text);
    const disassembly back = asm_disassemble(image);
    ASSERT_TRUE(back.ok()) << back.error << "\ntext: " << text;
    EXPECT_EQ(hex(image_of(back.text)), hex(image)) << "text: " << text << "\ndisassembly: " << back.text;
}

TEST(asm_disassembler, fixtures_come_back_as_written) {
    const auto paths = fixtures();
    ASSERT_FALSE(paths.empty());
    std::string all;
    for (const auto& path : paths) {
        const std::string text = read_file(path);
        all += text;
        const disassembly back = asm_disassemble(image_of(text));
        ASSERT_TRUE(back.ok()) << path << ": " << back.error;
        EXPECT_EQ(back.text, text) << path;
    }
    // Together they share names across functions, as one compile call's text does.
    const disassembly back = asm_disassemble(image_of(all));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.text, all);
}

TEST(asm_disassembler, round_trips) {
    for (const auto& form : testing::line_forms())
        expect_round_trip(form.line);
    std::string every_form;
    for (const auto& form : testing::line_forms())
        every_form += form.line + "\n";
    expect_round_trip(every_form);
    expect_round_trip("");
    expect_round_trip("beginfunction \"main\" , void\njmp 1\nlabel 1\nreturn\nendfunction\n");
    // labels defined twice, used before and after, never defined; numbers in any literal form
    expect_round_trip("label 5\njmp 5\nlabel 5\njt r01 , 7\nlabel $ff\njmp 0x00000ff\njmp 'abcd'\njmp '\xfe'\n");
    // literals whose words only a character literal gives, and reals that need an exponent
    expect_round_trip("loadliteral integer , '\xff\xfe\xfd\xfc', r01\nloadliteral integer , '\x80', r01\n"
                      "loadliteral real , 1e-45, r01\nloadliteral real , 3e38, r01\nloadliteral real , 1e39, r01\n"
                      "loadliteral boolean , 7, r01\nloadliteral real , 'abcd', r01\n");
    // names: every escape, raw control bytes and line ends, high bytes, the empty name
    expect_round_trip("callfunc \"\\\"\\'\\\\\\b\\f\\n\\r\\t\"\ncallfunc \"\"\ncallfunc \"\x01\x7f\x80\xff\"\n"
                      "callfunc \"a\r\nb\"\nloadliteral handle , \"\", r01\n");
}

TEST(asm_disassembler, names_with_one_spelling_each) {
    // Two raw texts for one name are two entries; each gets its own spelling back.
    const std::string text = "callfunc \"a\\tb\"\ncallfunc \"a\tb\"\ncallfunc \"it's\"\ncallfunc \"it\\'s\"\n"
                             "callfunc \"a\\tb\"\n";
    const disassembly back = asm_disassemble(image_of(text));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.text, text);
    expect_round_trip(text);
}

// Every byte that a name can hold comes back as a string operand that lexes as one literal and
// stands for the same bytes; the spellings of a name are distinct, and there are 2^k of them for
// k bytes that may be written raw or escaped.
TEST(asm_disassembler, quoted_names_lex_back_to_themselves) {
    for (int b = 1; b < 256; ++b) {
        const std::string name = std::string("x") + static_cast<char>(b) + "y" + static_cast<char>(b);
        const bool two_ways = b == '\'' || b == '\b' || b == '\f' || b == '\n' || b == '\r' || b == '\t';
        const std::uint32_t spellings = two_ways ? 4 : 1;
        std::set<std::string> seen;
        for (std::uint32_t s = 0; s < spellings; ++s) {
            const auto quoted = asm_quote_name(name, s);
            ASSERT_TRUE(quoted.has_value()) << b << " " << s;
            const auto tokens = testing::lex(*quoted);
            ASSERT_EQ(tokens.size(), 1u) << b << " " << s;
            EXPECT_EQ(tokens[0].kind, ASM_STRINGLIT);
            std::string unescaped;
            asm_append_unescaped_name(tokens[0].text, unescaped);
            EXPECT_EQ(unescaped, name) << b << " " << s;
            EXPECT_TRUE(seen.insert(*quoted).second) << b << " " << s;
        }
        EXPECT_EQ(asm_quote_name(name, spellings), std::nullopt) << b;
    }
    EXPECT_EQ(asm_quote_name("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(asm_quote_name("\t'"), "\"\\t'\"");
    EXPECT_EQ(asm_quote_name("\t'", 3), "\"\t\\'\"");
}

TEST(asm_disassembler, literal_texts) {
    EXPECT_EQ(asm_integer_text(0), "0");
    EXPECT_EQ(asm_integer_text(2147483647), "2147483647");
    EXPECT_EQ(asm_integer_text(0xFFFFFFFF), "'\xff'");
    EXPECT_EQ(asm_integer_text(0xFFFFFF80), "'\x80'");
    EXPECT_EQ(asm_integer_text(0xFEFDFCFC), "'\xff\xfe\xfd\xfc'"); // the bytes add as -1, -2, -3, -4
    // The only literals above 2147483647 are characters; these would need a 0 byte.
    EXPECT_EQ(asm_integer_text(0x80000000), std::nullopt);
    EXPECT_EQ(asm_integer_text(0xFFFFFF7F), std::nullopt);
    EXPECT_EQ(asm_real_text(0x3FC00000), "1.5");
    EXPECT_EQ(asm_real_text(0x3F800000), "1.");
    EXPECT_EQ(asm_real_text(0), "0.");
    EXPECT_EQ(asm_real_text(1), "1e-45");
    EXPECT_EQ(asm_real_text(0xBFC00000), std::nullopt); // -1.5: reals have no sign
    EXPECT_EQ(asm_real_text(0x7F800000), std::nullopt); // infinity
    EXPECT_EQ(asm_real_text(0x7FC00000), std::nullopt); // NaN

    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const auto value = static_cast<std::uint32_t>(random());
        if (const auto text = asm_integer_text(value)) {
            const auto tokens = testing::lex(*text);
            ASSERT_EQ(tokens.size(), 1u) << *text;
            EXPECT_EQ(tokens[0].kind, ASM_INTLIT) << *text;
            EXPECT_EQ(asm_integer_literal(*text), value) << *text;
        }
        if (const auto text = asm_real_text(value)) {
            const auto tokens = testing::lex(*text);
            ASSERT_EQ(tokens.size(), 1u) << *text;
            EXPECT_EQ(tokens[0].kind, ASM_REALLIT) << *text;
            EXPECT_EQ(asm_real_literal(*text), value) << *text;
        } else {
            EXPECT_TRUE((value >> 31) != 0 || (value & 0x7F800000) == 0x7F800000) << value;
        }
    }
}

struct refusal {
    std::string image;
    std::string error;
};

// Images that no text assembles to are refused with the reason; the reader's own refusals come
// through unchanged.
TEST(asm_disassembler, refuses_what_no_text_gives) {
    const std::string none = u32s({0});
    const auto only_code = [&](const std::string& code) { return build_image(none, none, none, none, code); };
    const auto named = [&](const std::string& code) {
        return build_image(u32s({1}) + name_entry("x", {0}), none, none, none, code);
    };
    const auto labelled = [&](std::uint32_t label, const std::string& code) {
        return build_image(none, none, u32s({1, label, 1, 0}), none, code);
    };
    const std::string ret = instruction(0, 0, 0, 39);
    const std::string jmp = instruction(0, 0, 0, 43);
    const std::string lbl = instruction(0, 0, 0, 40);
    const std::string begin = instruction(0, 0, 0, 3);
    const refusal cases[] = {
        {"", "truncated header: 0 of 24 bytes"},
        {only_code(instruction(1, 0, 0, 39)), "instruction 0 (return): unused byte 0 is 1, not 0"},
        {only_code(ret + instruction(0, 0, 7, 13 /* copyreg */) + instruction(0, 0, 0, 19, 5)),
         "instruction 2 (stackpush): unused word is 5, not 0"},
        {named(instruction(0, 0, 1, 5 /* local */)), "instruction 0 (local): type code 1 has no type word"},
        {named(instruction(0, 0, 14, 5)), "instruction 0 (local): type code 14 has no type word"},
        {named(instruction(0, 9, 1, 14 /* loadvar */)), "instruction 0 (loadvar): type code 9 is not a base type"},
        {only_code(instruction(0, 4, 1, 14)), "instruction 0 (loadvar): it is listed under no name"},
        {named(instruction(2, 1, 3, 32 /* add */)),
         "instruction 0 (add): it takes no name but is listed under name table entry 0"},
        {named(instruction(0, 6, 1, 12 /* loadliteral */, 7)),
         "instruction 0 (loadliteral): a string constant's word is 7, not 0"},
        {only_code(instruction(0, 4, 1, 12, 0x80000000)),
         "instruction 0 (loadliteral): word 2147483648 cannot be written as a literal"},
        {only_code(jmp), "instruction 0 (jmp): it is listed under no label"},
        {labelled(3, ret), "instruction 0 (return): it takes no label but is listed under label 3"},
        {labelled(0x80000000, jmp), "instruction 0 (jmp): label 2147483648 cannot be written as a literal"},
        // names with more entries than spellings
        {build_image(u32s({3}) + name_entry("a\tb", {0}) + name_entry("a\tb", {1}) + name_entry("a\tb", {2}), none,
                     none, none, instruction(0, 0, 0, 22) + instruction(0, 0, 0, 22) + instruction(0, 0, 0, 22)),
         "name table entry 2 repeats a name more often than it has spellings"},
        // tables out of first-use order
        {build_image(u32s({2}) + name_entry("b", {1}) + name_entry("a", {0}), none, none, none,
                     instruction(0, 0, 0, 22) + instruction(0, 0, 0, 22)),
         "name table entry 1 is first used by instruction 0, before entry 0"},
        {build_image(none, none, u32s({2, 8, 1, 1, 9, 1, 0}), none, jmp + jmp),
         "label 9 is first used by instruction 0, before label 8, which the label reference table lists first"},
        // a label table that the label instructions do not give
        {build_image(none, u32s({1, 4, 0}), u32s({1, 4, 1, 0}), none, jmp),
         "label table lists label 4, which no label instruction defines"},
        {build_image(none, u32s({1, 4, 0}), u32s({1, 4, 2, 0, 1}), none, lbl + lbl),
         "label table puts label 4 at instruction 0, but its last label instruction is 1"},
        {build_image(none, u32s({2, 5, 1, 4, 0}), u32s({2, 4, 1, 0, 5, 1, 1}), none, lbl + lbl),
         "label table entry 0 is label 5, but label 4 is defined first"},
        {build_image(none, u32s({1, 4, 0}), u32s({2, 4, 1, 0, 5, 1, 1}), none, lbl + lbl),
         "label table lacks label 5, defined by instruction 1"},
        // a function table that is not the beginfunction instructions
        {build_image(u32s({1}) + name_entry("f", {0}), none, none, none, begin),
         "function table lacks the beginfunction at instruction 0"},
        {build_image(u32s({1}) + name_entry("f", {1}), none, none, u32s({2, 0, 1}), ret + begin),
         "function table lists instruction 0, which is not a beginfunction"},
    };
    for (const auto& c : cases) {
        const disassembly back = asm_disassemble(c.image);
        EXPECT_EQ(back.error, c.error) << hex(c.image);
        EXPECT_EQ(back.text, "");
    }
}

// Whatever the assembler accepts, the disassembler gives back as text that assembles to the
// same image; whatever it refuses leaves an empty image and the closing message.
TEST(asm_disassembler, random_texts) {
    std::mt19937 random(99);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string text = testing::random_text(random);
        auto result = testing::assemble(text);
        if (result->image.empty()) {
            const std::string out = result->sink.out();
            EXPECT_TRUE(out.ends_with("Error(s) during parsing\n")) << text;
            EXPECT_FALSE(result->sink.err().empty()) << text;
            continue;
        }
        ++accepted;
        EXPECT_TRUE(result->sink.empty()) << text;
        const disassembly back = asm_disassemble(result->image);
        ASSERT_TRUE(back.ok()) << back.error << "\ntext: " << text;
        EXPECT_EQ(hex(image_of(back.text)), hex(result->image)) << "text: " << text;
    }
    EXPECT_GT(accepted, 300);
}

// Any change to an image either gives text that assembles to exactly the changed image or is
// refused: the disassembler never writes text for an image it cannot reproduce.
TEST(asm_disassembler, mutated_images) {
    std::string fixture_text;
    for (const auto& path : fixtures())
        fixture_text += read_file(path);
    const std::string original = image_of(fixture_text + "label 9\njmp 9\nlabel 9\n");
    std::mt19937 random(5);
    int refused = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string image = original;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % image.size();
            const auto flipped = static_cast<unsigned char>(image[at]) ^ (1u << (random() % 8));
            image[at] = static_cast<char>(random() % 4 == 0 ? random() % 256 : flipped);
        }
        const disassembly back = asm_disassemble(image);
        if (!back.ok()) {
            ++refused;
            continue;
        }
        EXPECT_EQ(hex(image_of(back.text)), hex(image)) << back.text;
    }
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace morvane
