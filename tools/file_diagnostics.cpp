// Places each diagnostic by its fields: its script, its span (or the line it names) and its
// kind; the assembler's refusal of a generated line by the construct the compile wrote it for.
#include "tools/file_diagnostics.hpp"

#include <cstdio>
#include <ostream>

#include "assembler/assembler.hpp"
#include "tools/syntax_explanation.hpp"

namespace morvane::tools {

// Sends each diagnostic one of three ways: the library's own text in raw mode, a placed message
// with its source line in text format, or an entry in the list that finish() turns into a JSON or
// SARIF document. report() picks the way, place() finds a span when the diagnostic has no column,
// and present() prints or gathers. begin_script() and begin_assembly() set what later messages are
// about, so each call has to come before those messages. The streams are held by reference and
// must outlive the object.
file_diagnostics::file_diagnostics(std::vector<std::string> file_names, diagnostic_style style, std::ostream& out,
                                   std::ostream& err)
    : names_(std::move(file_names)), style_(style), out_(out), err_(err) {}

void file_diagnostics::begin_script(std::size_t index) {
    script_ = index;
    // Without this reset, messages about the next script would still be marked as assembly text
    // after the previous script's assembler run.
    assembling_ = false;
}

void file_diagnostics::begin_assembly() { assembling_ = true; }

std::string file_diagnostics::prefix(std::optional<std::size_t> script) const {
    return (script && *script < names_.size() ? names_[*script] : std::string("morvane")) + ": ";
}

std::string_view file_diagnostics::source(std::size_t script) const {
    // Empty when set_sources was not called or gave fewer texts than there are names, so callers
    // need no range check.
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
        // Trailing newlines are cut: "bad\n\n" becomes "bad". For a text of newlines only,
        // find_last_not_of returns npos, and npos + 1 wraps to 0, which leaves an empty message.
        placed.message = std::string(text.substr(0, text.find_last_not_of('\n') + 1));
        gathered_.push_back(std::move(placed));
    }
}

source_span file_diagnostics::place(const diagnostic& d, std::size_t script) const {
    if (d.span.known() && d.span.first.column != 0)
        return d.span;
    // A reader's message at a line whose token it could not place (the end of the text), or a
    // message a stage knows only the line of.
    const std::uint32_t line = d.span.known() ? d.span.first.line : d.line;
    if (line == 0)
        return {};
    return span_on_line(source(script), line, d.subject);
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

namespace {

// A generated line as a note shows it: bytes that would act on a terminal as \xHH.
std::string printable(std::string_view text) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

void file_diagnostics::report_assembler(const diagnostic& d) {
    using enum diagnostic_code;
    placed_diagnostic placed;
    placed.level = d.level;
    placed.code = kind_of(assembly_rejected).name;
    std::optional<std::size_t> script;
    switch (d.code) {
    case unexpected_character:
        return; // the syntax error it causes follows, and quotes the line
    case syntax_error:
        // The summary after it says nothing more.
        if (rejection_reported_)
            return;
        if (d.related && d.related->script < names_.size()) {
            script = d.related->script;
            placed.file = names_[*script];
            placed.span = d.related->span;
            placed.message = "the assembler rejects the assembly line generated here";
        } else {
            placed.message = "the assembler rejects a generated assembly line";
        }
        if (!d.subject.empty())
            placed.notes.push_back("generated line: " + printable(d.subject));
        if (d.related && !d.related->message.empty())
            placed.notes.push_back(d.related->message);
        break;
    case assembly_rejected:
        if (rejection_reported_)
            return;
        placed.message = "the assembler rejects the generated assembly text";
        break;
    case assembly_too_long:
        placed.code = kind_of(assembly_too_long).name;
        placed.message = "the generated assembly text is longer than the assembler takes (" +
                         std::to_string(asm_longest_text) + " bytes)";
        break;
    default:
        placed.message = d.message;
        break;
    }
    rejection_reported_ = true;
    if (!style_.rejection_note.empty())
        placed.notes.push_back(style_.rejection_note);
    present(channel::err, std::move(placed), script);
}

void file_diagnostics::report(const diagnostic& reported) {
    // The parser only says "syntax error"; a second reading of the script says what was wrong.
    std::optional<diagnostic> explained;
    if (style_.explain_syntax && !style_.raw && reported.code == diagnostic_code::syntax_error &&
        reported.origin == diagnostic_origin::script)
        explained = explain_syntax_error(reported, source(reported.script));
    const diagnostic& d = explained ? *explained : reported;
    const channel where = kind_of(d.code).where;
    if (style_.raw) {
        print(where, render_text(d));
        return;
    }
    if (assembling_ && d.origin == diagnostic_origin::assembly) {
        // The assembler's lines number the generated text, which nobody sees: its refusal is
        // reported once, at the construct the refused line was generated for.
        report_assembler(d);
        return;
    }
    placed_diagnostic placed;
    placed.level = d.level;
    placed.code = kind_of(d.code).name;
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
    // Emptied so that a second call does not repeat the entries. In a machine format, diagnostics
    // that come after the last finish() are never written.
    gathered_.clear();
}

} // namespace morvane::tools
