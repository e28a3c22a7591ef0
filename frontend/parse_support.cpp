// Open lists and node builders for the script grammar's actions.
#include "frontend/parse_support.hpp"

#include <algorithm>

namespace morvane {

void open_lists::open_general(ast_statement* first) {
    if (general_open == general.size())
        general.emplace_back();
    general[general_open++].emplace_back(first);
}

void open_lists::append_general(ast_statement* element) { general[general_open - 1].emplace_back(element); }

void open_lists::finish_tree(AST& root) { *root.tree() = arena.cut(); }

statement_list open_lists::pop_general() { return arena.list<ast_statement>(general[--general_open]); }

void open_lists::hand_over_globals() {
    statement_builder& read = general[general_open - 1];
    if (consumer == nullptr || read.size() < globals_piece)
        return;
    // Every element of a globals list was built as an ast_variable.
    node_list<ast_variable> variables = arena.list<ast_variable>(read);
    std::unique_ptr<ast_globals> piece(new (arena) ast_globals(variables));
    piece->span = {piece->variables.front()->span.first, piece->variables.back()->span.last};
    piece->continued = true;
    finish_tree(*piece);
    consumer->consume(std::move(piece));
}

variable_list open_lists::pop_variables() {
    // Globals, parameters and locals are opened on the general stack as statements; every
    // element of such a list was built as an ast_variable.
    return arena.list<ast_variable>(general[--general_open]);
}

void open_lists::open_declarations(ast_statement* first) {
    declarations_span = first->span;
    if (consumer == nullptr)
        return open_general(first);
    // An empty list stands for the declarations, which go to the consumer instead.
    if (general_open == general.size())
        general.emplace_back();
    ++general_open;
    finish_tree(*first);
    consumer->consume(std::unique_ptr<ast_statement>(first));
}

void open_lists::append_declaration(ast_statement* element) {
    declarations_span.last = element->span.last;
    if (consumer == nullptr)
        return append_general(element);
    finish_tree(*element);
    consumer->consume(std::unique_ptr<ast_statement>(element));
}

void open_lists::open_arguments(parsed_expression first) {
    if (arguments_open == arguments.size())
        arguments.emplace_back();
    argument_builder& list = arguments[arguments_open++];
    list.items.emplace_back(first.node);
    list.depth = first.depth;
}

void open_lists::append_argument(parsed_expression element) {
    argument_builder& list = arguments[arguments_open - 1];
    list.items.emplace_back(element.node);
    list.depth = std::max(list.depth, element.depth);
}

parsed_arguments open_lists::pop_arguments() {
    argument_builder& list = arguments[--arguments_open];
    return {arena.list<ast_expression>(list.items), list.depth};
}

void open_lists::open_elseifs(if_branch* first) { elseifs.emplace_back().emplace_back(first); }

void open_lists::append_elseif(if_branch* element) { elseifs.back().emplace_back(element); }

branch_list* open_lists::pop_elseifs() {
    auto list = std::make_unique<branch_list>(std::move(elseifs.back()));
    elseifs.pop_back();
    return list.release();
}

namespace {

// Wraps a new node with the span and depth it gets, or releases it when the depth passes the
// bound.
parsed_expression bounded(std::unique_ptr<ast_expression> node, int depth, const source_span& where) {
    if (depth > max_expression_depth)
        return {nullptr, 0};
    node->span = where;
    return {node.release(), depth};
}

} // namespace

parsed_expression make_binary(node_arena& arena, binary_op op, parsed_expression left, parsed_expression right) {
    const source_span where{left.node->span.first, right.node->span.last};
    return bounded(std::unique_ptr<ast_expression>(new (arena) ast_binary(op, adopt_expression(left), adopt_expression(right))),
                   1 + std::max(left.depth, right.depth), where);
}

parsed_expression make_unary(node_arena& arena, unary_op op, parsed_expression operand, source_position from) {
    const source_span where{from, operand.node->span.last};
    return bounded(std::unique_ptr<ast_expression>(new (arena) ast_unary(op, adopt_expression(operand))), 1 + operand.depth, where);
}

parsed_expression make_parenthesis(node_arena& arena, parsed_expression inner, const source_span& where) {
    return bounded(std::unique_ptr<ast_expression>(new (arena) ast_parenthesisexpression(adopt_expression(inner))), 1 + inner.depth,
                   where);
}

parsed_expression make_literal(node_arena& arena, rvalue_kind kind, std::string_view text, const source_span& where) {
    auto* node = new (arena) ast_rvalue(kind, arena.text(text));
    node->span = where;
    return {node, 1};
}

parsed_expression make_variable(node_arena& arena, std::string_view name, parsed_expression index,
                                const source_span& where) {
    return bounded(std::unique_ptr<ast_expression>(new (arena) ast_rvalue(arena.text(name), adopt_expression(index))), 1 + index.depth,
                   where);
}

parsed_expression make_call(node_arena& arena, std::string_view name, const source_span& name_at,
                            const parsed_arguments& arguments, const source_span& where) {
    std::unique_ptr<ast_functioncall> node(new (arena) ast_functioncall(arena.text(name), arguments.items));
    node->name_span = name_at;
    return bounded(std::move(node), 1 + arguments.depth, where);
}

} // namespace morvane
