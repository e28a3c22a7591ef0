// morvane run as a user meets it: the built tool on files in a scratch directory, with its
// standard output, standard error and exit status checked apart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/output_container.hpp"
#include "vm_test_support.hpp"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. A status of -1 means that no normal exit status was
// obtained, so it can't be mistaken for an exit status the tool chose.
struct tool_run {
    int status = -1;
    std::string out;
    std::string err;
};

// Gives each test its own scratch directory and runs the built tool there through the shell.
// Scripts go in with write, and tool() collects the results.
class run_tool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run in parallel processes out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("morvane-run-" + std::to_string(::getpid()) + "-" + test->name());
        // Clears what an interrupted run may have left under the same name, so that a test starts
        // with an empty directory.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Binary mode keeps the bytes as given, which matters for containers and images as much as for
    // scripts.
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out << bytes;
    }

    // A file that can't be opened reads as an empty string.
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the tool in the scratch directory: `arguments` as a shell would split them.
    tool_run tool(const std::string& arguments, const std::string& input = "") {
        // Written even when the input is empty, so the tool meets end of file instead of waiting
        // on the terminal of whoever runs the tests.
        write("stdin", input);
        // The cd happens in the child shell, so the test process keeps its own working directory.
        // The redirections belong to the command after &&, so their files lie in the scratch
        // directory. The arguments go in unquoted: a caller must quote an argument that holds a
        // space, as '--max-memory=1 M' below.
        const std::string command = "cd '" + dir_.string() + "' && '" + MORVANE_TOOL_PATH + "' " + arguments +
                                    " < stdin > stdout 2> stderr";
        const int raw = std::system(command.c_str());
        tool_run result;
        // std::system returns a wait status, not an exit status: an exit with 3 has to be unpacked
        // before it reads as 3.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // The next call overwrites both files, so their contents are copied into the result here.
        // That lets a test hold several results at once.
        result.out = read("stdout");
        result.err = read("stderr");
        return result;
    }

    fs::path dir_;
};

// Each function prints its own word, so the output tells which one was the entry.
const std::string hello = "native print_string takes string value returns nothing\n"
                          "function main takes nothing returns nothing\n    call print_string(\"hello\")\nendfunction\n"
                          "function other takes nothing returns nothing\n    call print_string(\"other\")\nendfunction\n";

// The divisor is a variable, so the script compiles and fails only when run. The print before the
// division shows that output made ahead of an error still arrives.
const std::string failing = "native print_string takes string value returns nothing\n"
                            "function main takes nothing returns nothing\n    local integer zero = 0\n"
                            "    call print_string(\"before\")\n    set zero = 1 / zero\nendfunction\n";

TEST_F(run_tool, runs_scripts_from_files_and_standard_input) {
    write("hello.mv", hello);
    EXPECT_EQ(tool("run hello.mv").out, "hello\n");
    tool_run other = tool("run --entry other hello.mv");
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out, "other\n");
    EXPECT_EQ(other.err, "");
    // The operand - stands for standard input, and -e is the short form of --entry.
    tool_run piped = tool("run -e other -", hello);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "other\n");

    // Two scripts compile in order into one program.
    write("natives.mv", "native print_integer takes integer value returns nothing\n");
    // Calls print_integer without declaring it, so it depends on natives.mv coming first on the
    // command line.
    write("uses.mv", "function main takes nothing returns nothing\n    call print_integer(7)\nendfunction\n");
    EXPECT_EQ(tool("run natives.mv uses.mv").out, "7\n");
}

