// The stages of a call after the parse, on the caller's thread: the compile of each printed
// declaration into the call's assembly text, then, after the last script, the assemble and the
// container. The listings and the symbols the container is made of are the visitor's until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/assemble_stage.hpp"
#include "driver/parse_stage.hpp"
#include "formats/output_container.hpp"
#include "symops/symops_visitor.hpp"

namespace morvane {

struct compile_threads;

class compile_stage {
public:
    // For a call of `count` scripts; with `mode` 1 only the last script's text is assembled.
    compile_stage(diagnostic_sink& sink, std::int32_t mode, std::size_t count, const compile_threads& threads);

    // Before script `index`, of `script_size` bytes, is parsed with `ctx`.
    void begin_script(std::size_t index, parse_context& ctx, std::size_t script_size);
    void compile(parsed_declaration& declaration);
    // Once the script has parsed: reports its compile errors; false when there were any.
    [[nodiscard]] bool end_script();

    // After the last script: the image of the text to be assembled. `ahead` tells whether it
    // came from the assembler's thread.
    asm_image assemble(bool& ahead);
    // Then the container of `image`, the listings and the global symbols, a long one in two
    // halves at once. The call's text and listings go into it: nothing is compiled after it.
    container_bytes write_container(asm_image image);

private:
    diagnostic_sink& sink_;
    const std::int32_t mode_;
    const std::size_t count_;
    const compile_threads& threads_;
    std::string assembly_;
    // Writes to assembly_. It goes once it has handed over what the container is made of: its
    // symbol tables are not held beside the container.
    std::optional<symops_visitor> visitor_;
    // Where the text to assemble begins. With mode 1 only the last script's text is assembled;
    // the earlier text stays in the buffer rather than being emptied away, because the listings
    // of earlier scripts refer to it.
    std::size_t assembled_from_ = 0;
    assemble_stage assembler_; // reads copies of assembly_, and stops before it goes
};

} // namespace morvane
