#include "tools/script_files.hpp"

#include <algorithm>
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

} // namespace

std::optional<std::vector<std::string>> read_scripts(const std::string& subcommand,
                                                     const std::vector<std::string>& paths, bool raw, int& status) {
    status = exit_usage;
    if (std::count(paths.begin(), paths.end(), "-") > 1) {
        complain(subcommand, "standard input ('-') can be read only once", exit_usage);
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Reading a file of gigabytes only to refuse it costs seconds and its size in memory.
        if (auto size = regular_file_size(paths[i]); size && *size > longest_script) {
            file_diagnostics diagnostics(display_names(paths), raw, std::cout, std::cerr);
            diagnostics.begin_script(i);
            refuse_long_script(diagnostics, i);
            status = exit_input_errors;
            return std::nullopt;
        }
        std::string error;
        auto text = read_file(paths[i], error);
        if (!text) {
            complain(subcommand, error, exit_usage);
            return std::nullopt;
        }
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string compile_texts(const std::vector<std::string>& texts, const std::vector<std::string>& paths,
                          std::int32_t mode, bool raw, std::ostream& out,
                          std::vector<std::string>* rejected_assembly) {
    file_diagnostics diagnostics(display_names(paths), raw, out, std::cerr);
    std::string container;
    compile_scripts(
        texts.size(),
        // The library reads each text up to its first 0 byte, as it would from a host.
        [&](std::size_t i) {
            std::string_view text = texts[i];
            return text.substr(0, text.find('\0'));
        },
        mode, diagnostics,
        [&](std::string_view bytes) {
            container.assign(bytes);
            return true;
        });
    out.flush();
    if (rejected_assembly != nullptr)
        *rejected_assembly = diagnostics.rejected_assembly();
    return container;
}

} // namespace morvane::tools
