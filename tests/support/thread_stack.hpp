// Test-only: runs a job on a thread with a stack of a chosen size, as a host's worker thread
// would, and can measure the deepest stack byte the job used by painting the free part of the
// stack first and looking afterwards for the deepest byte that changed.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvane::testing {

inline constexpr std::size_t mebibyte = 1024 * 1024;

struct thread_job {
    std::function<void()> run;
    std::size_t peak = 0; // stack bytes used below the job's starting point, when measured
    bool measure = false;
};

namespace stack_detail {

inline constexpr unsigned char paint = 0xA5;

// The painting and the scan touch stack memory that belongs to no live frame, which the
// address sanitizer would report, so they are not instrumented.
__attribute__((no_sanitize("address"), noinline)) inline void paint_below(unsigned char* low, unsigned char* high) {
    for (volatile unsigned char* p = low; p < high; ++p)
        *p = paint;
}

__attribute__((no_sanitize("address"), noinline)) inline std::size_t untouched_from(const unsigned char* low,
                                                                                     const unsigned char* high) {
    const volatile unsigned char* p = low;
    while (p < high && *p == paint)
        ++p;
    return static_cast<std::size_t>(p - low);
}

inline void* thread_main(void* argument) {
    auto& job = *static_cast<thread_job*>(argument);
    if (!job.measure) {
        job.run();
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    void* base = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    // The stack grows down from base + size; leave the guard area and the current frames alone.
    auto* low = static_cast<unsigned char*>(base) + 64 * 1024;
    auto* start = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) - 4096);
    paint_below(low, start);
    job.run();
    job.peak = static_cast<std::size_t>(start - low) - untouched_from(low, start);
    return nullptr;
}

} // namespace stack_detail

// Runs `job` on a new thread with a stack of `stack_size` bytes and waits for it. Returns
// false when the thread could not be made.
[[nodiscard]] inline bool run_on_thread(thread_job& job, std::size_t stack_size) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    bool made = pthread_attr_setstacksize(&attributes, stack_size) == 0;
    pthread_t thread;
    made = made && pthread_create(&thread, &attributes, stack_detail::thread_main, &job) == 0;
    pthread_attr_destroy(&attributes);
    return made && pthread_join(thread, nullptr) == 0;
}

} // namespace morvane::testing
