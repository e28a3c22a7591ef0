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
        sink.write(channel::out, "Failed to initialize\n");
        return;
    }
    asm_context ctx(sink);
    assembler_state state;
    state.reserve_for_text(text.size()); // a 0 byte early in a long text is rare
    if (!asm_parse_text(text, ctx, state)) {
        sink.write(channel::out, "Error(s) during parsing\n");
        return;
    }
    asm_move_image(state, *image);
}

} // namespace morvane
