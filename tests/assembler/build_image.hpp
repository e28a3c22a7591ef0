// Hand-built images for the reader and disassembler tests: the sections as given, the header
// offsets computed from their sizes.
#pragma once

#include <string>

#include "asm_test_support.hpp"

namespace morvane::testing {

inline std::string build_image(const std::string& names, const std::string& labels, const std::string& references,
                               const std::string& functions, const std::string& code) {
    const auto at = [](std::size_t offset) { return static_cast<std::uint32_t>(offset); };
    const std::size_t name_table = 24;
    const std::size_t label_table = name_table + names.size();
    const std::size_t reference_table = label_table + labels.size();
    const std::size_t function_table = reference_table + references.size();
    const std::size_t code_offset = function_table + functions.size();
    return "loaf" +
           u32s({at(name_table), at(label_table), at(reference_table), at(function_table), at(code_offset)}) +
           names + labels + references + functions + code;
}

// One instruction: bytes 0 to 2, the opcode, the word.
inline std::string instruction(unsigned b0, unsigned b1, unsigned b2, unsigned op, std::uint32_t word = 0) {
    return bytes({b0, b1, b2, op}) + u32s({word});
}

// A name table entry.
inline std::string name_entry(const std::string& name, std::initializer_list<std::uint32_t> indices) {
    std::string entry = name;
    entry.push_back('\0');
    entry += u32s({static_cast<std::uint32_t>(indices.size())});
    for (std::uint32_t i : indices)
        entry += u32s({i});
    return entry;
}

} // namespace morvane::testing
