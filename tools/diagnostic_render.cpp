// Text, JSON and SARIF forms of the tool's diagnostics. The JSON goes through nlohmann's
// library, which escapes every string the way both formats need.
#include "tools/diagnostic_render.hpp"

#include <nlohmann/json.hpp>

#include "analysis/analyse.hpp"
#include "morvane.h"

#include <algorithm>
#include <map>

namespace morvane::tools {
namespace {

using nlohmann::ordered_json;

// The colours GCC and Clang use: bold for the place, red errors, magenta warnings, cyan notes,
// a green caret.
constexpr std::string_view bold = "\033[1m";
constexpr std::string_view reset = "\033[0m";
constexpr std::string_view caret_colour = "\033[1;32m";

// The switches over severity in this file have no default, so a compiler can warn when an
// enumerator is added; the return after the switch covers a value outside the enumeration.
std::string_view severity_word(severity level) {
    switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::note: return "note";
    }
    return "error";
}

std::string_view severity_colour(severity level) {
    switch (level) {
    case severity::error: return "\033[1;31m";
    case severity::warning: return "\033[1;35m";
    case severity::note: return "\033[1;36m";
    }
    return "";
}

std::optional<std::string_view> line_text(std::string_view source, std::uint32_t line) {
    return line_finder(source).line(line);
}

// Tests ASCII ranges directly, so the result does not depend on the locale and bytes of a UTF-8
// sequence are not word bytes.
bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// In UTF-8 the bytes after the first of a sequence have the form 10xxxxxx, which the mask picks
// out.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// "FILE:LINE:COL: " or "FILE: " for a place, "morvane: " for none.
std::string place_prefix(const std::string& file, const source_span& span) {
    std::string text = file.empty() ? std::string("morvane") : file;
    // A place without a file is not printed, and a column of 0 means only the line is known,
    // giving "FILE:LINE: ".
    if (!file.empty() && span.known()) {
        text += ':' + std::to_string(span.first.line);
        if (span.first.column != 0)
            text += ':' + std::to_string(span.first.column);
    }
    return text + ": ";
}

std::string message_line(const std::string& file, const source_span& span, severity level,
                         std::string_view message, bool color) {
    std::string text;
    if (color)
        text += bold;
    text += place_prefix(file, span);
    // The bold of the place ends here; the severity's sequence turns bold on again together with
    // its own colour.
    if (color)
        text.append(reset).append(severity_colour(level));
    text += severity_word(level);
    text += ':';
    if (color)
        text += reset;
    text += ' ';
    text += message;
    text += '\n';
    return text;
}

// The source line, then a line that keeps the source line's tabs and puts a caret under the
// span's first byte and tildes under the rest of it on that line. A column counts bytes, and
// the bytes inside a UTF-8 sequence take no room of their own.
std::string snippet(line_finder& lines, const source_span& span, bool color) {
    if (lines.source().empty() || !span.known() || span.first.column == 0)
        return {};
    auto line = lines.line(span.first.line);
    // A line of megabytes (a text refused for its length) is no help to show.
    constexpr std::size_t longest_shown = 4096;
    if (!line || line->size() > longest_shown)
        return {};
    const std::size_t first = span.first.column - 1;
    std::size_t last = span.last.line == span.first.line && span.last.column >= span.first.column
                           ? span.last.column - 1
                           : (line->empty() ? 0 : line->size() - 1);
    if (first > line->size())
        return {};
    last = std::min(last, line->empty() ? 0 : line->size() - 1);
    std::string under;
    for (std::size_t i = 0; i < first; ++i)
        if (!continuation_byte((*line)[i]))
            under += (*line)[i] == '\t' ? '\t' : ' ';
    std::string marks = "^";
    for (std::size_t i = first + 1; i <= last && i < line->size(); ++i)
        if (!continuation_byte((*line)[i]))
            marks += '~';
    std::string text(*line);
    text += '\n';
    text += under;
    if (color)
        text.append(caret_colour).append(marks).append(reset);
    else
        text += marks;
    text += '\n';
    return text;
}

// The editor protocol's range: 0-based lines and characters, the end just past the span.
// Characters count bytes, as the protocol's "utf-8" position encoding does.
ordered_json protocol_range(const source_span& span) {
    // Callers ask span.known() first, since a line of 0 would wrap around in the unsigned
    // subtraction below. A missing column counts as the first of the line.
    const std::uint32_t first_column = span.first.column == 0 ? 1 : span.first.column;
    std::uint32_t last_line = span.last.known() ? span.last.line : span.first.line;
    // The last column is inclusive and counts from 1, which is the same number as an exclusive end
    // counted from 0. Columns 5 to 8 therefore become characters 4 to 8, with no subtraction at
    // the end.
    std::uint32_t end_column = span.last.known() && span.last.column != 0 ? span.last.column : first_column;
    // An end that lies before the start is replaced by a range of one byte at the start.
    if (last_line < span.first.line || (last_line == span.first.line && end_column < first_column)) {
        last_line = span.first.line;
        end_column = first_column;
    }
    return {{"start", {{"line", span.first.line - 1}, {"character", first_column - 1}}},
            {"end", {{"line", last_line - 1}, {"character", end_column}}}};
}

// The numbers are the protocol's Error, Warning and Information.
int protocol_severity(severity level) {
    switch (level) {
    case severity::error: return 1;
    case severity::warning: return 2;
    case severity::note: return 3;
    }
    return 1;
}

// The JSON and SARIF forms have one message per diagnostic, so the notes are joined to it, each on
// its own line; the text form prints them as separate "note:" lines.
std::string full_message(const placed_diagnostic& d) {
    std::string text = d.message;
    for (const std::string& note : d.notes)
        text += "\n" + note;
    return text;
}

// A file name as a relative URI reference: bytes outside the unreserved set and '/' escaped.
std::string uri_of(std::string_view file) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (char c : file) {
        // The value has to be unsigned for the shift below to give an index from 0 to 15. A blank,
        // 0x20, becomes %20.
        const auto byte = static_cast<unsigned char>(c);
        if (word_byte(c) || c == '-' || c == '.' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    return uri;
}

ordered_json sarif_location(const std::string& file, const source_span& span) {
    ordered_json physical = {{"artifactLocation", {{"uri", uri_of(file)}}}};
    // With no known place the location names only the file and has no region.
    if (span.known()) {
        const std::uint32_t first_column = span.first.column == 0 ? 1 : span.first.column;
        std::uint32_t end_line = span.last.known() ? span.last.line : span.first.line;
        // SARIF columns count from 1 and the end is exclusive, hence the added 1: columns 5 to 8
        // become startColumn 5 and endColumn 9, where protocol_range gives 4 and 8.
        std::uint32_t end_column = span.last.column != 0 ? span.last.column + 1 : first_column + 1;
        // A region that would be empty or run backwards is widened to one column at the start.
        if (end_line < span.first.line || (end_line == span.first.line && end_column <= first_column)) {
            end_line = span.first.line;
            end_column = first_column + 1;
        }
        physical["region"] = {{"startLine", span.first.line},
                              {"startColumn", first_column},
                              {"endLine", end_line},
                              {"endColumn", end_column}};
    }
    return {{"physicalLocation", physical}};
}

std::string_view sarif_level(severity level) {
    switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::note: return "note";
    }
    return "error";
}

// "undefined-name" as a sentence: "Undefined name."
std::string describe(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '-', ' ');
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

} // namespace

