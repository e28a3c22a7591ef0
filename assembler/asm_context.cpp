// The lexer's and the parser's messages.
#include "assembler/asm_context.hpp"


namespace morvane {

namespace {

// The assembler counts lines but not columns.
source_span line_span(std::uint32_t line) { return span_or_line({}, line); }

} // namespace

void asm_report_unexpected(asm_context& ctx, char byte) {
    const auto line = static_cast<std::uint32_t>(ctx.line);
    ctx.sink->report(unexpected_character(diagnostic_origin::assembly, 0, line_span(line), line, byte));
}

void asm_report_syntax_error(asm_context& ctx, const char* message, std::string_view rejected) {
    const auto line = static_cast<std::uint32_t>(ctx.line);
    ctx.sink->report(parse_failure(diagnostic_origin::assembly, 0, line_span(line), line, message, rejected));
    ctx.parse_error = true;
}

} // namespace morvane
