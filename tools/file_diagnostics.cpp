// Places each diagnostic by its fields: its script, the line its text names and its kind.
#include "tools/file_diagnostics.hpp"

#include <cstdio>
#include <ostream>

namespace morvane::tools {

file_diagnostics::file_diagnostics(std::vector<std::string> file_names, bool raw, std::ostream& out, std::ostream& err)
    : names_(std::move(file_names)), raw_(raw), out_(out), err_(err) {}

void file_diagnostics::begin_script(std::size_t index) {
    script_ = index;
    assembling_ = false;
}

void file_diagnostics::begin_assembly() { assembling_ = true; }

std::string file_diagnostics::prefix(std::optional<std::size_t> script, std::uint32_t line) const {
    std::string text = script && *script < names_.size() ? names_[*script] : std::string("morvane");
    if (line != 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    return text;
}

void file_diagnostics::print(channel where, const std::string& text) {
    (where == channel::out ? out_ : err_) << text;
}

void file_diagnostics::write(channel where, std::string_view text) {
    print(where, raw_ ? std::string(text) : prefix(script_, 0) + std::string(text));
}

void file_diagnostics::report(const diagnostic& d) {
    const channel where = kind_of(d.code).where;
    if (assembling_ && d.origin == diagnostic_origin::assembly && d.code == diagnostic_code::syntax_error &&
        !d.subject.empty())
        rejected_assembly_.push_back(d.subject);
    if (raw_) {
        print(where, render_text(d));
        return;
    }
    if (assembling_ && d.origin == diagnostic_origin::assembly) {
        // The assembler's lines number the generated assembly text, not a script.
        print(where, "assembly text: " + render_text(d));
        return;
    }
    std::optional<std::size_t> script;
    if (d.origin == diagnostic_origin::script)
        script = d.script;
    else if (d.origin == diagnostic_origin::assembly)
        script = script_; // a file of assembly text given to the assembler itself
    std::string text = prefix(script, d.line);
    if (d.code == diagnostic_code::unexpected_character) {
        // The byte itself may be a control byte or half of a UTF-8 sequence: show it as a
        // number then.
        std::string shown = d.subject;
        if (shown.size() == 1 && !(shown[0] >= 0x20 && shown[0] < 0x7F)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(shown[0]));
            shown = hex;
        }
        text += "Unexpected character \"" + shown + "\"\n";
    } else {
        text += render_unnumbered(d);
    }
    print(where, text);
}

} // namespace morvane::tools
