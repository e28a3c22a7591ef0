// Script lexer: splits one script text into the parser's tokens, coded directly, one switch on
// the class of the first byte of each match. Its rules, in the order that breaks ties:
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
//
// What a token costs beyond its bytes is kept small. The copy ends in 0 bytes, so that runs
// stop there without a bound test of their own and the end of input is looked for only where a
// 0 byte starts a match. The blanks before a token are counted into its column once, from where
// the call started. A word is read sixteen bytes at a time where SSE2 is at hand, and told from
// the keywords by one table slot, and only when its first letter starts one. The rare matches
// (numbers, string literals, comments, unexpected bytes) are taken in functions of their own,
// so that the common path holds few values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "support/page_release.hpp"
#include "support/scanner_failure.hpp"

namespace morvane {

namespace {

// Handing pages back costs a system call; one per megabyte parsed is enough for the copy.
constexpr std::size_t release_step = std::size_t{1} << 20;

// How many bytes of a word or of a run of blanks are read at once where SSE2 is at hand.
constexpr std::size_t block_size = 16;

// The 0 bytes after the text of a copy. They end every run, and there are enough of them that
// a block read from any place in the text lies inside the copy. A caller that looks past the
// end of the text finds 0 bytes there, as it always did.
constexpr std::size_t copy_padding = block_size;

// One copy of a script: the bytes, then copy_padding 0 bytes.
struct scan_copy {
    explicit scan_copy(std::size_t length_) : length(length_), next(bytes()) {}

