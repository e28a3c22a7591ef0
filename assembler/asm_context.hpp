// The state of one assembler run that its lexer and parser share: the line counter, the parse
// error flag and where the messages go, with the two messages that the lexer and the parser
// write. Both readers of the assembly text (the hand-written one that asm_assemble runs and the
// generated one that the tests keep as a reference, in tests/assembler/reference) report through
// these helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/diagnostics.hpp"

namespace morvane {

// The line counter and parse error flag of one run. They belong to the run, not to the
// process, so that runs on different threads share nothing.
struct asm_context {
    explicit asm_context(diagnostic_sink& sink_) : sink(&sink_) {}

    std::int32_t line = 1;    // +1 for every NEWLINE token the lexer returns
    bool parse_error = false; // set by the parser at the first syntax error
    diagnostic_sink* sink;    // never null
};

// Reports the script reader's unexpected_character diagnostic for the assembly text, with
// `byte` (a 0 byte is a text of no characters) and the current line.
void asm_report_unexpected(asm_context& ctx, char byte);

// Reports the parser's `message` ("syntax error") with the current line, as the script parser
// does, and sets the parse error flag. `rejected` is the text of the line refused, when the
// parser has it; it becomes the diagnostic's subject.
void asm_report_syntax_error(asm_context& ctx, const char* message, std::string_view rejected = {});

} // namespace morvane
