// The assembler's parser. The grammar it implements, in tokens:
//
//   program     ::= (empty) | NEWLINE* instruction (NEWLINE+ instruction)* NEWLINE*
//   instruction ::= mnemonic operand (COMMA operand)*   with the operands of the mnemonic's row
//                                                       in instructions.def, in text order
//   name        ::= STRINGLIT
//   type        ::= base_type ARRAY?          base_type ::= one of the eight type words
//   register    ::= REGISTER                  count, label ::= INTLIT
//   literal     ::= BOOLLIT | INTLIT | REALLIT | STRINGLIT
//
// A text that holds line ends but no instruction is refused at its end. Every token read is
// one that the parse needs, and the parse stops at the first token that does not fit, so the
// same tokens are read as by the reference parser: the same bad bytes are reported, and the
// error names the same line. The parser reads the tokens it expects with the scanner's rules
// (namespace scan) on a position of its own, and any other token with the scanner's next(),
// which alone reports bad bytes and counts line ends.
//
// Nearly every line of the compiler's text has the one spelling its line writer gives it. At
// the start of a line, such a line is read whole, through its line feed (spelled_line): its
// mnemonic and blank found in one look-up, each operand read with the same rule and converted
// by the same conversion as token by token. A line spelled in any other way is left as it is
// and read token by token; both ways give the same instruction, so nothing shows which way a
// line was read.
#include "assembler/text_parser.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "assembler/text_scanner.hpp"
#include "assembler/type_words.hpp"

