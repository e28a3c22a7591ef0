// The formatter pairs the original's code lines with the printer's lines one to one. Finding the
// lines of a text needs the few lexer rules that can hide a line end or a "//": string and
// character literals and comments. For a text that parses, the splitter below reads those
// exactly as the lexer does; a count that does not pair up is refused, never guessed at.
#include "symops/source_format.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/parse_script.hpp"
#include "symops/print_visitor.hpp"

namespace morvane {
namespace {

// One line of a text: [begin, code_end) is its code with any trailing blanks, [code_end, end)
// its comment (empty when it has none). `end` stops before the line end.
struct text_line {
    std::size_t begin = 0;
    std::size_t code_end = 0;
    std::size_t end = 0;
    bool has_code = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The length of the character literal at `at` ('x' or 'wxyz'), or 0 when none starts there.
std::size_t character_literal_length(std::string_view text, std::size_t at) {
    auto quote_free = [&](std::size_t from, std::size_t count) {
        if (from + count >= text.size())
            return false;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] == '\'')
                return false;
        }
        return text[from + count] == '\'';
    };
    if (quote_free(at + 1, 4))
        return 6;
    if (quote_free(at + 1, 1))
        return 3;
    return 0;
}

// The length of the string literal at `at`, its quotes included, or 0 when it is not closed.
std::size_t string_literal_length(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i - at + 1;
    }
    return 0;
}

// Splits `text` at its line ends outside literals and comments. Sets `line_end` to the first
// line end found ("\n" when there is none).
std::vector<text_line> split_lines(std::string_view text, std::string_view* line_end) {
    static const auto special = [] {
        std::array<bool, 256> table{};
        for (char c : {'\r', '\n', '/', '"', '\''})
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    std::vector<text_line> lines;
    if (line_end != nullptr)
        *line_end = "\n";
    bool first_end = true;
    text_line line;
    std::size_t i = 0;
    auto close_line = [&](std::size_t end) {
        if (line.code_end == SIZE_MAX) // no comment
            line.code_end = end;
        line.end = end;
        lines.push_back(line);
        line = text_line{};
    };
    line.code_end = SIZE_MAX;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            const std::size_t length = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            if (first_end && line_end != nullptr)
                *line_end = text.substr(i, length);
            first_end = false;
            close_line(i);
            i += length;
            line.begin = i;
            line.code_end = SIZE_MAX;
            continue;
        }
        if (line.code_end != SIZE_MAX) { // inside a comment
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            line.code_end = i;
            i += 2;
            continue;
        }
        if (line.has_code && !special[static_cast<unsigned char>(c)]) {
            // Inside a line's code only these bytes can change what the line holds.
            ++i;
            while (i < text.size() && !special[static_cast<unsigned char>(text[i])])
                ++i;
            continue;
        }
        std::size_t length = 1;
        if (c == '"')
            length = string_literal_length(text, i);
        else if (c == '\'')
            length = character_literal_length(text, i);
        if (length == 0)
            length = 1;
        if (!is_blank(c))
            line.has_code = true;
        i += length;
    }
    if (line.begin < text.size())
        close_line(text.size());
    return lines;
}

std::string_view trim_right(std::string_view text) {
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool starts_with_word(std::string_view text, std::string_view word) {
    return text.substr(0, word.size()) == word && (text.size() == word.size() || is_blank(text[word.size()]));
}

// A line that closes a body or opens the next branch: a comment before it belongs to the body.
bool closes_body(std::string_view code) {
    std::size_t first = 0;
    while (first < code.size() && is_blank(code[first]))
        ++first;
    code.remove_prefix(first);
    for (std::string_view word : {"endfunction", "endglobals", "endif", "endloop", "elseif", "else"}) {
        if (starts_with_word(code, word))
            return true;
    }
    return false;
}

std::string_view leading_blanks(std::string_view code) {
    std::size_t n = 0;
    while (n < code.size() && is_blank(code[n]))
        ++n;
    return code.substr(0, n);
}

// Prints each declaration as soon as the parser has built it and lets it go, so that the
// script's tree never exists whole. A long globals block arrives in pieces; its opening and
// closing lines are printed once.
class printing_consumer final : public declaration_consumer {
public:
    explicit printing_consumer(print_visitor& printer) : printer_(printer) {}

    void consume(std::unique_ptr<ast_statement> declaration) override {
        auto* globals = dynamic_cast<ast_globals*>(declaration.get());
        if (globals == nullptr) {
            declaration->accept(printer_);
            return;
        }
        if (!in_globals_)
            printer_.output += "globals\n";
        ++printer_.indent;
        for (auto& variable : globals->variables)
            variable->accept(printer_);
        --printer_.indent;
        in_globals_ = globals->continued;
        if (!in_globals_)
            printer_.output += "endglobals\n";
    }

private:
    print_visitor& printer_;
    bool in_globals_ = false;
};

// Parses `text`, printing it with `printer`; false after a syntax error (reported to `sink`).
bool parse_and_print(std::string_view text, print_visitor& printer, diagnostic_sink& sink) {
    script_scanner scanner = nullptr;
    if (create_scanner(&scanner) != 0) {
        sink.report(make_diagnostic(diagnostic_code::memory_exhausted, diagnostic_origin::script, 0,
                                    span_or_line({}, 1), 1, "memory exhausted"));
        return false;
    }
    parse_context ctx(sink);
    printing_consumer consumer(printer);
    script_scan_buffer buffer = scan_bytes(text.data(), text.size(), scanner);
    const int status = parse_script(scanner, nullptr, ctx, consumer);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    return status == 0;
}

} // namespace

