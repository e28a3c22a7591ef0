// The reference assembler driver: one generated scanner, one generated parse and one state per
// call, all released before it returns.
#include "tests/assembler/reference/reference_assembler.hpp"

#include "tests/assembler/reference/asm_parser.hpp"
#include "assembler/assembler.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {

void asm_assemble_reference(std::string_view text, std::string* image, diagnostic_sink& sink) {
    reference_context ctx(sink);
    asm_assemble_reference(text, image, ctx);
}

namespace {

// Owns a scanner instance for the length of a run, whichever way the run ends.
class scanner_instance {
public:
    scanner_instance() = default;
    ~scanner_instance() {
        if (scanner != nullptr)
            asm_destroy_scanner(scanner);
    }
    scanner_instance(const scanner_instance&) = delete;
    scanner_instance& operator=(const scanner_instance&) = delete;

    asm_scanner scanner = nullptr;
};

void assemble(std::string_view text, std::string& image, reference_context& ctx) {
    scanner_instance instance;
    if (text.size() > asm_longest_text || asm_create_scanner(&instance.scanner, ctx) != 0) {
        ctx.sink->write(channel::out, "Failed to initialize\n");
        return;
    }
    assembler_state state;
    ctx.line = 1;
    ctx.parse_error = false;
    yy_buffer_state* buffer = asm_scan_text(text.data(), text.size(), instance.scanner);
    // The flag, not the result, tells the outcome: it is set exactly when a message was printed.
    (void)asm_parse(instance.scanner, ctx, state);
    asm_delete_buffer(buffer, instance.scanner);
    if (ctx.parse_error) {
        ctx.sink->write(channel::out, "Error(s) during parsing\n");
    } else {
        image = asm_image(state).release_bytes();
        // The image keeps the code buffer's room (256 KiB at least); the comparisons run the
        // reference on thousands of small texts beside the product, and would hold both rooms.
        image.shrink_to_fit();
    }
}

} // namespace

void asm_assemble_reference(std::string_view text, std::string* image, reference_context& ctx) {
    if (image == nullptr)
        return;
    image->clear();
    try {
        assemble(text.substr(0, text.find('\0')), *image, ctx);
    } catch (const scanner_failure& failure) {
        ctx.sink->write(channel::err, std::string(failure.what()) + "\n");
    }
}

} // namespace morvane
