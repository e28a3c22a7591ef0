// The disassembler: a bytecode image back to assembly text, one line per instruction in the
// compiler's line format, with names and label numbers restored from the tables. Assembling its
// text gives the same image byte for byte; an image that no text assembles to is refused with
// the reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/image.hpp"

namespace morvane {

struct disassembly {
    std::string text;  // complete only when error is empty
    std::string error; // one line, no line end
    bool ok() const { return error.empty(); }
};

[[nodiscard]] disassembly asm_disassemble(std::string_view image_bytes);
[[nodiscard]] disassembly asm_disassemble(const decoded_image& image);

// The text between the quotes of a string operand that the lexer reads back as one literal
// standing for exactly the bytes of `name`: double quote and backslash escaped, the other bytes
// of the escape list spelled one of their two ways. Spelling 0 escapes b, f, n, r and t and
// leaves the single quote bare; spelling s flips the choice for the k-th such byte wherever bit
// k of s is set, so that two name table entries with the same name get different keys. Returns
// nothing when the name has fewer spellings than `spelling` + 1.
std::optional<std::string> asm_name_spelling(std::string_view name, std::uint32_t spelling = 0);

// The same spelling as the whole string operand, quotes included.
std::optional<std::string> asm_quote_name(std::string_view name, std::uint32_t spelling = 0);

// An integer literal that the assembler reads as `value`: decimal up to 2147483647, above that a
// character literal; nothing when no literal gives the value.
std::optional<std::string> asm_integer_text(std::uint32_t value);

// A real literal whose single-precision value has the bit pattern `bits`: the shortest decimal
// form; nothing for a negative number, an infinity or a NaN, which no real literal gives.
std::optional<std::string> asm_real_text(std::uint32_t bits);

} // namespace morvane
