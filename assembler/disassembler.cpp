// The disassembler. It first proves that the image is one the assembler could have written
// (fields it leaves 0 are 0, every name and label operand is listed exactly where the tables
// say, the tables stand in first-use order), so that its text reassembles to the same bytes.
#include "assembler/disassembler.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "assembler/encoder.hpp"
#include "assembler/type_words.hpp"
#include "support/format.hpp"

namespace morvane {
namespace {

// The escape letter of a byte that may stand either raw or escaped in a string literal, or 0.
char optional_escape(char c) {
    switch (c) {
    case '\'': return '\'';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
    }
}

// A character literal of one or four bytes whose value is `value`. The literal's value adds
// its bytes as signed numbers, value = ((b0 * 256 + b1) * 256 + b2) * 256 + b3 modulo 2^32, so
// each byte is fixed from the low end: b3 is the low byte, then (value - signed b3) / 256 gives
// the rest. A 0 byte (the assembler stops at it) or a single quote (it ends the literal) makes
// the value unwritable.
std::optional<std::string> character_text(std::uint32_t value) {
    std::string bytes;
    if (value >= 0xFFFFFF80u) {
        bytes.push_back(static_cast<char>(value & 0xFFu)); // one byte, sign-extended
    } else {
        bytes.resize(4);
        std::uint32_t rest = value;
        for (std::size_t i = 4; i-- > 0;) {
            const auto byte = static_cast<signed char>(rest & 0xFFu);
            bytes[i] = static_cast<char>(byte);
            rest = (rest - static_cast<std::uint32_t>(static_cast<std::int32_t>(byte))) >> 8;
        }
    }
    if (bytes.find('\0') != std::string::npos || bytes.find('\'') != std::string::npos)
        return std::nullopt;
    std::string text = "'" + bytes + "'";
    if (asm_integer_literal(text) != value)
        return std::nullopt;
    return text;
}

// The literal of a loadliteral without a string: a real for a real-typed load and a boolean for
// a boolean-typed one where the value allows, an integer otherwise.
std::optional<std::string> literal_text(std::uint8_t type, std::uint32_t word) {
    if (type == asm_type::real)
        if (auto real = asm_real_text(word))
            return real;
    if (type == asm_type::boolean && word <= 1)
        return std::string(word == 1 ? "true" : "false");
    return asm_integer_text(word);
}

class disassembler {
public:
    explicit disassembler(const decoded_image& image) : image_(image) {}

    disassembly run() {
        disassembly result;
        if (spell_names(result.error) && write_code(result.text, result.error) && check_order(result.error) &&
            check_labels(result.error))
            check_functions(result.error);
        if (!result.ok())
            result.text.clear();
        return result;
    }

private:
    // Entries with the same name get spellings 0, 1, 2, ... in table order.
    bool spell_names(std::string& error) {
        std::unordered_map<std::string_view, std::uint32_t> uses;
        for (std::size_t e = 0; e < image_.names.size(); ++e) {
            const std::string& name = image_.names[e].name;
            auto quoted = asm_quote_name(name, uses[name]++);
            if (!quoted) {
                error = format_text("name table entry %zu repeats a name more often than it has spellings", e);
                return false;
            }
            spelled_.push_back(std::move(*quoted));
        }
        return true;
    }

    bool write_code(std::string& text, std::string& error) {
        for (std::size_t i = 0; i < image_.code.size(); ++i)
            if (!write_instruction(static_cast<std::uint32_t>(i), text, error))
                return false;
        return true;
    }