std::optional<std::string_view> line_finder::line(std::uint32_t number) {
    if (number == 0)
        return std::nullopt;
    if (number < line_) {
        line_ = 1;
        at_ = 0;
    }
    for (; line_ < number; ++line_) {
        const std::size_t end = source_.find_first_of("\r\n", at_);
        if (end == std::string_view::npos)
            return std::nullopt;
        at_ = end + (source_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    const std::size_t end = std::min(source_.find_first_of("\r\n", at_), source_.size());
    return source_.substr(at_, end - at_);
}

std::string render_text_diagnostic(const placed_diagnostic& d, std::string_view source, bool color) {
    line_finder lines(source);
    return render_text_diagnostic(d, lines, color);
}

std::string render_text_diagnostic(const placed_diagnostic& d, line_finder& lines, bool color) {
    std::string text =
        message_line(d.file, d.span, d.level, d.option.empty() ? d.message : d.message + " [" + d.option + "]", color);
    text += snippet(lines, d.span, color);
    for (const std::string& note : d.notes)
        text += message_line(d.file, d.span, severity::note, note, color);
    if (d.related_file)
        text += message_line(*d.related_file, d.related_span, severity::note, d.related_message, color);
    return text;
}

std::string render_json_diagnostics(const std::vector<placed_diagnostic>& all) {
    ordered_json list = ordered_json::array();
    for (const placed_diagnostic& d : all) {
        // The ordered JSON type keeps members in the order they are assigned, so the order of the
        // statements below is the order in the output.
        ordered_json entry;
        if (!d.file.empty()) {
            entry["file"] = d.file;
            if (d.span.known())
                entry["range"] = protocol_range(d.span);
        }
        entry["severity"] = protocol_severity(d.level);
        entry["code"] = d.code;
        entry["source"] = "morvane";
        entry["message"] = full_message(d);
        // The protocol's related location needs a range, so one without a known place is left out
        // here; the SARIF log keeps it with the file alone.
        if (d.related_file && d.related_span.known())
            entry["relatedInformation"] = ordered_json::array(
                {{{"location", {{"uri", uri_of(*d.related_file)}, {"range", protocol_range(d.related_span)}}},
                  {"message", d.related_message}}});
        list.push_back(std::move(entry));
    }
    ordered_json document = {{"version", diagnostics_json_version}, {"diagnostics", std::move(list)}};
    return document.dump(2) + "\n";
}

std::string render_sarif_diagnostics(const std::vector<placed_diagnostic>& all) {
    ordered_json rules = ordered_json::array();
    std::map<std::string, std::size_t, std::less<>> rule_index;
    for (const diagnostic_kind& kind : diagnostic_kinds()) {
        rule_index.emplace(std::string(kind.name), rules.size());
        ordered_json rule = {{"id", kind.name}, {"shortDescription", {{"text", describe(kind.name)}}}};
        // A warning says what it catches, and whether it is reported without -Wall.
        if (const warning_entry* warning = find_warning(kind.name)) {
            std::string text(warning->summary);
            if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
                text[0] = static_cast<char>(text[0] - 'a' + 'A');
            rule["fullDescription"] = {{"text", text + (warning->on_by_default ? "." : " (with -Wall).")}};
            rule["defaultConfiguration"] = {{"level", "warning"}, {"enabled", warning->on_by_default}};
        } else {
            rule["defaultConfiguration"] = {{"level", sarif_level(kind.level)}};
        }
        rules.push_back(std::move(rule));
    }
    ordered_json results = ordered_json::array();
    for (const placed_diagnostic& d : all) {
        ordered_json result = {{"ruleId", d.code}};
        if (auto found = rule_index.find(d.code); found != rule_index.end())
            result["ruleIndex"] = found->second;
        result["level"] = sarif_level(d.level);
        result["message"] = {{"text", full_message(d)}};
        if (!d.file.empty())
            result["locations"] = ordered_json::array({sarif_location(d.file, d.span)});
        if (d.related_file) {
            ordered_json related = sarif_location(*d.related_file, d.related_span);
            related["id"] = 0;
            related["message"] = {{"text", d.related_message}};
            result["relatedLocations"] = ordered_json::array({std::move(related)});
        }
        results.push_back(std::move(result));
    }
    ordered_json log = {
        {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
        {"version", "2.1.0"},
        {"runs", ordered_json::array({{{"tool", {{"driver", {{"name", "morvane"}, {"version", MORVANE_VERSION}, {"rules", std::move(rules)}}}}},
                                       {"results", std::move(results)}}})}};
    return log.dump(2) + "\n";
}

source_span span_on_line(std::string_view source, std::uint32_t line, std::string_view word) {
    auto text = line_text(source, line);
    // The line number is kept even when the source has no such line. Column 0 then makes the
    // message show the line alone and suppresses the snippet.
    if (!text)
        return {{line, 0}, {line, 0}};
    if (!word.empty()) {
        // Searching again from at + 1 passes over hits inside longer words. For "x" in "max = x"
        // the hit at 2 fails because of the "a" before it, and the one at 6 gives column 7.
        for (std::size_t at = text->find(word); at != std::string_view::npos; at = text->find(word, at + 1)) {
            const bool starts = at == 0 || !word_byte((*text)[at - 1]);
            const std::size_t end = at + word.size();
            // The byte after the hit matters only when the word itself ends in a word byte; one
            // ending in punctuation may be followed by anything.
            const bool ends = end == text->size() || !word_byte((*text)[end]) || !word_byte(word.back());
            if (starts && ends)
                return {{line, static_cast<std::uint32_t>(at + 1)}, {line, static_cast<std::uint32_t>(end)}};
        }
    }
    // On a line of nothing but blanks the search gives npos, and the column falls just past the
    // text, which snippet() still accepts.
    const std::size_t first = std::min(text->find_first_not_of(" \t"), text->size());
    const auto column = static_cast<std::uint32_t>(first + 1);
    return {{line, column}, {line, column}};
}

} // namespace morvane::tools
