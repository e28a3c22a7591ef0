// The assembler's entry: assembly text in, bytecode image out. The compile driver calls it
// once per call with the whole assembly text of all scripts.
#pragma once

#include <string>
#include <string_view>

#include "assembler/asm_scanner.hpp"
#include "assembler/encoder.hpp"
#include "support/diagnostics.hpp"

namespace morvane {

// Assembles `text` up to its first 0 byte into `*image` (cleared first; nothing happens when
// `image` is null). After a failure the image is empty and the messages have gone to `sink`:
// the lexer's and parser's ones, then "Failed to initialize\n" or "Error(s) during parsing\n"
// on the out channel.
void asm_assemble(std::string_view text, std::string* image, diagnostic_sink& sink);

// The same with a context prepared by the caller (tests use it to make the scanner's
// allocations fail); its line counter and flag are reset before parsing.
void asm_assemble(std::string_view text, std::string* image, asm_context& ctx);

// Appends the bytecode image of `state`: the header, the name, label, label reference and
// function tables in first-use order, then the code. Offsets count from the image's first byte,
// which is where `image` ended on entry.
void asm_write_image(const assembler_state& state, std::string& image);

// Makes `image` the bytecode image of `state`, as asm_write_image would append it to an empty
// string, taking the state's code rather than copying it: the tables go in front of the code
// in the code's own buffer. The state's code is empty afterwards.
void asm_move_image(assembler_state& state, std::string& image);

} // namespace morvane
