#include "lsp/completion.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/parse_script.hpp"
#include "frontend/script_parser.hpp"
#include "lsp/symbols.hpp"
#include "lsp/tokens.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

// The protocol's CompletionItemKind numbers that the items use.
constexpr int item_function = 3;
constexpr int item_variable = 6;
constexpr int item_class = 7;
constexpr int item_keyword = 14;
constexpr int item_constant = 21;

constexpr const char* builtin_types[] = {"integer", "real", "string", "boolean", "handle", "code"};

// Where the cursor's line stands: outside any block, in a globals block, or in a function
// (its header line included).
enum class scope { top, globals, function };

// The cursor, with the line it is on cut into what lies before it.
struct cursor {
    std::uint32_t line = 0;   // 0-based
    std::string_view before;  // the line's bytes before the cursor
    std::vector<script_token> tokens; // the tokens of `before`, the name being typed left out
    bool in_word = false;     // a name is being typed at the cursor
    bool in_comment_or_string = false;
};

cursor read_cursor(std::string_view text, const line_index& lines, editor_position at) {
    cursor c;
    c.line = std::min<std::uint32_t>(at.line, static_cast<std::uint32_t>(lines.line_count() - 1));
    const std::string_view line = lines.line(text, c.line);
    const std::size_t line_start = lines.to_offset(text, {c.line, 0});
    const std::size_t offset = at.line == c.line ? lines.to_offset(text, at) : line_start + line.size();
    c.before = line.substr(0, offset - line_start);
    c.tokens = lsp_scan(c.before);
    if (!c.tokens.empty()) {
        const script_token& last = c.tokens.back();
        if (last.offset + last.size == c.before.size() && last.kind == ID) {
            c.in_word = true;
            c.tokens.pop_back();
        }
        // A comment runs to the line's end; a lone quote opens a string that the cursor is in.
        for (const script_token& t : c.tokens)
            c.in_comment_or_string = c.in_comment_or_string || t.kind == lsp_comment_token || t.kind == DQUOTE;
        // A keyword being typed (`loo`, `endl`) is a name to the lexer until it is whole.
        if (!c.in_word && !c.tokens.empty() && c.tokens.back().offset + c.tokens.back().size == c.before.size() &&
            c.tokens.back().kind >= KW_IF && c.tokens.back().kind <= KW_NOT) {
            c.in_word = true;
            c.tokens.pop_back();
        }
    }
    return c;
}

// The blocks open after `tokens`, outermost first (KW_FUNCTION, KW_GLOBALS, KW_IF or KW_LOOP),
// from the keyword that opens or closes each line. A closer ends the innermost block of its
// kind and the blocks left open inside it.
std::vector<int> blocks_open_after(const std::vector<script_token>& tokens) {
    std::vector<int> open;
    for (std::size_t i = 0; i < tokens.size();) {
        const std::uint32_t l = tokens[i].line;
        int kind = tokens[i].kind;
        if (kind == KW_CONSTANT && i + 1 < tokens.size() && tokens[i + 1].line == l)
            kind = tokens[i + 1].kind;
        const int opener = kind == KW_ENDFUNCTION ? KW_FUNCTION
                           : kind == KW_ENDGLOBALS ? KW_GLOBALS
                           : kind == KW_ENDIF      ? KW_IF
                           : kind == KW_ENDLOOP    ? KW_LOOP
                                                   : 0;
        if (kind == KW_FUNCTION || kind == KW_GLOBALS || kind == KW_IF || kind == KW_LOOP) {
            open.push_back(kind);
        } else if (opener != 0) {
            auto found = std::find(open.rbegin(), open.rend(), opener);
            if (found != open.rend())
                open.erase(std::prev(found.base()), open.end());
        }
        while (i < tokens.size() && tokens[i].line == l)
            ++i;
    }
    return open;
}

scope scope_of(const std::vector<int>& open) {
    if (std::find(open.begin(), open.end(), KW_FUNCTION) != open.end())
        return scope::function;
    if (std::find(open.begin(), open.end(), KW_GLOBALS) != open.end())
        return scope::globals;
    return scope::top;
}

// Takes the top-level declarations as the parser finishes them, so that those before a syntax
// error are kept.
class collecting_consumer final : public declaration_consumer {
public:
    explicit collecting_consumer(std::vector<std::unique_ptr<ast_statement>>& into) : into_(into) {}
    void consume(std::unique_ptr<ast_statement> declaration) override { into_.push_back(std::move(declaration)); }

private:
    std::vector<std::unique_ptr<ast_statement>>& into_;
};

} // namespace

