// The compile steps the driver takes on the visitor it compiles with: a script's refusals wait
// for take_diagnostics (a syntax error later in the script must be the only message), each
// script's errors are its own, and finish hands over the listings and the global symbols in
// the order they were declared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symops/symops_visitor.hpp"
#include "tests/codegen/compile_support.hpp"

namespace morvane::testing {
namespace {

TEST(compile_steps, hold_refusals_until_the_diagnostics_are_taken_and_hand_over_the_listings) {
    const std::vector<std::string> scripts = {
        "globals\ninteger x\ninteger x\nendglobals\n"
        "function f takes nothing returns nothing\nset x = y\nendfunction\n",
        "function g takes nothing returns nothing\nset x = 1\nendfunction\n",
    };
    capture_sink sink;
    parse_context ctx(sink);
    std::string assembly;
    symops_visitor visitor(sink, &assembly);

    auto first = parse_for_test(scripts[0], ctx);
    ASSERT_TRUE(first);
    visitor.begin_script(0, ctx, scripts[0].size());
    // The first script's declarations one at a time, each function's lines printed beforehand
    // as the driver prints them; the second script as a whole tree, its lines printed by the
    // visit.
    for (auto& declaration : first->declarations) {
        printed_listing listing;
        if (auto* function = dynamic_cast<ast_function*>(declaration.get()))
            print_listing(*function, listing);
        visitor.compile(*declaration, listing);
    }
    EXPECT_EQ(sink.out(), "");
    // A set statement's recorded line is the one after it, as the host's text has always said.
    EXPECT_EQ(visitor.take_diagnostics().lines(),
              (std::vector<std::string>{"error: failed to find symbol y\n", "  near line 7\n"}));
    EXPECT_EQ(sink.out(), "<variable> Symbol \"x\" already exists\n");
    EXPECT_TRUE(visitor.take_diagnostics().empty());

    auto second = parse_for_test(scripts[1], ctx);
    ASSERT_TRUE(second);
    visitor.begin_script(1, ctx, scripts[1].size());
    visitor.compile(*second);
    EXPECT_TRUE(visitor.take_diagnostics().empty());
    EXPECT_EQ(sink.out(), "<variable> Symbol \"x\" already exists\n");

    const compiled_listings done = visitor.finish();
    std::vector<std::string> listed;
    for (const auto& [name, listing] : done.listings) {
        listed.push_back(name);
        ASSERT_FALSE(listing.empty()) << name;
        std::string header;
        for_each_record(listing, done.sources, assembly, [&](const listed_record&, std::string_view source, std::string_view) {
            if (header.empty())
                header = std::string(source);
        });
        EXPECT_EQ(header, "function " + name + " takes nothing returns nothing\n");
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"f", "g"}));
    std::vector<std::string> symbols;
    for (const container_symbol& s : done.symbols)
        symbols.push_back(s.name);
    EXPECT_EQ(symbols, (std::vector<std::string>{"integer", "real", "boolean", "code", "handle", "string", "x", "f", "g"}));
}

} // namespace
} // namespace morvane::testing
