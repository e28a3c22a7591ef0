// A function's listing lines printed apart from its compile: the source lines that the symbol
// operations visitor records while it compiles the function, in the same order and with the
// same tabs. A driver can print them on the thread that parses, beside the compile, and hand
// them to the visitor with the function.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/ast.hpp"
#include "support/text_room.hpp"

namespace morvane {

struct printed_listing {
    text_room text;                     // the lines, one after another
    std::vector<std::uint32_t> lengths; // each line's length, in the order of the records
};

// Prints the listing lines of `function` into `out`, in place of what it held (its room is
// kept): its header, then (unless it is a native) its locals, statements and keyword lines, and
// "endfunction".
void print_listing(ast_function& function, printed_listing& out);

} // namespace morvane
