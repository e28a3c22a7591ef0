// The emitters: one assembly line each, in the exact spelling that the assembler reads back.
// The assembler's line speller (asm_spelled_line, assembler/line_writer.hpp) spells every line
// from the instruction table; the emitters choose the operands and keep lines that are too long
// out.
#include "codegen/compile_visitor.hpp"

#include <cstring>
#include <tuple>

#include "assembler/line_writer.hpp"
#include "symbols/line_limit.hpp"

namespace morvane {

namespace {

// Whether one of the eight bytes of `v` is 0: subtracting 1 from each byte borrows into bit 7
// only from a byte that was 0 (a byte from 0x80 up is excluded by its own bit 7), and the
// lowest such borrow is always exact, which is all a yes or no needs.
constexpr bool has_zero_byte(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return ((v - ones) & ~v & (ones * 0x80)) != 0;
}

} // namespace

// A literal as the line's "%s" piece carries it: up to its first zero byte, as a C string would
// end there. Names need no such cut: every name the compile writes is the text of an identifier
// token (letters, digits and underscores) or a built-in type word, so it holds no zero byte.
// Of the literals, only strings and character literals can hold one (literal_operand). Short
// texts are tested for a zero byte in two loads that overlap, without a call.
std::string_view c_text(std::string_view text) {
    const std::size_t size = text.size();
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + size - 8, 8);
        if (!has_zero_byte(head) && !has_zero_byte(tail))
            return text;
    } else if (size >= 4 && size < 8) {
        std::uint32_t head, tail; // the two four-byte halves, in the low and high half of one word
        std::memcpy(&head, text.data(), 4);
        std::memcpy(&tail, text.data() + size - 4, 4);
        if (!has_zero_byte(std::uint64_t{head} | std::uint64_t{tail} << 32))
            return text;
    } else if (size >= 1 && size < 4) {
        if (text[0] != '\0' && text[size / 2] != '\0' && text[size - 1] != '\0')
            return text;
    }
    std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Each line is spelled whole in a buffer of the emitter's own and goes into the output text in
// one append, or, when it is too long, not at all and the error is recorded: a line is never
// cut, since a cut line would lose its line feed and run into the next one. Inline, so that a
// line of fixed-size operands is spelled with stores of known size and place.
template <opcode Code, typename... Operands>
[[gnu::always_inline]] inline void compile_visitor::emit_line(const Operands&... operands) {
    if (suppress_depth_ > 0)
        return;
    asm_spelled_line<max_line_length> line;
    line.spell<Code>(operands...);
    const std::size_t length = line.length();
    if (length > max_line_length) [[unlikely]] {
        report_long_line();
        return;
    }
    target_text().append(line.data(), length);
    ++emitted_lines_;
}

template <opcode First, opcode Second, typename FirstOperands, typename SecondOperands>
[[gnu::always_inline]] inline void compile_visitor::emit_pair(const FirstOperands& first, const SecondOperands& second) {
    if (suppress_depth_ > 0)
        return;
    asm_spelled_line<max_line_length> lines;
    lines.spell_pair<First, Second>(first, second);
    target_text().append(lines.data(), lines.length());
    emitted_lines_ += 2;
}

namespace {
using asm_piece::count;
using asm_piece::label;
using asm_piece::name;
using asm_piece::reg;
using asm_piece::text;
using asm_piece::type;
} // namespace

// beginfunction "name" , type
void compile_visitor::emit_beginfunction(std::string_view function, std::uint8_t return_type) {
    emit_line<opcode::op_beginfunction>(name{function}, type{return_type});
}

// The one line followed by an empty line; it counts as one line.
void compile_visitor::emit_endfunction() { emit_line<opcode::op_endfunction>(); }

void compile_visitor::emit_local(std::uint8_t code, std::string_view variable) {
    emit_line<opcode::op_local>(type{code}, name{variable});
}
void compile_visitor::emit_global(std::uint8_t code, std::string_view variable) {
    emit_line<opcode::op_global>(type{code}, name{variable});
}
void compile_visitor::emit_constant(std::uint8_t code, std::string_view variable) {
    emit_line<opcode::op_constant>(type{code}, name{variable});
}

// stackwritevar type , rSLOT , "name": the slot is written in register notation.
void compile_visitor::emit_stackwritevar(std::uint8_t code, std::uint8_t slot, std::string_view parameter) {
    emit_line<opcode::op_stackwritevar>(type{code}, reg{slot}, name{parameter});
}

void compile_visitor::emit_pushtype(std::string_view parent) { emit_line<opcode::op_pushtype>(name{parent}); }
void compile_visitor::emit_derivetype(std::string_view derived) {
    emit_line<opcode::op_derivetype>(name{derived});
}

// stackpopn 0xNN
void compile_visitor::emit_stackpopn(std::uint8_t arguments) { emit_line<opcode::op_stackpopn>(count{arguments}); }

// loadliteral type , literal, rNN
void compile_visitor::emit_loadliteral(std::uint8_t code, std::uint8_t destination, std::string_view literal) {
    emit_line<opcode::op_loadliteral>(type{code}, text{c_text(literal)}, reg{destination});
}

void compile_visitor::emit_zero_free_loadliteral(std::uint8_t code, std::uint8_t destination,
                                                 std::string_view literal) {
    emit_line<opcode::op_loadliteral>(type{code}, text{literal}, reg{destination});
}

void compile_visitor::emit_copyreg(std::uint8_t source, std::uint8_t destination) {
    emit_line<opcode::op_copyreg>(reg{source}, reg{destination});
}

void compile_visitor::emit_loadvar(std::uint8_t code, std::string_view variable, std::uint8_t destination) {
    emit_line<opcode::op_loadvar>(type{code}, name{variable}, reg{destination});
}

