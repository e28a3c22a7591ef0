// The bytecode image: the writer of its header and tables, and the reader that the
// disassembler, the dump tool, the interpreter and the tests decode images with. Every number is
// a little-endian u32 with no alignment, written by store_u32 into room laid out beforehand and
// read through byte_cursor (formats/bytes.hpp).
#include "formats/image.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/format.hpp"

namespace morvane {

namespace {

// Writes the entries of one table from `at`: for each entry, `head(entry, at)` writes what
// stands before its reference count; then come the count and room for the indices. The
// table's uses, in instruction order, are then scattered into that room, so each entry's
// indices come out ascending. Returns the end of the table. One number per entry serves as its
// count and then as where its next index goes, counted from the table's start: a `Place` of 32
// bits whenever the tables fit in as many, which they do but in a text of gigabytes.
template <class Place, class Entry, class Head>
char* store_references(char* at, std::span<const Entry> entries, table_uses& uses, Head&& head) {
    char* const start = at;
    std::vector<Place> next(entries.size());
    uses.for_each([&](table_use use) { ++next[use.entry]; });
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::size_t count = next[e];
        at = store_u32(head(entries[e], at), static_cast<std::uint32_t>(count));
        next[e] = static_cast<Place>(at - start);
        at += 4 * count;
    }
    uses.consume([&](table_use use) {
        store_u32(start + next[use.entry], use.instruction);
        next[use.entry] += 4;
    });
    return at;
}

template <class Entry, class Head>
char* store_references(bool small, char* at, std::span<const Entry> entries, table_uses& uses, Head&& head) {
    return small ? store_references<std::uint32_t>(at, entries, uses, head)
                 : store_references<std::size_t>(at, entries, uses, head);
}

// Hands the memory of a list whose table is written back to the system at once: freed, a
// block of some megabytes would stay with the heap for its next blocks, and the next table's
// room would come on top of it.
template <class T> void hand_back(std::vector<T>& list) {
    release_pages(reinterpret_cast<char*>(list.data()), list.capacity() * sizeof(T), 0, list.size() * sizeof(T));
    std::vector<T>().swap(list);
}

} // namespace

std::size_t image_tables_size(const image_table_lists& lists) {
    std::size_t size = image_header_size + 4 * 4;
    size += lists.name_texts.size() + 4 * lists.name_sizes.size();
    size += 4 * lists.name_uses.size() + 8 * lists.labels.size() + 8 * lists.label_numbers.size() +
            4 * lists.label_uses.size() + 4 * lists.functions.size();
    return size;
}

void image_store_tables(image_table_lists& lists, char* image) {
    const bool small = image_tables_size(lists) <= UINT32_MAX;
    char* at = std::copy(image_magic.begin(), image_magic.end(), image);
    // The header's offsets, filled in as each section begins.
    const auto mark = [&](std::size_t header_slot) {
        store_u32(image + header_slot, static_cast<std::uint32_t>(at - image));
    };
    at += 5 * 4;

    mark(4);
    at = store_u32(at, static_cast<std::uint32_t>(lists.name_sizes.size()));
    const char* name = lists.name_texts.data();
    at = store_references(small, at, std::span<const std::uint32_t>(lists.name_sizes), lists.name_uses,
                          [&](std::uint32_t size, char* to) {
                              std::memcpy(to, name, size);
                              name += size;
                              return to + size;
                          });
    std::string().swap(lists.name_texts);
    hand_back(lists.name_sizes);
    lists.name_uses = table_uses();

    mark(8);
    at = store_u32(at, static_cast<std::uint32_t>(lists.labels.size()));
    for (const image_label& label : lists.labels)
        at = store_u32(store_u32(at, label.number), label.instruction);
    hand_back(lists.labels);

    mark(12);
    at = store_u32(at, static_cast<std::uint32_t>(lists.label_numbers.size()));
    at = store_references(small, at, std::span<const std::uint32_t>(lists.label_numbers), lists.label_uses,
                          [](std::uint32_t number, char* to) { return store_u32(to, number); });
    hand_back(lists.label_numbers);
    lists.label_uses = table_uses();

    mark(16);
    at = store_u32(at, static_cast<std::uint32_t>(lists.functions.size()));
    for (std::uint32_t index : lists.functions)
        at = store_u32(at, index);
    hand_back(lists.functions);

    mark(20);
}

std::size_t image_parts_size(const image_parts& parts) {
    return (parts.tables != nullptr ? image_tables_size(*parts.tables) : 0) + parts.code.size();
}

void image_store_parts(image_parts& parts, char* image) {
    if (parts.tables != nullptr) {
        const std::size_t size = image_tables_size(*parts.tables);
        image_store_tables(*parts.tables, image);
        image += size;
        parts.tables.reset(); // before the code is copied beside the container
    }
    // Releasing pages costs a system call: one per megabyte copied.
    constexpr std::size_t step = std::size_t{1} << 20;
    text_room& code = parts.code;
    for (std::size_t at = 0; at < code.size(); at += step) {
        const std::size_t length = std::min(step, code.size() - at);
        std::memcpy(image + at, code.data() + at, length);
        release_pages(code.room(), code.size(), at, at + length);
    }
    code = text_room();
}

