// The listings of `morvane dump`: an output container decoded once, with the container reader
// and the image reader, then printed as readable text or as JSON. Nothing here looks at the
// bytes again after decoding, so every bounds check lives in the two readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image.hpp"
#include "formats/output_container.hpp"

namespace morvane::tools {

// A container with its image decoded. `image` is empty when the container's image length is 0
// (the assembler rejected the assembly text).
struct dump_input {
    std::size_t size = 0; // of the whole container, in bytes
    container_contents contents;
    std::optional<decoded_image> image;
};

// Decodes a container and its image; on malformed bytes returns nothing and sets `error` to a
// one-line reason.
std::optional<dump_input> dump_decode(std::string_view bytes, std::string& error);

// The readable listing: the container's layout, the image header and table sizes, with
// `with_code` the code with source lines placed above it, then every function's statement
// records side by side with their assembly lines, then the symbols.
std::string dump_text(const dump_input& input, bool with_code);

// The whole container as one JSON object. Texts are byte strings: a byte outside printable
// ASCII is escaped, one above 0x7F as the code point of the same number (\u0080 to \u00ff).
std::string dump_json(const dump_input& input);

// What a symbol of the symbol section is, as far as the container tells: a name with a
// statement table entry is a function or a native (its header line says which); otherwise type
// code 0 means a type and any other code a variable.
enum class symbol_kind : std::uint8_t { type, variable, function, native };
std::string_view dump_kind_name(symbol_kind kind);
symbol_kind dump_symbol_kind(const container_symbol& symbol, const container_contents& contents);

// The assembly lines of a record text as the compiler counts them: a line ends at a line feed
// outside string and character literals, and the empty line after "endfunction" belongs to it.
std::vector<std::string_view> dump_assembly_lines(std::string_view text);

// Where a function's records lie in the code: the instruction index of the function's last
// beginfunction with its name, used only when the records tile its instructions exactly (each
// record starts where the previous one ends and together they count the instructions from the
// beginfunction to its endfunction). Otherwise nothing, with `reason` set.
std::optional<std::uint32_t> dump_function_start(const decoded_image& image, std::string_view name,
                                                 const record_list& records, std::string& reason);

// True when the records are a native's: one header line that starts with "native" or
// "constant native".
bool dump_is_native(const record_list& records);

// Bytes outside printable ASCII as \xHH, so that a listing line stays one terminal line.
std::string dump_printable(std::string_view text);

// Shared by the two listings.

// Instruction `index` as assembly text, its names and labels taken from the image's tables;
// `note` says where a jump goes or which table lacks a reference, and is empty otherwise.
struct rendered_instruction {
    std::string text;
    std::string note;
};
rendered_instruction dump_instruction(const decoded_image& image, std::uint32_t index);

// The eight bytes of an instruction in hex, separated by blanks.
std::string dump_raw_bytes(const image_instruction& instruction);

// The size in bytes of one function entry of the statement table.
std::uint32_t dump_record_bytes(const std::pair<std::string, record_list>& function);

} // namespace morvane::tools