TEST_F(run_tool, tells_compile_errors_runtime_errors_and_bad_usage_apart) {
    write("typo.mv", "native print_integer takes integer value returns nothing\n"
                     "function main takes nothing returns nothing\n    call print_integer(\"x\")\nendfunction\n");
    tool_run compile_error = tool("run typo.mv");
    EXPECT_EQ(compile_error.status, 1);
    EXPECT_EQ(compile_error.out, "");
    EXPECT_EQ(compile_error.err, "typo.mv:3:10: error: calling print_integer with the wrong types passed in\n"
                                 "    call print_integer(\"x\")\n"
                                 "         ^~~~~~~~~~~~~~~~~~\n"
                                 "typo.mv:3:10: note: received string\n"
                                 "typo.mv:3:10: note: expected integer\n");

    write("failing.mv", failing);
    tool_run runtime_error = tool("run failing.mv");
    EXPECT_EQ(runtime_error.status, 3);
    EXPECT_EQ(runtime_error.out, "before\n");
    EXPECT_EQ(runtime_error.err, "runtime error in function main: division by zero\n  at: set zero = 1 / zero\n"
                                 "  at failing.mv:5 in function main\n");

    const auto bad_size = [](const std::string& size) {
        return "morvane run: --max-memory takes a number of bytes of at least 1, with an optional K, M or G, not '" +
               size + "'\n";
    };
    const std::pair<std::string, std::string> usage[] = {
        {"run", "morvane run: no input files (try 'morvane run --help')\n"},
        {"run --max-steps 0 failing.mv", "morvane run: --max-steps takes a whole number of at least 1, not '0'\n"},
        {"run --max-steps 12x failing.mv", "morvane run: --max-steps takes a whole number of at least 1, not '12x'\n"},
        {"run --max-depth=-1 failing.mv", "morvane run: --max-depth takes a whole number of at least 1, not '-1'\n"},
        {"run '--max-memory=0' failing.mv", bad_size("0")},
        {"run '--max-memory=0K' failing.mv", bad_size("0K")},
        {"run '--max-memory=K' failing.mv", bad_size("K")},
        {"run '--max-memory=12x' failing.mv", bad_size("12x")},
        {"run '--max-memory=1T' failing.mv", bad_size("1T")},
        {"run '--max-memory=1.5M' failing.mv", bad_size("1.5M")},
        {"run '--max-memory=-1' failing.mv", bad_size("-1")},
        {"run '--max-memory=1k' failing.mv", bad_size("1k")},
        {"run '--max-memory=1 M' failing.mv", bad_size("1 M")},
        {"run '--max-memory=' failing.mv", bad_size("")},
        {"run '--max-memory=18446744073709551616' failing.mv", bad_size("18446744073709551616")},
        {"run '--max-memory=17179869184G' failing.mv", bad_size("17179869184G")},
        {"run --image=failing.bin failing.mv", "morvane run: give either --image or script files, not both\n"},
        {"run --bogus failing.mv", "morvane run: unknown option '--bogus' (try 'morvane run --help')\n"},
        {"run missing.mv", "morvane run: cannot read 'missing.mv': No such file or directory\n"},
        {"run --entry=with_argument failing.mv with_argument.mv",
         "morvane run: --entry with_argument: the function takes 2 arguments; the function to run must take none\n"},
    };
    write("with_argument.mv", "function with_argument takes integer a, real b returns nothing\nendfunction\n");
    for (const auto& [arguments, message] : usage) {
        tool_run bad = tool(arguments);
        EXPECT_EQ(bad.status, 2) << arguments;
        EXPECT_EQ(bad.out, "") << arguments;
        EXPECT_EQ(bad.err, message) << arguments;
    }
}

TEST_F(run_tool, passes_the_limits_to_the_interpreter) {
    const std::string endless = "function main takes nothing returns nothing\n    local integer i = 0\n    loop\n"
                                "        set i = i + 1\n    endloop\nendfunction\n";
    write("endless.mv", endless);
    vm_run_options options;
    options.limits.max_steps = 50;
    tool_run stopped = tool("run --max-steps 50 endless.mv");
    EXPECT_EQ(stopped.status, 3);
    EXPECT_EQ(stopped.err, run_script(endless, options).error() + "  at endless.mv:4 in function main\n");

    const std::string deep = "function down takes integer n returns nothing\n    if n > 0 then\n"
                             "        call down(n - 1)\n    endif\nendfunction\n"
                             "function main takes nothing returns nothing\n    call down(10)\nendfunction\n";
    write("deep.mv", deep);
    EXPECT_EQ(tool("run --max-depth 12 deep.mv").status, 0);
    tool_run too_deep = tool("run --max-depth=11 deep.mv");
    EXPECT_EQ(too_deep.status, 3);
    // Innermost first; the calls from one line are one line with their count.
    EXPECT_EQ(too_deep.err, "runtime error in function down: call depth limit reached: calling down would nest "
                            "more than 11 calls\n  at: call down(n - 1)\n"
                            "  at deep.mv:3 in function down (10 calls)\n  at deep.mv:7 in function main\n");
}

