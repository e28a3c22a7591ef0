// Huge pages for the call's few large buffers (the container, the assembly text, the listings'
// source text, the image's code, the scanner's copy). Each is written once from front to back;
// backed by 4 KiB pages, every 4 KiB of it costs a fault into the kernel, and those faults are
// about a quarter of a large call's CPU. Backed by 2 MiB pages, one fault covers 512 of them.
#pragma once

#include <cstddef>

namespace morvane {

// Blocks smaller than this are left as they are: a huge page is resident whole once one of its
// bytes is written, which in a buffer of a few megabytes is a large share of its size, and few
// faults are saved there.
inline constexpr std::size_t smallest_huge_paged_block = std::size_t{8} << 20;

// Asks the system to back with huge pages the whole huge pages inside the heap block that holds
// [data, data + size) (the room a string or vector has reserved), so that writing the buffer
// faults once per huge page. Only a block of at least smallest_huge_paged_block that the
// allocator mapped for itself is advised: its mapping goes back to the system when the block is
// freed, so nothing the host allocates later lands in advised memory. Does nothing elsewhere
// (another allocator, memory shared with other blocks, huge pages switched off, a refused
// advice): the buffer then works as before, and nothing is reported.
void advise_huge_pages(void* data, std::size_t size);

} // namespace morvane
