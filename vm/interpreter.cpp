// The interpreter loop and the meaning of every instruction at run time. A run is one
// `machine`; it owns all run-time state (registers, value stack, variables, call frames) and
// shares nothing with other runs but the program, which it only reads. Faults end the run
// through `fail`, which records the error with the running instruction; no fault of the
// program becomes an exception, except that an allocation past the memory limit unwinds from
// wherever it happens to `run`, which records it the same way.
#include "vm/interpreter.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory_resource>
#include <new>

#include "vm/memory.hpp"

namespace morvane {
namespace {

// Elements per array: indices 0 to 8191. An array's storage grows to the highest index
// written, so an array that a program barely uses costs little.
constexpr std::uint32_t array_length = 8192;
// One step more for every this many bytes an instruction allocates.
constexpr std::uint64_t bytes_per_step = 64;
// The interrupt is polled every this many steps: often enough to end a run within
// microseconds, rarely enough that the loop's one comparison per instruction stays the step
// limit's.
constexpr std::uint64_t steps_per_poll = 4096;

// A variable takes its elements from the memory of the container that holds it (the globals
// or the locals of all frames), which passes it on when it makes room for the variable.
struct variable {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    // Used by the containers when resize adds variables: their polymorphic allocator hands itself
    // to the constructor, so elements draws from the run's counted memory instead of the default
    // resource.
    explicit variable(const allocator_type& allocator) : elements(allocator) {}
    variable(variable&&) = default;
    // Used when a container moves its variables to larger storage. Both sides then share one
    // memory, so the elements' buffer changes owner without being copied; a long array costs no
    // more to move than an empty one.
    variable(variable&& other, const allocator_type& allocator)
        : type(other.type), declared(other.declared), is_array(other.is_array), constant(other.constant),
          value(std::move(other.value)), elements(std::move(other.elements), allocator) {}
    variable& operator=(variable&&) = default;

    vm_type type = vm_type::nothing;
    // A slot exists before its declaration has run; type and value mean something only once this
    // is true.
    bool declared = false;
    bool is_array = false;
    bool constant = false;
    vm_value value;
    std::pmr::vector<vm_value> elements; // of an array, up to the highest index written
};

// One call in progress. Its ranges are open at the top: the stack from stack_base and the locals
// from locals_base up to the current sizes belong to the innermost frame, so leave can drop them
// by shrinking both vectors back to these bases.
struct frame {
    std::uint32_t function;
    std::uint32_t return_pc;
    std::uint32_t stack_base;  // stack size when the call began: the arguments lie just below
    std::uint32_t locals_base; // the function's first slot in the locals of all frames
};

// ---- Messages: one helper per kind ----

std::string register_name(std::uint8_t r) {
    // Room for "r", two hex digits and the terminating zero: register 10 prints as "r0a" and 255
    // as "rff", so a byte cannot overflow it.
    char text[4];
    std::snprintf(text, sizeof text, "r%.2x", r);
    return text;
}

// Adds a plain "s" for counts other than one, zero included: "0 values", "1 value", "2 values".
// The noun must therefore form its plural that way.
std::string count_of(std::size_t n, std::string_view thing) {
    return std::to_string(n) + " " + std::string(thing) + (n == 1 ? "" : "s");
}

std::string phrase(const vm_value& value) { return std::string(vm_type_phrase(value.type())); }
std::string phrase(vm_type type) { return std::string(vm_type_phrase(type)); }

std::string operator_symbol(opcode code) {
    switch (code) {
    case opcode::op_eq: return "==";
    case opcode::op_neq: return "!=";
    case opcode::op_lt: return "<";
    case opcode::op_le: return "<=";
    case opcode::op_gt: return ">";
    case opcode::op_ge: return ">=";
    default: return std::string(asm_instruction(code).mnemonic);
    }
}

// op_mod is the case left for the default. msg_arithmetic is called for the five arithmetic
// instructions, so a sixth would need its own verb here.
std::string arithmetic_verb(opcode code) {
    switch (code) {
    case opcode::op_add: return "add";
    case opcode::op_sub: return "subtract";
    case opcode::op_mul: return "multiply";
    case opcode::op_div: return "divide";
    default: return "take the remainder of";
    }
}

std::string msg_arithmetic(opcode code, const vm_value& left, const vm_value& right) {
    return "cannot " + arithmetic_verb(code) + " " + phrase(left) + " and " + phrase(right);
}

std::string msg_comparison(opcode code, const vm_value& left, const vm_value& right) {
    return "cannot compare " + phrase(left) + " and " + phrase(right) + " with " + operator_symbol(code);
}

std::string msg_logic(opcode code, const vm_value& left, const vm_value& right) {
    return "cannot combine " + phrase(left) + " and " + phrase(right) + " with " + operator_symbol(code);
}

std::string msg_store(const vm_value& value, std::string_view target) {
    return "cannot store " + phrase(value) + " in " + std::string(target);
}

std::string msg_return(vm_type type, const vm_value& value) {
    const std::string returned = value.type() == vm_type::nothing ? "no value" : phrase(value);
    return "returns " + returned + "; the function must return " + phrase(type);
}

// "(integer, real)"; "()" for no parameters.
std::string parameter_list(const std::vector<vm_type>& types) {
    std::string text = "(";
    for (std::size_t i = 0; i < types.size(); ++i)
        text += (i > 0 ? ", " : "") + std::string(vm_type_name(types[i]));
    return text + ")";
}

std::string msg_native_mismatch(std::string_view native, const vm_declared_native& declared,
                                const native_binding& binding) {
    std::vector<vm_type> bound;
    for (const native_parameter& parameter : binding.parameters)
        bound.push_back(parameter.type);
    return "native " + std::string(native) + ": the script declares it to take " + parameter_list(declared.parameters) +
           " and return " + std::string(vm_type_name(declared.result)) + ", but the host's takes " +
           parameter_list(bound) + " and returns " + std::string(vm_type_name(binding.result));
}

std::string msg_step_limit(std::uint64_t limit) {
    return "step limit reached: the run takes more than " + std::to_string(limit) + " steps";
}

std::string msg_memory_limit(std::uint64_t limit) {
    return "memory limit reached: the run would hold more than " + std::to_string(limit) + " bytes";
}

std::string msg_index(std::int32_t index, std::string_view array) {
    return "index " + std::to_string(index) + " is out of range for array " + std::string(array) + " (0 to " +
           std::to_string(array_length - 1) + ")";
}

std::string msg_unknown_native(std::string_view name) {
    return "native " + std::string(name) + " is not bound: the host implements no native of that name";
}

// ---- The machine ----

class machine {
public:
    machine(const vm_program& program, const native_registry& natives, const vm_run_options& options);
    vm_run_result run();

private:
    bool execute();
    bool fail(vm_fault fault, std::string message);
    // At steps_ == next_poll_: the step limit, or the interrupt; false when the run ends.
    bool poll();
    bool interrupted() const {
        return options_.interrupt != nullptr && options_.interrupt->load(std::memory_order_relaxed);
    }

