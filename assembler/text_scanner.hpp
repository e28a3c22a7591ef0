// The assembler's lexer: splits the assembly text into the parser's tokens in one pass over the
// text, with no copy of it and no allocation. Every token is a view into the text, which must
// outlive the scanner. Up to the text's first 0 byte, where it ends the text, it matches
// exactly what the reference lexer (asm_lexer.l) matches: at each position the longest token,
// and between tokens of the same length the one of the earlier rule. The tests run both on the
// same texts.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "assembler/asm_context.hpp"
#include "assembler/short_text.hpp"
#include "formats/instructions.hpp"

namespace morvane {

// Token kinds, numbered as the reference grammar numbers its tokens. A mnemonic's kind is 256
// plus its opcode (FIRST_MNEMONIC to LAST_MNEMONIC); it has no enumerator of its own.
enum class asm_token : std::uint16_t {
    END = 0, // the end of the text
    FIRST_MNEMONIC = 256 + first_opcode,
    LAST_MNEMONIC = 256 + last_opcode,
    ARRAY = 300,
    VOID, UNKNOWN, INTEGER, REAL, CODE, BOOLEAN, STRING, HANDLE, // the type words
    DQUOTE,    // a double quote that begins no complete string literal
    SQUOTE,    // a single quote that begins no complete character literal
    COMMA,
    BOOLLIT,   // "true" or "false"
    INTLIT,    // decimal, hexadecimal, leading-zero and character literals
    REALLIT,
    STRINGLIT, // with its quotes and escapes as written
    REGISTER,  // "r" and one or two hexadecimal digits
    ID,        // a name that is none of the words
    NEWLINE,   // one line end: CR LF, LF or CR
    BADCHAR,   // a byte that starts no token; already reported
};
static_assert(int(asm_token::FIRST_MNEMONIC) == 259 && int(asm_token::LAST_MNEMONIC) == 299);
static_assert(int(asm_token::HANDLE) == 308 && int(asm_token::COMMA) == 311 && int(asm_token::BOOLLIT) == 312);
static_assert(int(asm_token::ID) == 317 && int(asm_token::BADCHAR) == 319);

constexpr bool asm_is_mnemonic(asm_token kind) {
    return kind >= asm_token::FIRST_MNEMONIC && kind <= asm_token::LAST_MNEMONIC;
}

constexpr opcode asm_mnemonic_opcode(asm_token kind) { return static_cast<opcode>(int(kind) - 256); }

namespace scan_detail {

// What a byte can start, and which bytes continue a name. A 0 byte ends the text.
enum class start : std::uint8_t {
    other, blank, letter, digit, dquote, squote, comma, dollar, dot, slash, cr, lf, end_of_text
};

struct byte_classes {
    std::array<start, 256> starts{};
    std::array<bool, 256> name_char{}; // [A-Za-z0-9_]
    std::array<bool, 256> hex_digit{}; // [0-9A-Fa-f]
    std::array<bool, 256> escape{};    // what may follow a backslash in a string literal
    std::array<bool, 256> string_stop{}; // what a string literal's bytes do not pass by: " \ 0
};

constexpr byte_classes make_byte_classes() {
    byte_classes c{};
    for (int b = 0; b < 256; ++b) {
        const bool lower = b >= 'a' && b <= 'z', upper = b >= 'A' && b <= 'Z', digit = b >= '0' && b <= '9';
        const auto i = static_cast<std::size_t>(b);
        c.name_char[i] = lower || upper || digit || b == '_';
        c.hex_digit[i] = digit || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
        c.starts[i] = lower || upper ? start::letter : digit ? start::digit : start::other;
    }
    c.starts[' '] = c.starts['\t'] = start::blank;
    c.starts['"'] = start::dquote;
    c.starts['\''] = start::squote;
    c.starts[','] = start::comma;
    c.starts['$'] = start::dollar;
    c.starts['.'] = start::dot;
    c.starts['/'] = start::slash;
    c.starts['\r'] = start::cr;
    c.starts['\n'] = start::lf;
    c.starts[0] = start::end_of_text;
    for (char e : std::string_view("\"'\\bfnrt"))
        c.escape[static_cast<unsigned char>(e)] = true;
    c.string_stop['"'] = c.string_stop['\\'] = c.string_stop[0] = true;
    return c;
}

inline constexpr byte_classes classes = make_byte_classes();

constexpr std::size_t byte_index(char c) { return static_cast<unsigned char>(c); }

// The words: every mnemonic, "array", the type words, "true" and "false". A name is looked up
// in a table of 128 slots by a hash of its length and its first, second and last bytes; the
// constants are chosen so that no two words share a slot, which make_word_slots checks. Every
// word has at least two bytes.
struct word {
    std::string_view text;
    asm_token kind;
};

inline constexpr word words[] = {
#define INSTRUCTION(mnemonic, code, shape) {#mnemonic, static_cast<asm_token>(256 + code)},
#include "formats/instructions.def"
#undef INSTRUCTION
    {"array", asm_token::ARRAY},     {"void", asm_token::VOID},       {"unknown", asm_token::UNKNOWN},
    {"integer", asm_token::INTEGER}, {"real", asm_token::REAL},       {"code", asm_token::CODE},
    {"boolean", asm_token::BOOLEAN}, {"string", asm_token::STRING},   {"handle", asm_token::HANDLE},
    {"true", asm_token::BOOLLIT},    {"false", asm_token::BOOLLIT},
};

constexpr std::size_t word_slot(const char* text, std::size_t length) {
    return (byte_index(text[0]) * 35 + byte_index(text[1]) * 40 + byte_index(text[length - 1]) * 61 + length) &
           127;
}

struct word_slots {
    std::array<word, 128> slots{}; // kind END: no word
    bool collision = false;
};

constexpr word_slots make_word_slots() {
    word_slots table{};
    for (const word& w : words) {
        word& slot = table.slots[word_slot(w.text.data(), w.text.size())];
        if (slot.kind != asm_token::END)
            table.collision = true;
        slot = w;
    }
    return table;
}

inline constexpr word_slots word_table = make_word_slots();

// The words grouped by their first two bytes (a slot may hold the words of several pairs): a
// name that is a word is among the candidates of its slot, which is cheaper to check than
// finding where the name ends first.
constexpr std::size_t pair_slot(char first, char second) {
    return (byte_index(first) * 7 + byte_index(second)) & 255;
}

// The bytes [from, from + 8) of a word as asm_load_in_order loads them from a text, and the
// mask that keeps just those of them that the word has.
constexpr std::uint64_t word_bytes(std::string_view text, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < text.size() && i < from + 8; ++i)
        value |= std::uint64_t(byte_index(text[i])) << (8 * (i - from));
    return value;
}
constexpr std::uint64_t word_mask(std::string_view text, std::size_t from) {
    std::uint64_t mask = 0;
    for (std::size_t i = from; i < text.size() && i < from + 8; ++i)
        mask |= std::uint64_t{0xFF} << (8 * (i - from));
    return mask;
}

struct word_candidate {
    std::uint64_t head = 0, head_mask = 0; // the word's bytes 0 to 7
    std::uint64_t tail = 0, tail_mask = 0; // its bytes 8 to 15
    std::uint8_t length = 0;
    asm_token kind = asm_token::END;
};

struct word_group {
    std::array<word_candidate, 7> members{};
    std::uint8_t size = 0;
};

// The words that the compiler writes most, most frequent first: within a group they are tried
// first. The order only decides how soon the one candidate that fits is found.
inline constexpr std::string_view frequent_words[] = {
    "stackpush", "loadliteral", "stackpop", "loadvar", "integer", "label", "callfunc", "loadarray", "stackpopn",
    "writevar", "string", "real", "boolean", "callnative", "writearray", "return", "local", "loadfunc", "code"};

constexpr std::size_t frequency_rank(std::string_view text) {
    for (std::size_t i = 0; i < std::size(frequent_words); ++i)
        if (frequent_words[i] == text)
            return i;
    return std::size(frequent_words);
}

struct word_groups_table {
    std::array<word_group, 256> groups{};
    bool overflow = false;
};

constexpr word_groups_table make_word_groups() {
    word_groups_table table{};
    for (std::size_t rank = 0; rank <= std::size(frequent_words); ++rank)
        for (std::size_t w = 0; w < std::size(words); ++w) {
            if (frequency_rank(words[w].text) != rank)
                continue;
            word_group& group = table.groups[pair_slot(words[w].text[0], words[w].text[1])];
            if (group.size == group.members.size()) {
                table.overflow = true;
                continue;
            }
            const std::string_view text = words[w].text;
            group.members[group.size++] = {word_bytes(text, 0), word_mask(text, 0), word_bytes(text, 8),
                                           word_mask(text, 8), static_cast<std::uint8_t>(text.size()), words[w].kind};
        }
    return table;
}

inline constexpr word_groups_table word_groups = make_word_groups();
static_assert(!word_groups.overflow, "a word group is full: make word_group::members larger");

// The type words by their first byte, which no two of them share: the type operands that the
// compiler writes are found with one masked load, without the word groups' search.
struct type_word_slot {
    std::uint64_t bytes = 0, mask = 0;
    std::uint8_t length = 0; // 0: no type word begins with this byte
    asm_token kind = asm_token::END;
};

struct type_word_slots {
    std::array<type_word_slot, 256> slots{};
    bool shared_first_byte = false;
};

constexpr type_word_slots make_type_word_slots() {
    type_word_slots table{};
    for (const word& w : words) {
        if (w.kind < asm_token::VOID || w.kind > asm_token::HANDLE)
            continue;
        type_word_slot& slot = table.slots[byte_index(w.text[0])];
        if (slot.length != 0 || w.text.size() >= 8)
            table.shared_first_byte = true;
        slot = {word_bytes(w.text, 0), word_mask(w.text, 0), static_cast<std::uint8_t>(w.text.size()), w.kind};
    }
    return table;
}

inline constexpr type_word_slots type_words = make_type_word_slots();
static_assert(!type_words.shared_first_byte, "scan::type_word needs type words of distinct first bytes and under 8 bytes");

constexpr bool no_short_word_begins_with_r() {
    for (const word& w : words)
        if (w.text[0] == 'r' && w.text.size() <= 3)
            return false;
    return true;
}
static_assert(no_short_word_begins_with_r(), "scan::register_name relies on it");
static_assert(!word_table.collision, "two words share a slot: choose other constants for word_slot");
static_assert(std::size(words) == std::size(instruction_table) + 11);

} // namespace scan_detail

