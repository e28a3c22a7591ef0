// What the editor server knows of the names of a whole workspace: every declaration of every
// script (globals, functions, natives, types, parameters and locals) and every place a name
// refers to one, resolved as the compile resolves it across scripts. Definition, references,
// rename, workspace symbols and hover answer from it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/workspace.hpp"

namespace morvane::lsp {

struct name_declaration {
    std::size_t script = 0;
    std::string name;
    source_span name_span;
    std::string shown;                   // the declaration as the script would spell it
    std::string role;                    // "global", "function", "native", "type", "local of f" ...
    int kind = 0;                        // the protocol's SymbolKind
    const ast_function* owner = nullptr; // the function of a parameter or local; null at top level
};

// A name in a script and the declaration it refers to; a declaration's own name is one too.
struct name_occurrence {
    std::size_t script = 0;
    source_span span; // the name's bytes
    std::size_t declaration = 0;
};

class workspace_index {
public:
    // Walks the parsed scripts (those that do not parse contribute nothing); they must outlive
    // the index.
    explicit workspace_index(std::span<const workspace_script> scripts);

    const std::vector<workspace_script>& scripts() const { return scripts_; }
    std::optional<std::size_t> script_of(std::string_view uri) const;

    // The occurrence under `at` in script `script` (or just before it, where the cursor ends a
    // name), if the name there refers to a declaration.
    const name_occurrence* occurrence_at(std::size_t script, editor_position at) const;
    const name_declaration& declaration(std::size_t id) const { return declarations_[id]; }

    // The protocol's Location of a span in a script.
    nlohmann::json location(std::size_t script, const source_span& span) const;
    nlohmann::json range(std::size_t script, const source_span& span) const;

    // Every occurrence of the declaration, in script and source order; its own name only when
    // `with_declaration`.
    std::vector<name_occurrence> references(std::size_t id, bool with_declaration) const;

    // The Hover of a declaration, for a name in script `from`.
    nlohmann::json hover(std::size_t id, std::size_t from) const;

    // The SymbolInformation of the top-level declarations whose names hold the letters of
    // `query` in order, case ignored (every one for an empty query).
    nlohmann::json workspace_symbols(std::string_view query) const;

    // Why the declaration cannot be renamed to `name`, or nothing when it can: `name` is not a
    // name or is a keyword, it is taken in the scopes the declaration is seen from, or the
    // declaration is the host's.
    std::optional<std::string> rename_refusal(std::size_t id, std::string_view name) const;
    // The WorkspaceEdit that renames the declaration and every occurrence.
    nlohmann::json rename_edit(std::size_t id, std::string_view name) const;

private:
    friend class name_collector;

    std::vector<workspace_script> scripts_;
    std::vector<line_index> lines_;
    std::vector<name_declaration> declarations_;
    // The occurrences of each script, in source order.
    std::vector<std::vector<name_occurrence>> occurrences_;
    // The top-level declarations of each name, in compile order: the first is the one the
    // compile accepts.
    std::unordered_map<std::string, std::vector<std::size_t>> globals_;
    // The parameters and locals of each function, by name.
    std::map<const ast_function*, std::unordered_map<std::string, std::size_t>> locals_;
};

// True when `text` is a name the language accepts where a declaration names something: a
// letter, then letters, digits and underscores, not ending with an underscore, and no keyword.
bool lsp_is_name(std::string_view text);
bool lsp_is_keyword(std::string_view text);

} // namespace morvane::lsp
