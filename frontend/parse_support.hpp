// What the script parser calls (and the bison parser kept as its oracle under tests/, whose
// value stack carries raw pointers): the open-list stacks that own lists under construction,
// the expression depth bound, and the node builders that adopt those pointers. Kept out of the
// parser so that it can be tested on its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.hpp"
#include "frontend/node_arena.hpp"
#include "frontend/parse_context.hpp"

namespace morvane {

// Deepest expression tree the parser builds: a node's depth is one more than its deepest
// operand, a leaf's is 1. Left-associative chains such as 1 + 1 + ... + 1 do not grow the
// parser stack, so without this bound a long chain would build a tree deep enough that the
// recursive walks (compilation with its type probe, printing) overflow the
// host's stack. At this depth every walk stays well inside a 1 MiB thread stack.
inline constexpr int max_expression_depth = 1000;

// A token on the parser's value stack: where its text lies in the scanner's copy of the
// script (parse_context::text_base), which lives until the parse is over, and where it starts.
// Nodes copy what they keep, so no token needs a string of its own. Kept to 16 bytes, the size
// of every other value on the oracle parser's stack, and small enough that the parser passes it
// in registers. A token marked absent
// keeps its place ("returns nothing").
struct token_text {
    static constexpr std::uint32_t absent = UINT32_MAX;

    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t line;   // of the first byte
    std::uint32_t column; // of the first byte

    explicit operator bool() const { return offset != absent; }
    source_position first() const { return {line, column}; }
    // The token's last byte; tokens other than string literals end on the line they start on.
    source_position last() const { return {line, column + size - 1}; }
    source_span span() const { return {first(), last()}; }
};

// An expression on the parser's value stack: the node and its depth.
struct parsed_expression {
    ast_expression* node;
    int depth;
};

// Lists while the parser builds them; each becomes a list of the tree (carved from the arena)
// when the construct that holds it is built. They hold plain pointers: every element lies in
// the parse's arena and none is a tree's root yet (a declaration handed to a consumer leaves
// its list at once), so an element has nothing to let go if the parse fails.
using statement_builder = std::vector<ast_statement*>;
using expression_builder = std::vector<ast_expression*>;
using branch_list = std::vector<if_branch*>;

// An argument list popped from the argument stack, with the depth of its deepest argument.
struct parsed_arguments {
    expression_list items;
    int depth = 0;
};

// How many globals of one block the parser holds before it hands them to a consumer.
inline constexpr std::size_t globals_piece = 1024;

// Takes each top-level declaration as soon as the parser has built it, instead of the script's
// declaration list. Nothing later in the parse changes a finished declaration, so a consumer
// can compile it and let it go while the rest of the script is read: the whole tree never
// exists at once.
class declaration_consumer {
public:
    virtual ~declaration_consumer() = default;
    virtual void consume(std::unique_ptr<ast_statement> declaration) = 0;
};

// The lists under construction during one parse, and its result. A list is opened by its first element and
// popped by the rule that completes the enclosing construct; lists nest strictly, so the list
// being built is always the top of its stack. Whatever is still open when a parse fails is
// released with this object.
struct open_lists {
    // Where this parse's trees are made; declared first, so that it ends after the lists
    // below, whose nodes lie in its blocks.
    node_arena arena;
    // Declarations, globals, parameters, locals and statements: the lists open now are the
    // first general_open; those above stay empty with their room, for the next lists to take,
    // so that a parse asks the heap for a list's room only while its lists grow.
    std::vector<statement_builder> general;
    std::size_t general_open = 0;
    struct argument_builder {
        expression_builder items;
        int depth = 0;
    };
    std::vector<argument_builder> arguments; // as general
    std::size_t arguments_open = 0;
    std::vector<branch_list> elseifs; // as general
    std::size_t elseifs_open = 0;
    // The tree of the accepted script.
    std::unique_ptr<ast_script> result;
    // From the first declaration's first byte to the last one's last byte.
    source_span declarations_span;
    // Receives the declarations when set; the script's list then stays empty.
    declaration_consumer* consumer = nullptr;

    // Gives `root` the blocks carved since the last tree was finished, and so its own tree.
    void finish_tree(AST& root);

    void open_declarations(ast_statement* first);
    void append_declaration(ast_statement* element);

    void open_general(ast_statement* first);
    void append_general(ast_statement* element);
    // With a consumer, hands the globals of the block being read to it as a block of their own
    // once there are globals_piece of them, so that a globals block of millions of lines never
    // exists whole. Compiling a block in pieces writes exactly what compiling it whole writes:
    // each global is compiled on its own, in order.
    void hand_over_globals();
    // The list on top, closed and carved as the tree's list.
    statement_list pop_general();
    variable_list pop_variables();

    void open_arguments(parsed_expression first);
    void append_argument(parsed_expression element);
    parsed_arguments pop_arguments();

