// The lexer's and the parser's messages.
#include "assembler/asm_context.hpp"

#include <string>

namespace morvane {

void asm_report_unexpected(asm_context& ctx, char byte) {
    std::string message = "Unexpected character \"";
    if (byte != '\0')
        message.push_back(byte);
    message += "\" at line ";
    message += std::to_string(ctx.line);
    message += "\n";
    ctx.sink->write(channel::out, message);
}

void asm_report_syntax_error(asm_context& ctx, const char* message) {
    std::string line = "line ";
    line += std::to_string(ctx.line);
    line += ": ";
    line += message;
    line += "\n";
    ctx.sink->write(channel::err, line);
    ctx.parse_error = true;
}

} // namespace morvane
