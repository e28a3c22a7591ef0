// Adopting and converting the token texts of the reference grammar.
#include "tests/assembler/reference/parse_actions.hpp"

#include <memory>

namespace morvane {

// Puts the raw text under a unique_ptr before using it, so the string is deleted whether the
// function returns or throws. A name keeps its characters: they are moved into the key, the
// emptied string is deleted on return, and the value stays 0.
asm_owned_operand asm_name_operand(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {0, std::move(*owned)};
}

asm_owned_operand asm_register_operand(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_register_number(*owned), {}};
}

asm_owned_operand asm_count_operand(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_argument_count(*owned), {}};
}

asm_owned_operand asm_label_operand(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_label_number(*owned), {}};
}

asm_literal asm_boolean_literal_of(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_boolean_literal(*owned), nullptr};
}

asm_literal asm_integer_literal_of(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_integer_literal(*owned), nullptr};
}

asm_literal asm_real_literal_of(std::string* text) {
    std::unique_ptr<std::string> owned(text);
    return {asm_real_literal(*owned), nullptr};
}

// A string constant's value is 0: the consumer finds the text through the name table.
asm_literal asm_string_literal_of(std::string* text) { return {0, text}; }

// Adopts the key that asm_string_literal_of only passed on. Boolean, integer and real literals
// arrive with a null key and yield an empty string, so the null test has to come before the
// dereference.
asm_owned_operand asm_literal_operand(asm_literal literal) {
    std::unique_ptr<std::string> owned(literal.key);
    return {literal.value, owned ? std::move(*owned) : std::string()};
}

// Each text is deleted by its own conversion, so the three pointers must be distinct strings even
// when a line names one register twice.
void asm_emit_registers(assembler_state& state, opcode code, std::string* left, std::string* right,
                        std::string* destination) {
    asm_emit(state, code, asm_register_operand(left), asm_register_operand(right), asm_register_operand(destination));
}

} // namespace morvane
