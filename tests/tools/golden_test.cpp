// Golden tests of the morvane executable. Each cases/NAME.run holds one or more command lines
// (the arguments after "morvane", separated by blanks; "$TMP" is a fresh folder for the case;
// a last word "<FILE" reads FILE on standard input), run from the repository's root in order.
// Every command's standard output, standard error and exit status must equal NAME.out,
// NAME.err and NAME.status; with more than one command each command's part starts with a line
// "== ARGS". Cases named bad-* are expected to fail. With MORVANE_UPDATE_GOLDENS=1 in the
// environment the expectations are written instead; review their diff like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tool_runner.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = fs::path(MORVANE_SOURCE_DIR) / "tests" / "tools" / "cases";

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cases_dir))
        if (entry.path().extension() == ".run")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class tool_golden : public ::testing::TestWithParam<std::string> {};

TEST_P(tool_golden, matches_expected_streams_and_status) {
    const fs::path base = cases_dir / GetParam();
    const fs::path tmp = fs::path(MORVANE_TEST_SCRATCH) / GetParam();
    fs::remove_all(tmp);
    fs::create_directories(tmp);

    std::vector<std::string> commands;
    std::istringstream lines(read_golden(base.string() + ".run"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            commands.push_back(line);
    ASSERT_FALSE(commands.empty());

    std::string out, err, status;
    for (const std::string& command : commands) {
        std::vector<std::string> args = words(replace_all(command, "$TMP", tmp.string()));
        std::string input = "/dev/null";
        if (!args.empty() && args.back().starts_with("<")) {
            input = (fs::path(MORVANE_SOURCE_DIR) / args.back().substr(1)).string();
            args.pop_back();
        }
        tool_result result = run_tool(args, MORVANE_SOURCE_DIR, tmp, input);
        if (commands.size() > 1) {
            out += "== " + command + "\n";
            err += "== " + command + "\n";
        }
        out += replace_all(result.out, tmp.string(), "$TMP");
        err += replace_all(result.err, tmp.string(), "$TMP");
        status += std::to_string(result.status) + "\n";
    }

    if (updating_goldens()) {
        write_golden(base.string() + ".out", out);
        write_golden(base.string() + ".err", err);
        write_golden(base.string() + ".status", status);
        return;
    }
    EXPECT_EQ(out, read_golden(base.string() + ".out")) << "standard output of " << GetParam();
    EXPECT_EQ(err, read_golden(base.string() + ".err")) << "standard error of " << GetParam();
    EXPECT_EQ(status, read_golden(base.string() + ".status")) << "exit status of " << GetParam();
    if (GetParam().starts_with("bad-")) {
        EXPECT_NE(status.substr(status.rfind('\n', status.size() - 2) + 1), "0\n") << "a bad- case must fail";
    }
}

INSTANTIATE_TEST_SUITE_P(cases, tool_golden, ::testing::ValuesIn(case_names()),
                         golden_test_name());

} // namespace
} // namespace morvane::testing
