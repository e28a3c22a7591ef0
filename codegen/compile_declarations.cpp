// Declarations: scripts, globals blocks, type declarations, variables, and functions with the
// frame lines around their bodies. Also the visitor's construction, the steps that begin and
// end a script, and its hooks, which do nothing here.
#include "codegen/compile_visitor.hpp"

#include <utility>

namespace morvane {

compile_visitor::compile_visitor(diagnostic_sink& sink, std::string* assembly_target)
    : symbols_(sink), assembly_target_(assembly_target) {}

void compile_visitor::begin_script(std::size_t index, parse_context& context, std::size_t) {
    errors_.clear();
    writing_for({});
    parse_context_ref_ = &context;
    symbols_.set_script(index);
    symbols_.hold_refusals();
}

error_list compile_visitor::take_diagnostics() {
    symbols_.release_refusals();
    return std::exchange(errors_, error_list{});
}

void compile_visitor::on_if(ast_expression&) {}
void compile_visitor::on_elseif(ast_expression&) {}
void compile_visitor::on_else() {}
void compile_visitor::on_endif() {}
void compile_visitor::on_local(ast_variable&) {}
void compile_visitor::on_endfunction() {}
void compile_visitor::on_endloop() {}

void compile_visitor::visit_script(ast_script& node) {
    forget_walks();
    for (auto& declaration : node.declarations)
        declaration->accept(*this);
}

void compile_visitor::visit_globals(ast_globals& node) {
    for (auto& variable : node.variables)
        variable->accept(*this);
    clear_result();
}

// pushtype "parent"
// derivetype "name"
// Both lines stand even when the registration is refused.
void compile_visitor::visit_type(ast_type& node) {
    writing_for(node.span); // the parent has no span of its own
    emit_pushtype(node.parent);
    writing_for(node.name_span);
    emit_derivetype(node.name);
    symbols_.register_type(node.name, node.parent, node.name_span);
    clear_result();
}

// A parameter only reports its type code in result_type; visit_function writes its line.
// Otherwise:
//   local|constant|global type , "name"
//   [code of the initial value, in a short-circuit context of its own]
//   [writevar rV , "name"]
// The declaration line stands even when the registration is refused.
void compile_visitor::visit_variable(ast_variable& node) {
    std::uint8_t code = symbols_.type_code_of(node.is_array ? node.type_name + " array" : node.type_name).code;
    if (node.is_parameter) {
        result_type_ = code;
        return;
    }
    writing_for(node.name_span);
    if (node.is_local)
        emit_local(code, node.name);
    else if (node.is_constant)
        emit_constant(code, node.name);
    else
        emit_global(code, node.name);
    symbols_.register_variable(node.name, node.is_array, node.type_name, code, node.name_span);

    if (node.initial_value) {
        open_bool_context();
        type_context_.push_back(scalar_type(code));
        node.initial_value->accept(*this);
        type_context_.pop_back();
        close_bool_context();
        writing_for(node.name_span);
        emit_writevar(result_register_, node.name);
    }
    clear_result();
}

// A native writes nothing. A function:
//   beginfunction "name" , return type
//   stackwritevar type , rSLOT , "parameter"     one per parameter, in declaration order
//   local ... (with its initial value's code)     one per local
//   the statements
//   loadliteral void , 0, r00
//   return
//   endfunction, and an empty line
// so that every path that falls off the end returns, with r00 holding 0.
void compile_visitor::visit_function(ast_function& node) {
    forget_walks();
    std::vector<std::uint8_t> parameter_types;
    parameter_types.reserve(node.parameters.size());
    for (auto& parameter : node.parameters) {
        parameter->accept(*this);
        parameter_types.push_back(result_type_);
    }
    std::uint8_t return_type = node.return_type ? symbols_.type_code_of(*node.return_type).code : type_codes::void_type;
    symbols_.register_function(node.name, node.is_constant, node.is_native, parameter_types, return_type,
                              node.name_span);
    if (node.is_native)
        return; // result_type keeps the last parameter's code: nothing follows for a native

    writing_for(node.name_span);
    emit_beginfunction(node.name, return_type);
    symbols_.enter_scope();
    if (!active_function_.empty()) {
        report_at(&node, diagnostic_code::internal_error, "active_function was not empty when reaching a new function");
    }
    active_function_ = node.name;

    // The caller pushes the arguments in order, so the last one is on top: slot 1. The i-th of
    // n parameters (from 1) has slot n - i + 1, and the first one slot n. A slot past the byte
    // cannot be written: the function is refused and those lines are left out.
    std::size_t count = node.parameters.size();
    if (count > max_frame_count) {
        report_at(&node, diagnostic_code::too_many_parameters, "function ", node.name,
                  " takes more than 255 parameters");
    }
    for (std::size_t i = 0; i < count; ++i) {
        ast_variable& parameter = *node.parameters[i];
        std::size_t slot = count - i;
        writing_for(parameter.name_span);
        if (slot <= max_frame_count)
            emit_stackwritevar(parameter_types[i], static_cast<std::uint8_t>(slot), parameter.name);
        symbols_.register_variable(parameter.name, parameter.is_array, parameter.type_name, parameter_types[i],
                                    parameter.name_span);
    }

    for (auto& local : node.locals) {
        on_local(*local);
        local->accept(*this);
    }
    for (auto& statement : node.statements)
        statement->accept(*this);

    active_function_.clear();
    symbols_.recycle(symbols_.leave_scope());
    on_endfunction();

    emit_zero_free_loadliteral(type_codes::void_type, 0, "0");
    emit_return();
    emit_endfunction();
    clear_result();
}

} // namespace morvane
