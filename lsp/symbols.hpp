// What the editor server knows of one document's declarations, from the script parser's tree:
// its outline (functions with their parameters and locals, globals, types), the declaration a
// name at a position refers to, and what hovering over that name shows. A document that does
// not parse has no tree and answers nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "frontend/ast.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

// The protocol's SymbolKind numbers that the outline and the workspace's symbols use.
inline constexpr int symbol_class = 5;
inline constexpr int symbol_function = 12;
inline constexpr int symbol_variable = 13;
inline constexpr int symbol_constant = 14;

// A declaration as the script would spell it, which hovers and outlines show:
// "constant integer limit", "function add takes integer n returns real", "type clock extends handle".
std::string lsp_declaration_text(const ast_variable& v);
std::string lsp_declaration_text(const ast_function& f);
std::string lsp_declaration_text(const ast_type& t);

class document_symbols {
public:
    // Parses `text`; the tree and the text's line index live as long as this object, which
    // must not outlive `text`.
    explicit document_symbols(std::string_view text);
    ~document_symbols();
    document_symbols(const document_symbols&) = delete;
    document_symbols& operator=(const document_symbols&) = delete;

    bool parsed() const { return root_ != nullptr; }
    // The protocol's DocumentSymbol list, in source order.
    nlohmann::json outline() const;
    // The Range of the declaration of the name at `at`, or nothing.
    std::optional<nlohmann::json> definition(editor_position at) const;
    // The Hover for the name at `at`, or nothing.
    std::optional<nlohmann::json> hover(editor_position at) const;

    // The tree (null when the text does not parse), the text and its line index, for the
    // requests that look at the whole workspace.
    const ast_script* tree() const { return root_.get(); }
    std::string_view text() const { return text_; }
    const line_index& lines() const { return lines_; }

private:
    struct resolved;
    std::optional<resolved> resolve(editor_position at) const;

    std::string_view text_;
    line_index lines_;
    std::unique_ptr<ast_script> root_;
};

} // namespace morvane::lsp
