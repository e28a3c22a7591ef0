// The one spelling of an assembly line: the mnemonic from the instruction table, then the
// operands in the order of the instruction's layout, each written by the renderer of its kind.
// The compiler's emitters (asm_spelled_line, whose pieces are fixed when they are compiled),
// the disassembler and the dump (asm_line_writer, which takes the opcode as it comes) all write
// their lines from the tables and renderers here, so that the text the assembler reads back and
// the text the tools show cannot drift apart. Header only: the emitters write one line per
// instruction on the compile's hot path.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "formats/instructions.hpp"
#include "assembler/type_words.hpp"
#include "support/short_copy.hpp"

namespace morvane {

// The operand renderers, one per operand kind. Registers, counts and labels are spelled into a
// small buffer, so that the writer spells each with its separator in one go; each returns the
// end of what it wrote.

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

// Two decimal digits for each number below 100, and the powers of ten that fit 32 bits.
inline constexpr auto asm_digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();
inline constexpr std::uint32_t asm_powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                                      100000, 1000000, 10000000, 100000000, 1000000000};

// A label number in decimal: up to asm_label_digits characters. The compiler's numbers are
// signed 32-bit, the image's unsigned 32-bit; both fit. Every label line of a compile spells
// one, so a number of 32 bits is spelled in 32-bit steps, its length found from its bit length
// without a loop; anything else the general conversion spells.
inline constexpr std::size_t asm_label_digits = 20; // a sign and nineteen digits
inline char* asm_spell_label(char* at, std::int64_t number) {
    if (number < 0 || number > std::int64_t{UINT32_MAX}) [[unlikely]]
        return std::to_chars(at, at + asm_label_digits, number).ptr;
    auto value = static_cast<std::uint32_t>(number);
    // log10(2) is about 1233/4096: this is floor(log10) or one more, and the power tells which
    // (value | 1 makes 0 a one-digit number and changes nothing else against even powers).
    const std::uint32_t odd = value | 1u;
    const auto guess = static_cast<std::uint32_t>((32 - std::countl_zero(odd)) * 1233) >> 12;
    const std::uint32_t digits = guess + (odd >= asm_powers_of_ten[guess] ? 1u : 0u);
    char* const end = at + digits;
    char* put = end;
    while (value >= 100) {
        put -= 2;
        std::memcpy(put, &asm_digit_pairs[value % 100 * 2], 2);
        value /= 100;
    }
    if (value >= 10) {
        put -= 2;
        std::memcpy(put, &asm_digit_pairs[value * 2], 2);
    } else {
        *--put = static_cast<char>('0' + value);
    }
    return end;
}

// A name in double quotes; `spelled` is its text as the line carries it (escapes already
// written).
inline void asm_put_name(std::string& out, std::string_view spelled) {
    out += '"';
    out += spelled;
    out += '"';
}

// Each mnemonic followed by the blank that parts it from the first operand, in opcode order.
inline constexpr std::string_view asm_mnemonics_with_blank[] = {
#define INSTRUCTION(mnemonic, code, shape) #mnemonic " ",
#include "formats/instructions.def"
#undef INSTRUCTION
};
static_assert(std::size(asm_mnemonics_with_blank) == std::size(instruction_table));

// A word of at most 16 characters (a mnemonic with its blank, a type word), padded, so that the
// line writer copies it with one fixed-size copy and then counts only its length.
struct asm_padded_word {
    char text[16] = {};
    std::uint8_t size = 0;
};
constexpr asm_padded_word asm_pad_word(std::string_view word) {
    asm_padded_word padded;
    for (std::size_t i = 0; i < word.size() && i < sizeof padded.text; ++i)
        padded.text[i] = word[i];
    padded.size = static_cast<std::uint8_t>(word.size());
    return padded;
}

// asm_mnemonics_with_blank, padded.
inline constexpr auto asm_padded_mnemonics = [] {
    std::array<asm_padded_word, std::size(asm_mnemonics_with_blank)> padded{};
    for (std::size_t i = 0; i < padded.size(); ++i)
        padded[i] = asm_pad_word(asm_mnemonics_with_blank[i]);
    return padded;
}();
static_assert([] {
    for (std::string_view word : asm_mnemonics_with_blank)
        if (word.size() > sizeof asm_padded_word::text)
            return false;
    return true;
}());

