// `morvane dump --json`: the whole container as one JSON object, for scripts and other tools.
// Objects put one member on a line; arrays of numbers and the entries of the code stay on one
// line each, so that a diff of two dumps reads like a diff of two listings.
#include <cstdio>
#include <vector>

#include "assembler/type_words.hpp"
#include "tools/container_dump.hpp"

namespace morvane::tools {
namespace {

// A byte string as a JSON string: printable ASCII stays, the quote and the backslash get a
// backslash, the five control bytes with a short escape get it, every other byte is \u00XX.
void put_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        // The range leaves out 0x7F, so DEL is escaped like the control bytes and the output is
        // plain ASCII whatever bytes the text holds.
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        }
    }
    out += '"';
}

// Writes members and elements with their commas, line ends and indentation. A container opened
// `flat` keeps everything inside it on the current line.
class json_writer {
public:
    // Text is appended straight to the caller's string, which has to outlive the writer.
    explicit json_writer(std::string& out) : out_(out) {}

    void begin_object(bool flat = false) { open('{', flat); }
    void end_object() { close('}'); }
    void begin_array(bool flat = false) { open('[', flat); }
    void end_array() { close(']'); }

    // Sets the flag that lets the next value, object or array follow the colon directly. Exactly
    // one of them has to come after each key, or the flag would swallow the separator of a later
    // member.
    void key(std::string_view name) {
        element();
        put_string(out_, name);
        out_ += ": ";
        after_key_ = true;
    }
    void value(std::string_view text) {
        element();
        put_string(out_, text);
    }
    // Callers widen narrower integers to 64 bits themselves: a std::uint32_t converts equally well
    // to this parameter and to bool, so passing one unwidened would be ambiguous.
    void value(std::uint64_t number) {
        element();
        out_ += std::to_string(number);
    }
    void value(bool flag) {
        element();
        out_ += flag ? "true" : "false";
    }
    void null() {
        element();
        out_ += "null";
    }

    template <class T> void member(std::string_view name, const T& v) {
        key(name);
        value(v);
    }
    // Literals need this overload. A pointer converts to bool by a standard conversion, which
    // beats the user-defined one to std::string_view, so the template would write "1oaf" as true.
    void member(std::string_view name, const char* v) { member(name, std::string_view(v)); }

    void numbers(std::string_view name, const std::vector<std::uint32_t>& list) {
        key(name);
        begin_array(true);
        for (std::uint32_t n : list)
            value(std::uint64_t{n});
        end_array();
    }

private:
    // One open object or array. `empty` holds until its first element, which decides whether a
    // comma is due and whether the closing bracket gets a line of its own.
    struct level {
        bool flat;
        bool empty = true;
    };

    // Before a member or an element: the comma after the previous one, then a line end and
    // indentation, or a blank in a flat container. A value right after its key needs neither.
    void element() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        // The outermost value has nothing before it, so it gets no comma, line end or indentation.
        if (levels_.empty())
            return;
        level& current = levels_.back();
        if (!current.empty)
            out_ += current.flat ? ", " : ",";
        if (!current.flat)
            newline(levels_.size());
        current.empty = false;
    }
    // The separator has to be written before the new level is pushed, because it belongs to the
    // enclosing container. Flatness is inherited: anything opened inside a flat container is flat
    // too, whatever the argument says.
    void open(char bracket, bool flat) {
        element();
        out_ += bracket;
        levels_.push_back({flat || (!levels_.empty() && levels_.back().flat)});
    }
    // Needs a matching open(), since it reads the top level unchecked. The level is popped first
    // so that the bracket is indented like the line that opened it; an empty container stays on
    // one line as [] or {}.
    void close(char bracket) {
        const level done = levels_.back();
        levels_.pop_back();
        if (!done.flat && !done.empty)
            newline(levels_.size());
        out_ += bracket;
    }
    void newline(std::size_t depth) {
        out_ += '\n';
        out_.append(2 * depth, ' ');
    }

    std::string& out_;
    std::vector<level> levels_;
    bool after_key_ = false;
};

