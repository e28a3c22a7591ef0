// The checks of names, calls and types, and the message helpers they share. Every message is
// one entry of the error list, one line long; a line entry "  near line N" is an entry of its
// own, added only where the parser recorded a line for the node.
#include "codegen/compile_visitor.hpp"

#include <cstdarg>
#include <cstdio>

#include "symbols/line_limit.hpp"

namespace morvane {

void compile_visitor::record_error(std::string message) {
    if (errors.size() < max_error_entries)
        errors.push_back(std::move(message));
    else if (errors.size() == max_error_entries)
        errors.emplace_back(too_many_errors);
}

void compile_visitor::report_error(const char* format, ...) {
    if (error_list_full())
        return; // nothing would be recorded: not even formatted
    std::va_list values;
    va_start(values, format);
    std::va_list again;
    va_copy(again, values);
    int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string message;
    if (length > 0) {
        message.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, again);
        message.pop_back(); // the terminating zero
    }
    va_end(again);
    fit_message_line(message);
    record_error(std::move(message));
}

void compile_visitor::report_line(const AST* node) {
    if (parse_context_ref == nullptr || node == nullptr)
        return;
    if (const std::int32_t* line = parse_context_ref->node_lines.find(node))
        report_error("  near line %d\n", *line);
}

const symbol* compile_visitor::require_symbol(const AST* node, std::string_view name, std::uint32_t kind) {
    const symbol* found = symbols.lookup(name);
    if (found == nullptr) {
        report_error("error: failed to find symbol %s\n", std::string(name).c_str());
        report_line(node);
    } else if (found->kind != kind) {
        report_error("error: symbol %s was not the requested type\n", std::string(name).c_str());
        report_line(node);
    }
    return found;
}

namespace {

// "integer, real, string": each type word followed by ", ", the last separator dropped.
std::string type_list_text(const std::vector<std::uint8_t>& types) {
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
    check_call(node, name, symbols.lookup(name), argument_types);
}

void compile_visitor::check_call(const AST* node, std::string_view name, const symbol* callee,
                                 const std::vector<std::uint8_t>& argument_types) {
    if (callee != nullptr && callee->kind == symbol_kinds::function && argument_types == callee->param_types)
        return;
    std::string text(name);
    if (callee == nullptr) {
        report_error("error: failed to find symbol %s (2)\n", text.c_str());
        return;
    }
    if (callee->kind != symbol_kinds::function) {
        report_error("error: %s is not a function\n", text.c_str());
        return;
    }
    // Equal code lists or a message: the only conversion, integer to real, has already been
    // applied while the arguments were compiled.
    report_error("error: calling %s with the wrong types passed in\n", text.c_str());
    report_error("  received %s\n", type_list_text(argument_types).c_str());
    report_error("  expected %s\n", type_list_text(callee->param_types).c_str());
    report_line(node);
}

void compile_visitor::check_type(const AST* node, std::uint8_t actual, std::uint8_t expected) {
    if (actual == expected)
        return;
    report_error("error: unexpected type %s; expected %s\n", std::string(type_word(actual)).c_str(),
                 std::string(type_word(expected)).c_str());
    report_line(node);
}

} // namespace morvane
