// Test-only: parses scripts and compiles them with one compile visitor through its compile
// steps, the way the driver does (a fresh line table per script, each script begun and its
// diagnostics taken), and keeps everything a test compares: the text, each script's error list
// and the refusal lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/compile_visitor.hpp"
#include "compile_visitor_access.hpp"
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
    using access = compile_visitor_access;
    compiled result;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string& source = scripts[i];
        auto root = parse_for_test(source, ctx);
        visitor.begin_script(i, ctx, source.size());
        if (root)
            visitor.compile(*root);
        result.errors.push_back(visitor.take_diagnostics().lines());
        EXPECT_TRUE(access::type_context(visitor).empty() && access::bool_contexts(visitor).empty() &&
                    access::loop_exits(visitor).empty());
        EXPECT_EQ(access::suppress_depth(visitor), 0);
        EXPECT_TRUE(access::active_function(visitor).empty());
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
