// The syntax tree that the script parser builds and every later stage walks. Nodes hold what
// the source said (names and type names as text, literal texts, operator codes, flags); the
// one computed field is an expression's type_cache, filled in by the compile visitor. A tree is
// carved whole from the parse's arena (frontend/node_arena.hpp) and owned by its root: a
// declaration handed to a consumer, or the script. Deleting the root lets the whole tree go at
// once; deleting any other node does nothing, since its tree owns it. Every node knows its span
// in the script, and a node with a name the span of that name; the lines recorded for "near
// line" entries are reached through parse_context::node_lines.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "frontend/node_arena.hpp"
#include "support/literal_values.hpp"
#include "support/source_span.hpp"

namespace morvane {

class ast_visitor;

// Nodes have no destructor to run: what they hold is carved from their tree's blocks. They are
// let go only through std::unique_ptr, whose deleter (below) releases a root's tree and does
// nothing for any other node; a plain `delete` of a node does not compile.
class AST {
public:
    AST() = default;
    AST(const AST&) = delete;
    AST& operator=(const AST&) = delete;
    // Calls the visitor's visit for this node's class; reaches no child by itself.
    virtual void accept(ast_visitor& visitor) = 0;

    // A node is made in the parse's arena, `new (arena) ast_...`; a constructor that throws
    // leaves its room to the arena.
    static void* operator new(std::size_t size, node_arena& arena) { return arena.allocate(size); }
    static void operator delete(void*, node_arena&) noexcept {}
    static void operator delete(void*) = delete;

    // The blocks of the tree this node is the root of, for the node classes that can be one
    // (the script and the declarations a consumer gets); null for the others. Set by the parser.
    virtual tree_share* tree() noexcept { return nullptr; }

    // Marks the node classes, for the std::unique_ptr deleter at the end of this file.
    using tree_node = AST;

    // Where the construct stands in its script: from its first token's first byte to its last
    // token's last byte. Unknown (all 0) where the parser did not set it.
    source_span span;

    // The line the parser recorded for this node, 0 for none (lines count from 1); read and
    // written only through parse_context::node_lines. Kept in the node rather than in a hash
    // map beside the tree: the parser records most nodes, and a map entry per node cost more
    // than the rest of parsing.
    mutable std::int32_t recorded_line_ = 0;

protected:
    // Never run through a base, nor at all for a node of a tree. (No friend may be declared
    // here: one would make this destructor count as accessible.)
    ~AST() = default;
};

// Lets `node` go: releases its tree when it is a tree's root, and does nothing otherwise.
void release_tree(AST* node) noexcept;

// Which class of expression a node is, so that a walk over expressions alone (the listing
// print) can switch on it instead of going through accept and a visit for every node. `other`
// is an expression class that no switch knows; it is reached through accept.
enum class expression_class : std::uint8_t { other = 0, binary, unary, parenthesis, rvalue, call };

class ast_expression : public AST {
public:
    // Type code of the expression, 0 while unknown; written only by the compile visitor.
    std::uint8_t type_cache = 0;
    const expression_class class_of = expression_class::other;

protected:
    ast_expression() = default;
    explicit ast_expression(expression_class of) : class_of(of) {}
    ~ast_expression() = default;
};

class ast_statement : public AST {
protected:
    ~ast_statement() = default;
};

class ast_variable;
class ast_functioncall;
class ast_lvalue;

using expression_ptr = node_ptr<ast_expression>;
using statement_list = node_list<ast_statement>;
using variable_list = node_list<ast_variable>;
using expression_list = node_list<ast_expression>;

// Operator codes of ast_binary. They are written into nothing, but the code generator and the
// printer index their tables with them.
enum class binary_op : std::int32_t {
    and_op = 0, or_op = 1,
    lt = 2, le = 3, gt = 4, ge = 5, eq = 6, neq = 7,
    add = 8, sub = 9, mul = 10, div = 11,
};
static_assert(static_cast<int>(binary_op::or_op) == 1 && static_cast<int>(binary_op::eq) == 6 &&
              static_cast<int>(binary_op::div) == 11);

// Operator codes of ast_unary.
enum class unary_op : std::int32_t { not_op = 0, plus = 1, minus = 2 };
static_assert(static_cast<int>(unary_op::minus) == 2);

// What an ast_rvalue stands for.
enum class rvalue_kind : std::int32_t {
    boolean_literal = 0,
    integer_literal = 1,
    real_literal = 2,
    string_literal = 3,
    null_literal = 4,
    function_reference = 5,
    variable = 6,
    array_element = 7,
};
static_assert(static_cast<int>(rvalue_kind::null_literal) == 4 &&
              static_cast<int>(rvalue_kind::array_element) == 7);

class ast_script final : public AST {
public:
    explicit ast_script(statement_list declarations);
    void accept(ast_visitor& visitor) override;

