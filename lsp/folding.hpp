// Folding ranges of an open document: function bodies, globals blocks, each branch of an if and
// each loop, and runs of comment lines. They come from the lexer's tokens, the keyword that
// opens or closes each line, so that a script that does not parse (as one being typed seldom
// does) still folds where its blocks are whole.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane::lsp {

// The FoldingRange list for `text`, in the order the ranges start. A range starts on its
// opening line and ends on the line before the one that closes it, which stays visible.
nlohmann::json lsp_folding_ranges(std::string_view text);

} // namespace morvane::lsp
