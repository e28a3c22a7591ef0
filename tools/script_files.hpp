// Reading script files and compiling them with the library's compile function, shared by the
// subcommands that compile (compile, check, run).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace morvane::tools {

// The texts of `paths` ("-" is standard input, readable once), or nothing after complaining,
// as `subcommand`, about the first that cannot be used, with `status` set to the exit status:
// exit_usage for a file that cannot be read, exit_input_errors for a regular file longer than
// a script can be. That file is refused from its size before it is read, with the message the
// compile gives for such a text (`raw` as for compile_texts), whatever bytes it holds.
std::optional<std::vector<std::string>> read_scripts(const std::string& subcommand,
                                                     const std::vector<std::string>& paths, bool raw, int& status);

// Compiles `texts` in order, printing the library's messages attributed to `paths` (or
// unchanged with `raw`): what the library writes to standard output goes to `out`, the rest
// to standard error. Returns the container delivered, empty when the scripts had errors. The
// generated lines the assembler refused go to `rejected_assembly` when it is given.
std::string compile_texts(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                          std::int32_t mode, bool raw, std::ostream& out,
                          std::vector<std::string>* rejected_assembly = nullptr);

} // namespace morvane::tools