namespace morvane {
namespace {

// The type code of a type word token, or -1 for any other token.
constexpr int type_code(asm_token kind) {
    switch (kind) {
    case asm_token::VOID: return asm_type::void_;
    case asm_token::UNKNOWN: return asm_type::unknown;
    case asm_token::INTEGER: return asm_type::integer;
    case asm_token::REAL: return asm_type::real;
    case asm_token::CODE: return asm_type::code;
    case asm_token::BOOLEAN: return asm_type::boolean;
    case asm_token::STRING: return asm_type::string;
    case asm_token::HANDLE: return asm_type::handle;
    default: return -1;
    }
}

// What an instruction line expects after its mnemonic, one element per token: each operand of
// the row's layout in text order, with a comma before every operand but the first.
enum class element : std::uint8_t { comma, name, type, base_type, reg, count, label, literal };

struct line_form {
    std::array<element, 7> elements{}; // at most four operands and three commas
    std::array<std::uint8_t, 7> slot{}; // the operand that each element fills
    std::array<bool, 7> after_literal{}; // a comma that follows a literal
    std::uint8_t size = 0;
};

constexpr element element_of(operand_kind kind) {
    switch (kind) {
    case operand_kind::name: return element::name;
    case operand_kind::type: return element::type;
    case operand_kind::base_type: return element::base_type;
    case operand_kind::reg: return element::reg;
    case operand_kind::count: return element::count;
    case operand_kind::literal: return element::literal;
    case operand_kind::label: return element::label;
    }
    return element::comma;
}

constexpr auto line_forms = [] {
    std::array<line_form, std::size(instruction_table)> forms{};
    for (std::size_t op = 0; op < forms.size(); ++op) {
        const operand_layout& layout = opcode_layouts[op];
        line_form& form = forms[op];
        for (std::size_t i = 0; i < layout.size; ++i) {
            if (i > 0) {
                form.after_literal[form.size] = layout.slots[i - 1].kind == operand_kind::literal;
                form.elements[form.size++] = element::comma;
            }
            form.slot[form.size] = static_cast<std::uint8_t>(i);
            form.elements[form.size++] = element_of(layout.slots[i].kind);
        }
    }
    return forms;
}();

// The forms' type operands are always followed by a comma, so a name after a type word ends
// the line form unless it is "array".
constexpr bool types_precede_commas() {
    for (const line_form& form : line_forms)
        for (std::size_t e = 0; e < form.size; ++e)
            if (form.elements[e] == element::type && (e + 1 == form.size || form.elements[e + 1] != element::comma))
                return false;
    return true;
}
static_assert(types_precede_commas());

// A run of spelled lines reads a line only while this many bytes are left from its start: the
// mnemonic with its blank and the operands of fixed size that follow (a type word and " array",
// registers, the separators between them) then lie within the text, and are read without a
// check of the room each needs. An operand of varying size (a name, a literal, a number) and
// all that follows it check their room as they go.
inline constexpr std::ptrdiff_t spelled_margin = 64;

// The most bytes that reading an element of `kind` looks at from its start, and the most it
// moves on; 0 for the elements of varying size.
constexpr std::size_t element_reach(element kind) {
    switch (kind) {
    case element::comma: return 3;
    case element::reg: return 3;
    case element::type: return 7 + 7; // the longest type word, then " array" and the byte after it
    case element::base_type: return 8; // the type word's eight-byte load
    case element::name:
    case element::count:
    case element::label:
    case element::literal: return 0;
    }
    return 0;
}
constexpr std::size_t element_advance(element kind) {
    return kind == element::type ? 7 + 6 : kind == element::base_type ? 7 : element_reach(kind);
}

// Which elements of each form are read without room checks, and whether its line feed is: those
// before any element of varying size whose reach, counted from the line's start, stays within
// the margin.
struct unchecked_elements {
    std::array<bool, 8> unchecked{}; // [size]: the line feed
};

constexpr auto line_checks = [] {
    std::array<unchecked_elements, std::size(line_forms)> checks{};
    for (std::size_t row = 0; row < checks.size(); ++row) {
        const line_form& form = line_forms[row];
        std::size_t at = std::string_view(scan_detail::words[row].text).size() + 1; // the mnemonic and its blank
        bool fixed = true;
        for (std::size_t e = 0; e <= form.size; ++e) {
            const std::size_t reach = e == form.size ? 1 : element_reach(form.elements[e]);
            fixed = fixed && reach != 0;
            checks[row].unchecked[e] = fixed && at + reach <= spelled_margin;
            if (e < form.size)
                at += element_advance(form.elements[e]);
        }
    }
    return checks;
}();

// The mnemonics with the byte that follows them in a line spelled as the compiler spells it (a
// blank, or the line feed of a line without operands), grouped by their first two bytes as the
// scanner's word groups are, most frequent first. With that byte compared too, at most one
// candidate fits: of two mnemonics that both fit, one would be a prefix of the other, and the
// blank or line feed after the shorter one would have to continue the longer one's name.
// Each group ends with a head of no bytes, which fits anything and names no row, so that the
// search needs no count.
inline constexpr std::uint8_t no_row = 0xFF;

struct spelled_head {
    std::uint64_t head = 0, head_mask = 0; // bytes 0 to 7 of the mnemonic and its byte
    std::uint64_t tail = 0, tail_mask = 0; // bytes 8 to 15
    std::uint8_t length = 0;               // the mnemonic and its byte
    std::uint8_t row = no_row;
};

struct spelled_head_group {
    std::array<spelled_head, 8> members{}; // up to 7 heads and the one of no bytes
    std::uint8_t size = 0;
};

struct spelled_head_table {
    std::array<spelled_head_group, 256> groups{};
    bool overflow = false;
};

constexpr spelled_head_table make_spelled_heads() {
    spelled_head_table table{};
    for (std::size_t rank = 0; rank <= std::size(scan_detail::frequent_words); ++rank)
        for (std::size_t row = 0; row < std::size(instruction_table); ++row) {
            const std::string_view mnemonic = scan_detail::words[row].text;
            if (scan_detail::frequency_rank(mnemonic) != rank)
                continue;
            std::array<char, 16> text{};
            for (std::size_t i = 0; i < mnemonic.size(); ++i)
                text[i] = mnemonic[i];
            text[mnemonic.size()] = opcode_layouts[row].size == 0 ? '\n' : ' ';
            const std::string_view spelled(text.data(), mnemonic.size() + 1);
            spelled_head_group& group = table.groups[scan_detail::pair_slot(mnemonic[0], mnemonic[1])];
            if (group.size + 1u == group.members.size()) {
                table.overflow = true;
                continue;
            }
            group.members[group.size++] = {scan_detail::word_bytes(spelled, 0), scan_detail::word_mask(spelled, 0),
                                           scan_detail::word_bytes(spelled, 8), scan_detail::word_mask(spelled, 8),
                                           static_cast<std::uint8_t>(spelled.size()), static_cast<std::uint8_t>(row)};
        }
    return table;
}

inline constexpr spelled_head_table spelled_heads = make_spelled_heads();
static_assert(!spelled_heads.overflow, "a mnemonic group is full: make spelled_head_group::members larger");
static_assert(std::size(scan_detail::words) > std::size(instruction_table) &&
                  scan_detail::words[0].kind == asm_token::FIRST_MNEMONIC,
              "the scanner's words begin with the mnemonics in opcode order");

static_assert(spelled_margin >= 16, "spelled_head_at reads sixteen bytes");

// The head that the sixteen bytes at `p` begin with; the one of no row when none does.
[[gnu::always_inline]] inline const spelled_head& spelled_head_at(const char* p) {
    const spelled_head_group& group = spelled_heads.groups[scan_detail::pair_slot(p[0], p[1])];
    const std::uint64_t head = asm_load_in_order(p), tail = asm_load_in_order(p + 8);
    for (const spelled_head* h = group.members.data();; ++h)
        if ((((head ^ h->head) & h->head_mask) | ((tail ^ h->tail) & h->tail_mask)) == 0)
            return *h;
}

// The head of the mnemonic of `row` in its group.
constexpr spelled_head spelled_head_of(std::size_t row) {
    const std::string_view mnemonic = scan_detail::words[row].text;
    for (const spelled_head& h : spelled_heads.groups[scan_detail::pair_slot(mnemonic[0], mnemonic[1])].members)
        if (h.row == row)
            return h;
    return {};
}

// The lines that most often follow a line of each mnemonic in the compiler's text (two at most,
// the likelier first), from the pairs of mnemonics in generated scripts: about four lines in
// five after stackpush, loadliteral and loadvar are one of their two. Tried after a line before
// the run's look-up, they only decide how soon a line is read, never how.
struct spelled_successors {
    std::array<std::uint8_t, 2> rows{};
    std::uint8_t size = 0;
};

struct successor_spelling {
    std::string_view line, first, second;
};

inline constexpr successor_spelling likely_successors[] = {
    {"stackpush", "loadliteral", "loadvar"}, {"loadliteral", "stackpush", "stackpop"},
    {"loadvar", "stackpush", "stackpop"},    {"stackpop", "add", ""},
    {"label", "loadliteral", ""},            {"jmp", "label", ""},
    {"callfunc", "stackpopn", ""},           {"stackpopn", "stackpush", ""},
    {"add", "stackpush", ""},                {"sub", "stackpush", ""},
    {"mul", "stackpush", "stackpop"},        {"loadarray", "stackpush", "stackpop"},
    {"jf", "loadliteral", "loadvar"},        {"jt", "loadliteral", "loadvar"},
    {"writevar", "loadvar", "loadliteral"},
};

constexpr std::size_t mnemonic_row(std::string_view mnemonic) {
    for (std::size_t row = 0; row < std::size(instruction_table); ++row)
        if (scan_detail::words[row].text == mnemonic)
            return row;
    return no_row;
}

constexpr spelled_successors successors_of(std::size_t row) {
    spelled_successors after{};
    for (const successor_spelling& s : likely_successors)
        if (mnemonic_row(s.line) == row)
            for (std::string_view next : {s.first, s.second})
                if (!next.empty())
                    after.rows[after.size++] = static_cast<std::uint8_t>(mnemonic_row(next));
    return after;
}

constexpr bool successors_are_mnemonics() {
    for (const successor_spelling& s : likely_successors)
        for (std::string_view name : {s.line, s.first, s.second})
            if (!name.empty() && (mnemonic_row(name) == no_row || spelled_head_of(mnemonic_row(name)).row == no_row))
                return false;
    return true;
}
static_assert(successors_are_mnemonics());

class text_parser {
public:
    text_parser(std::string_view text, asm_context& ctx, assembler_state& state, key_lifetime keys)
        : scanner_(text, ctx), ctx_(ctx), state_(state), keys_(keys), text_begin_(text.data()) {}

