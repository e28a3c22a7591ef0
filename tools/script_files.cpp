#include "tools/script_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "driver/compile_driver.hpp"
#include "tools/command_line.hpp"
#include "tools/file_diagnostics.hpp"
#include "tools/file_io.hpp"
#include "tools/subcommands.hpp"

namespace morvane::tools {

namespace {

std::vector<std::string> display_names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(display_name(path));
    return names;
}

// The style for a sink whose standard-output stream is `out`, which may be standard error.
diagnostic_style style_for(diagnostic_style style, const std::ostream& out) {
    // color_out was settled for standard output. When the sink's main stream is standard error it
    // must take color_err instead, or redirecting standard output to a file would also strip the
    // colour from messages on the terminal.
    if (&out == &std::cerr)
        style.color_out = style.color_err;
    return style;
}

// Hands the compile's messages on, each script's warnings after the compile's messages about
// that script: once the compile begins the next script, or the assembler, or has ended.
class warning_interleave final : public diagnostic_sink {
public:
    warning_interleave(diagnostic_sink& next, const std::vector<diagnostic>& warnings)
        : next_(next), warnings_(warnings) {}

    void write(channel where, std::string_view text) override { next_.write(where, text); }
    void report(const diagnostic& d) override { next_.report(d); }
    void begin_script(std::size_t index) override {
        flush(index);
        next_.begin_script(index);
    }
    void begin_assembly() override {
        flush(all_scripts);
        next_.begin_assembly();
    }
    static constexpr std::size_t all_scripts = SIZE_MAX;
    // Reports the warnings about the scripts before `script` not reported yet.
    void flush(std::size_t script) {
        for (; reported_ < warnings_.size() && warnings_[reported_].script < script; ++reported_)
            next_.report(warnings_[reported_]);
    }

private:
    diagnostic_sink& next_;
    const std::vector<diagnostic>& warnings_;
    std::size_t reported_ = 0;
};

} // namespace

const std::vector<option_spec> diagnostic_options = {{0, "raw", false},     {0, "color", true}, {0, "format", true},
                                                     {'W', "warning", true}, {0, "system", true}};

const char* const diagnostic_options_help =
    "\n"
    "Messages:\n"
    "      --raw            print the library's messages unchanged\n"
    "      --color=WHEN     colour the messages: auto (default: on a terminal, unless\n"
    "                       NO_COLOR is set), always or never\n"
    "      --format=FORMAT  text (default), json (tools/diagnostics.schema.json) or\n"
    "                       sarif (SARIF 2.1.0)\n"
    "\n"
    "Warnings (README.md lists them; --raw reports none):\n"
    "  -W NAME, -WNAME      report warning NAME; -Wno-NAME does not\n"
    "  -Wall                report every warning\n"
    "  -Werror              make every warning an error (exit status 1);\n"
    "                       -Werror=NAME makes NAME one, -Wno-error=NAME not\n"
    "      --system=FILE    FILE, one of the scripts, holds the host's declarations\n"
    "                       and draws no warning\n";

std::string with_diagnostic_options(std::string_view help) {
    // The help text must contain "%s"; the first one is replaced by plain splicing, so another
    // percent sign in the help needs no escaping.
    const std::size_t at = help.find("%s");
    return std::string(help.substr(0, at)) + diagnostic_options_help + std::string(help.substr(at + 2));
}

std::optional<diagnostic_style> diagnostic_style_of(const parsed_options& options, std::string& error) {
    diagnostic_style style;
    style.raw = options.has("raw");
    const std::string format = options.value("format").value_or("text");
    if (format == "json")
        style.format = diagnostic_format::json;
    else if (format == "sarif")
        style.format = diagnostic_format::sarif;
    else if (format != "text") {
        error = "--format takes text, json or sarif, not '" + format + "'";
        return std::nullopt;
    }
    const std::string when = options.value("color").value_or("auto");
    if (when == "always") {
        style.color_out = style.color_err = true;
    } else if (when == "auto") {
        const char* no_color = std::getenv("NO_COLOR");
        const char* term = std::getenv("TERM");
        const bool allowed = (no_color == nullptr || *no_color == '\0') && !(term != nullptr && std::string_view(term) == "dumb");
        style.color_out = allowed && isatty(STDOUT_FILENO) == 1;
        style.color_err = allowed && isatty(STDERR_FILENO) == 1;
    } else if (when != "never") {
        error = "--color takes auto, always or never, not '" + when + "'";
        return std::nullopt;
    }
    for (const auto& [name, value] : options.options) {
        if (name == "warning" && !style.warnings.apply(value, error)) {
            error = "-W" + value + ": " + error;
            return std::nullopt;
        }
        if (name == "system" && std::find(options.operands.begin(), options.operands.end(), value) ==
                                    options.operands.end()) {
            error = "--system=" + value + " names none of the scripts given";
            return std::nullopt;
        }
        if (name == "system")
            style.system_scripts.push_back(value);
    }
    if (style.raw && style.format != diagnostic_format::text) {
        error = "--raw prints the library's texts; it does not go with --format=" + format;
        return std::nullopt;
    }
    return style;
}

std::optional<std::vector<std::string>> read_scripts(const std::string& subcommand,
                                                     const std::vector<std::string>& paths,
                                                     const diagnostic_style& style, int& status) {
    status = exit_usage;
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        complain(subcommand, "standard input ('-') can be read only once", exit_usage);
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Reading a file of gigabytes only to refuse it costs seconds and its size in memory.
        if (auto size = regular_file_size(paths[i]); size && *size > longest_script) {
            file_diagnostics diagnostics(display_names(paths), style_for(style, std::cout), std::cout, std::cerr);
            diagnostics.begin_script(i);
            refuse_long_script(diagnostics, i);
            diagnostics.finish();
            status = exit_input_errors;
            return std::nullopt;
        }
        std::string error;
        auto text = read_file(paths[i], error);
        if (!text) {
            complain(subcommand, error, exit_usage);
            return std::nullopt;
        }
        remove_byte_order_mark(*text);
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string compile_texts(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                          std::int32_t mode, const diagnostic_style& style, std::ostream& out) {
    file_diagnostics diagnostics(display_names(paths), style_for(style, out), out, std::cerr);
    std::vector<std::string_view> sources;
    for (const std::string& text : texts)
        sources.push_back(std::string_view(text).substr(0, text.find('\0')));
    std::vector<diagnostic> warnings;
    if (!style.raw) {
        std::vector<script_text> scripts;
        for (std::size_t i = 0; i < sources.size(); ++i)
            scripts.push_back({sources[i], i < paths.size() && std::find(style.system_scripts.begin(),
                                                                         style.system_scripts.end(),
                                                                         paths[i]) != style.system_scripts.end()});
        warnings = analyse(scripts, style.warnings);
    }
    diagnostics.set_sources(std::move(sources));
    warning_interleave sink(diagnostics, warnings);
    std::string container;
    compile_scripts(
        texts.size(),
        // The library reads each text up to its first 0 byte, as it would from a host.
        [&](std::size_t i) {
            std::string_view text = texts[i];
            return text.substr(0, text.find('\0'));
        },
        mode, sink,
        [&](std::string_view bytes) {
            container.assign(bytes);
            return true;
        });
    sink.flush(warning_interleave::all_scripts);
    diagnostics.finish();
    out.flush();
    // A warning made an error fails the scripts as an error of the compile does.
    if (std::any_of(warnings.begin(), warnings.end(), [](const diagnostic& d) { return d.level == severity::error; }))
        container.clear();
    return container;
}

} // namespace morvane::tools
