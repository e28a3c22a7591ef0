// The bytecode image read back: the reader decodes an image into plain records, checking every
// read against the image's bounds and the format's rules, for the disassembler, the dump tool
// and the interpreter. The writer of the header and tables is declared in image_tables.hpp;
// both live in image.cpp.
//
// Layout: "loaf", then five u32 offsets (name table, label table, label reference table,
// function table, code), then those sections back to back in that order, nothing between them;
// the code runs to the end of the image.
//   name table:            N, then N times: name text, 0 byte, K, K ascending instruction indices
//   label table:           N, then N times: label number, index of its (last) label instruction
//   label reference table: N, then N times: label number, K, K ascending instruction indices
//   function table:        N, then N ascending indices of beginfunction instructions
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/image_tables.hpp"
#include "formats/instructions.hpp"
#include "support/name_hash.hpp"

namespace morvane {

inline constexpr std::string_view image_magic = "loaf";

struct image_header {
    std::uint32_t name_table = 0;
    std::uint32_t label_table = 0;
    std::uint32_t label_reference_table = 0;
    std::uint32_t function_table = 0;
    std::uint32_t code = 0;
};

struct image_name {
    std::uint32_t offset = 0;               // of the entry's first byte in the image
    std::string name;                       // escapes already replaced by the writer
    std::vector<std::uint32_t> instructions; // ascending, at least one
};

struct image_label_references {
    std::uint32_t number = 0;
    std::vector<std::uint32_t> instructions; // ascending, at least one
};

inline constexpr std::uint32_t no_entry = 0xFFFFFFFFu;

struct image_instruction {
    std::array<std::uint8_t, 8> raw{};   // as stored
    const instruction_info* info = nullptr; // never null in a decoded image
    std::uint32_t name_entry = no_entry;  // index into names, when a name table entry lists it
    std::uint32_t label_entry = no_entry; // index into label_references, likewise

    std::uint8_t byte(std::size_t i) const { return raw[i]; }
    std::uint32_t word() const { return load_u32(reinterpret_cast<const char*>(raw.data()) + 4); }
    // The content of one operand field (0 for operand_field::none).
    std::uint32_t field(operand_field which) const;
};

struct decoded_image {
    image_header header;
    std::vector<image_name> names;
    std::vector<image_label> labels;
    std::vector<image_label_references> label_references;
    std::vector<std::uint32_t> functions;
    std::vector<image_instruction> code;
    std::unordered_map<std::uint32_t, std::uint32_t, number_hasher> label_index; // number -> index into labels

    // The name entry that lists instruction `index`, or null.
    const image_name* name_of(std::uint32_t index) const;
    // The label number that the label reference table gives instruction `index`, if any.
    std::optional<std::uint32_t> label_of(std::uint32_t index) const;
    // The instruction that defines label `number`, if the label table has it.
    std::optional<std::uint32_t> label_position(std::uint32_t number) const;
};

struct image_read_result {
    decoded_image image; // complete only when error is empty
    std::string error;   // one line, no line end: why the bytes are not an image
    bool ok() const { return error.empty(); }
};

// Decodes `bytes`, which must be exactly one image. Besides the bounds of every read it checks
// what the format promises: the header's offsets (the name table at 24, sections in order and
// back to back), counts that fit the bytes, terminated names, reference counts of at least 1,
// ascending indices inside the code, code of whole instructions with known opcodes, label
// numbers listed once per table, and no instruction listed under two names or two labels.
[[nodiscard]] image_read_result asm_read_image(std::string_view bytes);

} // namespace morvane
