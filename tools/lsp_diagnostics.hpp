// The editor server's diagnostics: an open document compiled with the compile function the
// command uses, its diagnostic values placed on the editor's positions.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/diagnostic.hpp"

namespace morvane::tools {

// The protocol's Diagnostic for `d`, a message about the document `text` (named `uri`).
nlohmann::json lsp_diagnostic(const diagnostic& d, std::string_view text, std::string_view uri);

// Compiles `text` alone, as `morvane check` compiles one file, and returns its diagnostics in
// the order the compile reported them.
nlohmann::json lsp_diagnose(std::string_view text, std::string_view uri);

} // namespace morvane::tools