    std::size_t length;
    const char* next;           // the next byte to match
    std::size_t last_start = 0; // of the last token matched, which the parser may still read
    std::size_t released = 0;   // the bytes before this have been handed back (release_scanned)
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

struct scanner_instance {
    scan_copy* current = nullptr;
};

struct keyword {
    const char* text;
    int kind;
};

// The words that are kinds of their own.
constexpr keyword keywords[] = {
    {"if", KW_IF}, {"or", KW_OR}, {"set", KW_SET}, {"and", KW_AND}, {"not", KW_NOT}, {"then", KW_THEN},
    {"else", KW_ELSE}, {"call", KW_CALL}, {"null", KW_NULL}, {"loop", KW_LOOP}, {"type", KW_TYPE},
    {"real", KW_REAL}, {"code", KW_CODE}, {"true", BOOLLIT}, {"endif", KW_ENDIF}, {"takes", KW_TAKES},
    {"local", KW_LOCAL}, {"array", KW_ARRAY}, {"false", BOOLLIT}, {"elseif", KW_ELSEIF},
    {"return", KW_RETURN}, {"native", KW_NATIVE}, {"string", KW_STRING}, {"handle", KW_HANDLE},
    {"returns", KW_RETURNS}, {"nothing", KW_NOTHING}, {"endloop", KW_ENDLOOP}, {"globals", KW_GLOBALS},
    {"extends", KW_EXTENDS}, {"integer", KW_INTEGER}, {"boolean", KW_BOOLEAN}, {"function", KW_FUNCTION},
    {"exitwhen", KW_EXITWHEN}, {"constant", KW_CONSTANT}, {"endglobals", KW_ENDGLOBALS},
    {"endfunction", KW_ENDFUNCTION},
};
constexpr std::size_t shortest_keyword = 2;
constexpr std::size_t longest_keyword = 11;

// Byte classes, one bit each, for the runs that most of a script is made of and for the bytes
// that end a comment or stop the walk through a string literal.
enum : unsigned char {
    blank = 1,
    digit = 2,
    hex = 4,
    word = 8,
    comment_stop = 16,
    string_stop = 32,
    number_goes_on = 64, // after a run of digits, may make it longer than the run: . e E x X
};

// What the first byte of a match decides.
enum first_byte : unsigned char {
    other_byte, // starts no token: BADCHAR
    zero_byte,  // the end of input where the text ends, else BADCHAR
    blank_byte,
    lf_byte,
    cr_byte,
    lt_byte,
    gt_byte,
    eq_byte,
    bang_byte,
    minus_byte,
    plus_byte,
    star_byte,
    lbracket_byte,
    rbracket_byte,
    lparen_byte,
    rparen_byte,
    comma_byte,
    slash_byte,
    dquote_byte,
    squote_byte,
    dollar_byte,
    dot_byte,
    digit_byte,
    name_byte,    // a letter that starts no keyword: the word is an ID
    keyword_byte, // a letter that starts a keyword
};

constexpr auto classes = [] {
    struct table {
        unsigned char of[256] = {};
        first_byte first[256] = {};
    } t;
    auto at = [](char c) { return static_cast<unsigned char>(c); };
    t.of[at(' ')] = t.of[at('\t')] = blank;
    for (int c = '0'; c <= '9'; ++c)
        t.of[c] = digit | hex | word;
    for (int c = 'a'; c <= 'z'; ++c)
        t.of[c] = t.of[c - 'a' + 'A'] = static_cast<unsigned char>(word | (c <= 'f' ? hex : 0));
    t.of[at('_')] = word;
    t.of[at('\r')] = t.of[at('\n')] = comment_stop | string_stop;
    t.of[0] = comment_stop | string_stop;
    t.of[at('"')] = t.of[at('\\')] = string_stop;
    for (char c : {'.', 'e', 'E', 'x', 'X'})
        t.of[at(c)] |= number_goes_on;

    t.first[0] = zero_byte;
    t.first[at(' ')] = t.first[at('\t')] = blank_byte;
    t.first[at('\n')] = lf_byte;
    t.first[at('\r')] = cr_byte;
    t.first[at('<')] = lt_byte;
    t.first[at('>')] = gt_byte;
    t.first[at('=')] = eq_byte;
    t.first[at('!')] = bang_byte;
    t.first[at('-')] = minus_byte;
    t.first[at('+')] = plus_byte;
    t.first[at('*')] = star_byte;
    t.first[at('[')] = lbracket_byte;
    t.first[at(']')] = rbracket_byte;
    t.first[at('(')] = lparen_byte;
    t.first[at(')')] = rparen_byte;
    t.first[at(',')] = comma_byte;
    t.first[at('/')] = slash_byte;
    t.first[at('"')] = dquote_byte;
    t.first[at('\'')] = squote_byte;
    t.first[at('$')] = dollar_byte;
    t.first[at('.')] = dot_byte;
    for (int c = '0'; c <= '9'; ++c)
        t.first[c] = digit_byte;
    for (int c = 'a'; c <= 'z'; ++c)
        t.first[c] = t.first[c - 'a' + 'A'] = name_byte;
    for (const keyword& k : keywords)
        t.first[at(k.text[0])] = keyword_byte;
    return t;
}();

bool is(unsigned char kind, char c) { return (classes.of[static_cast<unsigned char>(c)] & kind) != 0; }

// The first byte at or after `at` that is not of `kind`. The 0 bytes after the text are of no
// kind that a run is made of, so a run stops there.
const char* skip(const char* at, unsigned char kind) {
    while (is(kind, *at))
        ++at;
    return at;
}

// The first byte at or after `at`, and before `end`, that is not a '0'.
const char* skip_zeros(const char* at, const char* end) {
    while (at != end && *at == '0')
        ++at;
    return at;
}

// The first byte at or after `at` that may end a string literal or needs a look: a quote, a
// backslash, a line end or a 0 byte.
const char* skip_string_bytes(const char* at) {
    while (!is(string_stop, *at))
        ++at;
    return at;
}

// The length of an exponent [eE][+-]?[0-9]+ at `at`, 0 when there is none. Reads at most two
// bytes past the end of the text, which are 0 bytes.
std::size_t exponent(const char* at) {
    if (*at != 'e' && *at != 'E')
        return 0;
    const std::size_t sign = at[1] == '+' || at[1] == '-' ? 1 : 0;
    const char* const digits = at + 1 + sign;
    const auto count = static_cast<std::size_t>(skip(digits, digit) - digits);
    return count == 0 ? 0 : 1 + sign + count;
}

// The end of the number at `at`, which starts with the run of digits that ends at `after`, and
// its kind.
const char* number(const char* at, const char* after, int& kind) {
    kind = INTLIT;
    if (after == at + 1 && *at == '0' && (*after == 'x' || *after == 'X')) {
        const char* const digits = after + 1;
        const char* const digits_end = skip(digits, hex);
        if (digits_end == digits)
            return at + 1;
        // 0* then at most eight digits: leading zeros do not count against the eight.
        const char* const zeros_end = skip_zeros(digits, digits_end);
        return digits_end - zeros_end <= 8 ? digits_end : zeros_end + 8;
    }
    if (*after == '.') {
        kind = REALLIT;
        const char* const fraction_end = skip(after + 1, digit);
        return fraction_end + exponent(fraction_end);
    }
    if (const std::size_t e = exponent(after)) {
        kind = REALLIT;
        return after + e;
    }
    return after;
}

// Each keyword has a slot of its own among 64, picked from its first two bytes and its length
// by one multiplication; a word is a keyword exactly when it is the one in its slot. The
// multiplier was searched for; the table below refuses to compile if a keyword added later
// shares a slot with another.
constexpr std::uint32_t keyword_multiplier = 0x79ff9b83;
constexpr std::uint32_t keyword_slot(char first, char second, std::size_t length) {
    const std::uint32_t key = static_cast<unsigned char>(first) |
                              static_cast<std::uint32_t>(static_cast<unsigned char>(second)) << 8 |
                              static_cast<std::uint32_t>(length) << 16;
    return (key * keyword_multiplier) >> 26;
}

struct keyword_entry {
    alignas(block_size) char text[block_size]; // the keyword, then 0 bytes
    std::size_t length;                        // 0 for a slot without a keyword
    int kind;
};

constexpr auto keyword_table = [] {
    struct table {
        keyword_entry slot[64] = {};
        bool shared = false;
    } t;
    for (const keyword& k : keywords) {
        std::size_t length = 0;
        while (k.text[length] != '\0')
            ++length;
        keyword_entry& entry = t.slot[keyword_slot(k.text[0], k.text[1], length)];
        t.shared = t.shared || entry.length != 0 || length < shortest_keyword || length > longest_keyword;
        for (std::size_t i = 0; i < length; ++i)
            entry.text[i] = k.text[i];
        entry.length = length;
        entry.kind = k.kind;
    }
    return t;
}();
static_assert(!keyword_table.shared, "every keyword needs a slot of its own: search for another multiplier");

#if defined(__SSE2__)
using block = __m128i;

block load_block(const char* at) { return _mm_loadu_si128(reinterpret_cast<const block*>(at)); }

// How many of the bytes of `bytes`, from the first, may stand in a word ([A-Za-z0-9_]); 16
// when all do.
unsigned word_bytes(block bytes) {
    // A range test is one signed compare: the byte is moved so that the range ends at the top
    // of the signed range, and the bytes that lay outside it wrap below. Letters are folded to
    // lower case first (which would fold some control bytes onto digits, so digits are tested
    // on the byte itself).
    const block letters = _mm_cmpgt_epi8(_mm_add_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)),
                                                      _mm_set1_epi8(static_cast<char>(128 - 26 - 'a'))),
                                         _mm_set1_epi8(127 - 26));
    const block digits = _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - 10 - '0'))),
                                        _mm_set1_epi8(127 - 10));
    const block underscores = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    const auto in_word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letters, digits), underscores)));
    return static_cast<unsigned>(__builtin_ctz(~in_word)); // ~in_word has bits above the sixteen
}

