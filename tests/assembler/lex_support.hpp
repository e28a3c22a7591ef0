// Lexing a whole text into a token list, for the lexer and instruction table tests. Both
// lexers run on every text: the hand-written one that the assembler uses and the generated
// reference; they must give the same tokens, the same messages and the same line count (up
// to the first 0 byte, where the assembler's text ends).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/assembler/reference/asm_parser.hpp"
#include "tests/assembler/reference/asm_scanner.hpp"
#include "assembler/text_scanner.hpp"

namespace morvane::testing {

// The two lexers number their tokens alike, so that their lists compare directly.
static_assert(int(asm_token::FIRST_MNEMONIC) == ASM_BEGINFUNCTION && int(asm_token::LAST_MNEMONIC) == ASM_JMP);
static_assert(int(asm_token::ARRAY) == ASM_ARRAY && int(asm_token::VOID) == ASM_VOID &&
              int(asm_token::UNKNOWN) == ASM_UNKNOWN && int(asm_token::INTEGER) == ASM_INTEGER &&
              int(asm_token::REAL) == ASM_REAL && int(asm_token::CODE) == ASM_CODE &&
              int(asm_token::BOOLEAN) == ASM_BOOLEAN && int(asm_token::STRING) == ASM_STRING &&
              int(asm_token::HANDLE) == ASM_HANDLE);
static_assert(int(asm_token::DQUOTE) == ASM_DQUOTE && int(asm_token::SQUOTE) == ASM_SQUOTE &&
              int(asm_token::COMMA) == ASM_COMMA && int(asm_token::BOOLLIT) == ASM_BOOLLIT &&
              int(asm_token::INTLIT) == ASM_INTLIT && int(asm_token::REALLIT) == ASM_REALLIT &&
              int(asm_token::STRINGLIT) == ASM_STRINGLIT && int(asm_token::REGISTER) == ASM_REGISTER &&
              int(asm_token::ID) == ASM_ID && int(asm_token::NEWLINE) == ASM_NEWLINE &&
              int(asm_token::BADCHAR) == ASM_BADCHAR && int(asm_token::END) == 0);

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

// Every token of `source` up to the end of input, from the reference lexer.
inline std::vector<token> lex_reference(std::string_view source, reference_context& ctx) {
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

// The same from the assembler's own lexer, which stops at a 0 byte.
inline std::vector<token> lex_text(std::string_view source, asm_context& ctx) {
    text_scanner scanner(source, ctx);
    std::vector<token> tokens;
    for (asm_token t = scanner.next(); t != asm_token::END; t = scanner.next()) {
        const int kind = static_cast<int>(t);
        tokens.push_back({kind, has_value(kind) ? std::string(scanner.text()) : std::string()});
    }
    return tokens;
}

// The text as the assembler reads it: up to its first 0 byte. The reference lexer reads a 0
// byte as a byte that starts no token; the assembler's own lexer ends the text there, as
// asm_assemble does.
inline std::string_view up_to_zero(std::string_view source) { return source.substr(0, source.find('\0')); }

// Runs the reference lexer over `source` with `ctx` (its line and messages are there
// afterwards) and returns its tokens; checks that the assembler's own lexer gives the same
// tokens, messages and line count for the text up to its first 0 byte.
inline std::vector<token> lex(std::string_view source, reference_context& ctx) {
    capture_sink own_sink, cut_sink;
    asm_context own(own_sink);
    reference_context cut(cut_sink);
    own.line = cut.line = ctx.line;
    EXPECT_EQ(lex_text(source, own), lex_reference(up_to_zero(source), cut)) << "source: " << source;
    EXPECT_EQ(own.line, cut.line) << "source: " << source;
    EXPECT_EQ(own_sink.entries, cut_sink.entries) << "source: " << source;
    return lex_reference(source, ctx);
}

inline std::vector<token> lex(std::string_view source) {
    capture_sink sink;
    reference_context ctx(sink);
    return lex(source, ctx);
}

} // namespace morvane::testing
