// Container writer and reader. Every number is a little-endian u32 (formats/bytes.hpp); texts
// end in a 0 byte and have no length prefix.
#include "formats/output_container.hpp"

#include <algorithm>
#include <utility>

#include "formats/bytes.hpp"
#include "support/page_release.hpp"

namespace morvane {

namespace {

constexpr char container_magic[4] = {'1', 'o', 'a', 'f'};

// The container's layout of one record, one function's listing and the symbol section, each
// written into room laid out beforehand; each returns the byte after what it wrote.
char* store_record(char* at, std::string_view source, std::uint32_t first_line, std::uint32_t line_count,
                   std::string_view assembly) {
    at = store_text(at, source);
    at = store_u32(store_u32(at, first_line), line_count);
    return store_text(at, assembly);
}

char* store_listing(char* at, const std::string& name, const function_listing& listing, std::string_view sources,
                    std::string_view output) {
    at = store_u32(store_text(at, name), static_cast<std::uint32_t>(listing.size()));
    for_each_record(listing, sources, output, [&](const listed_record& r, std::string_view source, std::string_view text) {
        at = store_record(at, source, r.first_line, r.line_count, text);
    });
    return at;
}

char* store_symbols(char* at, const std::vector<container_symbol>& symbols) {
    at = store_u32(at, static_cast<std::uint32_t>(symbols.size()));
    for (const container_symbol& symbol : symbols) {
        at = store_text(at, symbol.name);
        *at++ = static_cast<char>(symbol.constant ? 1 : 0);
        *at++ = static_cast<char>(symbol.type_code);
    }
    return at;
}

// Bytes taken by one text as the container stores it, and by the fixed part of one record.
constexpr std::size_t text_size(std::size_t length) { return length + 1; }
constexpr std::size_t record_counts_size = 8;

// Releasing pages costs a system call; it is worth one per quarter megabyte copied, not per
// function. Each release begins where the last one's pages ended, so that no page is left
// between two; with the halves written at once, each holds up to a step unreleased behind it.
constexpr std::size_t release_step = std::size_t{256} << 10;
// Handing back the heap's free pages walks the heap (about a millisecond after a 50 MB compile):
// worth it once per 4 MB of records freed (by both halves together), which leaves at most that
// much held at the end; after a compile of less than about 10 MB it never runs.
constexpr std::size_t heap_release_step = std::size_t{4} << 20;
// The container's room is made resident a quarter megabyte at a time just ahead of the writing: one
// system call instead of a fault per page, and never more than a step beyond what is written.
constexpr std::size_t populate_step = std::size_t{256} << 10;

} // namespace

container_writer::container_writer(image_parts image, function_listing_map& listings, std::string& sources,
                                   std::string& output, const std::vector<container_symbol>& symbols)
    : image_(std::move(image)), listings_(listings), sources_(sources), output_(output), symbols_(symbols) {
    // The exact size first: every part has its place before any is written.
    image_size_ = image_parts_size(image_);
    const std::size_t count = listings.size();
    entry_offsets_.reserve(count + 1);
    source_ends_.reserve(count);
    text_ends_.reserve(count);
    std::size_t size = 8 + image_size_ + 4;
    for (const auto& [name, listing] : listings) {
        entry_offsets_.push_back(size);
        size += text_size(name.size()) + 4;
        std::size_t source_end = listing.source_base;
        std::size_t text_end = listing.text_base;
        for (const listing_record& r : listing.records) {
            size += text_size(r.source_length) + record_counts_size + text_size(r.text_length);
            source_end += r.source_length;
            text_end += r.text_length;
        }
        source_ends_.push_back(source_end);
        text_ends_.push_back(text_end);
    }
    entry_offsets_.push_back(size);
    size += 4;
    for (const container_symbol& symbol : symbols)
        size += text_size(symbol.name.size()) + 2;
    out_ = container_bytes(size);
    // What the compile freed before (the visitor's symbols and the look-up indexes) is given
    // back to the system before either half touches the container's room, so that the room
    // does not come on top of it.
    release_free_heap();
    split_ = count;
    reach_of_halves();
}

void container_writer::split_in_halves() {
    // The first entry that begins past the middle; the first half also writes the image.
    const std::size_t middle = out_.size() / 2;
    split_ = static_cast<std::size_t>(
        std::upper_bound(entry_offsets_.begin(), entry_offsets_.end() - 1, middle) - entry_offsets_.begin());
    reach_of_halves();
}

void container_writer::find_reach(text_reach& reach, std::string_view text, const std::vector<std::size_t>& bases,
                                  const std::vector<std::size_t>& ends) const {
    // A function declared again reads text further on than its entry's place, so the order of
    // entries is not the order of the texts: each half's remaining entries may read anywhere.
    const std::size_t count = bases.size();
    reach.lowest.assign(count + 1, text.size());
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t later = k + 1 == split_ ? text.size() : reach.lowest[k + 1];
        reach.lowest[k] = std::min(later, bases[k]);
    }
    // The second half hands back from its own lowest on: above that, it must keep what the
    // first half's remaining entries read there.
    const std::size_t second_lowest = reach.lowest[split_];
    reach.lowest_above.assign(split_ + 1, text.size());
    for (std::size_t k = split_; k-- > 0;) {
        const std::size_t above = ends[k] > second_lowest ? std::max(bases[k], second_lowest) : text.size();
        reach.lowest_above[k] = std::min(reach.lowest_above[k + 1], above);
    }
}

