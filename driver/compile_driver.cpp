// One call: parse and compile each script with one symops_visitor, through its compile steps,
// assemble the collected text, build the container and offer it. Every object belongs to this function's frame, so each way
// out releases everything, and two calls (on two threads, or one inside the other's consumer)
// share nothing.
#include "driver/compile_driver.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "driver/assemble_ahead.hpp"
#include "driver/parse_ahead.hpp"
#include "formats/output_container.hpp"
#include "support/scanner_failure.hpp"
#include "symops/symops_visitor.hpp"

namespace morvane {
namespace {

// Owns a scanner instance for the length of a call.
class scanner_instance {
public:
    scanner_instance() { failed_ = create_scanner(&scanner_) != 0; }
    ~scanner_instance() {
        if (!failed_)
            destroy_scanner(scanner_);
    }
    scanner_instance(const scanner_instance&) = delete;
    scanner_instance& operator=(const scanner_instance&) = delete;

    bool failed() const { return failed_; }
    script_scanner get() const { return scanner_; }

private:
    script_scanner scanner_ = nullptr;
    bool failed_ = true;
};

void compile_call(std::size_t count, const script_reader& script_at, std::int32_t mode, diagnostic_sink& sink,
                  const container_consumer& consume, const compile_threads& threads) {
    parse_context ctx(sink);
    scanner_instance scanner;
    if (scanner.failed())
        return;

    std::string assembly;
    symops_visitor visitor(sink, &assembly);
    // Where the text to assemble begins. With mode 1 only the last walked script's text is
    // assembled; the earlier text stays in the buffer rather than being emptied away, because
    // the listings of earlier scripts refer to it.
    std::size_t assembled_from = 0;
    // The assembler's thread, once started, and where the text not yet handed to it begins.
    std::unique_ptr<assemble_ahead> assembling;
    std::size_t handed_from = 0;
    bool assemble_after = false; // the thread has been stopped: the text is assembled after the compile
    const auto hand_over_from = [&](std::size_t at_least) {
        if (assembling && assembly.size() - handed_from >= at_least) {
            assembling->hand_over(std::string_view(assembly).substr(handed_from));
            handed_from = assembly.size();
        }
    };
    const declaration_walk compile = [&](ast_statement& declaration, const printed_listing* listing) {
        visitor.compile(declaration, listing);
        // A text about to outgrow the room reserved for it is much longer than its script (long
        // chains, long literals) and will be copied into more room: the assembler's tables are
        // not kept beside both copies, and the whole text is assembled after the compile.
        if (assembling && assembly.size() > assembly.capacity() / 4 * 3) {
            assembling.reset();
            assemble_after = true;
        }
        hand_over_from(threads.assembly_piece);
    };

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

        if (mode == 1)
            assembled_from = assembly.size();
        // The text grows to three to five times the script; room for it up front saves copying
        // it as it grows (pages that are never written are never touched).
        assembly.reserve(assembly.size() + 6 * text.size());
        visitor.begin_script(i, ctx, text.size());
        // Only the text to be assembled goes to the assembler: with mode 1 the last script's.
        if (!assembling && !assemble_after && text.size() >= threads.assemble_ahead_from &&
            (mode != 1 || i + 1 == count)) {
            // The text so far and about four times this script: the rest is rarely longer.
            assembling = assemble_ahead::start(assembly.size() - assembled_from + 4 * text.size(),
                                               threads.longest_assembly_piece, threads.prepare_thread);
            handed_from = assembled_from;
        }

        // Each declaration is compiled as soon as the parser has built it, so that a script's
        // tree never exists whole. The order of everything the compile writes is that of a walk
        // after the parse; what the symbol table prints meanwhile is held back until the parse
        // has succeeded, since after a syntax error the parser's message must be the only one.
        script_scan_buffer buffer = scan_bytes(text.data(), text.size(), scanner.get());
        parse_and_walk(scanner.get(), ctx, compile, text.size() >= threads.parse_ahead_from, threads.prepare_thread);
        delete_buffer(buffer, scanner.get());
        if (ctx.parse_error)
            return; // the held refusals go with the visitor
        const error_list errors = visitor.take_diagnostics();
        if (!errors.empty()) {
            for (const diagnostic& d : errors.values())
                sink.report(d);
            return;
        }
    }

    sink.begin_assembly();
    std::string image;
    hand_over_from(1);
    const bool ahead = assembling && assembling->finish(image);
    assembling.reset();
    if (threads.assembled_ahead != nullptr)
        *threads.assembled_ahead = ahead;
    if (!ahead) {
        // The assembler's refusal of a line gets the place of the construct it was written for.
        amending_sink placing(sink, [&](diagnostic& d) { visitor.place_assembler_refusal(d, assembled_from); });
        asm_assemble(std::string_view(assembly).substr(assembled_from), &image, placing);
    }

    std::string container;
    compiled_listings listings = visitor.finish();
    write_container_consuming(container, std::move(image), listings.listings, listings.sources, assembly,
                              listings.symbols);
    // The host is handed the container's length as a u32, and the image's length inside it is a
    // u32 field: a container that does not fit (from scripts of some hundred megabytes, whose
    // listings repeat every assembly line) would reach the host cut short, so it is not offered.
    if (container.size() > UINT32_MAX) {
        sink.report(make_diagnostic(diagnostic_code::container_too_large, diagnostic_origin::call, 0, {}, 0,
                                    "the output container would be larger than 4 GiB"));
        return;
    }
    while (!consume(container)) {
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
