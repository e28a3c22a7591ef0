// Script lexer: splits one script text into the parser's tokens, coded directly, one switch on
// the first byte of each match. Its rules, in the order that breaks ties:
//
//   [ \t]+                     blanks, which only move the column
//   keywords, "true" "false"   a word's own kind when the whole word is one
//   < <= > >= = == != - + / * [ ] ( ) " ' ,
//   0|[1-9][0-9]*|'[^']'|'[^']{4}'|\$[0-9A-Fa-f]{1,8}|0[xX]0*[0-9A-Fa-f]{1,8}|0[0-9]+    INTLIT
//   [0-9]+\.[0-9]*E?|\.[0-9]+E?|[0-9]+E   with E = [eE][+-]?[0-9]+                      REALLIT
//   \"([^"\\]|\\["'\\bfnrt])*\"                                                         STRINGLIT
//   [A-Za-z]([A-Za-z0-9_]*[A-Za-z0-9])?                                                 ID
//   "//"[^\r\n]*               comments, which end before the line end
//   \r\n|\n|\r                 NEWLINE
//   any other byte             BADCHAR, with an "Unexpected character" message
//
// The longest match wins, and between matches of the same length the earlier rule does. Every
// token carries where its text lies in the scanner's copy of the script and where it starts;
// the node built from it copies what it keeps. The line number lives in the parse_context and
// advances only at line-end tokens and at line ends inside string literals (not inside a
// character literal, which the rules above let hold one). The column, counted in bytes from
// the last line end, lives there too, and every token but a blank run leaves its span in
// ctx.token_span for messages.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "support/page_release.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {

