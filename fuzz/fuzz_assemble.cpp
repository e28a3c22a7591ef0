// The assembler on any text. An image that comes out decodes and disassembles, and assembling
// the disassembly gives the same bytes; no image means the assembler said why.
#include <string>

#include "assembler/assembler.hpp"
#include "assembler/disassembler.hpp"
#include "formats/image.hpp"
#include "fuzz_support.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fuzz::discarding_sink sink;
    sink.begin_assembly();
    std::string image;
    asm_assemble(fuzz::as_text(data, size), &image, sink);
    if (image.empty()) {
        fuzz::check(sink.assembler_failed, "no image without the assembler's failure message");
        return 0;
    }
    image_read_result decoded = asm_read_image(image);
    fuzz::check(decoded.ok(), "an assembled image decodes", decoded.error);
    disassembly text = asm_disassemble(decoded.image);
    fuzz::check(text.ok(), "an assembled image disassembles", text.error);

    fuzz::discarding_sink again_sink;
    std::string again;
    asm_assemble(text.text, &again, again_sink);
    fuzz::check(again == image, "the disassembly assembles to the same bytes", text.text);
    return 0;
}