// The scripts in memory/ hold ever more memory until the limit ends them: strings that
// doubling and copying build, and recursion whose every frame fills an array.
TEST_F(run_tool, ends_a_run_at_its_memory_limit) {
    const std::string folder = MORVANE_VM_MEMORY_PROGRAMS;
    const std::pair<std::string, std::string> frames[] = {
        {"doubling-strings", "  at FILE:15 in function main\n"},
        {"deep-local-arrays", "  at FILE:5 in function down\n  at FILE:9 in function down (340 calls)\n"
                              "  at FILE:13 in function main\n"},
    };
    for (const auto& [name, frame_lines] : frames) {
        std::ifstream expected_file(folder + "/" + name + ".err", std::ios::binary);
        std::ostringstream expected;
        expected << expected_file.rdbuf();
        std::string lines = frame_lines;
        for (std::size_t at; (at = lines.find("FILE")) != std::string::npos;)
            lines.replace(at, 4, folder + "/" + name + ".mv");
        expected << lines;
        tool_run stopped = tool("run --max-memory=64M --max-depth=1000000 '" + folder + "/" + name + ".mv'");
        EXPECT_EQ(stopped.status, 3) << name;
        EXPECT_EQ(stopped.out, "") << name;
        EXPECT_EQ(stopped.err, expected.str()) << name;
    }

    // A size in bytes or in K, M or G: the same limit whichever way it is written.
    for (const char* size : {"2097152", "2048K", "2M"}) {
        tool_run stopped = tool(std::string("run --max-memory=") + size + " '" + folder + "/doubling-strings.mv'");
        EXPECT_EQ(stopped.status, 3) << size;
        EXPECT_EQ(stopped.err, "runtime error in function main: memory limit reached: the run would hold more than "
                               "2097152 bytes\n  at: set text = text + text\n  at " +
                                   folder + "/doubling-strings.mv:9 in function main\n")
            << size;
    }

    // Just under a limit the run ends as usual.
    const std::string arrays = "function down takes integer n returns integer\n    local integer array cells\n"
                               "    set cells[8191] = n\n    if n == 0 then\n        return 0\n    endif\n"
                               "    return down(n - 1) + cells[8191]\nendfunction\n"
                               "function main takes nothing returns nothing\n    call down(20)\nendfunction\n";
    write("arrays.mv", arrays);
    const std::uint64_t peak = run_script(arrays).result.memory;
    EXPECT_GT(peak, 21 * 8192 * sizeof(vm_value));
    EXPECT_EQ(tool("run --max-memory=" + std::to_string(peak) + " arrays.mv").status, 0);
    EXPECT_EQ(tool("run --max-memory=" + std::to_string(peak - 1) + " arrays.mv").status, 3);
}

TEST_F(run_tool, runs_a_container_or_a_bare_image) {
    const std::string container = compile_container({failing});
    std::string error;
    // The assertion stops the test when the container can't be read, before contents is
    // dereferenced.
    const auto contents = read_container(container, error);
    ASSERT_TRUE(contents) << error;
    write("failing.bin", container);
    write("failing.image", contents->image);
    write("junk.bin", "not an image at all, not even close");

    tool_run listed = tool("run --image failing.bin");
    EXPECT_EQ(listed.status, 3);
    EXPECT_EQ(listed.out, "before\n");
    EXPECT_EQ(listed.err, "runtime error in function main: division by zero\n  at: set zero = 1 / zero\n");

    // A bare image has no listings: the error names the instruction instead.
    tool_run bare = tool("run --image=failing.image");
    EXPECT_EQ(bare.status, 3);
    EXPECT_EQ(bare.out, "before\n");
    // The same image run in this process gives the expected text, so the instruction's number
    // isn't fixed here.
    EXPECT_EQ(bare.err, run_bytes(contents->image).error());
    // The comparison above would also pass if both sides left out the instruction, so its presence
    // is checked separately.
    EXPECT_NE(bare.err.find("  at instruction "), std::string::npos);

    tool_run junk = tool("run --image junk.bin");
    // An unusable image exits with 1, like a script that doesn't compile, and not with 2 as bad
    // usage does.
    EXPECT_EQ(junk.status, 1);
    EXPECT_EQ(junk.err, "morvane run: junk.bin: invalid image: bad magic: not a bytecode image\n");
}

