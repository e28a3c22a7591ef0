// The first two stages of a declaration: the parse, which builds it, and the listing print,
// which prints a function's listing lines. A large script is parsed and printed on a thread of
// its own, a bounded number of declarations in front of the compile; what either thread
// writes, and in which order, is what the call on one thread writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "driver/exception_state.hpp"
#include "frontend/ast.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/script_scanner.hpp"
#include "symops/listing_printer.hpp"

namespace morvane {

class compile_stage;

// A declaration on its way to the compile, with what the listing print made of it.
struct parsed_declaration {
    std::unique_ptr<ast_statement> node;
    // A function's listing lines (its header line at least); any other declaration has none.
    printed_listing listing;
    // About how many bytes of script it was: its printed lines, or a line per global.
    std::size_t weight = 0;
};

// The listing print stage: prints the listing lines of `declaration.node` into its listing, in
// place of what that held (its room is kept), and weighs it.
void print_declaration(parsed_declaration& declaration);

// Parses `text` with `scanner` and hands every declaration, printed, to `compile`, on the
// caller's thread and in the parser's order, releasing each after its compile. With `ahead`
// the parse and the print run on a second thread; the parser's and lexer's messages are then
// collected and written to ctx.sink on the caller's thread once the parse has ended, so a
// host's callbacks never run on a thread it did not make. Without `ahead`, or when no thread
// can be started or `prepare` refuses it, all runs on the caller's thread. Returns what
// parse_script returns; an exception from either side reaches the caller after the other side
// has stopped.
int parse_stage(script_scanner scanner, std::string_view text, parse_context& ctx, compile_stage& compile,
                bool ahead, thread_preparation prepare);

} // namespace morvane
