// Counting a run's memory.
#include "vm/memory.hpp"

#include <algorithm>

namespace morvane {

void vm_memory::charge(std::size_t bytes) {
    const std::uint64_t now = used_.load(std::memory_order_relaxed);
    if (bytes > limit_ - std::min(now, limit_))
        throw vm_memory_exhausted();
    used_.fetch_add(bytes, std::memory_order_relaxed);
    if (now + bytes > peak_)
        peak_ = now + bytes;
}

void* vm_memory::do_allocate(std::size_t bytes, std::size_t alignment) {
    charge(bytes);
    try {
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    } catch (...) {
        release(bytes);
        throw;
    }
}

void vm_memory::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    release(bytes);
}

namespace {

// A text with its bytes counted: the shared block that holds it and, unless the text is short
// enough to live inside the string itself, its buffer. It keeps the run's memory alive, so
// that it can give its bytes back even after the run.
class text_block {
public:
    text_block(std::shared_ptr<vm_memory> memory, std::string text)
        : memory_(std::move(memory)), text_(std::move(text)),
          bytes_(shared_header + sizeof(text_block) + buffer_bytes(text_)) {
        memory_->charge(bytes_);
    }
    text_block(const text_block&) = delete;
    text_block& operator=(const text_block&) = delete;
    ~text_block() { memory_->release(bytes_); }

    const std::string& text() const { return text_; }

private:
    // What the shared block keeps beside this object: the reference counts and the pointer
    // that finds its destructor.
    static constexpr std::size_t shared_header = 2 * sizeof(void*);

    static std::size_t buffer_bytes(const std::string& text) {
        return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
    }

    const std::shared_ptr<vm_memory> memory_;
    const std::string text_;
    const std::size_t bytes_;
};

} // namespace

std::shared_ptr<const std::string> vm_counted_text(const std::shared_ptr<vm_memory>& memory, std::string text) {
    auto block = std::make_shared<const text_block>(memory, std::move(text));
    const std::string* shared = &block->text();
    return std::shared_ptr<const std::string>(std::move(block), shared);
}

} // namespace morvane
