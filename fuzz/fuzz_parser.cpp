// The recursive descent script parser against the bison parser it replaced
// (tests/frontend/oracle): on any script (after a mode byte, so that the compile seeds serve),
// the same status, messages at the same tokens, trees node by node with their recorded lines,
// and the same declarations handed to a consumer, with and without one.
#include <string>

#include "fuzz_support.hpp"
#include "parser_comparison.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text = morvane::fuzz::as_text(data + 1, size - 1);
    for (bool with_consumer : {false, true}) {
        const std::string expected = morvane::testing::describe_parse(text, true, with_consumer);
        const std::string actual = morvane::testing::describe_parse(text, false, with_consumer);
        if (actual != expected)
            morvane::fuzz::fail("the parser and its oracle agree", actual + "\n--- the oracle:\n" + expected);
    }
    return 0;
}
