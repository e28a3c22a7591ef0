// Reading script files and compiling them with the library's compile function, shared by the
// subcommands that compile (compile, check, run).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_line.hpp"
#include "tools/file_diagnostics.hpp"

namespace morvane::tools {

// The options that choose how the messages look and which warnings come with them, which
// check, compile and run share: --raw, --color=auto|always|never, --format=text|json|sarif,
// -W NAME (-Wall, -Wno-NAME, -Werror, -Werror=NAME, -Wno-error=NAME) and --system=FILE.
extern const std::vector<option_spec> diagnostic_options;
// The lines that --help shows for them, and a help text with those lines in the place of its
// "%s".
extern const char* const diagnostic_options_help;
std::string with_diagnostic_options(std::string_view help);

// The style those options ask for, or nothing with `error` set (an unknown warning, or a
// --system file that is none of the operands). "auto" colours a stream that
// is a terminal, unless NO_COLOR is set to a non-empty value or TERM is "dumb".
std::optional<diagnostic_style> diagnostic_style_of(const parsed_options& options, std::string& error);

// The texts of `paths` ("-" is standard input, readable once), each after its byte order mark
// if it has one, or nothing after complaining,
// as `subcommand`, about the first that cannot be used, with `status` set to the exit status:
// exit_usage for a file that cannot be read, exit_input_errors for a regular file longer than
// a script can be. That file is refused from its size before it is read, with the message the
// compile gives for such a text (`style` as for compile_texts), whatever bytes it holds.
std::optional<std::vector<std::string>> read_scripts(const std::string& subcommand,
                                                     const std::vector<std::string>& paths,
                                                     const diagnostic_style& style, int& status);

// Compiles `texts` in order, printing the library's messages attributed to `paths` (or
// unchanged with a raw `style`): what the library writes to standard output goes to `out`, the rest
// to standard error. Unless raw, the warnings that `style` asks for follow the compile's
// messages about each script. Returns the container delivered, empty when the scripts had
// errors or a warning was made an error.
std::string compile_texts(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                          std::int32_t mode, const diagnostic_style& style, std::ostream& out);

} // namespace morvane::tools
