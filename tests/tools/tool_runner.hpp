// Runs the real morvane executable the way a shell does: arguments, a working directory and a
// file on standard input, with standard output and standard error captured apart, and the exit
// status; optionally with standard output sent elsewhere and resource limits, as `>` and
// `ulimit` would.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/golden_files.hpp"

namespace morvane::testing {

struct tool_result {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when the process did not exit normally
};

// What a run changes in the tool's process besides its arguments and standard input.
struct tool_setup {
    std::string output;                         // a file for standard output (/dev/full); empty: captured
    std::vector<std::pair<int, rlim_t>> limits; // soft limits set before the tool starts (RLIMIT_FSIZE)
};

// Runs the tool with `args` in `directory`, standard input read from `input` (or /dev/null).
// The two output streams go to files in `scratch`, which must exist.
inline tool_result run_tool(const std::vector<std::string>& args, const std::filesystem::path& directory,
                            const std::filesystem::path& scratch, const std::string& input = "/dev/null",
                            const tool_setup& setup = {}) {
    const std::filesystem::path out_path = scratch / "stdout.txt";
    const std::filesystem::path err_path = scratch / "stderr.txt";
    std::vector<std::string> argv_text = {MORVANE_TOOL_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = setup.output.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                             : open(setup.output.c_str(), O_WRONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(directory.c_str()) != 0)
            _exit(127);
        for (const auto& [resource, value] : setup.limits) {
            rlimit limit{};
            if (getrlimit(resource, &limit) != 0)
                _exit(127);
            limit.rlim_cur = value;
            if (setrlimit(resource, &limit) != 0)
                _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    tool_result result;
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child)
        return result;
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    result.out = setup.output.empty() ? read_golden(out_path) : std::string();
    result.err = read_golden(err_path);
    return result;
}

// A fresh, empty folder under the build tree for one test.
inline std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(MORVANE_TEST_SCRATCH) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace morvane::testing
