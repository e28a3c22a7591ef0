// Option parsing and whole-file input and output for the subcommands.
#include "tools/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace morvane::tools {

bool parsed_options::has(std::string_view long_name) const {
    for (const auto& [name, value] : options)
        if (name == long_name)
            return true;
    return false;
}

std::optional<std::string> parsed_options::value(std::string_view long_name) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : options)
        if (name == long_name)
            found = value;
    return found;
}

parsed_options parse_options(const std::vector<std::string>& arguments, const std::vector<option_spec>& specs) {
    parsed_options parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || argument == "-" || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const option_spec* spec = nullptr;
        std::optional<std::string> attached;
        if (argument[1] == '-') {
            std::string name = argument.substr(2);
            if (auto eq = name.find('='); eq != std::string::npos) {
                attached = name.substr(eq + 1);
                name.resize(eq);
            }
            for (const auto& s : specs)
                if (s.long_name == name)
                    spec = &s;
            if (spec == nullptr) {
                parsed.error = "unknown option '--" + name + "'";
                return parsed;
            }
            if (!spec->takes_value && attached) {
                parsed.error = "option '--" + name + "' takes no value";
                return parsed;
            }
        } else {
            for (const auto& s : specs)
                if (s.short_name == argument[1])
                    spec = &s;
            if (spec == nullptr) {
                parsed.error = std::string("unknown option '-") + argument[1] + "'";
                return parsed;
            }
            if (argument.size() > 2) {
                if (!spec->takes_value) {
                    parsed.error = "option '-" + std::string(1, argument[1]) + "' takes no value";
                    return parsed;
                }
                attached = argument.substr(2);
            }
        }
        std::string value;
        if (spec->takes_value) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                parsed.error = "option '--" + spec->long_name + "' needs a value";
                return parsed;
            }
        }
        parsed.options.emplace_back(spec->long_name, value);
    }
    return parsed;
}

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    if (path == "-") {
        std::string content{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        return content;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = "cannot read '" + path + "': it is a directory";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return std::nullopt;
    }
    return std::move(content).str();
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    if (path == "-") {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return static_cast<bool>(std::cout);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace morvane::tools
