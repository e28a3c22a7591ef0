// morvane compile and morvane check: the library's compile function over files, with messages
// attributed to the files they arose in.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"
#include "tools/command_line.hpp"
#include "tools/file_diagnostics.hpp"
#include "tools/file_io.hpp"
#include "tools/script_files.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {
namespace {

// Runs the compile and check subcommands. Each parses its arguments against its own option table
// joined with the shared diagnostic options, settles a bad command line and --help first, and
// hands the rest to one common routine that reads the scripts, compiles them and returns a status
// with the container. Compile goes on to write the container, while check keeps only the status.
// An empty container means that none was produced; one whose image length is 0 means that the
// assembler failed.
const char* const compile_help =
    "Usage: morvane compile [OPTION]... FILE...\n"
    "Compile the scripts FILE... in order into one output container.\n"
    "\n"
    "  -o, --output=OUT   write the container to OUT (default: the last FILE with\n"
    "                     the extension .bin; '-' writes to standard output)\n"
    "      --mode=N       1: assemble only the last script's code; 0 (default): all\n"
    "      --keep-empty   write the container even when the assembler failed\n"
    "  -h, --help         show this help\n"
    "%s"
    "\n"
    "A FILE of '-' reads standard input. Exit status: 0 success, 1 the scripts have\n"
    "errors or the assembler failed, 2 bad usage or a file that cannot be read or\n"
    "written.\n";

// Like the compile help, a template with one %s that is printed through with_diagnostic_options,
// not directly.
const char* const check_help =
    "Usage: morvane check [OPTION]... FILE...\n"
    "Compile the scripts FILE... in order and report their errors; write nothing.\n"
    "\n"
    "      --mode=N   as for compile\n"
    "  -h, --help     show this help\n"
    "%s"
    "\n"
    "Exit status: 0 the scripts compile, 1 they have errors, 2 bad usage,\n"
    "unreadable files or messages that could not be written.\n";

// Three combinations occur: status 0 with a container, exit_input_errors with an empty string when
// the scripts failed, and exit_input_errors with a container whose image is empty when the
// assembler failed. Callers tell the two failures apart by whether the container is empty.
struct compile_outcome {
    int status = exit_ok;
    std::string container; // empty when none was delivered
};

// What compile says, after the assembler has rejected the generated text, about the container.
std::string rejection_outcome(bool keep_empty) {
    return keep_empty ? "the container is written with an empty image (--keep-empty)"
                      : "no container written (--keep-empty writes it with an empty image)";
}

// Reads the files and compiles them; prints the messages; the outcome's status is 0 or 1.
// Returns nothing (after complaining) when the command line or a file is unusable.
// `rejection_note` ends the message of the assembler's refusal.
std::optional<compile_outcome> compile_files(const std::string& subcommand, const parsed_options& options,
                                             bool diagnostics_to_stderr, std::string rejection_note = {}) {
    std::string style_error;
    auto style = diagnostic_style_of(options, style_error);
    if (!style) {
        complain(subcommand, style_error, exit_usage);
        return std::nullopt;
    }
    style->rejection_note = std::move(rejection_note);
    if (options.operands.empty()) {
        complain(subcommand, "no input files (try 'morvane " + subcommand + " --help')", exit_usage);
        return std::nullopt;
    }
    std::int32_t mode = 0;
    if (auto text = options.value("mode")) {
        if (*text != "0" && *text != "1") {
            complain(subcommand, "--mode takes 0 or 1, not '" + *text + "'", exit_usage);
            return std::nullopt;
        }
        mode = *text == "1" ? 1 : 0;
    }
    int status = exit_ok;
    auto texts = read_scripts(subcommand, options.operands, *style, status);
    if (!texts) {
        // A script refused for its length fails as a script with errors does.
        if (status == exit_input_errors)
            return compile_outcome{status, {}};
        return std::nullopt;
    }
    compile_outcome outcome;
    outcome.container =
        compile_texts(*texts, options.operands, mode, *style, diagnostics_to_stderr ? std::cerr : std::cout);
    if (outcome.container.empty() || container_image_length(outcome.container) == 0)
        outcome.status = exit_input_errors;
    return outcome;
}

} // namespace

int run_compile(const arguments& args) {
    std::vector<option_spec> specs = {{'o', "output", true}, {0, "mode", true}, {0, "keep-empty", false},
                                      {'h', "help", false}};
    specs.insert(specs.end(), diagnostic_options.begin(), diagnostic_options.end());
    auto options = parse_options(args, specs);
    if (!options.error.empty())
        return complain("compile", options.error + " (try 'morvane compile --help')", exit_usage);
    if (options.has("help")) {
        std::cout << with_diagnostic_options(compile_help);
        return exit_ok;
    }
    std::string output;
    if (auto given = options.value("output")) {
        output = *given;
    } else if (!options.operands.empty()) {
        if (options.operands.back() == "-")
            return complain("compile", "give -o OUT when the last script is read from standard input", exit_usage);
        output = std::filesystem::path(options.operands.back()).replace_extension(".bin").string();
    }
    for (const auto& path : options.operands)
        if (same_file(path, output))
            return complain("compile", "the output '" + output + "' would overwrite the input", exit_usage);
    const bool keep_empty = options.has("keep-empty");
    auto outcome = compile_files("compile", options, output == "-", rejection_outcome(keep_empty));
    if (!outcome)
        return exit_usage;
    if (outcome->container.empty())
        return exit_input_errors;
    if (outcome->status != exit_ok) {
        // Raw messages are the library's alone, which say nothing of the container.
        if (options.has("raw"))
            complain("compile", "the assembler rejected the generated assembly text; " + rejection_outcome(keep_empty),
                     exit_input_errors);
        if (!keep_empty)
            return exit_input_errors;
    }
    std::string error;
    if (!write_file(output, outcome->container, error))
        return complain("compile", error, exit_usage);
    return outcome->status;
}

int run_check(const arguments& args) {
    // compile_files looks up "mode", so the option is declared here as well. --output and
    // --keep-empty are left out, which makes the parser reject them as unknown.
    std::vector<option_spec> specs = {{0, "mode", true}, {'h', "help", false}};
    specs.insert(specs.end(), diagnostic_options.begin(), diagnostic_options.end());
    auto options = parse_options(args, specs);
    if (!options.error.empty())
        return complain("check", options.error + " (try 'morvane check --help')", exit_usage);
    if (options.has("help")) {
        std::cout << with_diagnostic_options(check_help);
        return exit_ok;
    }
    // The container is dropped, so standard output is free for the messages. An assembler failure
    // gives exit_input_errors here too, just as script errors do.
    auto outcome = compile_files("check", options, false);
    return outcome ? outcome->status : exit_usage;
}

} // namespace morvane::tools