lsp_script_names::lsp_script_names(std::string_view text, const ast_script* tree) {
    if (tree != nullptr) {
        for (const auto& declaration : tree->declarations)
            declarations_.push_back(declaration.get());
        return;
    }
    silent_sink sink;
    parse_context ctx(sink);
    collecting_consumer consumer(finished_);
    lsp_scan_buffer buffer(text.substr(0, text.find('\0')));
    std::unique_ptr<ast_script> root;
    if (buffer.scanner() != nullptr)
        parse_script(buffer.scanner(), &root, ctx, consumer);
    for (const auto& declaration : finished_)
        declarations_.push_back(declaration.get());
}

lsp_script_names::~lsp_script_names() = default;

namespace {

// The declarations to take names from at the cursor's line, and the block that line is in: the
// script's finished declarations, and when the cursor is past the last of them (in the
// declaration being typed, typically), those of the lines after it up to the cursor's, parsed
// on their own with the blocks open there closed. Every name the cursor may use is declared on
// those lines.
class names_source {
public:
    names_source(std::string_view text, const line_index& lines, const lsp_script_names& script, std::uint32_t line,
                 std::span<const ast_statement* const> earlier)
        : earlier_(earlier) {
        const std::vector<const ast_statement*>& finished = script.declarations();
        for (const ast_statement* declaration : finished)
            add(declaration, line);
        if (!finished.empty() && finished.back()->span.last.line > line)
            return; // the cursor is in or before a finished declaration
        const std::string_view above = text.substr(0, lines.to_offset(text, {line, 0}));
        // The open part starts on the line after the last declaration finished; a globals block
        // handed over in pieces goes on in it.
        std::uint32_t open_from = 0; // 0-based line
        bool in_globals = false;
        if (!finished.empty()) {
            const ast_statement& last = *finished.back();
            open_from = last.span.last.line;
            const auto* globals = dynamic_cast<const ast_globals*>(&last);
            in_globals = globals != nullptr && globals->continued;
        }
        const std::string_view open_part = above.substr(std::min(above.size(), lines.to_offset(text, {open_from, 0})));
        const std::vector<int> open =
            blocks_open_after(lsp_scan(in_globals ? "globals\n" + std::string(open_part) : open_part));
        in_ = scope_of(open);
        if (open.empty())
            return;
        // Blank lines in front keep the piece's line numbers those of the document.
        repaired_.assign(open_from, '\n');
        if (in_globals)
            repaired_.replace(repaired_.size() - 1, 1, "globals\n");
        repaired_.append(open_part);
        if (!repaired_.empty() && repaired_.back() != '\n' && repaired_.back() != '\r')
            repaired_ += '\n';
        for (auto block = open.rbegin(); block != open.rend(); ++block)
            repaired_ += *block == KW_FUNCTION ? "endfunction\n"
                         : *block == KW_GLOBALS ? "endglobals\n"
                         : *block == KW_IF      ? "endif\n"
                                                : "endloop\n";
        repaired_parse_ = std::make_unique<document_symbols>(repaired_);
        if (const ast_script* piece = repaired_parse_->tree())
            for (const auto& declaration : piece->declarations)
                declarations_.push_back(declaration.get());
    }

    const std::vector<const ast_statement*>& declarations() const { return declarations_; }
    // The top-level declarations of the scripts compiled before this one, all of them seen from
    // anywhere in it.
    std::span<const ast_statement* const> earlier() const { return earlier_; }
    scope in() const { return in_; }

private:
    // Takes `declaration`'s names, and its block as the cursor's when it holds line `line`.
    void add(const ast_statement* declaration, std::uint32_t line) {
        declarations_.push_back(declaration);
        const source_span& span = declaration->span;
        if (span.first.line <= line + 1 && line + 1 <= span.last.line)
            in_ = dynamic_cast<const ast_globals*>(declaration) ? scope::globals : scope::function;
    }

