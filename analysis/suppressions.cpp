// Suppression comments. The comment form is the project's own: "// morvane: ignore NAME...",
// "// morvane: begin ignore NAME..." and "// morvane: end ignore"; a comment that does not
// start with "morvane:" is an ordinary comment.
#include "analysis/suppressions.hpp"

#include <algorithm>

#include "analysis/analyse.hpp"

namespace morvane {
namespace {

constexpr std::string_view marker = "morvane:";

bool blank(char c) { return c == ' ' || c == '\t'; }

// A word of the comment: its text and the column (from 1) of its first byte.
struct word {
    std::string_view text;
    std::uint32_t column;
};

std::vector<word> words_of(std::string_view comment, std::uint32_t first_column) {
    std::vector<word> found;
    std::size_t at = 0;
    while (at < comment.size()) {
        while (at < comment.size() && (blank(comment[at]) || comment[at] == ','))
            ++at;
        const std::size_t start = at;
        while (at < comment.size() && !blank(comment[at]) && comment[at] != ',')
            ++at;
        if (at > start)
            found.push_back({comment.substr(start, at - start), static_cast<std::uint32_t>(first_column + start)});
    }
    return found;
}

source_span span_of(std::uint32_t line, const word& w) {
    return {{line, w.column}, {line, static_cast<std::uint32_t>(w.column + w.text.size() - 1)}};
}

diagnostic problem(diagnostic_code code, std::size_t script, source_span span, std::string message) {
    return make_diagnostic(code, diagnostic_origin::script, script, span, 0, std::move(message));
}

// The length of the string or character literal at `text[at]` as the lexer reads it, 1 when
// the quote starts none (the lexer then reads the quote alone).
std::size_t literal_length(std::string_view text, std::size_t at) {
    if (text[at] == '\'') {
        for (std::size_t inner : {std::size_t{1}, std::size_t{4}}) {
            const std::size_t end = at + 1 + inner;
            if (end < text.size() && text[end] == '\'' &&
                text.substr(at + 1, inner).find('\'') == std::string_view::npos)
                return inner + 2;
        }
        return 1;
    }
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '"')
            return i - at + 1;
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || std::string_view("\"'\\bfnrt").find(text[i + 1]) == std::string_view::npos)
                return 1;
            ++i;
        }
    }
    return 1;
}

} // namespace

suppression_scan scan_suppressions(std::string_view text, std::size_t script) {
    suppression_scan scan;
    std::vector<std::size_t> open; // begun regions, innermost last, as indices of suppressions
    std::uint32_t line = 1;
    std::size_t line_start = 0;
    bool code_on_line = false;
    const auto column_of = [&](std::size_t at) { return static_cast<std::uint32_t>(at - line_start + 1); };
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\r' || c == '\n') {
            at += text.compare(at, 2, "\r\n") == 0 ? 2U : 1U;
            ++line;
            line_start = at;
            code_on_line = false;
        } else if (c == '"' || c == '\'') {
            // A string's escapes hold no line end, but its bytes may: count them.
            const std::size_t length = literal_length(text, at);
            for (std::size_t i = at; i < at + length; ++i)
                if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
                    ++line;
                    line_start = i + 1;
                }
            at += length;
            code_on_line = true;
        } else if (text.compare(at, 2, "//") == 0) {
            const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
            const std::string_view comment = text.substr(at + 2, end - at - 2);
            const std::vector<word> words = words_of(comment, column_of(at + 2));
            if (!words.empty() && words[0].text == marker) {
                const source_span whole = {{line, column_of(at)}, {line, column_of(end - 1)}};
                const bool begin = words.size() >= 3 && words[1].text == "begin" && words[2].text == "ignore";
                const bool finish = words.size() >= 3 && words[1].text == "end" && words[2].text == "ignore";
                const bool single = words.size() >= 2 && words[1].text == "ignore";
                if (finish) {
                    if (open.empty()) {
                        scan.problems.push_back(problem(diagnostic_code::unbalanced_suppression, script, whole,
                                                        "end ignore with no begin ignore open"));
                    } else {
                        scan.suppressions[open.back()].last_line = line;
                        open.pop_back();
                    }
                } else if (begin || single) {
                    suppression s;
                    for (std::size_t i = begin ? 3 : 2; i < words.size(); ++i)
                        s.names.push_back({std::string(words[i].text), span_of(line, words[i]), false});
                    if (s.names.empty()) {
                        scan.problems.push_back(problem(diagnostic_code::unused_suppression, script, whole,
                                                        "the suppression names no warning"));
                    } else {
                        // A comment alone on its line is about the line after it.
                        s.first_line = begin || code_on_line ? line : line + 1;
                        s.last_line = begin ? UINT32_MAX : s.first_line;
                        if (begin)
                            open.push_back(scan.suppressions.size());
                        scan.suppressions.push_back(std::move(s));
                    }
                } else {
                    scan.problems.push_back(problem(diagnostic_code::unused_suppression, script, whole,
                                                    "not a suppression: 'morvane:' is followed by ignore, begin "
                                                    "ignore or end ignore"));
                }
            }
            at = end;
        } else {
            if (!blank(c))
                code_on_line = true;
            ++at;
        }
    }
    for (std::size_t index : open) {
        const suppression& s = scan.suppressions[index];
        source_span span = s.names.front().span;
        scan.problems.push_back(problem(diagnostic_code::unbalanced_suppression, script, span,
                                        "begin ignore is never ended; it runs to the end of the script"));
    }
    return scan;
}

bool silenced(std::vector<suppression>& suppressions, const diagnostic& d) {
    const std::string_view name = kind_of(d.code).name;
    const std::uint32_t line = d.span.first.line;
    bool found = false;
    for (suppression& s : suppressions) {
        if (line < s.first_line || line > s.last_line)
            continue;
        for (suppression::name& n : s.names)
            if (n.text == name) {
                n.used = true;
                found = true;
            }
    }
    return found;
}

std::vector<diagnostic> unused_suppressions(const std::vector<suppression>& suppressions, std::size_t script,
                                            bool about_suppressions) {
    std::vector<diagnostic> found;
    for (const suppression& s : suppressions)
        for (const suppression::name& n : s.names) {
            const bool meta = n.text == kind_of(diagnostic_code::unused_suppression).name ||
                              n.text == kind_of(diagnostic_code::unbalanced_suppression).name;
            if (n.used || meta != about_suppressions)
                continue;
            const bool known = find_warning(n.text) != nullptr;
            found.push_back(problem(diagnostic_code::unused_suppression, script, n.span,
                                    known ? "the suppression of " + n.text + " silences nothing"
                                          : "no warning is named '" + n.text + "'"));
        }
    return found;
}

} // namespace morvane
