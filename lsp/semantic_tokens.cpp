#include "lsp/semantic_tokens.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/script_parser.hpp"
#include "lsp/tokens.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

// ORDER TOKEN TYPES: the legend's tokenTypes, by index.
enum token_type : int { keyword, type, function, parameter, variable, number, string, comment, operator_ };
constexpr const char* type_names[] = {"keyword", "type",   "function", "parameter", "variable",
                                      "number",  "string", "comment",  "operator"};
// ORDER TOKEN MODIFIERS: the legend's tokenModifiers, as bits.
enum token_modifier : int { declaration = 1, readonly = 2, global = 4, local = 8 };
constexpr const char* modifier_names[] = {"declaration", "readonly", "global", "local"};

struct classified {
    int type;
    int modifiers;
};

// A name's class wherever it is not shadowed: a global variable, a function or native, a type.
struct top_name {
    classified as;
    std::uint32_t line; // 1-based line of its declaration
};

// What the tree says of names: the top-level ones, and each function's parameters and locals
// with the lines its body covers.
class name_classes {
public:
    explicit name_classes(const ast_script* tree) {
        if (tree == nullptr)
            return;
        for (const auto& declaration : tree->declarations) {
            if (const auto* globals = dynamic_cast<const ast_globals*>(declaration.get())) {
                for (const auto& v : globals->variables) {
                    add_top(v->name, {variable, global | (v->is_constant ? readonly : 0)}, v->name_span);
                }
            } else if (const auto* f = dynamic_cast<const ast_function*>(declaration.get())) {
                add_top(f->name, {function, 0}, f->name_span);
                functions_.push_back(f); // a native's line holds its parameters

            } else if (const auto* t = dynamic_cast<const ast_type*>(declaration.get())) {
                add_top(t->name, {type, 0}, t->name_span);
            }
        }
    }

    // The class of the name `name` whose first byte is at `at` (1-based), resolved as the
    // compile resolves it: a global variable declared before the function wins over its
    // parameter or local of that name.
    std::optional<classified> classify(std::string_view name, source_position at) {
        const ast_function* f = enclosing(at.line);
        auto top = top_.find(name);
        const bool global_first = top != top_.end() && top->second.as.type == variable && f != nullptr &&
                                  top->second.line < f->span.first.line;
        if (f != nullptr && !global_first) {
            for (const auto& p : f->parameters)
                if (p->name == name)
                    return classified{parameter, p->name_span.first == at ? declaration : 0};
            for (const auto& l : f->locals)
                if (l->name == name)
                    return classified{variable, local | (l->is_constant ? readonly : 0) |
                                                    (l->name_span.first == at ? declaration : 0)};
        }
        if (top == top_.end())
            return std::nullopt;
        classified as = top->second.as;
        if (declarations_.count({at.line, at.column}) != 0)
            as.modifiers |= declaration;
        return as;
    }

private:
    void add_top(const std::string& name, classified as, const source_span& span) {
        top_.emplace(name, top_name{as, span.first.line}); // the first declaration of a name counts
        declarations_.insert({span.first.line, span.first.column});
    }

    // The function whose lines hold `line`; tokens come in order, so the search moves forward.
    const ast_function* enclosing(std::uint32_t line) {
        while (next_ < functions_.size() && functions_[next_]->span.last.line < line)
            ++next_;
        if (next_ < functions_.size() && functions_[next_]->span.first.line <= line)
            return functions_[next_];
        return nullptr;
    }

    std::map<std::string, top_name, std::less<>> top_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> declarations_;
    std::vector<const ast_function*> functions_;
    std::size_t next_ = 0;
};

bool is_type_keyword(int kind) {
    return kind == KW_INTEGER || kind == KW_REAL || kind == KW_CODE || kind == KW_BOOLEAN || kind == KW_STRING ||
           kind == KW_HANDLE || kind == KW_NOTHING;
}

// The class of a token other than a name; nothing for punctuation and stray bytes.
std::optional<classified> classify_token(int kind) {
    if (kind == lsp_comment_token)
        return classified{comment, 0};
    if (is_type_keyword(kind))
        return classified{type, 0};
    if (kind >= KW_IF && kind <= KW_NOT)
        return classified{keyword, 0};
    switch (kind) {
    case LT: case LE: case GT: case GE: case ASSIGN: case EQ: case NEQ:
    case MINUS: case PLUS: case SLASH: case STAR:
        return classified{operator_, 0};
    case BOOLLIT:
        return classified{keyword, 0};
    case INTLIT: case REALLIT:
        return classified{number, 0};
    case STRINGLIT:
        return classified{string, 0};
    default:
        return std::nullopt;
    }
}

// A name in a script without a tree, from the keyword before it on its line.
classified guess_name(int before) {
    switch (before) {
    case KW_FUNCTION: case KW_NATIVE: case KW_CALL:
        return {function, 0};
    case KW_TYPE: case KW_EXTENDS:
        return {type, 0};
    default:
        return {variable, 0};
    }
}

// Appends the relative quintuples of one token, split at its line ends (a string literal may
// hold some; a token of the protocol stays on one line).
class encoder {
public:
    encoder(std::string_view text, const line_index& lines) : text_(text), lines_(lines) {}

    void add(const script_token& t, classified as) {
        std::uint32_t line = t.line;
        std::size_t column = t.column;
        std::string_view rest = text_.substr(t.offset, t.size);
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
            if (end > 0)
                put(line, column, rest.substr(0, end), as);
            rest.remove_prefix(end);
            // CR LF is one line end.
            if (rest.size() >= 2 && rest[0] == '\r' && rest[1] == '\n')
                rest.remove_prefix(2);
            else if (!rest.empty())
                rest.remove_prefix(1);
            else
                break;
            ++line;
            column = 0;
        }
    }

    json take() { return json{{"data", std::move(data_)}}; }

private:
    void put(std::uint32_t line, std::size_t column, std::string_view piece, classified as) {
        const editor_position at = lines_.to_editor(text_, line, column);
        const std::uint32_t delta_line = at.line - previous_.line;
        const std::uint32_t delta_start = delta_line == 0 ? at.character - previous_.character : at.character;
        data_.insert(data_.end(), {delta_line, delta_start, static_cast<std::uint32_t>(utf16_length(piece)),
                                   static_cast<std::uint32_t>(as.type), static_cast<std::uint32_t>(as.modifiers)});
        previous_ = at;
    }

    std::string_view text_;
    const line_index& lines_;
    std::vector<std::uint32_t> data_;
    editor_position previous_;
};

} // namespace

json lsp_semantic_legend() {
    return {{"tokenTypes", type_names}, {"tokenModifiers", modifier_names}};
}

json lsp_semantic_tokens(std::string_view text, const line_index& lines, const ast_script* tree) {
    const std::vector<script_token> tokens = lsp_scan(text);
    name_classes names(tree);
    encoder out(text, lines);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const script_token& t = tokens[i];
        if (t.kind != ID) {
            if (auto as = classify_token(t.kind))
                out.add(t, *as);
            continue;
        }
        const bool line_before = i > 0 && tokens[i - 1].line == t.line;
        const std::string_view name = text.substr(t.offset, t.size);
        std::optional<classified> as;
        if (tree != nullptr)
            as = names.classify(name, {t.line + 1, t.column + 1});
        else
            as = guess_name(line_before ? tokens[i - 1].kind : 0);
        // A name that nothing declares gets no class: the diagnostics already point at it.
        if (as)
            out.add(t, *as);
    }
    return out.take();
}

} // namespace morvane::lsp
