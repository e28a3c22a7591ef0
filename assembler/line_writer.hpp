// The one spelling of an assembly line: the mnemonic from the instruction table, then the
// operands in the order of the instruction's layout, each written by the renderer of its kind.
// The compiler's emitters, the disassembler and the dump all write their lines here, so that
// the text the assembler reads back and the text the tools show cannot drift apart. Header
// only: the emitters write one line per instruction on the compile's hot path.
#pragma once

#include <cassert>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/instructions.hpp"
#include "assembler/type_words.hpp"

namespace morvane {

// The operand renderers, one per operand kind. Registers, counts and labels are spelled into a
// small buffer, so that the writer appends each with its separator in one go; each returns the
// end of what it wrote. Names, type words and literals are appended to the line itself.

inline constexpr char asm_hex_digits[] = "0123456789abcdef";

// "r" and two lower-case hex digits, the leading zero included: three characters.
inline char* asm_spell_register(char* at, std::uint8_t reg) {
    at[0] = 'r';
    at[1] = asm_hex_digits[reg >> 4];
    at[2] = asm_hex_digits[reg & 0xF];
    return at + 3;
}

// stackpopn's count: "0x" and two lower-case hex digits, four characters.
inline char* asm_spell_count(char* at, std::uint8_t count) {
    at[0] = '0';
    at[1] = 'x';
    at[2] = asm_hex_digits[count >> 4];
    at[3] = asm_hex_digits[count & 0xF];
    return at + 4;
}

// A label number in decimal: up to asm_label_digits characters. The compiler's numbers are
// signed 32-bit, the image's unsigned 32-bit; both fit.
inline constexpr std::size_t asm_label_digits = 20; // a sign and nineteen digits
inline char* asm_spell_label(char* at, std::int64_t number) {
    return std::to_chars(at, at + asm_label_digits, number).ptr;
}

// A name in double quotes; `spelled` is its text as the line carries it (escapes already
// written).
inline void asm_put_name(std::string& out, std::string_view spelled) {
    out += '"';
    out += spelled;
    out += '"';
}

// The type word of a type code. A code with no word of its own is written "unknown", the word
// of the type the compiler could not settle.
inline void asm_put_type(std::string& out, std::uint8_t code) {
    const std::string_view word = asm_type_word(code);
    out += word.empty() ? asm_type_word(asm_type::unknown) : word;
}

// Each mnemonic followed by the blank that parts it from the first operand, in opcode order.
inline constexpr std::string_view asm_mnemonics_with_blank[] = {
#define INSTRUCTION(mnemonic, code, shape) #mnemonic " ",
#include "formats/instructions.def"
#undef INSTRUCTION
};
static_assert(std::size(asm_mnemonics_with_blank) == std::size(instruction_table));

// Writes one line of one instruction. Operands are put in text order; the layout of the
// instruction decides the separators: a blank after the mnemonic, " , " between operands, and
// ", " after a literal (loadliteral's constant carries no blank before its comma). Each put
// appends its separator and its operand together where it can: the emitters write every line
// of a compile through here.
class asm_line_writer {
public:
    // Appends the mnemonic, and the blank after it when operands follow.
    asm_line_writer(std::string& out, opcode code)
        : out_(out), layout_(asm_layout(code)), code_(code), start_(out.size()) {
        const std::string_view head = asm_mnemonics_with_blank[static_cast<std::uint8_t>(code) - first_opcode];
        out_.append(head.data(), layout_.size == 0 ? head.size() - 1 : head.size());
    }

    void put_register(std::uint8_t reg) {
        char text[3 + 3];
        append(text, asm_spell_register(separator(operand_kind::reg, text), reg));
    }
    void put_count(std::uint8_t count) {
        char text[3 + 4];
        append(text, asm_spell_count(separator(operand_kind::count, text), count));
    }
    void put_label(std::int64_t number) {
        char text[3 + asm_label_digits];
        append(text, asm_spell_label(separator(operand_kind::label, text), number));
    }
    void put_type(std::uint8_t code) {
        char text[3];
        append(text, separator(operand_kind::type, text));
        asm_put_type(out_, code);
    }
    // A name operand, or a string constant in a literal's place.
    void put_name(std::string_view spelled) {
        char text[3];
        append(text, separator(operand_kind::name, text));
        asm_put_name(out_, spelled);
    }
    // An operand whose text the caller already has: a literal as written, a label number that
    // only a character literal gives, or a placeholder where the dump finds no value.
    void put_text(std::string_view written) {
        char text[3];
        append(text, separator(operand_kind::literal, text));
        out_ += written;
    }

    // Appends the line feed: two after endfunction, whose line is followed by an empty one.
    void end() { out_.append("\n\n", code_ == opcode::op_endfunction ? 2 : 1); }

    // The characters of the line so far, its line feeds included.
    std::size_t length() const { return out_.size() - start_; }

    // Takes the line off again, mnemonic and all.
    void cancel() { out_.resize(start_); }

private:
    // Writes the separator before the operand of the next slot at `text` and returns its end
    // (none before the first: the mnemonic brought its blank). `kind` is what the caller puts
    // there; it must agree with the slot (a type word stands in type and base_type slots, a name
    // also in the literal slot, and any operand may come as ready text).
    char* separator([[maybe_unused]] operand_kind kind, char* text) {
        assert(position_ < layout_.size);
        [[maybe_unused]] const operand_kind slot = layout_.slots[position_].kind;
        assert(kind == slot || kind == operand_kind::literal ||
               (kind == operand_kind::type && slot == operand_kind::base_type) ||
               (kind == operand_kind::name && slot == operand_kind::literal));
        const std::size_t position = position_++;
        if (position == 0)
            return text;
        if (layout_.slots[position - 1].kind == operand_kind::literal) {
            text[0] = ',';
            text[1] = ' ';
            return text + 2;
        }
        text[0] = ' ';
        text[1] = ',';
        text[2] = ' ';
        return text + 3;
    }

    void append(const char* text, const char* end) { out_.append(text, static_cast<std::size_t>(end - text)); }

    std::string& out_;
    const operand_layout& layout_;
    opcode code_;
    std::size_t start_;
    std::size_t position_ = 0;
};

} // namespace morvane
