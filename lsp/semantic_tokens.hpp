// Semantic tokens of an open document: every token of the script lexer that the editor may
// colour, classified (keyword, type, function, parameter, variable, number, string, comment,
// operator) with the names resolved from the parser's tree, and encoded as the protocol's
// relative quintuples in UTF-16. A script that does not parse still gets its tokens; its names
// are then classified by the keyword before them alone.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "frontend/ast.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

// The legend the server announces in its capabilities: token types and modifiers, in the order
// that the encoded numbers index (ORDER TOKEN TYPES, ORDER TOKEN MODIFIERS in the .cpp).
nlohmann::json lsp_semantic_legend();

// The SemanticTokens result for `text`, whose tree is `tree` (null when it does not parse).
nlohmann::json lsp_semantic_tokens(std::string_view text, const line_index& lines, const ast_script* tree);

} // namespace morvane::lsp
