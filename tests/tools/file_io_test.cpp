// Every file the command reads or writes, under the conditions that break naive file handling:
// a read that fails midway, standard input that is a folder or the output itself, a file-size
// limit during a write, a full device on standard output, and a script file too long to use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "assembler/assembler.hpp"
#include "driver/compile_driver.hpp"
#include "tool_runner.hpp"
#include "tools/command_line.hpp"
#include "tools/file_io.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using tools::read_file;
using tools::same_file;
using tools::write_file;

// A folder holding the example scripts, a script that prints, the hand-written assembly text,
// and what the command makes of them: program.bin, hand.img and program.s (long enough to be
// cut by a 1024-byte file-size limit, as program.img and program.bin are).
fs::path fixture(const std::string& name) {
    const fs::path dir = scratch(name);
    const fs::path source(MORVANE_SOURCE_DIR);
    fs::copy_file(source / "examples" / "natives.mv", dir / "natives.mv");
    fs::copy_file(source / "examples" / "program.mv", dir / "program.mv");
    fs::copy_file(source / "tests" / "tools" / "cases" / "hand.s", dir / "hand.s");
    write_golden(dir / "hello.mv", "native print_string takes string value returns nothing\n"
                                   "function main takes nothing returns nothing\n"
                                   "    call print_string(\"hello\")\n"
                                   "endfunction\n");
    const fs::path out = scratch(name + "_setup");
    EXPECT_EQ(run_tool({"compile", "natives.mv", "program.mv"}, dir, out).status, 0);
    EXPECT_EQ(run_tool({"asm", "hand.s"}, dir, out).status, 0);
    EXPECT_EQ(run_tool({"disasm", "program.bin", "-o", "program.s"}, dir, out).status, 0);
    return dir;
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

fs::perms permissions(const fs::path& path) { return fs::symlink_status(path).permissions(); }

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

TEST(file_io, reads_and_writes_whole_files_with_reasons_for_failures) {
    const fs::path dir = scratch("file_io");
    const std::string bytes("a\0b\r\n\xff", 6);
    std::string error;
    ASSERT_TRUE(write_file((dir / "f").string(), bytes, error)) << error;
    EXPECT_EQ(read_file((dir / "f").string(), error), bytes);
    // Longer than the first block in which a file of unknown size is read.
    const std::string long_bytes(200000, 'x');
    ASSERT_TRUE(write_file((dir / "long").string(), long_bytes, error)) << error;
    EXPECT_EQ(read_file((dir / "long").string(), error), long_bytes);

    EXPECT_FALSE(read_file((dir / "missing").string(), error));
    EXPECT_EQ(error, "cannot read '" + (dir / "missing").string() + "': No such file or directory");
    EXPECT_FALSE(read_file(dir.string(), error));
    EXPECT_EQ(error, "cannot read '" + dir.string() + "': Is a directory");
    EXPECT_FALSE(write_file((dir / "no" / "f").string(), bytes, error));
    EXPECT_EQ(error, "cannot write '" + (dir / "no" / "f").string() + "': No such file or directory");
    EXPECT_FALSE(write_file(dir.string(), bytes, error));
    EXPECT_EQ(error, "cannot write '" + dir.string() + "': Is a directory");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"f", "long"}));
}

TEST(file_io, a_replaced_file_keeps_its_permissions_and_the_links_to_it) {
    const fs::path dir = scratch("file_io_replace");
    std::string error;
    write_golden(dir / "kept", "old");
    fs::permissions(dir / "kept", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_file((dir / "kept").string(), "new", error)) << error;
    EXPECT_EQ(read_golden(dir / "kept"), "new");
    EXPECT_EQ(permissions(dir / "kept"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(write_file((dir / "made").string(), "new", error)) << error;
    EXPECT_EQ(permissions(dir / "made"), static_cast<fs::perms>(0666 & ~current_umask()));

    // Through a symbolic link the file it names is replaced and the link stays.
    fs::create_symlink("kept", dir / "link");
    ASSERT_TRUE(write_file((dir / "link").string(), "through the link", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_golden(dir / "kept"), "through the link");

    // A device is written in place: nothing is made beside it.
    ASSERT_TRUE(write_file("/dev/null", "discarded", error)) << error;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"kept", "made", "link"}));
}

TEST(file_io, a_replaced_file_keeps_its_owner_when_the_user_may_give_it) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can give a file to another user";
    const fs::path dir = scratch("file_io_owner");
    write_golden(dir / "theirs", "old");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 4321, 4321), 0);
    std::string error;
    ASSERT_TRUE(write_file((dir / "theirs").string(), "new", error)) << error;
    struct stat status {};
    ASSERT_EQ(::stat((dir / "theirs").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 4321u);
}

