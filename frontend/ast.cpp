// Node constructors and the accept dispatch.
#include "frontend/ast.hpp"

#include "frontend/ast_visitor.hpp"
#include "support/literal_values.hpp"

namespace morvane {

ast_script::ast_script(statement_list declarations_) : declarations(std::move(declarations_)) {}
void ast_script::accept(ast_visitor& visitor) { visitor.visit_script(*this); }

ast_globals::ast_globals(variable_list variables_) : variables(std::move(variables_)) {}
void ast_globals::accept(ast_visitor& visitor) { visitor.visit_globals(*this); }

ast_type::ast_type(std::string name_, std::string parent_) : name(std::move(name_)), parent(std::move(parent_)) {}
void ast_type::accept(ast_visitor& visitor) { visitor.visit_type(*this); }

ast_variable::ast_variable(bool is_array_, bool is_parameter_, std::string type_name_, std::string name_,
                           expression_ptr initial_value_)
    : is_array(is_array_), is_parameter(is_parameter_), type_name(std::move(type_name_)), name(std::move(name_)),
      initial_value(std::move(initial_value_)) {}
void ast_variable::accept(ast_visitor& visitor) { visitor.visit_variable(*this); }

ast_function::ast_function(bool is_native_, bool is_constant_, std::string name_, variable_list parameters_,
                           std::optional<std::string> return_type_, variable_list locals_,
                           statement_list statements_)
    : is_native(is_native_), is_constant(is_constant_), name(std::move(name_)), parameters(std::move(parameters_)),
      return_type(std::move(return_type_)), locals(std::move(locals_)), statements(std::move(statements_)) {}
void ast_function::accept(ast_visitor& visitor) { visitor.visit_function(*this); }

if_branch::if_branch(expression_ptr condition_, statement_list statements_)
    : condition(std::move(condition_)), statements(std::move(statements_)) {}

ast_if::ast_if(std::unique_ptr<if_branch> then_part_, std::vector<std::unique_ptr<if_branch>> elseif_parts_,
               std::unique_ptr<if_branch> else_part_)
    : then_part(std::move(then_part_)), elseif_parts(std::move(elseif_parts_)), else_part(std::move(else_part_)) {}
void ast_if::accept(ast_visitor& visitor) { visitor.visit_if(*this); }

ast_loop::ast_loop(statement_list statements_) : statements(std::move(statements_)) {}
void ast_loop::accept(ast_visitor& visitor) { visitor.visit_loop(*this); }

ast_exitwhen::ast_exitwhen(expression_ptr condition_) : condition(std::move(condition_)) {}
void ast_exitwhen::accept(ast_visitor& visitor) { visitor.visit_exitwhen(*this); }

ast_return::ast_return(expression_ptr value_) : value(std::move(value_)) {}
void ast_return::accept(ast_visitor& visitor) { visitor.visit_return(*this); }

ast_functioncall::ast_functioncall(std::string name_, expression_list arguments_)
    : name(std::move(name_)), arguments(std::move(arguments_)) {}
void ast_functioncall::accept(ast_visitor& visitor) { visitor.visit_functioncall(*this); }

ast_call::ast_call(std::unique_ptr<ast_functioncall> call_) : call(std::move(call_)) {}
void ast_call::accept(ast_visitor& visitor) { visitor.visit_call(*this); }

ast_lvalue::ast_lvalue(std::string name_, expression_ptr index_) : name(std::move(name_)), index(std::move(index_)) {}
void ast_lvalue::accept(ast_visitor& visitor) { visitor.visit_lvalue(*this); }

ast_set::ast_set(std::unique_ptr<ast_lvalue> target_, expression_ptr value_)
    : target(std::move(target_)), value(std::move(value_)) {}
void ast_set::accept(ast_visitor& visitor) { visitor.visit_set(*this); }

ast_binary::ast_binary(binary_op op_, expression_ptr left_, expression_ptr right_)
    : op(op_), left(std::move(left_)), right(std::move(right_)) {}
void ast_binary::accept(ast_visitor& visitor) { visitor.visit_binary(*this); }

ast_unary::ast_unary(unary_op op_, expression_ptr operand_) : op(op_), operand(std::move(operand_)) {}
void ast_unary::accept(ast_visitor& visitor) { visitor.visit_unary(*this); }

ast_parenthesisexpression::ast_parenthesisexpression(expression_ptr inner_) : inner(std::move(inner_)) {}
void ast_parenthesisexpression::accept(ast_visitor& visitor) { visitor.visit_parenthesisexpression(*this); }

ast_rvalue::ast_rvalue(rvalue_kind kind_, std::string token) : kind(kind_), text(token) {
    switch (kind) {
    case rvalue_kind::boolean_literal:
        value.boolean = boolean_literal_value(text);
        break;
    case rvalue_kind::integer_literal:
        value.integer = integer_literal_value(text);
        break;
    case rvalue_kind::real_literal:
        value.real = real_literal_value(text);
        break;
    case rvalue_kind::string_literal:
    case rvalue_kind::function_reference:
        name = std::move(token);
        break;
    case rvalue_kind::null_literal:
    case rvalue_kind::variable:
    case rvalue_kind::array_element:
        break;
    }
}

ast_rvalue::ast_rvalue(std::string name_, expression_ptr index_)
    : kind(index_ ? rvalue_kind::array_element : rvalue_kind::variable), text(name_), name(std::move(name_)),
      index(std::move(index_)) {}
void ast_rvalue::accept(ast_visitor& visitor) { visitor.visit_rvalue(*this); }

} // namespace morvane

namespace morvane {

// The arena aligns a node's room for these; a node class needing more would need a larger
// alignment there.
static_assert(alignof(ast_script) <= node_arena::alignment && alignof(ast_globals) <= node_arena::alignment &&
              alignof(ast_type) <= node_arena::alignment && alignof(ast_variable) <= node_arena::alignment &&
              alignof(ast_function) <= node_arena::alignment && alignof(if_branch) <= node_arena::alignment &&
              alignof(ast_if) <= node_arena::alignment && alignof(ast_loop) <= node_arena::alignment &&
              alignof(ast_exitwhen) <= node_arena::alignment && alignof(ast_return) <= node_arena::alignment &&
              alignof(ast_functioncall) <= node_arena::alignment && alignof(ast_call) <= node_arena::alignment &&
              alignof(ast_lvalue) <= node_arena::alignment && alignof(ast_set) <= node_arena::alignment &&
              alignof(ast_binary) <= node_arena::alignment && alignof(ast_unary) <= node_arena::alignment &&
              alignof(ast_parenthesisexpression) <= node_arena::alignment &&
              alignof(ast_rvalue) <= node_arena::alignment);

} // namespace morvane
