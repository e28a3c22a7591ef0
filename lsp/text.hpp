// Positions in an open document, between the compiler's and the editor's way of counting. The
// compiler counts lines from 1 and columns from 1 in bytes; the editor counts both from 0, with
// characters in UTF-16 code units (a character beyond U+FFFF counts two). A line ends at CR LF,
// LF or CR, as the script lexer ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::lsp {

// An editor position: 0-based line, UTF-16 code units into the line.
struct editor_position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
    friend bool operator==(const editor_position&, const editor_position&) = default;
};

// The byte offset at which each line of a text starts; one entry more than the text has line
// ends.
class line_index {
public:
    explicit line_index(std::string_view text);

    std::size_t line_count() const { return starts_.size(); }
    // The line (0-based) that holds the byte at `offset`, and the offset where that line starts.
    std::size_t line_of(std::size_t offset) const;
    std::size_t start_of(std::size_t line) const { return starts_[line]; }
    // Line `line` (0-based) without its line end; empty past the last line.
    std::string_view line(std::string_view text, std::size_t line) const;

    // The editor position of the byte at `column` bytes (0-based) into line `line` (0-based).
    // A column inside a character counts that character whole, so an inclusive last byte
    // followed by one more column gives the end of its character.
    editor_position to_editor(std::string_view text, std::size_t line, std::size_t column) const;
    // The byte offset in `text` of an editor position. A line past the last is the end of the
    // text; a character past the end of its line is the line's end (before the line end), as
    // the protocol asks.
    std::size_t to_offset(std::string_view text, editor_position position) const;

private:
    std::vector<std::size_t> starts_;
};

// The UTF-16 code units of a UTF-8 text: one per character, two for a character of four bytes.
// A byte that does not form a character counts one, so that every byte lands somewhere.
std::size_t utf16_length(std::string_view utf8);

} // namespace morvane::lsp
