// The instruction set as the encoder, the image reader and the disassembler see it: opcodes,
// operand shapes, and where each operand of a line sits in the 8 bytes of its instruction. All
// of it comes from the rows of instructions.def.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

// Instruction format (8 bytes): operand bytes 0, 1 and 2, the opcode in byte 3, then the
// operand word, unsigned 32-bit little-endian, in bytes 4 to 7. Fields an instruction does not
// use are 0.
inline constexpr std::size_t instruction_size = 8;
inline constexpr std::size_t opcode_byte = 3;

// Enumerators carry an "op_" prefix because several mnemonics (and, or, not, return) are C++
// keywords.
enum class opcode : std::uint8_t {
#define INSTRUCTION(mnemonic, code, shape) op_##mnemonic = code,
#include "formats/instructions.def"
#undef INSTRUCTION
};

// The opcodes are the image format: pinned here so that editing the table cannot renumber them.
static_assert(int(opcode::op_beginfunction) == 3 && int(opcode::op_endfunction) == 4);
static_assert(int(opcode::op_local) == 5 && int(opcode::op_global) == 6 && int(opcode::op_constant) == 7);
static_assert(int(opcode::op_stackwritevar) == 8 && int(opcode::op_pushtype) == 9);
static_assert(int(opcode::op_derivetype) == 10 && int(opcode::op_stackpopn) == 11);
static_assert(int(opcode::op_loadliteral) == 12 && int(opcode::op_copyreg) == 13);
static_assert(int(opcode::op_loadvar) == 14 && int(opcode::op_loadfunc) == 15);
static_assert(int(opcode::op_loadarray) == 16 && int(opcode::op_writevar) == 17);
static_assert(int(opcode::op_writearray) == 18 && int(opcode::op_stackpush) == 19);
static_assert(int(opcode::op_stackpop) == 20 && int(opcode::op_callnative) == 21);
static_assert(int(opcode::op_callfunc) == 22 && int(opcode::op_i2r) == 23);
static_assert(int(opcode::op_and) == 24 && int(opcode::op_or) == 25 && int(opcode::op_eq) == 26);
static_assert(int(opcode::op_neq) == 27 && int(opcode::op_le) == 28 && int(opcode::op_ge) == 29);
static_assert(int(opcode::op_lt) == 30 && int(opcode::op_gt) == 31 && int(opcode::op_add) == 32);
static_assert(int(opcode::op_sub) == 33 && int(opcode::op_mul) == 34 && int(opcode::op_div) == 35);
static_assert(int(opcode::op_mod) == 36 && int(opcode::op_neg) == 37 && int(opcode::op_not) == 38);
static_assert(int(opcode::op_return) == 39 && int(opcode::op_label) == 40 && int(opcode::op_jt) == 41);
static_assert(int(opcode::op_jf) == 42 && int(opcode::op_jmp) == 43);

// The operand layouts of the line forms. The shape alone decides what the encoder records in
// the tables beside the code.
enum class operand_shape : std::uint8_t {
    function_header,  // "S , base_type"; the index also goes to the function table
    no_operands,      // ""
    declaration,      // "type , S"
    parameter,        // "type , R , S"
    name_only,        // "S"
    count,            // "n", read in base 16
    literal_load,     // "base_type , literal, R"
    register_pair,    // "A , B"
    variable_load,    // "base_type , S , R"
    array_load,       // "base_type , S , A , B"
    variable_store,   // "R , S"
    array_store,      // "A , S , B"
    single_register,  // "R"
    three_registers,  // "A , B , C"
    label_definition, // "L"; also sets the label's position
    conditional_jump, // "R , L"
    jump,             // "L"
};

enum class operand_kind : std::uint8_t {
    name,      // a string operand: its index goes to the name table; it fills no field
    type,      // a type word, array words included
    base_type, // a type word without "array"
    reg,       // "r" and one or two hexadecimal digits
    count,     // stackpopn's argument count
    literal,   // loadliteral's constant: its value fills the word; a string is recorded as a name
    label,     // a label number: its index goes to the label tables; it fills no field
};

enum class operand_field : std::uint8_t { byte0, byte1, byte2, word, none };

struct operand_slot {
    operand_kind kind;
    operand_field field;
};

// The operands of one shape in text order.
struct operand_layout {
    std::array<operand_slot, 4> slots{};
    std::size_t size = 0;

