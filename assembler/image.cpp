// The bytecode image: the writer that the assembler driver calls, and the reader that the
// disassembler, the dump tool and the tests decode images with. Every number is a little-endian
// u32 with no alignment; the writer stores them all through store_u32 (put_u32's byte order,
// into room laid out beforehand), the reader reads them through section_reader::u32.
#include "assembler/image.hpp"

#include <algorithm>
#include <cstdio>

#include "assembler/assembler.hpp"
#include "support/bytes.hpp"
#include "support/format.hpp"

namespace morvane {

namespace {

// put_u32's byte order, for room that the image already has: the writer lays the tables out
// first and then fills them, the reference lists out of order.
char* store_u32(char* at, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        *at++ = static_cast<char>((v >> shift) & 0xFFu);
    return at;
}

char* store_text(char* at, std::string_view text) {
    at = std::copy(text.begin(), text.end(), at);
    *at++ = '\0';
    return at;
}

// The names of the name table, unescaped, and the size of the header and the four tables.
std::size_t tables_size(const assembler_state& state, std::vector<std::string>& names) {
    std::size_t size = image_header_size + 4 * 4;
    names.reserve(state.names.size());
    for (const name_entry& entry : state.names.in_order()) {
        names.push_back(asm_unescape_name(entry.key));
        size += names.back().size() + 1 + 4;
    }
    size += 4 * state.names.all_uses().size() + 8 * state.labels.definitions().size() + 8 * state.labels.size() +
            4 * state.labels.all_uses().size() + 4 * state.function_starts.size();
    return size;
}

// Writes the entries of one table from `at`: for each entry, `head(entry, at)` writes what
// stands before its reference count; then come the count and room for the indices. The
// table's uses, in instruction order, are then scattered into that room, so each entry's
// indices come out ascending. Returns the end of the table.
template <class Entry, class Head>
char* store_references(char* at, const std::vector<Entry>& entries, const std::vector<table_use>& uses,
                       Head&& head) {
    std::vector<std::uint32_t> counts(entries.size());
    for (const table_use& use : uses)
        ++counts[use.entry];
    std::vector<char*> next(entries.size()); // where each entry's next index goes
    for (std::size_t e = 0; e < entries.size(); ++e) {
        at = store_u32(head(entries[e], at), counts[e]);
        next[e] = at;
        at += 4 * std::size_t{counts[e]};
    }
    for (const table_use& use : uses)
        next[use.entry] = store_u32(next[use.entry], use.instruction);
    return at;
}

// Writes the header and the four tables into the tables_size() bytes at `image`, the code
// offset pointing just past them, where the code must follow. Offsets count from `image`.
void store_header_and_tables(const assembler_state& state, const std::vector<std::string>& names, char* image) {
    char* at = std::copy(image_magic.begin(), image_magic.end(), image);
    // The header's offsets, filled in as each section begins.
    const auto mark = [&](std::size_t header_slot) {
        store_u32(image + header_slot, static_cast<std::uint32_t>(at - image));
    };
    at += 5 * 4;

    mark(4);
    at = store_u32(at, static_cast<std::uint32_t>(names.size()));
    std::size_t name = 0;
    at = store_references(at, state.names.in_order(), state.names.all_uses(),
                          [&](const name_entry&, char* to) { return store_text(to, names[name++]); });

    mark(8);
    at = store_u32(at, static_cast<std::uint32_t>(state.labels.definitions().size()));
    for (std::uint32_t defined : state.labels.definitions()) {
        const label_entry& entry = state.labels.in_order()[defined];
        at = store_u32(store_u32(at, entry.number), entry.position);
    }

    mark(12);
    at = store_u32(at, static_cast<std::uint32_t>(state.labels.size()));
    at = store_references(at, state.labels.in_order(), state.labels.all_uses(),
                          [](const label_entry& entry, char* to) { return store_u32(to, entry.number); });

    mark(16);
    at = store_u32(at, static_cast<std::uint32_t>(state.function_starts.size()));
    for (std::uint32_t index : state.function_starts)
        at = store_u32(at, index);

    mark(20);
}

} // namespace

void asm_write_image(const assembler_state& state, std::string& image) {
    std::vector<std::string> names;
    const std::size_t start = image.size(), size = tables_size(state, names);
    image.resize(start + size);
    store_header_and_tables(state, names, image.data() + start);
    image.append(state.code.bytes());
}

void asm_move_image(assembler_state& state, std::string& image) {
    std::vector<std::string> names;
    const std::size_t size = tables_size(state, names);
    image = state.code.release();
    // The code moves up to make room for the tables in its own buffer, in place when the buffer
    // has the room, as reserve_for_text leaves it.
    const std::size_t code_size = image.size();
    image.resize(code_size + size);
    std::copy_backward(image.data(), image.data() + code_size, image.data() + code_size + size);
    store_header_and_tables(state, names, image.data());
}

std::uint32_t image_instruction::field(operand_field which) const {
    switch (which) {
    case operand_field::byte0: return raw[0];
    case operand_field::byte1: return raw[1];
    case operand_field::byte2: return raw[2];
    case operand_field::word: return word();
    case operand_field::none: return 0;
    }
    return 0;
}

const image_name* decoded_image::name_of(std::uint32_t index) const {
    if (index >= code.size() || code[index].name_entry == no_entry)
        return nullptr;
    return &names[code[index].name_entry];
}

std::optional<std::uint32_t> decoded_image::label_of(std::uint32_t index) const {
    if (index >= code.size() || code[index].label_entry == no_entry)
        return std::nullopt;
    return label_references[code[index].label_entry].number;
}

std::optional<std::uint32_t> decoded_image::label_position(std::uint32_t number) const {
    auto it = label_index.find(number);
    if (it == label_index.end())
        return std::nullopt;
    return labels[it->second].instruction;
}

namespace {

// Reads one section, [begin, end) of the image; the first failed read leaves its reason in
// `error` and every later read fails too, so a caller may check once per step.
class section_reader {
public:
    section_reader(std::string_view image, std::size_t begin, std::size_t end, const char* name,
                   std::string& error)
        : image_(image), position_(begin), end_(end), name_(name), error_(error) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return end_ - position_; }
    bool failed() const { return !error_.empty(); }

