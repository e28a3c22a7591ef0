// The bison parser's token source: the product's lexer, called where the product's token kinds
// are in scope and the parser's generated ones are not.
#include "frontend/script_parser.hpp"

namespace morvane::oracle {

int next_parser_token(token_text* text, script_scanner scanner, parse_context& ctx) {
    SCRIPT_STYPE value{};
    const int kind = next_token(&value, scanner, ctx);
    *text = value.text;
    return kind;
}

} // namespace morvane::oracle
