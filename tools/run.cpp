// morvane run: compiles scripts with the library's compile function (or reads a bytecode image
// or an output container) and runs the entry function with the built-in natives. The
// program's output goes to standard output; compile messages and runtime errors go to
// standard error.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"
#include "tools/command_line.hpp"
#include "tools/file_diagnostics.hpp"
#include "tools/file_io.hpp"
#include "tools/script_files.hpp"
#include "tools/subcommands.hpp"
#include "vm/interpreter.hpp"

namespace morvane::tools {
namespace {

constexpr int exit_runtime_error = 3;

const char* const run_help =
    "Usage: morvane run [OPTION]... FILE...\n"
    "       morvane run [OPTION]... --image=IMAGE\n"
    "Compile the scripts FILE... in order and run their entry function, or run IMAGE\n"
    "(a bytecode image or an output container). What the natives print goes to\n"
    "standard output; compile messages and runtime errors go to standard error.\n"
    "\n"
    "  -e, --entry=NAME      the function to run (default: main); it takes no arguments\n"
    "      --max-steps=N     end the run with an error after N steps (default: 100000000)\n"
    "      --max-depth=N     end the run with an error past N nested calls (default: 10000)\n"
    "      --max-memory=SIZE end the run with an error when it would hold more than SIZE\n"
    "                        bytes at once (default: 1G); a K, M or G after the number\n"
    "                        multiplies it by 1024, 1024^2 or 1024^3\n"
    "      --image=IMAGE     run IMAGE instead of compiling scripts\n"
    "      --list-natives    print the declaration of every built-in native and exit\n"
    "  -h, --help            show this help\n"
    "%s"
    "\n"
    "A script declares each native it calls, e.g.\n"
    "    native print_integer takes integer value returns nothing\n"
    "Arrays hold 8192 elements (indices 0 to 8191); a step is one instruction.\n"
    "\n"
    "Exit status: 0 the run succeeded, 1 the scripts have errors or the image is\n"
    "invalid, 2 bad usage, unreadable files or output that could not be written,\n"
    "3 a runtime error.\n";

// A whole decimal number from 1 to `max`.
std::optional<std::uint64_t> parse_limit(const std::string& text, std::uint64_t max) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end || value == 0 || value > max)
        return std::nullopt;
    return value;
}

// A number of bytes of at least 1: a whole decimal number, optionally followed by K, M or G
// (times 1024, 1024^2 or 1024^3).
std::optional<std::uint64_t> parse_size(std::string text) {
    unsigned shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        default: break;
        }
    }
    if (shift != 0)
        text.pop_back();
    auto value = parse_limit(text, std::numeric_limits<std::uint64_t>::max() >> shift);
    if (!value)
        return std::nullopt;
    return *value << shift;
}

// The container of the compiled scripts, or nothing after the messages say why not; sets
// `status` to the exit status of a failure.
std::optional<std::string> compile_files(const parsed_options& options, const diagnostic_style& style, int& status) {
    auto texts = read_scripts("run", options.operands, style, status);
    if (!texts)
        return std::nullopt;
    // Compile messages go to standard error: standard output is the program's.
    std::string container = compile_texts(*texts, options.operands, 0, style, std::cerr);
    if (container.empty() || container_image_length(container) == 0) {
        status = exit_input_errors;
        return std::nullopt;
    }
    return container;
}

} // namespace

int run_run(const arguments& args) {
    std::vector<option_spec> specs = {{'e', "entry", true},      {0, "max-steps", true}, {0, "max-depth", true},
                                      {0, "max-memory", true},     {0, "image", true},     {0, "list-natives", false},
                                      {'h', "help", false}};
    specs.insert(specs.end(), diagnostic_options.begin(), diagnostic_options.end());
    auto options = parse_options(args, specs);
    if (!options.error.empty())
        return complain("run", options.error + " (try 'morvane run --help')", exit_usage);
    if (options.has("help")) {
        std::cout << with_diagnostic_options(run_help);
        return exit_ok;
    }
    std::string style_error;
    const auto style = diagnostic_style_of(options, style_error);
    if (!style)
        return complain("run", style_error, exit_usage);
    const native_registry natives = vm_builtin_natives();
    if (options.has("list-natives")) {
        for (const native_binding& binding : natives.bindings())
            std::cout << vm_native_declaration(binding) << "\n";
        return exit_ok;
    }

    vm_run_options run_options;
    if (auto entry = options.value("entry"))
        run_options.entry = *entry;
    if (auto text = options.value("max-steps")) {
        auto steps = parse_limit(*text, std::numeric_limits<std::uint64_t>::max());
        if (!steps)
            return complain("run", "--max-steps takes a whole number of at least 1, not '" + *text + "'", exit_usage);
        run_options.limits.max_steps = *steps;
    }
    if (auto text = options.value("max-depth")) {
        auto depth = parse_limit(*text, std::numeric_limits<std::uint32_t>::max());
        if (!depth)
            return complain("run", "--max-depth takes a whole number of at least 1, not '" + *text + "'", exit_usage);
        run_options.limits.max_call_depth = static_cast<std::uint32_t>(*depth);
    }
    if (auto text = options.value("max-memory")) {
        auto bytes = parse_size(*text);
        if (!bytes)
            return complain("run",
                            "--max-memory takes a number of bytes of at least 1, with an optional K, M or G, not '" +
                                *text + "'",
                            exit_usage);
        run_options.limits.max_memory = *bytes;
    }

    std::string bytes;
    if (auto image = options.value("image")) {
        if (!options.operands.empty())
            return complain("run", "give either --image or script files, not both", exit_usage);
        std::string error;
        auto text = read_file(*image, error);
        if (!text)
            return complain("run", error, exit_usage);
        bytes = std::move(*text);
    } else {
        if (options.operands.empty())
            return complain("run", "no input files (try 'morvane run --help')", exit_usage);
        int status = exit_ok;
        auto container = compile_files(options, *style, status);
        if (!container)
            return status;
        bytes = std::move(*container);
    }

    vm_load_result loaded = vm_load(bytes);
    if (!loaded.program) {
        const std::string source = options.value("image").value_or("the compiled scripts");
        return complain("run", source + ": invalid image: " + loaded.error, exit_input_errors);
    }
    // The program's output goes through standard output's buffer; the first failed write keeps
    // its reason, for the run goes on and a later write may fail differently or not at all.
    int write_error = 0;
    run_options.output = [&write_error](std::string_view text) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && write_error == 0)
            write_error = errno;
    };
    vm_run_result result = vm_run(*loaded.program, natives, run_options);
    if (std::fflush(stdout) != 0 && write_error == 0)
        write_error = errno;
    if (!result.ok())
        std::cerr << vm_format_error(*result.error);
    // Output that was lost fails the run even when the program ended well.
    if (write_error != 0)
        return complain("run", std::string("cannot write to standard output: ") + std::strerror(write_error),
                        exit_usage);
    return result.ok() ? exit_ok : exit_runtime_error;
}

} // namespace morvane::tools
