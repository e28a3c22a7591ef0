// The checks of names, calls and types, and the message helpers they share. A message names the
// line the parser recorded for its node ("  near line N") only where there is one.
#include "codegen/compile_visitor.hpp"

#include <algorithm>

namespace morvane {

std::uint32_t compile_visitor::recorded_line(const AST* node) const {
    if (parse_context_ref_ == nullptr || node == nullptr)
        return 0;
    const std::int32_t* line = parse_context_ref_->node_lines.find(node);
    return line != nullptr ? static_cast<std::uint32_t>(*line) : 0;
}

diagnostic compile_visitor::error_at(const AST* node, diagnostic_code code, std::string message, std::string subject,
                                     bool numbered) const {
    const std::uint32_t line = recorded_line(node);
    const source_span span = node != nullptr && node->span.known() ? node->span : span_or_line({}, line);
    const std::size_t script = parse_context_ref_ != nullptr ? parse_context_ref_->script : 0;
    return make_diagnostic(code, diagnostic_origin::script, script, span, numbered ? line : 0, std::move(message),
                           std::move(subject));
}

void compile_visitor::report_at(const AST* node, diagnostic_code code, std::string_view before,
                                std::string_view subject, std::string_view after, bool numbered) {
    if (error_list_full())
        return;
    std::string message;
    message.reserve(before.size() + subject.size() + after.size());
    message.append(before).append(subject).append(after);
    report(error_at(node, code, std::move(message), std::string(subject), numbered));
}

const symbol* compile_visitor::require_symbol(const AST* node, std::string_view name, std::uint32_t kind) {
    const symbol* found = symbols_.lookup(name);
    if (found == nullptr)
        report_at(node, diagnostic_code::undefined_name, "failed to find symbol ", name);
    else if (found->kind != kind)
        report_at(node, diagnostic_code::wrong_symbol_kind, "symbol ", name, " was not the requested type");
    return found;
}

namespace {

// "integer, real, string": each type word followed by ", ", the last separator dropped.
std::string type_list_text(std::span<const std::uint8_t> types) {
    std::string text;
    for (std::uint8_t code : types) {
        text += type_word(code);
        text += ", ";
    }
    if (text.size() > 2)
        text.resize(text.size() - 2);
    return text;
}

} // namespace

void compile_visitor::check_call(const AST* node, std::string_view name,
                                 const std::vector<std::uint8_t>& argument_types) {
    check_call(node, name, symbols_.lookup(name), argument_types);
}

void compile_visitor::check_call(const AST* node, std::string_view name, const symbol* callee,
                                 std::span<const std::uint8_t> argument_types) {
    if (callee != nullptr && callee->kind == symbol_kinds::function &&
        std::ranges::equal(argument_types, callee->param_types))
        return;
    if (callee == nullptr) {
        // The second look-up of a name that its operand's compile has already reported: the
        // message names no line.
        report_at(node, diagnostic_code::undefined_function, "failed to find symbol ", name, " (2)", false);
        return;
    }
    if (callee->kind != symbol_kinds::function) {
        report_at(node, diagnostic_code::not_a_function, "", name, " is not a function", false);
        return;
    }
    if (error_list_full())
        return;
    std::string text(name);
    // Equal code lists or a message: the only conversion, integer to real, has already been
    // applied while the arguments were compiled.
    diagnostic d = error_at(node, diagnostic_code::wrong_argument_types,
                            "calling " + text + " with the wrong types passed in", text);
    d.continuation.push_back("received " + type_list_text(argument_types));
    d.continuation.push_back("expected " + type_list_text(callee->param_types));
    report(std::move(d));
}

void compile_visitor::check_type(const AST* node, std::uint8_t actual, std::uint8_t expected, bool numbered) {
    if (actual == expected || error_list_full())
        return;
    report(error_at(node, diagnostic_code::unexpected_type,
                    "unexpected type " + std::string(type_word(actual)) + "; expected " +
                        std::string(type_word(expected)),
                    std::string(type_word(actual)), numbered));
}

void compile_visitor::report_long_line() {
    if (error_list_full())
        return;
    // The library's text names no line for it; the place is for the tools.
    const std::size_t script = parse_context_ref_ != nullptr ? parse_context_ref_->script : 0;
    report(make_diagnostic(diagnostic_code::assembly_line_too_long, diagnostic_origin::script, script, writing_for_, 0,
                           "assembly line longer than 2055 characters"));
}

void compile_visitor::remember_refused_line(const ast_rvalue& node) {
    if (suppress_depth_ > 0)
        return; // nothing is written
    const std::size_t script = parse_context_ref_ != nullptr ? parse_context_ref_->script : 0;
    refused_lines_.push_back({target_text().size(), script, node.span});
}

void compile_visitor::place_assembler_refusal(diagnostic& d, std::size_t from) const {
    if (d.origin != diagnostic_origin::assembly || d.code != diagnostic_code::syntax_error || d.related)
        return;
    const std::string& text = output_text();
    for (const refused_line& refused : refused_lines_) {
        if (refused.offset < from)
            continue;
        // The assembler stops at the first line it refuses, so only the first of these from
        // `from` on can be the line it quotes.
        const std::size_t end = std::min(text.find('\n', refused.offset), text.size());
        if (std::string_view(text).substr(refused.offset, end - refused.offset) == d.subject)
            d.related = related_position{refused.script, refused.span,
                                         "the whole array is read as a value; only its elements can be read"};
        return;
    }
}

} // namespace morvane
