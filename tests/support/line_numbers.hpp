// Test-only: messages compared across a change that moves lines (the formatter's): every run of
// digits after "line " taken out, so "line 12: syntax error" and "  near line 3" compare by what
// they say.
#pragma once

#include <string>
#include <string_view>

namespace morvane::testing {

inline std::string without_line_numbers(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 5, "line ") == 0) {
            kept += "line ";
            i += 5;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                ++i;
            continue;
        }
        kept += text[i++];
    }
    return kept;
}

} // namespace morvane::testing
