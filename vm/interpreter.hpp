// The reference interpreter: runs a loaded program. First the code outside functions runs, in
// order (type declarations, globals and their initial values); then the entry function.
//
// The machine model, where the instruction set leaves it open:
// - One register file of 256 registers for the whole run; calls neither save nor restore it
//   (the compiler parks on the stack whatever must survive a call). r00 carries results: after
//   a `return` it holds the function's value, converted to its return type, or nothing for a
//   function that returns nothing. Reading a register that nothing has written is an error.
// - One value stack. A call's arguments stay where the caller pushed them until the caller's
//   `stackpopn`; the callee binds them with `stackwritevar`, slot 1 being the value on top when
//   the call began. Inside a function, pops reach no lower than that point, and `return`
//   drops whatever the function left above it. A native takes its arguments off the stack.
// - Variables are typed when declared and start at their type's zero value (0, 0.0, "",
//   false, null); arrays hold 8192 elements, indices 0 to 8191. Storing an integer into a
//   real converts it; the untyped null stores as the null of a handle, code or string (the
//   empty string); any other mismatch is an error. A constant global may be written only by the
//   code outside functions, which gives it its value.
// - A step is one instruction. An instruction that allocates (building a string, growing an
//   array, entering a function with locals) costs one more step per 64 bytes, so that a run
//   that allocates much also runs out of steps sooner.
// - A run's memory is what it holds at once: the value stack, the call frames with their
//   locals, the globals, array elements and the text of every string it builds (see
//   vm/memory.hpp). The allocation that would take it past the limit ends the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"
#include "vm/natives.hpp"
#include "vm/program.hpp"
#include "vm/value.hpp"

namespace morvane {

// Every limit is behaviour: the run ends with a runtime error just past it.
struct vm_limits {
    // Ends endless loops; about a second of running.
    std::uint64_t max_steps = 100'000'000;
    // Calls are frames on the heap, not on the C++ stack; the limit ends runaway recursion
    // early (what its frames hold counts against the memory limit).
    std::uint32_t max_call_depth = 10'000;
    // Compiled code pushes a handful of values per expression and call; a million is reached
    // only by code that pushes without popping.
    std::uint32_t max_stack_values = 1'000'000;
    // The longest string that concatenation or a native may build, so that one instruction
    // cannot allocate without bound before its charge is counted.
    std::uint32_t max_string_bytes = 16u << 20;
    // The bytes a run may hold at once: a developer's machine survives a runaway script. The
    // step limit alone would let one hold some 64 bytes per step, gigabytes in a second.
    std::uint64_t max_memory = std::uint64_t(1) << 30;
};

struct vm_run_options {
    std::string entry = "main";
    std::vector<vm_value> arguments; // for the entry function's parameters, first parameter first
    vm_limits limits;
    vm_output output; // where the printing natives write; empty: standard output
    // When set, the run polls it every few thousand steps and at every call of a native, and
    // ends with an `interrupted` error once it is true. Any thread may set it; the run only
    // reads it.
    const std::atomic<bool>* interrupt = nullptr;
};

enum class vm_fault : std::uint8_t {
    invalid_image,      // the bytes cannot be loaded
    no_entry,           // no such function, or it takes other arguments
    type_mismatch,      // a value of the wrong type for a store, an operator or a jump
    division_by_zero,
    index_out_of_range,
    unknown_function,
    unknown_native,     // no host function is bound to the name
    native_mismatch,    // the binding does not match the script's declaration
    native_failed,      // the native reported an error
    unknown_variable,
    constant_write,
    step_limit,
    call_depth,
    stack_overflow,
    stack_underflow,
    string_too_long,
    unset_register,
    missing_label,      // a jump without a label in its own function
    missing_name,       // an instruction that needs a name has none
    bad_operand,        // any other operand that the instruction cannot use
    out_of_memory,      // the system refused an allocation
    memory_limit,       // the run would hold more than its limit
    interrupted,        // the host raised the run's interrupt
};

// One call that was running when the error arose, innermost first: the failing instruction's
// function, then each caller at its call.
struct vm_frame {
    std::uint32_t function = vm_none;  // index into the program's functions
    std::uint32_t instruction = vm_none;
    std::uint32_t statement = vm_none; // index into that function's statements, when listed
};

struct vm_error {
    vm_fault fault = vm_fault::invalid_image;
    std::string message;   // what went wrong, e.g. "division by zero"
    std::string where;     // see vm_location; empty when no instruction was running
    std::uint32_t instruction = vm_none;
    std::string statement; // the source statement, when the container's listing places it
    bool listed = false;   // the program came with its listings, so statements, not instruction
                           // numbers, place the error
    std::vector<vm_frame> frames; // empty when no function was running
};

// The name of a fault, for hosts: "division-by-zero", "step-limit", ...
std::string_view vm_fault_name(vm_fault fault);

// The error as a diagnostic: invalid_image or runtime_error, with `where` as its subject and
// the statement ("at: STATEMENT") or instruction ("at instruction N") as its continuation.
diagnostic vm_diagnostic(const vm_error& error);

// The error as the command-line tool prints it (the diagnostic's text), each line with its line
// feed:
//   invalid image: REASON
//   runtime error: MESSAGE                       (no instruction was running)
//   runtime error in WHERE: MESSAGE
//     at: STATEMENT                               (or "  at instruction N" for a bare image)
std::string vm_format_error(const vm_error& error);

struct vm_run_result {
    std::optional<vm_error> error;
    vm_value result;        // what the entry function returned
    std::uint64_t steps = 0; // steps taken, charges included
    std::uint64_t memory = 0; // the most bytes the run held at once (see vm_limits::max_memory)
    bool ok() const { return !error; }
};

// Runs `program`. Never throws for anything the program does; an exception thrown by a native
// becomes a native_failed error.
vm_run_result vm_run(const vm_program& program, const native_registry& natives, const vm_run_options& options);

// Loads `bytes` (an image or an output container, see vm_load) and runs it: the whole way from
// untrusted bytes to a result, for hosts and fuzzers. Whatever the bytes, the run ends within
// the step limit with a result or an error.
vm_run_result vm_run_bytes(std::string_view bytes, const native_registry& natives, const vm_run_options& options);

} // namespace morvane
