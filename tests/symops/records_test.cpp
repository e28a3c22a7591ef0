// Listing fixtures: each cases/NAME.mv is compiled with one symops_visitor (scripts separated by
// a line "//// next script"), and its listings are compared with cases/NAME.records. Set
// MORVANE_UPDATE_GOLDENS=1 to rewrite the expectations, then review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/parse_script.hpp"
#include "symops/symops_visitor.hpp"
#include "tests/support/golden_files.hpp"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Gives one more piece than there are separators: "a\n//// next script\nb\n" becomes "a\n" and
// "b\n", and text without a separator, even empty text, is one script.
std::vector<std::string> split_scripts(const std::string& text) {
    const std::string separator = "//// next script\n";
    std::vector<std::string> scripts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        scripts.push_back(text.substr(start, at - start));
    scripts.push_back(text.substr(start));
    return scripts;
}

// Drops line feeds and spells out tabs, so a record's source stays on one line of the expectation
// and its indentation can be seen in a diff.
std::string visible(const std::string& line) {
    std::string shown;
    for (char c : line) {
        if (c == '\t')
            shown += "\\t";
        else if (c != '\n')
            shown += c;
    }
    return shown;
}

struct compiled {
    std::string assembly;
    std::string messages;
    std::string listing;
    // The assembly text emitted inside each function, in the order the functions were compiled.
    std::vector<std::string> problems;
};

compiled compile(const std::vector<std::string>& scripts) {
    compiled result;
    capture_sink sink;
    parse_context ctx(sink);
    symops_visitor visitor(sink, &result.assembly);
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    std::vector<std::unique_ptr<ast_script>> trees;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string& script = scripts[i];
        ctx.reset();
        script_scan_buffer buffer = scan_bytes(script.data(), script.size(), scanner);
        std::unique_ptr<ast_script> tree;
        EXPECT_EQ(parse_script(scanner, &tree, ctx), 0) << sink.err();
        delete_buffer(buffer, scanner);
        if (!tree)
            continue;
        visitor.begin_script(i, ctx, script.size());
        visitor.compile(*tree);
        for (const auto& e : visitor.take_diagnostics().lines())
            result.messages += e;
        trees.push_back(std::move(tree));
    }
    destroy_scanner(scanner);
    result.messages = sink.out() + result.messages;

    const compiled_listings listings = visitor.finish();
    for (const auto& [name, listing] : listings.listings) {
        result.listing += "== " + name + "\n";
        std::string joined;
        for_each_record(listing, listings.sources, result.assembly,
                        [&](const listed_record& record, std::string_view source, std::string_view text) {
                            result.listing += '[';
                            result.listing += std::to_string(record.first_line);
                            result.listing += " +";
                            result.listing += std::to_string(record.line_count);
                            result.listing += "] ";
                            result.listing += visible(std::string(source));
                            result.listing += '\n';
                            std::istringstream lines{std::string(text)};
                            for (std::string line; std::getline(lines, line);)
                                result.listing += "    | " + line + "\n";
                            joined += text;
                        });
        // A function's texts begin with its own first line.
        if (!joined.empty() && joined.rfind("beginfunction \"" + name + "\"", 0) != 0)
            result.problems.push_back(name + ": the listing's text does not begin at the function's first line");
    }
    return result;
}

TEST(symops_records, fixtures) {
    const fs::path cases = fs::path(MORVANE_SOURCE_DIR) / "tests" / "symops" / "cases";
    const bool update = testing::updating_goldens();
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(cases)) {
        if (entry.path().extension() != ".mv")
            continue;
        ++seen;
        compiled result = compile(split_scripts(testing::read_golden(entry.path())));
        std::string actual = result.listing;
        if (!result.messages.empty())
            actual += "-- messages\n" + result.messages;
        fs::path golden = entry.path();
        golden.replace_extension(".records");
        // When updating, the expectation is written and the case ends here, with no comparison and
        // no look at problems.
        if (update) {
            testing::write_golden(golden, actual);
            continue;
        }
        EXPECT_EQ(actual, testing::read_golden(golden)) << entry.path().filename();
        // Reported apart from the comparison, so an expectation file that records broken tiling
        // cannot make the test pass.
        for (const auto& problem : result.problems)
            ADD_FAILURE() << entry.path().filename() << ": " << problem;
    }
    // Without this, a folder holding no .mv file would pass.
    EXPECT_GT(seen, 0);
}

} // namespace
} // namespace morvane
