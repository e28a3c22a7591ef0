// The image reader and the disassembler on any bytes. Neither may crash; whatever the
// disassembler accepts, it accepts because its text assembles back to exactly these bytes.
#include <string>

#include "assembler/assembler.hpp"
#include "assembler/disassembler.hpp"
#include "formats/image.hpp"
#include "fuzz_support.hpp"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    image_read_result decoded = asm_read_image(bytes);
    disassembly text = asm_disassemble(bytes);
    if (!decoded.ok()) {
        fuzz::check(!text.ok(), "the disassembler refuses what the reader refuses");
        return 0;
    }
    if (!text.ok())
        return 0; // a well-formed image that no assembly text gives
    fuzz::discarding_sink sink;
    std::string image;
    asm_assemble(text.text, &image, sink);
    fuzz::check(image == bytes, "an accepted image reassembles to the same bytes", text.text);
    return 0;
}
