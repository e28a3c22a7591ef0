// Test-only: parses scripts and compiles them with one compile visitor, the way the driver
// does (a fresh line table per script, the error list emptied before each walk), and keeps
// everything a test compares: the text, each script's error list and the refusal lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/compile_visitor.hpp"
#include "frontend/parse_script.hpp"

namespace morvane::testing {

// Parses one script; fails the test when it does not parse.
inline std::unique_ptr<ast_script> parse_for_test(std::string_view source, parse_context& ctx) {
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    std::unique_ptr<ast_script> root;
    ctx.reset();
    int status = parse_script(scanner, &root, ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    EXPECT_EQ(status, 0) << "does not parse:\n" << source;
    return root;
}

struct compiled {
    std::string text;
    std::vector<std::vector<std::string>> errors; // per script
    std::string refusals;

    // All error entries of all scripts, concatenated.
    std::string all_errors() const {
        std::string joined;
        for (const auto& script : errors)
            for (const auto& entry : script)
                joined += entry;
        return joined;
    }
};

// Compiles `scripts` in order with one visitor built by `make` (which receives the sink).
template <class Visitor = compile_visitor, class... Extra>
compiled compile_scripts(const std::vector<std::string>& scripts, Extra... extra) {
    capture_sink sink;
    parse_context ctx(sink);
    Visitor visitor(sink, extra...);
    visitor.parse_context_ref = &ctx;
    compiled result;
    for (const auto& source : scripts) {
        auto root = parse_for_test(source, ctx);
        visitor.errors.clear();
        if (root)
            root->accept(visitor);
        result.errors.push_back(visitor.errors.lines());
        EXPECT_TRUE(visitor.type_context.empty() && visitor.bool_contexts.empty() && visitor.loop_exits.empty());
        EXPECT_EQ(visitor.suppress_depth, 0);
        EXPECT_TRUE(visitor.active_function.empty());
    }
    result.text = visitor.output_text();
    result.refusals = sink.out();
    return result;
}

inline compiled compile_script(const std::string& source) { return compile_scripts(std::vector<std::string>{source}); }

// A function body around `body`: "function t takes nothing returns nothing" ... "endfunction".
inline std::string in_function(const std::string& body, const std::string& header = "function t takes nothing returns nothing") {
    return header + "\n" + body + "endfunction\n";
}

} // namespace morvane::testing
