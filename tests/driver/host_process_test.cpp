// However a call ends, the host's process goes on: out of memory on any of the call's threads,
// in the lexer, or a callback that ends its own thread. Each case runs a C host (hostile_host.c)
// in a child process, since a fault here ends the process it happens in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/golden_files.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_SANITIZED 1
#endif

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

struct host_run {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when the host did not exit normally
    int signal = 0;  // the signal that ended it, if one did
};

host_run run_host(const std::vector<std::string>& args) {
    const fs::path scratch = fs::path(::testing::TempDir()) / ("hostile_host_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const std::string out_path = (scratch / "stdout.txt").string();
    const std::string err_path = (scratch / "stderr.txt").string();
    std::vector<std::string> text = {MORVANE_HOSTILE_HOST_PATH, MORVANE_LIBRARY_PATH};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    host_run run;
    int wait_status = 0;
    if (spawned != 0 || waitpid(child, &wait_status, 0) != child) {
        ADD_FAILURE() << "the host could not be run";
        return run;
    }
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        run.signal = WTERMSIG(wait_status);
    run.out = testing::read_golden(out_path);
    run.err = testing::read_golden(err_path);
    fs::remove_all(scratch);
    return run;
}

#ifndef MORVANE_SANITIZED
// A sanitizer's runtime reserves far more address space than any of these limits.
void expect_call_ended(const host_run& run, const std::string& message) {
    EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
    EXPECT_EQ(run.out, "returned, 0 offer(s)\n");
    EXPECT_EQ(run.err, message);
}

// The address-space limits are above what the host uses before the call, in KiB. Every one of
// them ran out on the thread named, where the first throw of a thread used to end the process
// ("cannot allocate memory for thread-local data"), most of them every time.
TEST(host_process, out_of_memory_on_any_thread_ends_only_the_call) {
    struct shape_limits {
        const char* shape;
        std::vector<long> extra_kib;
    };
    const shape_limits cases[] = {
        // The parser's thread; under the larger limits the compile's too, inside a line of assembly text.
        {"one-function", {34000, 50000, 66000, 82000, 98000, 110000, 120000}},
        {"functions", {34000, 36000, 38000}},                     // the parser's or the assembler's
    };
    for (const auto& [shape, limits] : cases) {
        for (long extra : limits) {
            SCOPED_TRACE(std::string(shape) + " under " + std::to_string(extra) + " KiB more");
            expect_call_ended(run_host({"limit", shape, std::to_string(extra)}), "morvane: internal error: std::bad_alloc\n");
        }
    }
}

// Before the scanner copies a script, the call reserves room for the script's assembly text and
// listings, 7.25 times the script; a limit of 7.75 times the script (16 MiB) leaves room for
// that and not for the copy. The scanner's message is the call's last word, and the host goes on.
TEST(host_process, out_of_memory_in_the_lexer_ends_only_the_call) {
    const long script_kib = 16 << 10;
    expect_call_ended(run_host({"limit", "long-text", std::to_string(script_kib * 31 / 4)}),
                      "out of dynamic memory in yy_scan_bytes()\n");
}
#endif

// A host thread that ends inside its callback ends, by pthread_exit or by cancellation, with the
// call's threads joined and every byte of the call released; the process calls again as before.
TEST(host_process, a_callback_may_end_its_thread) {
    for (const char* how : {"exit", "cancel"}) {
        SCOPED_TRACE(how);
        const host_run run = run_host({"end-thread", how});
        EXPECT_EQ(run.status, 0) << "signal " << run.signal << "\n" << run.err;
        EXPECT_EQ(run.out, std::string("first call taken; thread ended ") +
                               (how == std::string("exit") ? "by pthread_exit" : "as cancelled") +
                               "; bytes in use as before; 1 thread(s); then taken\n");
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
} // namespace morvane
