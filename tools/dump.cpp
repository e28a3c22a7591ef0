// morvane dump: an output container as a readable listing or as JSON.
#include <iostream>

#include "tools/command_line.hpp"
#include "tools/container_dump.hpp"
#include "tools/file_io.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {
namespace {

// Takes one container through checks that end the run at the first failure: the options, the
// operand count, the read, the first four bytes, then the decode. Only a decoded container is
// rendered, as a listing or as JSON, so a refused input leaves standard output empty and its
// reason goes through complain().
const char* const dump_help =
    "Usage: morvane dump [OPTION]... FILE\n"
    "List the output container FILE: its layout, the bytecode image's header and\n"
    "table sizes, every function's statement records with the source line beside the\n"
    "assembly lines generated for it, and the global symbols.\n"
    "\n"
    "      --code   also list the code: every instruction with its index, its eight\n"
    "               bytes and its text, names and labels taken from the image's\n"
    "               tables, and each source line above the instructions it produced\n"
    "      --json   print the whole container as JSON instead; a text's bytes outside\n"
    "               printable ASCII are escaped, those above 0x7f as \\u0080 to \\u00ff\n"
    "  -h, --help   show this help\n"
    "\n"
    "A FILE of '-' reads standard input. Exit status: 0 success, 1 the file is not a\n"
    "well-formed container, 2 bad usage, an unreadable file or a failed write.\n";

} // namespace

int run_dump(const arguments& args) {
    auto options = parse_options(args, {{0, "code", false}, {0, "json", false}, {'h', "help", false}});
    if (!options.error.empty())
        return complain("dump", options.error + " (try 'morvane dump --help')", exit_usage);
    if (options.has("help")) {
        std::cout << dump_help;
        return exit_ok;
    }
    if (options.operands.size() != 1)
        return complain("dump", "expects one container file (try 'morvane dump --help')", exit_usage);
    const std::string& path = options.operands.front();
    std::string error;
    // A file that cannot be read ends with exit_usage, while one that was read but is no container
    // ends below with exit_input_errors.
    auto bytes = read_file(path, error);
    if (!bytes)
        return complain("dump", error, exit_usage);
    const std::string shown = display_name(path);
    // The two formats differ in their first byte alone, the letter "l" against the digit "1". The
    // image is tested first so that its user is sent to disasm instead of getting the general
    // refusal.
    if (bytes->starts_with("loaf"))
        return complain("dump", shown + ": a bytecode image, not a container (try 'morvane disasm')",
                        exit_input_errors);
    if (!bytes->starts_with("1oaf"))
        return complain("dump", shown + ": not an output container (it does not start with \"1oaf\")",
                        exit_input_errors);
    auto input = dump_decode(*bytes, error);
    if (!input)
        return complain("dump", shown + ": " + error, exit_input_errors);
    // With both options given, --json wins and --code has no effect. The output goes through
    // write_file rather than std::cout so that a failed write is noticed and reported with its
    // reason.
    if (!write_file("-", options.has("json") ? dump_json(*input) : dump_text(*input, options.has("code")), error))
        return complain("dump", error, exit_usage);
    return exit_ok;
}

} // namespace morvane::tools
