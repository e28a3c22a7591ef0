// The fuzzers' dictionary must hold every word of the assembly text, so that a new instruction
// or type word is not left out of what the harnesses try: it is checked against the
// instruction table and the type words it is generated from.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "assembler/type_words.hpp"
#include "formats/instructions.hpp"

namespace morvane {
namespace {

// The quoted values of the dictionary's name="value" lines (none of the checked words has an
// escape in it).
std::set<std::string> dictionary_words() {
    std::ifstream in(MORVANE_FUZZ_DICTIONARY);
    std::set<std::string> words;
    for (std::string line; std::getline(in, line);) {
        auto open = line.find("=\"");
        if (line.empty() || line[0] == '#' || open == std::string::npos || line.back() != '"')
            continue;
        words.insert(line.substr(open + 2, line.size() - open - 3));
    }
    return words;
}

TEST(fuzz_dictionary, holds_every_mnemonic_and_type_word) {
    const std::set<std::string> words = dictionary_words();
    ASSERT_FALSE(words.empty()) << MORVANE_FUZZ_DICTIONARY;
    for (const instruction_info& row : instruction_table)
        EXPECT_TRUE(words.contains(std::string(row.mnemonic))) << row.mnemonic;
    for (std::uint8_t code = 0; code <= asm_type::boolean; ++code) {
        const std::string_view word = asm_type_word(code);
        if (!word.empty()) {
            EXPECT_TRUE(words.contains(std::string(word))) << word;
        }
    }
    EXPECT_TRUE(words.contains("array"));
}

} // namespace
} // namespace morvane
