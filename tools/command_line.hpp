// GNU-style option parsing shared by the subcommands: short options with their value attached
// or following (-o OUT, -oOUT), clustered (-ho OUT), long options with "=" or a following value
// (--mode=1, --mode 1) and abbreviated to any unique prefix (--out), options and operands in
// any order, "--" ending the options, and "-" as an operand meaning standard input.
// Reading and writing the files named is tools/file_io.hpp's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::tools {

struct option_spec {
    char short_name;       // 0 when the option has no short form
    std::string long_name; // without the leading "--"
    bool takes_value;
};

struct parsed_options {
    // Options in the order given; `value` is empty for flags.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    std::string error; // non-empty when the command line is unusable

    bool has(std::string_view long_name) const;
    // The last value given for the option.
    std::optional<std::string> value(std::string_view long_name) const;
};

parsed_options parse_options(const std::vector<std::string>& arguments, const std::vector<option_spec>& specs);

// How messages name a file: "<stdin>" for "-".
std::string display_name(const std::string& path);

} // namespace morvane::tools
