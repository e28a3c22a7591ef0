// The assembler driver: one hand-written parse into one state per call, then the image, whose
// header and tables the image format's writer lays out from the state's tables. The state keys
// its names by views into the text, which the caller keeps for the whole call.
#include "assembler/assembler.hpp"

#include <algorithm>
#include <vector>

#include "assembler/asm_context.hpp"
#include "assembler/text_parser.hpp"
#include "formats/image.hpp"

namespace morvane {

void asm_refuse_long_text(diagnostic_sink& sink) {
    sink.report(make_diagnostic(diagnostic_code::assembly_too_long, diagnostic_origin::assembly, 0, {}, 0,
                                "Failed to initialize"));
}

bool asm_assemble(std::string_view text, asm_image& image, diagnostic_sink& sink) {
    image = asm_image();
    // The text ends at its first 0 byte, where the parser stops; the limit counts the bytes
    // before it.
    if (text.size() > asm_longest_text && text.substr(0, text.find('\0')).size() > asm_longest_text) {
        asm_refuse_long_text(sink);
        return false;
    }
    asm_context ctx(sink);
    assembler_state state;
    state.reserve_for_text(text.size()); // a 0 byte early in a long text is rare
    if (!asm_parse_text(text, ctx, state)) {
        sink.report(make_diagnostic(diagnostic_code::assembly_rejected, diagnostic_origin::assembly, 0, {}, 0,
                                    "Error(s) during parsing"));
        return false;
    }
    image = asm_image(state);
    return true;
}

void asm_assemble(std::string_view text, std::string* image, diagnostic_sink& sink) {
    if (image == nullptr)
        return;
    image->clear();
    asm_image assembled;
    if (asm_assemble(text, assembled, sink))
        *image = assembled.release_bytes();
}

asm_piecewise::asm_piecewise(std::size_t expected_size) : ctx_(said_) { state_.reserve_for_text(expected_size); }

bool asm_piecewise::add(std::string_view piece) {
    if (!clean_)
        return false;
    size_ += piece.size();
    // A 0 byte ends the whole text, and anything said needs the whole text's account.
    clean_ = size_ <= asm_longest_text && piece.find('\0') == std::string_view::npos &&
             asm_parse_piece(piece, ctx_, state_, progress_) && said_.empty();
    return clean_;
}

bool asm_piecewise::finish(asm_image& image) {
    // A text of line ends alone is refused at its end, and one with nothing at all is left to
    // the whole text's run too.
    if (!clean_ || !progress_.instructions)
        return false;
    image = asm_image(state_);
    return true;
}

namespace {

// The state's tables as the image stores them, with the lists the state does not keep in that
// form; the uses and the function starts are taken from the state.
std::unique_ptr<image_table_lists> take_table_lists(assembler_state& state) {
    auto lists = std::make_unique<image_table_lists>();
    // A name is never longer than its raw text, which has its quotes besides.
    std::size_t raw_size = 0;
    for (const name_entry& entry : state.names.in_order())
        raw_size += entry.key.size();
    lists->name_texts.reserve(raw_size + state.names.size());
    lists->name_sizes.reserve(state.names.size());
    for (const name_entry& entry : state.names.in_order()) {
        const std::size_t before = lists->name_texts.size();
        asm_append_unescaped_name(entry.key, lists->name_texts);
        lists->name_texts.push_back('\0');
        lists->name_sizes.push_back(static_cast<std::uint32_t>(lists->name_texts.size() - before));
    }
    lists->labels.reserve(state.labels.definitions().size());
    for (std::uint32_t defined : state.labels.definitions()) {
        const label_entry& entry = state.labels.in_order()[defined];
        lists->labels.push_back({entry.number, entry.position});
    }
    state.labels.drop_definitions(); // before the numbers are listed beside the entries
    lists->label_numbers.reserve(state.labels.size());
    for (const label_entry& entry : state.labels.in_order())
        lists->label_numbers.push_back(entry.number);
    state.labels.drop_entries(); // the lists hold all of them that the image needs
    lists->name_uses = std::move(state.names.uses_to_consume());
    lists->label_uses = std::move(state.labels.uses_to_consume());
    lists->functions = std::move(state.function_starts);
    return lists;
}

} // namespace

asm_image::asm_image(assembler_state& state) {
    // The look-up indexes are a large part of the tables of a long text: they go before the
    // image's own tables are laid out beside the entries and uses.
    state.names.drop_index();
    state.labels.drop_index();
    parts_.tables = take_table_lists(state);
    parts_.code = state.code.release();
}

std::string asm_image::release_bytes() {
    // The tables go in front of the code: the image is written whole into a string of its size.
    std::string image(image_parts_size(parts_), '\0');
    image_store_parts(parts_, image.data());
    return image;
}

} // namespace morvane