// The token rules, as functions of where a token begins and where the text ends: each gives
// the kind of the longest token there and where it ends. A 0 byte ends the text as well: no
// rule reads a token past one. They have no side effects; reporting bad bytes and counting
// lines is text_scanner::next()'s part.
namespace scan {

struct scanned {
    asm_token kind;
    const char* end;
};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) { return scan_detail::classes.hex_digit[scan_detail::byte_index(c)]; }
inline bool is_name_char(char c) { return scan_detail::classes.name_char[scan_detail::byte_index(c)]; }
inline bool is_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Past the blanks and tabs from `p`.
inline const char* blanks(const char* p, const char* end) {
    while (p != end && scan_detail::classes.starts[scan_detail::byte_index(*p)] == scan_detail::start::blank)
        ++p;
    return p;
}

// The end of the run of decimal digits from `p`.
inline const char* digits(const char* p, const char* end) {
    while (p != end && is_digit(*p))
        ++p;
    return p;
}

// The end of at most `limit` hexadecimal digits from `p`.
inline const char* hex_digits(const char* p, const char* end, std::size_t limit) {
    for (; limit > 0 && p != end && is_hex(*p); --limit)
        ++p;
    return p;
}

// The end of the exponent [eE][+-]?[0-9]+ at `p`, or `p` itself when none is complete there.
inline const char* exponent(const char* p, const char* end) {
    if (p == end || (*p != 'e' && *p != 'E'))
        return p;
    const char* q = p + 1;
    if (q != end && (*q == '+' || *q == '-'))
        ++q;
    if (q == end || !is_digit(*q))
        return p;
    return digits(q, end);
}

