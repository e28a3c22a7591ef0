// The emitters: one assembly line each, in the exact spelling that the assembler reads back.
// The line writer of the assembler (assembler/line_writer.hpp) spells every line from the
// instruction table; the emitters choose the operands and keep lines that are too long out.
#include "codegen/compile_visitor.hpp"

#include <cstring>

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

// A name or literal as the line's "%s" piece carries it: up to its first zero byte, as a C
// string would end there. Names and short literals are tested for a zero byte in two loads
// that overlap, without a call.
std::string_view c_text(std::string_view text) {
    const std::size_t size = text.size();
    if (size >= 8 && size <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, text.data(), 8);
        std::memcpy(&tail, text.data() + size - 8, 8);
        if (!has_zero_byte(head) && !has_zero_byte(tail))
            return text;
    }
    std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

} // namespace

// Lines are built in place at the end of the output text. finish_line ends the built line, or
// takes it off again and records the error when it is too long: a line is never cut, since a
// cut line would lose its line feed and run into the next one.
// Inline, so that the writer of each emitter stays in registers.
[[gnu::always_inline]] inline void compile_visitor::finish_line(asm_line_writer& line) {
    line.end();
    if (line.length() > max_line_length) [[unlikely]] {
        line.cancel();
        report_long_line();
        return;
    }
    ++emitted_lines_;
}

void compile_visitor::emit_three(opcode code, std::uint8_t left, std::uint8_t right, std::uint8_t destination) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), code);
    line.put_register(left);
    line.put_register(right);
    line.put_register(destination);
    finish_line(line);
}

void compile_visitor::emit_one_register(opcode code, std::uint8_t reg) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), code);
    line.put_register(reg);
    finish_line(line);
}

void compile_visitor::emit_type_and_name(opcode code, std::uint8_t type, std::string_view name) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), code);
    line.put_type(type);
    line.put_name(c_text(name));
    finish_line(line);
}

void compile_visitor::emit_name(opcode code, std::string_view name) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), code);
    line.put_name(c_text(name));
    finish_line(line);
}

// beginfunction "name" , type
void compile_visitor::emit_beginfunction(std::string_view name, std::uint8_t return_type) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_beginfunction);
    line.put_name(c_text(name));
    line.put_type(return_type);
    finish_line(line);
}

// The one line followed by an empty line; it counts as one line.
void compile_visitor::emit_endfunction() {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_endfunction);
    finish_line(line);
}

void compile_visitor::emit_local(std::uint8_t type, std::string_view name) {
    emit_type_and_name(opcode::op_local, type, name);
}
void compile_visitor::emit_global(std::uint8_t type, std::string_view name) {
    emit_type_and_name(opcode::op_global, type, name);
}
void compile_visitor::emit_constant(std::uint8_t type, std::string_view name) {
    emit_type_and_name(opcode::op_constant, type, name);
}

// stackwritevar type , rSLOT , "name": the slot is written in register notation.
void compile_visitor::emit_stackwritevar(std::uint8_t type, std::uint8_t slot, std::string_view name) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_stackwritevar);
    line.put_type(type);
    line.put_register(slot);
    line.put_name(c_text(name));
    finish_line(line);
}

void compile_visitor::emit_pushtype(std::string_view parent) { emit_name(opcode::op_pushtype, parent); }
void compile_visitor::emit_derivetype(std::string_view name) { emit_name(opcode::op_derivetype, name); }

// stackpopn 0xNN
void compile_visitor::emit_stackpopn(std::uint8_t count) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_stackpopn);
    line.put_count(count);
    finish_line(line);
}

void compile_visitor::emit_loadliteral(std::uint8_t type, std::uint8_t reg, const ast_rvalue& literal) {
    emit_loadliteral(type, reg, literal.kind == rvalue_kind::null_literal ? std::string_view("0") : literal.text);
}

// loadliteral type , literal, rNN
void compile_visitor::emit_loadliteral(std::uint8_t type, std::uint8_t reg, std::string_view literal) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_loadliteral);
    line.put_type(type);
    line.put_text(c_text(literal));
    line.put_register(reg);
    finish_line(line);
}

