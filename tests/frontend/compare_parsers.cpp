// Compares the parser with its oracle on the scripts named on the command line, as the
// comparison test does on the kept scripts, for the generated workloads
// (compare_workloads.cmake): the whole script, and its first half cut at a line end and in the
// middle of a line. Prints the first difference and fails.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/frontend/parser_comparison.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: compare_parsers SCRIPT...\n";
        return 2;
    }
    int compared = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        if (!in || text.empty()) {
            std::cerr << argv[i] << ": no script read\n";
            return 2;
        }
        const std::size_t half = text.find('\n', text.size() / 2);
        for (const std::string& piece : {text, text.substr(0, half + 1), text.substr(0, half - 3)}) {
            for (bool with_consumer : {false, true}) {
                const std::string expected = morvane::testing::describe_parse(piece, true, with_consumer);
                const std::string actual = morvane::testing::describe_parse(piece, false, with_consumer);
                if (actual != expected) {
                    std::size_t at = 0;
                    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
                        ++at;
                    const std::size_t from = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at);
                    std::cerr << argv[i] << " (" << piece.size() << " bytes" << (with_consumer ? ", consumer" : "")
                              << "): the parser gives\n"
                              << actual.substr(from, 400) << "\nthe oracle\n"
                              << expected.substr(from, 400) << "\n";
                    return 1;
                }
                ++compared;
            }
        }
    }
    std::cout << compared << " parses agree\n";
    return 0;
}
