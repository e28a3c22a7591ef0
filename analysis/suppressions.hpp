// The suppression comments of a script: where each one applies and which warnings it names,
// and which of its names have silenced something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane {

struct suppression {
    struct name {
        std::string text; // as written
        source_span span;
        bool used = false;
    };
    std::vector<name> names;
    // The lines it covers, both inclusive.
    std::uint32_t first_line = 0;
    std::uint32_t last_line = 0;
};

struct suppression_scan {
    std::vector<suppression> suppressions;
    // A begin left open and an end with none open (unbalanced-suppression), and a comment
    // that starts as a suppression but is none (unused-suppression), of script `script`.
    std::vector<diagnostic> problems;
};

// Reads the comments of `text`, skipping string and character literals as the lexer does.
suppression_scan scan_suppressions(std::string_view text, std::size_t script);

// Whether a suppression covers `d` (marking the name that does as used).
bool silenced(std::vector<suppression>& suppressions, const diagnostic& d);

// An unused-suppression for every name that silenced nothing (or names no warning): with
// `about_suppressions`, only for the names of the two kinds about suppressions, else for the
// others.
std::vector<diagnostic> unused_suppressions(const std::vector<suppression>& suppressions, std::size_t script,
                                            bool about_suppressions);

} // namespace morvane
