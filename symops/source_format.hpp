// The formatter: a script's text in the one layout of the source printer, with everything the
// syntax tree does not hold carried over from the original text. Every code line of a script
// is one printed line (the language is line-oriented; only a string or character literal can
// hold a line end), so the k-th code line of the original is the k-th printed line, and its
// comments stay with it: a comment at the end of a code line stays at the end of that line, a
// comment on a line of its own stays before the line that follows it, at that line's
// indentation. Single blank lines between lines are kept, runs of them become one, and none
// are kept at the start or the end. Every line ends the way the original's first line does
// (LF, CRLF or CR); line ends inside literals are part of their values and stay as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/diagnostics.hpp"

namespace morvane {

struct format_options {
    // Spaces per nesting level; 0 indents with one tab per level.
    std::int32_t indent_width = 4;
};

// The formatted text, or nothing when `text` does not parse (the parser's message has gone to
// `sink`, as the compile would write it) or is longer than a script can be (a message saying
// so has gone to `sink`).
std::optional<std::string> format_script(std::string_view text, const format_options& options,
                                         diagnostic_sink& sink);

} // namespace morvane
