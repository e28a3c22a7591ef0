// Parsing a large script on a thread of its own while the caller's thread compiles what has
// already been parsed. The two halves of the front end then run side by side and the call ends
// sooner; what either writes, and in which order, is what the plain parse writes.
#pragma once

#include <functional>

#include "driver/exception_state.hpp"
#include "frontend/ast.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/script_scanner.hpp"
#include "symops/listing_printer.hpp"

namespace morvane {

// What is done with each declaration, on the caller's thread, before it is released: with the
// listing lines of a function when they were printed beforehand, else null.
using declaration_walk = std::function<void(ast_statement& declaration, const printed_listing* listing)>;

// Parses the buffer attached to `scanner` and hands every declaration to `walk`, on the
// caller's thread and in the parser's order, releasing each after its walk. With `ahead` the
// parser runs on a second thread, a bounded number of declarations in front of the walks, and
// prints each function's listing lines there too; the parser's and lexer's messages
// are then collected and written to ctx.sink on the caller's thread once the parse has ended, so
// a host's callbacks never run on a thread it did not make. Without `ahead`, or when no thread
// can be started or `prepare` refuses it, this is the plain parse. Returns what parse_script
// returns; an exception from either side reaches the caller after the other side has stopped.
int parse_and_walk(script_scanner scanner, parse_context& ctx, const declaration_walk& walk, bool ahead,
                   thread_preparation prepare = prepare_exception_state);

} // namespace morvane
