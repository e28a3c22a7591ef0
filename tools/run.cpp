// morvane run: compiles scripts with the library's compile function (or reads a bytecode image
// or an output container) and runs the entry function with the built-in natives, through the
// host library's API (include/morvane_host.h), as any host does. The program's output goes to
// standard output; compile messages and runtime errors go to standard error.
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"
#include "morvane_host.h"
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
    "  -e, --entry=NAME      the function to run (default: main); it must take no\n"
    "                        arguments\n"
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
    "Every native the program calls must be one of the built-in natives, declared as\n"
    "--list-natives prints it; otherwise the run does not start. A runtime error ends\n"
    "with the file and line of each call that was running, innermost first.\n"
    "\n"
    "Exit status: 0 the run succeeded, 1 the scripts have errors, the image is\n"
    "invalid or it calls natives that are not built in, 2 bad usage, unreadable\n"
    "files or output that could not be written, 3 a runtime error.\n";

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

// The container of the compiled scripts, whose texts are left in `texts`, or nothing after the
// messages say why not; sets `status` to the exit status of a failure.
std::optional<std::string> compile_files(const parsed_options& options, const diagnostic_style& style,
                                         std::vector<std::string>& texts, int& status) {
    auto read = read_scripts("run", options.operands, style, status);
    if (!read)
        return std::nullopt;
    texts = std::move(*read);
    // Compile messages go to standard error: standard output is the program's.
    std::string container = compile_texts(texts, options.operands, 0, style, std::cerr);
    if (container.empty() || container_image_length(container) == 0) {
        status = exit_input_errors;
        return std::nullopt;
    }
    return container;
}

// Owns one object of the host API until the scope ends.
template <class T, void (*Free)(T*)> struct freer {
    void operator()(T* p) const { Free(p); }
};
using program_ptr = std::unique_ptr<mvh_program, freer<mvh_program, mvh_program_free>>;
using natives_ptr = std::unique_ptr<mvh_natives, freer<mvh_natives, mvh_natives_free>>;
using run_result_ptr = std::unique_ptr<mvh_run_result, freer<mvh_run_result, mvh_run_result_free>>;
using interrupt_ptr = std::unique_ptr<mvh_interrupt, freer<mvh_interrupt, mvh_interrupt_free>>;

