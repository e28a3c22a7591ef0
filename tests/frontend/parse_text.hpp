// Test-only: one script parsed into a whole tree, with the parser's messages and its status, as
// the frontend tests look at it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "frontend/parse_script.hpp"

namespace morvane::testing {

struct parsed {
    int status = -1;
    std::unique_ptr<ast_script> root;
    capture_sink sink;
    parse_context ctx{sink};
};

inline std::unique_ptr<parsed> parse(std::string_view source) {
    auto result = std::make_unique<parsed>();
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    result->status = parse_script(scanner, &result->root, result->ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    return result;
}

} // namespace morvane::testing
