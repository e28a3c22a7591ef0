// The line finder behind the source lines of the text messages: lines in any order, every line
// end the lexer knows, and past the last line.
#include <gtest/gtest.h>

#include "tools/diagnostic_render.hpp"

namespace morvane::tools {
namespace {

TEST(line_finder, finds_lines_forwards_backwards_and_past_the_end) {
    line_finder lines("one\r\ntwo\rthree\n\nfive");
    const std::vector<std::pair<std::uint32_t, std::optional<std::string_view>>> asked = {
        {2, "two"}, {5, "five"}, {1, "one"}, {4, ""}, {3, "three"}, {3, "three"}, {6, std::nullopt},
        {0, std::nullopt}, {2, "two"}};
    for (const auto& [number, expected] : asked)
        EXPECT_EQ(lines.line(number), expected) << "line " << number;
    EXPECT_EQ(line_finder("").line(1), std::string_view());
    EXPECT_EQ(line_finder("a\n").line(2), std::string_view());
    EXPECT_EQ(line_finder("a\n").line(3), std::nullopt);
}

} // namespace
} // namespace morvane::tools
