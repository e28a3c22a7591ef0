// The morvane executable's command line: usage errors, help and version, default output names,
// and the assembler round trip over files.
#include <gtest/gtest.h>

#include "morvane.h"
#include "tool_runner.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

// The whole of standard error is compared, not searched, so a second message or a changed hint
// fails the row. One scratch folder serves the table because run_tool truncates its two capture
// files on each run.
TEST(tool_usage, bad_command_lines_exit_2_with_one_message) {
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    const usage_case cases[] = {
        {{"frobnicate"}, "morvane: unknown subcommand 'frobnicate' (try 'morvane --help')\n"},
        {{"compile"}, "morvane compile: no input files (try 'morvane compile --help')\n"},
        {{"check", "--mode", "3", "examples/natives.mv"}, "morvane check: --mode takes 0 or 1, not '3'\n"},
        {{"compile", "-"}, "morvane compile: give -o OUT when the last script is read from standard input\n"},
        {{"check", "-", "-"}, "morvane check: standard input ('-') can be read only once\n"},
        {{"compile", "--keep", "-o"}, "morvane compile: option '-o' needs a value (try 'morvane compile --help')\n"},
        {{"compile", "-o", "examples/natives.mv", "examples/natives.mv"},
         "morvane compile: the output 'examples/natives.mv' would overwrite the input\n"},
        {{"dump", "--bogus", "x.bin"}, "morvane dump: unknown option '--bogus' (try 'morvane dump --help')\n"},
        {{"dump"}, "morvane dump: expects one container file (try 'morvane dump --help')\n"},
        {{"asm", "a.s", "b.s"}, "morvane asm: expects one assembly file (try 'morvane asm --help')\n"},
        {{"asm", "-"}, "morvane asm: give -o OUT when the text is read from standard input\n"},
        {{"asm", "x.img", "-o", "./x.img"}, "morvane asm: the output './x.img' would overwrite the input\n"},
        {{"disasm", "-o", "x.img", "x.img"}, "morvane disasm: the output 'x.img' would overwrite the input\n"},
    };
    const fs::path dir = scratch("usage");
    for (const usage_case& c : cases) {
        tool_result result = run_tool(c.args, MORVANE_SOURCE_DIR, dir);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

TEST(tool_usage, help_goes_to_standard_output_unless_the_subcommand_is_missing) {
    const fs::path dir = scratch("help");
    tool_result help = run_tool({"--help"}, MORVANE_SOURCE_DIR, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: morvane SUBCOMMAND"));
    // Without a subcommand the same help text counts as an error: it moves to standard error and
    // the status becomes 2.
    tool_result none = run_tool({}, MORVANE_SOURCE_DIR, dir);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, help.out);
    for (std::string subcommand : {"compile", "check", "dump", "asm", "disasm"}) {
        // The line break and spaces around the name tie the match to a line of the subcommand
        // list; a bare search for asm would also be satisfied by disasm.
        EXPECT_NE(help.out.find("\n  " + subcommand + " "), std::string::npos) << subcommand;
        tool_result own = run_tool({subcommand, "--help"}, MORVANE_SOURCE_DIR, dir);
        EXPECT_EQ(own.status, 0);
        EXPECT_TRUE(own.out.starts_with("Usage: morvane " + subcommand + " ")) << own.out;
        EXPECT_EQ(own.err, "");
    }
    tool_result version = run_tool({"--version"}, MORVANE_SOURCE_DIR, dir);
    EXPECT_EQ(version.out, std::string("morvane ") + MORVANE_VERSION + "\n");
}

// The inputs are copied to a scratch folder first, because the default outputs land beside them
// and would otherwise end up in the source tree.
TEST(tool_outputs, default_names_sit_next_to_the_input) {
    const fs::path dir = scratch("default_names");
    fs::copy_file(fs::path(MORVANE_SOURCE_DIR) / "examples" / "natives.mv", dir / "natives.mv");
    fs::copy_file(fs::path(MORVANE_SOURCE_DIR) / "examples" / "program.mv", dir / "program.mv");
    fs::copy_file(fs::path(MORVANE_SOURCE_DIR) / "tests" / "tools" / "cases" / "hand.s", dir / "hand.s");

    // check writes nothing; compile names the container after the last script.
    EXPECT_EQ(run_tool({"check", "natives.mv", "program.mv"}, dir, dir).status, 0);
    // Has to come before the compile below, which creates this very file.
    EXPECT_FALSE(fs::exists(dir / "program.bin"));
    tool_result compiled = run_tool({"compile", "natives.mv", "program.mv"}, dir, dir);
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.out + compiled.err, "");
    // A container starts with the digit 1 and a bare image with the letter l; the two checks on
    // the first bytes differ only in that.
    EXPECT_TRUE(read_golden(dir / "program.bin").starts_with("1oaf"));
    tool_result to_stdout = run_tool({"compile", "-o", "-", "natives.mv", "program.mv"}, dir, dir);
    EXPECT_EQ(to_stdout.out, read_golden(dir / "program.bin"));

    // asm names the image after the text; its disassembly assembles to the same bytes.
    ASSERT_EQ(run_tool({"asm", "hand.s"}, dir, dir).status, 0);
    const std::string image = read_golden(dir / "hand.img");
    EXPECT_TRUE(image.starts_with("loaf"));
    ASSERT_EQ(run_tool({"disasm", "hand.img", "-o", "again.s"}, dir, dir).status, 0);
    // Text from standard input has no name to derive an output from, hence -o. run_tool opens the
    // input before it changes directory, so the path includes dir.
    ASSERT_EQ(run_tool({"asm", "-", "-o", "again.img"}, dir, dir, (dir / "again.s").string()).status, 0);
    EXPECT_EQ(read_golden(dir / "again.img"), image);
    // disasm reads the image inside a container as well.
    ASSERT_EQ(run_tool({"disasm", "program.bin", "-o", "program.s"}, dir, dir).status, 0);
    ASSERT_EQ(run_tool({"asm", "program.s"}, dir, dir).status, 0);
    const std::string container = to_stdout.out;
    // Guards the indexing below: four bytes of magic, four of image length, then the image.
    ASSERT_GE(container.size(), 8u);
    std::size_t image_length = 0;
    // The length is little-endian, so byte i is shifted by 8 * i: 2C 01 00 00 gives 44 + 256 =
    // 300. The cast to unsigned char keeps a byte of 80 or more from being sign-extended into the
    // upper bits.
    for (std::size_t i = 0; i < 4; ++i)
        image_length |= std::size_t(static_cast<unsigned char>(container[4 + i])) << (8 * i);
    // Only image_length bytes are taken, as the container may go on after the image.
    EXPECT_EQ(read_golden(dir / "program.img"), container.substr(8, image_length));
}

} // namespace
} // namespace morvane::testing
