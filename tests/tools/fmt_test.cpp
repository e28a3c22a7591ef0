// morvane fmt as its users run it: in place over files, --check in CI, --diff applied with
// patch, standard input to standard output, and the files it must leave alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "tool_runner.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF and bare LF of a test's text as given, so a byte-for-byte comparison
// later means something. An existing file is truncated, and the stream closes on return, before
// the tool is started on the file.
void put(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value. If stat
// fails, the test is marked failed and the caller goes on with an all-zero struct.
struct stat status_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// Each line breaks the layout in its own way: missing indentation, no blanks around operators, one
// CR LF among LF ends, and two blank lines in a row. The comment after the declaration has to
// survive.
const std::string messy = "globals\n"
                          "integer n=1 // counter\n"
                          "endglobals\r\n"
                          "function f takes nothing returns nothing\n"
                          "\n\n"
                          "set n=n+1\n"
                          "endfunction\n";
// What messy must become, byte for byte: four spaces per level, LF ends throughout, and the two
// blank lines reduced to one. A change to either constant needs the matching change in the other.
const std::string tidy = "globals\n"
                         "    integer n = 1 // counter\n"
                         "endglobals\n"
                         "function f takes nothing returns nothing\n"
                         "\n"
                         "    set n = n + 1\n"
                         "endfunction\n";
const std::string broken = "function f takes nothing returns nothing\n"
                           "set n = 1\n"
                           "if n then\n"
                           "endfunction\n";

TEST(tool_fmt, rewrites_in_place_keeping_the_mode_and_leaves_tidy_files_alone) {
    const fs::path dir = scratch("fmt-in-place");
    put(dir / "a.mv", messy);
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a rewrite that
    // forgot to carry the mode over would show.
    ASSERT_EQ(chmod((dir / "a.mv").c_str(), 0640), 0);
    tool_result result = run_tool({"fmt", "a.mv"}, dir, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(read_golden(dir / "a.mv"), tidy);
    // The mask drops the file type bits that st_mode also holds and leaves the permission bits.
    EXPECT_EQ(status_of(dir / "a.mv").st_mode & 07777, 0640u);

    // A file already in the layout is not written at all: not even its inode changes.
    const struct stat before = status_of(dir / "a.mv");
    result = run_tool({"fmt", "a.mv"}, dir, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    const struct stat after = status_of(dir / "a.mv");
    // The inode would change if the file were replaced by a new one, the modification time if it
    // were rewritten in place, so both are compared.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(tool_fmt, check_names_the_files_that_would_change_and_writes_nothing) {
    const fs::path dir = scratch("fmt-check");
    put(dir / "messy.mv", messy);
    put(dir / "tidy.mv", tidy);
    // The tidy file comes first and must not be named. One file that would change is enough to
    // make the status 1.
    tool_result result = run_tool({"fmt", "--check", "tidy.mv", "messy.mv"}, dir, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "messy.mv\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_golden(dir / "messy.mv"), messy);
    result = run_tool({"fmt", "--check", "tidy.mv"}, dir, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

TEST(tool_fmt, diff_is_a_patch_that_makes_the_formatted_file) {
    const fs::path dir = scratch("fmt-diff");
    // Without a last line end, so that the diff must say so for patch to get it right.
    put(dir / "a.mv", messy.substr(0, messy.size() - 1));
    tool_result result = run_tool({"fmt", "--diff", "a.mv"}, dir, dir);
    // Unlike --check, --diff exits with 0 although the file differs from the layout.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("--- a.mv\n+++ a.mv\n@@ -1,")) << result.out;
    EXPECT_NE(result.out.find("\\ No newline at end of file\n"), std::string::npos) << result.out;
    EXPECT_EQ(read_golden(dir / "a.mv"), messy.substr(0, messy.size() - 1));
    put(dir / "a.diff", result.out);
    // The diff's headers carry the bare name a.mv, so patch needs -p0 and must run inside the
    // folder. The quotes keep a path with blanks in one piece.
    const std::string apply = "cd '" + dir.string() + "' && patch -s -p0 < a.diff";
    ASSERT_EQ(std::system(apply.c_str()), 0);
    // The patch also has to add the line end the input lacked, since tidy ends with one.
    EXPECT_EQ(read_golden(dir / "a.mv"), tidy);
}

TEST(tool_fmt, a_script_that_does_not_parse_is_reported_and_left_as_it_is) {
    const fs::path dir = scratch("fmt-broken");
    put(dir / "bad.mv", broken);
    put(dir / "good.mv", messy);
    tool_result result = run_tool({"fmt", "bad.mv", "good.mv"}, dir, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "bad.mv:4:1: error: 'endif' expected to close the 'if' at 3:1\nendfunction\n^~~~~~~~~~~\n"
              "bad.mv:3:1: note: 'if' opened here\n");
    EXPECT_EQ(read_golden(dir / "bad.mv"), broken);
    EXPECT_EQ(read_golden(dir / "good.mv"), tidy); // the other files are still formatted
}

// Columns count after a byte order mark, which the written file keeps at its start.
TEST(tool_fmt, a_byte_order_mark_is_kept_and_not_counted) {
    const std::string mark = "\xEF\xBB\xBF";
    const fs::path dir = scratch("fmt-mark");
    put(dir / "a.mv", mark + messy);
    tool_result result = run_tool({"fmt", "a.mv"}, dir, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_golden(dir / "a.mv"), mark + tidy);
    result = run_tool({"fmt", "--check", "a.mv"}, dir, dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    put(dir / "z.mv", mark + std::string("native a takes nothing returns nothing\n  \0x\n", 44));
    result = run_tool({"fmt", "z.mv"}, dir, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "z.mv:2:3: error: a 0 byte ends the script here; not formatted\n  \n  ^\n");
}

TEST(tool_fmt, standard_input_goes_to_standard_output) {
    const fs::path dir = scratch("fmt-stdin");
    put(dir / "in.mv", messy);
    tool_result result = run_tool({"fmt", "--indent=0", "-"}, dir, dir, (dir / "in.mv").string());
    EXPECT_EQ(result.status, 0) << result.err;
    std::string tabbed = tidy;
    for (std::size_t at = tabbed.find("    "); at != std::string::npos; at = tabbed.find("    "))
        tabbed.replace(at, 4, "\t");
    EXPECT_EQ(result.out, tabbed);
    EXPECT_EQ(read_golden(dir / "in.mv"), messy);

    put(dir / "bad.mv", broken);
    result = run_tool({"fmt", "-"}, dir, dir, (dir / "bad.mv").string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "<stdin>:4:1: error: 'endif' expected to close the 'if' at 3:1\nendfunction\n^~~~~~~~~~~\n"
              "<stdin>:3:1: note: 'if' opened here\n");
}

TEST(tool_fmt, bad_command_lines_exit_2) {
    const fs::path dir = scratch("fmt-usage");
    // 17 is the first number past the upper limit. This test creates neither a.mv nor missing.mv,
    // so the --indent messages also show that the option is refused before the missing file is
    // reported.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"fmt"}, "morvane fmt: expects at least one script file (try 'morvane fmt --help')\n"},
        {{"fmt", "--indent=x", "a.mv"}, "morvane fmt: --indent takes a number of spaces from 0 to 16, not 'x'\n"},
        {{"fmt", "--indent=17", "a.mv"}, "morvane fmt: --indent takes a number of spaces from 0 to 16, not '17'\n"},
        {{"fmt", "missing.mv"}, "morvane fmt: cannot read 'missing.mv': No such file or directory\n"},
    };
    for (const auto& [args, err] : cases) {
        tool_result result = run_tool(args, dir, dir);
        // Status 2 sets these apart from a syntax error or a failed --check, which give 1. The
        // expected message doubles as the label of the failing case.
        EXPECT_EQ(result.status, 2) << err;
        EXPECT_EQ(result.err, err);
    }
}

} // namespace
} // namespace morvane::testing
