// The header and tables of a bytecode image as its writer takes them: the assembler hands over
// what it collected while encoding, and image_store_tables lays it out in front of the code
// (the layout is described in image.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace morvane {

inline constexpr std::uint32_t image_header_size = 24; // the magic and five offsets

// One use of a table entry: the entry's position in its table and the instruction's index.
// A writer keeps all the uses of a table in one list in ascending instruction order, so a new
// entry allocates nothing of its own; image_store_tables scatters the list into each entry's
// place.
struct table_use {
    std::uint32_t entry;
    std::uint32_t instruction;
};

struct image_label {
    std::uint32_t number = 0;
    std::uint32_t instruction = 0; // the label instruction that defines the number
};

// What the header and the tables of an image hold, in the order the tables list it.
struct image_tables {
    std::span<const std::string> names;          // the name table's names, escapes replaced
    std::span<const table_use> name_uses;        // ascending instruction order
    std::span<const image_label> labels;         // the label table
    std::span<const std::uint32_t> label_numbers; // the label reference table's numbers
    std::span<const table_use> label_uses;       // ascending instruction order
    std::span<const std::uint32_t> functions;    // the beginfunction instructions, ascending
};

// The bytes of the header and the four tables of `tables`.
std::size_t image_tables_size(const image_tables& tables);

// Writes the header and the four tables into the image_tables_size() bytes at `image`, the code
// offset pointing just past them, where the code must follow. Offsets count from `image`.
void image_store_tables(const image_tables& tables, char* image);

} // namespace morvane
