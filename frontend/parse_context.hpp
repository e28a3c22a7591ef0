// State of one script parse that outlives the parser: the current line, the lines recorded for
// tree nodes (read by the compile visitor for its "near line" entries), the sink for the
// lexer's and parser's messages, and the parse error flag. One per compile call, so that two
// calls on two threads share nothing.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "support/diagnostics.hpp"

namespace morvane {

class AST;

// Maps a node, by identity, to the line on which the parser recorded it.
class node_line_table {
public:
    void record(const AST* node, std::int32_t line) { lines_[node] = line; }
    // The recorded line, or null when the node has none.
    const std::int32_t* find(const AST* node) const {
        auto it = lines_.find(node);
        return it == lines_.end() ? nullptr : &it->second;
    }
    void clear() { lines_.clear(); }
    std::size_t size() const { return lines_.size(); }

private:
    std::unordered_map<const AST*, std::int32_t> lines_;
};

struct parse_context {
    explicit parse_context(diagnostic_sink& sink_ = standard_sink()) : sink(&sink_) {}

    // Prepares for the next script: line 1, no recorded lines, flag clear.
    void reset() {
        line = 1;
        node_lines.clear();
        parse_error = false;
    }

    std::int32_t line = 1; // advanced by the lexer at every line end
    node_line_table node_lines;
    diagnostic_sink* sink; // never null
    bool parse_error = false; // set by the parser on a syntax error or stack exhaustion
};

} // namespace morvane