namespace {

// Handing pages back costs a system call; one per megabyte parsed is enough for the copy.
constexpr std::size_t release_step = std::size_t{1} << 20;

// One copy of a script: the bytes, then two 0 bytes that nothing reads, so that a caller that
// looks past the end of the text finds what it always found there.
struct scan_copy {
    std::size_t length;
    std::size_t position = 0;   // of the next byte to match
    std::size_t last_start = 0; // of the last token matched, which the parser may still read
    std::size_t released = 0;   // the bytes before this have been handed back (release_scanned)
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct scanner_instance {
    scan_copy* current = nullptr;
};

// Byte classes, one bit each, for the runs that most of a script is made of.
enum : unsigned char { blank = 1, digit = 2, hex = 4, letter = 8, word = 16 };

constexpr auto classes = [] {
    struct table {
        unsigned char of[256] = {};
    } t;
    t.of[static_cast<unsigned char>(' ')] = t.of[static_cast<unsigned char>('\t')] = blank;
    for (int c = '0'; c <= '9'; ++c)
        t.of[c] = digit | hex | word;
    for (int c = 'a'; c <= 'z'; ++c)
        t.of[c] = t.of[c - 'a' + 'A'] = static_cast<unsigned char>(letter | word | (c <= 'f' ? hex : 0));
    t.of[static_cast<unsigned char>('_')] = word;
    return t;
}();

bool is_digit(unsigned char c) { return (classes.of[c] & digit) != 0; }
bool is_letter(unsigned char c) { return (classes.of[c] & letter) != 0; }

// How many bytes from `at` are of `kind`. The 0 bytes after the text are of no kind, so a run
// stops there without a test of its own.
std::size_t run_of(const char* at, unsigned char kind) {
    const char* p = at;
    while ((classes.of[static_cast<unsigned char>(*p)] & kind) != 0)
        ++p;
    return static_cast<std::size_t>(p - at);
}

// How many of the bytes from `at` to `end` satisfy `test`, stopping at the first that does not.
template <class Test> std::size_t run(const char* at, const char* end, Test test) {
    const char* p = at;
    while (p != end && test(static_cast<unsigned char>(*p)))
        ++p;
    return static_cast<std::size_t>(p - at);
}

// The length of an exponent [eE][+-]?[0-9]+ at `at`, 0 when there is none.
std::size_t exponent(const char* at, const char* end) {
    if (at == end || (*at != 'e' && *at != 'E'))
        return 0;
    std::size_t sign = at + 1 != end && (at[1] == '+' || at[1] == '-') ? 1 : 0;
    std::size_t digits = run_of(at + 1 + sign, digit);
    return digits == 0 ? 0 : 1 + sign + digits;
}

struct keyword {
    const char* text;
    int kind;
};

// The words that are kinds of their own, by length.
constexpr keyword words_2[] = {{"if", KW_IF}, {"or", KW_OR}};
constexpr keyword words_3[] = {{"set", KW_SET}, {"and", KW_AND}, {"not", KW_NOT}};
constexpr keyword words_4[] = {{"then", KW_THEN}, {"else", KW_ELSE}, {"call", KW_CALL}, {"null", KW_NULL},
                               {"loop", KW_LOOP}, {"type", KW_TYPE}, {"real", KW_REAL}, {"code", KW_CODE},
                               {"true", BOOLLIT}};
constexpr keyword words_5[] = {{"endif", KW_ENDIF}, {"takes", KW_TAKES}, {"local", KW_LOCAL},
                               {"array", KW_ARRAY}, {"false", BOOLLIT}};
constexpr keyword words_6[] = {{"elseif", KW_ELSEIF}, {"return", KW_RETURN}, {"native", KW_NATIVE},
                               {"string", KW_STRING}, {"handle", KW_HANDLE}};
constexpr keyword words_7[] = {{"returns", KW_RETURNS}, {"nothing", KW_NOTHING}, {"endloop", KW_ENDLOOP},
                               {"globals", KW_GLOBALS}, {"extends", KW_EXTENDS}, {"integer", KW_INTEGER},
                               {"boolean", KW_BOOLEAN}};
constexpr keyword words_8[] = {{"function", KW_FUNCTION}, {"exitwhen", KW_EXITWHEN}, {"constant", KW_CONSTANT}};
constexpr keyword words_10[] = {{"endglobals", KW_ENDGLOBALS}};
constexpr keyword words_11[] = {{"endfunction", KW_ENDFUNCTION}};

// Whether the `Length` bytes at `a` and `b` are the same, in a few loads instead of a call to
// memcmp (which the compiler does not expand here): words of up to 8 bytes in one integer,
// longer ones in two that overlap.
template <std::size_t Length> bool same_bytes(const char* a, const char* b) {
    static_assert(Length >= 1 && Length <= 16);
    if constexpr (Length <= 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a, Length);
        std::memcpy(&y, b, Length);
        return x == y;
    } else {
        std::uint64_t x[2];
        std::uint64_t y[2];
        std::memcpy(&x[0], a, 8);
        std::memcpy(&y[0], b, 8);
        std::memcpy(&x[1], a + Length - 8, 8);
        std::memcpy(&y[1], b + Length - 8, 8);
        return x[0] == y[0] && x[1] == y[1];
    }
}

template <std::size_t Length, std::size_t N> int find_word(const keyword (&words)[N], const char* text) {
    for (const keyword& word : words)
        if (word.text[0] == text[0] && same_bytes<Length>(word.text, text))
            return word.kind;
    return ID;
}

// The kind of the word `text`: its own when it is a keyword, else ID.
int word_kind(const char* text, std::size_t length) {
    switch (length) {
    case 2: return find_word<2>(words_2, text);
    case 3: return find_word<3>(words_3, text);
    case 4: return find_word<4>(words_4, text);
    case 5: return find_word<5>(words_5, text);
    case 6: return find_word<6>(words_6, text);
    case 7: return find_word<7>(words_7, text);
    case 8: return find_word<8>(words_8, text);
    case 10: return find_word<10>(words_10, text);
    case 11: return find_word<11>(words_11, text);
    default: return ID;
    }
}

// The length of the string literal at `at` (its opening quote), 0 when none is closed there.
std::size_t string_literal(const char* at, const char* end) {
    for (const char* p = at + 1; p != end; ++p) {
        if (*p == '"')
            return static_cast<std::size_t>(p + 1 - at);
        if (*p == '\\') {
            if (p + 1 == end || std::strchr("\"'\\bfnrt", p[1]) == nullptr || p[1] == '\0')
                return 0;
            ++p;
        }
    }
    return 0;
}

// Line ends inside a matched string literal: a CR counts one, an LF one unless a CR precedes it.
// When there is one, `column` becomes the column of the byte after the literal.
std::int32_t count_line_ends(const char* text, std::size_t length, std::uint32_t& column) {
    std::int32_t count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' || i == 0 || text[i - 1] != '\r')
                ++count;
            column = static_cast<std::uint32_t>(length - i);
        }
    }
    return count;
}

