#include "lsp/folding.hpp"

#include <algorithm>
#include <vector>

#include "frontend/script_parser.hpp"
#include "lsp/tokens.hpp"

namespace morvane::lsp {

namespace {

using nlohmann::json;

struct block {
    int opener; // KW_FUNCTION, KW_GLOBALS, KW_IF or KW_LOOP
    std::uint32_t start;
};

int closer_of(int opener) {
    switch (opener) {
    case KW_FUNCTION: return KW_ENDFUNCTION;
    case KW_GLOBALS: return KW_ENDGLOBALS;
    case KW_IF: return KW_ENDIF;
    default: return KW_ENDLOOP;
    }
}

void add(json& ranges, std::uint32_t start, std::uint32_t end, const char* kind = nullptr) {
    if (end <= start)
        return;
    json range{{"startLine", start}, {"endLine", end}};
    if (kind != nullptr)
        range["kind"] = kind;
    ranges.push_back(std::move(range));
}

} // namespace

json lsp_folding_ranges(std::string_view text) {
    const std::vector<script_token> tokens = lsp_scan(text);
    json ranges = json::array();
    std::vector<block> open;
    // The run of lines holding nothing but a comment that is going on, if any.
    std::uint32_t comments_from = 0;
    std::uint32_t comments_to = 0;
    bool in_comments = false;
    for (std::size_t i = 0; i < tokens.size();) {
        const std::uint32_t line = tokens[i].line;
        std::size_t first = i;
        while (i < tokens.size() && tokens[i].line == line)
            ++i;
        int kind = tokens[first].kind;
        if (kind == lsp_comment_token) {
            if (!in_comments || comments_to + 1 != line) {
                if (in_comments)
                    add(ranges, comments_from, comments_to, "comment");
                comments_from = line;
                in_comments = true;
            }
            comments_to = line;
            continue;
        }
        // A line's first keyword opens or closes a block (`constant` before `function` is
        // passed over; a native declaration is a line of its own and opens nothing).
        if (kind == KW_CONSTANT && first + 1 < i)
            kind = tokens[first + 1].kind;
        switch (kind) {
        case KW_FUNCTION: case KW_GLOBALS: case KW_IF: case KW_LOOP:
            open.push_back({kind, line});
            break;
        case KW_ELSEIF: case KW_ELSE:
            // A branch ends where the next begins, and the next folds on its own.
            if (!open.empty() && open.back().opener == KW_IF) {
                add(ranges, open.back().start, line - 1);
                open.back().start = line;
            }
            break;
        case KW_ENDFUNCTION: case KW_ENDGLOBALS: case KW_ENDIF: case KW_ENDLOOP:
            // A closer matches the innermost block it closes; blocks left open inside it (a
            // script being typed) are dropped with it.
            for (std::size_t b = open.size(); b-- > 0;) {
                if (closer_of(open[b].opener) != kind)
                    continue;
                add(ranges, open[b].start, line - 1);
                open.resize(b);
                break;
            }
            break;
        default:
            break;
        }
    }
    if (in_comments)
        add(ranges, comments_from, comments_to, "comment");
    // Ranges are added as their blocks close; the protocol lists them as they start.
    std::stable_sort(ranges.begin(), ranges.end(), [](const json& a, const json& b) {
        return a["startLine"].get<std::uint32_t>() < b["startLine"].get<std::uint32_t>();
    });
    return ranges;
}

} // namespace morvane::lsp
