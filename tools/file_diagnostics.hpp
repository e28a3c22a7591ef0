// Presents the library's diagnostics the way compilers and editors present them:
// "FILE:LINE:COL: error: message" at the construct's first byte, naming the script it arose in,
// then the source line with a caret under the construct, then each continuation line
// ("received ...", "expected ...") as a "note:" at the same place. A message whose value has a
// line but no column is placed on its line at the word it is about. A byte that the lexer could
// not read is shown as \xHH when it is not printable. During the compile's assembler run the
// assembler's messages number lines of the generated text, which nobody sees: its refusal is
// one message on the error stream, placed at the construct the refused line was generated for
// and quoting that line as a note. A message about the call as a whole names the tool. In raw
// mode every message is printed as the library prints it; with a machine format the messages
// are gathered and finish() writes them as one JSON or SARIF document. A warning of the
// analysis ends with the flag that controls it: "[-Wname]", or "[-Werror=name]" when it was
// made an error.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analyse.hpp"
#include "support/diagnostics.hpp"
#include "tools/diagnostic_render.hpp"

namespace morvane::tools {

enum class diagnostic_format { text, json, sarif };

struct diagnostic_style {
    bool raw = false;
    diagnostic_format format = diagnostic_format::text;
    // Colour sequences in the text written to the stream for standard output, and to the other.
    bool color_out = false;
    bool color_err = false;
    // A script's syntax error worded by the explaining pass (tools/syntax_explanation.hpp):
    // what was expected, which block is open.
    bool explain_syntax = true;
    // The warnings reported beside the compile's messages (none in raw mode), and the scripts,
    // as the command line names them, that are the host's and draw none.
    warning_options warnings = warning_options::defaults();
    std::vector<std::string> system_scripts{};
    // A last note to the assembler's refusal of the generated text: what the subcommand does
    // about it ("no container written ..."); none when empty.
    std::string rejection_note = {};
};

inline diagnostic_style style_of_raw(bool raw) {
    diagnostic_style style;
    style.raw = raw;
    style.explain_syntax = false;
    return style;
}

class file_diagnostics final : public diagnostic_sink {
public:
    // `out` receives what the library writes to standard output, `err` what it writes to
    // standard error.
    file_diagnostics(std::vector<std::string> file_names, diagnostic_style style, std::ostream& out,
                     std::ostream& err);
    file_diagnostics(std::vector<std::string> file_names, bool raw, std::ostream& out, std::ostream& err)
        : file_diagnostics(std::move(file_names), style_of_raw(raw), out, err) {}

    // The texts of the files, in the order of their names, for the source lines shown and for
    // placing the messages that carry no column. They must outlive the sink.
    void set_sources(std::vector<std::string_view> sources) {
        sources_ = std::move(sources);
        lines_.clear();
        for (std::string_view source : sources_)
            lines_.emplace_back(source);
    }
    // Writes the gathered document of a machine format to the stream for standard output.
    void finish();

    void report(const diagnostic& d) override;
    // A text that is not a diagnostic, with the file of the script being compiled.
    void write(channel where, std::string_view text) override;
    void begin_script(std::size_t index) override;
    void begin_assembly() override;

private:
    void print(channel where, const std::string& text);
    // "FILE: " for script `script` (the tool's name for none).
    std::string prefix(std::optional<std::size_t> script) const;
    std::string_view source(std::size_t script) const;
    // The place of a message about script `script`.
    source_span place(const diagnostic& d, std::size_t script) const;
    // A message of the compile's assembler run.
    void report_assembler(const diagnostic& d);
    void present(channel where, placed_diagnostic placed, std::optional<std::size_t> script);

    std::vector<std::string> names_;
    diagnostic_style style_;
    std::vector<std::string_view> sources_;
    std::vector<line_finder> lines_; // one per source, for the source lines shown
    std::vector<placed_diagnostic> gathered_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<std::size_t> script_;
    bool assembling_ = false;
    bool rejection_reported_ = false; // the assembler's refusal has been reported
};

} // namespace morvane::tools
