#include "driver/compile_stage.hpp"

#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "driver/compile_driver.hpp"
#include "formats/output_container.hpp"

namespace morvane {
namespace {

// Writes the container's second half on a thread of its own while this one writes the first.
// When that thread cannot be started, or cannot run, this one writes both, with the same bytes.
void write_in_halves(container_writer& writer, thread_preparation prepare) {
    writer.split_in_halves();
    std::atomic<bool> second_written{false};
    {
        std::jthread second; // joined before the second half is looked at again
        try {
            second = std::jthread([&] {
                if (prepare()) {
                    writer.write_half(1);
                    second_written.store(true, std::memory_order_release);
                }
            });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        writer.write_half(0);
    }
    if (!second_written.load(std::memory_order_acquire))
        writer.write_half(1);
}

} // namespace

compile_stage::compile_stage(diagnostic_sink& sink, std::int32_t mode, std::size_t count,
                             const compile_threads& threads)
    : sink_(sink), mode_(mode), count_(count), threads_(threads), visitor_(std::in_place, sink, &assembly_), assembler_(threads) {}

void compile_stage::begin_script(std::size_t index, parse_context& ctx, std::size_t script_size) {
    const bool assembled = mode_ != 1 || index + 1 == count_;
    if (mode_ == 1)
        assembled_from_ = assembly_.size();
    // The text grows to three to five times the script; room for it up front saves copying it
    // as it grows (pages that are never written are never touched).
    assembly_.reserve(assembly_.size() + 6 * script_size);
    visitor_->begin_script(index, ctx, script_size);
    if (assembled)
        assembler_.begin_script(assembly_, assembled_from_, script_size);
}

void compile_stage::compile(parsed_declaration& declaration) {
    visitor_->compile(*declaration.node, declaration.listing);
    assembler_.after_declaration(assembly_);
}

bool compile_stage::end_script() {
    const error_list errors = visitor_->take_diagnostics();
    for (const diagnostic& d : errors.values())
        sink_.report(d);
    return errors.empty();
}

asm_image compile_stage::assemble(bool& ahead) {
    // The assembler's refusal of a line gets the place of the construct it was written for.
    amending_sink placing(sink_, [&](diagnostic& d) { visitor_->place_assembler_refusal(d, assembled_from_); });
    return assembler_.finish(assembly_, assembled_from_, placing, ahead);
}

container_bytes compile_stage::write_container(asm_image image) {
    compiled_listings listings = visitor_->finish();
    // Its blocks are handed back to the system with the records' as the container is written.
    visitor_.reset();
    container_writer writer(std::move(image.parts()), listings.listings, listings.sources, assembly_,
                            listings.symbols);
    if (writer.size() >= threads_.write_beside_from) {
        write_in_halves(writer, threads_.prepare_thread);
    } else {
        writer.write_half(0);
        writer.write_half(1);
    }
    return writer.take();
}

} // namespace morvane
