// The readable listing of a container and the helpers that both listings share: the symbol
// kinds, the assembly line split, the placement of source lines in the code, and the reading of
// each instruction's operands (names and labels from the tables), written as a line by the
// assembler's line writer.
#include "tools/container_dump.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "assembler/disassembler.hpp"
#include "assembler/line_writer.hpp"
#include "assembler/type_words.hpp"

namespace morvane::tools {

std::optional<dump_input> dump_decode(std::string_view bytes, std::string& error) {
    dump_input input;
    input.size = bytes.size();
    auto contents = read_container(bytes, error);
    if (!contents)
        return std::nullopt;
    input.contents = std::move(*contents);
    if (!input.contents.image.empty()) {
        image_read_result read = asm_read_image(input.contents.image);
        if (!read.ok()) {
            error = "image: " + read.error;
            return std::nullopt;
        }
        input.image = std::move(read.image);
    }
    return input;
}

std::string_view dump_kind_name(symbol_kind kind) {
    switch (kind) {
    case symbol_kind::type: return "type";
    case symbol_kind::variable: return "variable";
    case symbol_kind::function: return "function";
    case symbol_kind::native: return "native";
    }
    return "?";
}

bool dump_is_native(const record_list& records) {
    // A native's one record is its header: "native function ..." or "constant native function ...".
    if (records.empty())
        return false;
    const std::string_view header = records.front().source;
    return header.starts_with("native ") || header.starts_with("constant native ");
}

namespace {

const record_list* records_of(const container_contents& contents, std::string_view name) {
    for (const auto& [function, records] : contents.functions)
        if (function == name)
            return &records;
    return nullptr;
}

} // namespace

symbol_kind dump_symbol_kind(const container_symbol& symbol, const container_contents& contents) {
    if (const record_list* records = records_of(contents, symbol.name))
        return dump_is_native(*records) ? symbol_kind::native : symbol_kind::function;
    return symbol.type_code == 0 ? symbol_kind::type : symbol_kind::variable;
}

namespace {

// The length of the string literal that starts at `text[at]` (a double quote), or 0 when no
// literal starts there: any byte but a quote or a backslash, or a backslash with one of the
// eight escape letters, up to the closing quote. Line feeds may stand inside.
std::size_t string_literal_length(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"')
            return i + 1 - at;
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || std::strchr("\"'\\bfnrt", text[i + 1]) == nullptr || text[i + 1] == '\0')
                return 0;
            ++i;
        }
    }
    return 0;
}

// The length of the character literal at `text[at]` (a single quote): one or four bytes other
// than a single quote between two single quotes, else 0.
std::size_t character_literal_length(std::string_view text, std::size_t at) {
    for (std::size_t inner : {std::size_t{1}, std::size_t{4}}) {
        if (at + inner + 1 >= text.size() || text[at + inner + 1] != '\'')
            continue;
        if (text.substr(at + 1, inner).find('\'') == std::string_view::npos)
            return inner + 2;
    }
    return 0;
}

} // namespace

std::vector<std::string_view> dump_assembly_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    bool after_endfunction = false;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t skip = 0;
        if (c == '"')
            skip = string_literal_length(text, i);
        else if (c == '\'')
            skip = character_literal_length(text, i);
        if (skip > 0) {
            i += skip;
            continue;
        }
        if (c != '\n') {
            ++i;
            continue;
        }
        const std::string_view line = text.substr(start, i - start);
        // "endfunction\n\n" is one line to the counter: the empty line goes with it.
        if (!(line.empty() && after_endfunction))
            lines.push_back(line);
        after_endfunction = line == "endfunction";
        start = ++i;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::optional<std::uint32_t> dump_function_start(const decoded_image& image, std::string_view name,
                                                 const record_list& records, std::string& reason) {
    std::optional<std::uint32_t> begin;
    for (std::size_t i = 0; i < image.code.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const image_name* entry = image.name_of(index);
        if (image.code[i].info->code == opcode::op_beginfunction && entry != nullptr && entry->name == name)
            begin = index;
    }
    if (!begin) {
        reason = "its code is not in the image";
        return std::nullopt;
    }
    // The function's code runs from its beginfunction to the first endfunction after it.
    std::optional<std::uint32_t> end;
    for (auto i = static_cast<std::size_t>(*begin) + 1; i < image.code.size() && !end; ++i) {
        const opcode code = image.code[i].info->code;
        if (code == opcode::op_beginfunction)
            break;
        if (code == opcode::op_endfunction)
            end = static_cast<std::uint32_t>(i);
    }
    if (!end) {
        reason = "its beginfunction at instruction " + std::to_string(*begin) + " has no endfunction";
        return std::nullopt;
    }
    std::uint64_t next = 0; // where the next record must start
    for (const statement_record& record : records) {
        if (record.first_line != next) {
            reason = "its records do not follow each other";
            return std::nullopt;
        }
        next += record.line_count;
    }
    const std::uint64_t instructions = *end - *begin + 1;
    if (next != instructions) {
        reason = "its records count " + std::to_string(next) + " lines, its code has " +
                 std::to_string(instructions) + " instructions";
        return std::nullopt;
    }
    return begin;
}

