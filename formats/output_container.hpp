// The output container handed to the host: magic "1oaf", the image's length and bytes, the
// statement table (every function's listing) and the global symbols. The writer and the
// reader live together; the compile writes containers, the tools, the interpreter and the
// tests read them.
#pragma once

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
