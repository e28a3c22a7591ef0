// Test-only: texts compared across what moves or spells their lines: messages compared across
// a change that moves lines (the formatter's), and scripts read again with other line ends.
#pragma once

#include <string>
#include <string_view>

namespace morvane::testing {

// Every run of digits after "line " taken out, so "line 12: syntax error" and "  near line 3"
// compare by what they say.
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

// `text` with each LF in place of `line_end` ("\r\n", "\r").
inline std::string with_line_ends(std::string_view text, std::string_view line_end) {
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += line_end;
        else
            converted.push_back(c);
    }
    return converted;
}

} // namespace morvane::testing
