// The morvane command: one executable with a subcommand per job. Each subcommand lives in its
// own file and only wires library calls together.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "morvane.h"
#include "tools/subcommands.hpp"

namespace {

struct subcommand {
    const char* name;
    int (*run)(const morvane::tools::arguments&);
    const char* summary;
};

// One row per subcommand, in the order --help lists them.
const subcommand subcommands[] = {
    {"compile", morvane::tools::run_compile, "compile scripts into an output container"},
    {"check", morvane::tools::run_check, "compile scripts and report their errors, writing nothing"},
    {"dump", morvane::tools::run_dump, "list an output container: image, statement records, symbols"},
    {"asm", morvane::tools::run_asm, "assemble an assembly text into a bytecode image"},
    {"disasm", morvane::tools::run_disasm, "print the assembly text of a bytecode image"},
    {"fmt", morvane::tools::run_fmt, "rewrite scripts in the canonical layout, or check or diff it"},
    {"run", morvane::tools::run_run, "compile scripts, or read an image, and run the entry function"},
    {"lsp", morvane::tools::run_lsp, "serve an editor: diagnostics, navigation and completion as scripts change"},
};

void print_help(std::ostream& out) {
    out << "Usage: morvane SUBCOMMAND [OPTION]... [FILE]...\n"
           "A compiler for a small statically typed script language.\n\n"
           "Subcommands:\n";
    for (const auto& s : subcommands) {
        std::string name = s.name;
        out << "  " << name << std::string(10 - name.size(), ' ') << s.summary << "\n";
    }
    out << "\n'morvane SUBCOMMAND --help' describes one subcommand.\n"
           "  -h, --help     show this help\n"
           "  -V, --version  show the version\n";
}

// What the command printed through the streams and is still in standard output's buffer is
// written here. A failure now, or one that the stream met earlier, means that output was lost:
// it is said, as `who` ("morvane" or "morvane SUBCOMMAND"), and the status becomes a failure,
// unless the command has already failed for a file it could not read or write and said so.
// With nothing left to write after an earlier failure, the reason is the errno it left.
int finish_standard_output(const std::string& who, int status) {
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    if ((flushed && !std::ferror(stdout) && std::cout) || status == morvane::tools::exit_usage)
        return status;
    std::cerr << who << ": cannot write to standard output: " << std::strerror(errno) << "\n";
    return morvane::tools::exit_usage;
}

} // namespace

namespace morvane::tools {

int complain(const std::string& subcommand, const std::string& message, int status) {
    std::cerr << "morvane " << subcommand << ": " << message << "\n";
    return status;
}

} // namespace morvane::tools

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, and the output's temporary file is
    // removed, instead of the kernel ending the process with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        print_help(std::cerr);
        return morvane::tools::exit_usage;
    }
    if (args[0] == "-h" || args[0] == "--help") {
        print_help(std::cout);
        return finish_standard_output("morvane", morvane::tools::exit_ok);
    }
    if (args[0] == "-V" || args[0] == "--version") {
        std::cout << "morvane " << MORVANE_VERSION << "\n";
        return finish_standard_output("morvane", morvane::tools::exit_ok);
    }
    for (const auto& s : subcommands) {
        if (args[0] != s.name)
            continue;
        // Faults of the input never throw; what can is running out of memory on a huge file.
        int status = morvane::tools::exit_usage;
        try {
            status = s.run(std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const std::exception& fault) {
            status = morvane::tools::complain(s.name, std::string("internal error: ") + fault.what(),
                                              morvane::tools::exit_usage);
        }
        return finish_standard_output(std::string("morvane ") + s.name, status);
    }
    std::cerr << "morvane: unknown subcommand '" << args[0] << "' (try 'morvane --help')\n";
    return morvane::tools::exit_usage;
}