// The end of the run of name bytes [A-Za-z0-9_] from `p`: eight bytes at a time while eight
// remain, the first byte that is none ending the run.
inline const char* name_end(const char* p, const char* end) {
    for (; end - p >= 8; p += 8)
        if (const std::uint64_t stops = ~asm_name_bytes(asm_load_in_order(p)) & 0x8080808080808080ull)
            return p + std::countr_zero(stops) / 8;
    while (p != end && is_name_char(*p))
        ++p;
    return p;
}

// The rest of name() below, for the names that are no word followed by a byte that ends them:
// rare in the compiler's text, so kept out of line.
[[gnu::noinline]] inline scanned name_in_general(const char* begin, const char* end) {
    const char* name_stop = name_end(begin + 1, end);
    while (name_stop[-1] == '_')
        --name_stop;
    const auto length = static_cast<std::size_t>(name_stop - begin);
    // A name that ended in underscores may still be a word ("label_").
    if (length >= 2 && length <= 16) {
        const scan_detail::word& w = scan_detail::word_table.slots[scan_detail::word_slot(begin, length)];
        if (w.text.size() == length && asm_equal_short(w.text.data(), begin, length))
            return {w.kind, name_stop};
    }
    if (begin[0] == 'r' && (length == 2 || length == 3) && is_hex(begin[1]) && (length == 2 || is_hex(begin[2])))
        return {asm_token::REGISTER, name_stop};
    return {asm_token::ID, name_stop};
}

