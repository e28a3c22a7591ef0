// Presents the library's messages the way editors expect them: a message that carries a line
// number becomes "FILE:LINE: message", naming the script it arose in, and one without a line
// becomes "FILE: message". A compile error and its continuation lines ("  received ...",
// "  expected ...") take the line of the "  near line N" entry that ends them. A byte that the
// lexer could not read is shown as \xHH when it is not printable. The assembler's messages
// number the lines of the generated assembly text and are marked "assembly text: ". In raw
// mode every text passes unchanged.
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

    void write(channel where, std::string_view text) override;
    void begin_script(std::size_t index) override;
    void begin_assembly() override;
    // Prints a message group still waiting for its line; call once the compile has returned.
    void finish();

private:
    void flush_group();
    void print(channel where, const std::string& text);
    std::string prefix(std::optional<long> line) const;

    std::vector<std::string> names_;
    bool raw_;
    std::ostream& out_;
    std::ostream& err_;
    std::optional<std::size_t> script_;
    bool assembling_ = false;
    std::vector<std::string> group_; // a compile error waiting for its "near line" entry
};

} // namespace morvane::tools
