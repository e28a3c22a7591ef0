// The memory of one run: every allocation the interpreter makes for a program (the value
// stack, the call frames and their locals, the globals, array elements, the text of every
// string it builds) goes through one `vm_memory`, which counts the bytes held and refuses an
// allocation that would take the count past the run's limit. Containers take it as their
// memory resource; a string's text is a `vm_counted_text`, whose bytes count until the last
// value that holds it lets go. What a host passes in (the entry's arguments) and the
// program's own texts (string literals) belong to their owners and do not count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>

namespace morvane {

// Thrown by an allocation that would pass the limit; the interpreter turns it into the run's
// memory limit error. A kind of bad_alloc, so that code that copes with failed allocations
// copes with this one too.
struct vm_memory_exhausted : std::bad_alloc {
    const char* what() const noexcept override { return "memory limit reached"; }
};

class vm_memory : public std::pmr::memory_resource {
public:
    explicit vm_memory(std::uint64_t limit) : limit_(limit) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }
    std::uint64_t peak() const { return peak_; }

    // Counts `bytes` allocated elsewhere (a string's buffer); throws vm_memory_exhausted,
    // counting nothing, when they do not fit.
    void charge(std::size_t bytes);
    void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    const std::uint64_t limit_;
    // Allocations happen on the run's thread only, but a string can outlive its run (as the
    // result, or as a copy a native kept) and be let go on any thread.
    std::atomic<std::uint64_t> used_{0};
    std::uint64_t peak_ = 0; // written by allocations only
};

// The text of a string that the run builds, counted in `memory` (its buffer and the shared
// block that holds it) until the last value lets go of it; the block keeps `memory` alive for
// as long.
std::shared_ptr<const std::string> vm_counted_text(const std::shared_ptr<vm_memory>& memory, std::string text);

} // namespace morvane
