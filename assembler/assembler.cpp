// The assembler driver: one hand-written parse into one state per call, then the image. The
// state keys its names by views into the text, which the caller keeps for the whole call.
#include "assembler/assembler.hpp"

#include "assembler/asm_context.hpp"
#include "assembler/text_parser.hpp"

namespace morvane {

void asm_assemble(std::string_view text, std::string* image, diagnostic_sink& sink) {
    if (image == nullptr)
        return;
    image->clear();
    // The text ends at its first 0 byte, where the parser stops; the limit counts the bytes
    // before it.
    if (text.size() > asm_longest_text && text.substr(0, text.find('\0')).size() > asm_longest_text) {
        sink.report(make_diagnostic(diagnostic_code::assembly_too_long, diagnostic_origin::assembly, 0, {}, 0,
                                    "Failed to initialize"));
        return;
    }
    asm_context ctx(sink);
    assembler_state state;
    state.reserve_for_text(text.size()); // a 0 byte early in a long text is rare
    if (!asm_parse_text(text, ctx, state)) {
        sink.report(make_diagnostic(diagnostic_code::assembly_rejected, diagnostic_origin::assembly, 0, {}, 0,
                                    "Error(s) during parsing"));
        return;
    }
    asm_move_image(state, *image);
}

asm_piecewise::asm_piecewise(std::size_t expected_size) : ctx_(said_) { state_.reserve_for_text(expected_size); }

bool asm_piecewise::add(std::string_view piece) {
    if (!clean_)
        return false;
    size_ += piece.size();
    // A 0 byte ends the whole text, and anything said needs the whole text's account.
    clean_ = size_ <= asm_longest_text && piece.find('\0') == std::string_view::npos &&
             asm_parse_piece(piece, ctx_, state_, progress_) && said_.empty();
    return clean_;
}

bool asm_piecewise::finish(std::string& image) {
    // A text of line ends alone is refused at its end, and one with nothing at all is left to
    // the whole text's run too.
    if (!clean_ || !progress_.instructions)
        return false;
    asm_move_image(state_, image);
    return true;
}

} // namespace morvane
