// The script lexer's tokens of an open document, for the editor features that look at the text
// rather than the tree (semantic tokens, folding, the context of a completion or of a call's
// parentheses): the same scanner the compile reads with, so that the editor sees the tokens the
// compile sees, whether the script parses or not. Comments, which the lexer skips, are found in
// the one place they can stand: between a line's last token and its line end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "frontend/script_scanner.hpp"
#include "support/diagnostics.hpp"

namespace morvane::lsp {

// One scanner instance holding a copy of `text` as its buffer, released with this object;
// scanner() is null when the instance could not be made.
class lsp_scan_buffer {
public:
    explicit lsp_scan_buffer(std::string_view text);
    ~lsp_scan_buffer();
    lsp_scan_buffer(const lsp_scan_buffer&) = delete;
    lsp_scan_buffer& operator=(const lsp_scan_buffer&) = delete;

    script_scanner scanner() const { return scanner_; }

private:
    script_scanner scanner_ = nullptr;
    script_scan_buffer buffer_ = nullptr;
};

// The token kinds are the parser's (frontend/script_parser.hpp: KW_IF, ID, ...), plus this one.
constexpr int lsp_comment_token = -1;

struct script_token {
    int kind;
    std::uint32_t offset; // of its first byte in the text
    std::uint32_t size;   // in bytes; a string literal may run over line ends
    std::uint32_t line;   // 0-based, of its first byte
    std::uint32_t column; // 0-based, in bytes into that line
};

// Every token of `text` up to its first 0 byte (where the compile stops reading), in order, line
// ends left out. A text the scanner cannot take (longer than a script may be) has none.
std::vector<script_token> lsp_scan(std::string_view text);

// The tokens of line `line` (0-based) in `tokens`, as [first, last) indices; the range is empty
// for a line without any.
struct token_range {
    std::size_t first = 0;
    std::size_t last = 0;
};
token_range lsp_tokens_on_line(const std::vector<script_token>& tokens, std::uint32_t line);

} // namespace morvane::lsp