// At a letter: [A-Za-z]([A-Za-z0-9_]*[A-Za-z0-9])?, the longest run of name bytes less the
// underscores it ends with (they are bad bytes of their own). A word of the same length wins
// over a register, and a register over a name.
inline scanned name(const char* begin, const char* end) {
    // A word followed by a byte that continues no name is the token: the name is exactly the
    // word (which ends in no underscore). At most one candidate fits: of two words, either one
    // is a prefix of the other, and then the longer one's next byte continues the name, or
    // they differ. With sixteen bytes left (every word has fewer), a candidate is compared as
    // two masked loads and the byte after it.
    if (end - begin >= 16) {
        const scan_detail::word_group& group =
            scan_detail::word_groups.groups[scan_detail::pair_slot(begin[0], begin[1])];
        const std::uint64_t head = asm_load_in_order(begin), tail = asm_load_in_order(begin + 8);
        for (std::size_t i = 0; i < group.size; ++i) {
            const scan_detail::word_candidate& w = group.members[i];
            if ((((head ^ w.head) & w.head_mask) | ((tail ^ w.tail) & w.tail_mask)) == 0 &&
                !is_name_char(begin[w.length]))
                return {w.kind, begin + w.length};
        }
    }
    return name_in_general(begin, end);
}

// At a letter where a type word is expected: name() above, with the type words found first.
// A type word followed by a byte that continues no name is the token, as in name().
[[gnu::always_inline]] inline scanned type_word(const char* begin, const char* end) {
    if (end - begin >= 8) {
        const scan_detail::type_word_slot& w = scan_detail::type_words.slots[scan_detail::byte_index(begin[0])];
        if (w.length != 0 && ((asm_load_in_order(begin) ^ w.bytes) & w.mask) == 0 && !is_name_char(begin[w.length]))
            return {w.kind, begin + w.length};
    }
    return name(begin, end);
}

