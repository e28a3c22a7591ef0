#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex_support.hpp"

namespace morvane {
namespace {

using testing::lex;
using testing::token;

struct lex_case {
    std::string source;
    std::vector<token> tokens;
};

TEST(asm_lexer, longest_match_and_rule_order) {
    const lex_case cases[] = {
        // words are exact and lower case; more name characters make a name
        {"label labels jmp2 Label JMP", {{ASM_LABEL, ""}, {ASM_ID, "labels"}, {ASM_ID, "jmp2"}, {ASM_ID, "Label"},
                                         {ASM_ID, "JMP"}}},
        {"stackpop stackpopn stackpush", {{ASM_STACKPOP, ""}, {ASM_STACKPOPN, ""}, {ASM_STACKPUSH, ""}}},
        {"integer array integers", {{ASM_INTEGER, ""}, {ASM_ARRAY, ""}, {ASM_ID, "integers"}}},
        {"true false truth", {{ASM_BOOLLIT, "true"}, {ASM_BOOLLIT, "false"}, {ASM_ID, "truth"}}},
        {"abc_ _abc a_b", {{ASM_ID, "abc"}, {ASM_BADCHAR, ""}, {ASM_BADCHAR, ""}, {ASM_ID, "abc"}, {ASM_ID, "a_b"}}},
        // registers: one or two hexadecimal digits; more name characters make a name
        {"r0 r05 rff rFa rea", {{ASM_REGISTER, "r0"}, {ASM_REGISTER, "r05"}, {ASM_REGISTER, "rff"},
                                {ASM_REGISTER, "rFa"}, {ASM_REGISTER, "rea"}}},
        {"r r100 r0a1 rfx real", {{ASM_ID, "r"}, {ASM_ID, "r100"}, {ASM_ID, "r0a1"}, {ASM_ID, "rfx"}, {ASM_REAL, ""}}},
        {"r0,r1", {{ASM_REGISTER, "r0"}, {ASM_COMMA, ""}, {ASM_REGISTER, "r1"}}},
        // integers: hexadecimal with at most 8 digits, leading zeros, characters
        {"$123456789", {{ASM_INTLIT, "$12345678"}, {ASM_INTLIT, "9"}}},
        {"0x000000001 0x123456789", {{ASM_INTLIT, "0x000000001"}, {ASM_INTLIT, "0x12345678"}, {ASM_INTLIT, "9"}}},
        {"00x5 09 0", {{ASM_INTLIT, "00"}, {ASM_ID, "x5"}, {ASM_INTLIT, "09"}, {ASM_INTLIT, "0"}}},
        {"'a' 'abcd'", {{ASM_INTLIT, "'a'"}, {ASM_INTLIT, "'abcd'"}}},
        {"'ab'", {{ASM_SQUOTE, ""}, {ASM_ID, "ab"}, {ASM_SQUOTE, ""}}},
        {"'\n'", {{ASM_INTLIT, "'\n'"}}},
        // reals
        {"1. .5 1e5 1.5e-3", {{ASM_REALLIT, "1."}, {ASM_REALLIT, ".5"}, {ASM_REALLIT, "1e5"}, {ASM_REALLIT, "1.5e-3"}}},
        {"1e", {{ASM_INTLIT, "1"}, {ASM_ID, "e"}}},
        {".", {{ASM_BADCHAR, ""}}},
        // strings keep their quotes and escapes; an unknown escape makes the quote a DQUOTE
        {"\"a\\\"b\\t\"", {{ASM_STRINGLIT, "\"a\\\"b\\t\""}}},
        {"\"a\\qb\"", {{ASM_DQUOTE, ""}, {ASM_ID, "a"}, {ASM_BADCHAR, ""}, {ASM_ID, "qb"}, {ASM_DQUOTE, ""}}},
        {"\"open", {{ASM_DQUOTE, ""}, {ASM_ID, "open"}}},
        {"\"\"", {{ASM_STRINGLIT, "\"\""}}},
        {"\"a // b\"", {{ASM_STRINGLIT, "\"a // b\""}}},
        {"\"two\nlines\"", {{ASM_STRINGLIT, "\"two\nlines\""}}},
        // comments run up to the line end, which stays a token
        {"jmp 1 // to the top\r\nreturn", {{ASM_JMP, ""}, {ASM_INTLIT, "1"}, {ASM_NEWLINE, ""}, {ASM_RETURN, ""}}},
        {"// only a comment", {}},
        {"/", {{ASM_BADCHAR, ""}}},
        {"", {}},
        // only blank and tab are white space
        {" \t\f\v", {{ASM_BADCHAR, ""}, {ASM_BADCHAR, ""}}},
        {"\n\r\n\r", {{ASM_NEWLINE, ""}, {ASM_NEWLINE, ""}, {ASM_NEWLINE, ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.source), c.tokens) << "source: " << c.source;
}

TEST(asm_lexer, bytes_that_start_no_token) {
    const std::string bad = "#%&:;?@^`{}|~\\_()[]+-*=<>!\x01\x1f\x7f\x80\xff\f\v";
    for (char byte : bad) {
        capture_sink sink;
        reference_context ctx(sink);
        const auto tokens = lex(std::string(1, byte), ctx);
        ASSERT_EQ(tokens.size(), 1u) << int(static_cast<unsigned char>(byte));
        EXPECT_EQ(tokens[0].kind, ASM_BADCHAR);
        EXPECT_EQ(sink.out(), "Unexpected character \"" + std::string(1, byte) + "\" at line 1\n");
        EXPECT_EQ(sink.err(), "");
    }
    // A 0 byte starts no token either; as a one-byte text it prints as nothing.
    capture_sink sink;
    reference_context ctx(sink);
    const auto tokens = lex(std::string_view("\n\0", 2), ctx);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].kind, ASM_BADCHAR);
    EXPECT_EQ(sink.out(), "Unexpected character \"\" at line 2\n");
}

struct line_case {
    std::string source;
    std::int32_t line_after;
};

TEST(asm_lexer, counts_line_end_tokens_only) {
    const line_case cases[] = {
        {"a\nb", 2}, {"a\r\nb", 2}, {"a\rb", 2}, {"a\n\rb", 3}, {"\r\r", 3}, {"\r\n\r\n", 3},
        // line ends inside string and character literals are not line end tokens
        {"\"one\ntwo\r\nthree\"", 1}, {"'\n' '\r\n\n\n'", 1},
        {"// comment\r\n", 2},
    };
    for (const auto& c : cases) {
        capture_sink sink;
        reference_context ctx(sink);
        lex(c.source, ctx);
        EXPECT_EQ(ctx.line, c.line_after) << "source: " << c.source;
    }
    // So a message after a string that spans lines names a line one lower per such line end.
    capture_sink sink;
    reference_context ctx(sink);
    lex("pushtype \"a\nb\"\n#", ctx);
    EXPECT_EQ(sink.out(), "Unexpected character \"#\" at line 2\n");
}

TEST(asm_lexer, every_byte_lexes_without_failure) {
    for (int b = 0; b < 256; ++b) {
        std::string source = "r";
        source.push_back(static_cast<char>(b));
        source += "1\"x";
        source.push_back(static_cast<char>(b));
        source += "\"'";
        source.push_back(static_cast<char>(b));
        source += "'";
        EXPECT_FALSE(lex(source).empty()) << b;
    }
}

TEST(asm_lexer, scan_bytes_copies_the_text) {
    std::string source = "abc";
    capture_sink sink;
    reference_context ctx(sink);
    asm_scanner scanner = nullptr;
    ASSERT_EQ(asm_create_scanner(&scanner, ctx), 0);
    yy_buffer_state* buffer = asm_scan_bytes(source.data(), static_cast<int>(source.size()), scanner);
    source = "xyz";
    ASM_STYPE value{};
    ASSERT_EQ(asm_next_token(&value, scanner), ASM_ID);
    EXPECT_EQ(*value.text, "abc");
    delete value.text;
    asm_delete_buffer(buffer, scanner);
    asm_destroy_scanner(scanner);
    EXPECT_NE(asm_create_scanner(nullptr, ctx), 0);
}

} // namespace
} // namespace morvane