    std::span<const ast_statement* const> earlier_;
    std::vector<const ast_statement*> declarations_;
    scope in_ = scope::top;
    std::string repaired_;
    std::unique_ptr<document_symbols> repaired_parse_;
};

bool declared_before(const source_span& name, std::uint32_t line) { return name.first.line <= line + 1; }

std::string parameters_text(const ast_function& f) {
    if (f.parameters.empty())
        return "nothing";
    std::string text;
    for (std::size_t i = 0; i < f.parameters.size(); ++i)
        text += (i == 0 ? "" : ", ") + f.parameters[i]->type_name + " " + f.parameters[i]->name;
    return text;
}

std::string variable_detail(const ast_variable& v, const char* role) {
    return std::string(v.is_constant ? "constant " : "") + v.type_name + (v.is_array ? " array" : "") + " (" + role + ")";
}

// The items on offer, each name once: the innermost declaration of a name shadows the others.
class item_list {
public:
    void add(const std::string& label, int kind, std::string detail) {
        for (const json& item : items_)
            if (item["label"] == label)
                return;
        items_.push_back({{"label", label}, {"kind", kind}, {"detail", std::move(detail)}});
    }
    void keywords(std::initializer_list<const char*> words) {
        for (const char* word : words)
            add(word, item_keyword, "keyword");
    }
    void types(const names_source& names, std::uint32_t line, bool with_nothing) {
        for (const char* t : builtin_types)
            add(t, item_class, "built-in type");
        for (const ast_statement* declaration : names.earlier())
            if (const auto* t = dynamic_cast<const ast_type*>(declaration))
                add(t->name, item_class, "type extends " + t->parent);
        for (const ast_statement* declaration : names.declarations())
            if (const auto* t = dynamic_cast<const ast_type*>(declaration); t && declared_before(t->name_span, line))
                add(t->name, item_class, "type extends " + t->parent);
        if (with_nothing)
            add("nothing", item_keyword, "no parameters or no result");
    }
    // The variables at `line`: the enclosing function's parameters and locals, then the globals
    // declared before it; with `assignable`, only those a `set` may change.
    void variables(const names_source& names, std::uint32_t line, bool assignable) {
        for (const ast_statement* declaration : names.declarations()) {
            const auto* f = dynamic_cast<const ast_function*>(declaration);
            if (f == nullptr || f->is_native || f->span.first.line > line + 1 || f->span.last.line < line + 1)
                continue;
            for (const auto& p : f->parameters)
                add(p->name, item_variable, variable_detail(*p, ("parameter of " + f->name).c_str()));
            for (const auto& l : f->locals)
                if (!(assignable && l->is_constant))
                    add(l->name, l->is_constant ? item_constant : item_variable,
                        variable_detail(*l, ("local of " + f->name).c_str()));
        }
        auto add_globals = [&](const ast_statement* declaration, bool earlier) {
            const auto* globals = dynamic_cast<const ast_globals*>(declaration);
            if (globals == nullptr)
                return;
            for (const auto& v : globals->variables)
                if ((earlier || declared_before(v->name_span, line)) && !(assignable && v->is_constant))
                    add(v->name, v->is_constant ? item_constant : item_variable, variable_detail(*v, "global"));
        };
        for (const ast_statement* declaration : names.earlier())
            add_globals(declaration, true);
        for (const ast_statement* declaration : names.declarations())
            add_globals(declaration, false);
    }
    void functions(const names_source& names, std::uint32_t line, bool with_natives) {
        auto add_function = [&](const ast_statement* declaration, bool earlier) {
            const auto* f = dynamic_cast<const ast_function*>(declaration);
            if (f == nullptr || !(earlier || declared_before(f->name_span, line)) || (f->is_native && !with_natives))
                return;
            add(f->name, item_function, std::string(f->is_native ? "native" : "function") + " takes " +
                                            parameters_text(*f) + " returns " + f->return_type.value_or("nothing"));
        };
        for (const ast_statement* declaration : names.earlier())
            add_function(declaration, true);
        for (const ast_statement* declaration : names.declarations())
            add_function(declaration, false);
    }
    json take() { return json{{"isIncomplete", false}, {"items", std::move(items_)}}; }

private:
    json items_ = json::array();
};

// Whether the last token ends a value, after which an operator or `then` may follow.
bool ends_value(int kind) {
    return kind == ID || kind == INTLIT || kind == REALLIT || kind == STRINGLIT || kind == BOOLLIT ||
           kind == KW_NULL || kind == RPAREN || kind == RBRACKET;
}

} // namespace

