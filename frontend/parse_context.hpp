// State of one script parse that outlives the parser: the current line and column, the span of
// the last token, the lines recorded for tree nodes (read by the compile visitor for its "near line" entries), the sink for the
// lexer's and parser's messages, and the parse error flag. One per compile call, so that two
// calls on two threads share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/ast.hpp"
#include "support/diagnostics.hpp"

namespace morvane {

// Maps a node, by identity, to the line on which the parser recorded it. The entries are kept
// in the nodes themselves, so an entry ends with its node: a tree's lines are gone with the
// tree, which the driver deletes before it parses the next script.
class node_line_table {
public:
    // Records `line` (at least 1) for `node`, replacing an earlier entry.
    void record(const AST* node, std::int32_t line) { node->recorded_line_ = line; }
    // The recorded line, or null when the node has none.
    const std::int32_t* find(const AST* node) const {
        return node->recorded_line_ > 0 ? &node->recorded_line_ : nullptr;
    }
};

struct parse_context {
    explicit parse_context(diagnostic_sink& sink_ = standard_sink()) : sink(&sink_) {}

    // Prepares for the next script: line 1, column 1, flag clear. The previous script's
    // recorded lines went with its tree.
    void reset() {
        line = 1;
        column = 1;
        token_span = {};
        text_base = nullptr;
        parse_error = false;
    }

    std::int32_t line = 1; // advanced by the lexer at every line end
    std::uint32_t column = 1; // of the next byte in its line, in bytes; advanced by the lexer
    source_span token_span; // the last token the lexer handed to the parser
    // The scanner's copy of the script, where the tokens' texts lie; set at the first token.
    const char* text_base = nullptr;
    node_line_table node_lines;
    diagnostic_sink* sink; // never null
    std::size_t script = 0; // which of the call's scripts is read, for the diagnostics
    bool parse_error = false; // set by the parser on a syntax error or stack exhaustion
};

} // namespace morvane
