// Completion and signature help in an open document. What may stand at the cursor is read from
// the lexer's tokens before it on its line and the blocks open above it (a type after `local`,
// `takes` or at the start of a line in a globals block, a function after `call`, a variable
// after `set`, values in expressions, statement keywords at a statement's start); the names
// offered come from the parser's tree: the enclosing function's parameters and locals, and the
// globals, functions, natives and types declared before the cursor. A script being typed seldom
// parses: the declarations the parser finishes before its syntax error are kept, and the one
// the cursor is in is parsed on its own with the blocks open there closed; only if that fails
// too are the keywords and the built-in types all that line gets.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/ast.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

// The top-level declarations of a script that completion and signature help take names from,
// kept between two changes of the document: those of its tree when it has one, else those the
// parser finishes in a parse of its own, which are all of them when the script parses and those
// before the syntax error when it does not. Made once after a change, by the first request that
// needs it, since a parse of a long script is most of what such a request would cost.
class lsp_script_names {
public:
    // `tree`, when given, must outlive this object; the text need not.
    lsp_script_names(std::string_view text, const ast_script* tree);
    ~lsp_script_names();
    lsp_script_names(const lsp_script_names&) = delete;
    lsp_script_names& operator=(const lsp_script_names&) = delete;

    // In source order; a long globals block may come in several pieces.
    const std::vector<const ast_statement*>& declarations() const { return declarations_; }

private:
    std::vector<std::unique_ptr<ast_statement>> finished_; // owned when parsed here
    std::vector<const ast_statement*> declarations_;
};

// The CompletionList at `at` in `text`, whose declarations `script` holds; `earlier` are the
// top-level declarations of the workspace's scripts compiled before it (the host's natives,
// say), which the whole script sees.
nlohmann::json lsp_completion(std::string_view text, const line_index& lines, const lsp_script_names& script,
                              editor_position at, std::span<const ast_statement* const> earlier = {});

// The SignatureHelp of the innermost call whose parentheses hold `at`, with the active
// parameter counted from the commas before the cursor; null outside a call or for a function
// neither the script nor an earlier one declares.
nlohmann::json lsp_signature_help(std::string_view text, const line_index& lines, const lsp_script_names& script,
                                  editor_position at, std::span<const ast_statement* const> earlier = {});

} // namespace morvane::lsp