// The length and kind of the number at `at`, which starts with a digit.
std::size_t number(const char* at, const char* end, int& kind) {
    kind = INTLIT;
    const std::size_t digits = run_of(at, digit);
    const char* after = at + digits;
    if (digits == 1 && *at == '0' && after != end && (*after == 'x' || *after == 'X')) {
        const std::size_t hex_digits = run_of(after + 1, hex);
        if (hex_digits == 0)
            return 1;
        // 0* then at most eight digits: leading zeros do not count against the eight.
        const std::size_t zeros = run(after + 1, after + 1 + hex_digits, [](unsigned char c) { return c == '0'; });
        return 2 + (hex_digits < zeros + 8 ? hex_digits : zeros + 8);
    }
    if (after != end && *after == '.') {
        kind = REALLIT;
        const char* fraction = after + 1;
        const std::size_t fraction_digits = run_of(fraction, digit);
        return digits + 1 + fraction_digits + exponent(fraction + fraction_digits, end);
    }
    if (const std::size_t e = exponent(after, end)) {
        kind = REALLIT;
        return digits + e;
    }
    return digits;
}

} // namespace

int next_token(SCRIPT_STYPE* value, script_scanner scanner, parse_context& ctx) {
    scan_copy* copy = static_cast<scanner_instance*>(scanner)->current;
    const char* const base = copy != nullptr ? copy->bytes() : nullptr;
    const char* const end = copy != nullptr ? base + copy->length : nullptr;
    const char* p = copy != nullptr ? base + copy->position : nullptr;
    for (;;) {
        if (p == end) {
            // The end of input stands just after the last byte.
            if (copy != nullptr)
                copy->position = copy->length;
            ctx.token_span.first = ctx.token_span.last = {static_cast<std::uint32_t>(ctx.line), ctx.column};
            return 0;
        }
        // Blanks only move the column; most tokens follow a run of them, taken here without a
        // turn of the loop of its own.
        if ((classes.of[static_cast<unsigned char>(*p)] & blank) != 0) {
            const std::size_t blanks = run_of(p, blank);
            ctx.column += static_cast<std::uint32_t>(blanks);
            p += blanks;
            if (p == end)
                continue;
        }
        const char* const start = p;
        const auto c = static_cast<unsigned char>(*p);
        std::size_t length = 1;
        int kind = BADCHAR;
        switch (c) {
        case '\n': kind = NEWLINE; break;
        case '\r':
            kind = NEWLINE;
            length = p + 1 != end && p[1] == '\n' ? 2 : 1;
            break;
        case '<': kind = p + 1 != end && p[1] == '=' ? (length = 2, LE) : LT; break;
        case '>': kind = p + 1 != end && p[1] == '=' ? (length = 2, GE) : GT; break;
        case '=': kind = p + 1 != end && p[1] == '=' ? (length = 2, EQ) : ASSIGN; break;
        case '!':
            if (p + 1 != end && p[1] == '=') {
                kind = NEQ;
                length = 2;
            }
            break;
        case '-': kind = MINUS; break;
        case '+': kind = PLUS; break;
        case '*': kind = STAR; break;
        case '[': kind = LBRACKET; break;
        case ']': kind = RBRACKET; break;
        case '(': kind = LPAREN; break;
        case ')': kind = RPAREN; break;
        case ',': kind = COMMA; break;
        case '/':
            if (p + 1 != end && p[1] == '/') {
                kind = 0; // a comment: placed, but not handed to the parser
                length = 2 + run(p + 2, end, [](unsigned char b) { return b != '\r' && b != '\n'; });
            } else {
                kind = SLASH;
            }
            break;
        case '"':
            if ((length = string_literal(p, end)) != 0) {
                kind = STRINGLIT;
            } else {
                kind = DQUOTE;
                length = 1;
            }
            break;
        case '\'':
            kind = SQUOTE;
            if (end - p >= 3 && p[1] != '\'' && p[2] == '\'') {
                kind = INTLIT;
                length = 3;
            } else if (end - p >= 6 && p[1] != '\'' && p[2] != '\'' && p[3] != '\'' && p[4] != '\'' && p[5] == '\'') {
                kind = INTLIT;
                length = 6;
            }
            break;
        case '$':
            if (const std::size_t hex_digits = run_of(p + 1, hex)) {
                kind = INTLIT;
                length = 1 + (hex_digits < 8 ? hex_digits : 8);
            }
            break;
        case '.':
            if (const std::size_t digits = run_of(p + 1, digit)) {
                kind = REALLIT;
                length = 1 + digits + exponent(p + 1 + digits, end);
            }
            break;
        default:
            if (is_digit(c)) {
                length = number(p, end, kind);
            } else if (is_letter(c)) {
                length = 1 + run_of(p + 1, word);
                while (p[length - 1] == '_') // a word ends on a letter or a digit
                    --length;
                kind = word_kind(p, length);
            }
            break;
        }
        p += length;
        copy->position = static_cast<std::size_t>(p - base);
        copy->last_start = static_cast<std::size_t>(start - base);
        // Gives the text just matched its span on the current line, moves the column past it
        // and hands its place to the parser; comments only move the column.
        if (ctx.text_base == nullptr)
            ctx.text_base = base;
        const auto line = static_cast<std::uint32_t>(ctx.line);
        const auto size = static_cast<std::uint32_t>(length);
        ctx.token_span.first = {line, ctx.column};
        ctx.column += size;
        ctx.token_span.last = {line, ctx.column - 1};
        value->text = {static_cast<std::uint32_t>(start - base), size, line, ctx.token_span.first.column};
        switch (kind) {
        case 0:
            continue;
        case NEWLINE:
            ++ctx.line;
            ctx.column = 1;
            break;
        case STRINGLIT:
            if (std::int32_t ends = count_line_ends(start, length, ctx.column)) {
                ctx.line += ends;
                ctx.token_span.last = {static_cast<std::uint32_t>(ctx.line), ctx.column - 1};
            }
            break;
        case BADCHAR:
            ctx.sink->report(unexpected_character(diagnostic_origin::script, ctx.script,
                                                  span_or_line(ctx.token_span, line), line, static_cast<char>(c)));
            break;
        default:
            break;
        }
        return kind;
    }
}

