// The one interface through which every stage walks the tree: a visit per node class. The
// tree dispatches (accept) and the visitor decides the order in which it reaches children.
#pragma once

#include "frontend/ast.hpp"

namespace morvane {

class ast_visitor {
public:
    ast_visitor() = default;
    ast_visitor(const ast_visitor&) = delete;
    ast_visitor& operator=(const ast_visitor&) = delete;
    virtual ~ast_visitor() = default;

    virtual void visit_script(ast_script& node) = 0;
    virtual void visit_set(ast_set& node) = 0;
    virtual void visit_return(ast_return& node) = 0;
    virtual void visit_lvalue(ast_lvalue& node) = 0;
    virtual void visit_loop(ast_loop& node) = 0;
    virtual void visit_variable(ast_variable& node) = 0;
    virtual void visit_type(ast_type& node) = 0;
    virtual void visit_if(ast_if& node) = 0;
    virtual void visit_globals(ast_globals& node) = 0;
    virtual void visit_function(ast_function& node) = 0;
    virtual void visit_exitwhen(ast_exitwhen& node) = 0;
    virtual void visit_call(ast_call& node) = 0;
    virtual void visit_parenthesisexpression(ast_parenthesisexpression& node) = 0;
    virtual void visit_unary(ast_unary& node) = 0;
    virtual void visit_rvalue(ast_rvalue& node) = 0;
    virtual void visit_functioncall(ast_functioncall& node) = 0;
    virtual void visit_binary(ast_binary& node) = 0;
};

} // namespace morvane
