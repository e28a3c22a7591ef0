// The syntax tree that the script parser builds and every later stage walks. Nodes hold what
// the source said (names and type names as text, literal texts, operator codes, flags); the
// one computed field is an expression's type_cache, filled in by the compile visitor. Each node
// owns its children; deleting the root deletes the tree. Every node knows its span in the
// script, and a node with a name the span of that name; the lines recorded for "near line"
// entries are reached through parse_context::node_lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/node_arena.hpp"
#include "support/source_span.hpp"

namespace morvane {

class ast_visitor;
class node_line_table;

class AST {
public:
    AST() = default;
    AST(const AST&) = delete;
    AST& operator=(const AST&) = delete;
    virtual ~AST() = default;
    // Calls the visitor's visit for this node's class; reaches no child by itself.
    virtual void accept(ast_visitor& visitor) = 0;

    // A node is made in the parse's arena, `new (arena) ast_...`, and ended by `delete` on any
    // thread (frontend/node_arena.hpp); one made by plain `new` gets a block of its own.
    static void* operator new(std::size_t size, node_arena& arena) { return arena.allocate(size); }
    static void operator delete(void* node, node_arena&) noexcept { release_node(node, 0); }
    static void* operator new(std::size_t size) { return allocate_lone_node(size); }
    static void operator delete(void* node, std::size_t size) noexcept { release_node(node, size); }

    // Where the construct stands in its script: from its first token's first byte to its last
    // token's last byte. Unknown (all 0) where the parser did not set it.
    source_span span;

private:
    friend class node_line_table;
    // The line the parser recorded for this node, 0 for none (lines count from 1). Kept in the
    // node rather than in a hash map beside the tree: the parser records most nodes, and a map
    // entry per node cost more than the rest of parsing.
    mutable std::int32_t recorded_line_ = 0;
};

class ast_expression : public AST {
public:
    // Type code of the expression, 0 while unknown; written only by the compile visitor.
    std::uint8_t type_cache = 0;
};

class ast_statement : public AST {};

class ast_variable;
class ast_functioncall;
class ast_lvalue;

using expression_ptr = std::unique_ptr<ast_expression>;
using statement_list = std::vector<std::unique_ptr<ast_statement>>;
using variable_list = std::vector<std::unique_ptr<ast_variable>>;
using expression_list = std::vector<expression_ptr>;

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

    // Top-level declarations: ast_globals, ast_function and ast_type nodes, in source order.
    statement_list declarations;
};

class ast_globals final : public ast_statement {
public:
    explicit ast_globals(variable_list variables);
    void accept(ast_visitor& visitor) override;

    variable_list variables;
    // Set on a piece of a long block that a consumer gets before the rest of the block: the
    // next declaration it gets goes on with the same block.
    bool continued = false;
};

class ast_type final : public ast_statement {
public:
    ast_type(std::string name, std::string parent);
    void accept(ast_visitor& visitor) override;

    std::string name;
    std::string parent; // the name after "extends"
    source_span name_span;
};

class ast_variable final : public ast_statement {
public:
    // `type_name` may be empty and set later by the parser.
    ast_variable(bool is_array, bool is_parameter, std::string type_name, std::string name,
                 expression_ptr initial_value);
    void accept(ast_visitor& visitor) override;

    bool is_array;
    bool is_constant = false;
    bool is_local = false;
    bool is_parameter;
    std::string type_name; // as written, without " array"
    std::string name;
    source_span name_span;
    expression_ptr initial_value; // may be null
};

class ast_function final : public ast_statement {
public:
    ast_function(bool is_native, bool is_constant, std::string name, variable_list parameters,
                 std::optional<std::string> return_type, variable_list locals, statement_list statements);
    void accept(ast_visitor& visitor) override;

    bool is_native;
    bool is_constant;
    std::string name;
    source_span name_span;
    variable_list parameters;               // empty for "takes nothing"
    std::optional<std::string> return_type; // none for "returns nothing"
    variable_list locals;                   // empty for natives
    statement_list statements;              // empty for natives
};

