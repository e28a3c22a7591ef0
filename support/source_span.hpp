// Positions in a script's text, as the lexer counts them: lines from 1 (the same line ends the
// parse context counts) and columns from 1 in bytes within the line. A field of 0 means the
// position is not known. Every stage that reports a diagnostic about the script carries these.
#pragma once

#include <cstdint>

namespace morvane {

struct source_position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
    friend bool operator==(const source_position&, const source_position&) = default;
};

// The first and the last byte of a construct, both inclusive.
struct source_span {
    source_position first;
    source_position last;
    bool known() const { return first.known(); }
    friend bool operator==(const source_span&, const source_span&) = default;
};

} // namespace morvane
