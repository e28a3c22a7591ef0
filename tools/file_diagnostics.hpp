// Presents the library's diagnostics the way editors expect them: a message that names a line
// becomes "FILE:LINE: message", naming the script it arose in, and one without a line becomes
// "FILE: message". A compile error keeps its continuation lines ("  received ...",
// "  expected ...") and takes the line of its "near line" entry, which it no longer prints. A
// byte that the lexer could not read is shown as \xHH when it is not printable. During the
// compile's assembler run the messages are about the generated assembly text and are marked
// "assembly text: "; a message about the call as a whole names the tool. In raw mode every
// message is printed as the library prints it.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "support/diagnostics.hpp"

namespace morvane::tools {

class file_diagnostics final : public diagnostic_sink {
public:
    // `out` receives what the library writes to standard output, `err` what it writes to
    // standard error.
    file_diagnostics(std::vector<std::string> file_names, bool raw, std::ostream& out, std::ostream& err);

    void report(const diagnostic& d) override;
    // A text that is not a diagnostic, with the file of the script being compiled.
    void write(channel where, std::string_view text) override;
    void begin_script(std::size_t index) override;
    void begin_assembly() override;

    // The generated lines that the compile's assembler run refused, as its diagnostics name them.
    const std::vector<std::string>& rejected_assembly() const { return rejected_assembly_; }

private:
    void print(channel where, const std::string& text);
    // "FILE: " or "FILE:LINE: " for script `script` (the tool's name for none).
    std::string prefix(std::optional<std::size_t> script, std::uint32_t line) const;

    std::vector<std::string> names_;
    bool raw_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<std::size_t> script_;
    bool assembling_ = false;
    std::vector<std::string> rejected_assembly_;
};

} // namespace morvane::tools