std::string dump_printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

namespace {

// One operand of an instruction put on its line, taken from the instruction's fields and, for
// names and labels, from the image's tables. `note` receives what a reader wants beside the
// line (where a jump goes, a reference that no table gives).
void put_name_operand(asm_line_writer& line, const decoded_image& image, std::uint32_t index, std::string& note) {
    const image_name* entry = image.name_of(index);
    if (entry == nullptr) {
        note = "no name table entry lists this instruction";
        line.put_name("?");
        return;
    }
    line.put_name(*asm_name_spelling(entry->name)); // spelling 0 exists for every name
}

// A type code that has no word shows as "<type N>".
std::string type_operand(std::uint32_t code) {
    const std::string_view word = asm_type_word(static_cast<std::uint8_t>(code));
    return word.empty() ? "<type " + std::to_string(code) + ">" : std::string(word);
}

void put_type_operand(asm_line_writer& line, std::uint32_t code) {
    if (asm_type_word(static_cast<std::uint8_t>(code)).empty())
        line.put_text(type_operand(code));
    else
        line.put_type(static_cast<std::uint8_t>(code));
}

// A loadliteral constant: a string is listed in the name table; otherwise the word reads by
// the load's type: the bits of a real, 0 and 1 as a boolean, any other word as a signed integer.
void put_literal_operand(asm_line_writer& line, const decoded_image& image, std::uint32_t index, std::string& note) {
    const image_instruction& instruction = image.code[index];
    if (image.name_of(index) != nullptr) {
        put_name_operand(line, image, index, note);
        return;
    }
    const std::uint32_t word = instruction.word();
    const std::uint8_t type = instruction.byte(1);
    if (type == asm_type::real) {
        char text[32];
        const auto [end, status] = std::to_chars(text, text + sizeof text, std::bit_cast<float>(word));
        if (status == std::errc()) {
            std::string real(text, end);
            if (real.find_first_of(".en") == std::string::npos) // "nan" and "inf" need no point
                real += '.';
            line.put_text(real);
            return;
        }
    }
    if (type == asm_type::boolean && word <= 1)
        line.put_text(word == 1 ? "true" : "false");
    else
        line.put_text(std::to_string(static_cast<std::int32_t>(word)));
}

void put_label_operand(asm_line_writer& line, const decoded_image& image, std::uint32_t index, std::string& note) {
    const auto number = image.label_of(index);
    if (!number) {
        note = "no label reference entry lists this instruction";
        line.put_text("?");
        return;
    }
    const auto position = image.label_position(*number);
    if (image.code[index].info->shape == operand_shape::label_definition) {
        if (position && *position != index)
            note = "label " + std::to_string(*number) + " is placed at instruction " + std::to_string(*position);
    } else if (position) {
        note = "to instruction " + std::to_string(*position);
    } else {
        note = "label " + std::to_string(*number) + " is not placed";
    }
    line.put_label(*number);
}

} // namespace

