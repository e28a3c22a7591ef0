// Programs with known results: each programs/NAME.mv is compiled with the library's compile
// function and run from main with the built-in natives. What the natives print must equal
// NAME.out (absent: nothing); a bad-NAME.mv must end with the runtime error in bad-NAME.err,
// and every other program must succeed. With MORVANE_UPDATE_GOLDENS=1 in the environment the
// files are written instead: the expected results were worked out by hand, so review any diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/golden_files.hpp"
#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

fs::path program_dir() { return fs::path(MORVANE_VM_PROGRAMS); }

std::vector<std::string> program_names() { return golden_cases(program_dir(), ".mv"); }

class program : public ::testing::TestWithParam<std::string> {};

TEST_P(program, prints_its_known_results) {
    const fs::path base = program_dir() / GetParam();
    const bool bad = GetParam().starts_with("bad-");
    ran outcome = run_script(read_golden(base.string() + ".mv"));
    if (updating_goldens()) {
        if (outcome.output.empty())
            fs::remove(base.string() + ".out");
        else
            write_golden(base.string() + ".out", outcome.output);
        if (bad)
            write_golden(base.string() + ".err", outcome.error());
        return;
    }
    EXPECT_EQ(outcome.output, fs::exists(base.string() + ".out") ? read_golden(base.string() + ".out") : "");
    EXPECT_EQ(outcome.error(), bad ? read_golden(base.string() + ".err") : "");
}

INSTANTIATE_TEST_SUITE_P(programs, program, ::testing::ValuesIn(program_names()),
                         golden_test_name());

} // namespace
} // namespace morvane::testing