    tree_share* tree() noexcept override { return &tree_; }

    // Top-level declarations: ast_globals, ast_function and ast_type nodes, in source order.
    statement_list declarations;

private:
    tree_share tree_;
};

class ast_globals final : public ast_statement {
public:
    explicit ast_globals(variable_list variables);
    void accept(ast_visitor& visitor) override;

    variable_list variables;
    // Set on a piece of a long block that a consumer gets before the rest of the block: the
    // next declaration it gets goes on with the same block.
    bool continued = false;

    tree_share* tree() noexcept override { return &tree_; }

private:
    tree_share tree_; // set when this declaration is a tree of its own
};

class ast_type final : public ast_statement {
public:
    ast_type(node_text name, node_text parent);
    void accept(ast_visitor& visitor) override;

    node_text name;
    node_text parent; // the name after "extends"
    source_span name_span;

    tree_share* tree() noexcept override { return &tree_; }

private:
    tree_share tree_; // set when this declaration is a tree of its own
};

class ast_variable final : public ast_statement {
public:
    // `type_name` may be empty and set later by the parser.
    ast_variable(bool is_array_, bool is_parameter_, node_text type_name_, node_text name_,
                 expression_ptr initial_value_)
        : is_array(is_array_), is_parameter(is_parameter_), type_name(type_name_), name(name_),
          initial_value(initial_value_) {}
    void accept(ast_visitor& visitor) override;

    bool is_array;
    bool is_constant = false;
    bool is_local = false;
    bool is_parameter;
    node_text type_name; // as written, without " array"
    node_text name;
    source_span name_span;
    expression_ptr initial_value; // may be null
};

class ast_function final : public ast_statement {
public:
    ast_function(bool is_native, bool is_constant, node_text name, variable_list parameters,
                 std::optional<node_text> return_type, variable_list locals, statement_list statements);
    void accept(ast_visitor& visitor) override;

    bool is_native;
    bool is_constant;
    node_text name;
    source_span name_span;
    variable_list parameters;             // empty for "takes nothing"
    std::optional<node_text> return_type; // none for "returns nothing"
    variable_list locals;                 // empty for natives
    statement_list statements;            // empty for natives

    tree_share* tree() noexcept override { return &tree_; }

private:
    tree_share tree_; // set when this declaration is a tree of its own
};

// One condition with its statements: the then part, an elseif part, or the else part (whose
// condition is null). A plain record: the visit of ast_if walks it.
struct if_branch {
    if_branch(expression_ptr condition, statement_list statements);
    // Made as the nodes are, and gone with their tree.
    static void* operator new(std::size_t size, node_arena& arena) { return arena.allocate(size); }
    static void operator delete(void*, node_arena&) noexcept {}
    static void operator delete(void*) = delete;

    expression_ptr condition;
    statement_list statements;
};

class ast_if final : public ast_statement {
public:
    ast_if(node_ptr<if_branch> then_part, node_list<if_branch> elseif_parts,
           node_ptr<if_branch> else_part);
    void accept(ast_visitor& visitor) override;

    node_ptr<if_branch> then_part;
    node_list<if_branch> elseif_parts;
    node_ptr<if_branch> else_part; // null without "else"
};

class ast_loop final : public ast_statement {
public:
    explicit ast_loop(statement_list statements);
    void accept(ast_visitor& visitor) override;

    statement_list statements;
};

class ast_exitwhen final : public ast_statement {
public:
    explicit ast_exitwhen(expression_ptr condition_) : condition(condition_) {}
    void accept(ast_visitor& visitor) override;

    expression_ptr condition;
};

class ast_return final : public ast_statement {
public:
    explicit ast_return(expression_ptr value_) : value(value_) {}
    void accept(ast_visitor& visitor) override;