json lsp_completion(std::string_view text, const line_index& lines, const lsp_script_names& script,
                    editor_position at, std::span<const ast_statement* const> earlier) {
    const cursor c = read_cursor(text, lines, at);
    item_list items;
    if (c.in_comment_or_string)
        return items.take();
    const names_source names(text, lines, script, c.line, earlier);
    const scope in = names.in();
    const std::vector<script_token>& t = c.tokens;

    if (t.empty()) {
        // A statement's or a declaration's start.
        if (in == scope::function) {
            items.keywords({"local", "set", "call", "if", "elseif", "else", "endif", "loop", "exitwhen", "endloop",
                            "return", "endfunction"});
        } else if (in == scope::globals) {
            items.types(names, c.line, false);
            items.keywords({"constant", "endglobals"});
        } else {
            items.keywords({"function", "native", "constant", "type", "globals"});
        }
        return items.take();
    }
    const int first = t.front().kind;
    const int last = t.back().kind;
    const bool header = first == KW_FUNCTION || first == KW_NATIVE ||
                        (first == KW_CONSTANT && t.size() > 1 && (t[1].kind == KW_FUNCTION || t[1].kind == KW_NATIVE));
    bool in_takes = false;
    for (const script_token& token : t) {
        if (token.kind == KW_TAKES)
            in_takes = header;
        if (token.kind == KW_RETURNS)
            in_takes = false;
    }
    // Declarations: a type where one stands, nothing where a new name does.
    if (last == KW_LOCAL || last == KW_TAKES || last == KW_RETURNS || (in_takes && last == COMMA)) {
        items.types(names, c.line, last != KW_LOCAL);
        return items.take();
    }
    if (last == KW_EXTENDS) {
        items.types(names, c.line, false);
        return items.take();
    }
    if (last == KW_CONSTANT) {
        if (in == scope::top && t.size() == 1)
            items.keywords({"function", "native"});
        else
            items.types(names, c.line, false);
        return items.take();
    }
    const bool declares_name = last == KW_TYPE || last == KW_NATIVE || last == KW_ARRAY ||
                               (last == KW_FUNCTION && header && t.size() <= 2) ||
                               (is_type_word(last) && (in_takes || (t.size() >= 2 && t[t.size() - 2].kind == KW_LOCAL) ||
                                                        (in == scope::globals && (t.size() == 1 || (t.size() == 2 && first == KW_CONSTANT)))));
    if (declares_name)
        return items.take();
    if (header && !in_takes) {
        // After the name or the parameters: the next word of the header.
        items.keywords({"takes", "returns"});
        return items.take();
    }
    if (last == KW_CALL) {
        items.functions(names, c.line, true);
        return items.take();
    }
    if (last == KW_FUNCTION) {
        // A function as a code value: natives have no code to refer to.
        items.functions(names, c.line, false);
        return items.take();
    }
    if (last == KW_SET) {
        items.variables(names, c.line, true);
        return items.take();
    }
    if (ends_value(last)) {
        // After a value only an operator may follow; the words among them are offered where a
        // condition or a value is being read.
        bool in_expression = first == KW_IF || first == KW_ELSEIF || first == KW_EXITWHEN || first == KW_RETURN;
        for (const script_token& token : t)
            in_expression = in_expression || token.kind == ASSIGN || token.kind == LPAREN || token.kind == LBRACKET;
        if (in_expression)
            items.keywords({"and", "or"});
        if (first == KW_IF || first == KW_ELSEIF)
            items.keywords({"then"});
        return items.take();
    }
    // An expression.
    items.variables(names, c.line, false);
    items.functions(names, c.line, true);
    items.keywords({"true", "false", "null", "not", "function"});
    return items.take();
}

json lsp_signature_help(std::string_view text, const line_index& lines, const lsp_script_names& script,
                        editor_position at, std::span<const ast_statement* const> earlier) {
    const cursor c = read_cursor(text, lines, at);
    if (c.in_comment_or_string)
        return nullptr;
    // The open parentheses before the cursor, innermost last: the called name (empty for a
    // parenthesised expression) and the commas read so far at that depth.
    struct open_call {
        std::string_view name;
        std::uint32_t commas;
    };
    std::vector<open_call> open;
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
        const script_token& token = c.tokens[i];
        if (token.kind == LPAREN) {
            const bool called = i > 0 && c.tokens[i - 1].kind == ID;
            open.push_back({called ? c.before.substr(c.tokens[i - 1].offset, c.tokens[i - 1].size) : std::string_view(), 0});
        } else if (token.kind == RPAREN && !open.empty()) {
            open.pop_back();
        } else if (token.kind == COMMA && !open.empty()) {
            ++open.back().commas;
        }
    }
    while (!open.empty() && open.back().name.empty())
        open.pop_back();
    if (open.empty())
        return nullptr;
    const names_source names(text, lines, script, c.line, earlier);
    std::vector<const ast_statement*> candidates(names.earlier().begin(), names.earlier().end());
    candidates.insert(candidates.end(), names.declarations().begin(), names.declarations().end());
    for (const ast_statement* declaration : candidates) {
        const auto* f = dynamic_cast<const ast_function*>(declaration);
        if (f == nullptr || f->name != open.back().name)
            continue;
        // Names and type names are ASCII, so the label's bytes are its UTF-16 units.
        std::string label = f->name + "(";
        json parameters = json::array();
        for (std::size_t i = 0; i < f->parameters.size(); ++i) {
            if (i > 0)
                label += ", ";
            const std::size_t start = label.size();
            label += f->parameters[i]->type_name + " " + f->parameters[i]->name;
            parameters.push_back({{"label", {start, label.size()}}});
        }
        label += ") returns " + f->return_type.value_or("nothing");
        const std::uint32_t active = open.back().commas;
        return json{{"signatures", {{{"label", label}, {"parameters", std::move(parameters)}}}},
                    {"activeSignature", 0},
                    {"activeParameter", active}};
    }
    return nullptr;
}

} // namespace morvane::lsp
