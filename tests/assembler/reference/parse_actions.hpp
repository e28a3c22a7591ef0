// What the reference grammar's actions call: they adopt the token texts that bison's value stack
// carries as raw pointers, convert them into operands, and hand each line to the encoder. Kept
// out of the grammar file so that it can be tested without the parser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "assembler/encoder.hpp"

namespace morvane {

// A literal operand on the parser's value stack: its value and, for a string literal, its raw
// text (owned; released by the rule that consumes it or by the parser's destructor).
struct asm_literal {
    std::uint32_t value;
    std::string* key;
};

// An operand on its way from the parser to the encoder: converted, and for a name or a string
// literal holding its raw text, which ends with the action. The encoder copies the keys it
// keeps.
struct asm_owned_operand {
    std::uint32_t value = 0;
    std::string key;
};

// Each of these takes ownership of `text`.
asm_owned_operand asm_name_operand(std::string* text);
asm_owned_operand asm_register_operand(std::string* text);
asm_owned_operand asm_count_operand(std::string* text);
asm_owned_operand asm_label_operand(std::string* text);
asm_literal asm_boolean_literal_of(std::string* text);
asm_literal asm_integer_literal_of(std::string* text);
asm_literal asm_real_literal_of(std::string* text);
asm_literal asm_string_literal_of(std::string* text);
asm_owned_operand asm_literal_operand(asm_literal literal);

inline asm_owned_operand asm_type_operand(std::uint8_t code) { return {code, {}}; }

// Encodes one line.
template <class... Operands> void asm_emit(assembler_state& state, opcode code, Operands&&... operands) {
    const std::array<asm_owned_operand, sizeof...(Operands)> owned{std::forward<Operands>(operands)...};
    std::array<asm_operand, sizeof...(Operands)> views{};
    for (std::size_t i = 0; i < owned.size(); ++i)
        views[i] = {owned[i].value, owned[i].key};
    asm_encode(state, code, views, key_lifetime::transient);
}

// The thirteen three-register forms, operands in text order (left, right, destination); takes
// ownership of the three texts.
void asm_emit_registers(assembler_state& state, opcode code, std::string* left, std::string* right,
                        std::string* destination);

} // namespace morvane