void compile_visitor::emit_copyreg(std::uint8_t source, std::uint8_t destination) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_copyreg);
    line.put_register(source);
    line.put_register(destination);
    finish_line(line);
}

void compile_visitor::emit_loadvar(std::uint8_t type, std::string_view name, std::uint8_t reg) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_loadvar);
    line.put_type(type);
    line.put_name(c_text(name));
    line.put_register(reg);
    finish_line(line);
}

void compile_visitor::emit_loadfunc(std::uint8_t type, std::string_view name, std::uint8_t reg) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_loadfunc);
    line.put_type(type);
    line.put_name(c_text(name));
    line.put_register(reg);
    finish_line(line);
}

void compile_visitor::emit_loadarray(std::uint8_t element_type, std::string_view name, std::uint8_t index,
                                     std::uint8_t reg) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_loadarray);
    line.put_type(element_type);
    line.put_name(c_text(name));
    line.put_register(index);
    line.put_register(reg);
    finish_line(line);
}

void compile_visitor::emit_writevar(std::uint8_t reg, std::string_view name) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_writevar);
    line.put_register(reg);
    line.put_name(c_text(name));
    finish_line(line);
}

void compile_visitor::emit_writearray(std::uint8_t reg, std::string_view name, std::uint8_t index) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_writearray);
    line.put_register(reg);
    line.put_name(c_text(name));
    line.put_register(index);
    finish_line(line);
}

void compile_visitor::emit_stackpush(std::uint8_t reg) { emit_one_register(opcode::op_stackpush, reg); }
void compile_visitor::emit_stackpop(std::uint8_t reg) { emit_one_register(opcode::op_stackpop, reg); }
void compile_visitor::emit_callnative(std::string_view name) { emit_name(opcode::op_callnative, name); }
void compile_visitor::emit_callfunc(std::string_view name) { emit_name(opcode::op_callfunc, name); }
void compile_visitor::emit_i2r(std::uint8_t reg) { emit_one_register(opcode::op_i2r, reg); }

void compile_visitor::emit_and(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_and, l, r, d); }
void compile_visitor::emit_or(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_or, l, r, d); }
void compile_visitor::emit_eq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_eq, l, r, d); }
void compile_visitor::emit_neq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_neq, l, r, d); }
void compile_visitor::emit_le(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_le, l, r, d); }
void compile_visitor::emit_ge(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_ge, l, r, d); }
void compile_visitor::emit_lt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_lt, l, r, d); }
void compile_visitor::emit_gt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_gt, l, r, d); }
void compile_visitor::emit_add(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_add, l, r, d); }
void compile_visitor::emit_sub(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_sub, l, r, d); }
void compile_visitor::emit_mul(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_mul, l, r, d); }
void compile_visitor::emit_div(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_div, l, r, d); }
void compile_visitor::emit_mod(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three(opcode::op_mod, l, r, d); }
void compile_visitor::emit_neg(std::uint8_t reg) { emit_one_register(opcode::op_neg, reg); }
void compile_visitor::emit_not(std::uint8_t reg) { emit_one_register(opcode::op_not, reg); }

void compile_visitor::emit_return() {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_return);
    finish_line(line);
}

void compile_visitor::emit_label(std::int32_t label) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_label);
    line.put_label(label);
    finish_line(line);
}

void compile_visitor::emit_jt(std::uint8_t reg, std::int32_t label) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_jt);
    line.put_register(reg);
    line.put_label(label);
    finish_line(line);
}

void compile_visitor::emit_jf(std::uint8_t reg, std::int32_t label) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_jf);
    line.put_register(reg);
    line.put_label(label);
    finish_line(line);
}

void compile_visitor::emit_jmp(std::int32_t label) {
    if (suppress_depth_ > 0)
        return;
    asm_line_writer line(target_text(), opcode::op_jmp);
    line.put_label(label);
    finish_line(line);
}

} // namespace morvane
