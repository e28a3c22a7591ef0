// Benchmark, not a test: compile time per chain term for left-deep chains of growing depth,
// with remembered suppressed walks and with plain ones. The script size is the same for every
// depth, so linear work shows as a flat time per term. Run: codegen_walk_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "codegen/compile_visitor.hpp"
#include "frontend/parse_script.hpp"
#include "plain_walks.hpp"

using namespace morvane;

namespace {

using testing::plain_walks;
using testing::suppressed_walks;

template <class Visitor> double compile_ms(const std::string& source, std::size_t* messages) {
    capture_sink sink;
    parse_context ctx(sink);
    script_scanner scanner = nullptr;
    create_scanner(&scanner);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    std::unique_ptr<ast_script> root;
    parse_script(scanner, &root, ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    if (!root)
        return -1;
    Visitor visitor(sink);
    visitor.begin_script(0, ctx, source.size());
    auto start = std::chrono::steady_clock::now();
    visitor.compile(*root);
    *messages = visitor.take_diagnostics().lines().size();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double compile_ms(const std::string& source, suppressed_walks walks, std::size_t* messages) {
    return walks == suppressed_walks::replayed ? compile_ms<compile_visitor>(source, messages)
                                               : compile_ms<plain_walks<>>(source, messages);
}

} // namespace

int main() {
    // Each message about a faulty leaf is repeated once per enclosing operator, so faulty
    // chains make an error list that grows with the square of their depth: fewer of them.
    const struct {
        const char* leaf;
        int total_terms;
    } runs[] = {{"1", 200000}, {"missing", 20000}};
    for (auto [leaf, total_terms] : runs) {
        std::printf("leaves \"%s\"\n%8s %14s %14s %14s %14s\n", leaf, "depth", "ns/term memo", "ns/term plain",
                    "messages", "ns/msg memo");
        for (int depth : {10, 100, 250, 500, 1000}) {
            std::string source = "globals\ninteger n\nendglobals\nfunction t takes nothing returns nothing\n";
            for (int line = 0; line < total_terms / depth; ++line) {
                source += "set n = ";
                source += leaf;
                for (int t = 1; t < depth; ++t)
                    source += std::string(" + ") + leaf;
                source += "\n";
            }
            source += "endfunction\n";
            std::size_t messages = 0;
            double memo = compile_ms(source, suppressed_walks::replayed, &messages);
            double plain = compile_ms(source, suppressed_walks::plain, &messages);
            std::printf("%8d %14.1f %14.1f %14zu %14.1f\n", depth, memo * 1e6 / total_terms, plain * 1e6 / total_terms,
                        messages, messages > 0 ? memo * 1e6 / static_cast<double>(messages) : 0.0);
        }
    }
}
