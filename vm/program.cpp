// Loading: the image reader's records become vm_ops with their names, labels, variables and
// callees resolved; the container's listings become per-function statement tables.
#include "vm/program.hpp"

#include <unordered_set>

#include "formats/image.hpp"
#include "formats/output_container.hpp"

namespace morvane {

// Turns stored bytecode into a vm_program that is ready to run. vm_load chooses between a
// container and a bare image, and the container path loads its inner image first, then adds
// statement tables and native declarations. For an image, find_functions sets the owner table and
// the function bounds, so it has to succeed before resolve_names and resolve_labels, which index
// by them. References are indexes, with vm_none for one that is absent or unresolved, and a failed
// load returns a reason in place of a program. vm_locate reads the finished tables to describe an
// instruction in messages.
const vm_function* vm_program::find_function(std::string_view name) const {
    auto it = function_index.find(name);
    return it == function_index.end() ? nullptr : &functions[it->second];
}

// The op has to come from this program, because its name is an index into this program's name
// table. The view points at text held by that table and does not outlive it.
std::string_view vm_program::name_of(const vm_op& op) const {
    return op.name == vm_none ? std::string_view() : names[op.name].text();
}

namespace {

std::string at(std::uint32_t index) { return "instruction " + std::to_string(index); }

std::string_view mnemonic(const vm_op& op) { return asm_instruction(op.code).mnemonic; }

bool is_jump(opcode code) { return code == opcode::op_jt || code == opcode::op_jf || code == opcode::op_jmp; }

bool uses_variable(opcode code) {
    return code == opcode::op_loadvar || code == opcode::op_writevar || code == opcode::op_loadarray ||
           code == opcode::op_writearray;
}

// The functions, each from its beginfunction to its endfunction, and the instructions that may
// only stand inside a function or only outside one. Returns the reason when the shape is wrong.
std::string find_functions(const decoded_image& image, vm_program& program) {
    // Holds the index of the function being read, or vm_none between functions, so it tells both
    // whether an instruction is inside a function and inside which one.
    std::uint32_t open = vm_none;
    std::vector<std::uint32_t> starts;
    program.owner.assign(program.code.size(), vm_none);
    for (std::uint32_t i = 0; i < program.code.size(); ++i) {
        const vm_op& op = program.code[i];
        const bool inside = open != vm_none;
        switch (op.code) {
        case opcode::op_beginfunction:
            if (inside)
                return at(i) + ": beginfunction inside function " + program.functions[open].name;
            if (op.name == vm_none)
                return at(i) + ": beginfunction has no name";
            // The index is taken before the push, so it is that of the entry added next. The end
            // stays 0 until the matching endfunction fills it in.
            open = static_cast<std::uint32_t>(program.functions.size());
            program.functions.push_back({std::string(program.name_of(op)), i, 0, op.bytes[2], 0, false, {}, {}});
            starts.push_back(i);
            break;
        case opcode::op_endfunction:
            if (!inside)
                return at(i) + ": endfunction outside any function";
            program.functions[open].end = i;
            // The endfunction still belongs to the function it closes. Its owner is written before
            // open is cleared, and the continue skips the shared assignment below, which would
            // overwrite it with vm_none.
            program.owner[i] = open;
            open = vm_none;
            continue;
        // Refusing local and stackwritevar outside a function lets resolve_names use their owner
        // as an index without testing for vm_none.
        case opcode::op_local:
        case opcode::op_stackwritevar:
        case opcode::op_return:
            if (!inside)
                return at(i) + ": " + std::string(mnemonic(op)) + " outside any function";
            break;
        case opcode::op_global:
        case opcode::op_constant:
        case opcode::op_pushtype:
        case opcode::op_derivetype:
            if (inside)
                return at(i) + ": " + std::string(mnemonic(op)) + " inside function " + program.functions[open].name;
            break;
        default: break;
        }
        // A beginfunction arrives here with open already set, so it is owned by the function it
        // starts.
        program.owner[i] = open;
    }
    if (open != vm_none)
        return "function " + program.functions[open].name + " (" + at(program.functions[open].begin) +
               ") has no endfunction";
    // The starts were collected in code order, so the image's table has to match in count, values
    // and order.
    if (starts != image.functions)
        return "the function table does not list exactly the beginfunction instructions";
    return {};
}

// Replays the compiler's symbol bookkeeping in text order (see program.hpp): which declarations
// declare, which function a name calls, which slot a variable use reaches.
void resolve_names(vm_program& program) {
    std::unordered_set<std::string, name_hasher, std::equal_to<>> taken; // globals, functions and types accepted so far
    name_map<std::uint32_t> global_slots;
    std::vector<name_map<std::uint32_t>> local_slots(program.functions.size());

    // This pass handles declarations only. It finishes before any use is resolved, so a call or a
    // variable use can reach a declaration that stands later in the code.
    for (std::uint32_t i = 0; i < program.code.size(); ++i) {
        vm_op& op = program.code[i];
        const std::string name(program.name_of(op));
        const std::uint32_t f = program.owner[i];
        const bool named = op.name != vm_none;
        switch (op.code) {
        case opcode::op_beginfunction:
            // The first taker of a name wins. If a global or an earlier function already has it,
            // this function keeps its code and bounds but gets no index entry, so no callfunc
            // resolves to it.
            if (taken.insert(name).second) {
                program.functions[f].accepted = true;
                program.function_index.emplace(name, f);
            }
            // Set for refused functions too. A function from 3 to 7 gives 8, and a function that
            // ends the code gives the code size, one past the last instruction.
            op.target = program.functions[f].end + 1;
            break;
        case opcode::op_derivetype:
            if (named)
                taken.insert(name);
            break;
        case opcode::op_global:
        case opcode::op_constant:
            // The insert has to stay last in this test because it claims the name. A declaration
            // with no name or with type code 0 stops before it and leaves the name free for a
            // later one.
            if (named && op.bytes[2] != 0 && taken.insert(name).second) {
                auto [slot, fresh] = global_slots.emplace(name, static_cast<std::uint32_t>(program.globals.size()));
                if (fresh)
                    program.globals.push_back(name);
                op.declares = true;
                op.scope = vm_scope::global;
                op.target = slot->second;
            }
            break;
        case opcode::op_stackwritevar:
        case opcode::op_local: {
            // Counted even when the declaration is refused below: two stackwritevar lines with the
            // same name give 2 parameters but one slot.
            if (op.code == opcode::op_stackwritevar)
                ++program.functions[f].parameters;
            auto& locals = local_slots[f];
            // Only names taken so far count, so a global declared further down does not stop this
            // local. Local names never enter taken, so they block neither later globals nor the
            // locals of other functions.
            if (named && op.bytes[2] != 0 && !taken.contains(name) && !locals.contains(name)) {
                auto& slots = program.functions[f].locals;
                // Parameters and locals share one numbering. A parameter a followed by a local b
                // get slots 0 and 1, which are also their positions in the function's list of
                // names.
                locals.emplace(name, static_cast<std::uint32_t>(slots.size()));
                op.declares = true;
                op.scope = vm_scope::local;
                op.target = static_cast<std::uint32_t>(slots.size());
                slots.push_back(name);
            }
            break;
        }
        default: break;
        }
    }

    name_map<std::uint32_t> natives;
    for (std::uint32_t i = 0; i < program.code.size(); ++i) {
        vm_op& op = program.code[i];
        if (op.name == vm_none)
            continue;
        const std::string name(program.name_of(op));
        if (uses_variable(op.code)) {
            const std::uint32_t f = program.owner[i];
            if (f != vm_none) {
                // Locals are searched before globals, and the map is complete by now, so a use
                // above the local's own declaration still reaches the local. A name found in
                // neither map keeps scope none and target vm_none.
                if (auto it = local_slots[f].find(name); it != local_slots[f].end()) {
                    op.scope = vm_scope::local;
                    op.target = it->second;
                    continue;
                }
            }
            if (auto it = global_slots.find(name); it != global_slots.end()) {
                op.scope = vm_scope::global;
                op.target = it->second;
            }
        } else if (op.code == opcode::op_callfunc) {
            if (auto it = program.function_index.find(name); it != program.function_index.end())
                op.target = it->second;
        } else if (op.code == opcode::op_callnative) {
            // Natives are numbered by first call: calls to A, B and A get targets 0, 1 and 0, with
            // two names stored.
            auto [it, fresh] = natives.emplace(name, static_cast<std::uint32_t>(program.native_names.size()));
            if (fresh)
                program.native_names.push_back(name);
            op.target = it->second;
        }
    }
}

// A jump reaches its label only inside its own function (or, outside functions, outside them).
void resolve_labels(vm_program& program) {
    for (std::uint32_t i = 0; i < program.code.size(); ++i) {
        vm_op& op = program.code[i];
        if (!is_jump(op.code) || op.label == vm_none)
            continue;
        // A label in function 0 is no target for a jump in function 1, which keeps vm_none.
        // Outside functions both owners are vm_none and so compare equal.
        auto it = program.label_positions.find(op.label);
        if (it != program.label_positions.end() && program.owner[it->second] == program.owner[i])
            op.target = it->second;
    }
}

// The result is a view into the record's text, so a caller that keeps it has to copy it, as
// attach_listing does.
std::string_view trim_record_source(std::string_view source) {
    while (!source.empty() && source.front() == '\t')
        source.remove_prefix(1);
    while (!source.empty() && (source.back() == '\n' || source.back() == '\r'))
        source.remove_suffix(1);
    return source;
}

// The listing belongs to the latest declaration of the name, which is the last function of that
// name in the code. It is used only when its records tile the function's instructions exactly:
// one assembly line is one instruction, counted from 0 at the beginfunction.
void attach_listing(vm_program& program, const std::string& name, const record_list& records) {
    vm_function* function = nullptr;
    for (vm_function& candidate : program.functions)
        if (candidate.name == name)
            function = &candidate;
    if (function == nullptr || records.empty())
        return;
    // For a function from 10 to 14, records (0, 2), (2, 0) and (2, 3) move next to 2, 2 and 5,
    // which equals 14 - 10 + 1. A gap, an overlap or a short total rejects the whole listing.
    std::uint32_t next = 0;
    for (const statement_record& record : records) {
        if (record.first_line != next)
            return;
        next += record.line_count;
    }
    if (next != function->end - function->begin + 1)
        return;
    // All checks are done by now, so a function never gets part of a listing. Records that cover
    // no instruction pass the checks but are dropped, since no instruction could be located in
    // them.
    for (const statement_record& record : records)
        if (record.line_count > 0)
            function->statements.push_back(
                {record.first_line, record.line_count, std::string(trim_record_source(record.source))});
}

// Words are compared with vm_type_name, so changing a name there also changes which header words
// are recognised here.
std::optional<vm_type> native_type_of_word(std::string_view word) {
    if (word == "nothing")
        return vm_type::nothing;
    for (vm_type type : {vm_type::code, vm_type::integer, vm_type::real, vm_type::string, vm_type::handle,
                         vm_type::boolean})
        if (word == vm_type_name(type))
            return type;
    // A type that the script declares is a handle; a name that names no type is refused by the
    // compiler before the native could be called, so its guess does not matter.
    return vm_type::handle;
}

// A native's listing is its one header record: "[constant ]native function NAME takes
// nothing|TYPE NAME[,TYPE NAME]... returns TYPE|nothing".
std::optional<vm_declared_native> parse_native_header(const std::string& name, const record_list& records) {
    // When this returns nothing, vm_load_container treats the records as a function's listing
    // instead.
    if (records.size() != 1 || records[0].line_count != 0)
        return std::nullopt;
    std::string_view line = trim_record_source(records[0].source);
    if (line.starts_with("constant "))
        line.remove_prefix(9);
    const std::string prefix = "native function " + name + " takes ";
    if (!line.starts_with(prefix))
        return std::nullopt;
    line.remove_prefix(prefix.size());
    // For "integer a,real b returns boolean", the text before the match gives the parameter types
    // integer and real, and the text 9 characters after its start gives the result boolean.
    const std::size_t returns = line.rfind(" returns ");
    if (returns == std::string_view::npos)
        return std::nullopt;
    vm_declared_native declaration;
    declaration.result = native_type_of_word(line.substr(returns + 9)).value_or(vm_type::handle);
    std::string_view parameters = line.substr(0, returns);
    if (parameters == "nothing")
        return declaration;
    while (!parameters.empty()) {
        // With no comma left, the substr takes the whole rest and parameters becomes empty, which
        // ends the loop.
        const std::size_t comma = parameters.find(',');
        std::string_view parameter = parameters.substr(0, comma);
        parameters = comma == std::string_view::npos ? std::string_view() : parameters.substr(comma + 1);
        declaration.parameters.push_back(*native_type_of_word(parameter.substr(0, parameter.find(' '))));
    }
    return declaration;
}

vm_load_result fail(std::string reason) { return {std::nullopt, std::move(reason)}; }

} // namespace

vm_load_result vm_load_image(std::string_view bytes) {
    image_read_result read = asm_read_image(bytes);
    if (!read.ok())
        return fail(read.error);
    const decoded_image& image = read.image;

    // Names keep their table order, because each op refers to its name by position.
    vm_program program;
    for (const image_name& entry : image.names)
        program.names.push_back(vm_value::string(entry.name));
    // If a label number occurs twice, emplace keeps the first position.
    for (const image_label& label : image.labels)
        program.label_positions.emplace(label.number, label.instruction);
    program.code.reserve(image.code.size());
    for (const image_instruction& instruction : image.code) {
        vm_op op;
        op.code = instruction.info->code;
        op.bytes = {instruction.byte(0), instruction.byte(1), instruction.byte(2)};
        op.word = instruction.word();
        op.name = instruction.name_entry;
        // The reference entry gives a label number, not a position; resolve_labels later turns the
        // number into an instruction.
        if (instruction.label_entry != no_entry)
            op.label = image.label_references[instruction.label_entry].number;
        program.code.push_back(op);
    }
    if (std::string reason = find_functions(image, program); !reason.empty())
        return fail(reason);
    resolve_names(program);
    resolve_labels(program);
    return {std::move(program), {}};
}

vm_load_result vm_load_container(std::string_view bytes) {
    std::string error;
    std::optional<container_contents> contents = read_container(bytes, error);
    if (!contents)
        return fail(error);
    if (contents->image.empty())
        return fail("the container holds no image (the assembler failed)");
    // The image goes first because attach_listing needs the function bounds. If it fails, its
    // reason is passed on unchanged.
    vm_load_result loaded = vm_load_image(contents->image);
    if (!loaded.program)
        return loaded;
    loaded.program->listed = true;
    for (const auto& [name, records] : contents->functions) {
        if (auto declaration = parse_native_header(name, records))
            loaded.program->declared_natives.emplace(name, std::move(*declaration));
        else
            attach_listing(*loaded.program, name, records);
    }
    return loaded;
}

vm_load_result vm_load(std::string_view bytes) {
    if (bytes.starts_with("1oaf"))
        return vm_load_container(bytes);
    return vm_load_image(bytes);
}

vm_location vm_locate(const vm_program& program, std::uint32_t instruction) {
    vm_location location;
    if (instruction >= program.code.size())
        return location;
    const std::uint32_t f = program.owner[instruction];
    if (f != vm_none) {
        const vm_function& function = program.functions[f];
        location.where = "function " + function.name;
        location.function = f;
        const std::uint32_t offset = instruction - function.begin;
        for (std::uint32_t i = 0; i < function.statements.size(); ++i) {
            const vm_statement& statement = function.statements[i];
            if (offset >= statement.first && offset - statement.first < statement.count) {
                location.statement = statement.source;
                location.statement_index = i;
            }
        }
        return location;
    }
    // Outside functions, the code of a global's initial value follows its declaration line.
    for (std::uint32_t i = instruction + 1; i-- > 0;) {
        if (program.owner[i] != vm_none)
            continue;
        const vm_op& op = program.code[i];
        if (op.code == opcode::op_global || op.code == opcode::op_constant) {
            location.where = "the initial value of global " + std::string(program.name_of(op));
            return location;
        }
        if (op.code == opcode::op_pushtype || op.code == opcode::op_derivetype)
            break;
    }
    location.where = "the code outside functions";
    return location;
}

} // namespace morvane