int create_scanner(script_scanner* slot) {
    if (slot == nullptr)
        return 1;
    *slot = new (std::nothrow) scanner_instance();
    return *slot == nullptr ? 1 : 0;
}

script_scan_buffer scan_bytes(const char* bytes, std::size_t length, script_scanner scanner) {
    // The record and the copy are one allocation, so that a failure leaves nothing behind.
    void* memory = std::malloc(sizeof(scan_copy) + length + 2);
    if (memory == nullptr)
        throw scanner_failure("out of dynamic memory in yy_scan_bytes()");
    auto* copy = new (memory) scan_copy{length};
    if (length > 0) // an empty text may come as a null pointer, which memcpy may not be given
        std::memcpy(copy->bytes(), bytes, length);
    copy->bytes()[length] = '\0';
    copy->bytes()[length + 1] = '\0';
    // A buffer that was current stays its caller's to delete.
    static_cast<scanner_instance*>(scanner)->current = copy;
    return copy;
}

void release_scanned(script_scanner scanner) {
    scan_copy* copy = static_cast<scanner_instance*>(scanner)->current;
    if (copy == nullptr || copy->last_start < copy->released + release_step)
        return;
    release_pages(copy->bytes(), copy->length + 2, copy->released, copy->last_start);
    copy->released = copy->last_start;
}

void delete_buffer(script_scan_buffer buffer, script_scanner scanner) {
    if (buffer == nullptr)
        return;
    auto* instance = static_cast<scanner_instance*>(scanner);
    if (instance->current == buffer)
        instance->current = nullptr;
    static_cast<scan_copy*>(buffer)->~scan_copy();
    std::free(buffer);
}

void destroy_scanner(script_scanner scanner) {
    auto* instance = static_cast<scanner_instance*>(scanner);
    if (instance == nullptr)
        return;
    if (instance->current != nullptr)
        delete_buffer(instance->current, scanner);
    delete instance;
}

} // namespace morvane
