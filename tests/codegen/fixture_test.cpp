// Golden fixtures: each fixtures/NAME.mv is compiled and its assembly text must equal
// NAME.s and its messages NAME.out, byte for byte. A line "#script" in a .mv file starts the
// next script of the same compile call. With MORVANE_UPDATE_GOLDENS=1 in the environment the
// goldens are written instead; review their diff like code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compile_support.hpp"
#include "tests/support/golden_files.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

fs::path fixture_dir() { return fs::path(MORVANE_CODEGEN_FIXTURES); }

std::vector<std::string> split_scripts(const std::string& source) {
    std::vector<std::string> scripts(1);
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        std::size_t next = end == std::string::npos ? source.size() : end + 1;
        std::string_view line(source.data() + start, next - start);
        if (line == "#script\n")
            scripts.emplace_back();
        else
            scripts.back() += line;
        start = next;
    }
    return scripts;
}

// The messages file: per script the error list entries in order, then the refusal lines.
std::string messages_text(const compiled& result) {
    std::string text;
    for (std::size_t i = 0; i < result.errors.size(); ++i) {
        if (result.errors.size() > 1)
            text += "== script " + std::to_string(i + 1) + "\n";
        text += "== errors\n";
        for (const auto& entry : result.errors[i])
            text += entry;
    }
    text += "== refusals\n" + result.refusals;
    return text;
}

std::vector<std::string> fixture_names() { return golden_cases(fixture_dir(), ".mv"); }

class codegen_fixture : public ::testing::TestWithParam<std::string> {};

TEST_P(codegen_fixture, matches_golden_text_and_messages) {
    fs::path base = fixture_dir() / GetParam();
    compiled result = compile_scripts(split_scripts(read_golden(base.string() + ".mv")));
    std::string messages = messages_text(result);
    if (updating_goldens()) {
        write_golden(base.string() + ".s", result.text);
        write_golden(base.string() + ".out", messages);
        return;
    }
    EXPECT_EQ(result.text, read_golden(base.string() + ".s"));
    EXPECT_EQ(messages, read_golden(base.string() + ".out"));
}

INSTANTIATE_TEST_SUITE_P(fixtures, codegen_fixture, ::testing::ValuesIn(fixture_names()),
                         golden_test_name());

} // namespace
} // namespace morvane::testing