TEST(file_io, same_file_sees_through_spellings_but_not_standard_output) {
    EXPECT_TRUE(same_file("a.mv", "./a.mv"));
    EXPECT_TRUE(same_file("dir/../a.mv", "a.mv"));
    EXPECT_FALSE(same_file("a.mv", "a.bin"));
    EXPECT_FALSE(same_file("-", "-"));
    EXPECT_FALSE(same_file("-", "a.mv"));
    // A device is written in place, destroying no input, even when it is the input too.
    EXPECT_FALSE(same_file("/dev/null", "/dev/null"));
    EXPECT_EQ(tools::display_name("-"), "<stdin>");
    EXPECT_EQ(tools::display_name("x/-"), "x/-");
}

TEST(tool_files, a_failed_read_is_an_error_not_the_end_of_the_file) {
    struct read_case {
        std::vector<std::string> args;
        std::string input; // relative to the fixture
        std::string err;
    };
    // /proc/self/mem opens and has a size, but reading its first page fails (EIO).
    const read_case cases[] = {
        {{"check", "/proc/self/mem"}, "", "morvane check: cannot read '/proc/self/mem': Input/output error\n"},
        {{"dump", "/proc/self/mem"}, "", "morvane dump: cannot read '/proc/self/mem': Input/output error\n"},
        {{"run", "--image", "/proc/self/mem"}, "", "morvane run: cannot read '/proc/self/mem': Input/output error\n"},
        {{"compile", "-o", "made", "-"}, ".", "morvane compile: cannot read standard input: Is a directory\n"},
        {{"check", "natives.mv", "-"}, ".", "morvane check: cannot read standard input: Is a directory\n"},
        {{"run", "-"}, ".", "morvane run: cannot read standard input: Is a directory\n"},
        {{"asm", "-o", "made", "-"}, ".", "morvane asm: cannot read standard input: Is a directory\n"},
        {{"disasm", "-o", "made", "-"}, ".", "morvane disasm: cannot read standard input: Is a directory\n"},
        {{"dump", "-"}, ".", "morvane dump: cannot read standard input: Is a directory\n"},
    };
    const fs::path dir = fixture("failed_read");
    const fs::path out = scratch("failed_read_out");
    const auto before = listing(dir);
    for (const read_case& c : cases) {
        tool_result result = run_tool(c.args, dir, out, c.input.empty() ? "/dev/null" : (dir / c.input).string());
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(listing(dir), before) << c.err;
    }
}