// At an "r": "r" and one or two hexadecimal digits followed by a byte that continues no name is
// a REGISTER (no word of two or three bytes begins with "r"); anything else is read as name()
// reads it.
[[gnu::always_inline]] inline scanned register_name(const char* begin, const char* end) {
    const char* p = begin + 1;
    if (p != end && is_hex(*p)) {
        ++p;
        if (p != end && is_hex(*p))
            ++p;
        if (p == end || !is_name_char(*p))
            return {asm_token::REGISTER, p};
    }
    return name(begin, end);
}

// At a digit, the longest of: 0 | [1-9][0-9]* (INTLIT), 0[xX]0*[0-9A-Fa-f]{1,8} (INTLIT),
// 0[0-9]+ (INTLIT), and the reals [0-9]+\.[0-9]*(exponent)? and [0-9]+(exponent). A real is
// always longer than the digits it starts with, and the hexadecimal form only starts where no
// real can ("0x"), so no two lengths are equal.
inline scanned number(const char* begin, const char* end) {
    const char* digits_end = digits(begin, end);
    if (*begin == '0' && digits_end == begin + 1 && digits_end != end && (*digits_end == 'x' || *digits_end == 'X')) {
        // 0* takes every leading zero of the hexadecimal run, then at most 8 digits follow.
        const char* run = digits_end + 1;
        const char* zeros_end = run;
        while (zeros_end != end && *zeros_end == '0')
            ++zeros_end;
        const char* hex_end = hex_digits(zeros_end, end, 8);
        // All zeros: the last of them is the one digit that the form needs.
        return {asm_token::INTLIT, hex_end != run ? hex_end : digits_end};
    }
    if (digits_end != end && *digits_end == '.')
        return {asm_token::REALLIT, exponent(digits(digits_end + 1, end), end)};
    if (const char* real_end = exponent(digits_end, end); real_end != digits_end)
        return {asm_token::REALLIT, real_end};
    return {asm_token::INTLIT, digits_end};
}

// At a double quote: "([^"\\]|\\["'\\bfnrt])*". Any byte but a quote or a backslash stands for
// itself, line ends included (they are not NEWLINE tokens); a backslash needs one of the escape
// letters. A literal that does not complete leaves its quote a DQUOTE. The plain bytes are
// passed eight at a time while eight remain, the first quote, backslash or 0 byte among them
// stopping the run.
[[gnu::always_inline]] inline scanned string_literal(const char* begin, const char* end) {
    const char* p = begin + 1;
    for (;;) {
        for (; end - p >= 8; p += 8)
            if (const std::uint64_t stops = asm_string_stops(asm_load_in_order(p))) {
                p += std::countr_zero(stops) / 8;
                if (*p == '"') // most literals end at the first stop
                    return {asm_token::STRINGLIT, p + 1};
                break;
            }
        while (p != end && !scan_detail::classes.string_stop[scan_detail::byte_index(*p)])
            ++p;
        if (p == end)
            break;
        if (*p == '"')
            return {asm_token::STRINGLIT, p + 1};
        if (*p == '\0' || p + 1 == end || !scan_detail::classes.escape[scan_detail::byte_index(p[1])])
            break;
        p += 2; // past the backslash and its escape letter
    }
    return {asm_token::DQUOTE, begin + 1};
}

// At a single quote: '[^']' or '[^']{4}', exactly one or exactly four bytes other than a single
// quote between two single quotes; else the quote is an SQUOTE.
inline scanned character_literal(const char* begin, const char* end) {
    const auto remaining = end - begin;
    const auto quote = [&](std::ptrdiff_t i) { return i < remaining && begin[i] == '\''; };
    // A byte between the quotes: in the text (before its end or its 0 byte), and no quote.
    const auto inside = [&](std::ptrdiff_t i) { return i < remaining && begin[i] != '\'' && begin[i] != '\0'; };
    if (inside(1) && inside(2) && inside(3) && inside(4) && quote(5))
        return {asm_token::INTLIT, begin + 6};
    if (inside(1) && quote(2))
        return {asm_token::INTLIT, begin + 3};
    return {asm_token::SQUOTE, begin + 1};
}

} // namespace scan

