// Handing the memory of a large buffer's consumed stretch back to the system while the buffer
// lives on. The output container repeats the compile's texts; writing it while the texts are
// still held would keep both in memory, so the writer releases each stretch once nothing
// still to be written needs it.
#pragma once

#include <cstddef>

namespace morvane {

// Releases the pages that lie wholly inside [begin, end) of the buffer at `data` holding `size`
// bytes, never its first or last page (the allocator may keep its own bookkeeping next to
// them). Afterwards those bytes read as zeros; a caller releases only what it will not read
// again. Does nothing where the system offers no such call. Returns where the released pages
// end (`begin` when none were): a caller that releases a buffer stretch after stretch begins the
// next stretch there, so that the page across two stretches' border is released with the next.
std::size_t release_pages(char* data, std::size_t size, std::size_t begin, std::size_t end);

// Makes the pages of [begin, end) of the buffer at `data` holding `size` bytes resident and
// writable at once, before they are written: one system call in place of a fault per page.
// Returns where the populated pages end (`end` rounded up to a page, at most `size`), so that a
// caller populating stretch after stretch begins the next one there. Does nothing but return
// `end` where the system offers no such call, or refuses it (the pages then fault as written).
std::size_t populate_pages(char* data, std::size_t size, std::size_t begin, std::size_t end);

// Hands back to the system the whole free pages that the heap keeps between blocks still in use.
// Many small blocks freed among others (a listing's records, a function's symbols) otherwise
// stay resident until the process ends. Costs a walk over the heap's free lists; worth a call
// after some megabytes have been freed, not per block. Does nothing where the heap offers no
// such call.
void release_free_heap();

} // namespace morvane
