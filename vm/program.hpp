// A bytecode image prepared for running: decoded by the image reader, checked for the shape of
// its functions, and with every name and label operand resolved through the image's tables
// (the operand words of those instructions are 0). A program is never changed after loading,
// so one program may serve any number of runs, on any number of threads.
//
// Names resolve the way the compiler resolved them. Its symbol table refuses a declaration
// whose name is taken (by a global, a function or a type declared before it, or, in a
// function, by a parameter or local of that function) or whose type names no type (type code
// 0), but the declaration's line and the code of its initial value are written all the same.
// The loader replays that bookkeeping in text order: a refused declaration declares nothing at
// run time, and a `callfunc` reaches the first accepted function of its name. Inside a
// function a name is the function's local when the function declares it, otherwise a global.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/instructions.hpp"
#include "support/name_hash.hpp"
#include "vm/value.hpp"

namespace morvane {

inline constexpr std::uint32_t vm_none = 0xFFFFFFFFu;

enum class vm_scope : std::uint8_t { none, local, global };

struct vm_op {
    opcode code{};
    std::array<std::uint8_t, 3> bytes{}; // operand bytes 0 to 2, as stored
    std::uint32_t word = 0;               // the operand word, as stored
    std::uint32_t name = vm_none;         // the name table entry that lists the instruction
    std::uint32_t label = vm_none;        // the label number that the label reference table gives it
    // What the operand resolves to:
    //   beginfunction                  the instruction after the function's endfunction
    //   jt, jf, jmp                    the label instruction, in the same function (or, outside
    //                                  functions, also outside); vm_none when there is none
    //   callfunc                       the function (index into functions); vm_none when unknown
    //   callnative                     the native (index into native_names)
    //   a declaration or variable use  the variable slot in `scope`; vm_none when unknown
    std::uint32_t target = vm_none;
    vm_scope scope = vm_scope::none;
    bool declares = false; // global, constant, local, stackwritevar: the compiler accepted it
};

// One statement of a function's listing, from the output container.
struct vm_statement {
    std::uint32_t first = 0; // first instruction, counted from the function's beginfunction
    std::uint32_t count = 0;
    std::string source;      // the re-printed source line, without its tabs and line feed
};

struct vm_function {
    std::string name;
    std::uint32_t begin = 0;        // the beginfunction instruction
    std::uint32_t end = 0;          // its endfunction
    std::uint8_t result = 0;        // return type code (0: returns nothing)
    std::uint32_t parameters = 0;   // stackwritevar lines
    bool accepted = false;          // the first accepted function of its name; callable
    std::vector<std::string> locals; // slot -> name, parameters included
    std::vector<vm_statement> statements; // empty when the container has none that fit
};

// A native as the script declares it (from its listing in the output container).
struct vm_declared_native {
    std::vector<vm_type> parameters;
    vm_type result = vm_type::nothing;
};

struct vm_program {
    std::vector<vm_op> code;
    std::vector<vm_value> names;                // name table entry -> its text, as a string value
    std::vector<vm_function> functions;         // in code order
    std::vector<std::uint32_t> owner;           // instruction -> function, vm_none outside functions
    std::vector<std::string> globals;           // slot -> name
    std::vector<std::string> native_names;      // callnative targets
    std::unordered_map<std::uint32_t, std::uint32_t, number_hasher> label_positions; // label number -> instruction
    name_map<std::uint32_t> function_index;                                        // name -> accepted function
    name_map<vm_declared_native> declared_natives;
    bool listed = false; // loaded from an output container, with the functions' listings

    const vm_function* find_function(std::string_view name) const;
    // The text of instruction `index`'s name operand ("" when it has none).
    std::string_view name_of(const vm_op& op) const;
};

// Where an instruction stands, for messages.
struct vm_location {
    std::string where;     // "function f", "the initial value of global x" or "the code outside functions"
    std::string statement; // the source statement, when the container's listing places it
    std::uint32_t function = vm_none;  // the function, when the instruction is inside one
    std::uint32_t statement_index = vm_none; // the statement's index in that function's list
};
vm_location vm_locate(const vm_program& program, std::uint32_t instruction);

struct vm_load_result {
    std::optional<vm_program> program;
    std::string error; // one line, no line end, when there is no program
};

// Loads a bare bytecode image.
[[nodiscard]] vm_load_result vm_load_image(std::string_view image);
// Loads the image of an output container, with the listings that let a runtime error name its
// statement and the native declarations that calls are checked against.
[[nodiscard]] vm_load_result vm_load_container(std::string_view container);
// Either, told apart by the first four bytes ("loaf" or "1oaf").
[[nodiscard]] vm_load_result vm_load(std::string_view bytes);

} // namespace morvane