void container_writer::reach_of_halves() {
    std::vector<std::size_t> bases;
    bases.reserve(listings_.size());
    for (const auto& entry : listings_)
        bases.push_back(entry.second.source_base);
    find_reach(source_reach_, sources_, bases, source_ends_);
    bases.clear();
    for (const auto& entry : listings_)
        bases.push_back(entry.second.text_base);
    find_reach(text_reach_, output_, bases, text_ends_);
    next_entry_[0].store(0, std::memory_order_relaxed);
    next_entry_[1].store(split_, std::memory_order_relaxed);
}

void container_writer::release_behind(std::size_t half, std::size_t entry, std::string& text,
                                      const text_reach& reach, std::size_t& released) const {
    // What the other half has published as written it no longer reads; an older value of its
    // progress only holds back more. Past its last entry a half reads nothing more, and hands
    // back its last stretch whatever its length: the container is whole by then.
    const std::size_t last = half == 0 ? split_ : listings_.size();
    const std::size_t other = next_entry_[1 - half].load(std::memory_order_acquire);
    const std::size_t below = std::min(entry == last ? text.size() : reach.lowest[entry],
                                       half == 0 ? reach.lowest[other] : reach.lowest_above[other]);
    if (below >= released + (entry == last ? 1 : release_step))
        released = release_pages(text.data(), text.size(), released, below);
}

void container_writer::populate_until(std::size_t end, std::size_t limit, std::size_t& populated) {
    if (end <= populated)
        return;
    const std::size_t to = std::min(limit, populated + populate_step);
    populated = populate_pages(out_.data(), out_.size(), populated, to);
}

void container_writer::write_half(std::size_t half) {
    const std::size_t first = half == 0 ? 0 : split_;
    const std::size_t last = half == 0 ? split_ : listings_.size();
    const std::size_t limit = half == 0 ? entry_offsets_[split_] : out_.size();
    std::size_t populated = half == 0 ? 0 : entry_offsets_[first];
    populate_until(entry_offsets_[first], limit, populated);
    char* at = out_.data() + entry_offsets_[first];
    if (half == 0) {
        // The image's tables are laid out straight from the assembler's lists, which go once
        // they are written, and its code is handed back behind its copy.
        char* image = std::copy(container_magic, container_magic + sizeof container_magic, out_.data());
        image_store_parts(image_, store_u32(image, static_cast<std::uint32_t>(image_size_)));
        at = store_u32(out_.data() + 8 + image_size_, static_cast<std::uint32_t>(listings_.size()));
    }
    // Each half hands back the texts from the lowest its entries read on.
    std::size_t released_source = source_reach_.lowest[first];
    std::size_t released_text = text_reach_.lowest[first];
    if (half == 0)
        released_source = released_text = 0;
    for (std::size_t k = first; k < last; ++k) {
        release_behind(half, k, sources_, source_reach_, released_source);
        release_behind(half, k, output_, text_reach_, released_text);
        populate_until(std::min(entry_offsets_[k + 1], entry_offsets_[k] + populate_step), limit, populated);
        auto& [name, listing] = *(listings_.begin() + static_cast<std::ptrdiff_t>(k));
        at = store_listing(at, name, listing, sources_, output_);
        next_entry_[half].store(k + 1, std::memory_order_release);
        // The records of a large compile take about a third of a byte per byte of script, in
        // small blocks among the compile's others: they go as their listing is written, and the
        // heap's free pages are handed back every few megabytes of them, counted over both halves.
        const std::size_t freed = listing.records.capacity() * sizeof(listing_record);
        std::vector<listing_record>().swap(listing.records);
        std::vector<std::uint32_t>().swap(listing.first_lines);
        const std::size_t freed_before = records_released_.fetch_add(freed, std::memory_order_relaxed);
        if (freed_before / heap_release_step != (freed_before + freed) / heap_release_step)
            release_free_heap();
    }
    release_behind(half, last, sources_, source_reach_, released_source);
    release_behind(half, last, output_, text_reach_, released_text);
    if (half == 1)
        store_symbols(at, symbols_);
}