std::uint32_t image_instruction::field(operand_field which) const {
    switch (which) {
    case operand_field::byte0: return raw[0];
    case operand_field::byte1: return raw[1];
    case operand_field::byte2: return raw[2];
    case operand_field::word: return word();
    case operand_field::none: return 0;
    }
    // Reached only when `which` holds a value outside the enumerators listed above.
    return 0;
}

// An index past the code and an instruction that no name entry lists both give null. The pointer
// leads into `names`, so it lasts only as long as that vector is left unchanged.
const image_name* decoded_image::name_of(std::uint32_t index) const {
    if (index >= code.size() || code[index].name_entry == no_entry)
        return nullptr;
    return &names[code[index].name_entry];
}

// Gives the label's number, not its place in `label_references`. This is the label an instruction
// refers to; where a label stands is answered by label_position.
std::optional<std::uint32_t> decoded_image::label_of(std::uint32_t index) const {
    if (index >= code.size() || code[index].label_entry == no_entry)
        return std::nullopt;
    return label_references[code[index].label_entry].number;
}

// `label_index` maps a label number to its place in `labels`, so there are two steps: if labels[1]
// is label 7 at instruction 12, then 7 leads to 1 and 1 leads to 12. A number that the label table
// does not list gives nullopt.
std::optional<std::uint32_t> decoded_image::label_position(std::uint32_t number) const {
    auto it = label_index.find(number);
    if (it == label_index.end())
        return std::nullopt;
    return labels[it->second].instruction;
}

namespace {

// Reads one section, [begin, end) of the image, through a byte_cursor named after the section;
// the first failed read leaves its reason in `error` and every later read fails too, so a
// caller may check once per step.
class section_reader {
public:
    // The cursor keeps positions counted from the start of the image, so offsets in messages are
    // image offsets, not section offsets. `begin` must not exceed `end`, or the count of remaining
    // bytes would wrap around; read_header establishes this for the table sections. `error` is
    // held by reference and must outlive the reader.
    section_reader(std::string_view image, std::size_t begin, std::size_t end, const char* name,
                   std::string& error)
        : in_(image, begin, end, name, error), name_(name) {}

    std::size_t position() const { return in_.position(); }
    bool failed() const { return in_.failed(); }

    bool u32(std::uint32_t& value, const char* what) { return in_.u32(value, what); }

    // A count of items of at least `item_size` bytes each, which must fit the rest of the section.
    bool count(std::uint32_t& value, const char* what, std::size_t item_size) {
        // The limit is taken after the count itself has been read. With 20 bytes left and items of
        // at least 9 bytes, a count of 2 passes and 3 is refused.
        return in_.count(value, what, item_size, [&](std::uint32_t n) {
            return format_text("%s: %s %u is larger than the %zu bytes left can hold", name_, what, n,
                               in_.remaining());
        });
    }

    // The search for the 0 byte stops at the section's end, so a name cannot run on into the next
    // table. The text is copied, which leaves the decoded name independent of the image's bytes.
    bool text(std::string& value, std::uint32_t entry) {
        std::string_view text;
        if (!in_.text(text, [&] { return format_text("%s entry %u: name is not terminated", name_, entry); }))
            return false;
        value.assign(text);
        return true;
    }

