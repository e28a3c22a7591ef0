// Assembling the call's assembly text on a thread of its own while the compile is still
// writing it, so that the assembler keeps pace with the compile instead of starting after it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "assembler/assembler.hpp"
#include "driver/exception_state.hpp"

namespace morvane {

class assemble_ahead {
public:
    // Starts the assembler's thread for a text of about `expected_size` bytes; null when no
    // thread can be started. A piece longer than `longest_piece` is not copied: the assembler
    // gives up, and the whole text is assembled after the compile without a copy. So it does
    // when `prepare` refuses the thread.
    static std::unique_ptr<assemble_ahead> start(std::size_t expected_size, std::size_t longest_piece,
                                                 thread_preparation prepare = prepare_exception_state);

    assemble_ahead(const assemble_ahead&) = delete;
    assemble_ahead& operator=(const assemble_ahead&) = delete;
    // Stops the thread without waiting for the pieces still to be read.
    ~assemble_ahead();

    // Hands over a copy of the next piece of the text, which ends where a declaration's lines
    // end; waits while many pieces are waiting.
    void hand_over(std::string_view piece);
    // Whether the assembler has given up on the pieces: the whole text is then assembled after
    // the compile, and further pieces need not be handed over.
    bool gave_up() const { return gave_up_.load(std::memory_order_relaxed); }
    // After the last piece: waits for the assembler and moves the image into `image`. False
    // when the pieces could not be read cleanly, for asm_assemble to assemble the whole text
    // and say why.
    bool finish(std::string& image);

private:
    assemble_ahead(std::size_t expected_size, std::size_t longest_piece, thread_preparation prepare)
        : longest_piece_(longest_piece), prepare_(prepare), pieces_(expected_size) {}
    void run();
    void give_up();

    const std::size_t longest_piece_;
    const thread_preparation prepare_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_; // under lock_
    bool last_ = false;               // under lock_: no piece will follow
    bool abandoned_ = false;          // under lock_: the call has ended without an image
    std::atomic<bool> gave_up_{false};
    asm_piecewise pieces_;            // the assembler's thread's alone until it is joined
    std::thread thread_;
};

} // namespace morvane
