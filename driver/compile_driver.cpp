// One call, as the sequence of its stages. Every object belongs to the call's frame, so each way
// out releases everything, and two calls (on two threads, or one inside the other's consumer)
// share nothing.
#include "driver/compile_driver.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "driver/compile_stage.hpp"
#include "driver/parse_stage.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {

#ifdef MORVANE_DRIVER_PROBES
// Only the threads tests' build of the driver has this; they define it, and are told for each
// call whether its image came from the assembler's thread.
void probe_assembled_ahead(bool ahead);
#endif

namespace {

// Each declaration of each script passes the parse, the listing print and the compile, with the
// assembler taking the compiled text in pieces; after the last script come the assemble, the
// container and the offer. A syntax or compile error ends the call after its script.
void compile_call(std::size_t count, const script_reader& script_at, std::int32_t mode, diagnostic_sink& sink,
                  const container_consumer& consume, const compile_threads& threads) {
    parse_context ctx(sink);
    owned_scanner scanner;
    if (scanner.failed())
        return;
    compile_stage compile(sink, mode, count, threads);

    for (std::size_t i = 0; i < count; ++i) {
        std::string_view text = script_at(i);
        text = text.substr(0, text.find('\0')); // a host's text ends at its first 0 byte
        ctx.reset();
        ctx.script = i;
        sink.begin_script(i);
        if (text.size() > longest_script) {
            refuse_long_script(sink, i);
            return;
        }
        compile.begin_script(i, ctx, text.size());
        // Each declaration is compiled as soon as the parser has built it, so that a script's
        // tree never exists whole. The order of everything the compile writes is that of a walk
        // after the parse; what the symbol table prints meanwhile is held back until the parse
        // has succeeded, since after a syntax error the parser's message must be the only one.
        parse_stage(scanner.get(), text, ctx, compile, text.size() >= threads.parse_ahead_from, threads.prepare_thread);
        if (ctx.parse_error)
            return; // the held refusals go with the visitor
        if (!compile.end_script())
            return;
    }

    sink.begin_assembly();
    bool ahead = false;
    asm_image image = compile.assemble(ahead);
#ifdef MORVANE_DRIVER_PROBES
    probe_assembled_ahead(ahead);
#endif
    const container_bytes container = compile.write_container(std::move(image));
    // The host is handed the container's length as a u32, and the image's length inside it is a
    // u32 field: a container that does not fit (from scripts of some hundred megabytes, whose
    // listings repeat every assembly line) would reach the host cut short, so it is not offered.
    if (container.size() > UINT32_MAX) {
        sink.report(make_diagnostic(diagnostic_code::container_too_large, diagnostic_origin::call, 0, {}, 0,
                                    "the output container would be larger than 4 GiB"));
        return;
    }
    while (!consume(container.view())) {
    }
}

} // namespace

void refuse_long_script(diagnostic_sink& sink, std::size_t script) {
    sink.report(make_diagnostic(diagnostic_code::memory_exhausted, diagnostic_origin::script, script,
                                span_or_line({}, 1), 1, "memory exhausted"));
}

void compile_scripts(std::size_t count, const script_reader& script_at, std::int32_t mode, diagnostic_sink& sink,
                     const container_consumer& consume, const compile_threads& threads) {
    try {
        compile_call(count, script_at, mode, sink, consume, threads);
    } catch (const scanner_failure& failure) {
        // The call's frame is gone by now, and with it all it held.
        sink.write(channel::err, std::string(failure.what()) + "\n");
    }
}

void compile_scripts(std::span<const std::string_view> scripts, std::int32_t mode, diagnostic_sink& sink,
                     const container_consumer& consume, const compile_threads& threads) {
    compile_scripts(
        scripts.size(), [&](std::size_t i) { return scripts[i]; }, mode, sink, consume, threads);
}

} // namespace morvane
