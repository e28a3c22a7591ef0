// The subcommands of the morvane tool. Each takes its arguments (after the subcommand's name)
// and returns the process's exit status: 0 success, 1 the input has errors, 2 bad usage or an
// unreadable or unwritable file.
#pragma once

#include <string>
#include <vector>

namespace morvane::tools {

using arguments = std::vector<std::string>;

int run_compile(const arguments& args);
int run_check(const arguments& args);
int run_dump(const arguments& args);
int run_asm(const arguments& args);
int run_disasm(const arguments& args);
int run_fmt(const arguments& args);
// Also 3: the program ended with a runtime error.
int run_run(const arguments& args);
// 0 after a shutdown request, 1 when the session ends without one.
int run_lsp(const arguments& args);

constexpr int exit_ok = 0;
constexpr int exit_input_errors = 1;
constexpr int exit_usage = 2;

// "morvane SUBCOMMAND: message" on standard error; returns `status`.
int complain(const std::string& subcommand, const std::string& message, int status);

} // namespace morvane::tools