rendered_instruction dump_instruction(const decoded_image& image, std::uint32_t index) {
    const image_instruction& instruction = image.code[index];
    const instruction_info& row = *instruction.info;
    rendered_instruction shown;
    { // the line, without a line feed, is in shown.text once its writer is gone
        asm_line_writer line(shown.text, row.code);
        const operand_layout layout = asm_layout(row.shape);
        for (const operand_slot& slot : layout.operands()) {
            const std::uint32_t value = instruction.field(slot.field);
            switch (slot.kind) {
            case operand_kind::name: put_name_operand(line, image, index, shown.note); break;
            case operand_kind::type:
            case operand_kind::base_type: put_type_operand(line, value); break;
            // Registers and counts fill single bytes.
            case operand_kind::reg: line.put_register(static_cast<std::uint8_t>(value)); break;
            case operand_kind::count: line.put_count(static_cast<std::uint8_t>(value)); break;
            case operand_kind::literal: put_literal_operand(line, image, index, shown.note); break;
            case operand_kind::label: put_label_operand(line, image, index, shown.note); break;
            }
        }
    }
    return shown;
}

std::string dump_raw_bytes(const image_instruction& instruction) {
    std::string text;
    for (std::size_t b = 0; b < instruction_size; ++b) {
        char hex[4];
        std::snprintf(hex, sizeof hex, b == 0 ? "%02x" : " %02x", instruction.raw[b]);
        text += hex;
    }
    return text;
}

std::uint32_t dump_record_bytes(const std::pair<std::string, record_list>& function) {
    // A name and its 0 byte, the record count, then per record: two texts with their 0 bytes and
    // two u32 fields.
    std::size_t size = function.first.size() + 1 + 4;
    for (const statement_record& record : function.second)
        size += record.source.size() + 1 + 4 + 4 + record.assembly.size() + 1;
    return static_cast<std::uint32_t>(size);
}

