// The flex script lexer's interface, the same as the product's (frontend/script_scanner.hpp)
// in a namespace of its own: the tests run both over the same texts and compare every token.
#pragma once

#include <cstddef>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"

namespace morvane::oracle {

int create_scanner(script_scanner* slot);
script_scan_buffer scan_bytes(const char* bytes, std::size_t length, script_scanner scanner);
void delete_buffer(script_scan_buffer buffer, script_scanner scanner);
void destroy_scanner(script_scanner scanner);
int next_token(SCRIPT_STYPE* value, script_scanner scanner, parse_context& ctx);

} // namespace morvane::oracle
