// Container writer and reader. Every number is a little-endian u32 written by put_u32; texts end
// in a 0 byte and have no length prefix.
#include "driver/output_container.hpp"

#include <algorithm>
#include <cstring>

#include "support/bytes.hpp"
#include "support/page_release.hpp"

namespace morvane {

namespace {

constexpr char container_magic[4] = {'1', 'o', 'a', 'f'};

// Bounds-checked reading over the container's bytes; the first failure is kept.
class reader {
public:
    explicit reader(std::string_view bytes) : bytes_(bytes) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    std::size_t offset() const { return pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    std::uint32_t u32(const char* what) {
        if (!ok())
            return 0;
        if (bytes_.size() - pos_ < 4) {
            fail(std::string("truncated ") + what);
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + static_cast<std::size_t>(i)]))
                 << (8 * i);
        pos_ += 4;
        return v;
    }

    std::uint8_t u8(const char* what) {
        if (!ok())
            return 0;
        if (pos_ >= bytes_.size()) {
            fail(std::string("truncated ") + what);
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }

    std::string text(const char* what) {
        if (!ok())
            return {};
        const void* end = std::memchr(bytes_.data() + pos_, 0, bytes_.size() - pos_);
        if (end == nullptr) {
            fail(std::string("unterminated ") + what);
            return {};
        }
        std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - (bytes_.data() + pos_));
        std::string result(bytes_.substr(pos_, length));
        pos_ += length + 1;
        return result;
    }

    std::string_view bytes(std::size_t count, const char* what) {
        if (!ok())
            return {};
        if (bytes_.size() - pos_ < count) {
            fail(std::string("truncated ") + what);
            return {};
        }
        std::string_view result = bytes_.substr(pos_, count);
        pos_ += count;
        return result;
    }

    // A count of entries that each take at least `min_size` bytes cannot exceed what is left.
    bool plausible(std::uint32_t count, std::size_t min_size, const char* what) {
        if (ok() && static_cast<std::uint64_t>(count) * min_size > bytes_.size() - pos_)
            fail(std::string(what) + " count " + std::to_string(count) + " exceeds the data");
        return ok();
    }

