// The assemble stage. The call's assembly text is assembled after the last script, or, from a
// long script on, on a thread of its own as the compile writes it, a piece at a time, so that
// the assembler keeps pace with the compile instead of starting after it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "assembler/assembler.hpp"
#include "driver/exception_state.hpp"
#include "support/hand_off.hpp"

namespace morvane {

struct compile_threads;

class assemble_stage {
public:
    explicit assemble_stage(const compile_threads& threads);
    assemble_stage(const assemble_stage&) = delete;
    assemble_stage& operator=(const assemble_stage&) = delete;
    // Stops the assembler's thread without waiting for the pieces still to be read.
    ~assemble_stage();

    // Before a script whose text is to be assembled, where the text to assemble begins in
    // `assembly`: starts the assembler's thread for a script of `script_size` bytes when the
    // script is long enough and no thread has been started or stopped in this call.
    void begin_script(const std::string& assembly, std::size_t assembled_from, std::size_t script_size);
    // After each declaration's compile: hands the new text over in pieces that end where a
    // declaration's lines end.
    void after_declaration(const std::string& assembly);
    // After the last script: the image of assembly[assembled_from...], from the assembler's
    // thread when it read every piece cleanly, else assembled here (after a failure the image
    // is empty and the messages have gone to `sink`). `ahead` tells which it was.
    asm_image finish(const std::string& assembly, std::size_t assembled_from, diagnostic_sink& sink, bool& ahead);

private:
    void hand_over_from(const std::string& assembly, std::size_t at_least);
    void run();
    void stop();

    const compile_threads& threads_;
    // Where the text not yet handed to the assembler's thread begins.
    std::size_t handed_from_ = 0;
    // The assembler's thread has been stopped: the text is assembled after the compile.
    bool stopped_ = false;
    // Copies of the pieces, from the compile to the assembler's thread. The thread closes it
    // when it gives up on the pieces; the compile, when the call ends without an image.
    std::unique_ptr<hand_off<std::string>> pieces_;
    std::unique_ptr<asm_piecewise> reader_; // the assembler's thread's alone until it is joined
    std::thread thread_;
};

} // namespace morvane
