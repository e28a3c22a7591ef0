// The emitters: one assembly line each, in the exact spelling that the assembler reads back.
// Registers are "r" and two lower-case hex digits, labels decimal, names in double quotes,
// operands separated by " , " (loadliteral alone puts ", " after its literal).
#include "codegen/compile_visitor.hpp"

#include <charconv>

#include "symbols/line_limit.hpp"

namespace morvane {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// A name or literal as the line's "%s" piece carries it: up to its first zero byte, as a C
// string would end there.
std::string_view c_text(std::string_view text) {
    std::size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

} // namespace

// Lines are built in place at the end of the output text; a line that turns out too long is
// taken off again in finish_line.
void compile_visitor::begin_line(std::string_view mnemonic) {
    line_ = &output_text();
    line_start_ = line_->size();
    *line_ += mnemonic;
}

void compile_visitor::put_text(std::string_view text) { *line_ += c_text(text); }

void compile_visitor::put_name(std::string_view name) {
    *line_ += '"';
    *line_ += c_text(name);
    *line_ += '"';
}

void compile_visitor::put_register(std::uint8_t reg) {
    const char text[3] = {'r', hex_digits[reg >> 4], hex_digits[reg & 0xF]};
    line_->append(text, sizeof text);
}

void compile_visitor::put_label(std::int32_t label) {
    char digits[12]; // a sign and ten digits
    auto written = std::to_chars(digits, digits + sizeof digits, label);
    line_->append(digits, written.ptr);
}

// Appends the built line, or records the error when it is too long: a line is never cut,
// since a cut line would lose its line feed and run into the next one.
void compile_visitor::finish_line() {
    if (line_->size() - line_start_ > max_line_length) {
        line_->resize(line_start_);
        report_at(nullptr, diagnostic_code::assembly_line_too_long, "assembly line longer than 2055 characters");
        return;
    }
    ++emitted_lines;
}

void compile_visitor::emit_three(std::string_view mnemonic, std::uint8_t left, std::uint8_t right,
                                 std::uint8_t destination) {
    if (suppress_depth > 0)
        return;
    begin_line(mnemonic);
    put_register(left);
    put_separator();
    put_register(right);
    put_separator();
    put_register(destination);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_one_register(std::string_view mnemonic, std::uint8_t reg) {
    if (suppress_depth > 0)
        return;
    begin_line(mnemonic);
    put_register(reg);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_type_and_name(std::string_view mnemonic, std::uint8_t type, std::string_view name) {
    if (suppress_depth > 0)
        return;
    begin_line(mnemonic);
    put_text(type_word(type));
    put_separator();
    put_name(name);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_name(std::string_view mnemonic, std::string_view name) {
    if (suppress_depth > 0)
        return;
    begin_line(mnemonic);
    put_name(name);
    *line_ += '\n';
    finish_line();
}

// beginfunction "name" , type
void compile_visitor::emit_beginfunction(std::string_view name, std::uint8_t return_type) {
    if (suppress_depth > 0)
        return;
    begin_line("beginfunction ");
    put_name(name);
    put_separator();
    put_text(type_word(return_type));
    *line_ += '\n';
    finish_line();
}

// The one line followed by an empty line; it counts as one line.
void compile_visitor::emit_endfunction() {
    if (suppress_depth > 0)
        return;
    begin_line("endfunction\n\n");
    finish_line();
}

void compile_visitor::emit_local(std::uint8_t type, std::string_view name) { emit_type_and_name("local ", type, name); }
void compile_visitor::emit_global(std::uint8_t type, std::string_view name) { emit_type_and_name("global ", type, name); }
void compile_visitor::emit_constant(std::uint8_t type, std::string_view name) {
    emit_type_and_name("constant ", type, name);
}

// stackwritevar type , rSLOT , "name": the slot is written in register notation.
void compile_visitor::emit_stackwritevar(std::uint8_t type, std::uint8_t slot, std::string_view name) {
    if (suppress_depth > 0)
        return;
    begin_line("stackwritevar ");
    put_text(type_word(type));
    put_separator();
    put_register(slot);
    put_separator();
    put_name(name);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_pushtype(std::string_view parent) { emit_name("pushtype ", parent); }
void compile_visitor::emit_derivetype(std::string_view name) { emit_name("derivetype ", name); }

// stackpopn 0xNN
void compile_visitor::emit_stackpopn(std::uint8_t count) {
    if (suppress_depth > 0)
        return;
    begin_line("stackpopn 0x");
    *line_ += hex_digits[count >> 4];
    *line_ += hex_digits[count & 0xF];
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_loadliteral(std::uint8_t type, std::uint8_t reg, const ast_rvalue& literal) {
    emit_loadliteral(type, reg, literal.kind == rvalue_kind::null_literal ? std::string_view("0") : literal.text);
}

// loadliteral type , literal, rNN
void compile_visitor::emit_loadliteral(std::uint8_t type, std::uint8_t reg, std::string_view literal) {
    if (suppress_depth > 0)
        return;
    begin_line("loadliteral ");
    put_text(type_word(type));
    put_separator();
    put_text(literal);
    *line_ += ", ";
    put_register(reg);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_copyreg(std::uint8_t source, std::uint8_t destination) {
    if (suppress_depth > 0)
        return;
    begin_line("copyreg ");
    put_register(source);
    put_separator();
    put_register(destination);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_loadvar(std::uint8_t type, std::string_view name, std::uint8_t reg) {
    if (suppress_depth > 0)
        return;
    begin_line("loadvar ");
    put_text(type_word(type));
    put_separator();
    put_name(name);
    put_separator();
    put_register(reg);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_loadfunc(std::uint8_t type, std::string_view name, std::uint8_t reg) {
    if (suppress_depth > 0)
        return;
    begin_line("loadfunc ");
    put_text(type_word(type));
    put_separator();
    put_name(name);
    put_separator();
    put_register(reg);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_loadarray(std::uint8_t element_type, std::string_view name, std::uint8_t index,
                                     std::uint8_t reg) {
    if (suppress_depth > 0)
        return;
    begin_line("loadarray ");
    put_text(type_word(element_type));
    put_separator();
    put_name(name);
    put_separator();
    put_register(index);
    put_separator();
    put_register(reg);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_writevar(std::uint8_t reg, std::string_view name) {
    if (suppress_depth > 0)
        return;
    begin_line("writevar ");
    put_register(reg);
    put_separator();
    put_name(name);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_writearray(std::uint8_t reg, std::string_view name, std::uint8_t index) {
    if (suppress_depth > 0)
        return;
    begin_line("writearray ");
    put_register(reg);
    put_separator();
    put_name(name);
    put_separator();
    put_register(index);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_stackpush(std::uint8_t reg) { emit_one_register("stackpush ", reg); }
void compile_visitor::emit_stackpop(std::uint8_t reg) { emit_one_register("stackpop ", reg); }
void compile_visitor::emit_callnative(std::string_view name) { emit_name("callnative ", name); }
void compile_visitor::emit_callfunc(std::string_view name) { emit_name("callfunc ", name); }
void compile_visitor::emit_i2r(std::uint8_t reg) { emit_one_register("i2r ", reg); }

void compile_visitor::emit_and(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("and ", l, r, d); }
void compile_visitor::emit_or(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("or ", l, r, d); }
void compile_visitor::emit_eq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("eq ", l, r, d); }
void compile_visitor::emit_neq(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("neq ", l, r, d); }
void compile_visitor::emit_le(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("le ", l, r, d); }
void compile_visitor::emit_ge(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("ge ", l, r, d); }
void compile_visitor::emit_lt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("lt ", l, r, d); }
void compile_visitor::emit_gt(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("gt ", l, r, d); }
void compile_visitor::emit_add(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("add ", l, r, d); }
void compile_visitor::emit_sub(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("sub ", l, r, d); }
void compile_visitor::emit_mul(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("mul ", l, r, d); }
void compile_visitor::emit_div(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("div ", l, r, d); }
void compile_visitor::emit_mod(std::uint8_t l, std::uint8_t r, std::uint8_t d) { emit_three("mod ", l, r, d); }
void compile_visitor::emit_neg(std::uint8_t reg) { emit_one_register("neg ", reg); }
void compile_visitor::emit_not(std::uint8_t reg) { emit_one_register("not ", reg); }

void compile_visitor::emit_return() {
    if (suppress_depth > 0)
        return;
    begin_line("return\n");
    finish_line();
}

void compile_visitor::emit_label(std::int32_t label) {
    if (suppress_depth > 0)
        return;
    begin_line("label ");
    put_label(label);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_jt(std::uint8_t reg, std::int32_t label) {
    if (suppress_depth > 0)
        return;
    begin_line("jt ");
    put_register(reg);
    put_separator();
    put_label(label);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_jf(std::uint8_t reg, std::int32_t label) {
    if (suppress_depth > 0)
        return;
    begin_line("jf ");
    put_register(reg);
    put_separator();
    put_label(label);
    *line_ += '\n';
    finish_line();
}

void compile_visitor::emit_jmp(std::int32_t label) {
    if (suppress_depth > 0)
        return;
    begin_line("jmp ");
    put_label(label);
    *line_ += '\n';
    finish_line();
}

} // namespace morvane