    void fail(std::string reason) {
        if (ok())
            error_ = std::move(reason) + " at offset " + std::to_string(pos_);
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

namespace {

// The container's layout, with the texts of each record supplied by `source_of` and `text_of`.
void put_record(std::string& out, std::string_view source, std::uint32_t first_line, std::uint32_t line_count,
                std::string_view assembly) {
    put_text(out, source);
    put_u32(out, first_line);
    put_u32(out, line_count);
    put_text(out, assembly);
}

void put_listing(std::string& out, const std::string& name, const function_listing& listing, std::string_view sources,
                 std::string_view output) {
    put_text(out, name);
    put_u32(out, static_cast<std::uint32_t>(listing.size()));
    for_each_record(listing, sources, output, [&](const listing_record& r, std::string_view source, std::string_view text) {
        put_record(out, source, r.first_line, r.line_count, text);
    });
}

void put_symbols(std::string& out, const std::vector<container_symbol>& symbols) {
    put_u32(out, static_cast<std::uint32_t>(symbols.size()));
    for (const container_symbol& symbol : symbols) {
        put_text(out, symbol.name);
        put_u8(out, symbol.constant ? 1 : 0);
        put_u8(out, symbol.type_code);
    }
}

void put_image(std::string& out, std::string_view image) {
    out.append(container_magic, sizeof container_magic);
    put_u32(out, static_cast<std::uint32_t>(image.size()));
    out.append(image);
}

// Bytes taken by one text as the container stores it, and by the fixed part of one record.
constexpr std::size_t text_size(std::size_t length) { return length + 1; }
constexpr std::size_t record_counts_size = 8;

// Releasing pages costs a system call; it is worth one per megabyte copied, not per function.
constexpr std::size_t release_step = std::size_t{1} << 20;

} // namespace

void write_container(std::string& out, std::string_view image, const function_record_map& records,
                     const std::vector<container_symbol>& symbols) {
    put_image(out, image);
    put_u32(out, static_cast<std::uint32_t>(records.size()));
    for (const auto& [name, list] : records) {
        put_text(out, name);
        put_u32(out, static_cast<std::uint32_t>(list.size()));
        for (const statement_record& r : list)
            put_record(out, r.source, r.first_line, r.line_count, r.assembly);
    }
    put_symbols(out, symbols);
}

void write_container(std::string& out, std::string_view image, const function_listing_map& listings,
                     std::string_view sources, std::string_view output, const std::vector<container_symbol>& symbols) {
    put_image(out, image);
    put_u32(out, static_cast<std::uint32_t>(listings.size()));
    for (const auto& [name, listing] : listings)
        put_listing(out, name, listing, sources, output);
    put_symbols(out, symbols);
}

void write_container_consuming(std::string& out, std::string image, const function_listing_map& listings,
                               std::string& sources, std::string& output,
                               const std::vector<container_symbol>& symbols) {
    // Exact room first, so that the container is never copied while it grows.
    std::size_t size = 8 + image.size() + 4 + 4;
    for (const auto& [name, listing] : listings) {
        size += text_size(name.size()) + 4;
        for (const listing_record& r : listing.records)
            size += text_size(r.source_length) + record_counts_size + text_size(r.text_length);
    }
    for (const container_symbol& symbol : symbols)
        size += text_size(symbol.name.size()) + 2;
    out.reserve(size);

    // For each entry, the lowest offsets that it or any later entry still reads (a listing's
    // texts begin at its bases): a function declared again reads text further on than its
    // entry's place, so the order of entries is not the order of the texts.
    const std::size_t count = listings.size();
    std::vector<std::size_t> lowest_source(count + 1, sources.size());
    std::vector<std::size_t> lowest_text(count + 1, output.size());
    std::size_t k = count;
    for (auto it = listings.end(); it != listings.begin();) {
        --it;
        --k;
        lowest_source[k] = std::min(lowest_source[k + 1], it->second.source_base);
        lowest_text[k] = std::min(lowest_text[k + 1], it->second.text_base);
    }

    // The image is copied a stretch at a time, each copied stretch released behind it, so that
    // the image and its copy are never both held whole.
    out.append(container_magic, sizeof container_magic);
    put_u32(out, static_cast<std::uint32_t>(image.size()));
    for (std::size_t at = 0; at < image.size(); at += release_step) {
        const std::size_t length = std::min(release_step, image.size() - at);
        out.append(image, at, length);
        release_pages(image.data(), image.size(), at, at + length);
    }
    std::string().swap(image);

    put_u32(out, static_cast<std::uint32_t>(count));
    std::size_t released_source = 0;
    std::size_t released_text = 0;
    k = 0;
    for (const auto& [name, listing] : listings) {
        if (lowest_source[k] >= released_source + release_step) {
            release_pages(sources.data(), sources.size(), released_source, lowest_source[k]);
            released_source = lowest_source[k];
        }
        if (lowest_text[k] >= released_text + release_step) {
            release_pages(output.data(), output.size(), released_text, lowest_text[k]);
            released_text = lowest_text[k];
        }
        ++k;
        put_listing(out, name, listing, sources, output);
    }
    put_symbols(out, symbols);
}

std::uint32_t container_image_length(std::string_view container) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4 && 4 + i < container.size(); ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(container[4 + i])) << (8 * i);
    return length;
}

std::optional<container_contents> read_container(std::string_view bytes, std::string& error) {
    reader in(bytes);
    container_contents contents;
    std::string_view magic = in.bytes(4, "magic");
    if (in.ok() && magic != std::string_view(container_magic, 4))
        in.fail("not a container (bad magic)");
    std::uint32_t image_length = in.u32("image length");
    contents.image = std::string(in.bytes(image_length, "image"));

    // The smallest function entry is an empty name and a record count; the smallest record is
    // four bytes of texts and two counts; the smallest symbol an empty name and two bytes.
    std::uint32_t function_count = in.u32("function count");
    if (in.plausible(function_count, 5, "function"))
        contents.functions.reserve(function_count);
    for (std::uint32_t f = 0; f < function_count && in.ok(); ++f) {
        std::string name = in.text("function name");
        std::uint32_t record_count = in.u32("record count");
        if (!in.plausible(record_count, 10, "record"))
            break;
        record_list records;
        records.reserve(record_count);
        for (std::uint32_t r = 0; r < record_count && in.ok(); ++r) {
            statement_record record;
            record.source = in.text("record source");
            record.first_line = in.u32("record first line");
            record.line_count = in.u32("record line count");
            record.assembly = in.text("record assembly");
            records.push_back(std::move(record));
        }
        contents.functions.emplace_back(std::move(name), std::move(records));
    }

    std::uint32_t symbol_count = in.u32("symbol count");
    if (in.plausible(symbol_count, 3, "symbol"))
        contents.symbols.reserve(symbol_count);
    for (std::uint32_t s = 0; s < symbol_count && in.ok(); ++s) {
        container_symbol symbol;
        symbol.name = in.text("symbol name");
        std::uint8_t flag = in.u8("constant flag");
        if (in.ok() && flag > 1)
            in.fail("constant flag " + std::to_string(flag) + " is neither 0 nor 1");
        symbol.constant = flag == 1;
        symbol.type_code = in.u8("type code");
        contents.symbols.push_back(std::move(symbol));
    }
    if (in.ok() && !in.at_end())
        in.fail("trailing bytes after the symbol section");
    if (!in.ok()) {
        error = in.error();
        return std::nullopt;
    }
    return contents;
}

} // namespace morvane
