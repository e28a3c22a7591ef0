// Open lists and node builders for the script grammar's actions.
#include "frontend/parse_support.hpp"

#include <algorithm>

namespace morvane {

void open_lists::finish_tree(AST& root) { *root.tree() = arena.cut(); }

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

void open_lists::open_elseifs(if_branch* first) {
    if (elseifs_open == elseifs.size())
        elseifs.emplace_back();
    elseifs[elseifs_open++].emplace_back(first);
}

void open_lists::append_elseif(if_branch* element) { elseifs[elseifs_open - 1].emplace_back(element); }

branch_list* open_lists::pop_elseifs() {
    auto list = std::make_unique<branch_list>(std::move(elseifs[--elseifs_open]));
    return list.release();
}

node_list<if_branch> open_lists::pop_elseif_list() { return arena.list<if_branch>(elseifs[--elseifs_open]); }

} // namespace morvane
