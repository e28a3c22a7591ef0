// The reference assembler: the generated lexer (asm_lexer.l) and parser (asm_parser.y) driving
// the same encoder and image writer as asm_assemble. Only the tests link it: they run it beside
// asm_assemble and expect the same images and the same messages in the same order.
// It lives under tests/ so that no library a host loads carries it or its seam.
#pragma once

#include <string>
#include <string_view>

#include "tests/assembler/reference/asm_scanner.hpp"
#include "support/diagnostics.hpp"

namespace morvane {

// Behaves as asm_assemble.
void asm_assemble_reference(std::string_view text, std::string* image, diagnostic_sink& sink);

// The same with a context prepared by the caller (tests use it to make the scanner's
// allocations fail); its line counter and flag are reset before parsing.
void asm_assemble_reference(std::string_view text, std::string* image, reference_context& ctx);

} // namespace morvane
