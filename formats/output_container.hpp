// The output container handed to the host: magic "1oaf", the image's length and bytes, the
// statement table (every function's listing) and the global symbols. The writer and the
// reader live together; the compile writes containers, the tools, the interpreter and the
// tests read them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image_tables.hpp"
#include "formats/statement_record.hpp"

namespace morvane {

// A global symbol as the container stores it.
struct container_symbol {
    std::string name;
    bool constant = false;       // a function or native declared constant
    std::uint8_t type_code = 0;  // declared type, return type (0 for nothing), 0 for a type
};

// The bytes of a container as the compile writes them: room of the container's exact size,
// allocated without being touched (a large one is pages the system hands out as they are first
// written), so that its parts can be written in any order, each as what it is copied from goes.
class container_bytes {
public:
    container_bytes() = default;
    explicit container_bytes(std::size_t size) : bytes_(new char[size]), size_(size) {}

    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// The container of a finished compile: the image of `image`, the listings, whose source lines
// are in `sources` (the symops visitor's printer output) and assembly lines in `output` (the
// compile's output text), and the symbols. The compile's results are consumed as the container
// is written, so that they and their copy in it are not all held at once: the image's tables are
// laid out in place from the assembler's lists and its code handed back behind its copy (the
// image is never made apart); then the pages of `sources` and `output` that no record still to
// be written needs are handed back to the system as the writing goes on, and so are the records
// of each listing once it is written (the listings keep their names, with no records). Neither
// text, nor `image`, may be read afterwards.
//
// Every part's place is known before any is written, so the container can be written in two
// halves at once, each by its own thread: the first half is the header, the image and the
// listings before an entry near the container's middle, the second the listings from there on
// and the symbols. Each half hands back behind itself what neither half still reads.
class container_writer {
public:
    // Lays the container out, in room of its exact size that is not touched yet: in one half
    // (the second holds only the symbols) until split_in_halves.
    container_writer(image_parts image, function_listing_map& listings, std::string& sources, std::string& output,
                     const std::vector<container_symbol>& symbols);
    container_writer(const container_writer&) = delete;
    container_writer& operator=(const container_writer&) = delete;

    std::size_t size() const { return out_.size(); }
    // Moves the second half's start to the entry nearest the container's middle. Before either
    // half is written.
    void split_in_halves();
    // Writes half 0 or 1, each once; the two may run at the same time on two threads.
    void write_half(std::size_t half);
    // The container, once both halves are written.
    container_bytes take() { return std::move(out_); }

private:
    // Where the entries that a half has not yet written read one of the texts.
    struct text_reach {
        // For each entry, the lowest offset that it or a later entry of its half reads; one
        // more at the end for the second half's end (the text's size).
        std::vector<std::size_t> lowest;
        // For each entry of the first half, the lowest offset at or above the second half's
        // lowest that it or a later entry of the first half reads (the text's size if none
        // does); one more for the first half's end.
        std::vector<std::size_t> lowest_above;
    };
    void find_reach(text_reach& reach, std::string_view text, const std::vector<std::size_t>& bases,
                    const std::vector<std::size_t>& ends) const;
    void reach_of_halves();
    // Hands back the stretch of `text` below what the remaining entries of both halves read,
    // from `released` on, once it is worth a system call.
    void release_behind(std::size_t half, std::size_t entry, std::string& text, const text_reach& reach,
                        std::size_t& released) const;
    // Makes the container's room resident up to at least `end` (below `limit`, the half's end),
    // a step at a time from `populated` on.
    void populate_until(std::size_t end, std::size_t limit, std::size_t& populated);

    image_parts image_;
    function_listing_map& listings_;
    std::string& sources_;
    std::string& output_;
    const std::vector<container_symbol>& symbols_;
    std::size_t image_size_ = 0;
    container_bytes out_;
    // Each entry's offset in the container, and one more for the symbols' offset.
    std::vector<std::size_t> entry_offsets_;
    // Where each entry's texts end in sources_ and in output_ (they begin at its bases).
    std::vector<std::size_t> source_ends_, text_ends_;
    std::size_t split_ = 0; // the second half's first entry
    text_reach source_reach_, text_reach_;
    // The next entry that each half writes; a half publishes an entry as written only once it
    // reads nothing of it any more, so that the other half may hand back what lies below.
    std::atomic<std::size_t> next_entry_[2];
    std::atomic<std::size_t> records_released_{0}; // bytes of records freed by both halves
};

// Writes the container of the arguments above in one go, on the caller's thread.
[[nodiscard]] container_bytes write_container_consuming(image_parts image, function_listing_map& listings,
                                                        std::string& sources, std::string& output,
                                                        const std::vector<container_symbol>& symbols);

// The same container for records that hold their own texts (as read_container gives them back),
// appended to the empty `out`.
void write_container(std::string& out, std::string_view image, const function_record_map& records,
                     const std::vector<container_symbol>& symbols);

// The container's image length field (0 for bytes too short to hold one); 0 in a delivered
// container means that the assembler rejected the assembly text.
std::uint32_t container_image_length(std::string_view container);

// A container as read back. Texts are copies; `image` is a copy of the embedded image.
struct container_contents {
    std::string image;
    std::vector<std::pair<std::string, record_list>> functions;
    std::vector<container_symbol> symbols;
};

// Reads a container, checking every length and offset. On malformed input returns nothing and
// sets `error` to a one-line reason.
std::optional<container_contents> read_container(std::string_view bytes, std::string& error);

} // namespace morvane
