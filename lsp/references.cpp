#include "lsp/references.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "frontend/ast_visitor.hpp"
#include "lsp/diagnostics.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

// The script lexer's keywords, the built-in type names and the boolean literals among them.
constexpr std::array<std::string_view, 36> keywords = {
    "if", "then", "else", "elseif", "endif", "call", "function", "takes", "returns", "nothing", "return",
    "endfunction", "null", "loop", "exitwhen", "endloop", "globals", "endglobals", "constant", "local", "set",
    "array", "type", "extends", "native", "integer", "real", "code", "boolean", "string", "handle", "and", "or",
    "not", "true", "false",
};

bool name_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool not_after(source_position a, source_position b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

enum class name_use { variable, function, type };

// A name as the walk finds it, resolved once every script's declarations are known.
struct pending_use {
    std::size_t script;
    source_span span;
    std::string name;
    name_use use;
    const ast_function* function; // the function the name stands in, null at top level
};

} // namespace

// Walks one script's tree and records its declarations in the index and its names as uses.
// Type names are kept in the tree as text only, so their bytes are found in the declaration's
// line: the first whole word of that spelling after the point where the grammar puts it.
class name_collector final : public ast_visitor {
public:
    name_collector(workspace_index& index, std::size_t script, std::vector<pending_use>& uses)
        : index_(index), script_(script), text_(index.scripts_[script].text), lines_(index.lines_[script]),
          uses_(uses) {}

    void visit_script(ast_script& node) override {
        for (auto& declaration : node.declarations)
            declaration->accept(*this);
    }
    void visit_globals(ast_globals& node) override {
        for (auto& v : node.variables)
            v->accept(*this);
    }
    void visit_type(ast_type& node) override {
        declare(node.name, node.name_span, lsp_declaration_text(node), "type", symbol_class);
        if (auto at = word_after(node.name_span, "extends"))
            type_use(node.parent, word_after(*at, node.parent));
    }
    void visit_variable(ast_variable& node) override {
        const bool global = function_ == nullptr;
        std::string role = global ? "global"
                                  : (node.is_parameter ? "parameter of " : "local of ") + function_->name;
        declare(node.name, node.name_span, lsp_declaration_text(node), std::move(role),
                node.is_constant ? symbol_constant : symbol_variable, function_);
        if (node.span.known() && node.name_span.known() && node.span.first.line == node.name_span.first.line)
            type_use(node.type_name, find_word(node.span.first.line, node.span.first.column,
                                               node.name_span.first.column, node.type_name));
        if (node.initial_value)
            node.initial_value->accept(*this);
    }
    void visit_function(ast_function& node) override {
        declare(node.name, node.name_span, lsp_declaration_text(node), node.is_native ? "native" : "function",
                symbol_function);
        function_ = &node;
        source_span header_end = node.name_span;
        for (auto& p : node.parameters) {
            p->accept(*this);
            if (p->span.known() && p->span.last.line == node.name_span.first.line)
                header_end = p->span;
        }
        if (node.return_type)
            if (auto at = word_after(header_end, "returns"))
                type_use(*node.return_type, word_after(*at, *node.return_type));
        for (auto& l : node.locals)
            l->accept(*this);
        for (auto& s : node.statements)
            s->accept(*this);
        function_ = nullptr;
    }
    void visit_if(ast_if& node) override {
        branch(node.then_part.get());
        for (auto& part : node.elseif_parts)
            branch(part.get());
        branch(node.else_part.get());
    }
    void visit_loop(ast_loop& node) override {
        for (auto& s : node.statements)
            s->accept(*this);
    }
    void visit_exitwhen(ast_exitwhen& node) override { visit_optional(node.condition); }
    void visit_return(ast_return& node) override { visit_optional(node.value); }
    void visit_call(ast_call& node) override {
        if (node.call)
            node.call->accept(*this);
    }
    void visit_set(ast_set& node) override {
        if (node.target)
            node.target->accept(*this);
        visit_optional(node.value);
    }
    void visit_lvalue(ast_lvalue& node) override {
        use(node.name, node.name_span, name_use::variable);
        visit_optional(node.index);
    }
    void visit_functioncall(ast_functioncall& node) override {
        use(node.name, node.name_span, name_use::function);
        for (auto& argument : node.arguments)
            argument->accept(*this);
    }
    void visit_binary(ast_binary& node) override {
        visit_optional(node.left);
        visit_optional(node.right);
    }
    void visit_unary(ast_unary& node) override { visit_optional(node.operand); }
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override { visit_optional(node.inner); }
    void visit_rvalue(ast_rvalue& node) override {
        if (!node.name || !node.span.known())
            return;
        const auto length = static_cast<std::uint32_t>(node.name->size());
        if (node.kind == rvalue_kind::variable || node.kind == rvalue_kind::array_element) {
            // The name is the first token of the node's span.
            const source_position first = node.span.first;
            use(*node.name, {first, {first.line, first.column + length - 1}}, name_use::variable);
        } else if (node.kind == rvalue_kind::function_reference && node.span.last.column >= length) {
            // "function NAME": the name is the last token.
            const source_position last = node.span.last;
            use(*node.name, {{last.line, last.column - length + 1}, last}, name_use::function);
        }
        visit_optional(node.index);
    }

private:
    void visit_optional(const expression_ptr& node) {
        if (node)
            node->accept(*this);
    }
    void branch(if_branch* part) {
        if (part == nullptr)
            return;
        visit_optional(part->condition);
        for (auto& s : part->statements)
            s->accept(*this);
    }

