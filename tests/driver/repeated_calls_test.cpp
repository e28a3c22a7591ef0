// A host calls the library for as long as it runs. Ten thousand calls in one process, walking
// the call pool (faulty scripts among them), must leave the heap as it was after a warm-up:
// nothing that one call makes may outlive it, in a leak or in a cache that grows. The heap in
// use is read from the allocator (the sanitizers' own when they are built in, memcheck's under
// valgrind), and a plain build also compares the resident size. The calls run on a thread of
// their own that has ended before each reading, so that glibc's per-thread cache of freed
// blocks, which it counts as in use, has been handed back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "call_pool.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVANE_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVANE_SANITIZER_HEAP 1
#endif
#ifdef MORVANE_SANITIZER_HEAP
// From the sanitizers' allocator interface (GCC ships no header for it): bytes allocated and
// not yet freed, leaving out what the allocator keeps in quarantine or in caches.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define MORVANE_VALGRIND_HEAP 1
#endif
#include <thread>

namespace morvane::testing {
namespace {

// Bytes the program holds on the heap right now.
std::size_t heap_in_use() {
#ifdef MORVANE_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
#ifdef MORVANE_VALGRIND_HEAP
    if (RUNNING_ON_VALGRIND) {
        // Memcheck's allocator replaces glibc's: its leak search counts every block still held.
        VALGRIND_DO_QUICK_LEAK_CHECK; // a summary only, counted below
        unsigned long leaked = 0, dubious = 0, reachable = 0, suppressed = 0;
        VALGRIND_COUNT_LEAKS(leaked, dubious, reachable, suppressed);
        return leaked + dubious + reachable + suppressed;
    }
#endif
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The resident set in bytes, from /proc/self/statm (its second field, in pages).
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Sends standard output and standard error to /dev/null while it lives: ten thousand calls
// print thousands of messages, and keeping them would grow the very heap being measured.
class silenced_streams {
public:
    silenced_streams() {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~silenced_streams() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
    }
    silenced_streams(const silenced_streams&) = delete;
    silenced_streams& operator=(const silenced_streams&) = delete;

private:
    int saved_out_ = -1;
    int saved_err_ = -1;
};

TEST(repeated_calls, ten_thousand_calls_leave_the_heap_as_it_was) {
    ASSERT_NE(shared_library().entry, nullptr) << dlerror();
    const std::vector<pooled_call> pool = call_pool();
    constexpr int total_calls = 10000;
    constexpr int warm_up = 500;

    std::size_t delivered = 0;
    auto run_calls = [&](int first, int end) {
        std::thread caller([&] {
            for (int i = first; i < end; ++i)
                delivered += run_pooled(pool[static_cast<std::size_t>(i) % pool.size()]).has_value() ? 1u : 0u;
        });
        caller.join();
    };
    std::size_t heap_after_warm_up = 0;
    std::size_t resident_after_warm_up = 0;
    std::size_t heap_at_end = 0;
    std::size_t resident_at_end = 0;
    {
        silenced_streams quiet;
        run_calls(0, warm_up);
        heap_after_warm_up = heap_in_use();
        resident_after_warm_up = resident_bytes();
        run_calls(warm_up, total_calls);
        heap_at_end = heap_in_use();
        resident_at_end = resident_bytes();
    }
    std::cout << "[ memory   ] heap in use " << heap_after_warm_up << " bytes after " << warm_up << " calls, "
              << heap_at_end << " after " << total_calls << "; resident " << resident_after_warm_up << " and "
              << resident_at_end << "\n";

    EXPECT_GT(delivered, 0u);
    EXPECT_LT(delivered, static_cast<std::size_t>(total_calls));
    EXPECT_GT(heap_after_warm_up, 0u) << "the allocator reports no heap in use";
    // A few KiB of slack for the allocator's own bookkeeping; one byte kept per call would be 9.5 KB.
    EXPECT_LE(heap_at_end, heap_after_warm_up + 4096);
#ifndef MORVANE_SANITIZER_HEAP
    // The resident size also moves with how much free memory the allocator keeps at the top of
    // its heaps, which depends on scheduling: under a loaded machine it was seen to differ by
    // 1.3 MB between two readings with the same heap in use. A leak of 1 KB per call would add
    // nearly 10 MB.
    EXPECT_LE(resident_at_end, resident_after_warm_up + 4 * 1024 * 1024);
#endif
}

} // namespace
} // namespace morvane::testing
