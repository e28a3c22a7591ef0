#include "support/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace morvane {

namespace {

// The system's huge page size when advising pays, else 0: only where huge pages are given on
// advice ("madvise"). Where they are always given the advice adds nothing, and where they are
// never given it would only split the mapping.
std::size_t advised_huge_page_size() {
    char mode[128] = {};
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        const std::size_t got = std::fread(mode, 1, sizeof mode - 1, file);
        mode[got] = '\0';
        std::fclose(file);
    }
    if (std::strstr(mode, "[madvise]") == nullptr)
        return 0;
    unsigned long long size = 0;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
        if (std::fscanf(file, "%llu", &size) != 1)
            size = 0;
        std::fclose(file);
    }
    // A power of two, as every page size is; anything else is not trusted.
    return size != 0 && (size & (size - 1)) == 0 ? static_cast<std::size_t>(size) : 0;
}

// Whether the block at `data` was mapped by the allocator for itself alone, as glibc's malloc
// maps every block above its mapping threshold, and holds at least `size` bytes. Such a block
// starts two words after a page boundary (its header fills them) and its header plus its usable
// size is a whole number of pages; a block carved from a heap has a usable size of an odd
// number of words and never passes. Other allocators report usable sizes of their own and do
// not pass either.
bool mapped_alone(void* data, std::size_t size, std::size_t page) {
#if defined(__GLIBC__)
    const std::size_t header = 2 * sizeof(std::size_t);
    const std::size_t usable = malloc_usable_size(data);
    return reinterpret_cast<std::uintptr_t>(data) % page == header && (usable + header) % page == 0 &&
           usable >= size;
#else
    static_cast<void>(data);
    static_cast<void>(size);
    static_cast<void>(page);
    return false;
#endif
}

} // namespace

void advise_huge_pages(void* data, std::size_t size) {
    if (data == nullptr || size < smallest_huge_paged_block)
        return;
    static const std::size_t huge = advised_huge_page_size();
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (huge == 0 || page == 0 || huge % page != 0 || !mapped_alone(data, size, page))
        return;
    // The huge pages that lie wholly inside the block; the ends keep small pages.
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (base + huge - 1) / huge * huge;
    const std::uintptr_t to = (base + size) / huge * huge;
    if (to > from)
        static_cast<void>(madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
}

} // namespace morvane