namespace {

// Leading tabs of a recorded source line become four blanks each; the final line feed goes.
std::string source_line(std::string_view source) {
    if (!source.empty() && source.back() == '\n')
        source.remove_suffix(1);
    std::string shown;
    std::size_t tabs = 0;
    while (tabs < source.size() && source[tabs] == '\t')
        ++tabs;
    shown.append(4 * tabs, ' ');
    shown += dump_printable(source.substr(tabs));
    return shown;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

std::string right(std::uint64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

void list_layout(std::string& out, const dump_input& input) {
    const container_contents& contents = input.contents;
    const std::uint64_t statements = 8 + contents.image.size();
    std::uint64_t symbols = statements + 4;
    for (const auto& function : contents.functions)
        symbols += dump_record_bytes(function);
    out += "container: " + plural(input.size, "byte", "bytes") + "\n";
    out += "  magic            \"1oaf\"\n";
    out += "  image            offset 8, " + plural(contents.image.size(), "byte", "bytes") + "\n";
    out += "  statement table  offset " + std::to_string(statements) + ", " +
           plural(contents.functions.size(), "function", "functions") + "\n";
    out += "  symbol section   offset " + std::to_string(symbols) + ", " +
           plural(contents.symbols.size(), "symbol", "symbols") + "\n";
    out += "\n";
    if (!input.image) {
        out += "image: empty (the assembler rejected the assembly text)\n\n";
        return;
    }
    const decoded_image& image = *input.image;
    const image_header& header = image.header;
    out += "image\n";
    out += "  magic                  \"loaf\"\n";
    const auto section = [&](std::string_view name, std::uint32_t offset, std::string count) {
        out += "  " + padded(std::string(name), 23) + "offset " + padded(std::to_string(offset) + ",", 7) + count +
               "\n";
    };
    section("name table", header.name_table, plural(image.names.size(), "name", "names"));
    section("label table", header.label_table, plural(image.labels.size(), "label", "labels"));
    section("label reference table", header.label_reference_table,
            plural(image.label_references.size(), "label", "labels"));
    section("function table", header.function_table, plural(image.functions.size(), "function", "functions"));
    section("code", header.code, plural(image.code.size(), "instruction", "instructions"));
    out += "\n";
}

// Column of the instruction text in the code listing: index, two blanks, eight bytes in hex,
// two blanks.
constexpr std::size_t code_text_column = 6 + 2 + 23 + 2;
constexpr std::size_t code_note_column = code_text_column + 40;

void list_code(std::string& out, const dump_input& input) {
    const decoded_image& image = *input.image;
    // The source lines that the statement table places, by the instruction they stand above.
    std::vector<std::vector<const statement_record*>> above(image.code.size() + 1);
    struct unplaced_function {
        const std::string* name;
        std::string reason;
        const record_list* records;
    };
    std::vector<unplaced_function> unplaced;
    for (const auto& [name, records] : input.contents.functions) {
        std::string reason = "a native has no code";
        const auto start =
            dump_is_native(records) ? std::nullopt : dump_function_start(image, name, records, reason);
        if (!start) {
            unplaced.push_back({&name, std::move(reason), &records});
            continue;
        }
        for (const statement_record& record : records)
            above[*start + record.first_line].push_back(&record);
    }

    out += "code: " + plural(image.code.size(), "instruction", "instructions") + "\n";
    const std::string margin(code_text_column, ' ');
    for (std::uint32_t i = 0; i <= image.code.size(); ++i) {
        for (const statement_record* record : above[i]) {
            out += margin + "// " + source_line(record->source);
            out += record->line_count == 0 ? "  (no instructions)\n" : "\n";
        }
        if (i == image.code.size())
            break;
        const rendered_instruction shown = dump_instruction(image, i);
        std::string line = right(i, 6) + "  " + dump_raw_bytes(image.code[i]) + "  " + dump_printable(shown.text);
        if (!shown.note.empty())
            line = padded(std::move(line), code_note_column) + "  // " + shown.note;
        out += line + "\n";
    }
    out += "\n";
    if (unplaced.empty())
        return;
    out += "source lines not placed in the code\n";
    for (const unplaced_function& function : unplaced) {
        out += "  " + dump_printable(*function.name) + ": " + function.reason + "\n";
        for (const statement_record& record : *function.records)
            out += "      " + source_line(record.source) + "\n";
    }
    out += "\n";
}

void list_functions(std::string& out, const container_contents& contents) {
    out += "statement table: " + plural(contents.functions.size(), "function", "functions") + "\n";
    for (const auto& [name, records] : contents.functions) {
        std::vector<std::vector<std::string_view>> lines;
        std::size_t total = 0;
        for (const statement_record& record : records) {
            lines.push_back(dump_assembly_lines(record.assembly));
            total += lines.back().size();
        }
        out += "\n" + std::string(dump_is_native(records) ? "native " : "function ") + dump_printable(name) + ": " +
               plural(records.size(), "record", "records") + ", " + plural(total, "assembly line", "assembly lines") +
               "\n";
        // Assembly lines are numbered by their place in the joined record texts, which start at
        // the function's first line; a record's first_line can differ from that place when the
        // closing of a nested block counted outer lines into it.
        std::size_t number = 0;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const statement_record& record = records[r];
            out += padded("  [" + std::to_string(record.first_line) + " +" + std::to_string(record.line_count) + "]",
                          12) +
                   source_line(record.source) + "\n";
            for (std::string_view line : lines[r])
                out += right(number++, 8) + "    " + dump_printable(line) + "\n";
        }
    }
    out += "\n";
}

void list_symbols(std::string& out, const container_contents& contents) {
    out += "symbols: " + std::to_string(contents.symbols.size()) + "\n";
    std::size_t width = 4;
    for (const container_symbol& symbol : contents.symbols)
        width = std::max(width, dump_printable(symbol.name).size());
    out += "  " + padded("name", width + 2) + "kind      constant  type\n";
    for (const container_symbol& symbol : contents.symbols) {
        out += "  " + padded(dump_printable(symbol.name), width + 2) +
               padded(std::string(dump_kind_name(dump_symbol_kind(symbol, contents))), 10) +
               padded(symbol.constant ? "yes" : "no", 10) + type_operand(symbol.type_code) + " (" +
               std::to_string(symbol.type_code) + ")\n";
    }
}

} // namespace

std::string dump_text(const dump_input& input, bool with_code) {
    std::string out;
    list_layout(out, input);
    if (with_code && input.image)
        list_code(out, input);
    list_functions(out, input.contents);
    list_symbols(out, input.contents);
    return out;
}

} // namespace morvane::tools
