// Statements of function bodies: set, call, if/elseif/else, loop/exitwhen and return. Each
// statement that evaluates an expression opens a short-circuit context around it, so that the
// and/or inside it have somewhere to record their jumps; only if conditions are type-checked.
#include "codegen/compile_visitor.hpp"

namespace morvane {

// Writes nothing: the target's type becomes result_type (the array's own type for an element).
void compile_visitor::visit_lvalue(ast_lvalue& node) {
    if (const symbol* target = require_symbol(&node, node.name, symbol_kinds::variable))
        result_type_ = target->type_code;
}

// Variable target:            Element target:
//   code of the value           code of the value
//   writevar rV , "name"        stackpush rV
//                               code of the index (no context, no expected type)
//                               stackpop rR              (rR differs from rI)
//                               writearray rR , "name" , rI
// The context closes after the expected type is popped, so only an integer literal or a value
// parenthesised as a whole is converted for a real target.
void compile_visitor::visit_set(ast_set& node) {
    node.target->accept(*this);
    open_bool_context();
    type_context_.push_back(result_type_);
    node.value->accept(*this);
    type_context_.pop_back();
    close_bool_context();
    std::uint8_t value = result_register_;

    if (!node.target->index) {
        writing_for(node.target->name_span);
        emit_writevar(value, node.target->name);
    } else {
        emit_stackpush(value);
        node.target->index->accept(*this);
        std::uint8_t index = result_register_;
        std::uint8_t reg = differing_register(take_register(), index);
        emit_stackpop(reg);
        writing_for(node.target->name_span);
        emit_writearray(reg, node.target->name, index);
    }
    clear_result();
}

// The call's code; its result stays in r00 unread.
void compile_visitor::visit_call(ast_call& node) {
    node.call->accept(*this);
    clear_result();
}

//   code of the condition        (skip label S, then its context label, then end label E)
//   jf rC , S
//   the branch's statements
//   jmp E
//   label S
//   per elseif: code of its condition (its context label, then its skip label S'),
//               jf rC , S', statements, jmp E, label S'
//   else: statements, jmp E
//   label E
void compile_visitor::visit_if(ast_if& node) {
    auto compile_condition = [this](ast_expression& condition) {
        condition.accept(*this);
        check_type(&condition, result_type_, type_codes::boolean);
        close_bool_context();
    };

    std::uint32_t skip = take_label();
    open_bool_context();
    on_if(*node.then_part->condition);
    compile_condition(*node.then_part->condition);
    std::uint32_t end = take_label();
    emit_jf(result_register_, static_cast<std::int32_t>(skip));
    for (auto& statement : node.then_part->statements)
        statement->accept(*this);
    emit_jmp_then_label(static_cast<std::int32_t>(end), static_cast<std::int32_t>(skip));

    for (auto& branch : node.elseif_parts) {
        open_bool_context();
        on_elseif(*branch->condition);
        compile_condition(*branch->condition);
        std::uint32_t branch_skip = take_label();
        emit_jf(result_register_, static_cast<std::int32_t>(branch_skip));
        for (auto& statement : branch->statements)
            statement->accept(*this);
        emit_jmp_then_label(static_cast<std::int32_t>(end), static_cast<std::int32_t>(branch_skip));
    }

    if (node.else_part) {
        on_else();
        for (auto& statement : node.else_part->statements)
            statement->accept(*this);
        emit_jmp(static_cast<std::int32_t>(end));
    }
    on_endif();
    emit_label(static_cast<std::int32_t>(end));
    clear_result();
}

//   label B
//   the statements (exitwhen jumps to X)
//   jmp B
//   label X
void compile_visitor::visit_loop(ast_loop& node) {
    std::uint32_t start = take_label();
    std::uint32_t exit = take_label();
    loop_exits_.push_back(exit);
    emit_label(static_cast<std::int32_t>(start));
    for (auto& statement : node.statements)
        statement->accept(*this);
    on_endloop();
    emit_jmp_then_label(static_cast<std::int32_t>(start), static_cast<std::int32_t>(exit));
    loop_exits_.pop_back();
    clear_result();
}

//   code of the condition
//   jt rC , X          (X: the innermost loop's exit; no jump outside every loop)
void compile_visitor::visit_exitwhen(ast_exitwhen& node) {
    open_bool_context();
    node.condition->accept(*this);
    close_bool_context();
    if (!loop_exits_.empty())
        emit_jt(result_register_, static_cast<std::int32_t>(loop_exits_.back()));
    clear_result();
}

//   [code of the value, expecting the function's return type]
//   [copyreg rV , r00]
//   return
void compile_visitor::visit_return(ast_return& node) {
    std::uint8_t expected = type_codes::unknown;
    if (!active_function_.empty()) {
        const symbol* function = require_symbol(&node, active_function_, symbol_kinds::function);
        if (function != nullptr && function->kind == symbol_kinds::function)
            expected = function->type_code;
    }
    if (node.value) {
        open_bool_context();
        type_context_.push_back(expected);
        node.value->accept(*this);
        type_context_.pop_back();
        close_bool_context();
        emit_copyreg(result_register_, 0);
    }
    emit_return();
    clear_result();
}

} // namespace morvane
