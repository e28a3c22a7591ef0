// The assembler's entry: assembly text in, bytecode image out. The compile driver calls it
// once per call with the whole assembly text of all scripts.
#pragma once

#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "assembler/asm_context.hpp"
#include "assembler/encoder.hpp"
#include "assembler/text_parser.hpp"
#include "formats/image_tables.hpp"
#include "support/diagnostics.hpp"

namespace morvane {

// The longest text that is assembled; a longer one is refused with "Failed to initialize\n".
// The reference lexer counts its buffer in an int and ends it with two 0 bytes, and both
// readers refuse the same texts.
inline constexpr std::size_t asm_longest_text = INT_MAX - 2;

// Writes the refusal of a text longer than asm_longest_text, for asm_assemble and for a caller
// that refuses such a file before reading it.
void asm_refuse_long_text(diagnostic_sink& sink);

// An assembled image whose header and tables are not laid out yet: the state's code, and its
// tables in the form the image's writer takes them (image_parts), so that a caller can lay the
// image out where it is to go (the output container) without making it apart first. Empty, it
// is the empty image of a failed run.
class asm_image {
public:
    asm_image() = default;
    // Takes the state's code and tables; the state is left empty.
    explicit asm_image(assembler_state& state);

    // For the image's writer, which consumes them.
    image_parts& parts() { return parts_; }
    // The image's bytes, the tables in front of the code; the image is empty afterwards.
    std::string release_bytes();

private:
    image_parts parts_;
};

// Assembles `text` up to its first 0 byte into `*image` (cleared first; nothing happens when
// `image` is null). After a failure the image is empty and the messages have gone to `sink`:
// the lexer's and parser's ones, then "Failed to initialize\n" or "Error(s) during parsing\n"
// on the out channel. The state that the run builds refers into `text` and ends with the call.
void asm_assemble(std::string_view text, std::string* image, diagnostic_sink& sink);
// The same into an image whose tables are still apart; false after a failure, the image empty.
bool asm_assemble(std::string_view text, asm_image& image, diagnostic_sink& sink);

// Assembles a text that is handed over a piece at a time while the rest is still being written,
// so that the assembling can keep pace with the compile. It delivers an image only when the
// pieces together are a text that asm_assemble would accept without a word; for any other
// text it gives up as soon as it can tell, and the caller assembles the whole text with
// asm_assemble, which says what is wrong. The image, when there is one, is the one asm_assemble
// would write: the name and label tables follow first uses in text order either way.
class asm_piecewise {
public:
    // `expected_size` is about how long the whole text will be: room for what it makes is
    // reserved up front (room that is never written costs address space, not memory).
    explicit asm_piecewise(std::size_t expected_size = 0);
    asm_piecewise(const asm_piecewise&) = delete;
    asm_piecewise& operator=(const asm_piecewise&) = delete;

    // Reads the next piece, which should end where a line of the whole text ends. Keeps nothing
    // of it. False from the first piece that could not be read cleanly on.
    bool add(std::string_view piece);
    // After the last piece: true when every piece was read cleanly and they held an
    // instruction; `image` is then the image.
    bool finish(asm_image& image);

private:
    capture_sink said_;
    asm_context ctx_;
    assembler_state state_;
    asm_piece_progress progress_;
    std::size_t size_ = 0;
    bool clean_ = true;
};

} // namespace morvane
