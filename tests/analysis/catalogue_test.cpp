// The warning catalogue against the kinds table and against the fixtures of the command's
// golden tests: every warning has a kind of severity warning and a number from 100, every kind
// from 100 on is a warning, and every warning has tests/tools/cases/warnings/NAME.mv, which
// draws it and no other warning, and NAME-ignored.mv, in which a suppression silences it,
// both run by warning-catalogue.run; no fixture is left over. The README's table lists every
// warning with its default.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "analysis/analyse.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = fs::path(MORVANE_SOURCE_DIR) / "tests" / "tools" / "cases";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kinds of the warnings drawn by `file` alone, with every warning on.
std::multiset<std::string_view> drawn(const fs::path& file) {
    const std::string text = read(file);
    const script_text script{text};
    warning_options options = warning_options::defaults();
    std::string error;
    EXPECT_TRUE(options.apply("all", error));
    std::multiset<std::string_view> kinds;
    for (const diagnostic& d : analyse({&script, 1}, options))
        kinds.insert(kind_of(d.code).name);
    return kinds;
}

TEST(warning_catalogue, agrees_with_the_kinds_table) {
    std::set<diagnostic_code> catalogued;
    for (const warning_entry& entry : warning_catalogue()) {
        catalogued.insert(entry.code);
        EXPECT_GE(static_cast<int>(entry.code), 100);
        EXPECT_EQ(kind_of(entry.code).level, severity::warning) << kind_of(entry.code).name;
        EXPECT_EQ(find_warning(kind_of(entry.code).name), &entry);
        EXPECT_FALSE(entry.summary.empty());
    }
    EXPECT_EQ(catalogued.size(), warning_count);
    for (const diagnostic_kind& kind : diagnostic_kinds())
        EXPECT_EQ(static_cast<int>(kind.code) >= 100, catalogued.contains(kind.code)) << kind.name;
}

TEST(warning_catalogue, every_warning_has_a_fixture_that_draws_it_and_one_that_silences_it) {
    const std::string run = read(cases_dir / "warning-catalogue.run");
    std::set<std::string> expected_files;
    for (const warning_entry& entry : warning_catalogue()) {
        const std::string name(kind_of(entry.code).name);
        for (const std::string& file : {name + ".mv", name + "-ignored.mv"}) {
            expected_files.insert(file);
            EXPECT_NE(run.find("check -Wall tests/tools/cases/warnings/" + file + "\n"), std::string::npos)
                << file << " is not run by warning-catalogue.run";
        }
        const std::multiset<std::string_view> drawing = drawn(cases_dir / "warnings" / (name + ".mv"));
        EXPECT_TRUE(drawing.contains(kind_of(entry.code).name)) << name << ".mv does not draw it";
        EXPECT_EQ(drawing.count(kind_of(entry.code).name), drawing.size()) << name << ".mv draws other warnings";
        EXPECT_TRUE(drawn(cases_dir / "warnings" / (name + "-ignored.mv")).empty())
            << name << "-ignored.mv draws a warning";
    }
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(cases_dir / "warnings"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, expected_files);
}

TEST(warning_catalogue, is_listed_in_the_readme_with_its_default) {
    const std::string readme = read(fs::path(MORVANE_SOURCE_DIR) / "README.md");
    for (const warning_entry& entry : warning_catalogue()) {
        const std::string name(kind_of(entry.code).name);
        const std::size_t row = readme.find("\n| `" + name + "` | ");
        ASSERT_NE(row, std::string::npos) << name << " has no row in the README's table";
        const std::string line = readme.substr(row + 1, readme.find('\n', row + 1) - row - 1);
        EXPECT_TRUE(line.ends_with(entry.on_by_default ? " | on |" : " | `-Wall` |")) << line;
    }
}

} // namespace
} // namespace morvane
