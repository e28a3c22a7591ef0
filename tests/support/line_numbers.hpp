// Test-only: texts compared across what moves or spells their lines: messages compared across
// a change that moves lines (the formatter's), and scripts read again with other line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Every token of `text` cut roughly as the lexer cuts them, as (offset, size): a word, a string
// literal to its closing quote, or one other byte; for tests that delete or double a token.
inline std::vector<std::pair<std::size_t, std::size_t>> rough_tokens(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$';
    };
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        if (word(text[i])) {
            while (end < text.size() && word(text[end]))
                ++end;
        } else if (text[i] == '"') {
            while (end < text.size() && text[end] != '"' && text[end] != '\n')
                end += text[end] == '\\' ? 2U : 1U;
            end = std::min(end + 1, text.size());
        } else if (text[i] == ' ' || text[i] == '\t') {
            i = end;
            continue;
        }
        found.emplace_back(i, end - i);
        i = end;
    }
    return found;
}

} // namespace morvane::testing
