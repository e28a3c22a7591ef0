// The direct-coded lexer against the flex one it replaced (tests/frontend/oracle): the same
// token kinds, places, lines, columns, spans and messages, token by token, on every script in
// the repository, on generated texts and on tricky cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/line_numbers.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "lexer_comparison.hpp"

namespace morvane {
namespace {

void compare_lexers(std::string_view text) {
    testing::lexers_agree(text, [](const std::string& message) { ADD_FAILURE() << message; });
}

TEST(lexer_oracle, tricky_texts) {
    const char* cases[] = {
        "", " ", "\t \t", "\n", "\r", "\r\n", "\n\r", "\r\r\n\n", "a", "_", "a_", "a__b_", "a1_", "Z9",
        "if", "iff", "if_", "endfunction", "endfunctions", "true", "false", "truex", "nothing",
        "0", "00", "007", "0x", "0X1f", "0x000000000001", "0x123456789", "0x0000000000", "0xg", "$", "$f",
        "$123456789", "$ff_", "1.", "1.5", ".5", ".", "..5", "1e", "1e5", "1e+", "1e+5", "1E-5x", "1.e3",
        "1.5e", "1.5e-", ".5e+3", "0.5", "00.5", "0x1.5", "12ab", "'a'", "'ab'", "'abcd'", "'abcde'", "''",
        "'''", "'\n'", "'a\nb'x", "'", "\"\"", "\"a\"", "\"a", "\"\\n\"", "\"\\q\"", "\"\\\"", "\"\\\"\"",
        "\"a\nb\"", "\"a\r\nb\rc\n\"x", "\"\r\"", "\"\\\\\"", "\"\\n\n\"", "\"\n", "\"a\r\\q\"",
        "\"\n\\\"\r\"\n", "<", "<=", "<<=", ">", ">=", "=", "==", "===",
        "!", "!=", "!!", "-", "+", "/", "//", "// c", "// c\r\nx", "///", "/ /", "*", "[", "]", "(", ")",
        ",", "@", "#", "~", "\x7f", "\x80", "\xff", "a\xc3\xa9", "x = y", "set a[1] = -b * (c / 2)",
        "function f takes nothing returns nothing\n  call g(1, \"s\", 'abcd', $ff, 2.5e3)\nendfunction\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        compare_lexers(text);
    }
    // Bytes a C string cannot hold: a 0 inside and at the end of the text.
    compare_lexers(std::string("a\0b", 3));
    compare_lexers(std::string("\"a\0\"", 4));
    compare_lexers(std::string("'\0'", 3));
    compare_lexers(std::string("x\0", 2));
}

// Keywords are told from names by comparing whole words as integers: every keyword, and every
// word that differs from one in a single byte (each position, case flipped or another letter,
// digit or underscore), must lex as the oracle lexes it.
TEST(lexer_oracle, keywords_and_their_one_byte_neighbours) {
    const char* keywords[] = {"if", "or", "set", "and", "not", "then", "else", "call", "null", "loop", "type",
                              "real", "code", "true", "endif", "takes", "local", "array", "false", "elseif",
                              "return", "native", "string", "handle", "returns", "nothing", "endloop",
                              "globals", "extends", "integer", "boolean", "function", "exitwhen", "constant",
                              "endglobals", "endfunction"};
    std::string text;
    for (const std::string word : keywords) {
        text += word + " ";
        for (std::size_t at = 0; at < word.size(); ++at)
            for (char other : {'a', 'z', 'A', '0', '_', static_cast<char>(word[at] ^ 0x20), static_cast<char>(word[at] + 1)}) {
                std::string near = word;
                near[at] = other;
                text += near + " ";
            }
        text += word.substr(0, word.size() - 1) + " " + word + "x " + "x" + word + "\n";
    }
    compare_lexers(text);
}

// Words and runs of blanks are read in blocks of sixteen bytes: words of every length up to three blocks, ending on
// each side of a block's edge, with underscores at their end (which the word gives back), at
// the end of the text (where the block reads the copy's 0 bytes) and before every kind of byte,
// the control bytes included that fold onto digits when a letter's case is dropped.
TEST(lexer_oracle, words_and_blanks_across_the_blocks_they_are_read_in) {
    const std::string after[] = {"", " ", "(", "_", "__(", "\x10", "\x19", "\x1f", "@", "[", "`", "{", "\x7f",
                                 "\x80", "\xe1", "\xff", std::string(1, '\0'), "/", ":", "9"};
    for (std::size_t length = 1; length <= 48; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i)
            name.push_back("aZ9_"[i % 4 == 3 ? 2 + i % 2 : i % 2]);
        name[0] = length % 2 == 0 ? 'e' : 'Q'; // with and without a keyword's first letter
        for (const std::string& tail : after)
            for (const char* before : {"", " ", "\t\t\t"}) {
                SCOPED_TRACE(std::to_string(length) + " then " + std::to_string(tail.empty() ? -1 : tail[0]));
                compare_lexers(before + name + tail);
                compare_lexers(before + name + tail + " x\n");
            }
    }
    // Runs of blanks, read in blocks as well: of every length up to three blocks, of spaces and
    // tabs, before a word, a line end, the end of the text and a 0 byte inside it.
    for (std::size_t length = 0; length <= 48; ++length) {
        std::string blanks;
        for (std::size_t i = 0; i < length; ++i)
            blanks.push_back(i % 5 == 4 ? '\t' : ' ');
        for (const std::string& next : {std::string("x"), std::string("\n"), std::string(), std::string(1, '\0')}) {
            SCOPED_TRACE(std::to_string(length) + " blanks");
            compare_lexers("a" + blanks + next);
            compare_lexers(blanks + next + blanks);
        }
    }
    // Keywords and their prefixes and extensions at the end of the text and before a block edge.
    for (const char* word : {"endfunction", "endfunctio", "endfunctionx", "endglobals_", "if", "i", "or_", "true"})
        for (std::size_t pad = 0; pad < 17; ++pad)
            compare_lexers(std::string(pad, ' ') + word);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(lexer_oracle, every_stored_script) {
    const std::filesystem::path root = MORVANE_SOURCE_DIR;
    std::size_t scripts = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const auto name = it->path().filename().string();
        if (it->is_directory() && (name == "build" || name == ".git" || name == "node_modules")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || it->path().extension() != ".mv")
            continue;
        SCOPED_TRACE(it->path().string());
        const std::string text = read_file(it->path());
        for (const char* line_end : {"\n", "\r\n", "\r"})
            compare_lexers(testing::with_line_ends(text, line_end));
        ++scripts;
    }
    EXPECT_GT(scripts, 50u);
}

// Texts made of fragments that sit at the rules' edges, and of random bytes.
TEST(lexer_oracle, generated_texts) {
    const char* fragments[] = {
        " ", "\t", "\n", "\r", "\r\n", "a", "Z", "_", "1", "0", "9", "x", "X", "e", "E", "f", "+", "-", ".", "$",
        "'", "\"", "\\", "\\n", "\\\"", "/", "//", "=", "!", "<", ">", "(", ")", "[", "]", ",", "*", "if",
        "endif", "true", "0x", "1.5e", "abc", "\x80", std::string(1, '\0').c_str(),
    };
    std::mt19937 random(18);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int parts = length(random);
        for (int i = 0; i < parts; ++i) {
            if (round % 4 == 3)
                text.push_back(static_cast<char>(byte(random)));
            else if (const std::size_t which = pick(random); which + 1 == std::size(fragments))
                text.push_back('\0');
            else
                text += fragments[which];
        }
        SCOPED_TRACE(round);
        compare_lexers(text);
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace
} // namespace morvane