    // K ascending instruction indices below `instruction_count`, K at least 1.
    bool indices(std::vector<std::uint32_t>& values, std::uint32_t entry, std::uint32_t instruction_count) {
        std::uint32_t k = 0;
        if (!count(k, "reference count", 4))
            return false;
        if (k == 0)
            return fail(format_text("%s entry %u has no references", name_, entry));
        // The count has already been held against the bytes left in the section, so a forged or
        // damaged K cannot ask for more memory than the input's own size accounts for.
        values.resize(k);
        for (std::uint32_t i = 0; i < k; ++i) {
            if (!u32(values[i], "instruction index"))
                return false;
            // This check is what lets read_names and read_label_references index `image.code` with
            // these values directly.
            if (values[i] >= instruction_count)
                return past_code(entry, values[i], instruction_count);
            // Equal neighbours are refused as well, so one entry cannot list the same instruction
            // twice: 3, 5 passes, while 3, 3 fails.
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
        // After a failed read the position says nothing about where the section ends, so the
        // comparison is skipped.
        if (failed())
            return false;
        // The cursor cannot go past its end, so a mismatch always means leftover bytes. Entries
        // ending at 36 in a section that runs to 40 are reported with both offsets, the second
        // being position plus remaining.
        if (!in_.at_end())
            return fail(format_text("%s ends at offset %zu, but the %s begins at offset %zu", name_, position(),
                               next_name, position() + in_.remaining()));
        return true;
    }

    bool fail(std::string reason) { return in_.fail(std::move(reason)); }

private:
    byte_cursor in_;
    const char* name_;
};

// Smallest sizes of one table entry, used to refuse counts that the bytes cannot hold before
// anything is allocated for them: a name is at least its 0 byte, K and one index.
constexpr std::size_t min_name_entry = 1 + 4 + 4;
// This size is exact, not a minimum: a label count that is too small leaves bytes over, which
// `finish` then reports.
constexpr std::size_t label_entry_size = 4 + 4;
constexpr std::size_t min_label_reference_entry = 4 + 4 + 4;

// Only the beginning is kept, since a section ends where the next one in the list begins.
struct section_span {
    const char* name;
    std::uint32_t offset;
};

// Once this succeeds, the offsets are in rising order and inside the image, and the later readers
// cut their sections out of `bytes` on that basis.
bool read_header(std::string_view bytes, image_header& header, std::string& error) {
    if (bytes.size() < image_header_size) {
        error = format_text("truncated header: %zu of %u bytes", bytes.size(), image_header_size);
        return false;
    }
    if (bytes.substr(0, 4) != image_magic) {
        error = "bad magic: not a bytecode image";
        return false;
    }
    // Starts at 4, behind the magic. The results of the five reads are not looked at because the
    // length check above has already made sure that the whole header is present.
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
    // Equal offsets pass here. An empty stretch is acceptable for the code, but a table with no
    // bytes fails later, when its entry count cannot be read.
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

// The code has neither a count nor an end offset: it runs from its offset to the end of the image,
// so its length alone gives the number of instructions.
bool read_code(std::string_view bytes, decoded_image& image, std::string& error) {
    const std::string_view code = bytes.substr(image.header.code);
    if (code.size() % instruction_size != 0) {
        error = format_text("code is %zu bytes, not a whole number of %zu-byte instructions", code.size(),
                       instruction_size);
        return false;
    }
    // At most no_entry instructions are accepted, so the highest index is one below it and stays
    // distinct from the "no entry" mark. It also means the table readers can narrow the
    // instruction count to u32 without loss.
    if (code.size() / instruction_size > no_entry) {
        error = "code holds more instructions than a u32 index can reach";
        return false;
    }
    image.code.resize(code.size() / instruction_size);
    for (std::size_t i = 0; i < image.code.size(); ++i) {
        image_instruction& instruction = image.code[i];
        for (std::size_t b = 0; b < instruction_size; ++b)
            instruction.raw[b] = static_cast<std::uint8_t>(code[i * instruction_size + b]);
        // An unknown opcode ends the reading, so every instruction of an accepted image has a
        // non-null `info`.
        instruction.info = asm_find_instruction(instruction.raw[opcode_byte]);
        if (instruction.info == nullptr) {
            error = format_text("instruction %zu has unknown opcode %u", i, instruction.raw[opcode_byte]);
            return false;
        }
    }
    return true;
}

// Besides filling `names`, this writes the link back from each instruction to its entry, which
// name_of follows. With no code at all the instruction count is 0, every index is out of range,
// and only an empty table is accepted.
bool read_names(std::string_view bytes, decoded_image& image, std::string& error) {
    const auto instruction_count = static_cast<std::uint32_t>(image.code.size());
    section_reader reader(bytes, image.header.name_table, image.header.label_table, "name table", error);
    std::uint32_t n = 0;
    if (!reader.count(n, "entry count", min_name_entry))
        return false;
    image.names.resize(n);
    for (std::uint32_t e = 0; e < n; ++e) {
        image_name& entry = image.names[e];
        // Taken before the text is read, so it is the image offset of the entry's first byte.
        entry.offset = static_cast<std::uint32_t>(reader.position());
        if (!reader.text(entry.name, e) || !reader.indices(entry.instructions, e, instruction_count))
            return false;
        for (std::uint32_t index : entry.instructions) {
            std::uint32_t& owner = image.code[index].name_entry;
            // An instruction belongs to at most one name. If entry 0 lists instructions 2 and 5
            // and entry 1 lists 5, the second claim finds owner 0 and the message names entries 0
            // and 1.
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
        // The emplace both builds the index for label_position and detects a repeated number.
        // Several labels may stand at the same instruction; only the number has to be unique.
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
    // Needed only to find repeated labels during this read; the lasting link is `label_entry` in
    // each instruction.
    std::unordered_map<std::uint32_t, std::uint32_t, number_hasher> seen;
    for (std::uint32_t e = 0; e < n; ++e) {
        image_label_references& entry = image.label_references[e];
        if (!reader.u32(entry.number, "label number") || !reader.indices(entry.instructions, e, instruction_count))
            return false;
        if (!seen.emplace(entry.number, e).second)
            return reader.fail(format_text("label reference table lists label %u twice", entry.number));
        for (std::uint32_t index : entry.instructions) {
            // Holds the entry's position in `label_references`, not the label number, so the
            // message below looks the earlier label's number up through it.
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
        // Strictly ascending, so a function's instruction is listed once. The first entry has no
        // predecessor and is checked only against the code's length.
        if (e > 0 && image.functions[e] <= image.functions[e - 1])
            return reader.fail("function table: instruction indices are not ascending");
    }
    return reader.finish("code");
}

} // namespace

// An empty `error` is the sign of success. After a failure `image` holds whatever was decoded up
// to that point and should not be used. The decoded image keeps no view of `bytes`: names and
// instruction bytes are copies.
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
