// The table of message kinds and the library's rendering of each.
#include "support/diagnostic.hpp"

#include <algorithm>

#include "symbols/line_limit.hpp"

namespace morvane {
namespace {

using enum diagnostic_code;

const std::vector<diagnostic_kind> kinds = {
    {unexpected_character, "unexpected-character", channel::out, severity::error},
    {syntax_error, "syntax-error", channel::err, severity::error},
    {memory_exhausted, "memory-exhausted", channel::err, severity::error},
    {type_exists, "type-exists", channel::out, severity::error},
    {type_parent_missing, "type-parent-missing", channel::out, severity::error},
    {variable_exists, "variable-exists", channel::out, severity::error},
    {variable_type_missing, "variable-type-missing", channel::out, severity::error},
    {function_exists, "function-exists", channel::out, severity::error},
    {undefined_name, "undefined-name", channel::out, severity::error},
    {wrong_symbol_kind, "wrong-symbol-kind", channel::out, severity::error},
    {undefined_function, "undefined-function", channel::out, severity::error},
    {not_a_function, "not-a-function", channel::out, severity::error},
    {wrong_argument_types, "wrong-argument-types", channel::out, severity::error},
    {unexpected_type, "unexpected-type", channel::out, severity::error},
    {too_many_parameters, "too-many-parameters", channel::out, severity::error},
    {too_many_arguments, "too-many-arguments", channel::out, severity::error},
    {assembly_line_too_long, "assembly-line-too-long", channel::out, severity::error},
    {too_many_errors, "too-many-errors", channel::out, severity::error},
    {internal_error, "internal-error", channel::out, severity::error},
    {container_too_large, "container-too-large", channel::out, severity::error},
    {assembly_too_long, "assembly-too-long", channel::out, severity::error},
    {assembly_rejected, "assembly-rejected", channel::out, severity::error},
    {zero_byte, "zero-byte", channel::err, severity::error},
    {format_mismatch, "format-mismatch", channel::err, severity::error},
    {invalid_image, "invalid-image", channel::err, severity::error},
    {runtime_error, "runtime-error", channel::err, severity::error},
    // Printed where the compile's own messages are.
    {shadowed_local, "shadowed-local", channel::out, severity::warning},
    {assignment_type, "assignment-type", channel::out, severity::warning},
    {return_type, "return-type", channel::out, severity::warning},
    {missing_return, "missing-return", channel::out, severity::warning},
    {constant_assignment, "constant-assignment", channel::out, severity::warning},
    {exitwhen_type, "exitwhen-type", channel::out, severity::warning},
    {unused_local, "unused-local", channel::out, severity::warning},
    {unused_parameter, "unused-parameter", channel::out, severity::warning},
    {unused_global, "unused-global", channel::out, severity::warning},
    {unreachable_code, "unreachable-code", channel::out, severity::warning},
    {endless_loop, "endless-loop", channel::out, severity::warning},
    {integer_saturated, "integer-saturated", channel::out, severity::warning},
    {real_precision, "real-precision", channel::out, severity::warning},
    {later_function, "later-function", channel::out, severity::warning},
    {unused_suppression, "unused-suppression", channel::out, severity::warning},
    {unbalanced_suppression, "unbalanced-suppression", channel::out, severity::warning},
};

// How the library frames a kind's message.
enum class framing {
    at_line,  // MESSAGE at line N
    numbered, // line N: MESSAGE
    plain,    // MESSAGE
    compile,  // error: MESSAGE, then "  " and each continuation line, then "  near line N"
    runtime,  // runtime error in SUBJECT: MESSAGE, then "  " and each continuation line
    warning,  // warning: MESSAGE, then "  " and each continuation line (never the library's)
};

framing framing_of(diagnostic_code code) {
    switch (code) {
    case unexpected_character:
        return framing::at_line;
    case syntax_error:
    case memory_exhausted:
    case zero_byte:
    case format_mismatch:
        return framing::numbered;
    case type_exists:
    case type_parent_missing:
    case variable_exists:
    case variable_type_missing:
    case function_exists:
    case assembly_too_long:
    case assembly_rejected:
        return framing::plain;
    case invalid_image:
    case runtime_error:
        return framing::runtime;
    default:
        return code >= shadowed_local ? framing::warning : framing::compile;
    }
}

// The newline goes on before the fitting, so fit_message_line gets the line as it would be
// printed, prefix and newline included. Passing false for `fit` leaves the line at its full
// length.
void append_line(std::string& text, std::string line, bool fit = true) {
    line += '\n';
    if (fit)
        fit_message_line(line);
    text += line;
}

// A text kept in a value need not be longer than the longest line it can appear on.
std::string cut(std::string text) {
    if (text.size() > max_line_length)
        text.resize(max_line_length);
    return text;
}

} // namespace

const std::vector<diagnostic_kind>& diagnostic_kinds() { return kinds; }

const diagnostic_kind& kind_of(diagnostic_code code) {
    // The search stops at the first entry whose code is not below the wanted one. It does not test
    // for equality, so a code without an entry would yield its successor's entry, or the end of
    // the table.
    auto found = std::lower_bound(kinds.begin(), kinds.end(), code,
                                  [](const diagnostic_kind& kind, diagnostic_code c) { return kind.code < c; });
    return *found; // every enumerator has its entry
}

namespace {

std::string render(const diagnostic& d, bool numbered) {
    std::string text;
    switch (framing_of(d.code)) {
    case framing::at_line:
        append_line(text, numbered ? d.message + " at line " + std::to_string(d.line) : d.message);
        break;
    case framing::numbered:
        append_line(text, numbered ? "line " + std::to_string(d.line) + ": " + d.message : d.message);
        break;
    case framing::plain:
        append_line(text, d.message);
        break;
    case framing::compile:
        append_line(text, (d.code == internal_error ? "compiler error: " : "error: ") + d.message);
        for (const std::string& line : d.continuation)
            append_line(text, "  " + line);
        if (numbered && d.line != 0)
            append_line(text, "  near line " + std::to_string(d.line));
        break;
    case framing::warning:
        append_line(text, "warning: " + d.message, false);
        for (const std::string& line : d.continuation)
            append_line(text, "  " + line, false);
        break;
    case framing::runtime:
        // Printed by the tools, not by the library: no line limit applies.
        if (d.code == invalid_image)
            append_line(text, "invalid image: " + d.message, false);
        else if (d.subject.empty())
            append_line(text, "runtime error: " + d.message, false);
        else
            append_line(text, "runtime error in " + d.subject + ": " + d.message, false);
        for (const std::string& line : d.continuation)
            append_line(text, "  " + line, false);
        break;
    }
    return text;
}

} // namespace

std::string render_text(const diagnostic& d) { return render(d, true); }

std::string render_unnumbered(const diagnostic& d) { return render(d, false); }

// The severity comes from the table, so a caller cannot give one that disagrees with the kind.
// Message and subject are cut before storing; the continuation stays empty for the caller to fill.
diagnostic make_diagnostic(diagnostic_code code, diagnostic_origin origin, std::size_t script, source_span span,
                           std::uint32_t line, std::string message, std::string subject) {
    diagnostic d;
    d.code = code;
    d.level = kind_of(code).level;
    d.origin = origin;
    d.script = script;
    d.span = span;
    d.line = line;
    d.message = cut(std::move(message));
    d.subject = cut(std::move(subject));
    return d;
}

source_span span_or_line(source_span token, std::uint32_t line) {
    if (token.known())
        return token;
    return {{line, 0}, {line, 0}};
}

diagnostic unexpected_character(diagnostic_origin origin, std::size_t script, source_span span,
                                std::uint32_t line, char byte) {
    std::string shown;
    // A 0 byte is shown as nothing between the quotes, which keeps it out of the message, and the
    // subject is then empty.
    if (byte != '\0')
        shown.push_back(byte);
    // The code is qualified because this function has the same name as the enumerator.
    return make_diagnostic(diagnostic_code::unexpected_character, origin, script, span, line,
                           "Unexpected character \"" + shown + "\"", shown);
}

diagnostic parse_failure(diagnostic_origin origin, std::size_t script, source_span span, std::uint32_t line,
                         std::string_view message, std::string_view rejected) {
    // The parser's wording decides the code: exactly "memory exhausted" gives that kind, and any
    // other message counts as a syntax error. The rejected text becomes the subject, which the
    // numbered framing of both kinds does not print.
    const diagnostic_code code =
        message == "memory exhausted" ? diagnostic_code::memory_exhausted : diagnostic_code::syntax_error;
    return make_diagnostic(code, origin, script, span, line, std::string(message), std::string(rejected));
}

} // namespace morvane