    expression_ptr value; // null for a bare "return"
};

class ast_functioncall final : public ast_expression {
public:
    ast_functioncall(node_text name_, expression_list arguments_)
        : ast_expression(expression_class::call), name(name_), arguments(arguments_) {}
    void accept(ast_visitor& visitor) override;

    node_text name;
    source_span name_span;
    expression_list arguments;
};

class ast_call final : public ast_statement {
public:
    explicit ast_call(node_ptr<ast_functioncall> call_) : call(call_) {}
    void accept(ast_visitor& visitor) override;

    node_ptr<ast_functioncall> call;
};

class ast_lvalue final : public ast_statement {
public:
    ast_lvalue(node_text name_, expression_ptr index_) : name(name_), index(index_) {}
    void accept(ast_visitor& visitor) override;

    node_text name;
    source_span name_span;
    expression_ptr index; // null unless an array element is assigned
};

class ast_set final : public ast_statement {
public:
    ast_set(node_ptr<ast_lvalue> target_, expression_ptr value_) : target(target_), value(value_) {}
    void accept(ast_visitor& visitor) override;

    node_ptr<ast_lvalue> target;
    expression_ptr value;
};

class ast_binary final : public ast_expression {
public:
    ast_binary(binary_op op_, expression_ptr left_, expression_ptr right_)
        : ast_expression(expression_class::binary), op(op_), left(left_), right(right_) {}
    void accept(ast_visitor& visitor) override;

    binary_op op;
    expression_ptr left;
    expression_ptr right;
};

class ast_unary final : public ast_expression {
public:
    ast_unary(unary_op op_, expression_ptr operand_) : ast_expression(expression_class::unary), op(op_), operand(operand_) {}
    void accept(ast_visitor& visitor) override;

    unary_op op;
    expression_ptr operand;
};

class ast_parenthesisexpression final : public ast_expression {
public:
    explicit ast_parenthesisexpression(expression_ptr inner_)
        : ast_expression(expression_class::parenthesis), inner(inner_) {}
    void accept(ast_visitor& visitor) override;

    expression_ptr inner;
};

// A literal, a function reference, a variable or an array element. The name of a variable or
// an element is the first token of its span, that of a function reference the last: the node,
// the most frequent of all, keeps no span of it.
class ast_rvalue final : public ast_expression {
public:
    // From a token of kinds 0 to 5: `text` is the token's text; literal values are converted
    // from it, and string literals and function references keep it as `name` as well.
    ast_rvalue(rvalue_kind kind_, node_text token) : ast_expression(expression_class::rvalue), kind(kind_), text(token) {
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
            name = token;
            break;
        case rvalue_kind::null_literal:
        case rvalue_kind::variable:
        case rvalue_kind::array_element:
            break;
        }
    }
    // A variable (kind 6), or an array element (kind 7) when `index` is given.
    ast_rvalue(node_text name_, expression_ptr index_)
        : ast_expression(expression_class::rvalue), kind(index_ ? rvalue_kind::array_element : rvalue_kind::variable),
          text(name_), name(name_), index(index_) {
        value.resolved = 0;
    }
    void accept(ast_visitor& visitor) override;

    rvalue_kind kind;
    // The literal's value for kinds 0 to 2; unset (0) for the others. A variable's (kind 6)
    // `resolved` is the compile's note of what its look-up found, 0 until it makes one.
    union {
        bool boolean;
        std::int32_t integer;
        float real;
        std::uint32_t resolved;
    } value{};
    node_text text;                // the literal as written, or the name
    std::optional<node_text> name; // kinds 3, 5, 6, 7: the same text
    expression_ptr index;          // kind 7 only
};

} // namespace morvane

// What std::unique_ptr does with a node it holds: no destructor and no heap; the parser's
// holders of nodes under construction and the owners of finished trees read as before.
// (Chosen by a member type rather than by std::is_base_of, which may not be asked of the
// incomplete classes other code holds in std::unique_ptr.)
template <class T>
    requires std::is_same_v<typename T::tree_node, morvane::AST>
struct std::default_delete<T> {
    constexpr default_delete() noexcept = default;
    template <class U>
        requires std::is_convertible_v<U*, T*>
    constexpr default_delete(const default_delete<U>&) noexcept {}
    void operator()(T* node) const noexcept { morvane::release_tree(node); }
};

// A branch goes with its tree.
template <> struct std::default_delete<morvane::if_branch> {
    void operator()(morvane::if_branch*) const noexcept {}
};