    bool u32(std::uint32_t& value, const char* what) {
        if (failed())
            return false;
        if (remaining() < 4)
            return fail(format_text("truncated %s: %s at offset %zu", name_, what, position_));
        value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= std::uint32_t(static_cast<unsigned char>(image_[position_ + i])) << (8 * i);
        position_ += 4;
        return true;
    }

    // A count of items of at least `item_size` bytes each, which must fit the rest of the section.
    bool count(std::uint32_t& value, const char* what, std::size_t item_size) {
        if (!u32(value, what))
            return false;
        if (value > remaining() / item_size)
            return fail(format_text("%s: %s %u is larger than the %zu bytes left can hold", name_, what, value,
                               remaining()));
        return true;
    }

    bool text(std::string& value, std::uint32_t entry) {
        if (failed())
            return false;
        const std::size_t zero = image_.substr(0, end_).find('\0', position_);
        if (zero == std::string_view::npos)
            return fail(format_text("%s entry %u: name is not terminated", name_, entry));
        value.assign(image_.substr(position_, zero - position_));
        position_ = zero + 1;
        return true;
    }

    // K ascending instruction indices below `instruction_count`, K at least 1.
    bool indices(std::vector<std::uint32_t>& values, std::uint32_t entry, std::uint32_t instruction_count) {
        std::uint32_t k = 0;
        if (!count(k, "reference count", 4))
            return false;
        if (k == 0)
            return fail(format_text("%s entry %u has no references", name_, entry));
        values.resize(k);
        for (std::uint32_t i = 0; i < k; ++i) {
            if (!u32(values[i], "instruction index"))
                return false;
            if (values[i] >= instruction_count)
                return past_code(entry, values[i], instruction_count);
            if (i > 0 && values[i] <= values[i - 1])
                return fail(format_text("%s entry %u: instruction indices are not ascending", name_, entry));
        }
        return true;
    }

