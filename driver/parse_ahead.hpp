// Parsing a large script on a thread of its own while the caller's thread compiles what has
// already been parsed. The two halves of the front end then run side by side and the call ends
// sooner; what either writes, and in which order, is what the plain parse writes.
#pragma once

#include "frontend/ast_visitor.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/script_scanner.hpp"

namespace morvane {

// Parses the buffer attached to `scanner` and walks every declaration with `compile`, on the
// caller's thread and in the parser's order, releasing each after its walk. With `ahead` the parser runs on a second thread,
// a bounded number of declarations in front of the consumer; the parser's and lexer's messages
// are then collected and written to ctx.sink on the caller's thread once the parse has ended, so
// a host's callbacks never run on a thread it did not make. Without `ahead`, or when no thread
// can be started, this is the plain parse. Returns what parse_script returns; an exception from
// either side reaches the caller after the other side has stopped.
int parse_and_compile(script_scanner scanner, parse_context& ctx, ast_visitor& compile, bool ahead);

} // namespace morvane
