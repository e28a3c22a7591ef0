// The option parser over a table of command lines.
#include <gtest/gtest.h>

#include "tools/command_line.hpp"

namespace morvane::tools {
namespace {

const std::vector<option_spec> specs = {{'o', "output", true}, {0, "mode", true},  {0, "raw", false},
                                        {'h', "help", false},  {0, "code", false}, {0, "color", false}};

// A parse result in one line: the options as name=value, then "|" and the operands, or the
// error alone.
std::string summary(const parsed_options& parsed) {
    if (!parsed.error.empty())
        return "error: " + parsed.error;
    std::string text;
    for (const auto& [name, value] : parsed.options)
        text += name + "=" + value + " ";
    text += "|";
    for (const auto& operand : parsed.operands)
        text += " " + operand;
    return text;
}

TEST(parse_options, table_of_command_lines) {
    struct parse_case {
        std::vector<std::string> args;
        std::string expected;
    };
    const parse_case cases[] = {
        {{}, "|"},
        {{"a.mv", "b.mv"}, "| a.mv b.mv"},
        // Values attached, following, or after "=".
        {{"-o", "x.bin", "a.mv"}, "output=x.bin | a.mv"},
        {{"-ox.bin", "a.mv"}, "output=x.bin | a.mv"},
        {{"--output=x.bin"}, "output=x.bin |"},
        {{"--output", "x.bin"}, "output=x.bin |"},
        {{"--output="}, "output= |"},
        {{"--mode", "1", "a"}, "mode=1 | a"},
        // Options and operands mix in any order; the last value of an option counts for value().
        {{"a.mv", "--raw", "b.mv", "-o", "1", "-o", "2"}, "raw= output=1 output=2 | a.mv b.mv"},
        // A value that looks like an option is still the value.
        {{"-o", "--raw"}, "output=--raw |"},
        // "-" is an operand; "--" ends the options.
        {{"-", "--", "--raw", "-o"}, "| - --raw -o"},
        // Clusters of short flags, the last one taking the rest or the next argument.
        {{"-ho", "x"}, "help= output=x |"},
        {{"-hox"}, "help= output=x |"},
        // Unique prefixes of long options.
        {{"--out", "x", "--r"}, "output=x raw= |"},
        {{"--col"}, "color= |"},
        {{"--code"}, "code= |"},
        // Refusals.
        {{"--co"}, "error: option '--co' is ambiguous"},
        {{"--verbose"}, "error: unknown option '--verbose'"},
        {{"-x"}, "error: unknown option '-x'"},
        {{"-hx"}, "error: unknown option '-x'"},
        {{"--raw=1"}, "error: option '--raw' takes no value"},
        {{"a.mv", "-o"}, "error: option '-o' needs a value"},
        {{"--output"}, "error: option '--output' needs a value"},
        {{"--="}, "error: unknown option '--'"},
    };
    for (const parse_case& c : cases) {
        std::string line;
        for (const auto& arg : c.args)
            line += arg + " ";
        EXPECT_EQ(summary(parse_options(c.args, specs)), c.expected) << "arguments: " << line;
    }
}

TEST(parse_options, value_is_the_last_one_given) {
    parsed_options parsed = parse_options({"--mode=0", "--mode", "1"}, specs);
    EXPECT_EQ(parsed.value("mode"), "1");
    EXPECT_FALSE(parsed.value("output"));
    EXPECT_TRUE(parsed.has("mode"));
    EXPECT_FALSE(parsed.has("raw"));
}

} // namespace
} // namespace morvane::tools
