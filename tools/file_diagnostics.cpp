// Places each diagnostic by its fields: its script, its span (or the line its text names, or
// the declaration of its subject) and its kind.
#include "tools/file_diagnostics.hpp"

#include <cstdio>
#include <ostream>

#include "tools/syntax_explanation.hpp"

namespace morvane::tools {

file_diagnostics::file_diagnostics(std::vector<std::string> file_names, diagnostic_style style, std::ostream& out,
                                   std::ostream& err)
    : names_(std::move(file_names)), style_(style), out_(out), err_(err) {}

void file_diagnostics::begin_script(std::size_t index) {
    script_ = index;
    assembling_ = false;
}

void file_diagnostics::begin_assembly() { assembling_ = true; }

std::string file_diagnostics::prefix(std::optional<std::size_t> script) const {
    return (script && *script < names_.size() ? names_[*script] : std::string("morvane")) + ": ";
}

std::string_view file_diagnostics::source(std::size_t script) const {
    return script < sources_.size() ? sources_[script] : std::string_view();
}

void file_diagnostics::print(channel where, const std::string& text) {
    (where == channel::out ? out_ : err_) << text;
}

void file_diagnostics::write(channel where, std::string_view text) {
    if (style_.raw) {
        print(where, std::string(text));
    } else if (style_.format == diagnostic_format::text) {
        print(where, prefix(script_) + std::string(text));
    } else {
        placed_diagnostic placed;
        if (script_ && *script_ < names_.size())
            placed.file = names_[*script_];
        placed.code = kind_of(diagnostic_code::internal_error).name;
        placed.message = std::string(text.substr(0, text.find_last_not_of('\n') + 1));
        gathered_.push_back(std::move(placed));
    }
}

source_span file_diagnostics::place(const diagnostic& d, std::size_t script) {
    if (d.span.known() && d.span.first.column != 0)
        return d.span;
    const std::string_view text = source(script);
    if (d.span.known())
        return span_on_line(text, d.span.first.line, d.subject);
    if (d.line != 0)
        return span_on_line(text, d.line, d.subject);
    using enum diagnostic_code;
    const bool refusal = d.code == type_exists || d.code == type_parent_missing || d.code == variable_exists ||
                         d.code == variable_type_missing || d.code == function_exists;
    if (!refusal || d.subject.empty())
        return {};
    // The table refuses a second declaration of a name, the first standing unless an earlier
    // script declared the name already; a missing type refuses the declaration itself.
    std::size_t nth = refusals_[{script, d.subject}]++;
    const bool second = d.code == type_exists || d.code == variable_exists || d.code == function_exists;
    bool declared_before = false;
    for (std::size_t earlier = 0; earlier < script && !declared_before; ++earlier)
        declared_before = find_declaration(source(earlier), d.subject, 0).has_value();
    if (second && !declared_before)
        ++nth;
    return find_declaration(text, d.subject, nth).value_or(source_span{});
}

void file_diagnostics::present(channel where, placed_diagnostic placed, std::optional<std::size_t> script) {
    if (style_.format != diagnostic_format::text) {
        gathered_.push_back(std::move(placed));
        return;
    }
    const bool color = where == channel::out ? style_.color_out : style_.color_err;
    if (script && *script < lines_.size()) {
        print(where, render_text_diagnostic(placed, lines_[*script], color));
        return;
    }
    print(where, render_text_diagnostic(placed, std::string_view(), color));
}

void file_diagnostics::report(const diagnostic& reported) {
    // The parser only says "syntax error"; a second reading of the script says what was wrong.
    std::optional<diagnostic> explained;
    if (style_.explain_syntax && !style_.raw && reported.code == diagnostic_code::syntax_error &&
        reported.origin == diagnostic_origin::script)
        explained = explain_syntax_error(reported, source(reported.script));
    const diagnostic& d = explained ? *explained : reported;
    const channel where = kind_of(d.code).where;
    if (assembling_ && d.origin == diagnostic_origin::assembly && d.code == diagnostic_code::syntax_error &&
        !d.subject.empty())
        rejected_assembly_.push_back(d.subject);
    if (style_.raw) {
        print(where, render_text(d));
        return;
    }
    placed_diagnostic placed;
    placed.level = d.level;
    placed.code = kind_of(d.code).name;
    if (assembling_ && d.origin == diagnostic_origin::assembly) {
        // The assembler's lines number the generated assembly text, not a script.
        const std::string text = "assembly text: " + render_text(d);
        if (style_.format == diagnostic_format::text) {
            print(where, text);
            return;
        }
        placed.message = text.substr(0, text.find('\n'));
        gathered_.push_back(std::move(placed));
        return;
    }
    std::optional<std::size_t> script;
    if (d.origin == diagnostic_origin::script)
        script = d.script;
    else if (d.origin == diagnostic_origin::assembly)
        script = script_; // a file of assembly text given to the assembler itself
    if (script && *script < names_.size()) {
        placed.file = names_[*script];
        placed.span = place(d, *script);
    } else {
        script.reset();
    }
    if (d.code == diagnostic_code::unexpected_character) {
        // The byte itself may be a control byte or half of a UTF-8 sequence: show it as a
        // number then.
        std::string shown = d.subject;
        if (shown.size() == 1 && !(shown[0] >= 0x20 && shown[0] < 0x7F)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(shown[0]));
            shown = hex;
        }
        placed.message = "unexpected character \"" + shown + "\"";
    } else if (d.code == diagnostic_code::internal_error) {
        placed.message = "compiler error: " + d.message;
    } else {
        placed.message = d.message;
    }
    placed.notes = d.continuation;
    if (d.code >= diagnostic_code::shadowed_local) {
        const std::string name(kind_of(d.code).name);
        placed.option = d.level == severity::error ? "-Werror=" + name : "-W" + name;
    }
    if (d.related) {
        placed.related_file = d.related->script < names_.size() ? names_[d.related->script] : std::string();
        placed.related_span = d.related->span;
        placed.related_message = d.related->message;
    }
    present(where, std::move(placed), script);
}

void file_diagnostics::finish() {
    if (style_.raw || style_.format == diagnostic_format::text)
        return;
    out_ << (style_.format == diagnostic_format::json ? render_json_diagnostics(gathered_)
                                                      : render_sarif_diagnostics(gathered_));
    gathered_.clear();
}

} // namespace morvane::tools
