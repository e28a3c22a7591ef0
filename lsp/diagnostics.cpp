#include "lsp/diagnostics.hpp"

#include <string>
#include <vector>

#include "lsp/text.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

json position(editor_position p) { return {{"line", p.line}, {"character", p.character}}; }

} // namespace

json lsp_range(const source_span& span, std::uint32_t fallback_line, std::string_view text, const line_index& lines) {
    const std::uint32_t line = span.known() ? span.first.line : fallback_line;
    if (line == 0)
        return {{"start", position({0, 0})}, {"end", position({0, 0})}};
    const std::size_t first_line = line - 1;
    if (!span.known() || span.first.column == 0)
        return {{"start", position({static_cast<std::uint32_t>(first_line), 0})},
                {"end", position(lines.to_editor(text, first_line, lines.line(text, first_line).size()))}};
    const editor_position start = lines.to_editor(text, first_line, span.first.column - 1);
    editor_position end = lines.to_editor(text, first_line, span.first.column);
    if (span.last.known() && span.last.column != 0)
        end = lines.to_editor(text, span.last.line - 1, span.last.column);
    return {{"start", position(start)}, {"end", position(end)}};
}

namespace {

int severity_number(severity level) {
    switch (level) {
    case severity::error:
        return 1;
    case severity::warning:
        return 2;
    case severity::note:
        return 3;
    }
    return 1;
}

} // namespace

json lsp_diagnostic(const diagnostic& d, std::string_view text, std::string_view uri) {
    const line_index lines(text);
    const bool about_script = d.origin == diagnostic_origin::script;
    std::string message = about_script ? d.message : "assembly text: " + render_unnumbered(d);
    if (about_script)
        for (const auto& more : d.continuation)
            message += "\n" + more;
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    json result = {
        {"range", about_script ? lsp_range(d.span, d.line, text, lines) : lsp_range({}, 0, text, lines)},
        {"severity", severity_number(d.level)},
        {"code", std::string(kind_of(d.code).name)},
        {"source", "morvane"},
        {"message", message},
    };
    if (d.related && about_script)
        result["relatedInformation"] = json::array({{
            {"location", {{"uri", uri}, {"range", lsp_range(d.related->span, 0, text, lines)}}},
            {"message", d.related->message},
        }});
    return result;
}

} // namespace morvane::lsp