container_bytes write_container_consuming(image_parts image, function_listing_map& listings, std::string& sources,
                                          std::string& output, const std::vector<container_symbol>& symbols) {
    container_writer writer(std::move(image), listings, sources, output, symbols);
    writer.write_half(0);
    writer.write_half(1);
    return writer.take();
}

void write_container(std::string& out, std::string_view image, const function_record_map& records,
                     const std::vector<container_symbol>& symbols) {
    // The records' texts are laid end to end as a compile leaves them, so that one writer lays
    // out every container.
    std::string sources, output;
    function_listing_map listings;
    for (const auto& [name, list] : records) {
        function_listing& listing = listings.entry(name);
        listing.source_base = sources.size();
        listing.text_base = output.size();
        listing.records.reserve(list.size());
        listing.first_lines.reserve(list.size());
        for (const statement_record& r : list) {
            sources += r.source;
            output += r.assembly;
            listing.records.push_back({r.line_count, static_cast<std::uint32_t>(r.source.size()),
                                       static_cast<std::uint32_t>(r.assembly.size())});
            listing.first_lines.push_back(r.first_line);
        }
    }
    const container_bytes bytes =
        write_container_consuming({nullptr, std::string(image)}, listings, sources, output, symbols);
    out.assign(bytes.view());
}

std::uint32_t container_image_length(std::string_view container) {
    return container.size() < 8 ? 0 : load_u32(container.data() + 4);
}

std::optional<container_contents> read_container(std::string_view bytes, std::string& error) {
    std::string reason;
    byte_cursor in(bytes, reason);
    // Besides a truncation, every reason names the offset where the reading stopped.
    const auto here = [&](std::string what) { return what + " at offset " + std::to_string(in.position()); };
    const auto u32 = [&](const char* what) {
        std::uint32_t value = 0;
        in.u32(value, what);
        return value;
    };
    const auto u8 = [&](const char* what) {
        std::uint8_t value = 0;
        in.u8(value, what);
        return value;
    };
    const auto text = [&](const char* what) {
        std::string_view value;
        in.text(value, [&] { return here(std::string("unterminated ") + what); });
        return std::string(value);
    };
    // A count of entries that each take at least `min_size` bytes cannot exceed what is left.
    const auto count = [&](const char* what, std::size_t min_size, const char* entry) {
        std::uint32_t value = 0;
        in.count(value, what, min_size, [&](std::uint32_t n) {
            return here(std::string(entry) + " count " + std::to_string(n) + " exceeds the data");
        });
        return value;
    };

    container_contents contents;
    std::string_view magic;
    if (in.bytes(4, magic, "magic") && magic != std::string_view(container_magic, 4))
        in.fail(here("not a container (bad magic)"));
    const std::uint32_t image_length = u32("image length");
    std::string_view image;
    in.bytes(image_length, image, "image");
    contents.image = std::string(image);

    // The smallest function entry is an empty name and a record count; the smallest record is
    // four bytes of texts and two counts; the smallest symbol an empty name and two bytes.
    const std::uint32_t function_count = count("function count", 5, "function");
    if (!in.failed())
        contents.functions.reserve(function_count);
    for (std::uint32_t f = 0; f < function_count && !in.failed(); ++f) {
        std::string name = text("function name");
        const std::uint32_t record_count = count("record count", 10, "record");
        if (in.failed())
            break;
        record_list records;
        records.reserve(record_count);
        for (std::uint32_t r = 0; r < record_count && !in.failed(); ++r) {
            statement_record record;
            record.source = text("record source");
            record.first_line = u32("record first line");
            record.line_count = u32("record line count");
            record.assembly = text("record assembly");
            records.push_back(std::move(record));
        }
        contents.functions.emplace_back(std::move(name), std::move(records));
    }

    const std::uint32_t symbol_count = count("symbol count", 3, "symbol");
    if (!in.failed())
        contents.symbols.reserve(symbol_count);
    for (std::uint32_t s = 0; s < symbol_count && !in.failed(); ++s) {
        container_symbol symbol;
        symbol.name = text("symbol name");
        const std::uint8_t flag = u8("constant flag");
        if (!in.failed() && flag > 1)
            in.fail(here("constant flag " + std::to_string(flag) + " is neither 0 nor 1"));
        symbol.constant = flag == 1;
        symbol.type_code = u8("type code");
        contents.symbols.push_back(std::move(symbol));
    }
    if (!in.failed() && !in.at_end())
        in.fail(here("trailing bytes after the symbol section"));
    if (in.failed()) {
        error = std::move(reason);
        return std::nullopt;
    }
    return contents;
}

} // namespace morvane
