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

} // namespace morvane
