// The reference assembler driver: one generated scanner, one generated parse and one state per
// call, all released before it returns.
#include "tests/assembler/reference/reference_assembler.hpp"

#include "tests/assembler/reference/asm_parser.hpp"
#include "assembler/assembler.hpp"

namespace morvane {

void asm_assemble_reference(std::string_view text, std::string* image, diagnostic_sink& sink) {
    reference_context ctx(sink);
    asm_assemble_reference(text, image, ctx);
}

void asm_assemble_reference(std::string_view text, std::string* image, reference_context& ctx) {
    if (image == nullptr)
        return;
    image->clear();
    text = text.substr(0, text.find('\0'));
    asm_scanner scanner = nullptr;
    if (text.size() > asm_longest_text || asm_create_scanner(&scanner, ctx) != 0) {
        ctx.sink->write(channel::out, "Failed to initialize\n");
        return;
    }
    assembler_state state;
    ctx.line = 1;
    ctx.parse_error = false;
    yy_buffer_state* buffer = asm_scan_bytes(text.data(), static_cast<int>(text.size()), scanner);
    // The flag, not the result, tells the outcome: it is set exactly when a message was printed.
    (void)asm_parse(scanner, ctx, state);
    asm_delete_buffer(buffer, scanner);
    if (ctx.parse_error)
        ctx.sink->write(channel::out, "Error(s) during parsing\n");
    else
        asm_write_image(state, *image);
    asm_destroy_scanner(scanner);
}

} // namespace morvane