    bool write_instruction(std::uint32_t index, std::string& text, std::string& error) {
        const image_instruction& instruction = image_.code[index];
        const instruction_info& row = *instruction.info;
        const operand_layout layout = asm_layout(row.shape);
        const auto fail = [&](const std::string& reason) {
            error = format_text("instruction %u (%.*s): ", index, static_cast<int>(row.mnemonic.size()),
                           row.mnemonic.data()) + reason;
            return false;
        };

        bool used[4] = {false, false, false, false}; // bytes 0 to 2 and the word
        for (const operand_slot& slot : layout.operands())
            if (slot.field != operand_field::none)
                used[static_cast<std::size_t>(slot.field)] = true;
        for (std::size_t b = 0; b < 3; ++b)
            if (!used[b] && instruction.byte(b) != 0)
                return fail(format_text("unused byte %zu is %u, not 0", b, instruction.byte(b)));
        if (!used[3] && instruction.word() != 0)
            return fail(format_text("unused word is %u, not 0", instruction.word()));

        const bool takes_name = asm_has_operand(row.shape, operand_kind::name);
        const bool may_take_name = takes_name || asm_has_operand(row.shape, operand_kind::literal);
        if (takes_name && instruction.name_entry == no_entry)
            return fail("it is listed under no name");
        if (!may_take_name && instruction.name_entry != no_entry)
            return fail(format_text("it takes no name but is listed under name table entry %u", instruction.name_entry));
        const bool takes_label = asm_has_operand(row.shape, operand_kind::label);
        if (takes_label && instruction.label_entry == no_entry)
            return fail("it is listed under no label");
        if (!takes_label && instruction.label_entry != no_entry)
            return fail(format_text("it takes no label but is listed under label %u",
                               image_.label_references[instruction.label_entry].number));

        text.append(row.mnemonic);
        const char* separator = " ";
        for (const operand_slot& slot : layout.operands()) {
            text += separator;
            separator = " , ";
            const std::uint32_t value = instruction.field(slot.field);
            switch (slot.kind) {
            case operand_kind::name: text += spelled_[instruction.name_entry]; break;
            case operand_kind::type:
            case operand_kind::base_type: {
                const auto code = static_cast<std::uint8_t>(value);
                const std::string_view word = asm_type_word(code);
                if (word.empty())
                    return fail(format_text("type code %u has no type word", code));
                if (slot.kind == operand_kind::base_type && !asm_is_base_type(code))
                    return fail(format_text("type code %u is not a base type", code));
                text += word;
                break;
            }
            case operand_kind::reg: text += format_text("r%.2x", value); break;
            case operand_kind::count: text += format_text("0x%.2x", value); break;
            case operand_kind::literal: {
                // The compiler writes ", " after the literal, with no blank before the comma.
                separator = ", ";
                if (instruction.name_entry != no_entry) {
                    if (value != 0)
                        return fail(format_text("a string constant's word is %u, not 0", value));
                    text += spelled_[instruction.name_entry];
                    break;
                }
                auto literal = literal_text(static_cast<std::uint8_t>(instruction.byte(1)), value);
                if (!literal)
                    return fail(format_text("word %u cannot be written as a literal", value));
                text += *literal;
                break;
            }
            case operand_kind::label: {
                const std::uint32_t number = image_.label_references[instruction.label_entry].number;
                auto literal = asm_integer_text(number);
                if (!literal)
                    return fail(format_text("label %u cannot be written as a literal", number));
                text += *literal;
                break;
            }
            }
        }
        // The compiler follows each function with an empty line.
        text += row.code == opcode::op_endfunction ? "\n\n" : "\n";
        return true;
    }

    // The assembler lists names and label numbers in the order of their first use.
    bool check_order(std::string& error) {
        for (std::size_t e = 1; e < image_.names.size(); ++e)
            if (image_.names[e].instructions.front() < image_.names[e - 1].instructions.front()) {
                error = format_text("name table entry %zu is first used by instruction %u, before entry %zu", e,
                               image_.names[e].instructions.front(), e - 1);
                return false;
            }
        const auto& refs = image_.label_references;
        for (std::size_t e = 1; e < refs.size(); ++e)
            if (refs[e].instructions.front() < refs[e - 1].instructions.front()) {
                error = format_text("label %u is first used by instruction %u, before label %u, which the label "
                               "reference table lists first",
                               refs[e].number, refs[e].instructions.front(), refs[e - 1].number);
                return false;
            }
        return true;
    }

