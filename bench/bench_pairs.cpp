// Times two commands as whole processes, alternating A B A B, and reports the median wall time,
// CPU time (user and system, every thread) and peak resident memory of each, and the medians
// of the per-pair ratios A/B of wall and of CPU time. A call that runs stages on threads of its
// own is judged by both: the wall time is what one caller waits, the CPU time what a machine
// compiling many scripts at once (or having one core) pays.
//
//   morvane_bench_pairs [--pairs N] [--warmup N] [--size BYTES] -- COMMAND_A... -- COMMAND_B...
//
// With --size, peak memory is also given as a multiple of that many bytes.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct sample {
    double seconds;
    double cpu_seconds;
    long peak_kb;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs `command` to completion with its output discarded.
sample run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << command[0] << "\n";
        std::exit(2);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    auto stop = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << command[0] << " failed\n";
        std::exit(2);
    }
    return {std::chrono::duration<double>(stop - start).count(),
            seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 11;
    int warmup = 1;
    double size = 0;
    std::vector<std::string> a;
    std::vector<std::string> b;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc)
            pairs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = std::atof(argv[++i]);
    }
    for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        a.push_back(argv[i]);
    for (++i; i < argc; ++i)
        b.push_back(argv[i]);
    if (a.empty() || b.empty() || pairs < 1) {
        std::cerr << "usage: morvane_bench_pairs [--pairs N] [--warmup N] [--size BYTES] -- A... -- B...\n";
        return 2;
    }
    for (int w = 0; w < warmup; ++w) {
        run(a);
        run(b);
    }
    std::vector<double> time_a, time_b, ratio, cpu_a, cpu_b, cpu_ratio, peak_a, peak_b;
    for (int p = 0; p < pairs; ++p) {
        sample sa = run(a);
        sample sb = run(b);
        time_a.push_back(sa.seconds);
        time_b.push_back(sb.seconds);
        ratio.push_back(sa.seconds / sb.seconds);
        cpu_a.push_back(sa.cpu_seconds);
        cpu_b.push_back(sb.cpu_seconds);
        cpu_ratio.push_back(sa.cpu_seconds / sb.cpu_seconds);
        peak_a.push_back(static_cast<double>(sa.peak_kb));
        peak_b.push_back(static_cast<double>(sb.peak_kb));
    }
    std::printf("pairs %d\n", pairs);
    std::printf("A median %.3f s  cpu %.3f s  peak %.0f KB", median(time_a), median(cpu_a), median(peak_a));
    if (size > 0)
        std::printf(" (%.2fx size)", median(peak_a) * 1024 / size);
    std::printf("\nB median %.3f s  cpu %.3f s  peak %.0f KB", median(time_b), median(cpu_b), median(peak_b));
    if (size > 0)
        std::printf(" (%.2fx size)", median(peak_b) * 1024 / size);
    std::printf("\nmedian ratio A/B %.3f  cpu %.3f\n", median(ratio), median(cpu_ratio));
    return 0;
}