    void open_elseifs(if_branch* first);
    void append_elseif(if_branch* element);
    branch_list* pop_elseifs();
    // The list on top, closed and carved as the tree's list.
    node_list<if_branch> pop_elseif_list();
};

// The open lists' steps that the parser takes per element, inline where it takes them.
inline void open_lists::open_general(ast_statement* first) {
    if (general_open == general.size())
        general.emplace_back();
    general[general_open++].emplace_back(first);
}

inline void open_lists::append_general(ast_statement* element) { general[general_open - 1].emplace_back(element); }

inline statement_list open_lists::pop_general() { return arena.list<ast_statement>(general[--general_open]); }

inline variable_list open_lists::pop_variables() {
    // Globals, parameters and locals are opened on the general stack as statements; every
    // element of such a list was built as an ast_variable.
    return arena.list<ast_variable>(general[--general_open]);
}

inline void open_lists::open_arguments(parsed_expression first) {
    if (arguments_open == arguments.size())
        arguments.emplace_back();
    argument_builder& list = arguments[arguments_open++];
    list.items.emplace_back(first.node);
    list.depth = first.depth;
}

inline void open_lists::append_argument(parsed_expression element) {
    argument_builder& list = arguments[arguments_open - 1];
    list.items.emplace_back(element.node);
    list.depth = std::max(list.depth, element.depth);
}

inline parsed_arguments open_lists::pop_arguments() {
    argument_builder& list = arguments[--arguments_open];
    return {arena.list<ast_expression>(list.items), list.depth};
}

// Expression builders. Each adopts its operands and returns the node with its depth, or a null
// node when the depth would pass max_expression_depth (nothing is then made). A binary node spans
// its operands; the others span `where`, a unary one from `from` to the end of its operand.
// `name_at` is the span of the called function's name. The node is made in `arena`. Inline:
// the parser builds a node per operand and operator, and a call to each builder and to each
// node's constructor cost as much as the building.
inline parsed_expression make_binary(node_arena& arena, binary_op op, parsed_expression left, parsed_expression right) {
    const int depth = 1 + std::max(left.depth, right.depth);
    if (depth > max_expression_depth)
        return {nullptr, 0};
    auto* node = new (arena) ast_binary(op, left.node, right.node);
    node->span = {left.node->span.first, right.node->span.last};
    return {node, depth};
}
inline parsed_expression make_unary(node_arena& arena, unary_op op, parsed_expression operand, source_position from) {
    if (operand.depth >= max_expression_depth)
        return {nullptr, 0};
    auto* node = new (arena) ast_unary(op, operand.node);
    node->span = {from, operand.node->span.last};
    return {node, 1 + operand.depth};
}
inline parsed_expression make_parenthesis(node_arena& arena, parsed_expression inner, const source_span& where) {
    if (inner.depth >= max_expression_depth)
        return {nullptr, 0};
    auto* node = new (arena) ast_parenthesisexpression(inner.node);
    node->span = where;
    return {node, 1 + inner.depth};
}
inline parsed_expression make_literal(node_arena& arena, rvalue_kind kind, std::string_view text, const source_span& where) {
    auto* node = new (arena) ast_rvalue(kind, arena.text(text));
    node->span = where;
    return {node, 1};
}
// `index` is the element's index expression, a null node for a variable.
inline parsed_expression make_variable(node_arena& arena, std::string_view name, parsed_expression index,
                                       const source_span& where) {
    if (index.depth >= max_expression_depth)
        return {nullptr, 0};
    auto* node = new (arena) ast_rvalue(arena.text(name), index.node);
    node->span = where;
    return {node, 1 + index.depth};
}
inline parsed_expression make_call(node_arena& arena, std::string_view name, const source_span& name_at,
                                   const parsed_arguments& arguments, const source_span& where) {
    if (arguments.depth >= max_expression_depth)
        return {nullptr, 0};
    auto* node = new (arena) ast_functioncall(arena.text(name), arguments.items);
    node->name_span = name_at;
    node->span = where;
    return {node, 1 + arguments.depth};
}

// The text of a token in the script; an absent token gives an empty text.
inline std::string_view text_of(const parse_context& ctx, token_text token) {
    return token ? std::string_view(ctx.text_base + token.offset, token.size) : std::string_view();
}
// The same as a text of the tree.
inline node_text adopt_text(node_arena& arena, const parse_context& ctx, token_text token) {
    return arena.text(text_of(ctx, token));
}
// Adopts what the raw pointers own; a null pointer gives an empty value.
template <class T> std::unique_ptr<T> adopt(T* node) { return std::unique_ptr<T>(node); }
// A list built by the parser as a list of the tree.
template <class T> node_list<T> adopt_list(node_arena& arena, std::vector<T*>* list) {
    std::unique_ptr<std::vector<T*>> owned(list);
    return owned ? arena.list<T>(*owned) : node_list<T>{};
}
inline expression_ptr adopt_expression(parsed_expression e) { return expression_ptr(e.node); }

} // namespace morvane
