// The compile loop behind ext_symops: scripts in, one output container out. The command-line
// tool calls it directly with its own diagnostic sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "driver/exception_state.hpp"
#include "frontend/script_scanner.hpp"
#include "support/diagnostics.hpp"

namespace morvane {

// Gives the text of script i; it is asked for each script only when that script is compiled,
// so scripts after the first faulty one are never read.
using script_reader = std::function<std::string_view(std::size_t index)>;

// Offered the container until it returns true; the bytes are valid only during the call.
using container_consumer = std::function<bool(std::string_view container)>;

// How a call spreads its work over threads. The output never depends on it; tests lower the
// thresholds to run every path on small scripts.
struct compile_threads {
    // Scripts at least this long are parsed on a thread of their own while the caller's thread
    // compiles what has been parsed. Below it a thread costs more than it saves, and a call with
    // thousands of small scripts should start none.
    std::size_t parse_ahead_from = std::size_t{64} << 10;
    // From the first script at least this long that is to be assembled, the assembly text is
    // assembled on a thread of its own as the compile writes it,
    std::size_t assemble_ahead_from = std::size_t{64} << 10;
    // in pieces of at least this many bytes, each ending where a declaration's lines end,
    std::size_t assembly_piece = std::size_t{256} << 10;
    // unless one declaration writes more than this (a function of some tens of megabytes): its
    // text is not copied, and the whole text is assembled after the compile.
    std::size_t longest_assembly_piece = std::size_t{64} << 20;
    // A container at least this long is written in two halves at once, the second on a thread of
    // its own: after the last declaration, the writing is the caller's thread's alone otherwise.
    std::size_t write_beside_from = std::size_t{8} << 20;
    // Run first on each thread the call starts; when it refuses, that thread's work is done on
    // the caller's thread.
    thread_preparation prepare_thread = prepare_exception_state;
};

// Reports the refusal of script `script` as longer than longest_script ("line 1: memory
// exhausted"), for the compile and for a caller that refuses such a file before reading it.
void refuse_long_script(diagnostic_sink& sink, std::size_t script = 0);

// Compiles `count` scripts in order with one symbol table. Each text ends at its first 0 byte,
// as a host's does; a text longer than longest_script is refused by refuse_long_script. A syntax
// or compile error in a script ends the call after its messages, without a container.
// Otherwise the collected assembly text is assembled (after an assembler failure the image is
// empty) and the container is offered to `consume`. With `mode` 1 only the last script's
// assembly text is assembled.
// When the scanner finds no memory for a script's buffer, its message ("out of dynamic memory in
// yy_scan_bytes()") ends the call on the err channel, without a container.
void compile_scripts(std::size_t count, const script_reader& script_at, std::int32_t mode, diagnostic_sink& sink,
                     const container_consumer& consume, const compile_threads& threads = {});

// The same over texts already in memory.
void compile_scripts(std::span<const std::string_view> scripts, std::int32_t mode, diagnostic_sink& sink,
                     const container_consumer& consume, const compile_threads& threads = {});

} // namespace morvane