    bool program() {
        asm_piece_progress progress;
        return read<false>(progress);
    }

    bool piece(asm_piece_progress& progress) { return read<true>(progress); }

private:
    // Line ends before, between and after the instructions; an instruction after each run of
    // them, and a line end or the end of the text after each instruction. A piece of a longer
    // text ends at a line end, where the next piece goes on; what the end of the whole text
    // decides is left to the caller.
    template <bool Piece> bool read(asm_piece_progress& progress) {
        const char* const end = scanner_.end();
        bool instructions = progress.instructions, line_ends = progress.line_ends;
        const auto stop = [&](bool accepted) {
            progress.instructions = instructions;
            progress.line_ends = line_ends;
            return accepted;
        };
        for (;;) {
            // A run of lines spelled as the compiler spells them, read whole with their line
            // feeds, which are counted once the run ends.
            const char* p = scanner_.position();
            std::int32_t spelled = 0;
            while (end - p >= spelled_margin) {
                const spelled_head& head = spelled_head_at(p);
                if (head.row == no_row)
                    break;
                const char* const next = spelled_lines[head.row](p + head.length, end, state_, keys_, spelled);
                if (next == nullptr)
                    break;
                p = next;
            }
            if (spelled != 0) {
                scanner_.move_to(p);
                ctx_.line += spelled;
                instructions = line_ends = true;
            }
            p = scan::blanks(p, end);
            if (p != end && scan::is_letter(*p)) {
                const scan::scanned word = scan::name(p, end);
                if (!asm_is_mnemonic(word.kind)) {
                    (void)misfit(p);
                    return stop(refuse());
                }
                scanner_.move_to(word.end);
                const auto row = static_cast<std::size_t>(asm_mnemonic_opcode(word.kind)) - first_opcode;
                if (!lines[row](*this))
                    return stop(refuse());
                p = scan::blanks(scanner_.position(), end);
                if (p != end && *p == '\n') {
                    scanner_.move_to(p);
                    scanner_.take_line_feed();
                    instructions = line_ends = true;
                    continue;
                }
                const asm_token after = scanner_.next();
                if (after == asm_token::END) {
                    instructions = true;
                    // A piece that does not end at a line end is not one the caller can go on from.
                    return stop(!Piece);
                }
                if (after != asm_token::NEWLINE)
                    return stop(refuse());
                instructions = line_ends = true;
                continue;
            }
            const asm_token token = scanner_.next();
            if (token == asm_token::NEWLINE) {
                line_ends = true;
            } else if (token == asm_token::END) {
                if constexpr (Piece)
                    return stop(true);
                // A text with line ends but no instruction is refused at its end.
                return stop(instructions || !line_ends ? true : refuse());
            } else {
                return stop(refuse());
            }
        }
    }