// The type word of each code, padded; a code with no word of its own is written "unknown", the
// word of the type the compiler could not settle.
inline constexpr auto asm_padded_type_words = [] {
    std::array<asm_padded_word, 256> padded{};
    for (std::size_t code = 0; code < padded.size(); ++code) {
        const std::string_view word = asm_type_word(static_cast<std::uint8_t>(code));
        padded[code] = asm_pad_word(word.empty() ? asm_type_word(asm_type::unknown) : word);
    }
    return padded;
}();

// Writes one line of one instruction. Operands are put in text order; the layout of the
// instruction decides the separators: a blank after the mnemonic, " , " between operands, and
// ", " after a literal (loadliteral's constant carries no blank before its comma). The line is
// spelled into a small buffer of the writer's own and goes into `out` in one append when it
// ends (or when the writer goes, for a caller that shows a line without its line feed): the
// emitters write every line of a compile through here, and one append a line costs a fraction
// of one append an operand. A name or literal longer than the buffer goes into `out` directly,
// after what the buffer holds.
class asm_line_writer {
public:
    // Spells the mnemonic, and the blank after it when operands follow.
    asm_line_writer(std::string& out, opcode code)
        : out_(out), layout_(asm_layout(code)), code_(code), start_(out.size()) {
        const asm_padded_word& head = asm_padded_mnemonics[static_cast<std::uint8_t>(code) - first_opcode];
        std::memcpy(at_, head.text, sizeof head.text);
        at_ += layout_.size == 0 ? head.size - 1 : head.size;
    }
    asm_line_writer(const asm_line_writer&) = delete;
    asm_line_writer& operator=(const asm_line_writer&) = delete;
    ~asm_line_writer() {
        if (at_ != buffer_)
            flush();
    }

    void put_register(std::uint8_t reg) { at_ = asm_spell_register(separator(operand_kind::reg, room(3 + 3)), reg); }
    void put_count(std::uint8_t count) { at_ = asm_spell_count(separator(operand_kind::count, room(3 + 4)), count); }
    void put_label(std::int64_t number) {
        at_ = asm_spell_label(separator(operand_kind::label, room(3 + asm_label_digits)), number);
    }
    // The type word of `code` (asm_padded_type_words).
    void put_type(std::uint8_t code) {
        const asm_padded_word& word = asm_padded_type_words[code];
        char* at = separator(operand_kind::type, room(3 + sizeof word.text));
        std::memcpy(at, word.text, sizeof word.text);
        at_ = at + word.size;
    }
    // A name operand, or a string constant in a literal's place, in double quotes; `spelled` is
    // its text as the line carries it (escapes already written).
    void put_name(std::string_view spelled) {
        at_ = separator(operand_kind::name, room(3 + 1));
        *at_++ = '"';
        put_bytes(spelled.data(), spelled.size());
        put_bytes("\"", 1);
    }
    // An operand whose text the caller already has: a literal as written, a label number that
    // only a character literal gives, or a placeholder where the dump finds no value.
    void put_text(std::string_view written) {
        at_ = separator(operand_kind::literal, room(3));
        put_bytes(written.data(), written.size());
    }

    // Appends the line feed, two after endfunction, whose line is followed by an empty one; the
    // line is in `out` from here on.
    void end() {
        put_bytes("\n\n", code_ == opcode::op_endfunction ? 2 : 1);
        flush();
    }

    // The characters of the line so far, its line feeds included.
    std::size_t length() const { return out_.size() - start_ + static_cast<std::size_t>(at_ - buffer_); }

    // Takes the line off again, mnemonic and all.
    void cancel() {
        at_ = buffer_;
        out_.resize(start_);
    }

private:
    // Room for the longest line of fixed-size operands (a mnemonic and three separated operands
    // of up to twenty characters) and for most names and literals.
    static constexpr std::size_t buffer_size = 128;

