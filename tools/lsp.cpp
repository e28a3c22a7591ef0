// morvane lsp: the editor server on standard input and output.
#include <cstdio>
#include <iostream>

#include "tools/command_line.hpp"
#include "lsp/server.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {

int run_lsp(const arguments& args) {
    auto options = parse_options(args, {{0, "stdio", false}, {'h', "help", false}});
    if (!options.error.empty())
        return complain("lsp", options.error + " (try 'morvane lsp --help')", exit_usage);
    if (options.has("help")) {
        std::cout << "Usage: morvane lsp [--stdio]\n"
                     "Serve an editor over standard input and output with the Language Server\n"
                     "Protocol: the diagnostics of each script of the workspace (the files that\n"
                     "morvane-workspace lists in compile order, else the open scripts), as 'morvane\n"
                     "check' finds them, after every change; definitions, references, hovers and\n"
                     "renames across the workspace, symbols and formatting; completion, signature\n"
                     "help, semantic tokens and folding ranges.\n\n"
                     "      --stdio        talk over standard input and output (the only way; accepted\n"
                     "                     for the clients that pass it)\n"
                     "  -h, --help         show this help\n\n"
                     "Exit status: 0 after the editor's shutdown request and exit, 1 when the\n"
                     "session ends without a shutdown, 2 bad usage.\n";
        return exit_ok;
    }
    if (!options.operands.empty())
        return complain("lsp", "takes no files (try 'morvane lsp --help')", exit_usage);
    // The frames are read a byte at a time up to their bodies; the C streams' locking per
    // character would cost more than the messages.
    std::ios::sync_with_stdio(false);
    lsp::lsp_server server(std::cout);
    return server.run(std::cin);
}

} // namespace morvane::tools