    bool refuse() {
        asm_report_syntax_error(ctx_, "syntax error", rejected_line());
        return false;
    }

    // The line of the token the scanner read last, the one refused, without its line end.
    std::string_view rejected_line() const {
        const char* at = scanner_.text().data();
        const char* first = at;
        while (first != text_begin_ && first[-1] != '\n' && first[-1] != '\r')
            --first;
        const char* last = at;
        while (last != scanner_.end() && *last != '\n' && *last != '\r' && *last != '\0')
            ++last;
        return {first, static_cast<std::size_t>(last - first)};
    }

    // Reads the elements of one line form after its mnemonic and encodes the line. The position
    // stays in a local while the elements are read. False when a token does not fit; the
    // scanner has then read that token (and reported it, if it is a bad byte).
    template <std::size_t Row> bool line() {
        const char* p = scanner_.position();
        const char* const end = scanner_.end();
        constexpr std::size_t operand_count = opcode_layouts[Row].size;
        std::array<asm_operand, std::max<std::size_t>(operand_count, 1)> operands{};
        const bool complete = [&]<std::size_t... E>(std::index_sequence<E...>) {
            return (take<line_forms[Row].elements[E]>(p, end, operands[line_forms[Row].slot[E]]) && ...);
        }(std::make_index_sequence<line_forms[Row].size>{});
        if (!complete)
            return false;
        scanner_.move_to(p);
        asm_encode(state_, instruction_table[Row].code, std::span(operands.data(), operand_count), keys_);
        return true;
    }

