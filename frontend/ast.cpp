// The accept dispatch, and the constructors of the nodes made once per declaration or block;
// those made per expression and statement are inline in ast.hpp, where the parser builds them.
#include "frontend/ast.hpp"

#include "frontend/ast_visitor.hpp"

#include <type_traits>

namespace morvane {

void release_tree(AST* node) noexcept {
    if (node == nullptr)
        return;
    tree_share* tree = node->tree();
    if (tree == nullptr)
        return;
    // The share is copied out first: the node lies in one of the blocks it releases.
    tree_share blocks = *tree;
    blocks.release();
}

ast_script::ast_script(statement_list declarations_) : declarations(declarations_) {}
void ast_script::accept(ast_visitor& visitor) { visitor.visit_script(*this); }

ast_globals::ast_globals(variable_list variables_) : variables(variables_) {}
void ast_globals::accept(ast_visitor& visitor) { visitor.visit_globals(*this); }

ast_type::ast_type(node_text name_, node_text parent_) : name(name_), parent(parent_) {}
void ast_type::accept(ast_visitor& visitor) { visitor.visit_type(*this); }

void ast_variable::accept(ast_visitor& visitor) { visitor.visit_variable(*this); }

ast_function::ast_function(bool is_native_, bool is_constant_, node_text name_, variable_list parameters_,
                           std::optional<node_text> return_type_, variable_list locals_,
                           statement_list statements_)
    : is_native(is_native_), is_constant(is_constant_), name(name_), parameters(parameters_),
      return_type(return_type_), locals(locals_), statements(statements_) {}
void ast_function::accept(ast_visitor& visitor) { visitor.visit_function(*this); }

if_branch::if_branch(expression_ptr condition_, statement_list statements_)
    : condition(condition_), statements(statements_) {}

ast_if::ast_if(node_ptr<if_branch> then_part_, node_list<if_branch> elseif_parts_,
               node_ptr<if_branch> else_part_)
    : then_part(then_part_), elseif_parts(elseif_parts_), else_part(else_part_) {}
void ast_if::accept(ast_visitor& visitor) { visitor.visit_if(*this); }

ast_loop::ast_loop(statement_list statements_) : statements(statements_) {}
void ast_loop::accept(ast_visitor& visitor) { visitor.visit_loop(*this); }

void ast_exitwhen::accept(ast_visitor& visitor) { visitor.visit_exitwhen(*this); }

void ast_return::accept(ast_visitor& visitor) { visitor.visit_return(*this); }

void ast_functioncall::accept(ast_visitor& visitor) { visitor.visit_functioncall(*this); }

void ast_call::accept(ast_visitor& visitor) { visitor.visit_call(*this); }

void ast_lvalue::accept(ast_visitor& visitor) { visitor.visit_lvalue(*this); }

void ast_set::accept(ast_visitor& visitor) { visitor.visit_set(*this); }

void ast_binary::accept(ast_visitor& visitor) { visitor.visit_binary(*this); }

void ast_unary::accept(ast_visitor& visitor) { visitor.visit_unary(*this); }

void ast_parenthesisexpression::accept(ast_visitor& visitor) { visitor.visit_parenthesisexpression(*this); }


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

// Deleting a tree visits none of its nodes: none may have a destructor to run.
static_assert(std::is_trivially_destructible_v<ast_script> && std::is_trivially_destructible_v<ast_globals> &&
              std::is_trivially_destructible_v<ast_type> && std::is_trivially_destructible_v<ast_variable> &&
              std::is_trivially_destructible_v<ast_function> && std::is_trivially_destructible_v<if_branch> &&
              std::is_trivially_destructible_v<ast_if> && std::is_trivially_destructible_v<ast_loop> &&
              std::is_trivially_destructible_v<ast_exitwhen> && std::is_trivially_destructible_v<ast_return> &&
              std::is_trivially_destructible_v<ast_functioncall> && std::is_trivially_destructible_v<ast_call> &&
              std::is_trivially_destructible_v<ast_lvalue> && std::is_trivially_destructible_v<ast_set> &&
              std::is_trivially_destructible_v<ast_binary> && std::is_trivially_destructible_v<ast_unary> &&
              std::is_trivially_destructible_v<ast_parenthesisexpression> &&
              std::is_trivially_destructible_v<ast_rvalue>);

} // namespace morvane
