// The direct-coded script lexer against the flex lexer it replaced (tests/frontend/oracle): on
// any text, the same tokens, places, lines, columns, spans and messages, token by token.
#include <string>

#include "fuzz_support.hpp"
#include "lexer_comparison.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    morvane::testing::lexers_agree(morvane::fuzz::as_text(data, size), [](const std::string& difference) {
        morvane::fuzz::fail("the lexer and its oracle agree", difference);
    });
    return 0;
}
