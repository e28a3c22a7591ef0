// Programs with known results: each programs/NAME.mv is compiled with the library's compile
// function and run from main with the built-in natives. What the natives print must equal
// NAME.out (absent: nothing); a bad-NAME.mv must end with the runtime error in bad-NAME.err,
// and every other program must succeed. With MORVANE_UPDATE_GOLDENS=1 in the environment the
// files are written instead: the expected results were worked out by hand, so review any diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

fs::path program_dir() { return fs::path(MORVANE_VM_PROGRAMS); }

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> program_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program_dir()))
        if (entry.path().extension() == ".mv")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class program : public ::testing::TestWithParam<std::string> {};

TEST_P(program, prints_its_known_results) {
    const fs::path base = program_dir() / GetParam();
    const bool bad = GetParam().starts_with("bad-");
    ran outcome = run_script(read_text(base.string() + ".mv"));
    if (const char* update = std::getenv("MORVANE_UPDATE_GOLDENS"); update != nullptr && *update == '1') {
        if (outcome.output.empty())
            fs::remove(base.string() + ".out");
        else
            write_text(base.string() + ".out", outcome.output);
        if (bad)
            write_text(base.string() + ".err", outcome.error());
        return;
    }
    EXPECT_EQ(outcome.output, fs::exists(base.string() + ".out") ? read_text(base.string() + ".out") : "");
    EXPECT_EQ(outcome.error(), bad ? read_text(base.string() + ".err") : "");
}

INSTANTIATE_TEST_SUITE_P(programs, program, ::testing::ValuesIn(program_names()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                             std::string name = param_info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace morvane::testing