    // Only on a layout that outlives the loop: the span points into it.
    constexpr std::span<const operand_slot> operands() const& { return {slots.data(), size}; }
    std::span<const operand_slot> operands() const&& = delete;
};

constexpr operand_layout asm_layout(operand_shape shape) {
    using k = operand_kind;
    using f = operand_field;
    switch (shape) {
    case operand_shape::function_header: return {{{{k::name, f::none}, {k::base_type, f::byte2}}}, 2};
    case operand_shape::no_operands: return {{}, 0};
    case operand_shape::declaration: return {{{{k::type, f::byte2}, {k::name, f::none}}}, 2};
    case operand_shape::parameter: return {{{{k::type, f::byte2}, {k::reg, f::byte1}, {k::name, f::none}}}, 3};
    case operand_shape::name_only: return {{{{k::name, f::none}}}, 1};
    case operand_shape::count: return {{{{k::count, f::byte2}}}, 1};
    case operand_shape::literal_load:
        return {{{{k::base_type, f::byte1}, {k::literal, f::word}, {k::reg, f::byte2}}}, 3};
    case operand_shape::register_pair: return {{{{k::reg, f::byte1}, {k::reg, f::byte2}}}, 2};
    case operand_shape::variable_load:
        return {{{{k::base_type, f::byte1}, {k::name, f::none}, {k::reg, f::byte2}}}, 3};
    case operand_shape::array_load:
        return {{{{k::base_type, f::byte0}, {k::name, f::none}, {k::reg, f::byte1}, {k::reg, f::byte2}}}, 4};
    case operand_shape::variable_store: return {{{{k::reg, f::byte2}, {k::name, f::none}}}, 2};
    case operand_shape::array_store: return {{{{k::reg, f::byte1}, {k::name, f::none}, {k::reg, f::byte2}}}, 3};
    case operand_shape::single_register: return {{{{k::reg, f::byte2}}}, 1};
    // Left, right, destination: the right operand goes first, into byte 0.
    case operand_shape::three_registers: return {{{{k::reg, f::byte1}, {k::reg, f::byte0}, {k::reg, f::byte2}}}, 3};
    case operand_shape::label_definition: return {{{{k::label, f::none}}}, 1};
    case operand_shape::conditional_jump: return {{{{k::reg, f::byte2}, {k::label, f::none}}}, 2};
    case operand_shape::jump: return {{{{k::label, f::none}}}, 1};
    }
    return {{}, 0};
}

constexpr bool asm_has_operand(operand_shape shape, operand_kind kind) {
    const operand_layout layout = asm_layout(shape);
    for (const operand_slot& slot : layout.operands())
        if (slot.kind == kind)
            return true;
    return false;
}

struct instruction_info {
    opcode code;
    std::string_view mnemonic;
    operand_shape shape;
};

inline constexpr instruction_info instruction_table[] = {
#define INSTRUCTION(mnemonic, code, shape) {opcode::op_##mnemonic, #mnemonic, operand_shape::shape},
#include "formats/instructions.def"
#undef INSTRUCTION
};

inline constexpr std::uint8_t first_opcode = 3;
inline constexpr std::uint8_t last_opcode = 43;

// The rows are in opcode order without gaps, so an opcode finds its row by subtraction.
constexpr bool rows_are_dense() {
    std::uint8_t expected = first_opcode;
    for (const instruction_info& row : instruction_table)
        if (static_cast<std::uint8_t>(row.code) != expected++)
            return false;
    return expected == last_opcode + 1;
}
static_assert(rows_are_dense());

// The row of an opcode byte, or null when no instruction has that opcode.
constexpr const instruction_info* asm_find_instruction(std::uint8_t byte) {
    if (byte < first_opcode || byte > last_opcode)
        return nullptr;
    return &instruction_table[byte - first_opcode];
}

constexpr const instruction_info& asm_instruction(opcode code) {
    return instruction_table[static_cast<std::uint8_t>(code) - first_opcode];
}

// The layout of every opcode, in opcode order, computed at compile time: the encoder and the
// parser look one up for every line.
inline constexpr auto opcode_layouts = [] {
    std::array<operand_layout, std::size(instruction_table)> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = asm_layout(instruction_table[i].shape);
    return all;
}();

constexpr const operand_layout& asm_layout(opcode code) {
    return opcode_layouts[static_cast<std::uint8_t>(code) - first_opcode];
}

} // namespace morvane