    const vm_value* read(std::uint8_t r);
    // The LEFT and RIGHT registers of a three-register instruction (bytes 1 and 0), read in
    // that order; false (with the fault for the first unset one) when either is unset.
    bool read_operands(const vm_op& op, const vm_value*& left, const vm_value*& right);
    // Takes the value by copy, so a caller may pass the contents of the very register it
    // overwrites. The mark belongs with the store: read refuses a register that lacks it.
    void set(std::uint8_t r, vm_value value) {
        registers_[r] = std::move(value);
        written_[r] = true;
    }
    // The lowest stack size the running code may pop down to. Values below it, such as a call's
    // own arguments, belong to the caller; outside functions the floor is 0.
    std::size_t floor() const { return frames_.empty() ? 0 : frames_.back().stack_base; }
    // Carries the remainder between calls so that many small allocations are paid for like one
    // large one: 100 bytes add 1 step and leave 36, another 100 make 136, which add 2 and leave 8.
    // The limit is not tested here but before the next instruction.
    void charge(std::size_t bytes) {
        pending_bytes_ += bytes;
        steps_ += pending_bytes_ / bytes_per_step;
        pending_bytes_ %= bytes_per_step;
    }
    std::string_view name(const vm_op& op) const { return program_.name_of(op); }
    const vm_function& current_function() const { return program_.functions[frames_.back().function]; }

    bool require_name(const vm_op& op);
    // The pointer is good until locals_ or globals_ is resized, so it must not be held across
    // enter or leave.
    variable* find_variable(const vm_op& op);
    bool declare(const vm_op& op, variable& v, std::string_view what);

    bool load_literal(const vm_op& op);
    bool load_variable(const vm_op& op);
    bool load_array(const vm_op& op);
    bool write_variable(const vm_op& op);
    bool write_array(const vm_op& op);
    bool bind_parameter(const vm_op& op);
    bool array_index(std::uint8_t r, std::string_view array, std::uint32_t& index);
    bool push(std::uint8_t r);
    bool pop(std::uint8_t r);
    bool pop_arguments(std::uint32_t n);
    bool arithmetic(const vm_op& op);
    bool compare(const vm_op& op);
    bool logic(const vm_op& op);
    bool unary(const vm_op& op);
    bool jump(const vm_op& op);
    bool call(const vm_op& op);
    __attribute__((noinline, no_sanitize("null"))) bool call_native(const vm_op& op);
    bool finish_result(vm_value& value);
    bool leave();
    void enter(std::uint32_t function, std::uint32_t return_pc);

    const vm_program& program_;
    const vm_run_options& options_;
    const vm_limits limits_;
    // Outlives every container below; a string's text keeps it alive for itself.
    const std::shared_ptr<vm_memory> memory_;
    vm_output output_;
    std::vector<const native_binding*> natives_;   // by the program's native index
    std::vector<std::string> native_mismatches_;   // empty when the binding fits its declaration

    // One register file serves the whole run: a call neither saves nor restores registers, so what
    // the callee writes is what the caller finds afterwards. r00 carries the result back.
    std::array<vm_value, 256> registers_;
    std::array<bool, 256> written_{};
    std::pmr::vector<vm_value> stack_;
    std::pmr::vector<variable> globals_;
    std::pmr::vector<variable> locals_;
    std::pmr::vector<frame> frames_;
    std::string pending_parent_; // named by the last pushtype, for the derivetype that follows
    bool parent_pending_ = false;