    bool past_code(std::uint32_t entry, std::uint32_t index, std::uint32_t instruction_count) {
        return fail(format_text("%s entry %u refers to instruction %u, past the last of %u instructions", name_, entry,
                           index, instruction_count));
    }

    // The section must end exactly where the next one begins.
    bool finish(const char* next_name) {
        if (failed())
            return false;
        if (position_ != end_)
            return fail(format_text("%s ends at offset %zu, but the %s begins at offset %zu", name_, position_,
                               next_name, end_));
        return true;
    }

    bool fail(std::string reason) {
        if (error_.empty())
            error_ = std::move(reason);
        return false;
    }

private:
    std::string_view image_;
    std::size_t position_;
    std::size_t end_;
    const char* name_;
    std::string& error_;
};

// Smallest sizes of one table entry, used to refuse counts that the bytes cannot hold before
// anything is allocated for them: a name is at least its 0 byte, K and one index.
constexpr std::size_t min_name_entry = 1 + 4 + 4;
constexpr std::size_t label_entry_size = 4 + 4;
constexpr std::size_t min_label_reference_entry = 4 + 4 + 4;

struct section_span {
    const char* name;
    std::uint32_t offset;
};

bool read_header(std::string_view bytes, image_header& header, std::string& error) {
    if (bytes.size() < image_header_size) {
        error = format_text("truncated header: %zu of %u bytes", bytes.size(), image_header_size);
        return false;
    }
    if (bytes.substr(0, 4) != image_magic) {
        error = "bad magic: not a bytecode image";
        return false;
    }
    section_reader reader(bytes, 4, image_header_size, "header", error);
    reader.u32(header.name_table, "name table offset");
    reader.u32(header.label_table, "label table offset");
    reader.u32(header.label_reference_table, "label reference table offset");
    reader.u32(header.function_table, "function table offset");
    reader.u32(header.code, "code offset");
    if (header.name_table != image_header_size) {
        error = format_text("name table offset is %u, not %u", header.name_table, image_header_size);
        return false;
    }
    const section_span spans[] = {{"name table", header.name_table},
                                  {"label table", header.label_table},
                                  {"label reference table", header.label_reference_table},
                                  {"function table", header.function_table},
                                  {"code", header.code}};
    for (std::size_t i = 1; i < std::size(spans); ++i) {
        if (spans[i].offset < spans[i - 1].offset) {
            error = format_text("%s offset %u is before the %s offset %u", spans[i].name, spans[i].offset,
                           spans[i - 1].name, spans[i - 1].offset);
            return false;
        }
        if (spans[i].offset > bytes.size()) {
            error = format_text("%s offset %u is past the end of the image (%zu bytes)", spans[i].name, spans[i].offset,
                           bytes.size());
            return false;
        }
    }
    return true;
}

bool read_code(std::string_view bytes, decoded_image& image, std::string& error) {
    const std::string_view code = bytes.substr(image.header.code);
    if (code.size() % instruction_size != 0) {
        error = format_text("code is %zu bytes, not a whole number of %zu-byte instructions", code.size(),
                       instruction_size);
        return false;
    }
    if (code.size() / instruction_size > no_entry) {
        error = "code holds more instructions than a u32 index can reach";
        return false;
    }
    image.code.resize(code.size() / instruction_size);
    for (std::size_t i = 0; i < image.code.size(); ++i) {
        image_instruction& instruction = image.code[i];
        for (std::size_t b = 0; b < instruction_size; ++b)
            instruction.raw[b] = static_cast<std::uint8_t>(code[i * instruction_size + b]);
        instruction.info = asm_find_instruction(instruction.raw[opcode_byte]);
        if (instruction.info == nullptr) {
            error = format_text("instruction %zu has unknown opcode %u", i, instruction.raw[opcode_byte]);
            return false;
        }
    }
    return true;
}

bool read_names(std::string_view bytes, decoded_image& image, std::string& error) {
    const auto instruction_count = static_cast<std::uint32_t>(image.code.size());
    section_reader reader(bytes, image.header.name_table, image.header.label_table, "name table", error);
    std::uint32_t n = 0;
    if (!reader.count(n, "entry count", min_name_entry))
        return false;
    image.names.resize(n);
    for (std::uint32_t e = 0; e < n; ++e) {
        image_name& entry = image.names[e];
        entry.offset = static_cast<std::uint32_t>(reader.position());
        if (!reader.text(entry.name, e) || !reader.indices(entry.instructions, e, instruction_count))
            return false;
        for (std::uint32_t index : entry.instructions) {
            std::uint32_t& owner = image.code[index].name_entry;
            if (owner != no_entry)
                return reader.fail(format_text("instruction %u is listed under name table entries %u and %u", index,
                                          owner, e));
            owner = e;
        }
    }
    return reader.finish("label table");
}

bool read_labels(std::string_view bytes, decoded_image& image, std::string& error) {
    const auto instruction_count = static_cast<std::uint32_t>(image.code.size());
    section_reader reader(bytes, image.header.label_table, image.header.label_reference_table, "label table",
                          error);
    std::uint32_t n = 0;
    if (!reader.count(n, "entry count", label_entry_size))
        return false;
    image.labels.resize(n);
    for (std::uint32_t e = 0; e < n; ++e) {
        image_label& entry = image.labels[e];
        if (!reader.u32(entry.number, "label number") || !reader.u32(entry.instruction, "instruction index"))
            return false;
        if (entry.instruction >= instruction_count)
            return reader.past_code(e, entry.instruction, instruction_count);
        if (!image.label_index.emplace(entry.number, e).second)
            return reader.fail(format_text("label table lists label %u twice", entry.number));
    }
    return reader.finish("label reference table");
}

bool read_label_references(std::string_view bytes, decoded_image& image, std::string& error) {
    const auto instruction_count = static_cast<std::uint32_t>(image.code.size());
    section_reader reader(bytes, image.header.label_reference_table, image.header.function_table,
                          "label reference table", error);
    std::uint32_t n = 0;
    if (!reader.count(n, "entry count", min_label_reference_entry))
        return false;
    image.label_references.resize(n);
    std::unordered_map<std::uint32_t, std::uint32_t, number_hasher> seen;
    for (std::uint32_t e = 0; e < n; ++e) {
        image_label_references& entry = image.label_references[e];
        if (!reader.u32(entry.number, "label number") || !reader.indices(entry.instructions, e, instruction_count))
            return false;
        if (!seen.emplace(entry.number, e).second)
            return reader.fail(format_text("label reference table lists label %u twice", entry.number));
        for (std::uint32_t index : entry.instructions) {
            std::uint32_t& owner = image.code[index].label_entry;
            if (owner != no_entry)
                return reader.fail(format_text("instruction %u is listed under labels %u and %u", index,
                                          image.label_references[owner].number, entry.number));
            owner = e;
        }
    }
    return reader.finish("function table");
}

bool read_functions(std::string_view bytes, decoded_image& image, std::string& error) {
    const auto instruction_count = static_cast<std::uint32_t>(image.code.size());
    section_reader reader(bytes, image.header.function_table, image.header.code, "function table", error);
    std::uint32_t n = 0;
    if (!reader.count(n, "entry count", 4))
        return false;
    image.functions.resize(n);
    for (std::uint32_t e = 0; e < n; ++e) {
        if (!reader.u32(image.functions[e], "instruction index"))
            return false;
        if (image.functions[e] >= instruction_count)
            return reader.past_code(e, image.functions[e], instruction_count);
        if (e > 0 && image.functions[e] <= image.functions[e - 1])
            return reader.fail("function table: instruction indices are not ascending");
    }
    return reader.finish("code");
}

} // namespace

image_read_result asm_read_image(std::string_view bytes) {
    image_read_result result;
    decoded_image& image = result.image;
    std::string& error = result.error;
    // The code is decoded first: every table's indices are checked against its length.
    if (read_header(bytes, image.header, error) && read_code(bytes, image, error) &&
        read_names(bytes, image, error) && read_labels(bytes, image, error) &&
        read_label_references(bytes, image, error))
        read_functions(bytes, image, error);
    return result;
}

} // namespace morvane
