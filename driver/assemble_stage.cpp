#include "driver/assemble_ahead.hpp"

#include <system_error>
#include <utility>

namespace morvane {
namespace {

// Pieces copied and not yet read before the compile waits: bounds the copies in memory.
constexpr std::size_t most_waiting = 8;

} // namespace

std::unique_ptr<assemble_ahead> assemble_ahead::start(std::size_t expected_size, std::size_t longest_piece,
                                                      thread_preparation prepare) {
    std::unique_ptr<assemble_ahead> ahead(new assemble_ahead(expected_size, longest_piece, prepare));
    try {
        ahead->thread_ = std::thread(&assemble_ahead::run, ahead.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ahead;
}

assemble_ahead::~assemble_ahead() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        abandoned_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void assemble_ahead::hand_over(std::string_view piece) {
    if (gave_up() || piece.empty())
        return;
    if (piece.size() > longest_piece_)
        return give_up();
    std::string copy(piece);
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return waiting_.size() < most_waiting || gave_up(); });
        waiting_.push_back(std::move(copy));
    }
    changed_.notify_all();
}

void assemble_ahead::run() {
    // Without room to throw on this thread, the whole text is assembled after the compile.
    if (!prepare_())
        return give_up();
    try {
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [&] { return !waiting_.empty() || last_ || abandoned_ || gave_up(); });
                if (abandoned_ || gave_up() || waiting_.empty())
                    return;
                piece = std::move(waiting_.front());
                waiting_.pop_front();
            }
            changed_.notify_all();
            if (!pieces_.add(piece))
                return give_up();
        }
    } catch (...) {
        // Out of memory for the pieces: the whole text's run after the compile decides.
        give_up();
    }
}

void assemble_ahead::give_up() {
    {
        // Under the lock, so that a compile waiting for room cannot miss it.
        std::lock_guard<std::mutex> guard(lock_);
        gave_up_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

bool assemble_ahead::finish(std::string& image) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        last_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return !gave_up() && pieces_.finish(image);
}

} // namespace morvane