// One condition with its statements: the then part, an elseif part, or the else part (whose
// condition is null). A plain record: the visit of ast_if walks it.
struct if_branch {
    if_branch(expression_ptr condition, statement_list statements);
    // Made and ended as the nodes are.
    static void* operator new(std::size_t size, node_arena& arena) { return arena.allocate(size); }
    static void operator delete(void* node, node_arena&) noexcept { release_node(node, 0); }
    static void* operator new(std::size_t size) { return allocate_lone_node(size); }
    static void operator delete(void* node, std::size_t size) noexcept { release_node(node, size); }

    expression_ptr condition;
    statement_list statements;
};

class ast_if final : public ast_statement {
public:
    ast_if(std::unique_ptr<if_branch> then_part, std::vector<std::unique_ptr<if_branch>> elseif_parts,
           std::unique_ptr<if_branch> else_part);
    void accept(ast_visitor& visitor) override;

    std::unique_ptr<if_branch> then_part;
    std::vector<std::unique_ptr<if_branch>> elseif_parts;
    std::unique_ptr<if_branch> else_part; // null without "else"
};

class ast_loop final : public ast_statement {
public:
    explicit ast_loop(statement_list statements);
    void accept(ast_visitor& visitor) override;

    statement_list statements;
};

class ast_exitwhen final : public ast_statement {
public:
    explicit ast_exitwhen(expression_ptr condition);
    void accept(ast_visitor& visitor) override;

    expression_ptr condition;
};

class ast_return final : public ast_statement {
public:
    explicit ast_return(expression_ptr value);
    void accept(ast_visitor& visitor) override;

    expression_ptr value; // null for a bare "return"
};

class ast_functioncall final : public ast_expression {
public:
    ast_functioncall(std::string name, expression_list arguments);
    void accept(ast_visitor& visitor) override;

    std::string name;
    source_span name_span;
    expression_list arguments;
};

class ast_call final : public ast_statement {
public:
    explicit ast_call(std::unique_ptr<ast_functioncall> call);
    void accept(ast_visitor& visitor) override;

    std::unique_ptr<ast_functioncall> call;
};

class ast_lvalue final : public ast_statement {
public:
    ast_lvalue(std::string name, expression_ptr index);
    void accept(ast_visitor& visitor) override;

    std::string name;
    source_span name_span;
    expression_ptr index; // null unless an array element is assigned
};

class ast_set final : public ast_statement {
public:
    ast_set(std::unique_ptr<ast_lvalue> target, expression_ptr value);
    void accept(ast_visitor& visitor) override;

    std::unique_ptr<ast_lvalue> target;
    expression_ptr value;
};

class ast_binary final : public ast_expression {
public:
    ast_binary(binary_op op, expression_ptr left, expression_ptr right);
    void accept(ast_visitor& visitor) override;

    binary_op op;
    expression_ptr left;
    expression_ptr right;
};

class ast_unary final : public ast_expression {
public:
    ast_unary(unary_op op, expression_ptr operand);
    void accept(ast_visitor& visitor) override;

    unary_op op;
    expression_ptr operand;
};

class ast_parenthesisexpression final : public ast_expression {
public:
    explicit ast_parenthesisexpression(expression_ptr inner);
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
    ast_rvalue(rvalue_kind kind, std::string token);
    // A variable (kind 6), or an array element (kind 7) when `index` is given.
    ast_rvalue(std::string name, expression_ptr index);
    void accept(ast_visitor& visitor) override;

    rvalue_kind kind;
    // The literal's value for kinds 0 to 2; unset (0) for the others.
    union {
        bool boolean;
        std::int32_t integer;
        float real;
    } value{};
    std::string text;               // the literal as written, or the name
    std::optional<std::string> name; // kinds 3, 5, 6, 7
    expression_ptr index;            // kind 7 only
};

} // namespace morvane
