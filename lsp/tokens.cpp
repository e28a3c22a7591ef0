#include "lsp/tokens.hpp"

#include <algorithm>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "lsp/text.hpp"

namespace morvane::lsp {

namespace {

// A comment in the bytes between a line's last token and its line end (or the text's end).
void add_comment(std::vector<script_token>& tokens, std::string_view text, std::size_t from, std::size_t to,
                 std::uint32_t line, std::size_t line_start) {
    const std::size_t at = text.substr(from, to - from).find("//");
    if (at == std::string_view::npos)
        return;
    tokens.push_back({lsp_comment_token, static_cast<std::uint32_t>(from + at), static_cast<std::uint32_t>(to - from - at),
                      line, static_cast<std::uint32_t>(from + at - line_start)});
}

} // namespace

lsp_scan_buffer::lsp_scan_buffer(std::string_view text) {
    if (create_scanner(&scanner_) != 0) {
        scanner_ = nullptr;
        return;
    }
    try {
        buffer_ = scan_bytes(text.data(), text.size(), scanner_);
    } catch (...) {
        destroy_scanner(scanner_);
        throw;
    }
}

lsp_scan_buffer::~lsp_scan_buffer() {
    if (buffer_ != nullptr)
        delete_buffer(buffer_, scanner_);
    if (scanner_ != nullptr)
        destroy_scanner(scanner_);
}

std::vector<script_token> lsp_scan(std::string_view text) {
    std::vector<script_token> tokens;
    text = text.substr(0, text.find('\0'));
    if (text.size() > longest_script)
        return tokens;
    silent_sink sink;
    parse_context ctx(sink);
    lsp_scan_buffer s(text);
    if (s.scanner() == nullptr)
        return tokens;
    // Lines as the editor counts them: a line end inside a character literal ends a line for
    // the editor, though the lexer's own count of lines passes over it.
    const line_index lines(text);
    // Where the current line starts and where its last token ended, both as offsets in `text`.
    std::size_t line_start = 0;
    std::size_t after_last = 0;
    std::uint32_t line = 0;
    for (;;) {
        SCRIPT_STYPE value{};
        const int kind = next_token(&value, s.scanner(), ctx);
        if (kind == SCRIPT_EOF) {
            add_comment(tokens, text, after_last, text.size(), line, line_start);
            break;
        }
        const token_text& t = value.text;
        if (kind == NEWLINE) {
            add_comment(tokens, text, after_last, t.offset, line, line_start);
            line_start = after_last = t.offset + t.size;
            line = static_cast<std::uint32_t>(lines.line_of(after_last));
            continue;
        }
        const auto first_line = static_cast<std::uint32_t>(lines.line_of(t.offset));
        tokens.push_back({kind, t.offset, t.size, first_line,
                          static_cast<std::uint32_t>(t.offset - lines.start_of(first_line))});
        after_last = t.offset + t.size;
        // A literal over line ends leaves the next token on a later line.
        line = static_cast<std::uint32_t>(lines.line_of(after_last == 0 ? 0 : after_last - 1));
        line_start = lines.start_of(line);
    }
    return tokens;
}

token_range lsp_tokens_on_line(const std::vector<script_token>& tokens, std::uint32_t line) {
    auto first = std::lower_bound(tokens.begin(), tokens.end(), line,
                                  [](const script_token& t, std::uint32_t l) { return t.line < l; });
    auto last = std::upper_bound(first, tokens.end(), line,
                                 [](std::uint32_t l, const script_token& t) { return l < t.line; });
    return {static_cast<std::size_t>(first - tokens.begin()), static_cast<std::size_t>(last - tokens.begin())};
}

} // namespace morvane::lsp
