#include "driver/assemble_stage.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "driver/compile_driver.hpp"

namespace morvane {
namespace {

// Pieces copied and not yet read before the compile waits: bounds the copies in memory.
constexpr std::size_t most_waiting = 8;

} // namespace

assemble_stage::assemble_stage(const compile_threads& threads) : threads_(threads) {}

assemble_stage::~assemble_stage() { stop(); }

void assemble_stage::stop() {
    if (thread_.joinable()) {
        pieces_->close();
        thread_.join();
    }
    pieces_.reset();
    reader_.reset();
}

void assemble_stage::begin_script(const std::string& assembly, std::size_t assembled_from,
                                  std::size_t script_size) {
    if (pieces_ || stopped_ || script_size < threads_.assemble_ahead_from)
        return;
    pieces_ = std::make_unique<hand_off<std::string>>(most_waiting);
    // The text so far and about four times this script: the rest is rarely longer.
    reader_ = std::make_unique<asm_piecewise>(assembly.size() - assembled_from + 4 * script_size);
    try {
        thread_ = std::thread(&assemble_stage::run, this);
    } catch (const std::system_error&) {
        stop(); // a later script may find a thread
        return;
    }
    handed_from_ = assembled_from;
}

void assemble_stage::after_declaration(const std::string& assembly) {
    if (!pieces_)
        return;
    // A text about to outgrow the room reserved for it is much longer than its script (long
    // chains, long literals) and will be copied into more room: the assembler's tables are not
    // kept beside both copies, and the whole text is assembled after the compile.
    if (assembly.size() > assembly.capacity() / 4 * 3) {
        stop();
        stopped_ = true;
        return;
    }
    hand_over_from(assembly, threads_.assembly_piece);
}

void assemble_stage::hand_over_from(const std::string& assembly, std::size_t at_least) {
    if (assembly.size() - handed_from_ < at_least)
        return;
    const std::string_view piece = std::string_view(assembly).substr(handed_from_);
    handed_from_ = assembly.size();
    if (piece.empty() || pieces_->closed())
        return;
    // A piece this long (one declaration of some tens of megabytes) is not copied: the whole
    // text is assembled after the compile without a copy.
    if (piece.size() > threads_.longest_assembly_piece)
        return pieces_->close();
    std::string copy(piece);
    // Refused once the assembler has given up, and the whole text's run then decides.
    static_cast<void>(pieces_->give(copy));
}

void assemble_stage::run() {
    // Without room to throw on this thread, the whole text is assembled after the compile.
    if (!threads_.prepare_thread())
        return pieces_->close();
    try {
        while (std::optional<std::string> piece = pieces_->take()) {
            if (!reader_->add(*piece))
                return pieces_->close();
        }
    } catch (...) {
        // Out of memory for the pieces: the whole text's run after the compile decides.
        pieces_->close();
    }
}

asm_image assemble_stage::finish(const std::string& assembly, std::size_t assembled_from, diagnostic_sink& sink,
                                 bool& ahead) {
    asm_image image;
    ahead = false;
    if (pieces_) {
        hand_over_from(assembly, 1);
        pieces_->finish();
        thread_.join();
        ahead = !pieces_->closed() && reader_->finish(image);
        stop(); // the reader's tables go before the whole text's run makes its own
    }
    if (!ahead)
        asm_assemble(std::string_view(assembly).substr(assembled_from), image, sink);
    return image;
}

} // namespace morvane
