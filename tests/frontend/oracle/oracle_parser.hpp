// The bison script parser's entry, the same as the product's (frontend/parse_script.hpp) in a
// namespace of its own: the tests and a fuzz harness run both over the same texts and compare
// the trees, the recorded lines, the messages and what reaches a declaration consumer.
#pragma once

#include <memory>

#include "frontend/ast.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/parse_support.hpp"
#include "frontend/script_scanner.hpp"

namespace morvane::oracle {

// With a consumer, declarations go to it as the product's parse hands them over.
int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx,
                 declaration_consumer* consumer = nullptr);

} // namespace morvane::oracle
