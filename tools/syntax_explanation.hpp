// A second reading of a script that the parser rejected, to say what was wrong with it: what
// was expected where the text stopped being a script, or which block is still open. It reads
// the real lexer's tokens with a recursive descent that knows the grammar's declarations,
// blocks and statements, and stops at the same token as the parser, so the parser stays the
// one judge of the language and this pass only words its verdict. The command and the editor
// server call it over a text; nothing in the library's own path does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane::tools {

struct syntax_explanation {
    // "'endif' expected to close the 'if' at 5:5", "expected 'set' before 'x'"; the plain
    // "syntax error" where the pass knows no better.
    std::string message;
    // The token at which the text stops being a script: the one the parser rejects.
    source_span span;
    // Further lines of the message ("locals come before the first statement of a function").
    std::vector<std::string> notes;
    // A second place the message refers to: the opening of the block left open, the '(' an
    // unbalanced ')' lacks, the first statement before a misplaced 'local'.
    std::optional<source_span> related;
    std::string related_message;
};

// Reads `text` up to its first 0 byte, as the compile does. Returns nothing when that is a
// whole script, or when it nests deeper than the parser's stack holds (the parser then refuses
// it as "memory exhausted", which this pass does not explain).
std::optional<syntax_explanation> explain_syntax(std::string_view text);

// `failure` with the explanation in place of its text, its notes as continuation lines and the
// related place, when it is the parser's syntax error about `text` (script `failure.script`)
// and the pass stops at the token the parser stopped at; else `failure` as it is. The code stays
// syntax-error.
diagnostic explain_syntax_error(const diagnostic& failure, std::string_view text);

} // namespace morvane::tools