    template <std::size_t Row> static bool read_line(text_parser& parser) { return parser.line<Row>(); }

    static constexpr auto lines = []<std::size_t... Row>(std::index_sequence<Row...>) {
        return std::array<bool (*)(text_parser&), sizeof...(Row)>{&text_parser::read_line<Row>...};
    }(std::make_index_sequence<std::size(instruction_table)>{});

    // The rest of a line after its mnemonic and the blank after it (after its line feed, for a
    // line without operands), when it is exactly what the compiler's line writer spells:
    // " , " between operands (", " after a literal), no other blank, no comment, and one line
    // feed after the last operand. Such a line is encoded, and the position after its line
    // feed returned; for any other line, null, with nothing done, for the token by token
    // reading to take (or refuse) as the grammar says. Each operand is read with the scanner's
    // rule for the token it expects and converted as take() converts it, so a line taken here
    // gives what reading its tokens gives: every operand is followed by a separator or the line
    // feed, none of which continues a token, so the rules' longest tokens end where the
    // spelling says they do. Nothing is reported or counted here; the caller counts the line.
    template <std::size_t Row>
    [[gnu::always_inline]] static const char* spelled_line(const char* p, const char* end, assembler_state& state,
                                                           key_lifetime keys) {
        constexpr line_form form = line_forms[Row];
        constexpr std::size_t operand_count = opcode_layouts[Row].size;
        std::array<asm_operand, std::max<std::size_t>(operand_count, 1)> operands{};
        if constexpr (form.size > 0) {
            const bool complete = [&]<std::size_t... E>(std::index_sequence<E...>) __attribute__((always_inline)) {
                return (spelled<form.elements[E], form.after_literal[E], !line_checks[Row].unchecked[E]>(
                            p, end, operands[form.slot[E]]) &&
                        ...);
            }(std::make_index_sequence<form.size>{});
            if (!complete || (!line_checks[Row].unchecked[form.size] && p == end) || *p != '\n')
                return nullptr;
            ++p;
        }
        asm_encode(state, instruction_table[Row].code, std::span(operands.data(), operand_count), keys);
        return p;
    }

    // The line of `Row` as spelled_line reads it, counted in `line_count`; then, within the run's
    // margin, the next line too if it is one of the lines that most often follow this one in the
    // compiler's text, with no return to the run's loop for it. The loop would read that line
    // with the same spelled_line, since its head is the one head that fits it; a next line
    // spelled otherwise is left to the loop as it is.
    template <std::size_t Row>
    [[gnu::flatten]] static const char* spelled_lines_from(const char* p, const char* end, assembler_state& state,
                                                           key_lifetime keys, std::int32_t& line_count) {
        p = spelled_line<Row>(p, end, state, keys);
        if (p == nullptr)
            return nullptr;
        ++line_count;
        if (end - p < spelled_margin)
            return p;
        const std::uint64_t head = asm_load_in_order(p), tail = asm_load_in_order(p + 8);
        const auto follow = [&]<std::size_t Next>() __attribute__((always_inline)) {
            constexpr spelled_head h = spelled_head_of(Next);
            if ((((head ^ h.head) & h.head_mask) | ((tail ^ h.tail) & h.tail_mask)) != 0)
                return false;
            const char* const next = spelled_line<Next>(p + h.length, end, state, keys);
            if (next == nullptr)
                return false;
            ++line_count;
            p = next;
            return true;
        };
        constexpr spelled_successors after = successors_of(Row);
        if constexpr (after.size > 0)
            if (follow.template operator()<after.rows[0]>())
                return p;
        if constexpr (after.size > 1)
            (void)follow.template operator()<after.rows[1]>();
        return p;
    }

