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

#include "assembler/instructions.hpp"
#include "assembler/type_words.hpp"

namespace morvane {

// The operand renderers, one per operand kind. Each appends one operand's text to `out`.

inline constexpr char asm_hex_digits[] = "0123456789abcdef";

// "r" and two lower-case hex digits, the leading zero included.
inline void asm_put_register(std::string& out, std::uint8_t reg) {
    const char text[3] = {'r', asm_hex_digits[reg >> 4], asm_hex_digits[reg & 0xF]};
    out.append(text, sizeof text);
}

// stackpopn's count: "0x" and two lower-case hex digits.
inline void asm_put_count(std::string& out, std::uint8_t count) {
    const char text[4] = {'0', 'x', asm_hex_digits[count >> 4], asm_hex_digits[count & 0xF]};
    out.append(text, sizeof text);
}

// A label number in decimal. The compiler's numbers are signed 32-bit, the image's unsigned
// 32-bit; both fit.
inline void asm_put_label(std::string& out, std::int64_t number) {
    char digits[20]; // a sign and up to eleven digits
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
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
#include "assembler/instructions.def"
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
        char text[6];
        const std::size_t n = separator(operand_kind::reg, text);
        text[n] = 'r';
        text[n + 1] = asm_hex_digits[reg >> 4];
        text[n + 2] = asm_hex_digits[reg & 0xF];
        out_.append(text, n + 3);
    }
    void put_count(std::uint8_t count) {
        char text[3];
        out_.append(text, separator(operand_kind::count, text));
        asm_put_count(out_, count);
    }
    void put_label(std::int64_t number) {
        char text[3 + 20]; // the separator, a sign and up to eleven digits
        const std::size_t n = separator(operand_kind::label, text);
        const auto written = std::to_chars(text + n, text + sizeof text, number);
        out_.append(text, written.ptr);
    }
    void put_type(std::uint8_t code) {
        char text[3];
        out_.append(text, separator(operand_kind::type, text));
        asm_put_type(out_, code);
    }
    // A name operand, or a string constant in a literal's place.
    void put_name(std::string_view spelled) {
        char text[3];
        out_.append(text, separator(operand_kind::name, text));
        asm_put_name(out_, spelled);
    }
    // An operand whose text the caller already has: a literal as written, a label number that
    // only a character literal gives, or a placeholder where the dump finds no value.
    void put_text(std::string_view written) {
        char text[3];
        out_.append(text, separator(operand_kind::literal, text));
        out_ += written;
    }

    // Appends the line feed: two after endfunction, whose line is followed by an empty one.
    void end() { out_.append("\n\n", code_ == opcode::op_endfunction ? 2 : 1); }

    // The characters of the line so far, its line feeds included.
    std::size_t length() const { return out_.size() - start_; }

    // Takes the line off again, mnemonic and all.
    void cancel() { out_.resize(start_); }

private:
    // Writes the separator before the operand of the next slot into `text` and returns its
    // length (none before the first: the mnemonic brought its blank). `kind` is what the caller
    // puts there; it must agree with the slot (a type word stands in type and base_type slots,
    // a name also in the literal slot, and any operand may come as ready text).
    std::size_t separator([[maybe_unused]] operand_kind kind, char* text) {
        assert(position_ < layout_.size);
        [[maybe_unused]] const operand_kind slot = layout_.slots[position_].kind;
        assert(kind == slot || kind == operand_kind::literal ||
               (kind == operand_kind::type && slot == operand_kind::base_type) ||
               (kind == operand_kind::name && slot == operand_kind::literal));
        const std::size_t position = position_++;
        if (position == 0)
            return 0;
        if (layout_.slots[position - 1].kind == operand_kind::literal) {
            text[0] = ',';
            text[1] = ' ';
            return 2;
        }
        text[0] = ' ';
        text[1] = ',';
        text[2] = ' ';
        return 3;
    }

    std::string& out_;
    const operand_layout& layout_;
    opcode code_;
    std::size_t start_;
    std::size_t position_ = 0;
};

} // namespace morvane