void compile_visitor::emit_loadfunc(std::uint8_t code, std::string_view function, std::uint8_t destination) {
    emit_line<opcode::op_loadfunc>(type{code}, name{function}, reg{destination});
}

void compile_visitor::emit_loadarray(std::uint8_t element_type, std::string_view array, std::uint8_t index,
                                     std::uint8_t destination) {
    emit_line<opcode::op_loadarray>(type{element_type}, name{array}, reg{index}, reg{destination});
}

void compile_visitor::emit_writevar(std::uint8_t source, std::string_view variable) {
    emit_line<opcode::op_writevar>(reg{source}, name{variable});
}

void compile_visitor::emit_writearray(std::uint8_t source, std::string_view array, std::uint8_t index) {
    emit_line<opcode::op_writearray>(reg{source}, name{array}, reg{index});
}

void compile_visitor::emit_stackpush(std::uint8_t r) { emit_line<opcode::op_stackpush>(reg{r}); }
void compile_visitor::emit_stackpop(std::uint8_t r) { emit_line<opcode::op_stackpop>(reg{r}); }

template <opcode Code, typename... Operands>
[[gnu::always_inline]] inline void compile_visitor::emit_line_then_push(std::uint8_t pushed,
                                                                        const Operands&... operands) {
    if (suppress_depth_ > 0)
        return;
    asm_spelled_line<max_line_length> lines;
    lines.spell<Code>(operands...);
    if (lines.length() > max_line_length) [[unlikely]] {
        report_long_line();
        emit_stackpush(pushed);
        return;
    }
    lines.spell_next<opcode::op_stackpush>(reg{pushed});
    target_text().append(lines.data(), lines.length());
    emitted_lines_ += 2;
}

void compile_visitor::emit_loadvar_then_push(std::uint8_t code, std::string_view variable, std::uint8_t destination) {
    emit_line_then_push<opcode::op_loadvar>(destination, type{code}, name{variable}, reg{destination});
}

void compile_visitor::emit_zero_free_loadliteral_then_push(std::uint8_t code, std::uint8_t destination,
                                                           std::string_view literal) {
    emit_line_then_push<opcode::op_loadliteral>(destination, type{code}, text{literal}, reg{destination});
}

void compile_visitor::emit_stackpop_then(std::uint8_t popped, binary_op op, std::uint8_t l, std::uint8_t r,
                                         std::uint8_t d) {
    const std::tuple pop{reg{popped}};
    const std::tuple operands{reg{l}, reg{r}, reg{d}};
    switch (op) {
    case binary_op::lt: emit_pair<opcode::op_stackpop, opcode::op_lt>(pop, operands); return;
    case binary_op::le: emit_pair<opcode::op_stackpop, opcode::op_le>(pop, operands); return;
    case binary_op::gt: emit_pair<opcode::op_stackpop, opcode::op_gt>(pop, operands); return;
    case binary_op::ge: emit_pair<opcode::op_stackpop, opcode::op_ge>(pop, operands); return;
    case binary_op::eq: emit_pair<opcode::op_stackpop, opcode::op_eq>(pop, operands); return;
    case binary_op::neq: emit_pair<opcode::op_stackpop, opcode::op_neq>(pop, operands); return;
    case binary_op::add: emit_pair<opcode::op_stackpop, opcode::op_add>(pop, operands); return;
    case binary_op::sub: emit_pair<opcode::op_stackpop, opcode::op_sub>(pop, operands); return;
    case binary_op::mul: emit_pair<opcode::op_stackpop, opcode::op_mul>(pop, operands); return;
    case binary_op::div: emit_pair<opcode::op_stackpop, opcode::op_div>(pop, operands); return;
    case binary_op::and_op:
    case binary_op::or_op:
        break; // no line of their own
    }
    emit_stackpop(popped);
}
void compile_visitor::emit_callnative(std::string_view native) { emit_line<opcode::op_callnative>(name{native}); }
void compile_visitor::emit_callfunc(std::string_view function) { emit_line<opcode::op_callfunc>(name{function}); }
void compile_visitor::emit_i2r(std::uint8_t r) { emit_line<opcode::op_i2r>(reg{r}); }

void compile_visitor::emit_and(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_and>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_or(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_or>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_eq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_eq>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_neq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_neq>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_le(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_le>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_ge(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_ge>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_lt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_lt>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_gt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_gt>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_add(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_add>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_sub(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_sub>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_mul(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_mul>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_div(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_div>(reg{l}, reg{r}, reg{d}); }
void compile_visitor::emit_mod(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_line<opcode::op_mod>(reg{l}, reg{r}, reg{d}); }

void compile_visitor::emit_neg(std::uint8_t r) { emit_line<opcode::op_neg>(reg{r}); }
void compile_visitor::emit_not(std::uint8_t r) { emit_line<opcode::op_not>(reg{r}); }
void compile_visitor::emit_return() { emit_line<opcode::op_return>(); }
void compile_visitor::emit_label(std::int32_t number) { emit_line<opcode::op_label>(label{number}); }
void compile_visitor::emit_jt(std::uint8_t r, std::int32_t number) { emit_line<opcode::op_jt>(reg{r}, label{number}); }
void compile_visitor::emit_jf(std::uint8_t r, std::int32_t number) { emit_line<opcode::op_jf>(reg{r}, label{number}); }
void compile_visitor::emit_jmp(std::int32_t number) { emit_line<opcode::op_jmp>(label{number}); }
void compile_visitor::emit_jmp_then_label(std::int32_t jump, std::int32_t number) {
    emit_pair<opcode::op_jmp, opcode::op_label>(std::tuple{label{jump}}, std::tuple{label{number}});
}

} // namespace morvane
