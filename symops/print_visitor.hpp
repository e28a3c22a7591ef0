// Turns syntax-tree nodes back into script text in one fixed layout: one statement per line,
// nesting as leading indentation, single spaces around binary operators and after keywords.
// Two styles share every rule but a few: the listings of the symbol operations visitor print
// their source lines in the listing style (tabs, no space after commas, "return " with its
// blank, natives as "native function ... endfunction"), and the formatter prints scripts in the
// source style, which reads back as the same tokens ("native NAME takes ...", ", ", a bare
// "return", indentation of the caller's choice).
#pragma once

#include <cstdint>
#include <string>

#include "frontend/ast_visitor.hpp"

namespace morvane {

enum class print_style : unsigned char { listing, source };

class print_visitor final : public ast_visitor {
public:
    print_visitor() = default;
    // `indent_unit` is written once per nesting level; the listing style always uses a tab.
    print_visitor(print_style style, std::string indent_unit);

    void visit_script(ast_script& node) override;
    void visit_set(ast_set& node) override;
    void visit_return(ast_return& node) override;
    void visit_lvalue(ast_lvalue& node) override;
    void visit_loop(ast_loop& node) override;
    void visit_variable(ast_variable& node) override;
    void visit_type(ast_type& node) override;
    void visit_if(ast_if& node) override;
    void visit_globals(ast_globals& node) override;
    void visit_function(ast_function& node) override;
    void visit_exitwhen(ast_exitwhen& node) override;
    void visit_call(ast_call& node) override;
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override;
    void visit_unary(ast_unary& node) override;
    void visit_rvalue(ast_rvalue& node) override;
    void visit_functioncall(ast_functioncall& node) override;
    void visit_binary(ast_binary& node) override;

    // Appends a function's header line without leading tabs: "[constant ][native ]function NAME
    // takes PARAMETERS returns TYPE" and a line feed. Parameters are printed at the current indent.
    void print_header(ast_function& node);

    // Text printed so far. Every visit appends; only the owner empties it.
    std::string output;
    // Nesting levels written at the start of each statement line.
    std::int32_t indent = 0;

private:
    void tabs();
    const char* separator() const { return style_ == print_style::source ? ", " : ","; }

    print_style style_ = print_style::listing;
    std::string indent_unit_ = "\t";
    template <class List> void print_all(List& nodes);
    void print_branch_body(if_branch& branch);
};

} // namespace morvane