// Says, before anything runs, which natives the program calls that the built-in ones do not
// bind as the scripts declare them, each at its declaration; true when there is any.
bool refuse_unbound_natives(const mvh_program* program, const mvh_natives* natives,
                            const native_registry& builtins, const std::vector<mvh_script>& scripts,
                            const std::string& source) {
    bool refused = false;
    for (int32_t i = mvh_program_unbound_native(program, natives, 0); i >= 0;
         i = mvh_program_unbound_native(program, natives, i + 1)) {
        const std::string name = mvh_program_native_name(program, i);
        std::string message = "native " + name + " is not bound: morvane run has no native of that name";
        if (const native_binding* binding = builtins.find(name))
            message = "native " + name + " is declared otherwise than morvane run binds it: " +
                      vm_native_declaration(*binding);
        int32_t script = 0;
        uint32_t line = 0;
        uint32_t column = 0;
        if (mvh_locate_native(scripts.data(), static_cast<int32_t>(scripts.size()), name.c_str(), &script, &line,
                              &column) != 0)
            std::cerr << scripts[static_cast<std::size_t>(script)].name << ":" << line << ":" << column
                      << ": error: " << message << "\n";
        else
            std::cerr << "morvane run: " << source << ": " << message << "\n";
        refused = true;
    }
    return refused;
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

    mvh_run_options run_options{};
    run_options.size = sizeof run_options;
    std::string entry = "main";
    if (auto name = options.value("entry"))
        entry = *name;
    run_options.entry = entry.c_str();
    if (auto text = options.value("max-steps")) {
        auto steps = parse_limit(*text, std::numeric_limits<std::uint64_t>::max());
        if (!steps)
            return complain("run", "--max-steps takes a whole number of at least 1, not '" + *text + "'", exit_usage);
        run_options.max_steps = *steps;
    }
    if (auto text = options.value("max-depth")) {
        auto depth = parse_limit(*text, std::numeric_limits<std::uint32_t>::max());
        if (!depth)
            return complain("run", "--max-depth takes a whole number of at least 1, not '" + *text + "'", exit_usage);
        run_options.max_call_depth = static_cast<std::uint32_t>(*depth);
    }
    if (auto text = options.value("max-memory")) {
        auto bytes = parse_size(*text);
        if (!bytes)
            return complain("run",
                            "--max-memory takes a number of bytes of at least 1, with an optional K, M or G, not '" +
                                *text + "'",
                            exit_usage);
        run_options.max_memory = *bytes;
    }

    std::string bytes;
    std::vector<std::string> texts;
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
        auto container = compile_files(options, *style, texts, status);
        if (!container)
            return status;
        bytes = std::move(*container);
    }

    const std::string source = options.value("image").value_or("the compiled scripts");
    mvh_program* loaded = nullptr;
    char reason[512];
    const int32_t load_status = mvh_load(bytes.data(), bytes.size(), &loaded, reason, sizeof reason);
    program_ptr program(loaded);
    if (load_status == MVH_INVALID_IMAGE)
        return complain("run", source + ": invalid image: " + reason, exit_input_errors);
    mvh_natives* made = nullptr;
    interrupt_ptr interrupt(mvh_interrupt_create());
    if (load_status != MVH_OK || mvh_natives_create(1, &made) != MVH_OK || !interrupt)
        return complain("run", "out of memory", exit_input_errors);
    natives_ptr bound(made);

    // The scripts' names and texts place the declarations of natives and the frames of errors.
    std::vector<mvh_script> scripts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        scripts.push_back({options.operands[i].c_str(), texts[i].data(), texts[i].size()});
    run_options.scripts = scripts.data();
    run_options.script_count = static_cast<int32_t>(scripts.size());

    const int32_t parameters = mvh_program_function_parameters(program.get(), entry.c_str());
    if (parameters > 0)
        return complain("run",
                        "--entry " + entry + ": the function takes " + std::to_string(parameters) + " argument" +
                            (parameters == 1 ? "" : "s") + "; the function to run must take none",
                        exit_usage);
    if (refuse_unbound_natives(program.get(), bound.get(), natives, scripts, source))
        return exit_input_errors;

    // The program's output goes through standard output's buffer. The first failed write keeps
    // its reason and ends the run: nothing the program prints after it could be read. A closed
    // pipe is such a failure, not a signal that ends the process.
    struct output_state {
        int write_error = 0;
        mvh_interrupt* interrupt;
    } output{0, interrupt.get()};
    std::signal(SIGPIPE, SIG_IGN);
    run_options.output = [](void* userdata, const char* data, std::size_t length) {
        auto& state = *static_cast<output_state*>(userdata);
        if (std::fwrite(data, 1, length, stdout) != length && state.write_error == 0) {
            state.write_error = errno;
            mvh_interrupt_raise(state.interrupt);
        }
    };
    run_options.output_userdata = &output;
    run_options.interrupt = interrupt.get();
    mvh_run_result* ran = nullptr;
    const int32_t status = mvh_run(program.get(), bound.get(), &run_options, &ran);
    run_result_ptr result(ran);
    if (std::fflush(stdout) != 0 && output.write_error == 0)
        output.write_error = errno;
    // Output that was lost fails the run even when the program ended well; the run it stopped
    // is no runtime error of the program.
    if (status == MVH_OUT_OF_MEMORY || !result)
        return complain("run", "out of memory", exit_runtime_error);
    const mvh_runtime_error* error = mvh_run_result_error(result.get());
    if (error != nullptr && (output.write_error == 0 || status != MVH_STOPPED))
        std::cerr << error->rendered;
    if (output.write_error != 0)
        return complain("run", std::string("cannot write to standard output: ") + std::strerror(output.write_error),
                        exit_usage);
    return error != nullptr ? exit_runtime_error : exit_ok;
}

} // namespace morvane::tools
