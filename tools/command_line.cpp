// Option parsing for the subcommands.
#include "tools/command_line.hpp"

namespace morvane::tools {

// Turns a subcommand's argument list into options, operands and an error text. One pass over the
// arguments looks each option up in the caller's table, by long name or by letter, and records it
// under its full long name, so the lookup functions need only that one spelling. The first mistake
// ends the pass with the error set, and what was gathered before it stays in the result, so
// callers test the error first.
bool parsed_options::has(std::string_view long_name) const {
    for (const auto& [name, value] : options)
        if (name == long_name)
            return true;
    return false;
}

// Scanning goes on after a match so that the last one wins: --mode=0 --mode=1 yields "1". A flag
// that was given yields an empty string, an option that was not given yields nullopt.
std::optional<std::string> parsed_options::value(std::string_view long_name) const {
    std::optional<std::string> found;
    for (const auto& [name, value] : options)
        if (name == long_name)
            found = value;
    return found;
}

namespace {

// The option a long name stands for: an exact match, else the one option it abbreviates.
const option_spec* find_long(std::string_view name, const std::vector<option_spec>& specs, std::string& error) {
    const option_spec* found = nullptr;
    for (const auto& spec : specs) {
        if (spec.long_name == name)
            return &spec;
        // Every string starts with the empty one, so without the empty test --=x would count as an
        // abbreviation of whatever the table holds.
        if (!name.empty() && spec.long_name.starts_with(name)) {
            if (found != nullptr) {
                error = "option '--" + std::string(name) + "' is ambiguous";
                return nullptr;
            }
            found = &spec;
        }
    }
    if (found == nullptr)
        error = "unknown option '--" + std::string(name) + "'";
    return found;
}

const option_spec* find_short(char name, const std::vector<option_spec>& specs, std::string& error) {
    for (const auto& spec : specs)
        if (spec.short_name != 0 && spec.short_name == name)
            return &spec;
    error = std::string("unknown option '-") + name + "'";
    return nullptr;
}

} // namespace

parsed_options parse_options(const std::vector<std::string>& arguments, const std::vector<option_spec>& specs) {
    parsed_options parsed;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Tested before "--" is, so a second "--" after the first becomes an operand. The size
        // test makes an empty argument an operand too.
        if (options_ended || argument == "-" || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        // The value of an option that takes one: attached, or else the next argument.
        const auto take_value = [&](const option_spec& spec, std::optional<std::string> attached,
                                    const std::string& spelled) {
            // The index i is captured by reference, so taking the next argument also moves the
            // outer loop past it. That argument is not examined: in -o -h the value is "-h", and
            // in -o -- the value is "--" and options go on.
            if (!attached) {
                if (i + 1 >= arguments.size()) {
                    parsed.error = "option '" + spelled + "' needs a value";
                    return false;
                }
                attached = arguments[++i];
            }
            parsed.options.emplace_back(spec.long_name, std::move(*attached));
            return true;
        };
        if (argument[1] == '-') {
            std::string name = argument.substr(2);
            std::optional<std::string> attached;
            if (auto eq = name.find('='); eq != std::string::npos) {
                // Only the first "=" splits, so --output=a=b gives "a=b". Empty text after it
                // still counts as attached: --output= gives an empty value and leaves the next
                // argument alone.
                attached = name.substr(eq + 1);
                name.resize(eq);
            }
            const option_spec* spec = find_long(name, specs, parsed.error);
            if (spec == nullptr)
                return parsed;
            if (!spec->takes_value) {
                if (attached) {
                    parsed.error = "option '--" + spec->long_name + "' takes no value";
                    return parsed;
                }
                parsed.options.emplace_back(spec->long_name, std::string());
            } else if (!take_value(*spec, std::move(attached), "--" + spec->long_name)) {
                return parsed;
            }
            continue;
        }
        // A cluster of short options: flags one after another, and an option that takes a
        // value takes the rest of the cluster (-ofile) or else the next argument.
        for (std::size_t c = 1; c < argument.size(); ++c) {
            const option_spec* spec = find_short(argument[c], specs, parsed.error);
            if (spec == nullptr)
                return parsed;
            if (!spec->takes_value) {
                parsed.options.emplace_back(spec->long_name, std::string());
                continue;
            }
            std::optional<std::string> attached;
            // In -ho OUT the h is recorded as a flag, then o has nothing behind it and takes OUT.
            // In -oh the value is "h", and the help flag is not set.
            if (c + 1 < argument.size())
                attached = argument.substr(c + 1);
            if (!take_value(*spec, std::move(attached), std::string("-") + argument[c]))
                return parsed;
            break;
        }
    }
    return parsed;
}

std::string display_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

} // namespace morvane::tools