    // The free buffer from at_ on, at least `size` bytes of it (at most buffer_size).
    char* room(std::size_t size) {
        if (static_cast<std::size_t>(buffer_ + buffer_size - at_) < size)
            flush();
        return at_;
    }
    void put_bytes(const char* bytes, std::size_t size) {
        if (static_cast<std::size_t>(buffer_ + buffer_size - at_) < size) {
            flush();
            if (size > buffer_size) {
                out_.append(bytes, size);
                return;
            }
        }
        copy_short(at_, bytes, size);
        at_ += size;
    }
    void flush() {
        // Emptied first: when the append runs out of memory, the writer's destructor, run on the
        // way out, finds nothing to append again (a second throw there would end the process).
        const auto size = static_cast<std::size_t>(at_ - buffer_);
        at_ = buffer_;
        out_.append(buffer_, size);
    }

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

    std::string& out_;
    const operand_layout& layout_;
    opcode code_;
    std::size_t start_;
    std::size_t position_ = 0;
    char buffer_[buffer_size];
    char* at_ = buffer_;
};

// The operands of a line spelled by asm_spelled_line, one type per operand kind, so that the
// kinds of a line are checked against its instruction's layout when the emitter is compiled.
namespace asm_piece {
struct reg {
    std::uint8_t number;
};
struct count {
    std::uint8_t value;
};
struct label {
    std::int64_t number;
};
// A type word (asm_padded_type_words), in a type or base_type slot.
struct type {
    std::uint8_t code;
};
// A name, or a string constant in a literal's place, in double quotes; `spelled` as the line
// carries it (escapes already written).
struct name {
    std::string_view spelled;
};
// An operand whose text the caller already has: a literal as written.
struct text {
    std::string_view written;
};
} // namespace asm_piece

// "rNN" for each register number, and a fourth byte that the next piece writes over, so that a
// register is spelled with one four-byte copy.
inline constexpr auto asm_register_words = [] {
    std::array<std::array<char, 4>, 256> words{};
    for (std::size_t reg = 0; reg < words.size(); ++reg)
        words[reg] = {'r', asm_hex_digits[reg >> 4], asm_hex_digits[reg & 0xF], ' '};
    return words;
}();

// One line of the instruction `Code`, spelled whole into a buffer of its own and handed over
// in one append: the line shapes of the compiler's emitters. It writes the same text as
// asm_line_writer from the same tables (the tests compare the two for every shape), but the
// mnemonic, its blank, the separators and the line feeds are constants of the instruction, so
// a line of fixed-size operands is a few stores of known size and place. `Limit` is the longest
// line the caller accepts; a longer one is measured but not spelled whole (length() says so).
template <std::size_t Limit>
class asm_spelled_line {
public:
    template <opcode Code, typename... Operands>
    void spell(const Operands&... operands) {
        bool too_long = false;
        char* at = spell_at<Code>(text_, too_long, operands...);
        length_ = too_long ? Limit + 1 : static_cast<std::size_t>(at - text_);
    }

    // One more line of fixed-size operands after the line spelled, which must not be too long:
    // both go into the text in one append.
    template <opcode Code, typename... Operands>
    void spell_next(const Operands&... operands) {
        static_assert((fixed_size<Operands> && ...));
        assert(length_ <= Limit);
        bool too_long = false;
        char* at = spell_at<Code>(text_ + length_, too_long, operands...);
        length_ = static_cast<std::size_t>(at - text_);
    }

    // Two lines of fixed-size operands (registers, counts, labels, type words) spelled one after
    // the other, for a caller that always writes them together: they go into the text in one
    // append. Such lines are never too long.
    template <opcode First, opcode Second, typename... FirstOperands, typename... SecondOperands>
    void spell_pair(const std::tuple<FirstOperands...>& first, const std::tuple<SecondOperands...>& second) {
        static_assert((fixed_size<FirstOperands> && ...) && (fixed_size<SecondOperands> && ...));
        bool too_long = false;
        char* at = std::apply([&](const auto&... o) { return spell_at<First>(text_, too_long, o...); }, first);
        at = std::apply([&](const auto&... o) { return spell_at<Second>(at, too_long, o...); }, second);
        length_ = static_cast<std::size_t>(at - text_);
    }

    // The characters of the line, its line feeds included; more than Limit when it is too long
    // to be kept, and then data() holds no whole line.
    std::size_t length() const { return length_; }
    const char* data() const { return text_; }

private:
    // Room for a line of Limit characters and for what the pieces after the last of them may
    // write past it: the longest run of fixed-size pieces (a mnemonic's or a type word's
    // sixteen-byte copy, separators, registers, a label, the line feeds) is below 128 bytes,
    // and two lines of them (spell_pair) fit in Limit.
    static constexpr std::size_t slack = 128;

