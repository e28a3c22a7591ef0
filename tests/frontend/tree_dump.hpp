// Test-only: prints a tree as one S-expression, so that tests can state the exact shape the
// parser built, fields and flags included.
#pragma once

#include <string>

#include "frontend/ast_visitor.hpp"

namespace morvane::testing {

// Turns a syntax tree into one string of nested parentheses by walking it as a visitor. The static
// entry point makes a fresh dumper, and the visit methods all append to the same string: a node is
// opened, its children add themselves through accept(), then the node is closed. Text is written
// during the walk, so its order is the visiting order, and a node must not close before its
// children are done. Setting x to 1 gives (set (lvalue x) (int 1=1)).
class tree_dump final : public ast_visitor {
public:
    static std::string of(AST& node) {
        tree_dump dump;
        node.accept(dump);
        return dump.out;
    }

    void visit_script(ast_script& n) override { open("script"); list(n.declarations); close(); }
    // The target is followed without a null test, whereas a missing value is simply left out by
    // child().
    void visit_set(ast_set& n) override { open("set"); n.target->accept(*this); child(n.value.get()); close(); }
    void visit_return(ast_return& n) override { open("return"); child(n.value.get()); close(); }
    void visit_lvalue(ast_lvalue& n) override { open("lvalue " + n.name); child(n.index.get()); close(); }
    void visit_loop(ast_loop& n) override { open("loop"); list(n.statements); close(); }
    void visit_variable(ast_variable& n) override {
        std::string flags;
        if (n.is_array) flags += " array";
        if (n.is_constant) flags += " constant";
        if (n.is_local) flags += " local";
        if (n.is_parameter) flags += " parameter";
        // Flags follow the name in a fixed order and only when set, as in (variable integer n
        // array local).
        open("variable " + n.type_name + " " + n.name + flags);
        child(n.initial_value.get());
        close();
    }
    void visit_type(ast_type& n) override { open("type " + n.name + " " + n.parent); close(); }
    // A full result reads (if [(bool true=1) (return)] else [(return)]); the brackets keep each
    // condition with its own statements.
    void visit_if(ast_if& n) override {
        open("if");
        branch(*n.then_part);
        for (auto& b : n.elseif_parts) { out += " elseif"; branch(*b); }
        if (n.else_part) { out += " else"; branch(*n.else_part); }
        close();
    }
    void visit_globals(ast_globals& n) override { open("globals"); list(n.variables); close(); }
    void visit_function(ast_function& n) override {
        std::string head = n.is_native ? "native" : "function";
        if (n.is_constant) head = "constant " + head;
        open(head + " " + n.name + " returns " + (n.return_type ? *n.return_type : "nothing"));
        // The three groups are written even when empty, so a bare main reads (function main
        // returns nothing (params) (locals) (body)).
        out += " (params"; list(n.parameters); out += ")";
        out += " (locals"; list(n.locals); out += ")";
        out += " (body"; list(n.statements); out += ")";
        close();
    }
    void visit_exitwhen(ast_exitwhen& n) override { open("exitwhen"); child(n.condition.get()); close(); }
    void visit_call(ast_call& n) override { open("call"); n.call->accept(*this); close(); }
    void visit_parenthesisexpression(ast_parenthesisexpression& n) override { open("paren"); child(n.inner.get()); close(); }
    void visit_unary(ast_unary& n) override {
        // Indexed by the operator's enum value, so the order must follow the enum. The prefix
        // "unary" keeps a negation distinct from a subtraction.
        static const char* names[] = {"not", "+", "-"};
        open(std::string("unary ") + names[static_cast<int>(n.op)]);
        child(n.operand.get());
        close();
    }
    void visit_rvalue(ast_rvalue& n) override {
        switch (n.kind) {
        case rvalue_kind::boolean_literal: leaf("bool " + n.text + "=" + (n.value.boolean ? "1" : "0")); break;
        case rvalue_kind::integer_literal: leaf("int " + n.text + "=" + std::to_string(n.value.integer)); break;
        case rvalue_kind::real_literal: leaf("real " + n.text); break;
        // A name that differs from the text adds BAD-NAME, which makes an exact comparison of the
        // dump fail.
        case rvalue_kind::string_literal: leaf("string " + n.text + (n.name == n.text ? "" : " BAD-NAME")); break;
        case rvalue_kind::null_literal: leaf("null"); break;
        case rvalue_kind::function_reference: leaf("funcref " + n.text); break;
        case rvalue_kind::variable: leaf("var " + n.text); break;
        case rvalue_kind::array_element: open("elem " + n.text); child(n.index.get()); close(); break;
        }
    }
    void visit_functioncall(ast_functioncall& n) override { open("fcall " + n.name); list(n.arguments); close(); }
    void visit_binary(ast_binary& n) override {
        // A new operator needs its word at the place of its enum value, or the lookup gives a
        // wrong word or reads past the end.
        static const char* names[] = {"and", "or", "<", "<=", ">", ">=", "==", "!=", "+", "-", "*", "/"};
        open(names[static_cast<int>(n.op)]);
        child(n.left.get());
        child(n.right.get());
        close();
    }

private:
    // No space goes before the first node or directly after an opening bracket, so a branch starts
    // as [(return) and siblings stay one space apart.
    void open(const std::string& head) { out += out.empty() || out.back() == '(' || out.back() == '[' ? "(" : " ("; out += head; }
    void close() { out += ")"; }
    void leaf(const std::string& text) { open(text); close(); }
    // Null leaves no placeholder: an absent child shows only by its absence.
    void child(AST* node) { if (node) node->accept(*this); }
    template <class List> void list(List& items) { for (auto& item : items) item->accept(*this); }
    // Without a condition the bracket starts with the first statement; with no statements either,
    // it is just [].
    void branch(if_branch& b) {
        out += " [";
        child(b.condition.get());
        list(b.statements);
        out += "]";
    }

    std::string out;
};

} // namespace morvane::testing
