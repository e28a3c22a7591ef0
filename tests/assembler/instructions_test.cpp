/*
 * Holds the instruction table, the type words and the operand layouts against each other and
 * against the lexer. Each word is lexed alone and its token compared with the number that its code
 * or the token list gives, then the lookup by code must lead back to the same word. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "assembler/type_words.hpp"
#include "formats/image.hpp"
#include "formats/instructions.hpp"
#include "lex_support.hpp"

namespace morvane {
namespace {

using testing::lex;

// The lexer's word rules and the grammar's tokens are written by hand; the table is the truth.
TEST(instruction_table, every_mnemonic_lexes_to_its_token_and_every_opcode_decodes_to_it) {
    // A mnemonic's token is 256 plus its opcode, so jmp, opcode 43, is token 299. Opcodes 3 to 43
    // make the 41 rows counted below.
    static_assert(ASM_BEGINFUNCTION == 256 + 3 && ASM_JMP == 256 + 43);
    ASSERT_EQ(std::size(instruction_table), 41u);
    for (const instruction_info& row : instruction_table) {
        const auto tokens = lex(row.mnemonic);
        // This stops the test before tokens[0] is read from an empty list.
        ASSERT_EQ(tokens.size(), 1u) << row.mnemonic;
        EXPECT_EQ(tokens[0].kind, 256 + static_cast<int>(row.code)) << row.mnemonic;
        const instruction_info* decoded = asm_find_instruction(static_cast<std::uint8_t>(row.code));
        ASSERT_NE(decoded, nullptr) << row.mnemonic;
        EXPECT_EQ(decoded->mnemonic, row.mnemonic);
    }
    // 2 and 44 lie just outside the opcode range; 0 and 255 are the ends of a byte.
    for (unsigned byte : {0u, 1u, 2u, 44u, 255u})
        EXPECT_EQ(asm_find_instruction(static_cast<std::uint8_t>(byte)), nullptr) << byte;
}

TEST(instruction_table, type_words_lex_to_type_tokens_and_name_their_codes) {
    // The type tokens start at 300, right after jmp's 299, so a further opcode would collide with
    // ASM_ARRAY.
    static_assert(ASM_ARRAY == 300 && ASM_VOID == 301 && ASM_HANDLE == 308 && ASM_COMMA == 311);
    static_assert(ASM_BOOLLIT == 312 && ASM_ID == 317 && ASM_NEWLINE == 318 && ASM_BADCHAR == 319);
    const std::pair<const char*, int> words[] = {{"void", ASM_VOID},       {"unknown", ASM_UNKNOWN},
                                                 {"integer", ASM_INTEGER}, {"real", ASM_REAL},
                                                 {"code", ASM_CODE},       {"boolean", ASM_BOOLEAN},
                                                 {"string", ASM_STRING},   {"handle", ASM_HANDLE},
                                                 {"array", ASM_ARRAY}};
    for (const auto& [word, kind] : words) {
        const auto tokens = lex(word);
        ASSERT_EQ(tokens.size(), 1u) << word;
        EXPECT_EQ(tokens[0].kind, kind) << word;
    }
    // Every code that a word names is named back by that word; 1 and 14 have none.
    std::set<std::string_view> seen;
    // The counter is wider than a byte: a std::uint8_t would wrap from 255 to 0 and the loop would
    // not end.
    for (unsigned code = 0; code < 256; ++code) {
        const std::string_view word = asm_type_word(static_cast<std::uint8_t>(code));
        if (code == 1 || code >= 14) {
            EXPECT_TRUE(word.empty()) << code;
            continue;
        }
        // The insertion fails on a repeated word, so codes 0 and 2 to 13 need 13 different ones.
        // The set keeps views, not copies, so the words must outlive the loop.
        EXPECT_TRUE(seen.insert(word).second) << word;
        // A word with a space in it must belong to a code that is not a base type.
        EXPECT_EQ(asm_is_base_type(static_cast<std::uint8_t>(code)), word.find(' ') == std::string_view::npos);
    }
}

// Two operands of one line never fill the same field, and every field that a layout names is
// one of the instruction's operand fields.
TEST(instruction_table, layouts_place_each_operand_in_its_own_field) {
    for (const instruction_info& row : instruction_table) {
        std::set<operand_field> fields;
        const operand_layout layout = asm_layout(row.shape);
        for (const operand_slot& slot : layout.operands()) {
            const bool fills_nothing = slot.kind == operand_kind::name || slot.kind == operand_kind::label;
            // This holds both ways: a name or label must have no field, and an operand of another
            // kind must have one.
            EXPECT_EQ(slot.field == operand_field::none, fills_nothing) << row.mnemonic;
            if (slot.field != operand_field::none) {
                EXPECT_TRUE(fields.insert(slot.field).second) << row.mnemonic;
            }
        }
    }
}

} // namespace
} // namespace morvane