TEST(tool_files, an_output_never_replaces_the_input_read_through_standard_input) {
    struct overwrite_case {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    // same.mv is a second name (a hard link) of program.mv: the files are compared, not names.
    const overwrite_case cases[] = {
        {{"compile", "-o", "program.mv", "-"}, "program.mv",
         "morvane compile: the output 'program.mv' would overwrite the input\n"},
        {{"compile", "-o", "same.mv", "natives.mv", "-"}, "program.mv",
         "morvane compile: the output 'same.mv' would overwrite the input\n"},
        {{"asm", "-o", "hand.s", "-"}, "hand.s", "morvane asm: the output 'hand.s' would overwrite the input\n"},
        {{"disasm", "--output=hand.img", "-"}, "hand.img",
         "morvane disasm: the output 'hand.img' would overwrite the input\n"},
    };
    const fs::path dir = fixture("overwrite");
    fs::create_hard_link(dir / "program.mv", dir / "same.mv");
    const fs::path out = scratch("overwrite_out");
    for (const overwrite_case& c : cases) {
        const std::string kept = read_golden(dir / c.input);
        tool_result result = run_tool(c.args, dir, out, (dir / c.input).string());
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(read_golden(dir / c.input), kept) << c.err;
    }
}

TEST(tool_files, a_write_cut_short_leaves_the_old_file_whole) {
    // Each output is longer than the file-size limit; "-" in place of OUT writes it to
    // standard output instead, for comparison.
    const std::vector<std::vector<std::string>> commands = {
        {"compile", "natives.mv", "program.mv", "-o", "OUT"},
        {"asm", "program.s", "-o", "OUT"},
        {"disasm", "program.bin", "-o", "OUT"},
    };
    const fs::path dir = fixture("cut_short");
    const fs::path out = scratch("cut_short_out");
    const auto kept_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    for (const auto& command : commands) {
        write_golden(dir / "OUT", "old");
        fs::permissions(dir / "OUT", kept_mode);
        const auto before = listing(dir);
        tool_result cut = run_tool(command, dir, out, "/dev/null", {"", {{RLIMIT_FSIZE, 1024}}});
        EXPECT_EQ(cut.status, 2) << command[0];
        EXPECT_EQ(cut.err, "morvane " + command[0] + ": cannot write 'OUT': File too large\n");
        EXPECT_EQ(read_golden(dir / "OUT"), "old") << command[0];
        EXPECT_EQ(listing(dir), before) << command[0]; // no temporary file left behind

        tool_result whole = run_tool(command, dir, out);
        EXPECT_EQ(whole.status, 0) << whole.err;
        std::vector<std::string> to_stdout = command;
        to_stdout.back() = "-";
        const std::string expected = run_tool(to_stdout, dir, out).out;
        EXPECT_GT(expected.size(), 1024u) << command[0];
        EXPECT_EQ(read_golden(dir / "OUT"), expected) << command[0];
        EXPECT_EQ(permissions(dir / "OUT"), kept_mode) << command[0];
    }
}

TEST(tool_files, output_lost_on_a_full_standard_output_is_an_error) {
    struct full_case {
        std::vector<std::string> args;
        std::string who;
    };
    const full_case cases[] = {
        {{"compile", "-o", "-", "natives.mv", "program.mv"}, "morvane compile"},
        {{"disasm", "hand.img"}, "morvane disasm"},
        {{"dump", "--code", "program.bin"}, "morvane dump"},
        {{"run", "hello.mv"}, "morvane run"},
        {{"run", "--list-natives"}, "morvane run"},
        {{"check", "duplicate.mv"}, "morvane check"}, // the symbol table's refusal goes to standard output
        {{"asm", "--help"}, "morvane asm"},
        {{"--version"}, "morvane"},
    };
    const fs::path dir = fixture("full");
    write_golden(dir / "duplicate.mv", "globals\n    integer a\n    integer a\nendglobals\n");
    const fs::path out = scratch("full_out");
    for (const full_case& c : cases) {
        tool_result result = run_tool(c.args, dir, out, "/dev/null", {"/dev/full", {}});
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_TRUE(result.err.ends_with(c.who + ": cannot write to standard output: No space left on device\n"))
            << result.err;
    }
}

// Only the whole mark at the very start goes: a script that is nothing but the mark is empty,
// and a cut mark or one further on stays for the compile to refuse.
TEST(tool_files, a_byte_order_mark_is_taken_off_the_start_alone) {
    const struct {
        std::string text;
        bool marked;
        std::string rest;
    } cases[] = {
        {"\xEF\xBB\xBFglobals\n", true, "globals\n"},
        {"\xEF\xBB\xBF", true, ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", true, "\xEF\xBB\xBF"},
        {"\xEF\xBBglobals", false, "\xEF\xBBglobals"},
        {"\n\xEF\xBB\xBF", false, "\n\xEF\xBB\xBF"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(tools::remove_byte_order_mark(text), c.marked) << c.text;
        EXPECT_EQ(text, c.rest);
    }
}

TEST(tool_files, a_text_longer_than_the_language_allows_is_refused_unread) {
    // Sparse files of 0 bytes: read, each would be an empty text that compiles or assembles;
    // their size alone refuses them, as the compile and the assembler refuse such a text.
    const fs::path dir = fixture("too_long");
    for (const char* name : {"big.mv", "big.s"}) {
        std::ofstream touch(dir / name);
    }
    fs::resize_file(dir / "big.mv", longest_script + 1);
    fs::resize_file(dir / "big.s", asm_longest_text + 1);
    struct long_case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string err;
    };
    const long_case cases[] = {
        {{"check", "big.mv"}, "/dev/null", "", "big.mv:1:1: error: memory exhausted\n"},
        {{"check", "--raw", "big.mv"}, "/dev/null", "", "line 1: memory exhausted\n"},
        {{"compile", "-o", "big.bin", "natives.mv", "-"}, "big.mv", "", "<stdin>:1:1: error: memory exhausted\n"},
        {{"run", "natives.mv", "big.mv"}, "/dev/null", "", "big.mv:1:1: error: memory exhausted\n"},
        {{"asm", "big.s"}, "/dev/null", "big.s: error: Failed to initialize\n", ""},
        {{"asm", "-o", "-", "-"}, "big.s", "", "<stdin>: error: Failed to initialize\n"},
    };
    const fs::path out = scratch("too_long_out");
    for (const long_case& c : cases) {
        tool_result result = run_tool(c.args, dir, out, c.input == "/dev/null" ? c.input : (dir / c.input).string());
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "big.bin"));
    EXPECT_FALSE(fs::exists(dir / "big.img"));
}

} // namespace
} // namespace morvane::testing