    std::uint32_t pc_ = 0;
    bool running_ = false;
    std::uint64_t steps_ = 0;
    std::uint64_t next_poll_ = 0;
    std::uint64_t pending_bytes_ = 0;
    std::optional<vm_error> error_;
};

machine::machine(const vm_program& program, const native_registry& natives, const vm_run_options& options)
    : program_(program), options_(options), limits_(options.limits),
      memory_(std::make_shared<vm_memory>(options.limits.max_memory)), output_(options.output),
      stack_(memory_.get()), globals_(memory_.get()), locals_(memory_.get()), frames_(memory_.get()) {
    if (!output_)
        output_ = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
    for (const std::string& native : program.native_names) {
        auto declared = program.declared_natives.find(native);
        const native_binding* binding =
            declared != program.declared_natives.end()
                ? natives.find(native, declared->second.parameters, declared->second.result)
                : natives.find(native);
        natives_.push_back(binding);
        std::string mismatch;
        if (binding != nullptr && declared != program.declared_natives.end()) {
            bool same = declared->second.result == binding->result &&
                        declared->second.parameters.size() == binding->parameters.size();
            for (std::size_t i = 0; same && i < binding->parameters.size(); ++i)
                same = declared->second.parameters[i] == binding->parameters[i].type;
            if (!same)
                mismatch = msg_native_mismatch(native, declared->second, *binding);
        }
        native_mismatches_.push_back(std::move(mismatch));
    }
}

bool machine::fail(vm_fault fault, std::string message) {
    if (error_)
        return false;
    vm_error error;
    error.fault = fault;
    error.message = std::move(message);
    if (running_) {
        vm_location location = vm_locate(program_, pc_);
        error.where = std::move(location.where);
        error.statement = std::move(location.statement);
        error.instruction = pc_;
        error.listed = program_.listed;
        // Innermost first: the running instruction, then each caller at its callfunc.
        std::uint32_t at = pc_;
        for (std::size_t i = frames_.size(); i-- > 0;) {
            const vm_location frame_location = vm_locate(program_, at);
            error.frames.push_back({frames_[i].function, at, frame_location.statement_index});
            at = frames_[i].return_pc - 1;
        }
    }
    error_ = std::move(error);
    return false;
}

// The pointer looks straight into the register, so it shows the new value after a set of the same
// register; a handler must compute its result before storing it.
const vm_value* machine::read(std::uint8_t r) {
    if (!written_[r]) {
        fail(vm_fault::unset_register, "register " + register_name(r) + " is read before anything was written to it");
        return nullptr;
    }
    return &registers_[r];
}

bool machine::read_operands(const vm_op& op, const vm_value*& left, const vm_value*& right) {
    left = read(op.bytes[1]);
    right = left ? read(op.bytes[0]) : nullptr;
    return right != nullptr;
}

bool machine::require_name(const vm_op& op) {
    if (op.name != vm_none)
        return true;
    return fail(vm_fault::missing_name, std::string(asm_instruction(op.code).mnemonic) +
                                            " has no name: no name table entry lists instruction " +
                                            std::to_string(pc_));
}

variable* machine::find_variable(const vm_op& op) {
    if (!require_name(op))
        return nullptr;
    if (op.scope == vm_scope::none) {
        fail(vm_fault::unknown_variable, "unknown variable " + std::string(name(op)));
        return nullptr;
    }
    // A local use belongs to a function's code, so the running frame is that function's.
    variable& v = op.scope == vm_scope::local ? locals_[frames_.back().locals_base + op.target] : globals_[op.target];
    // Slots are created undeclared when the run or the call starts, which lets a use that runs
    // ahead of its declaration be caught here, for example when a jump skipped the declaration.
    if (!v.declared) {
        fail(vm_fault::unknown_variable, "variable " + std::string(name(op)) + " is used before its declaration");
        return nullptr;
    }
    return &v;
}

bool machine::declare(const vm_op& op, variable& v, std::string_view what) {
    const std::uint8_t code = op.bytes[2];
    // A declaration that runs again (in a loop) starts its variable afresh: an array's old
    // elements go.
    v.type = vm_type::nothing;
    v.declared = false;
    v.is_array = false;
    v.constant = false;
    v.value = vm_value();
    // Swapping with an empty vector gives the storage back to the run's memory; clear would keep
    // the capacity counted against the limit. The capacity test spares this for variables that
    // hold no elements.
    if (v.elements.capacity() != 0)
        std::pmr::vector<vm_value>(v.elements.get_allocator()).swap(v.elements);
    // Element codes are tried first. An array starts without storage: load_array answers zero for
    // elements not yet written, and write_array grows it.
    if (auto element = vm_element_type_of_code(code)) {
        v.type = *element;
        v.is_array = true;
    } else if (auto type = vm_type_of_code(code); type && *type != vm_type::nothing && *type != vm_type::null) {
        // A variable starts at its type's zero value, so reading it before the first write is
        // defined. Nothing and null are types of values but not of variables, hence their
        // exclusion above.
        v.type = *type;
        v.value = vm_value::zero(*type);
    } else {
        return fail(vm_fault::bad_operand, std::string(what) + " " + std::string(name(op)) +
                                               " is declared with type code " + std::to_string(code) +
                                               ", which names no type");
    }
    v.declared = true;
    v.constant = op.code == opcode::op_constant;
    return true;
}

// Makes `value` fit a variable, parameter or result of `type`; false when it cannot.
bool fit(vm_type type, vm_value& value) {
    if (value.type() == type)
        return true;
    // Widening goes one way: an integer fits a real, a real does not fit an integer. A float has
    // 24 significant bits, so 16777217 becomes 16777216.0.
    if (type == vm_type::real && value.type() == vm_type::integer) {
        value = vm_value::real(static_cast<float>(value.as_integer()));
        return true;
    }
    // Null takes on the target's type when stored, so a later read finds a value of the variable's
    // own type. Integer, real and boolean have no null and refuse it.
    if (value.type() == vm_type::null &&
        (type == vm_type::handle || type == vm_type::code || type == vm_type::string)) {
        value = vm_value::zero(type);
        return true;
    }
    return false;
}

// loadliteral TYPE , LITERAL , R: the word holds the integer, the real's bits or the boolean; a
// string's text is the instruction's name table entry; a typed null (word 0) gives the type's
// zero value.
bool machine::load_literal(const vm_op& op) {
    const std::uint8_t code = op.bytes[1];
    const bool named = op.name != vm_none;
    std::optional<vm_type> type = vm_type_of_code(code);
    if (!type)
        return fail(vm_fault::bad_operand, "loadliteral with type code " + std::to_string(code) +
                                               ", which names no value type");
    if (named && *type != vm_type::string)
        return fail(vm_fault::bad_operand, "loadliteral " + std::string(vm_type_name(*type)) + " with a string constant");
    vm_value value;
    switch (*type) {
    case vm_type::nothing: value = vm_value::nothing(); break;
    case vm_type::null: value = vm_value::null(); break;
    case vm_type::integer: value = vm_value::integer(static_cast<std::int32_t>(op.word)); break;
    // The bits are reinterpreted, not converted: the word 1065353216 (0x3F800000) is the real 1.0.
    case vm_type::real: value = vm_value::real(std::bit_cast<float>(op.word)); break;
    case vm_type::boolean: value = vm_value::boolean(op.word != 0); break;
    case vm_type::string:
        if (!named && op.word != 0)
            return fail(vm_fault::missing_name, "loadliteral string has no text: no name table entry lists instruction " +
                                                    std::to_string(pc_));
        value = named ? program_.names[op.name] : vm_value::zero(vm_type::string);
        break;
    case vm_type::code:
    case vm_type::handle:
        if (op.word != 0)
            return fail(vm_fault::bad_operand, "loadliteral " + std::string(vm_type_name(*type)) + " , " +
                                                   std::to_string(op.word) + ": only null (0) is a literal of that type");
        value = vm_value::zero(*type);
        break;
    }
    set(op.bytes[2], std::move(value));
    return true;
}

bool machine::load_variable(const vm_op& op) {
    variable* v = find_variable(op);
    if (v == nullptr)
        return false;
    // An array keeps its contents in elements and leaves value at its default, so reading it whole
    // would yield a value unrelated to what was written.
    if (v->is_array)
        return fail(vm_fault::bad_operand, std::string(name(op)) + " is an array: read one of its elements");
    set(op.bytes[2], v->value);
    return true;
}

bool machine::array_index(std::uint8_t r, std::string_view array, std::uint32_t& index) {
    const vm_value* value = read(r);
    if (value == nullptr)
        return false;
    if (value->type() != vm_type::integer)
        return fail(vm_fault::type_mismatch, "the index of array " + std::string(array) + " in " + register_name(r) +
                                                 " is " + phrase(*value) + ", not an integer");
    const std::int32_t i = value->as_integer();
    // Index 8191 passes, 8192 and -1 fail. The bound is the array's fixed length, not the storage
    // grown so far, so callers must still compare the index with elements.size().
    if (i < 0 || static_cast<std::uint32_t>(i) >= array_length)
        return fail(vm_fault::index_out_of_range, msg_index(i, array));
    index = static_cast<std::uint32_t>(i);
    return true;
}

// loadarray TYPE , NAME , INDEX , DEST: the index register in byte 1, the destination in byte 2.
bool machine::load_array(const vm_op& op) {
    variable* v = find_variable(op);
    if (v == nullptr)
        return false;
    if (!v->is_array)
        return fail(vm_fault::bad_operand, std::string(name(op)) + " is not an array");
    // Reading does not grow the array: if 10 elements are stored, index 9 reads the last and index
    // 10 gives the element type's zero value.
    std::uint32_t index = 0;
    if (!array_index(op.bytes[1], name(op), index))
        return false;
    set(op.bytes[2], index < v->elements.size() ? v->elements[index] : vm_value::zero(v->type));
    return true;
}

bool machine::write_variable(const vm_op& op) {
    variable* v = find_variable(op);
    if (v == nullptr)
        return false;
    const vm_value* source = read(op.bytes[2]);
    if (source == nullptr)
        return false;
    if (v->is_array)
        return fail(vm_fault::bad_operand, std::string(name(op)) + " is an array: a value goes into one of its elements");
    // A constant gets its value from the code outside functions, where there is no frame; once a
    // function runs, writes to it fail.
    if (v->constant && !frames_.empty())
        return fail(vm_fault::constant_write, "cannot change the constant " + std::string(name(op)));
    // Works on a copy, since fit may change the value and the source register must keep its own.
    vm_value value = *source;
    if (!fit(v->type, value))
        return fail(vm_fault::type_mismatch,
                    msg_store(value, std::string(vm_type_name(v->type)) + " variable " + std::string(name(op))));
    v->value = std::move(value);
    return true;
}

// writearray VALUE , NAME , INDEX: the value register in byte 1, the index register in byte 2.
bool machine::write_array(const vm_op& op) {
    variable* v = find_variable(op);
    if (v == nullptr)
        return false;
    if (!v->is_array)
        return fail(vm_fault::bad_operand, std::string(name(op)) + " is not an array");
    const vm_value* source = read(op.bytes[1]);
    std::uint32_t index = 0;
    if (source == nullptr || !array_index(op.bytes[2], name(op), index))
        return false;
    vm_value value = *source;
    if (!fit(v->type, value))
        return fail(vm_fault::type_mismatch, msg_store(value, "an element of " + std::string(vm_type_name(v->type)) +
                                                                  " array " + std::string(name(op))));
    if (index >= v->elements.size()) {
        // Growing from 3 elements to hold index 9 adds 7, and the charge covers those 7. It comes
        // before resize, so the steps are counted even when the memory limit cuts the resize
        // short. The elements skipped over are filled with zero, as load_array reports them
        // anyway.
        charge((index + 1 - v->elements.size()) * sizeof(vm_value));
        v->elements.resize(index + 1, vm_value::zero(v->type));
    }
    v->elements[index] = std::move(value);
    return true;
}

// stackwritevar TYPE , SLOT , NAME: slot 1 is the value on top of the stack when the call
// began (the last argument pushed), slot n the first of n arguments.
bool machine::bind_parameter(const vm_op& op) {
    if (!op.declares)
        return true;
    const std::string parameter(name(op));
    const std::uint8_t code = op.bytes[2];
    // declare would accept an element code, so arrays are refused ahead of it: one argument slot
    // carries a single value.
    if (vm_element_type_of_code(code))
        return fail(vm_fault::bad_operand, "parameter " + parameter + " cannot be an array");
    variable& v = locals_[frames_.back().locals_base + op.target];
    if (!declare(op, v, "parameter"))
        return false;
    const std::uint32_t slot = op.bytes[1];
    // stack_base is one past the last argument. Push a, then b, onto an empty stack and the base
    // is 2: slot 1 reads stack_[1], which is b, and slot 2 reads stack_[0], which is a.
    const std::uint32_t base = frames_.back().stack_base;
    if (slot == 0)
        return fail(vm_fault::bad_operand, "parameter " + parameter + " names argument slot 0; slots count from 1");
    // Guards the subtraction in the index below: with base 1 and slot 2 it would wrap to a huge
    // number.
    if (slot > base)
        return fail(vm_fault::stack_underflow, "parameter " + parameter + " takes argument slot " +
                                                   std::to_string(slot) + ", but the stack holds " +
                                                   count_of(base, "value") + " below the call");
    // Copied, not moved: the arguments stay in the caller's part of the stack until the caller
    // pops them.
    vm_value value = stack_[base - slot];
    if (!fit(v.type, value))
        return fail(vm_fault::type_mismatch, "parameter " + parameter + " of " + current_function().name + " takes " +
                                                 phrase(v.type) + ", not " + phrase(value));
    v.value = std::move(value);
    return true;
}

bool machine::push(std::uint8_t r) {
    const vm_value* value = read(r);
    if (value == nullptr)
        return false;
    // With a limit of n, the nth value fits and the next push fails. The count covers the values
    // of all frames together.
    if (stack_.size() >= limits_.max_stack_values)
        return fail(vm_fault::stack_overflow,
                    "stack overflow: more than " + count_of(limits_.max_stack_values, "value") + " on the stack");
    stack_.push_back(*value);
    return true;
}

bool machine::pop(std::uint8_t r) {
    // Compares with the floor rather than 0, so a function cannot pop its arguments or its
    // caller's values; an empty stack and an emptied frame fail alike.
    if (stack_.size() <= floor())
        return fail(vm_fault::stack_underflow, "stack underflow: stackpop with no value on the stack");
    set(r, std::move(stack_.back()));
    stack_.pop_back();
    return true;
}

bool machine::pop_arguments(std::uint32_t n) {
    const std::size_t available = stack_.size() - floor();
    if (available < n)
        return fail(vm_fault::stack_underflow,
                    "stack underflow: stackpopn " + std::to_string(n) + " with " + count_of(available, "value") +
                        " on the stack");
    stack_.resize(stack_.size() - n);
    return true;
}

// Wrapping integer arithmetic, in unsigned arithmetic so that no overflow is undefined.
std::int32_t wrap(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }
// Adding 1 to 2147483647 in unsigned bits gives 0x80000000, which wrap turns into -2147483648; the
// signed sum would be undefined behaviour.
std::uint32_t bits(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// add, sub, mul, div, mod LEFT , RIGHT , DEST: left in byte 1, right in byte 0, destination in
// byte 2. Two integers give an integer (division truncates toward zero); an integer and a real
// give a real; two strings added give their concatenation.
bool machine::arithmetic(const vm_op& op) {
    const vm_value* left = nullptr;
    const vm_value* right = nullptr;
    if (!read_operands(op, left, right))
        return false;
    const vm_type l = left->type();
    const vm_type r = right->type();
    const bool numeric = (l == vm_type::integer || l == vm_type::real) && (r == vm_type::integer || r == vm_type::real);
    vm_value result;
    if (l == vm_type::integer && r == vm_type::integer) {
        const std::int32_t a = left->as_integer();
        const std::int32_t b = right->as_integer();
        switch (op.code) {
        case opcode::op_add: result = vm_value::integer(wrap(bits(a) + bits(b))); break;
        case opcode::op_sub: result = vm_value::integer(wrap(bits(a) - bits(b))); break;
        case opcode::op_mul: result = vm_value::integer(wrap(bits(a) * bits(b))); break;
        default:
            // The default serves op_div and op_mod, which share the zero test. Since division
            // truncates, -7 / 2 is -3 and the remainder, -1, takes the sign of the left operand.
            if (b == 0)
                return fail(vm_fault::division_by_zero, "division by zero");
            // INT_MIN / -1 is the one quotient that overflows: it wraps to INT_MIN, remainder 0.
            if (b == -1)
                result = vm_value::integer(op.code == opcode::op_div ? wrap(0u - bits(a)) : 0);
            else
                result = vm_value::integer(op.code == opcode::op_div ? a / b : a % b);
            break;
        }
    } else if (numeric) {
        // Mixed operands are computed in float, so a large integer is rounded before the
        // operation, as in fit.
        const float a = l == vm_type::integer ? static_cast<float>(left->as_integer()) : left->as_real();
        const float b = r == vm_type::integer ? static_cast<float>(right->as_integer()) : right->as_real();
        switch (op.code) {
        case opcode::op_add: result = vm_value::real(a + b); break;
        case opcode::op_sub: result = vm_value::real(a - b); break;
        case opcode::op_mul: result = vm_value::real(a * b); break;
        default:
            // Matches -0.0 as well, so dividing a real by zero fails like the integer case instead
            // of giving an infinity or NaN.
            if (b == 0.0f)
                return fail(vm_fault::division_by_zero, "division by zero");
            result = vm_value::real(op.code == opcode::op_div ? a / b : std::fmod(a, b));
            break;
        }
    } else if (op.code == opcode::op_add && l == vm_type::string && r == vm_type::string) {
        // The length is tested before the text is built, so a refused join costs no memory.
        const std::size_t length = left->text().size() + right->text().size();
        if (length > limits_.max_string_bytes)
            return fail(vm_fault::string_too_long, "string too long: joining the two would make " +
                                                       count_of(length, "byte") + ", more than " +
                                                       std::to_string(limits_.max_string_bytes));
        std::string text;
        text.reserve(length);
        text.append(left->text()).append(right->text());
        // Charging by length makes a loop that keeps doubling a string reach the step limit
        // sooner; counting instructions alone would treat each join as equally cheap.
        charge(length);
        result = vm_value::string(vm_counted_text(memory_, std::move(text)));
    } else {
        return fail(vm_fault::type_mismatch, msg_arithmetic(op.code, *left, *right));
    }
    set(op.bytes[2], std::move(result));
    return true;
}

// eq, neq, lt, le, gt, ge LEFT , RIGHT , DEST: any two values compare for equality; integers and
// reals compare by value, strings byte by byte.
bool machine::compare(const vm_op& op) {
    const vm_value* left = nullptr;
    const vm_value* right = nullptr;
    if (!read_operands(op, left, right))
        return false;
    const vm_type l = left->type();
    const vm_type r = right->type();
    // Nothing is refused even for eq and neq. Null passes here and fails further down if the
    // instruction asks for an order.
    if (l == vm_type::nothing || r == vm_type::nothing)
        return fail(vm_fault::type_mismatch, msg_comparison(op.code, *left, *right));
    bool result = false;
    if (op.code == opcode::op_eq || op.code == opcode::op_neq) {
        result = vm_equal(*left, *right) == (op.code == opcode::op_eq);
    } else {
        int order = 0;
        if ((l == vm_type::integer || l == vm_type::real) && (r == vm_type::integer || r == vm_type::real)) {
            // A double holds each 32-bit integer and each float exactly, so 16777217 orders above
            // the real 16777216.0; in float the two would be equal.
            const double a = l == vm_type::integer ? left->as_integer() : double(left->as_real());
            const double b = r == vm_type::integer ? right->as_integer() : double(right->as_real());
            order = a < b ? -1 : a > b ? 1 : 0;
            // NaN is neither less nor greater and would leave order at 0, making le and ge true.
            // An ordering with NaN is false for the four instructions instead.
            if (std::isnan(a) || std::isnan(b)) {
                set(op.bytes[2], vm_value::boolean(false));
                return true;
            }
        } else if (l == vm_type::string && r == vm_type::string) {
            // Bytes compare as unsigned, so a text that begins with a non-ASCII UTF-8 character
            // orders after one that begins with "z".
            const int c = left->text().compare(right->text());
            order = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            return fail(vm_fault::type_mismatch, msg_comparison(op.code, *left, *right));
        }
        switch (op.code) {
        case opcode::op_lt: result = order < 0; break;
        case opcode::op_le: result = order <= 0; break;
        case opcode::op_gt: result = order > 0; break;
        default: result = order >= 0; break;
        }
    }
    set(op.bytes[2], vm_value::boolean(result));
    return true;
}

// and, or LEFT , RIGHT , DEST on two booleans (the compiler writes jumps instead).
bool machine::logic(const vm_op& op) {
    const vm_value* left = nullptr;
    const vm_value* right = nullptr;
    if (!read_operands(op, left, right))
        return false;
    if (left->type() != vm_type::boolean || right->type() != vm_type::boolean)
        return fail(vm_fault::type_mismatch, msg_logic(op.code, *left, *right));
    // Both operands have been read by now, so there is no short circuit: an unset right register
    // fails even when the left value settles the answer.
    const bool a = left->as_boolean();
    const bool b = right->as_boolean();
    set(op.bytes[2], vm_value::boolean(op.code == opcode::op_and ? a && b : a || b));
    return true;
}

// neg, not, i2r R: in place.
bool machine::unary(const vm_op& op) {
    const std::uint8_t r = op.bytes[2];
    const vm_value* value = read(r);
    if (value == nullptr)
        return false;
    const vm_type type = value->type();
    switch (op.code) {
    case opcode::op_neg:
        // Negating -2147483648 wraps back to itself, by the same unsigned arithmetic as
        // subtraction.
        if (type == vm_type::integer)
            set(r, vm_value::integer(wrap(0u - bits(value->as_integer()))));
        else if (type == vm_type::real)
            set(r, vm_value::real(-value->as_real()));
        else
            return fail(vm_fault::type_mismatch, "cannot negate " + phrase(*value));
        return true;
    case opcode::op_not:
        if (type != vm_type::boolean)
            return fail(vm_fault::type_mismatch, "cannot apply not to " + phrase(*value));
        set(r, vm_value::boolean(!value->as_boolean()));
        return true;
    default: // i2r
        if (type != vm_type::integer)
            return fail(vm_fault::type_mismatch, "i2r on " + register_name(r) + ", which holds " + phrase(*value) +
                                                     ", not an integer");
        set(r, vm_value::real(static_cast<float>(value->as_integer())));
        return true;
    }
}

bool machine::jump(const vm_op& op) {
    // A target was settled before the run, and taking it is all a good jump needs. What follows
    // finds the most telling message: no label number, a label that no instruction defines, or one
    // placed elsewhere.
    if (op.target != vm_none) {
        pc_ = op.target;
        return true;
    }
    if (op.label == vm_none)
        return fail(vm_fault::missing_label,
                    "the jump names no label: no label reference lists instruction " + std::to_string(pc_));
    const std::string label = "label " + std::to_string(op.label);
    auto it = program_.label_positions.find(op.label);
    if (it == program_.label_positions.end())
        return fail(vm_fault::missing_label, "jump to " + label + ", which no label instruction defines");
    return fail(vm_fault::missing_label,
                "jump to " + label + ", which stands in " + vm_locate(program_, it->second).where + " instead");
}

// Expects the arguments on the stack already, so the frame's base lies just above them. The new
// locals start undeclared. Growing locals_ may move the existing ones, which invalidates pointers
// from find_variable.
void machine::enter(std::uint32_t function, std::uint32_t return_pc) {
    const vm_function& callee = program_.functions[function];
    frames_.push_back({function, return_pc, static_cast<std::uint32_t>(stack_.size()),
                       static_cast<std::uint32_t>(locals_.size())});
    charge(callee.locals.size() * sizeof(variable));
    locals_.resize(locals_.size() + callee.locals.size());
    // Starts behind the beginfunction, which would jump over the body. It is set last so that a
    // memory limit met while a callfunc makes room for locals is reported at that callfunc.
    pc_ = callee.begin + 1;
}

bool machine::call(const vm_op& op) {
    if (!require_name(op))
        return false;
    if (op.target == vm_none)
        return fail(vm_fault::unknown_function, "unknown function " + std::string(name(op)));
    // The entry function counts: with a limit of 1 it may run but not call another function.
    // Natives push no frame and are not counted.
    if (frames_.size() >= limits_.max_call_depth)
        return fail(vm_fault::call_depth, "call depth limit reached: calling " + std::string(name(op)) +
                                              " would nest more than " + count_of(limits_.max_call_depth, "call"));
    enter(op.target, pc_ + 1);
    return true;
}

// return: r00 becomes the function's value, converted to its return type; the frame's locals
// and whatever it left on the stack go.
bool machine::leave() {
    const frame done = frames_.back();
    const vm_function& function = program_.functions[done.function];
    // Return code 0 means no result: r00 is overwritten with nothing, so an older value in it
    // cannot pass for one.
    if (function.result == 0) {
        set(0, vm_value::nothing());
    } else {
        std::optional<vm_type> type = vm_type_of_code(function.result);
        if (!type || *type == vm_type::null)
            return fail(vm_fault::bad_operand, "function " + function.name + " declares return type code " +
                                                   std::to_string(function.result) + ", which names no value type");
        // If r00 has not been written in the run, the value counts as nothing, which fit accepts
        // only when the declared type is nothing too.
        vm_value value = written_[0] ? registers_[0] : vm_value::nothing();
        if (!fit(*type, value))
            return fail(vm_fault::type_mismatch, msg_return(*type, value));
        set(0, std::move(value));
    }
    // The arguments lie below stack_base and stay on the stack; removing them is the caller's job,
    // done with stackpopn.
    if (stack_.size() > done.stack_base)
        stack_.resize(done.stack_base);
    locals_.resize(done.locals_base);
    // For the entry function this is the size of the code, which ends the loop in execute.
    pc_ = done.return_pc;
    frames_.pop_back();
    return true;
}

// A native's result: its text (a string's, or a code reference's name) was built outside the
// run's memory, so a counted copy takes its place.
bool machine::finish_result(vm_value& value) {
    if (value.type() == vm_type::code && !value.is_null())
        value = vm_value::code(vm_counted_text(memory_, std::string(value.text())));
    if (value.type() != vm_type::string)
        return true;
    const std::size_t length = value.text().size();
    if (length > limits_.max_string_bytes)
        return fail(vm_fault::string_too_long,
                    "string too long: " + count_of(length, "byte") + ", more than " + std::to_string(limits_.max_string_bytes));
    charge(length);
    if (length > 0)
        value = vm_value::string(vm_counted_text(memory_, std::string(value.text())));
    return true;
}

// callnative NAME: the native takes its arguments off the stack (the last pushed is the last
// argument) and leaves its result in r00. A forced unwind is no C++ object: the handler that
// lets it go on binds its reference to nothing, which the undefined-behaviour checker would
// report.
__attribute__((no_sanitize("null"))) bool machine::call_native(const vm_op& op) {
    if (!require_name(op))
        return false;
    if (interrupted())
        return fail(vm_fault::interrupted, "interrupted by the host");
    const std::string native(name(op));
    const native_binding* binding = natives_[op.target];
    if (binding == nullptr)
        return fail(vm_fault::unknown_native, msg_unknown_native(native));
    if (!native_mismatches_[op.target].empty())
        return fail(vm_fault::native_mismatch, native_mismatches_[op.target]);
    const std::size_t n = binding->parameters.size();
    const std::size_t available = stack_.size() - floor();
    if (available < n)
        return fail(vm_fault::stack_underflow, "native " + native + " takes " + count_of(n, "argument") + ", but " +
                                                   count_of(available, "value") + (available == 1 ? " is" : " are") +
                                                   " on the stack");
    std::vector<vm_value> arguments(stack_.end() - static_cast<std::ptrdiff_t>(n), stack_.end());
    for (std::size_t i = 0; i < n; ++i)
        if (!fit(binding->parameters[i].type, arguments[i]))
            return fail(vm_fault::type_mismatch, "argument " + std::to_string(i + 1) + " of native " + native +
                                                     " takes " + phrase(binding->parameters[i].type) + ", not " +
                                                     phrase(arguments[i]));
    stack_.resize(stack_.size() - n);

    native_call context(native, arguments, output_);
    vm_value result;
    try {
        result = binding->function(context);
    } catch (abi::__forced_unwind&) {
        throw; // the native ended its thread (pthread_exit, a cancellation): the run ends with it
    } catch (const std::exception& exception) {
        return fail(vm_fault::native_failed, "native " + native + " threw an exception: " + exception.what());
    } catch (...) {
        return fail(vm_fault::native_failed, "native " + native + " threw an exception");
    }
    if (context.failure())
        return fail(vm_fault::native_failed, "native " + native + ": " + *context.failure());
    if (binding->result == vm_type::nothing)
        result = vm_value::nothing();
    else if (!fit(binding->result, result))
        return fail(vm_fault::native_mismatch, "native " + native + " returned " + phrase(result) +
                                                   ", but it is bound to return " + phrase(binding->result));
    if (!finish_result(result))
        return false;
    set(0, std::move(result));
    return true;
}

bool machine::execute() {
    const std::vector<vm_op>& code = program_.code;
    const auto end = static_cast<std::uint32_t>(code.size());
    // Every function ends with its endfunction, so only the code outside functions runs off the
    // end of the code, and so does the entry function's return.
    while (pc_ < end) {
        if (steps_ >= next_poll_ && !poll())
            return false;
        ++steps_;
        const vm_op& op = code[pc_];
        bool ok = true;
        switch (op.code) {
        case opcode::op_beginfunction: // reached only by the code outside functions, which skips it
            pc_ = op.target;
            continue;
        case opcode::op_endfunction:
            return fail(vm_fault::bad_operand, "reaches endfunction without a return");
        case opcode::op_local:
            ok = !op.declares || declare(op, locals_[frames_.back().locals_base + op.target], "local");
            break;
        case opcode::op_global:
        case opcode::op_constant:
            ok = !op.declares || declare(op, globals_[op.target], "global");
            break;
        case opcode::op_stackwritevar: ok = bind_parameter(op); break;
        case opcode::op_pushtype:
            if ((ok = require_name(op))) {
                pending_parent_ = std::string(name(op));
                parent_pending_ = true;
            }
            break;
        case opcode::op_derivetype:
            if ((ok = require_name(op)) && !parent_pending_)
                ok = fail(vm_fault::bad_operand, "derivetype " + std::string(name(op)) + " without a pushtype before it");
            parent_pending_ = false;
            break;
        case opcode::op_stackpopn: ok = pop_arguments(op.bytes[2]); break;
        case opcode::op_loadliteral: ok = load_literal(op); break;
        case opcode::op_copyreg:
            if (const vm_value* value = read(op.bytes[1]))
                set(op.bytes[2], *value);
            else
                ok = false;
            break;
        case opcode::op_loadvar: ok = load_variable(op); break;
        case opcode::op_loadfunc:
            if ((ok = require_name(op)))
                set(op.bytes[2], vm_value::code(vm_counted_text(memory_, std::string(name(op)))));
            break;
        case opcode::op_loadarray: ok = load_array(op); break;
        case opcode::op_writevar: ok = write_variable(op); break;
        case opcode::op_writearray: ok = write_array(op); break;
        case opcode::op_stackpush: ok = push(op.bytes[2]); break;
        case opcode::op_stackpop: ok = pop(op.bytes[2]); break;
        case opcode::op_callnative: ok = call_native(op); break;
        case opcode::op_callfunc:
            if (!call(op))
                return false;
            continue;
        case opcode::op_i2r:
        case opcode::op_neg:
        case opcode::op_not: ok = unary(op); break;
        case opcode::op_and:
        case opcode::op_or: ok = logic(op); break;
        case opcode::op_eq:
        case opcode::op_neq:
        case opcode::op_le:
        case opcode::op_ge:
        case opcode::op_lt:
        case opcode::op_gt: ok = compare(op); break;
        case opcode::op_add:
        case opcode::op_sub:
        case opcode::op_mul:
        case opcode::op_div:
        case opcode::op_mod: ok = arithmetic(op); break;
        case opcode::op_return:
            if (!leave())
                return false;
            continue;
        case opcode::op_label: break;
        case opcode::op_jt:
        case opcode::op_jf: {
            const vm_value* condition = read(op.bytes[2]);
            if (condition == nullptr)
                return false;
            if (condition->type() != vm_type::boolean)
                return fail(vm_fault::type_mismatch, "the condition in " + register_name(op.bytes[2]) + " is " +
                                                         phrase(*condition) + ", not a boolean");
            if (condition->as_boolean() == (op.code == opcode::op_jt)) {
                if (!jump(op))
                    return false;
                continue;
            }
            break;
        }
        case opcode::op_jmp:
            if (!jump(op))
                return false;
            continue;
        }
        if (!ok)
            return false;
        ++pc_;
    }
    return true;
}

bool machine::poll() {
    if (steps_ >= limits_.max_steps)
        return fail(vm_fault::step_limit, msg_step_limit(limits_.max_steps));
    if (interrupted())
        return fail(vm_fault::interrupted, "interrupted by the host");
    next_poll_ = std::min(limits_.max_steps, steps_ + steps_per_poll);
    return true;
}

// Goes over the code twice: first from instruction 0 through the code outside functions, which
// sets up the globals, then through the entry function, which relies on them. A fault in the first
// pass skips the second.
vm_run_result machine::run() {
    vm_run_result result;
    try {
        // Even this may meet the memory limit, so it stands inside the try. running_ is still
        // false then, and the error carries no place.
        globals_.resize(program_.globals.size());
        running_ = true;
        pc_ = 0;
        if (execute()) {
            // Cleared so that a missing or unsuitable entry function is reported without a place:
            // pc_ now lies past the code.
            running_ = false;
            const vm_function* entry = program_.find_function(options_.entry);
            if (entry == nullptr) {
                fail(vm_fault::no_entry, "there is no function " + options_.entry + " to run");
            } else if (entry->parameters != options_.arguments.size()) {
                fail(vm_fault::no_entry, "function " + options_.entry + " takes " +
                                             count_of(entry->parameters, "argument") + ", but the run passes " +
                                             std::to_string(options_.arguments.size()));
            } else {
                // Replaces whatever the first pass left on the stack. The last argument ends on
                // top, where bind_parameter expects slot 1. The count was tested above, but the
                // types are left to the parameter instructions of the entry function.
                stack_.assign(options_.arguments.begin(), options_.arguments.end());
                running_ = true;
                // The distance from the first function gives the entry's index. Its return address
                // is the size of the code, so its return ends the second execute.
                enter(static_cast<std::uint32_t>(entry - program_.functions.data()),
                      static_cast<std::uint32_t>(program_.code.size()));
                if (execute())
                    result.result = registers_[0];
            }
        }
    } catch (const vm_memory_exhausted&) {
        // The handlers have unwound by now, but pc_ still stands at the instruction that asked for
        // memory. The message is ordinary heap text, so it needs no room under the limit that was
        // just reached.
        fail(vm_fault::memory_limit, msg_memory_limit(limits_.max_memory));
    } catch (const std::bad_alloc&) {
        fail(vm_fault::out_of_memory, "out of memory");
    }
    result.error = std::move(error_);
    result.steps = steps_;
    result.memory = memory_->peak();
    return result;
}

} // namespace

diagnostic vm_diagnostic(const vm_error& error) {
    diagnostic d;
    d.origin = diagnostic_origin::program;
    d.message = error.message;
    if (error.fault == vm_fault::invalid_image) {
        d.code = diagnostic_code::invalid_image;
        return d;
    }
    d.code = diagnostic_code::runtime_error;
    d.subject = error.where;
    // Without a place, nothing places the error further.
    if (error.where.empty())
        return d;
    if (!error.statement.empty())
        d.continuation.push_back("at: " + error.statement);
    else if (error.instruction != vm_none && !error.listed)
        d.continuation.push_back("at instruction " + std::to_string(error.instruction));
    return d;
}

std::string vm_format_error(const vm_error& error) { return render_text(vm_diagnostic(error)); }

std::string_view vm_fault_name(vm_fault fault) {
    switch (fault) {
    case vm_fault::invalid_image: return "invalid-image";
    case vm_fault::no_entry: return "no-entry";
    case vm_fault::type_mismatch: return "type-mismatch";
    case vm_fault::division_by_zero: return "division-by-zero";
    case vm_fault::index_out_of_range: return "index-out-of-range";
    case vm_fault::unknown_function: return "unknown-function";
    case vm_fault::unknown_native: return "unknown-native";
    case vm_fault::native_mismatch: return "native-mismatch";
    case vm_fault::native_failed: return "native-failed";
    case vm_fault::unknown_variable: return "unknown-variable";
    case vm_fault::constant_write: return "constant-write";
    case vm_fault::step_limit: return "step-limit";
    case vm_fault::call_depth: return "call-depth";
    case vm_fault::stack_overflow: return "stack-overflow";
    case vm_fault::stack_underflow: return "stack-underflow";
    case vm_fault::string_too_long: return "string-too-long";
    case vm_fault::unset_register: return "unset-register";
    case vm_fault::missing_label: return "missing-label";
    case vm_fault::missing_name: return "missing-name";
    case vm_fault::bad_operand: return "bad-operand";
    case vm_fault::out_of_memory: return "out-of-memory";
    case vm_fault::memory_limit: return "memory-limit";
    case vm_fault::interrupted: return "interrupted";
    }
    return "unknown";
}

vm_run_result vm_run(const vm_program& program, const native_registry& natives, const vm_run_options& options) {
    machine m(program, natives, options);
    return m.run();
}

vm_run_result vm_run_bytes(std::string_view bytes, const native_registry& natives, const vm_run_options& options) {
    vm_load_result loaded = vm_load(bytes);
    if (!loaded.program) {
        vm_run_result result;
        result.error = vm_error{vm_fault::invalid_image, std::move(loaded.error), {}, vm_none, {}, false, {}};
        return result;
    }
    return vm_run(*loaded.program, natives, options);
}

} // namespace morvane
