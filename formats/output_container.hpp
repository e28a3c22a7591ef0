// The output container handed to the host: magic "1oaf", the image's length and bytes, the
// statement table (every function's listing) and the global symbols. The writer and the
// reader live together; the compile writes containers, the tools, the interpreter and the
// tests read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/statement_record.hpp"

namespace morvane {

// A global symbol as the container stores it.
struct container_symbol {
    std::string name;
    bool constant = false;       // a function or native declared constant
    std::uint8_t type_code = 0;  // declared type, return type (0 for nothing), 0 for a type
};

// Writes the container of a finished compile into the empty `out`: the listings' source lines
// are in `sources` (the symops visitor's printer output) and their assembly lines in `output`
// (the compile's output text). The whole container's room is reserved up front and the
// compile's texts are consumed: `image` is released once copied, the pages of `sources` and
// `output` that no record still to be written needs are handed back to the system as the
// writing goes on, and so are the records of each listing once it is written (the listings
// keep their names, with no records), so that the compile's results and their copy in the
// container are not all held at once. Neither text may be read afterwards.
void write_container_consuming(std::string& out, std::string image, function_listing_map& listings,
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