std::optional<std::string> format_script(std::string_view text, const format_options& options,
                                         diagnostic_sink& sink) {
    if (text.size() > longest_script) {
        sink.report(make_diagnostic(diagnostic_code::memory_exhausted, diagnostic_origin::script, 0,
                                    span_or_line({}, 1), 1, "memory exhausted"));
        return std::nullopt;
    }
    // The compile reads a script only up to its first 0 byte; a formatter that kept or dropped
    // what follows would hide that, so such a text is left to its author.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
        // The byte's line and column, lines ending as the lexer ends them.
        std::uint32_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < zero; ++i) {
            if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == zero || text[i + 1] != '\n'))) {
                ++line;
                line_start = i + 1;
            }
        }
        const source_position at{line, static_cast<std::uint32_t>(zero - line_start + 1)};
        sink.report(make_diagnostic(diagnostic_code::zero_byte, diagnostic_origin::script, 0, {at, at}, line,
                                    "a 0 byte ends the script here; not formatted"));
        return std::nullopt;
    }
    const std::string unit = options.indent_width <= 0 ? std::string("\t")
                                                       : std::string(static_cast<std::size_t>(options.indent_width), ' ');
    print_visitor printer(print_style::source, unit);
    printer.output.reserve(text.size() + text.size() / 4);
    if (!parse_and_print(text, printer, sink))
        return std::nullopt;
    const text_room printed = printer.output.take_room();

    std::string_view line_end;
    const std::vector<text_line> source = split_lines(text, &line_end);
    const std::vector<text_line> code = split_lines(printed, nullptr);
    std::size_t code_lines = 0;
    for (const text_line& line : source)
        code_lines += line.has_code ? 1 : 0;
    if (code_lines != code.size()) {
        sink.report(make_diagnostic(diagnostic_code::format_mismatch, diagnostic_origin::script, 0, span_or_line({}, 1), 1,
                                    "internal error: the printed script has " + std::to_string(code.size()) +
                                        " lines for " + std::to_string(code_lines) + " code lines; not formatted"));
        return std::nullopt;
    }

    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    std::size_t next_code = 0;
    bool blank_pending = false;
    auto code_text = [&](std::size_t k) {
        return std::string_view(printed).substr(code[k].begin, code[k].end - code[k].begin);
    };
    for (const text_line& line : source) {
        const std::string_view comment = trim_right(text.substr(line.code_end, line.end - line.code_end));
        if (!line.has_code && comment.empty()) {
            blank_pending = !out.empty();
            continue;
        }
        if (blank_pending)
            out += line_end;
        blank_pending = false;
        if (line.has_code) {
            out += code_text(next_code++);
            if (!comment.empty()) {
                out += ' ';
                out += comment;
            }
        } else {
            if (next_code < code.size()) {
                const std::string_view following = code_text(next_code);
                out += leading_blanks(following);
                if (closes_body(following))
                    out += unit;
            }
            out += comment;
        }
        out += line_end;
    }
    // A script without declarations parses only without a line end: it is one comment, or
    // nothing.
    if (code.empty() && out.size() >= line_end.size())
        out.resize(out.size() - line_end.size());
    return out;
}

} // namespace morvane
