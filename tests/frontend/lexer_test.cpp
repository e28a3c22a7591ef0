#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"

namespace morvane {
namespace {

struct token {
    int kind;
    // A value listed for a kind that has_value() leaves out would never match, since lex() leaves
    // that text empty.
    std::string text; // empty for kinds without a value
    bool operator==(const token&) const = default;
};

// googletest prints mismatched tokens through this; it is found by argument lookup, so it has to
// stay in the namespace of `token`.
std::ostream& operator<<(std::ostream& os, const token& t) { return os << t.kind << ":" << t.text; }

// The kinds whose semantic value lex() reads as a text. KW_NULL is the one keyword among them; for
// other kinds `value.text` is not looked at.
bool has_value(int kind) {
    return kind == KW_NULL || kind == BOOLLIT || kind == INTLIT || kind == REALLIT || kind == STRINGLIT ||
           kind == ID;
}

// Every token of `source` up to the end of input.
std::vector<token> lex(std::string_view source, parse_context& ctx) {
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    std::vector<token> tokens;
    for (;;) {
        SCRIPT_STYPE value{};
        int kind = next_token(&value, scanner, ctx);
        // Kind 0 is the end of input and is not added to the list, so an empty source gives an
        // empty list.
        if (kind == 0)
            break;
        std::string text;
        if (has_value(kind))
            text = text_of(ctx, value.text);
        tokens.push_back({kind, text});
    }
    // The buffer goes first, because deleting it still needs the scanner.
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    return tokens;
}

// For tests that need only the tokens: each call starts with a new context, and its messages are
// dropped with the sink.
std::vector<token> lex(std::string_view source) {
    capture_sink sink;
    parse_context ctx(sink);
    return lex(source, ctx);
}

TEST(script_lexer, token_codes_are_fixed) {
    // Tokens are numbered as the parser's terminals; the numbers are part of the interface.
    static_assert(BADCHAR == 258 && KW_IF == 259 && KW_ENDFUNCTION == 270 && KW_NULL == 271);
    static_assert(KW_LOOP == 272 && KW_NOT == 292 && LT == 293 && RPAREN == 307);
    // The loop below ends at RPAREN, so the kinds after it are pinned by these asserts alone.
    static_assert(DQUOTE == 308 && SQUOTE == 309 && COMMA == 310 && BOOLLIT == 311 && INTLIT == 312);
    static_assert(REALLIT == 313 && STRINGLIT == 314 && ID == 315 && NEWLINE == 316);
    const char* words[] = {"if", "then", "else", "elseif", "endif", "call", "function", "takes", "returns",
                           "nothing", "return", "endfunction", "null", "loop", "exitwhen", "endloop",
                           "globals", "endglobals", "constant", "local", "set", "array", "type", "extends",
                           "native", "integer", "real", "code", "boolean", "string", "handle", "and", "or",
                           "not", "<", "<=", ">", ">=", "=", "==", "!=", "-", "+", "/", "*", "[", "]", "(",
                           ")"};
    // `words` must stay in token order, since each word is expected one number above the last:
    // "loop" is the 14th, so 259 + 13 = 272.
    int expected = KW_IF;
    for (const char* word : words) {
        auto tokens = lex(word);
        ASSERT_EQ(tokens.size(), 1u) << word;
        EXPECT_EQ(tokens[0].kind, expected) << word;
        ++expected;
    }
}

struct lex_case {
    std::string source;
    std::vector<token> tokens;
};

// The longest match wins, and a keyword beats a name of the same length. "iff" is thus one name,
// but "if_" is KW_IF and a bad character, because a name cannot end in an underscore.
TEST(script_lexer, longest_match_and_rule_order) {
    // When a longer form fails, the scanner falls back to the longest piece that is valid and goes
    // on from there. "5e" has no exponent digits, so it gives 5 and the name e; "0x123456789"
    // stops after eight digits and leaves 9. Character literals hold one or four bytes, so "'ab'"
    // falls apart into quote, name, quote.
    const lex_case cases[] = {
        // words followed by more name characters are names
        {"iff endloops set2 return_value", {{ID, "iff"}, {ID, "endloops"}, {ID, "set2"}, {ID, "return_value"}}},
        {"If ENDIF Integer debug void", {{ID, "If"}, {ID, "ENDIF"}, {ID, "Integer"}, {ID, "debug"}, {ID, "void"}}},
        {"if_", {{KW_IF, ""}, {BADCHAR, ""}}},
        {"a_b a__b a_1", {{ID, "a_b"}, {ID, "a__b"}, {ID, "a_1"}}},
        {"_a", {{BADCHAR, ""}, {ID, "a"}}},
        {"a_", {{ID, "a"}, {BADCHAR, ""}}},
        {"true false truth", {{BOOLLIT, "true"}, {BOOLLIT, "false"}, {ID, "truth"}}},
        {"null nullx", {{KW_NULL, "null"}, {ID, "nullx"}}},
        {"<= < = =< <> == != >=", {{LE, ""}, {LT, ""}, {ASSIGN, ""}, {ASSIGN, ""}, {LT, ""}, {LT, ""}, {GT, ""},
                                   {EQ, ""}, {NEQ, ""}, {GE, ""}}},
        // integers: decimal, hexadecimal with at most 8 digits, leading zeros, characters
        {"$12345678", {{INTLIT, "$12345678"}}},
        {"$123456789", {{INTLIT, "$12345678"}, {INTLIT, "9"}}},
        {"0x0000000012345678", {{INTLIT, "0x0000000012345678"}}},
        {"0x123456789", {{INTLIT, "0x12345678"}, {INTLIT, "9"}}},
        {"0xg", {{INTLIT, "0"}, {ID, "xg"}}},
        {"$", {{BADCHAR, ""}}},
        {"07 08 09 0", {{INTLIT, "07"}, {INTLIT, "08"}, {INTLIT, "09"}, {INTLIT, "0"}}},
        {"00.5 0e1", {{REALLIT, "00.5"}, {REALLIT, "0e1"}}},
        {"5. .5 5.e3 1E+5", {{REALLIT, "5."}, {REALLIT, ".5"}, {REALLIT, "5.e3"}, {REALLIT, "1E+5"}}},
        {"5e", {{INTLIT, "5"}, {ID, "e"}}},
        {".", {{BADCHAR, ""}}},
        {"'a' 'abcd'", {{INTLIT, "'a'"}, {INTLIT, "'abcd'"}}},
        {"'ab'", {{SQUOTE, ""}, {ID, "ab"}, {SQUOTE, ""}}},
        {"''", {{SQUOTE, ""}, {SQUOTE, ""}}},
        {"'\\'", {{INTLIT, "'\\'"}}},
        // strings keep their quotes and escapes; an unknown escape makes the quote a DQUOTE
        {"\"a\\\"b\"", {{STRINGLIT, "\"a\\\"b\""}}},
        {"\"a\\qb\"", {{DQUOTE, ""}, {ID, "a"}, {BADCHAR, ""}, {ID, "qb"}, {DQUOTE, ""}}},
        {"\"a // b\"", {{STRINGLIT, "\"a // b\""}}},
        {"\"open", {{DQUOTE, ""}, {ID, "open"}}},
        {"a // comment\nb", {{ID, "a"}, {NEWLINE, ""}, {ID, "b"}}},
        {"// at the very end", {}},
        {"!", {{BADCHAR, ""}}},
        {"f(a,b)", {{ID, "f"}, {LPAREN, ""}, {ID, "a"}, {COMMA, ""}, {ID, "b"}, {RPAREN, ""}}},
        {"", {}},
        {" \t \n\r\n\r", {{NEWLINE, ""}, {NEWLINE, ""}, {NEWLINE, ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lex(c.source), c.tokens) << "source: " << c.source;
}

TEST(script_lexer, bytes_that_start_no_token) {
    const std::string bad = "#%&:;?@^`{}|~\\_\x01\x1f\x7f\x80\xff";
    for (char byte : bad) {
        capture_sink sink;
        parse_context ctx(sink);
        auto tokens = lex(std::string(1, byte), ctx);
        // The cast makes a failure at byte 0x80 print 128 even where char is signed.
        ASSERT_EQ(tokens.size(), 1u) << int(static_cast<unsigned char>(byte));
        EXPECT_EQ(tokens[0].kind, BADCHAR);
        EXPECT_EQ(sink.out(), "Unexpected character \"" + std::string(1, byte) + "\" at line 1\n");
        EXPECT_EQ(sink.err(), "");
    }
    // A 0 byte starts no token either; as a one-byte text it prints as nothing.
    capture_sink sink;
    parse_context ctx(sink);
    auto tokens = lex(std::string_view("\n\0", 2), ctx);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].kind, BADCHAR);
    EXPECT_EQ(sink.out(), "Unexpected character \"\" at line 2\n");
}

// Puts each byte value once after a name and once inside quotes. The leading "a" is a token
// whatever follows it, so the list cannot be empty as long as scanning reaches the end.
TEST(script_lexer, every_byte_lexes_without_failure) {
    for (int b = 0; b < 256; ++b) {
        std::string source = "a";
        source.push_back(static_cast<char>(b));
        source += "b\"x";
        source.push_back(static_cast<char>(b));
        source += "\"";
        auto tokens = lex(source);
        EXPECT_FALSE(tokens.empty());
    }
}

struct line_case {
    std::string source;
    // Value of `ctx.line` once the whole source is read; counting starts at 1.
    std::int32_t line_after;
};

TEST(script_lexer, line_counting) {
    const line_case cases[] = {
        {"a\nb", 2}, {"a\r\nb", 2}, {"a\rb", 2}, {"a\n\rb", 3}, {"\r\r", 3},
        {"\"one\ntwo\nthree\"", 3}, {"\"a\r\nb\"", 2}, {"\"a\n\rb\"", 3},
        // line ends inside character literals do not count
        {"'\n' '\n\n\n\n'", 1},
        {"// comment\r\n", 2},
    };
    for (const auto& c : cases) {
        capture_sink sink;
        parse_context ctx(sink);
        lex(c.source, ctx);
        EXPECT_EQ(ctx.line, c.line_after) << "source: " << c.source;
    }
}

TEST(script_lexer, message_uses_the_current_line) {
    capture_sink sink;
    parse_context ctx(sink);
    lex("a\n\"x\ny\"\n  #", ctx);
    EXPECT_EQ(sink.out(), "Unexpected character \"#\" at line 4\n");
}

TEST(script_lexer, scan_bytes_copies_the_text) {
    std::string source = "abc";
    script_scanner scanner = nullptr;
    ASSERT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    // A scanner still reading from `source` would now return "xyz".
    source = "xyz";
    capture_sink sink;
    parse_context ctx(sink);
    SCRIPT_STYPE value{};
    ASSERT_EQ(next_token(&value, scanner, ctx), ID);
    EXPECT_EQ(text_of(ctx, value.text), "abc");
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    // With nowhere to store the scanner, creation must report failure through a nonzero result.
    EXPECT_NE(create_scanner(nullptr), 0);
}


// Released pages of the copy read as 0 bytes; the last token matched, everything after it and
// the tokens still to come are untouched, and a release before a megabyte has been passed, or
// without a current buffer, does nothing. The first release falls on a long string literal
// (the text before it is exactly a megabyte), which the parser would read after the release.
TEST(script_lexer, release_scanned_gives_back_only_what_lies_before_the_last_token) {
    const std::size_t megabyte = std::size_t{1} << 20;
    const std::string line = "set a_name = 12345 // a comment\n";
    std::string source;
    while (source.size() + line.size() + 32 < megabyte)
        source += line;
    source += "//" + std::string(megabyte - source.size() - 10, 'x') + "\ncall f(";
    ASSERT_EQ(source.size(), megabyte);
    source += "\"" + std::string(20000, 's') + "\")\n";
    while (source.size() < 3 * megabyte)
        source += line;
    const std::size_t tail = source.size();
    source += "call last_one(1)\n";
    capture_sink sink;
    parse_context reference_ctx(sink);
    const std::vector<token> expected = lex(source, reference_ctx);

    script_scanner scanner = nullptr;
    ASSERT_EQ(create_scanner(&scanner), 0);
    release_scanned(scanner); // no buffer yet
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    parse_context ctx(sink);
    std::vector<token> tokens;
    std::size_t releases_seen = 0;
    for (;;) {
        SCRIPT_STYPE value{};
        const int kind = next_token(&value, scanner, ctx);
        if (kind == 0)
            break;
        const std::uint32_t start = value.text.offset;
        release_scanned(scanner);
        std::string text;
        if (has_value(kind))
            text = text_of(ctx, value.text);
        tokens.push_back({kind, text});
        // Past the buffer's first two pages and before the page the token starts in.
        if (start >= megabyte && ctx.text_base[8192] == '\0' && ctx.text_base[start - 4097] == '\0')
            ++releases_seen;
        // Less than a megabyte passed: nothing is released (checked on the last line before it).
        if (start + 64 >= megabyte && start < megabyte) {
            ASSERT_EQ(std::string_view(ctx.text_base, start), std::string_view(source).substr(0, start));
        }
    }
    EXPECT_EQ(tokens, expected);
    EXPECT_GT(releases_seen, 0u);
    // The tail after the last release is whole.
    EXPECT_EQ(std::string_view(ctx.text_base + tail, source.size() - tail), std::string_view(source).substr(tail));
    delete_buffer(buffer, scanner);
    release_scanned(scanner); // its buffer deleted
    destroy_scanner(scanner);
}

} // namespace
} // namespace morvane