class text_scanner {
public:
    // Scans `text` up to its first 0 byte (as asm_assemble assembles it), counting lines in
    // `ctx.line` and reporting bytes that start no token to `ctx`.
    text_scanner(std::string_view text, asm_context& ctx)
        : at_(text.data()), end_(text.data() + text.size()), ctx_(ctx) {}

    // The next token's kind; END at the end of the text, and again on every later call.
    asm_token next() {
        using scan_detail::start;
        for (;;) {
            const char* begin = at_ = scan::blanks(at_, end_);
            if (begin == end_)
                return token(asm_token::END, begin);
            switch (scan_detail::classes.starts[scan_detail::byte_index(*begin)]) {
            case start::blank: continue; // not reached: the blanks are skipped
            case start::letter: return token(scan::name(begin, end_));
            case start::digit: return token(scan::number(begin, end_));
            case start::dquote: return token(scan::string_literal(begin, end_));
            case start::squote: return token(scan::character_literal(begin, end_));
            case start::comma: return token(asm_token::COMMA, begin + 1);
            case start::dollar: {
                // "$" and one to eight hexadecimal digits.
                const char* digits_end = scan::hex_digits(begin + 1, end_, 8);
                if (digits_end == begin + 1)
                    return bad_byte();
                return token(asm_token::INTLIT, digits_end);
            }
            case start::dot:
                if (begin + 1 != end_ && scan::is_digit(begin[1]))
                    return token(asm_token::REALLIT, scan::exponent(scan::digits(begin + 1, end_), end_));
                return bad_byte();
            case start::slash:
                if (begin + 1 == end_ || begin[1] != '/')
                    return bad_byte();
                // A comment runs up to the line end, which stays a token of its own.
                at_ = begin + 2;
                while (at_ != end_ && *at_ != '\n' && *at_ != '\r' && *at_ != '\0')
                    ++at_;
                continue;
            case start::cr:
                ++ctx_.line;
                return token(asm_token::NEWLINE, begin + 1 != end_ && begin[1] == '\n' ? begin + 2 : begin + 1);
            case start::lf: ++ctx_.line; return token(asm_token::NEWLINE, begin + 1);
            case start::other: return bad_byte();
            case start::end_of_text: return token(asm_token::END, begin);
            }
        }
    }

    // The bytes of the token that next() returned last.
    std::string_view text() const { return {begin_, static_cast<std::size_t>(at_ - begin_)}; }

    // Where the next token is looked for, and the end of the text: the parser reads the tokens
    // it expects with the rules of namespace scan from here, and moves the scanner past them.
    // The tokens that such rules read report nothing and count no line, so the parser may read
    // them itself; for any other token it moves the scanner to where that token begins and calls
    // next().
    const char* position() const { return at_; }
    const char* end() const { return end_; }
    void move_to(const char* position) { at_ = position; }
    // Past one line feed at the position, counting it.
    void take_line_feed() {
        ++at_;
        ++ctx_.line;
    }

private:
    // Ends the token that begins at at_.
    asm_token token(asm_token kind, const char* end) {
        begin_ = at_;
        at_ = end;
        return kind;
    }
    asm_token token(scan::scanned t) { return token(t.kind, t.end); }

    asm_token bad_byte() {
        asm_report_unexpected(ctx_, *at_);
        return token(asm_token::BADCHAR, at_ + 1);
    }

    const char* at_;          // where the next token is looked for
    const char* end_;
    const char* begin_ = at_; // where the last token began; it ends at at_
    asm_context& ctx_;
};

} // namespace morvane