    void declare(const std::string& name, const source_span& span, std::string shown, std::string role, int kind,
                 const ast_function* owner = nullptr) {
        if (!span.known() || name.empty())
            return;
        const std::size_t id = index_.declarations_.size();
        index_.declarations_.push_back({script_, name, span, std::move(shown), std::move(role), kind, owner});
        index_.occurrences_[script_].push_back({script_, span, id});
        if (owner == nullptr)
            index_.globals_[name].push_back(id);
        else
            index_.locals_[owner].emplace(name, id); // a second of one name is refused; the first stays
    }
    void use(const std::string& name, const source_span& span, name_use kind) {
        if (span.known() && !name.empty())
            uses_.push_back({script_, span, name, kind, function_});
    }
    void type_use(const std::string& name, std::optional<source_span> span) {
        // The built-in types are keywords and declared nowhere.
        if (span && !lsp_is_keyword(name))
            use(name, *span, name_use::type);
    }

    // The first whole word `word` on line `line` (from 1) from byte column `from` up to, not
    // including, column `to` (both from 1; 0 for the line's end).
    std::optional<source_span> find_word(std::uint32_t line, std::uint32_t from, std::uint32_t to,
                                         std::string_view word) const {
        if (line == 0 || from == 0 || word.empty())
            return std::nullopt;
        const std::string_view whole = lines_.line(text_, line - 1);
        const std::size_t end = to == 0 ? whole.size() : std::min<std::size_t>(to - 1, whole.size());
        for (std::size_t at = whole.find(word, from - 1); at != std::string_view::npos && at + word.size() <= end;
             at = whole.find(word, at + 1)) {
            const bool starts = at == 0 || !name_byte(whole[at - 1]);
            const bool ends = at + word.size() == whole.size() || !name_byte(whole[at + word.size()]);
            if (starts && ends) {
                const auto column = static_cast<std::uint32_t>(at + 1);
                return source_span{{line, column}, {line, column + static_cast<std::uint32_t>(word.size()) - 1}};
            }
        }
        return std::nullopt;
    }
    std::optional<source_span> word_after(const source_span& span, std::string_view word) const {
        if (!span.known() || !span.last.known())
            return std::nullopt;
        return find_word(span.last.line, span.last.column + 1, 0, word);
    }

    workspace_index& index_;
    std::size_t script_;
    std::string_view text_;
    const line_index& lines_;
    std::vector<pending_use>& uses_;
    const ast_function* function_ = nullptr;
};

workspace_index::workspace_index(std::span<const workspace_script> scripts)
    : scripts_(scripts.begin(), scripts.end()), occurrences_(scripts.size()) {
    for (const auto& script : scripts_)
        lines_.emplace_back(script.text);
    std::vector<pending_use> uses;
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
        const ast_script* tree = scripts_[i].symbols != nullptr ? scripts_[i].symbols->tree() : nullptr;
        if (tree == nullptr)
            continue;
        name_collector collector(*this, i, uses);
        // The walk only reads; accept is not const because the compile's walk fills type caches.
        const_cast<ast_script*>(tree)->accept(collector);
    }
    // As the compile resolves a name: a top-level declaration accepted before the name (in an
    // earlier script, or earlier in this one) wins, since a parameter or local of its name is
    // refused; then the function's parameters and locals; then a top-level declaration made
    // later, which the compile would not find but the reader means.
    for (auto& u : uses) {
        std::optional<std::size_t> found;
        const auto global = globals_.find(u.name);
        if (global != globals_.end()) {
            const name_declaration& first = declarations_[global->second.front()];
            if (first.script < u.script || (first.script == u.script && not_after(first.name_span.first, u.span.first)))
                found = global->second.front();
        }
        if (!found && u.function != nullptr && u.use != name_use::type) {
            if (auto f = locals_.find(u.function); f != locals_.end())
                if (auto local = f->second.find(u.name); local != f->second.end())
                    found = local->second;
        }
        if (!found && global != globals_.end())
            found = global->second.front();
        if (found)
            occurrences_[u.script].push_back({u.script, u.span, *found});
    }
    for (auto& list : occurrences_)
        std::sort(list.begin(), list.end(), [](const name_occurrence& a, const name_occurrence& b) {
            return not_after(a.span.first, b.span.first) && a.span.first != b.span.first;
        });
}

