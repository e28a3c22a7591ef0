// The encoder and the operand conversions.
#include "assembler/encoder.hpp"

#include <array>
#include <bit>

#include "frontend/literal_values.hpp"
#include "support/bytes.hpp"

namespace morvane {
namespace {

// The value of a hexadecimal digit; the lexer lets no other byte into a register's text.
std::uint8_t hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

// The byte that a backslash followed by `after` stands for, if that is an escape.
bool escaped_byte(char after, char& byte) {
    switch (after) {
    case '"': byte = '"'; return true;
    case '\'': byte = '\''; return true;
    case '\\': byte = '\\'; return true;
    case 'b': byte = '\b'; return true;
    case 'f': byte = '\f'; return true;
    case 'n': byte = '\n'; return true;
    case 'r': byte = '\r'; return true;
    case 't': byte = '\t'; return true;
    default: return false;
    }
}

} // namespace

void asm_encode(assembler_state& state, opcode code, std::span<const asm_operand> operands) {
    const instruction_info& row = asm_instruction(code);
    const std::uint32_t index = state.instruction_count;
    std::array<std::uint8_t, 3> bytes{};
    std::uint32_t word = 0;
    const operand_layout layout = asm_layout(row.shape);
    for (std::size_t i = 0; i < layout.size && i < operands.size(); ++i) {
        const asm_operand& operand = operands[i];
        switch (layout.slots[i].field) {
        case operand_field::byte0: bytes[0] = static_cast<std::uint8_t>(operand.value); break;
        case operand_field::byte1: bytes[1] = static_cast<std::uint8_t>(operand.value); break;
        case operand_field::byte2: bytes[2] = static_cast<std::uint8_t>(operand.value); break;
        case operand_field::word: word = operand.value; break;
        case operand_field::none: break;
        }
        // A string literal is a name as well; its value is 0.
        if (!operand.key.empty())
            state.name_refs[operand.key].push_back(index);
        if (layout.slots[i].kind == operand_kind::label) {
            state.label_refs[operand.value].push_back(index);
            if (row.shape == operand_shape::label_definition)
                state.label_positions[operand.value] = index;
        }
    }
    if (row.shape == operand_shape::function_header)
        state.function_starts.push_back(index);

    put_u8(state.code_buffer, bytes[0]);
    put_u8(state.code_buffer, bytes[1]);
    put_u8(state.code_buffer, bytes[2]);
    put_u8(state.code_buffer, static_cast<std::uint8_t>(code));
    put_u32(state.code_buffer, word);
    ++state.instruction_count;
}

std::uint8_t asm_register_number(std::string_view text) {
    std::uint8_t value = 0;
    for (char c : text.substr(text.empty() ? 0 : 1))
        value = static_cast<std::uint8_t>(value * 16u + hex_digit(c));
    return value;
}

std::uint8_t asm_argument_count(std::string_view text) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(read_integer(text, 16)) & 0xFFu);
}

std::uint32_t asm_label_number(std::string_view text) {
    return static_cast<std::uint32_t>(integer_literal_value(text));
}

std::uint32_t asm_integer_literal(std::string_view text) {
    return static_cast<std::uint32_t>(integer_literal_value(text));
}

std::uint32_t asm_real_literal(std::string_view text) {
    return std::bit_cast<std::uint32_t>(real_literal_value(text));
}

std::uint32_t asm_boolean_literal(std::string_view text) { return boolean_literal_value(text) ? 1u : 0u; }

std::string asm_unescape_name(std::string_view raw) {
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
        raw = raw.substr(1, raw.size() - 2);
    std::string name;
    name.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char escaped = 0;
        if (raw[i] == '\\' && i + 1 < raw.size() && escaped_byte(raw[i + 1], escaped)) {
            name.push_back(escaped);
            ++i;
        } else {
            // The lexer lets no other backslash into a string literal; a state built by hand
            // keeps it as written.
            name.push_back(raw[i]);
        }
    }
    return name;
}

} // namespace morvane