    using spelled_reader = const char* (*)(const char*, const char*, assembler_state&, key_lifetime, std::int32_t&);
    static constexpr auto spelled_lines = []<std::size_t... Row>(std::index_sequence<Row...>) {
        return std::array<spelled_reader, sizeof...(Row)>{&text_parser::spelled_lines_from<Row>...};
    }(std::make_index_sequence<std::size(instruction_table)>{});

    // The string literal that starts at `p` (its opening quote), as a name or a string
    // constant's key, with `p` moved past its closing quote; false when it is not closed.
    [[gnu::always_inline]] static bool spelled_string(const char*& p, const char* end, asm_operand& out) {
        const scan::scanned t = scan::string_literal(p, end);
        if (t.kind != asm_token::STRINGLIT)
            return false;
        out.key = std::string_view(p, static_cast<std::size_t>(t.end - p));
        p = t.end;
        return true;
    }

    // One element of `Kind` at `p` as the line writer spells it, into `out`, with `p` moved past
    // it; false when the bytes there are spelled otherwise (`p` is then of no use). `Checked`:
    // reads no byte at or past `end`; otherwise the line's margin holds every byte it reads
    // (element_reach).
    template <element Kind, bool AfterLiteral, bool Checked>
    [[gnu::always_inline]] static bool spelled(const char*& p, const char* end, asm_operand& out) {
        const auto room = [&](std::ptrdiff_t size) { return !Checked || end - p >= size; };
        if constexpr (Kind == element::comma) {
            if constexpr (AfterLiteral) {
                if (!room(2) || p[0] != ',' || p[1] != ' ')
                    return false;
                p += 2;
            } else {
                if (!room(3) || p[0] != ' ' || p[1] != ',' || p[2] != ' ')
                    return false;
                p += 3;
            }
            return true;
        } else if constexpr (Kind == element::reg) {
            if (!room(3) || p[0] != 'r' || !scan::is_hex(p[1]) || !scan::is_hex(p[2]))
                return false;
            out.value = asm_register_number(std::string_view(p, 3));
            p += 3;
            return true;
        } else if constexpr (Kind == element::name) {
            return room(2) && p[0] == '"' && spelled_string(p, end, out);
        } else if constexpr (Kind == element::type || Kind == element::base_type) {
            // A type word's eight-byte load; every type word is shorter.
            if (!room(8))
                return false;
            const scan_detail::type_word_slot& w = scan_detail::type_words.slots[scan_detail::byte_index(p[0])];
            if (w.length == 0 || ((asm_load_in_order(p) ^ w.bytes) & w.mask) != 0)
                return false;
            const auto code = static_cast<std::uint8_t>(type_code(w.kind));
            out.value = code;
            p += w.length;
            if constexpr (Kind == element::type) {
                // " array" and a byte that continues no name.
                if (room(7) && p[0] == ' ' && std::string_view(p + 1, 5) == "array" && !scan::is_name_char(p[6])) {
                    out.value = asm_array_type(code);
                    p += 6;
                }
            }
            return true;
        } else {
            static_assert(Kind == element::count || Kind == element::label || Kind == element::literal);
            if (p == end)
                return false;
            const char first = *p;
            if constexpr (Kind == element::count) {
                // "0x" and two hexadecimal digits, the count's spelling, ends at its line feed,
                // which continues no hexadecimal run.
                if (end - p >= 5 && first == '0' && p[1] == 'x' && scan::is_hex(p[2]) && scan::is_hex(p[3]) &&
                    p[4] == '\n') {
                    out.value = asm_argument_count(std::string_view(p, 4));
                    p += 4;
                    return true;
                }
            } else {
                // A decimal label or integer of one to nine digits without a leading zero, or a
                // lone 0, followed by a byte that neither continues its digits nor makes it a real
                // (or, after a 0, a hexadecimal number): the scanner's INTLIT, whose value the
                // digits give as asm_integer_literal reads them, read in one pass.
                if (first >= '0' && first <= '9') {
                    std::uint32_t value = static_cast<std::uint32_t>(first - '0');
                    const char* q = p + 1;
                    if (first != '0')
                        for (; q != end && q - p < 9 && scan::is_digit(*q); ++q)
                            value = value * 10u + static_cast<std::uint32_t>(*q - '0');
                    if (q != end && !scan::is_digit(*q) && *q != '.' && (*q | 0x20) != 'e' && (*q | 0x20) != 'x') {
                        out.value = value;
                        p = q;
                        return true;
                    }
                }
                if constexpr (Kind == element::literal) {
                    // At least one digit, a point and at least one digit, eight digits at most in
                    // all, then the comma after the literal: the scanner's REALLIT, which nothing
                    // after it lengthens, and its digits below 2^24 give its value as
                    // asm_real_literal gives it, read in one pass.
                    std::uint32_t digits = 0;
                    std::size_t count = 0, after_point = 0;
                    const char* q = p;
                    for (; q != end && scan::is_digit(*q) && count < 8; ++q, ++count)
                        digits = digits * 10u + static_cast<std::uint32_t>(*q - '0');
                    if (count != 0 && q != end && *q == '.') {
                        for (++q; q != end && scan::is_digit(*q) && count < 8; ++q, ++count, ++after_point)
                            digits = digits * 10u + static_cast<std::uint32_t>(*q - '0');
                        if (after_point != 0 && q != end && *q == ',' && digits < (1u << 24)) {
                            out.value = asm_real_from_digits(digits, after_point);
                            p = q;
                            return true;
                        }
                    }
                }
            }
            if (scan::is_digit(first)) {
                const scan::scanned t = scan::number(p, end);
                const std::string_view text(p, static_cast<std::size_t>(t.end - p));
                if constexpr (Kind == element::count || Kind == element::label) {
                    if (t.kind != asm_token::INTLIT)
                        return false;
                    out.value = Kind == element::count ? asm_argument_count(text) : asm_label_number(text);
                } else {
                    out.value = t.kind == asm_token::INTLIT ? asm_integer_literal(text) : asm_real_literal(text);
                }
                p = t.end;
                return true;
            }
            if constexpr (Kind == element::literal) {
                if (first == '"') // a string constant's value is 0, as in take()
                    return spelled_string(p, end, out);
                if (first == 't' || first == 'f') {
                    const scan::scanned t = scan::name(p, end);
                    if (t.kind != asm_token::BOOLLIT)
                        return false;
                    out.value = asm_boolean_literal(std::string_view(p, static_cast<std::size_t>(t.end - p)));
                    p = t.end;
                    return true;
                }
            }
            return false;
        }
    }