    template <typename Operand>
    static constexpr bool fixed_size = !std::is_same_v<Operand, asm_piece::name> && !std::is_same_v<Operand, asm_piece::text>;

    // Spells one line at `at` and returns its end. The cursor is a local, not a member, so that
    // it stays in a register: the bytes written through it could otherwise be the member itself.
    template <opcode Code, typename... Operands>
    [[gnu::always_inline]] static char* spell_at(char* at, bool& too_long, const Operands&... operands) {
        constexpr operand_layout layout = asm_layout(Code);
        static_assert(sizeof...(Operands) == layout.size, "one operand for each slot of the instruction");
        constexpr asm_padded_word head = asm_padded_mnemonics[static_cast<std::uint8_t>(Code) - first_opcode];
        std::memcpy(at, head.text, sizeof head.text);
        at += layout.size == 0 ? head.size - 1 : head.size;
        at = put_all<layout>(at, too_long, std::index_sequence_for<Operands...>{}, operands...);
        std::memcpy(at, "\n\n", 2);
        return at + (Code == opcode::op_endfunction ? 2 : 1);
    }

    template <operand_layout Layout, std::size_t... Index, typename... Operands>
    [[gnu::always_inline]] static char* put_all(char* at, bool& too_long, std::index_sequence<Index...>,
                                                const Operands&... operands) {
        ((at = put<Layout.slots[Index].kind>(put_separator<Layout, Index>(at), too_long, operands)), ...);
        return at;
    }

    // The separator before the operand of slot `Index`: none before the first (the mnemonic
    // brought its blank), ", " after a literal, " , " after any other operand.
    template <operand_layout Layout, std::size_t Index>
    [[gnu::always_inline]] static char* put_separator(char* at) {
        if constexpr (Index > 0) {
            constexpr bool after_literal = Layout.slots[Index - 1].kind == operand_kind::literal;
            std::memcpy(at, after_literal ? ",   " : " ,  ", 4);
            at += after_literal ? 2 : 3;
        }
        return at;
    }

    template <operand_kind Slot>
    static char* put(char* at, bool&, asm_piece::reg operand) {
        static_assert(Slot == operand_kind::reg);
        std::memcpy(at, asm_register_words[operand.number].data(), 4);
        return at + 3;
    }
    template <operand_kind Slot>
    static char* put(char* at, bool&, asm_piece::count operand) {
        static_assert(Slot == operand_kind::count);
        return asm_spell_count(at, operand.value);
    }
    template <operand_kind Slot>
    static char* put(char* at, bool&, asm_piece::label operand) {
        static_assert(Slot == operand_kind::label);
        return asm_spell_label(at, operand.number);
    }
    template <operand_kind Slot>
    static char* put(char* at, bool&, asm_piece::type operand) {
        static_assert(Slot == operand_kind::type || Slot == operand_kind::base_type);
        const asm_padded_word& word = asm_padded_type_words[operand.code];
        std::memcpy(at, word.text, sizeof word.text);
        return at + word.size;
    }
    template <operand_kind Slot>
    static char* put(char* at, bool& too_long, asm_piece::name operand) {
        static_assert(Slot == operand_kind::name || Slot == operand_kind::literal);
        *at++ = '"';
        at = put_bytes(at, too_long, operand.spelled);
        *at++ = '"';
        return at;
    }
    // Ready text stands in any slot, as with asm_line_writer::put_text.
    template <operand_kind>
    static char* put(char* at, bool& too_long, asm_piece::text operand) {
        return put_bytes(at, too_long, operand.written);
    }

    // A text longer than the whole line may be is not copied: the line is too long whatever
    // else it holds. Any shorter one fits, with the fixed-size pieces around it, in the slack.
    static char* put_bytes(char* at, bool& too_long, std::string_view bytes) {
        if (bytes.size() > Limit) [[unlikely]] {
            too_long = true;
            return at;
        }
        if (bytes.size() <= 16)
            copy_short(at, bytes.data(), bytes.size());
        else
            std::memcpy(at, bytes.data(), bytes.size());
        return at + bytes.size();
    }

    char text_[Limit + slack];
    std::size_t length_ = 0;
};

} // namespace morvane
