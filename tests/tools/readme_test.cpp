// README shows `morvane --help` as the command prints it; a new subcommand must appear in both.
#include <gtest/gtest.h>

#include "tool_runner.hpp"

namespace morvane::testing {
namespace {

TEST(readme, shows_the_help_the_command_prints) {
    const std::string readme = read_golden(std::filesystem::path(MORVANE_SOURCE_DIR) / "README.md");
    const std::string start = "    $ morvane --help\n";
    const std::size_t at = readme.find(start);
    ASSERT_NE(at, std::string::npos);
    // The block runs to the first line that is neither indented nor empty.
    std::string shown;
    std::size_t line = at + start.size();
    while (line < readme.size()) {
        const std::size_t end = readme.find('\n', line);
        const std::string text = readme.substr(line, end - line);
        if (!text.empty() && !text.starts_with("    "))
            break;
        shown += (text.empty() ? text : text.substr(4)) + "\n";
        line = end + 1;
    }
    while (shown.ends_with("\n\n"))
        shown.pop_back();
    const tool_result help = run_tool({"--help"}, MORVANE_SOURCE_DIR, scratch("readme"));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(shown, help.out);
}

} // namespace
} // namespace morvane::testing
