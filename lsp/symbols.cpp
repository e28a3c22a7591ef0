#include "lsp/symbols.hpp"

#include <vector>

#include "frontend/parse_script.hpp"
#include "lsp/diagnostics.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

bool name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool not_after(source_position a, source_position b) {
    return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

bool contains(const source_span& span, source_position at) {
    return span.known() && not_after(span.first, at) && not_after(at, span.last);
}

std::string variable_text(const ast_variable& v) {
    std::string text = v.is_constant ? "constant " : "";
    text += v.type_name;
    if (v.is_array)
        text += " array";
    return text + " " + v.name;
}

std::string function_text(const ast_function& f) {
    std::string text;
    if (f.is_constant)
        text += "constant ";
    if (f.is_native)
        text += "native ";
    text += (f.is_native ? "" : "function ") + f.name + " takes ";
    if (f.parameters.empty())
        text += "nothing";
    for (std::size_t i = 0; i < f.parameters.size(); ++i)
        text += (i == 0 ? "" : ", ") + f.parameters[i]->type_name + " " + f.parameters[i]->name;
    return text + " returns " + f.return_type.value_or("nothing");
}

std::string type_text(const ast_type& t) {
    return "type " + t.name + (t.parent.empty() ? "" : " extends " + t.parent);
}

} // namespace

// A declaration a name refers to: its node, and what the hover says of it.
struct document_symbols::resolved {
    source_span declaration;
    std::string shown; // the declaration as the script would spell it
    std::string role;  // "global", "local of f", ...
};

document_symbols::document_symbols(std::string_view text) : text_(text), lines_(text) {
    silent_sink sink;
    parse_context ctx(sink);
    script_scanner scanner = nullptr;
    if (create_scanner(&scanner) != 0)
        return;
    // The library reads a text up to its first 0 byte, as it would from a host.
    const std::string_view script = text.substr(0, text.find('\0'));
    script_scan_buffer buffer = scan_bytes(script.data(), script.size(), scanner);
    std::unique_ptr<ast_script> root;
    const int status = parse_script(scanner, &root, ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    if (status == 0)
        root_ = std::move(root);
}

document_symbols::~document_symbols() = default;

json document_symbols::outline() const {
    json result = json::array();
    if (!root_)
        return result;
    auto symbol = [&](const std::string& name, std::string detail, int kind, const AST& node,
                      const source_span& name_span) {
        return json{{"name", name},
                    {"detail", std::move(detail)},
                    {"kind", kind},
                    {"range", lsp_range(node.span, 0, text_, lines_)},
                    {"selectionRange", lsp_range(name_span, 0, text_, lines_)}};
    };
    auto variable = [&](const ast_variable& v) {
        return symbol(v.name, variable_text(v), v.is_constant ? symbol_constant : symbol_variable, v, v.name_span);
    };
    for (const auto& declaration : root_->declarations) {
        if (const auto* globals = dynamic_cast<const ast_globals*>(declaration.get())) {
            for (const auto& v : globals->variables)
                result.push_back(variable(*v));
        } else if (const auto* f = dynamic_cast<const ast_function*>(declaration.get())) {
            json entry = symbol(f->name, function_text(*f), symbol_function, *f, f->name_span);
            json children = json::array();
            for (const auto& p : f->parameters)
                children.push_back(variable(*p));
            for (const auto& l : f->locals)
                children.push_back(variable(*l));
            entry["children"] = std::move(children);
            result.push_back(std::move(entry));
        } else if (const auto* t = dynamic_cast<const ast_type*>(declaration.get())) {
            result.push_back(symbol(t->name, type_text(*t), symbol_class, *t, t->name_span));
        }
    }
    return result;
}

// The name under `at` (or just before it, where the cursor ends a name), resolved as the
// compile resolves it: inside a function a global declared earlier wins over a parameter or
// local of that name, then the parameters and locals, then any global, function or type.
std::optional<document_symbols::resolved> document_symbols::resolve(editor_position at) const {
    if (!root_ || at.line >= lines_.line_count())
        return std::nullopt;
    const std::size_t offset = lines_.to_offset(text_, at);
    std::size_t begin = offset;
    std::size_t end = offset;
    while (end < text_.size() && name_byte(text_[end]))
        ++end;
    while (begin > 0 && name_byte(text_[begin - 1]))
        --begin;
    if (begin == end)
        return std::nullopt;
    const std::string_view name = text_.substr(begin, end - begin);
    const std::size_t line_start = lines_.to_offset(text_, {at.line, 0});
    const source_position where{at.line + 1, static_cast<std::uint32_t>(begin - line_start + 1)};

    std::optional<resolved> earlier_global;
    std::optional<resolved> any_global;
    const ast_function* enclosing = nullptr;
    auto consider = [&](const std::string& candidate, const source_span& span, std::string shown, std::string role) {
        if (candidate != name || any_global)
            return;
        any_global = resolved{span, std::move(shown), std::move(role)};
        if (not_after(span.first, where))
            earlier_global = any_global;
    };
    for (const auto& declaration : root_->declarations) {
        if (const auto* globals = dynamic_cast<const ast_globals*>(declaration.get())) {
            for (const auto& v : globals->variables)
                consider(v->name, v->name_span, variable_text(*v), "global");
        } else if (const auto* f = dynamic_cast<const ast_function*>(declaration.get())) {
            consider(f->name, f->name_span, function_text(*f), f->is_native ? "native" : "function");
            if (contains(f->span, where))
                enclosing = f;
        } else if (const auto* t = dynamic_cast<const ast_type*>(declaration.get())) {
            consider(t->name, t->name_span, type_text(*t), "type");
        }
    }
    if (enclosing != nullptr && !(earlier_global && earlier_global->role == "global")) {
        for (const auto* list : {&enclosing->parameters, &enclosing->locals})
            for (const auto& v : *list)
                if (v->name == name)
                    return resolved{v->name_span, variable_text(*v),
                                    (list == &enclosing->parameters ? "parameter of " : "local of ") + enclosing->name};
    }
    return any_global;
}

std::optional<json> document_symbols::definition(editor_position at) const {
    auto found = resolve(at);
    if (!found)
        return std::nullopt;
    return lsp_range(found->declaration, 0, text_, lines_);
}

std::optional<json> document_symbols::hover(editor_position at) const {
    auto found = resolve(at);
    if (!found)
        return std::nullopt;
    const std::string value = "```morvane\n" + found->shown + "\n```\n" + found->role + ", declared on line " +
                              std::to_string(found->declaration.first.line);
    return json{{"contents", {{"kind", "markdown"}, {"value", value}}}};
}

std::string lsp_declaration_text(const ast_variable& v) { return variable_text(v); }
std::string lsp_declaration_text(const ast_function& f) { return function_text(f); }
std::string lsp_declaration_text(const ast_type& t) { return type_text(t); }

} // namespace morvane::lsp
