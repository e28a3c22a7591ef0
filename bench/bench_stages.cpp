// Breaks one compile call into its stages with the internal libraries, the way the driver runs
// them: lex and parse every script, compile the trees with listings, assemble the collected
// text, and build the container. Each stage is timed over several rounds; the medians are
// printed with each stage's share.
//
//   morvane_bench_stages [--rounds N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.hpp"
#include "formats/output_container.hpp"
#include "frontend/parse_script.hpp"
#include "symops/symops_visitor.hpp"

namespace {

using namespace morvane;
using clock_type = std::chrono::steady_clock;

// The steady clock never goes backwards, so a change of the system time during a round cannot
// distort a stage.
double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The list is taken by value, so the sort leaves the caller's order alone. An even number of
// rounds yields the upper of the two middle values: 1, 2, 3 and 4 seconds give index 2, so 3. The
// list must not be empty; main makes sure of that by running at least one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A sink that keeps nothing: the workloads compile without messages.
class null_sink final : public diagnostic_sink {
public:
    void write(channel, std::string_view) override {}
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> texts;
    std::size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        texts.push_back(std::move(content).str());
        total += texts.back().size();
    }
    if (texts.empty()) {
        std::cerr << "usage: morvane_bench_stages [--rounds N] FILE...\n";
        return 2;
    }

    std::vector<double> parse_times, compile_times, assemble_times, container_times, delete_times;
    std::size_t assembly_size = 0, container_size = 0;
    for (int round = 0; round < rounds; ++round) {
        null_sink sink;
        parse_context ctx(sink);
        script_scanner scanner = nullptr;
        create_scanner(&scanner);

        // The driver compiles each script right after parsing it; here all parses come first,
        // so the contexts' recorded lines must survive until the compile: one context each.
        std::vector<std::unique_ptr<parse_context>> contexts;
        std::vector<std::unique_ptr<ast_script>> trees;
        auto start = clock_type::now();
        for (const auto& text : texts) {
            contexts.push_back(std::make_unique<parse_context>(sink));
            script_scan_buffer buffer = scan_bytes(text.data(), text.size(), scanner);
            std::unique_ptr<ast_script> tree;
            parse_script(scanner, &tree, *contexts.back());
            delete_buffer(buffer, scanner);
            trees.push_back(std::move(tree));
        }
        parse_times.push_back(seconds_since(start));
        destroy_scanner(scanner);

        start = clock_type::now();
        std::string assembly;
        symops_visitor visitor(sink, &assembly);
        error_list errors;
        for (std::size_t i = 0; i < trees.size() && errors.empty(); ++i) {
            visitor.begin_script(i, *contexts[i], texts[i].size());
            if (trees[i])
                visitor.compile(*trees[i]);
            errors = visitor.take_diagnostics();
        }
        compile_times.push_back(seconds_since(start));
        if (!errors.empty()) {
            std::cerr << "morvane_bench_stages: the scripts have errors, first: " << errors.lines().front();
            return 1;
        }

        start = clock_type::now();
        trees.clear();
        delete_times.push_back(seconds_since(start));

        start = clock_type::now();
        asm_image image;
        asm_assemble(assembly, image, sink);
        assemble_times.push_back(seconds_since(start));

        start = clock_type::now();
        compiled_listings listings = visitor.finish();
        assembly_size = assembly.size();
        const container_bytes container = write_container_consuming(
            std::move(image.parts()), listings.listings, listings.sources, assembly, listings.symbols);
        container_times.push_back(seconds_since(start));
        container_size = container.size();
    }

    const double parse = median(parse_times), compile = median(compile_times), free_trees = median(delete_times),
                 assemble = median(assemble_times), container = median(container_times);
    const double sum = parse + compile + free_trees + assemble + container;
    std::printf("scripts %zu bytes, assembly text %zu bytes, container %zu bytes, %d rounds\n", total, assembly_size,
                container_size, rounds);
    auto row = [&](const char* name, double t) { std::printf("  %-22s %8.3f s  %5.1f%%\n", name, t, 100 * t / sum); };
    row("lex and parse", parse);
    row("compile with listings", compile);
    row("delete the trees", free_trees);
    row("assemble", assemble);
    row("build the container", container);
    std::printf("  %-22s %8.3f s\n", "sum of medians", sum);
    return 0;
}