TEST_F(run_tool, lists_the_declaration_of_every_built_in_native) {
    std::string expected;
    const native_registry natives = vm_builtin_natives();
    // The listing must follow the order of the registry's bindings, since the whole text is
    // compared at once.
    for (const native_binding& binding : natives.bindings())
        expected += vm_native_declaration(binding) + "\n";
    tool_run listed = tool("run --list-natives");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, expected);

    // Each line declares its native as a script would.
    write("all.mv", expected + "function main takes nothing returns nothing\nendfunction\n");
    EXPECT_EQ(tool("run all.mv").status, 0);
}

// Natives that the built-in ones do not bind as the script declares them stop the run before
// it starts, each at its declaration: nothing is printed by the program.
TEST_F(run_tool, refuses_natives_it_does_not_bind_before_the_run) {
    write("decl.mv", "native print_string takes string value returns nothing\n"
                     "  native missing_one takes integer a returns nothing\n"
                     "constant native power takes integer a returns integer\n");
    write("use.mv", "function main takes nothing returns nothing\n    call print_string(\"first\")\n"
                    "    call missing_one(1)\n    call power(2)\nendfunction\n");
    tool_run refused = tool("run decl.mv use.mv");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "decl.mv:2:10: error: native missing_one is not bound: morvane run has no native of "
                           "that name\n"
                           "decl.mv:3:17: error: native power is declared otherwise than morvane run binds it: "
                           "native power takes real base, real exponent returns real\n");

    // From an image, where no script places them.
    write("decl.bin", compile_container({"native missing_one takes integer a returns nothing\n"
                                         "function main takes nothing returns nothing\n"
                                         "    call missing_one(1)\nendfunction\n"}));
    tool_run image = tool("run --image decl.bin");
    EXPECT_EQ(image.status, 1);
    EXPECT_EQ(image.err, "morvane run: decl.bin: native missing_one is not bound: morvane run has no native of "
                         "that name\n");
}

TEST_F(run_tool, runs_the_examples_as_they_stand) {
    const std::string examples = MORVANE_EXAMPLES;
    tool_run ran = tool("run '" + examples + "/natives.mv' '" + examples + "/program.mv'");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    ASSERT_TRUE(ran.out.ends_with(" s\n")) << ran.out; // the last line times the run
    EXPECT_EQ(ran.out.substr(0, ran.out.rfind("took ")),
              "one\n4 is small\n9 is small\n16 is medium\n25 is medium\n36 is medium\n49 is large\n"
              "64 is large\nroot of the total: 14.28\n");
}

// A reader that goes away ends the run with status 2 and one message, not with the pipe's
// signal; the run stops at the first lost write instead of running on.
TEST_F(run_tool, a_closed_pipe_ends_the_run_with_a_message) {
    write("many.mv", "native print_string takes string value returns nothing\n"
                     "function main takes nothing returns nothing\n    loop\n"
                     "        call print_string(\"a line of output that nobody reads any more\")\n"
                     "    endloop\nendfunction\n");
    const std::string command = "cd '" + dir_.string() + "' && { '" + std::string(MORVANE_TOOL_PATH) +
                                "' run --max-steps=100000000000 many.mv 2>err.txt; echo $? >status.txt; } | head -c 1 "
                                ">/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream status_file(dir_ / "status.txt");
    std::ifstream err_file(dir_ / "err.txt");
    std::string status, err;
    std::getline(status_file, status);
    std::getline(err_file, err, '\0');
    EXPECT_EQ(status, "2");
    EXPECT_EQ(err, "morvane run: cannot write to standard output: Broken pipe\n");
}

} // namespace
} // namespace morvane::testing
