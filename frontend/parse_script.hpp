// Entry of the script parser.
#pragma once

#include <memory>

#include "frontend/ast.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/parse_support.hpp"
#include "frontend/script_scanner.hpp"

namespace morvane {

// Parses the buffer attached to `scanner`. Returns 0 when the whole script was accepted (then
// `*root_slot`, if given, holds the new tree), 1 after a syntax error and 2 when the parser
// stack or the expression depth bound is exhausted; after 1 or 2 the message has gone to
// ctx.sink, ctx.parse_error is set and `*root_slot` is untouched.
int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx);

// The same, handing each top-level declaration to `consumer` as soon as it is built; the tree
// in `*root_slot` then has no declarations. A consumer must hold back anything it would print
// until the parse has ended: after a syntax error nothing but the parser's message may appear.
int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx,
                 declaration_consumer& consumer);

} // namespace morvane
