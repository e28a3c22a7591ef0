// Completion and signature help in an open document. What may stand at the cursor is read from
// the lexer's tokens before it on its line and the blocks open above it (a type after `local`,
// `takes` or at the start of a line in a globals block, a function after `call`, a variable
// after `set`, values in expressions, statement keywords at a statement's start); the names
// offered come from the parser's tree: the enclosing function's parameters and locals, and the
// globals, functions, natives and types declared before the cursor. A script being typed seldom
// parses; its lines above the cursor's are then parsed with the blocks open there closed, and
// only if that fails too are the keywords and the built-in types all it gets.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "frontend/ast.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

// The CompletionList at `at` in `text`, whose tree is `tree` (null when it does not parse).
nlohmann::json lsp_completion(std::string_view text, const line_index& lines, const ast_script* tree,
                              editor_position at);

// The SignatureHelp of the innermost call whose parentheses hold `at`, with the active
// parameter counted from the commas before the cursor; null outside a call or for a function
// the script does not declare.
nlohmann::json lsp_signature_help(std::string_view text, const line_index& lines, const ast_script* tree,
                                  editor_position at);

} // namespace morvane::lsp
