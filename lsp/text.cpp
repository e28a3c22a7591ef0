#include "lsp/text.hpp"

#include <algorithm>

namespace morvane::lsp {

namespace {

bool continuation_byte(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

// The bytes of the character that starts with `lead`, by its lead byte alone.
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0u)
        return 4;
    if (lead >= 0xE0u)
        return 3;
    if (lead >= 0xC0u)
        return 2;
    return 1;
}

} // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (!continuation_byte(byte))
            units += byte >= 0xF0u ? 2 : 1;
    }
    return units;
}

line_index::line_index(std::string_view text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            starts_.push_back(i + 1);
        } else if (text[i] == '\n') {
            starts_.push_back(i + 1);
        }
    }
}

std::size_t line_index::line_of(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
}

std::string_view line_index::line(std::string_view text, std::size_t line) const {
    if (line >= starts_.size())
        return {};
    std::size_t begin = starts_[line];
    std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text.size();
    while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

editor_position line_index::to_editor(std::string_view text, std::size_t line_number, std::size_t column) const {
    const std::string_view whole = line(text, line_number);
    const std::string_view before = whole.substr(0, std::min(column, whole.size()));
    return {static_cast<std::uint32_t>(line_number), static_cast<std::uint32_t>(utf16_length(before))};
}

std::size_t line_index::to_offset(std::string_view text, editor_position position) const {
    if (position.line >= starts_.size())
        return text.size();
    const std::string_view whole = line(text, position.line);
    std::size_t byte = 0;
    std::size_t units = 0;
    while (byte < whole.size() && units < position.character) {
        const auto lead = static_cast<unsigned char>(whole[byte]);
        std::size_t length = continuation_byte(lead) ? 1 : utf8_length(lead);
        // A truncated or malformed sequence advances by what is there.
        std::size_t taken = 1;
        while (taken < length && byte + taken < whole.size() &&
               continuation_byte(static_cast<unsigned char>(whole[byte + taken])))
            ++taken;
        units += lead >= 0xF0u ? 2 : 1; // as utf16_length counts it
        byte += taken;
    }
    return starts_[position.line] + byte;
}

} // namespace morvane::lsp