    // The label table must be what the label instructions give: each number once, in the order
    // of its first definition, at its last definition.
    bool check_labels(std::string& error) {
        std::unordered_map<std::uint32_t, std::uint32_t> last; // label number -> its last label instruction
        std::vector<std::uint32_t> order;                       // label numbers by first definition
        for (std::size_t i = 0; i < image_.code.size(); ++i)
            if (image_.code[i].info->shape == operand_shape::label_definition) {
                const std::uint32_t number = *image_.label_of(static_cast<std::uint32_t>(i));
                if (last.insert_or_assign(number, static_cast<std::uint32_t>(i)).second)
                    order.push_back(number);
            }
        for (std::size_t e = 0; e < image_.labels.size(); ++e) {
            const image_label& label = image_.labels[e];
            const auto found = last.find(label.number);
            if (found == last.end()) {
                error = format_text("label table lists label %u, which no label instruction defines", label.number);
                return false;
            }
            if (found->second != label.instruction) {
                error = format_text("label table puts label %u at instruction %u, but its last label instruction is %u",
                               label.number, label.instruction, found->second);
                return false;
            }
            if (order[e] != label.number) {
                error = format_text("label table entry %zu is label %u, but label %u is defined first", e, label.number,
                               order[e]);
                return false;
            }
        }
        if (image_.labels.size() < order.size()) {
            const std::uint32_t missing = order[image_.labels.size()];
            error = format_text("label table lacks label %u, defined by instruction %u", missing, last[missing]);
            return false;
        }
        return true;
    }

    // The function table must list exactly the beginfunction instructions.
    bool check_functions(std::string& error) {
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < image_.code.size(); ++i)
            if (image_.code[i].info->shape == operand_shape::function_header)
                expected.push_back(static_cast<std::uint32_t>(i));
        const auto& listed = image_.functions;
        for (std::size_t k = 0; k < std::max(expected.size(), listed.size()); ++k) {
            if (k < expected.size() && k < listed.size() && expected[k] == listed[k])
                continue;
            if (k < expected.size() && (k >= listed.size() || listed[k] > expected[k]))
                error = format_text("function table lacks the beginfunction at instruction %u", expected[k]);
            else
                error = format_text("function table lists instruction %u, which is not a beginfunction", listed[k]);
            return false;
        }
        return true;
    }

    const decoded_image& image_;
    std::vector<std::string> spelled_;
};

} // namespace

std::optional<std::string> asm_quote_name(std::string_view name, std::uint32_t spelling) {
    std::string quoted = "\"";
    quoted.reserve(name.size() + 2);
    std::uint32_t choice = 0; // index of the next byte that has two spellings
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
            continue;
        }
        const char letter = optional_escape(c);
        if (letter == 0) {
            quoted += c;
            continue;
        }
        const bool flipped = choice < 32 && ((spelling >> choice) & 1u) != 0;
        ++choice;
        const bool escaped = (c == '\'') == flipped; // spelling 0 leaves only the quote bare
        if (escaped) {
            quoted += '\\';
            quoted += letter;
        } else {
            quoted += c;
        }
    }
    if (choice < 32 && (spelling >> choice) != 0)
        return std::nullopt;
    quoted += '"';
    return quoted;
}

std::optional<std::string> asm_integer_text(std::uint32_t value) {
    if (value <= 0x7FFFFFFFu)
        return std::to_string(value);
    return character_text(value);
}

std::optional<std::string> asm_real_text(std::uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    if ((bits >> 31) != 0 || !std::isfinite(value))
        return std::nullopt;
    char buffer[64];
    const auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (status != std::errc())
        return std::nullopt;
    std::string text(buffer, end);
    // A real literal needs a point or an exponent.
    if (text.find_first_of(".e") == std::string::npos)
        text += '.';
    if (asm_real_literal(text) != bits)
        return std::nullopt;
    return text;
}

disassembly asm_disassemble(const decoded_image& image) { return disassembler(image).run(); }

disassembly asm_disassemble(std::string_view image_bytes) {
    image_read_result read = asm_read_image(image_bytes);
    if (!read.ok())
        return {{}, std::move(read.error)};
    return asm_disassemble(read.image);
}

} // namespace morvane
