#include "support/page_release.hpp"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

namespace morvane {

std::size_t release_pages(char* data, std::size_t size, std::size_t begin, std::size_t end) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || end <= begin || size < 3 * page)
        return begin;
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    // Keep the first and last page of the buffer, and round inwards to whole pages.
    const std::uintptr_t lowest = (base + page - 1) / page * page + page;
    const std::uintptr_t highest = (base + size) / page * page - page;
    std::uintptr_t from = (base + begin + page - 1) / page * page;
    std::uintptr_t to = (base + end) / page * page;
    if (from < lowest)
        from = lowest;
    if (to > highest)
        to = highest;
    if (to <= from)
        return begin;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    return static_cast<std::size_t>(to - base);
}

std::size_t populate_pages(char* data, std::size_t size, std::size_t begin, std::size_t end) {
#if defined(MADV_POPULATE_WRITE)
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (page == 0 || end <= begin)
        return end;
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (base + begin) / page * page;
    std::uintptr_t to = (base + end + page - 1) / page * page;
    // The buffer's last page may be shared with other blocks; it is left to fault as written.
    const std::uintptr_t highest = (base + size) / page * page;
    if (to > highest)
        to = highest;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    return to - base > end ? static_cast<std::size_t>(to - base) : end;
#else
    (void)data;
    (void)size;
    (void)begin;
    return end;
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
    // 0: keep no free room at the heap's top either; the next allocation asks for new pages.
    malloc_trim(0);
#endif
}

} // namespace morvane
