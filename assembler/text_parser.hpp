// The assembler's parser: reads the tokens of text_scanner.hpp and hands every line of the
// assembly text to the encoder as one instruction, in text order. It accepts exactly the
// language of the reference grammar (asm_parser.y) and, like it, stops at the first token that
// no valid text could continue with; the tests run both on the same texts.
#pragma once

#include <string_view>

#include "assembler/asm_context.hpp"
#include "assembler/encoder.hpp"

namespace morvane {

// Parses `text` up to its first 0 byte into `state`; its name keys are views into `text`, which
// must outlive the state. Returns true when the whole text was accepted. At the first syntax error it reports
// "line %d: syntax error\n" through `ctx` (which sets the parse error flag) and returns false;
// the instructions before the error stay in the state. `ctx.line` counts the line ends read.
[[nodiscard]] bool asm_parse_text(std::string_view text, asm_context& ctx, assembler_state& state);

// What the parse of a text handed over in pieces carries from one piece to the next.
struct asm_piece_progress {
    bool instructions = false; // an instruction has been read
    bool line_ends = false;    // a line end has been read
};

// Parses `piece`, one piece of a longer text that goes on after it, into `state`, with its name
// keys copied (the piece may go once this returns). True when the piece was read to its end and
// that end is a line end; the rule for a text's end is not applied. At a syntax error it
// reports as asm_parse_text does and returns false.
[[nodiscard]] bool asm_parse_piece(std::string_view piece, asm_context& ctx, assembler_state& state,
                                   asm_piece_progress& progress);

} // namespace morvane
