// The editor server's diagnostics: the compiler's diagnostic values placed on the editor's
// positions. The workspace (lsp/workspace.hpp) compiles its scripts and gathers them.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/diagnostic.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

// The protocol's Range for a span of the compiler's positions (lines and columns from 1, the
// last byte inclusive). A span that knows only its line covers that line (`fallback_line`
// stands in for an unknown span's); one that knows nothing is placed at the document's start.
nlohmann::json lsp_range(const source_span& span, std::uint32_t fallback_line, std::string_view text,
                         const line_index& lines);

// The protocol's Diagnostic for `d`, a message about the document `text` (named `uri`).
nlohmann::json lsp_diagnostic(const diagnostic& d, std::string_view text, std::string_view uri);

} // namespace morvane::lsp