void write_image(json_writer& json, const dump_input& input) {
    json.key("image");
    // The "image" key is present either way; null tells a reader that the container has no image,
    // as opposed to an image with empty tables.
    if (!input.image) {
        json.null();
        return;
    }
    const decoded_image& image = *input.image;
    json.begin_object();
    json.member("size", std::uint64_t{input.contents.image.size()});
    json.key("header");
    json.begin_object(true);
    json.member("name_table", std::uint64_t{image.header.name_table});
    json.member("label_table", std::uint64_t{image.header.label_table});
    json.member("label_reference_table", std::uint64_t{image.header.label_reference_table});
    json.member("function_table", std::uint64_t{image.header.function_table});
    json.member("code", std::uint64_t{image.header.code});
    json.end_object();

    json.key("names");
    json.begin_array();
    for (const image_name& entry : image.names) {
        json.begin_object(true);
        json.member("name", std::string_view(entry.name));
        json.numbers("instructions", entry.instructions);
        json.end_object();
    }
    json.end_array();

    json.key("labels");
    json.begin_array();
    for (const image_label& entry : image.labels) {
        json.begin_object(true);
        json.member("label", std::uint64_t{entry.number});
        json.member("instruction", std::uint64_t{entry.instruction});
        json.end_object();
    }
    json.end_array();

    json.key("label_references");
    json.begin_array();
    for (const image_label_references& entry : image.label_references) {
        json.begin_object(true);
        json.member("label", std::uint64_t{entry.number});
        json.numbers("instructions", entry.instructions);
        json.end_object();
    }
    json.end_array();

    json.numbers("functions", image.functions);

    json.key("code");
    json.begin_array();
    for (std::size_t i = 0; i < image.code.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const image_instruction& instruction = image.code[i];
        json.begin_object(true);
        json.member("index", std::uint64_t{index});
        json.key("bytes");
        json.begin_array(true);
        for (std::uint8_t byte : instruction.raw)
            json.value(std::uint64_t{byte});
        json.end_array();
        json.member("mnemonic", instruction.info->mnemonic);
        // Only the text is kept; the note that comes with it is dropped. The view into the
        // temporary is good until the end of this statement, and member() has copied the
        // characters into the output by then.
        json.member("text", std::string_view(dump_instruction(image, index).text));
        // "name" and "label" appear only on instructions that have one, so a reader of the JSON
        // must treat both as optional.
        if (const image_name* entry = image.name_of(index))
            json.member("name", std::string_view(entry->name));
        if (const auto label = image.label_of(index))
            json.member("label", std::uint64_t{*label});
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

} // namespace

std::string dump_json(const dump_input& input) {
    // Declared before the writer, which keeps a reference to it and appends to it in every call
    // below.
    std::string out;
    json_writer json(out);
    const container_contents& contents = input.contents;
    json.begin_object();
    json.member("magic", "1oaf");
    json.member("size", std::uint64_t{input.size});
    write_image(json, input);

    json.key("functions");
    json.begin_array();
    for (const auto& [name, records] : contents.functions) {
        json.begin_object();
        json.member("name", std::string_view(name));
        json.key("records");
        json.begin_array();
        for (const statement_record& record : records) {
            json.begin_object(true);
            json.member("source", std::string_view(record.source));
            json.member("first_line", std::uint64_t{record.first_line});
            json.member("line_count", std::uint64_t{record.line_count});
            json.member("assembly", std::string_view(record.assembly));
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();

    json.key("symbols");
    json.begin_array();
    for (const container_symbol& symbol : contents.symbols) {
        json.begin_object(true);
        json.member("name", std::string_view(symbol.name));
        // The kind is worked out from the symbol together with the rest of the container, while
        // "type_code" below carries the stored number, so a script can check one against the
        // other.
        json.member("kind", dump_kind_name(dump_symbol_kind(symbol, contents)));
        json.member("constant", symbol.constant);
        json.member("type_code", std::uint64_t{symbol.type_code});
        json.member("type", asm_type_word(symbol.type_code));
        json.end_object();
    }
    json.end_array();
    json.end_object();
    // Closing the outermost object writes no line end after its bracket, so the final one is added
    // here.
    out += '\n';
    return out;
}

} // namespace morvane::tools
