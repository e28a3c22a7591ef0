// Hosts such as editors and build servers compile on several threads at once. Eight threads
// call the loaded library 200 times each, every thread walking the call pool from a different
// place, and every call must deliver exactly what the same call delivers alone. Built with
// ThreadSanitizer, this is also the race check of everything one call touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "call_pool.hpp"

namespace morvane::testing {
namespace {

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(concurrency, eight_threads_get_exactly_what_single_calls_get) {
    ASSERT_NE(shared_library().entry, nullptr) << dlerror();
    const std::vector<pooled_call> pool = call_pool();
    constexpr int threads = 8;
    constexpr int calls_per_thread = 200;
    auto pick = [&](int thread, int call) {
        return static_cast<std::size_t>(thread * 7 + call) % pool.size();
    };

    // Each call alone, with what it prints.
    std::vector<std::optional<std::string>> alone;
    std::vector<std::string> alone_out;
    std::vector<std::string> alone_err;
    for (const auto& call : pool) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        alone.push_back(run_pooled(call));
        alone_out.push_back(::testing::internal::GetCapturedStdout());
        alone_err.push_back(::testing::internal::GetCapturedStderr());
    }

    std::vector<std::vector<std::optional<std::string>>> results(threads);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int c = 0; c < calls_per_thread; ++c)
                    results[static_cast<std::size_t>(t)].push_back(run_pooled(pool[pick(t, c)]));
            });
        for (auto& worker : workers)
            worker.join();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    std::size_t delivered = 0;
    std::string expected_out;
    std::string expected_err;
    for (int t = 0; t < threads; ++t)
        for (int c = 0; c < calls_per_thread; ++c) {
            const auto& got = results[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)];
            const auto& want = alone[pick(t, c)];
            expected_out += alone_out[pick(t, c)];
            expected_err += alone_err[pick(t, c)];
            EXPECT_EQ(got.has_value(), want.has_value()) << "thread " << t << " call " << c;
            if (got && want) {
                EXPECT_TRUE(*got == *want) << "thread " << t << " call " << c;
                ++delivered;
            }
        }
    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, static_cast<std::size_t>(threads * calls_per_thread));
    // Every message is one write, so threads interleave whole lines: the same lines, in any order.
    EXPECT_TRUE(sorted_lines(out) == sorted_lines(expected_out));
    EXPECT_EQ(sorted_lines(err), sorted_lines(expected_err)); // short, and where a race report would land
}

} // namespace
} // namespace morvane::testing
