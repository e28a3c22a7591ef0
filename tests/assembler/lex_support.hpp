// Lexing a whole text into a token list, for the lexer and instruction table tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "assembler/asm_parser.hpp"
#include "assembler/asm_scanner.hpp"

namespace morvane::testing {

struct token {
    int kind;
    std::string text; // empty for kinds without a value
    bool operator==(const token&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const token& t) { return os << t.kind << ":" << t.text; }

inline bool has_value(int kind) {
    return kind == ASM_BOOLLIT || kind == ASM_INTLIT || kind == ASM_REALLIT || kind == ASM_STRINGLIT ||
           kind == ASM_REGISTER || kind == ASM_ID;
}

// Every token of `source` up to the end of input.
inline std::vector<token> lex(std::string_view source, asm_context& ctx) {
    asm_scanner scanner = nullptr;
    EXPECT_EQ(asm_create_scanner(&scanner, ctx), 0);
    yy_buffer_state* buffer = asm_scan_bytes(source.data(), static_cast<int>(source.size()), scanner);
    std::vector<token> tokens;
    for (;;) {
        ASM_STYPE value{};
        const int kind = asm_next_token(&value, scanner);
        if (kind == 0)
            break;
        std::string text;
        if (has_value(kind)) {
            text = *value.text;
            delete value.text;
        }
        tokens.push_back({kind, text});
    }
    asm_delete_buffer(buffer, scanner);
    asm_destroy_scanner(scanner);
    return tokens;
}

inline std::vector<token> lex(std::string_view source) {
    capture_sink sink;
    asm_context ctx(sink);
    return lex(source, ctx);
}

} // namespace morvane::testing
