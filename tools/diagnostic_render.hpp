// The forms the morvane command gives a diagnostic once it knows the file and the place: text
// for a person ("FILE:LINE:COL: error: text", the source line and a caret under the construct,
// then "note:" lines), a JSON document close to the editor protocol's Diagnostic
// (tools/diagnostics.schema.json) and a SARIF 2.1.0 log. The library's own texts are not made
// here: --raw prints those.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane::tools {

// A diagnostic with its file and its place settled. Lines and columns count from 1, columns in
// bytes of the line; an unknown span means the message is about no place in a file.
struct placed_diagnostic {
    std::string file; // the file as the command line names it; empty: about the call as a whole
    source_span span;
    severity level = severity::error;
    std::string code; // the kind's stable name ("undefined-name")
    std::string message;
    std::vector<std::string> notes;
    // The flag that controls a warning ("-Wunused-local"), shown after its text; empty for
    // the other kinds.
    std::string option;
    std::optional<std::string> related_file;
    source_span related_span;
    std::string related_message;
};

// The version of the JSON document's layout; it goes up when a field changes meaning or goes.
constexpr int diagnostics_json_version = 1;

// The lines of one text (lines end as the lexer ends them, at "\r\n", "\n" or "\r"), found
// by reading on from the line found last: messages come mostly in source order, thousands of
// them with -Wall over a large script, and each would otherwise read the text from its start.
class line_finder {
public:
    explicit line_finder(std::string_view source = {}) : source_(source) {}
    std::string_view source() const { return source_; }
    // Line `number` (from 1) without its line end, or nothing past the last line.
    std::optional<std::string_view> line(std::uint32_t number);

private:
    std::string_view source_;
    std::uint32_t line_ = 1; // the line that starts at at_
    std::size_t at_ = 0;
};

// One diagnostic as text: its line, the source line (`source` is the whole text of its file,
// empty when there is none to show) with a caret and tildes under the span, and its notes.
// `color` adds the terminal's colour sequences.
std::string render_text_diagnostic(const placed_diagnostic& d, std::string_view source, bool color);
// The same, with the source line found by `lines`.
std::string render_text_diagnostic(const placed_diagnostic& d, line_finder& lines, bool color);

// The whole run's diagnostics as one JSON document and as one SARIF log, each ending with a
// line feed.
std::string render_json_diagnostics(const std::vector<placed_diagnostic>& all);
std::string render_sarif_diagnostics(const std::vector<placed_diagnostic>& all);

// The place of a construct whose diagnostic carries no column: the first occurrence of `word`
// as a whole word on `line` of `source`, else the line's first non-blank byte.
source_span span_on_line(std::string_view source, std::uint32_t line, std::string_view word);

} // namespace morvane::tools