    // The token at `at` does not fit: the scanner reads it, with whatever it reports, and
    // stops after it. Always false.
    bool misfit(const char* at) {
        scanner_.move_to(at);
        (void)scanner_.next();
        return false;
    }

    // Reads the token at `at` with the scanner itself (for the rarer first bytes of a token):
    // its kind, `text` and `p` past it.
    asm_token read_with_scanner(const char* at, const char*& p, std::string_view& text) {
        scanner_.move_to(at);
        const asm_token kind = scanner_.next();
        text = scanner_.text();
        p = scanner_.position();
        return kind;
    }

    // Takes one element of `Kind` from `p` into `out` and moves `p` past it, or makes the
    // scanner read the token that stands in its place and returns false. The token that the
    // element expects is read with the rule for its first byte.
    template <element Kind> [[gnu::always_inline]] bool take(const char*& p, const char* end, asm_operand& out) {
        const char* const start = p;
        if constexpr (Kind == element::comma) {
            // The compiler writes " , " between operands.
            if (end - p >= 3 && p[0] == ' ' && p[1] == ',' && p[2] == ' ') {
                p += 3;
                return true;
            }
        }
        p = scan::blanks(p, end);
        if (p == end)
            return misfit(start);
        const char first = *p;
        if constexpr (Kind == element::comma) {
            if (first != ',')
                return misfit(start);
            ++p;
            return true;
        } else if constexpr (Kind == element::name) {
            if (first != '"')
                return misfit(start);
            const scan::scanned t = scan::string_literal(p, end);
            if (t.kind != asm_token::STRINGLIT)
                return misfit(start);
            out.key = std::string_view(p, static_cast<std::size_t>(t.end - p));
            p = t.end;
            return true;
        } else if constexpr (Kind == element::reg) {
            if (first != 'r')
                return misfit(start);
            const scan::scanned t = scan::register_name(p, end);
            if (t.kind != asm_token::REGISTER)
                return misfit(start);
            out.value = asm_register_number(std::string_view(p, static_cast<std::size_t>(t.end - p)));
            p = t.end;
            return true;
        } else if constexpr (Kind == element::type || Kind == element::base_type) {
            if (!scan::is_letter(first))
                return misfit(start);
            const scan::scanned t = scan::type_word(p, end);
            const int code = type_code(t.kind);
            if (code < 0)
                return misfit(start);
            out.value = static_cast<std::uint32_t>(code);
            p = t.end;
            // "array" may follow; any other name cannot, since a comma must.
            if constexpr (Kind == element::type) {
                const char* q = scan::blanks(p, end);
                if (q != end && scan::is_letter(*q)) {
                    const scan::scanned array = scan::name(q, end);
                    if (array.kind != asm_token::ARRAY)
                        return misfit(p);
                    out.value = asm_array_type(static_cast<std::uint8_t>(code));
                    p = array.end;
                }
            }
            return true;
        } else {
            static_assert(Kind == element::count || Kind == element::label || Kind == element::literal);
            asm_token kind;
            std::string_view text;
            const bool read_here = scan::is_digit(first);
            if (read_here) {
                const scan::scanned t = scan::number(p, end);
                kind = t.kind;
                text = std::string_view(p, static_cast<std::size_t>(t.end - p));
                p = t.end;
            } else {
                kind = read_with_scanner(start, p, text);
            }
            // A token that the scanner has read already must not be read again.
            const auto refused = [&] { return read_here ? misfit(start) : false; };
            if constexpr (Kind == element::count || Kind == element::label) {
                if (kind != asm_token::INTLIT)
                    return refused();
                out.value = Kind == element::count ? asm_argument_count(text) : asm_label_number(text);
                return true;
            } else {
                switch (kind) {
                case asm_token::BOOLLIT: out.value = asm_boolean_literal(text); return true;
                case asm_token::INTLIT: out.value = asm_integer_literal(text); return true;
                case asm_token::REALLIT: out.value = asm_real_literal(text); return true;
                // A string constant's value is 0: the consumer finds the text through the name
                // table.
                case asm_token::STRINGLIT: out.key = text; return true;
                default: return refused();
                }
            }
        }
    }

    text_scanner scanner_;
    asm_context& ctx_;
    assembler_state& state_;
    key_lifetime keys_;
    const char* text_begin_;
};

} // namespace

bool asm_parse_text(std::string_view text, asm_context& ctx, assembler_state& state) {
    return text_parser(text, ctx, state, key_lifetime::outlives_state).program();
}

bool asm_parse_piece(std::string_view piece, asm_context& ctx, assembler_state& state, asm_piece_progress& progress) {
    return text_parser(piece, ctx, state, key_lifetime::transient).piece(progress);
}

} // namespace morvane