// How many of the bytes of `bytes`, from the first, are blanks; 16 when all are.
unsigned blank_bytes(block bytes) {
    const block blanks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
    return static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(blanks))));
}

// 16 bytes of 0xff, then 16 of 0: the sixteen bytes from 16 - n keep the first n of a block.
alignas(block_size) constexpr unsigned char prefix_masks[2 * block_size] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
#endif

// The end of the word at `at`, which starts with a letter; with SSE2, `first` is left holding
// the word's first block for word_kind.
#if defined(__SSE2__)
[[gnu::always_inline]] inline const char* word_end(const char* at, block& first) {
    // The copy's padding holds a block read from any place in the text; a block all of whose
    // bytes are word bytes lies inside the text, so the next one may be read as well.
    first = load_block(at);
    const char* stop = at + word_bytes(first);
    if (stop == at + block_size) {
        for (unsigned more = block_size; more == block_size; stop += more)
            more = word_bytes(load_block(stop));
    }
#else
[[gnu::always_inline]] inline const char* word_end(const char* at) {
    const char* stop = skip(at + 1, word);
#endif
    while (stop[-1] == '_') // a word ends on a letter or a digit
        --stop;
    return stop;
}

// The end of the run of blanks at `at`, which holds two or more: indentation, mostly. As with
// words, a block all of whose bytes are blanks lies inside the text.
[[gnu::always_inline]] inline const char* blank_run_end(const char* at) {
#if defined(__SSE2__)
    for (unsigned more = block_size; more == block_size; at += more)
        more = blank_bytes(load_block(at));
    return at;
#else
    return skip(at, blank);
#endif
}

// The kind of the word of `length` bytes at `at`: its own when it is a keyword, else ID.
#if defined(__SSE2__)
[[gnu::always_inline]] inline int word_kind(const char* at, std::size_t length, block first) {
#else
[[gnu::always_inline]] inline int word_kind(const char* at, std::size_t length) {
#endif
    if (length < shortest_keyword || length > longest_keyword)
        return ID;
    const keyword_entry& entry = keyword_table.slot[keyword_slot(at[0], at[1], length)];
#if defined(__SSE2__)
    // The word's bytes are never 0, so the word with the rest of the block cleared equals its
    // slot's text exactly when it is that keyword.
    const block kept = _mm_and_si128(first, load_block(reinterpret_cast<const char*>(prefix_masks) + block_size - length));
    const block same = _mm_cmpeq_epi8(kept, _mm_load_si128(reinterpret_cast<const block*>(entry.text)));
    return _mm_movemask_epi8(same) == 0xffff ? entry.kind : ID;
#else
    return entry.length == length && std::memcmp(entry.text, at, length) == 0 ? entry.kind : ID;
#endif
}

// The end of the string literal at `at` (its opening quote), null when none is closed there;
// `line_ends` tells whether it holds any.
const char* string_literal(const char* at, const char* end, bool& line_ends) {
    for (const char* p = at + 1;; ++p) {
        p = skip_string_bytes(p);
        switch (*p) {
        case '"':
            return p + 1;
        case '\\':
            switch (p[1]) {
            case '"': case '\'': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p;
                continue;
            default:
                return nullptr;
            }
        case '\r':
        case '\n':
            line_ends = true;
            continue;
        default:
            if (p == end) // a 0 byte: inside the text it is one of the literal's bytes
                return nullptr;
            continue;
        }
    }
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

// Gives the text from `start` to `stop` its span on the current line, moves the column past it
// and hands its place to the parser. Only blanks lie between `from`, where the column was last
// counted, and `start`.
inline std::uint32_t place(SCRIPT_STYPE* value, parse_context& ctx, scan_copy* copy, const char* from, const char* start,
                           const char* stop) {
    // In an order that lets each value go as soon as it is stored, so that a few registers do.
    const char* const base = copy->bytes();
    const auto offset = static_cast<std::size_t>(start - base);
    const auto column = ctx.column + static_cast<std::uint32_t>(start - from);
    const auto size = static_cast<std::uint32_t>(stop - start);
    copy->last_start = offset;
    copy->next = stop;
    value->text.offset = static_cast<std::uint32_t>(offset);
    value->text.size = size;
    value->text.column = column;
    ctx.token_span.first.column = column;
    ctx.token_span.last.column = column + size - 1;
    ctx.column = column + size;
    const auto line = static_cast<std::uint32_t>(ctx.line);
    value->text.line = line;
    ctx.token_span.first.line = line;
    ctx.token_span.last.line = line;
    if (ctx.text_base == nullptr)
        ctx.text_base = base;
    return line;
}

// A string literal from `start`, which may hold line ends, or a lone DQUOTE where none is
// closed.
[[gnu::noinline]] int string_token(SCRIPT_STYPE* value, parse_context& ctx, scan_copy* copy, const char* from,
                                   const char* start) {
    bool line_ends = false;
    const char* const stop = string_literal(start, copy->bytes() + copy->length, line_ends);
    if (stop == nullptr) {
        place(value, ctx, copy, from, start, start + 1);
        return DQUOTE;
    }
    place(value, ctx, copy, from, start, stop);
    if (!line_ends)
        return STRINGLIT;
    if (std::int32_t ends = count_line_ends(start, static_cast<std::size_t>(stop - start), ctx.column)) {
        ctx.line += ends;
        ctx.token_span.last = {static_cast<std::uint32_t>(ctx.line), ctx.column - 1};
    }
    return STRINGLIT;
}

// A number, from `start`, whose run of digits, already read, ends at `after`.
[[gnu::noinline]] int number_token(SCRIPT_STYPE* value, parse_context& ctx, scan_copy* copy, const char* from,
                                   const char* start, const char* after) {
    int kind;
    place(value, ctx, copy, from, start, number(start, after, kind));
    return kind;
}

// A comment from `start`, up to the line end or the end of input: placed, but not handed to the
// parser, which gets the token after it. A 0 byte inside the text is one of its bytes.
[[gnu::noinline]] int comment_then_next(SCRIPT_STYPE* value, script_scanner scanner, parse_context& ctx, scan_copy* copy,
                                        const char* from, const char* start) {
    const char* const end = copy->bytes() + copy->length;
    const char* p = start + 2;
    for (;;) {
        while (!is(comment_stop, *p))
            ++p;
        if (*p != '\0' || p == end)
            break;
        ++p;
    }
    place(value, ctx, copy, from, start, p);
    return next_token(value, scanner, ctx);
}

// A byte that starts no token.
[[gnu::noinline, gnu::cold]] int bad_character(SCRIPT_STYPE* value, parse_context& ctx, scan_copy* copy,
                                               const char* from, const char* at) {
    const std::uint32_t line = place(value, ctx, copy, from, at, at + 1);
    ctx.sink->report(unexpected_character(diagnostic_origin::script, ctx.script, span_or_line(ctx.token_span, line),
                                          line, *at));
    return BADCHAR;
}

// A match that starts with a quote, a '$' or a '.': a character or hexadecimal integer literal
// or a real literal, else the quote alone, else an unexpected byte.
[[gnu::noinline]] int rare_literal_token(SCRIPT_STYPE* value, parse_context& ctx, scan_copy* copy, const char* from,
                                         const char* start) {
    const char* const end = copy->bytes() + copy->length;
    const char* p = start;
    int kind;
    switch (*p) {
    case '\'': {
        kind = SQUOTE;
        const auto left = end - p;
        if (left >= 3 && p[1] != '\'' && p[2] == '\'') {
            kind = INTLIT;
            p += 2;
        } else if (left >= 6 && p[1] != '\'' && p[2] != '\'' && p[3] != '\'' && p[4] != '\'' && p[5] == '\'') {
            kind = INTLIT;
            p += 5;
        }
        break;
    }
    case '$': {
        const char* const digits_end = skip(p + 1, hex);
        if (digits_end == p + 1)
            return bad_character(value, ctx, copy, from, p);
        kind = INTLIT;
        p = digits_end - (p + 1) <= 8 ? digits_end - 1 : p + 8;
        break;
    }
    default: { // '.'
        const char* const digits_end = skip(p + 1, digit);
        if (digits_end == p + 1)
            return bad_character(value, ctx, copy, from, p);
        kind = REALLIT;
        p = digits_end + exponent(digits_end) - 1;
        break;
    }
    }
    // `p` is on the token's last byte.
    place(value, ctx, copy, from, start, p + 1);
    return kind;
}

// The end of input stands just after the last byte, where `at` is, with only blanks between
// `from` and it.
int end_of_input(parse_context& ctx, scan_copy* copy, const char* from, const char* at) {
    if (copy != nullptr) {
        copy->next = at;
        ctx.column += static_cast<std::uint32_t>(at - from);
    }
    ctx.token_span.first = ctx.token_span.last = {static_cast<std::uint32_t>(ctx.line), ctx.column};
    return 0;
}

} // namespace

int next_token(SCRIPT_STYPE* value, script_scanner scanner, parse_context& ctx) {
    scan_copy* const copy = static_cast<scanner_instance*>(scanner)->current;
    if (copy == nullptr)
        return end_of_input(ctx, nullptr, nullptr, nullptr);
    const char* const base = copy->bytes();
    const char* const from = copy->next;
    const char* p = from;
    if (is(blank, *p)) {
        ++p;
        if (is(blank, *p)) // most runs are one blank long; indentation is longer
            p = blank_run_end(p + 1);
    }
    const char* const start = p;
    int kind;
#if defined(__SSE2__)
    block first;
#endif
    switch (classes.first[static_cast<unsigned char>(*p)]) {
    case zero_byte:
        if (p != base + copy->length)
            return bad_character(value, ctx, copy, from, p);
        return end_of_input(ctx, copy, from, p);
    case other_byte:
    case blank_byte: // taken before the switch
        return bad_character(value, ctx, copy, from, p);
    case lf_byte:
        ++p;
        goto line_end;
    case cr_byte:
        p += p[1] == '\n' ? 2 : 1;
        goto line_end;
    case lt_byte:
        kind = p[1] == '=' ? (++p, LE) : LT;
        break;
    case gt_byte:
        kind = p[1] == '=' ? (++p, GE) : GT;
        break;
    case eq_byte:
        kind = p[1] == '=' ? (++p, EQ) : ASSIGN;
        break;
    case bang_byte:
        if (p[1] != '=')
            return bad_character(value, ctx, copy, from, p);
        ++p;
        kind = NEQ;
        break;
    case minus_byte: kind = MINUS; break;
    case plus_byte: kind = PLUS; break;
    case star_byte: kind = STAR; break;
    case lbracket_byte: kind = LBRACKET; break;
    case rbracket_byte: kind = RBRACKET; break;
    case lparen_byte: kind = LPAREN; break;
    case rparen_byte: kind = RPAREN; break;
    case comma_byte: kind = COMMA; break;
    case slash_byte:
        if (p[1] == '/')
            return comment_then_next(value, scanner, ctx, copy, from, p);
        kind = SLASH;
        break;
    case dquote_byte:
        return string_token(value, ctx, copy, from, p);
    case squote_byte:
    case dollar_byte:
    case dot_byte:
        return rare_literal_token(value, ctx, copy, from, p);
    case digit_byte:
        // Most numbers are a run of decimal digits; the others are read out of the common path.
        p = skip(p + 1, digit);
        if (is(number_goes_on, *p))
            return number_token(value, ctx, copy, from, start, p);
        place(value, ctx, copy, from, start, p);
        return INTLIT;
    case name_byte:
#if defined(__SSE2__)
        place(value, ctx, copy, from, start, word_end(p, first));
#else
        place(value, ctx, copy, from, start, word_end(p));
#endif
        return ID;
    case keyword_byte: {
        // Placed first, so that little is held while the word is told from the keywords.
#if defined(__SSE2__)
        place(value, ctx, copy, from, start, word_end(p, first));
        return word_kind(start, value->text.size, first);
#else
        place(value, ctx, copy, from, start, word_end(p));
        return word_kind(start, value->text.size);
#endif
    }
    default:
        __builtin_unreachable();
    }
    // The cases that break have left `p` on the token's last byte.
    place(value, ctx, copy, from, start, p + 1);
    return kind;
line_end:
    place(value, ctx, copy, from, start, p);
    ++ctx.line;
    ctx.column = 1;
    return NEWLINE;
}

int create_scanner(script_scanner* slot) {
    if (slot == nullptr)
        return 1;
    *slot = new (std::nothrow) scanner_instance();
    return *slot == nullptr ? 1 : 0;
}

script_scan_buffer scan_bytes(const char* bytes, std::size_t length, script_scanner scanner) {
    // The record and the copy are one allocation, so that a failure leaves nothing behind.
    void* memory = std::malloc(sizeof(scan_copy) + length + copy_padding);
    if (memory == nullptr)
        throw scanner_failure("out of dynamic memory in yy_scan_bytes()");
    auto* copy = new (memory) scan_copy(length);
    if (length > 0) // an empty text may come as a null pointer, which memcpy may not be given
        std::memcpy(copy->bytes(), bytes, length);
    std::memset(copy->bytes() + length, 0, copy_padding);
    // A buffer that was current stays its caller's to delete.
    static_cast<scanner_instance*>(scanner)->current = copy;
    return copy;
}

void release_scanned(script_scanner scanner) {
    scan_copy* copy = static_cast<scanner_instance*>(scanner)->current;
    if (copy == nullptr || copy->last_start < copy->released + release_step)
        return;
    release_pages(copy->bytes(), copy->length + copy_padding, copy->released, copy->last_start);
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