std::optional<std::size_t> workspace_index::script_of(std::string_view uri) const {
    for (std::size_t i = 0; i < scripts_.size(); ++i)
        if (scripts_[i].uri == uri)
            return i;
    return std::nullopt;
}

const name_occurrence* workspace_index::occurrence_at(std::size_t script, editor_position at) const {
    const line_index& lines = lines_[script];
    const std::string_view text = scripts_[script].text;
    if (at.line >= lines.line_count())
        return nullptr;
    // The byte column (from 1) of the character at the cursor.
    const auto column = static_cast<std::uint32_t>(lines.to_offset(text, at) - lines.to_offset(text, {at.line, 0}) + 1);
    const std::uint32_t line = at.line + 1;
    const auto& list = occurrences_[script];
    auto it = std::lower_bound(list.begin(), list.end(), line,
                               [](const name_occurrence& o, std::uint32_t l) { return o.span.first.line < l; });
    const name_occurrence* before = nullptr;
    for (; it != list.end() && it->span.first.line == line; ++it) {
        if (it->span.first.column <= column && column <= it->span.last.column)
            return &*it;
        if (it->span.last.column + 1 == column)
            before = &*it;
    }
    return before;
}

json workspace_index::range(std::size_t script, const source_span& span) const {
    return lsp_range(span, 0, scripts_[script].text, lines_[script]);
}

json workspace_index::location(std::size_t script, const source_span& span) const {
    return {{"uri", scripts_[script].uri}, {"range", range(script, span)}};
}

std::vector<name_occurrence> workspace_index::references(std::size_t id, bool with_declaration) const {
    const name_declaration& d = declarations_[id];
    std::vector<name_occurrence> result;
    for (const auto& list : occurrences_)
        for (const auto& o : list)
            if (o.declaration == id && (with_declaration || o.script != d.script || o.span != d.name_span))
                result.push_back(o);
    return result;
}

json workspace_index::hover(std::size_t id, std::size_t from) const {
    const name_declaration& d = declarations_[id];
    const std::string where = d.script == from ? "" : "in " + scripts_[d.script].name + " ";
    const std::string value = "```morvane\n" + d.shown + "\n```\n" + d.role + ", declared " + where + "on line " +
                              std::to_string(d.name_span.first.line);
    return {{"contents", {{"kind", "markdown"}, {"value", value}}}};
}

json workspace_index::workspace_symbols(std::string_view query) const {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    json result = json::array();
    for (const auto& d : declarations_) {
        if (d.owner != nullptr)
            continue;
        std::size_t matched = 0;
        for (char c : d.name)
            if (matched < query.size() && lower(c) == lower(query[matched]))
                ++matched;
        if (matched < query.size())
            continue;
        result.push_back({{"name", d.name},
                          {"kind", d.kind},
                          {"location", location(d.script, d.name_span)},
                          {"containerName", scripts_[d.script].name}});
    }
    return result;
}

std::optional<std::string> workspace_index::rename_refusal(std::size_t id, std::string_view name) const {
    const name_declaration& d = declarations_[id];
    const std::string quoted = "'" + std::string(name) + "'";
    if (lsp_is_keyword(name))
        return quoted + " is a keyword";
    if (!lsp_is_name(name))
        return quoted + " is not a name: a name is a letter, then letters, digits and underscores, and does not end "
                        "with an underscore";
    if (scripts_[d.script].host)
        return "'" + d.name + "' is declared in the host's script " + scripts_[d.script].name +
               ": the host knows it by that name";
    if (name == d.name)
        return std::nullopt;
    auto taken_by = [&](std::size_t other) {
        const name_declaration& o = declarations_[other];
        return quoted + " is taken by the " + o.role + " declared in " + scripts_[o.script].name + " on line " +
               std::to_string(o.name_span.first.line);
    };
    // Types, globals, functions and natives share one name space with the parameters and
    // locals, and a name declared once cannot be declared again in any scope that sees it.
    if (auto global = globals_.find(std::string(name)); global != globals_.end())
        return taken_by(global->second.front());
    for (const auto& [function, names] : locals_) {
        if (d.owner != nullptr && function != d.owner)
            continue;
        if (auto local = names.find(std::string(name)); local != names.end())
            return taken_by(local->second);
    }
    return std::nullopt;
}

json workspace_index::rename_edit(std::size_t id, std::string_view name) const {
    json changes = json::object();
    for (const auto& o : references(id, true))
        changes[scripts_[o.script].uri].push_back({{"range", range(o.script, o.span)}, {"newText", name}});
    return {{"changes", std::move(changes)}};
}

bool lsp_is_keyword(std::string_view text) {
    return std::find(keywords.begin(), keywords.end(), text) != keywords.end();
}

bool lsp_is_name(std::string_view text) {
    if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0 || text.back() == '_')
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || !name_byte(c))
            return false;
    return !lsp_is_keyword(text);
}

} // namespace morvane::lsp
