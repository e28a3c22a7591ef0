// Places a frame of a runtime error at its script and line. The container's statement records
// keep each statement's re-printed source but no line number, so the line is found again in
// the scripts the container was compiled from: the function's header line, then each of its
// statements in order, each on the first line after the previous one that reads the same once
// spaces are left out (the re-printed text differs from the script only in spacing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/program.hpp"

namespace morvane::host {

struct named_text {
    std::string name;
    std::string_view text;
};

struct frame_line {
    std::size_t script = 0;
    std::uint32_t line = 0; // 0: not found
    std::uint32_t column = 0; // of the native's name; 0 for a frame
};

// `statement` indexes function.statements; vm_none places the function's header line.
frame_line locate_frame(const std::vector<named_text>& scripts, const vm_function& function, std::uint32_t statement);

// The line of the first declaration `native NAME` (or `constant native NAME`) in the scripts.
frame_line locate_native(const std::vector<named_text>& scripts, std::string_view name);

} // namespace morvane::host
