// Script parser: a recursive descent over the lexer's tokens, one function per construct, that
// builds the syntax tree bottom up with the builders of parse_support.hpp.
//
// What callers see is fixed by the LR automaton this parser replaced, so it keeps that
// automaton's timing:
//   - a token is read only when the construct cannot be told without it, so a node's recorded
//     line and ctx.token_span at a message are those of the last token read when the node is
//     built (a construct that ends on a fixed token, "endif" or ")", is built before the next
//     token is read);
//   - where a construct may end, any token that cannot continue it ends it: the construct is
//     built (and, for declarations and pieces of globals blocks, handed to the consumer) before
//     the token after it is found wrong;
//   - the stack of that automaton held at most 200 entries: `depth_` counts the entries it
//     would hold, one per token and per construct already built on the current path, and the
//     200th is refused with "memory exhausted" at the same token.
// The plain messages are "syntax error" and "memory exhausted". A refusal is reported where it
// is found; every function then returns at once (a null node, false), and what was built is
// released by its owner on the way out.
#include "frontend/script_parser.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace morvane {

namespace {

// The automaton's stack size, its initial state included.
constexpr int stack_entries = 200;

// An expression under construction, and its depth; no node at all before it is parsed. Its
// nodes are the arena's, and a node that is not a tree's root has nothing to let go, so an
// expression is passed by value, in registers, without an owner.
using owned_expression = parsed_expression;
constexpr parsed_expression no_expression{nullptr, 0};

bool starts_expression(int kind) {
    switch (kind) {
    case KW_NOT: case PLUS: case MINUS: case LPAREN: case BOOLLIT: case INTLIT: case REALLIT: case STRINGLIT:
    case KW_NULL: case ID: case KW_FUNCTION:
        return true;
    default:
        return false;
    }
}

class parser {
public:
    parser(script_scanner scanner, parse_context& ctx, open_lists& lists)
        : scanner_(scanner), ctx_(ctx), lists_(lists) {}

    // Returns parse_script's status.
    int parse_program();

private:
    // The next token's kind, read on first need. The lexer writes the token's text straight
    // into the parser's own value, neither cleared nor copied for each token. The end of input
    // leaves the value as it was: no rule takes the end's text.
    int peek() {
        if (kind_ < 0)
            kind_ = next_token(&value_, scanner_, ctx_);
        return kind_;
    }
    // Takes the token already peeked; false when the stack is full.
    bool shift(token_text* taken = nullptr) {
        kind_ = -1;
        if (taken != nullptr)
            *taken = value_.text;
        return push();
    }
    // Takes the next token, which must be of `kind`.
    bool expect(int kind, token_text* taken = nullptr) {
        if (peek() != kind)
            return refuse("syntax error", 1);
        return shift(taken);
    }
    // One more entry on the automaton's stack: a token, or a construct built from nothing.
    bool push() { return ++depth_ < stack_entries || refuse("memory exhausted", 2); }
    // A construct of `length` entries (at least one) built in place of them.
    void fold(int length) { depth_ -= length - 1; }
    // Out of line and cold: inlined at each of its many calls, the message's building gave
    // every parsing function a large frame to set up on its common path.
    [[gnu::noinline, gnu::cold]] bool refuse(const char* message, int status) {
        const auto line = static_cast<std::uint32_t>(ctx_.line);
        ctx_.sink->report(parse_failure(diagnostic_origin::script, ctx_.script, span_or_line(ctx_.token_span, line),
                                        line, message));
        ctx_.parse_error = true;
        status_ = status;
        return false;
    }
    template <class T> T* record(T* node) {
        ctx_.node_lines.record(node, ctx_.line);
        return node;
    }
    // A builder's result; refused (a null node) when the expression grew too deep.
    owned_expression bounded(parsed_expression e) {
        if (e.node == nullptr) [[unlikely]]
            refuse("memory exhausted", 2);
        return e;
    }
    node_text text(token_text token) const { return adopt_text(lists_.arena, ctx_, token); }

    bool newlines();
    ast_statement* declaration();
    ast_statement* globals_block();
    ast_statement* type_declaration();
    ast_statement* function_declaration(bool is_native, bool is_constant, token_text first);
    ast_variable* global_declaration();
    ast_variable* variable_declarator();
    ast_variable* scalar_declarator();
    bool type_name(token_text* taken);
    bool parameters(variable_list& list);
    bool opt_locals(variable_list& list);
    bool opt_statements(statement_list& list);
    ast_statement* statement();
    ast_statement* if_statement();
    owned_expression function_call(token_text name);

    owned_expression expression();
    owned_expression operands_from(int lowest);
    owned_expression unary();
    owned_expression primary();
    // Nearly every name has no index: the test is inline, the index read out of line.
    bool index_or_nothing(owned_expression& index, source_position& last) {
        return peek() != LBRACKET ? push() : index_after(index, last);
    }
    bool index_after(owned_expression& index, source_position& last);

    script_scanner scanner_;
    parse_context& ctx_;
    open_lists& lists_;
    int kind_ = -1; // the token read ahead, -1 when none is
    SCRIPT_STYPE value_{}; // the text of the token read ahead
    int depth_ = 1;
    int status_ = 0;
};

// program: [newlines] declaration {newlines declaration} [newlines] end | end
int parser::parse_program() {
    statement_list declarations;
    if (peek() == 0) {
        if (!push()) // the empty script
            return status_;
    } else {
        if (!(peek() == NEWLINE ? newlines() : push()))
            return status_;
        ast_statement* first = declaration();
        if (first == nullptr)
            return status_;
        lists_.open_declarations(first);
        for (;;) {
            if (peek() != NEWLINE) {
                if (!push())
                    return status_;
                break;
            }
            if (!newlines())
                return status_;
            if (!starts_declaration(peek()))
                break;
            ast_statement* next = declaration();
            if (next == nullptr)
                return status_;
            lists_.append_declaration(next);
            fold(3);
        }
        fold(3);
        declarations = lists_.pop_general();
    }
    lists_.result.reset(new (lists_.arena) ast_script(declarations));
    lists_.result->span = lists_.declarations_span;
    expect(0);
    return status_;
}

// newlines: NEWLINE {NEWLINE}
// Inline: it ends every statement and declaration line, and its call cost as much as its work.
[[gnu::always_inline]] inline bool parser::newlines() {
    if (!expect(NEWLINE))
        return false;
    while (peek() == NEWLINE) {
        if (!shift())
            return false;
        fold(2);
    }
    return true;
}

ast_statement* parser::declaration() {
    token_text first{};
    switch (peek()) {
    case KW_GLOBALS:
        return globals_block();
    case KW_TYPE:
        return type_declaration();
    case KW_FUNCTION:
        return shift(&first) ? function_declaration(false, false, first) : nullptr;
    case KW_NATIVE:
        return shift(&first) ? function_declaration(true, false, first) : nullptr;
    case KW_CONSTANT:
        if (!shift(&first))
            return nullptr;
        if (peek() == KW_FUNCTION)
            return shift() ? function_declaration(false, true, first) : nullptr;
        return expect(KW_NATIVE) ? function_declaration(true, true, first) : nullptr;
    default:
        refuse("syntax error", 1);
        return nullptr;
    }
}

// type_declaration: "type" ID "extends" type_name
ast_statement* parser::type_declaration() {
    token_text first{}, name{}, parent{};
    if (!shift(&first) || !expect(ID, &name) || !expect(KW_EXTENDS) || !type_name(&parent))
        return nullptr;
    fold(4);
    auto* node = new (lists_.arena) ast_type(text(name), text(parent));
    node->span = {first.first(), parent.last()};
    node->name_span = name.span();
    return node;
}

// type_name: "integer" | "real" | "string" | "code" | "boolean" | "handle" | ID
bool parser::type_name(token_text* taken) {
    if (!is_type_word(peek()))
        return refuse("syntax error", 1);
    return shift(taken);
}

// function_declaration: ["constant"] "native" ID "takes" parameters "returns" return_type
//                     | ["constant"] "function" ID "takes" parameters "returns" return_type newlines
//                       [locals] [statements] "endfunction"
// with the first word or two already taken.
ast_statement* parser::function_declaration(bool is_native, bool is_constant, token_text first) {
    token_text name{}, returns{};
    variable_list parameter_list;
    if (!expect(ID, &name) || !expect(KW_TAKES) || !parameters(parameter_list) || !expect(KW_RETURNS))
        return nullptr;
    if (peek() == KW_NOTHING) {
        if (!shift(&returns))
            return nullptr;
        returns.offset = token_text::absent;
    } else if (!type_name(&returns)) {
        return nullptr;
    }
    std::optional<node_text> return_type = returns ? std::optional<node_text>(text(returns)) : std::nullopt;
    if (is_native) {
        fold(is_constant ? 7 : 6);
        auto* node = new (lists_.arena) ast_function(true, is_constant, text(name), parameter_list,
                                                    std::move(return_type), {}, {});
        node->span = {first.first(), returns.last()};
        node->name_span = name.span();
        return record(node);
    }
    variable_list locals;
    statement_list body;
    token_text last{};
    if (!newlines() || !opt_locals(locals) || !opt_statements(body) || !expect(KW_ENDFUNCTION, &last))
        return nullptr;
    fold(is_constant ? 11 : 10);
    auto* node = new (lists_.arena) ast_function(false, is_constant, text(name), parameter_list,
                                                std::move(return_type), locals,
                                                body);
    node->span = {first.first(), last.last()};
    node->name_span = name.span();
    return record(node);
}

// parameters: "nothing" | type_name ID {"," type_name ID}
bool parser::parameters(variable_list& list) {
    if (peek() == KW_NOTHING)
        return shift();
    for (bool first = true;; first = false) {
        token_text type{}, name{};
        if (!type_name(&type) || !expect(ID, &name))
            return false;
        fold(2);
        auto* node = new (lists_.arena) ast_variable(false, true, text(type), text(name), nullptr);
        node->span = {type.first(), name.last()};
        node->name_span = name.span();
        record(node);
        if (first) {
            lists_.open_general(node);
        } else {
            lists_.append_general(node);
            fold(3);
        }
        if (peek() != COMMA)
            break;
        if (!shift())
            return false;
    }
    list = lists_.pop_variables();
    return true;
}

// globals_block: "globals" newlines {global_declaration} "endglobals"
ast_statement* parser::globals_block() {
    token_text first{}, last{};
    if (!shift(&first) || !newlines())
        return nullptr;
    variable_list variables;
    const auto starts_global = [](int kind) { return kind == KW_CONSTANT || is_type_word(kind); };
    if (starts_global(peek())) {
        ast_variable* global = global_declaration();
        if (global == nullptr)
            return nullptr;
        lists_.open_general(global);
        while (starts_global(peek())) {
            global = global_declaration();
            if (global == nullptr)
                return nullptr;
            lists_.append_general(global);
            fold(2);
            lists_.hand_over_globals();
        }
        variables = lists_.pop_variables();
    } else if (!push()) {
        return nullptr;
    }
    if (!expect(KW_ENDGLOBALS, &last))
        return nullptr;
    fold(4);
    auto* node = new (lists_.arena) ast_globals(variables);
    node->span = {first.first(), last.last()};
    return node;
}

// global_declaration: type_name variable_declarator | "constant" type_name scalar_declarator
ast_variable* parser::global_declaration() {
    token_text first{}, type{};
    const bool is_constant = peek() == KW_CONSTANT;
    if (is_constant && !shift(&first))
        return nullptr;
    if (!type_name(&type))
        return nullptr;
    ast_variable* node = is_constant ? scalar_declarator() : variable_declarator();
    if (node == nullptr)
        return nullptr;
    fold(is_constant ? 3 : 2);
    node->type_name = text(type);
    node->is_constant = is_constant;
    node->span.first = is_constant ? first.first() : type.first();
    return node;
}

// variable_declarator: "array" ID newlines | scalar_declarator
ast_variable* parser::variable_declarator() {
    if (peek() != KW_ARRAY)
        return scalar_declarator();
    token_text first{}, name{};
    if (!shift(&first) || !expect(ID, &name) || !newlines())
        return nullptr;
    fold(3);
    auto* node = new (lists_.arena) ast_variable(true, false, {}, text(name), nullptr);
    node->span = {first.first(), name.last()};
    node->name_span = name.span();
    return record(node);
}

// scalar_declarator: ID ["=" expression] newlines
ast_variable* parser::scalar_declarator() {
    token_text name{};
    if (!expect(ID, &name))
        return nullptr;
    owned_expression value = no_expression;
    if (peek() == ASSIGN) {
        if (!shift())
            return nullptr;
        value = expression();
        if (status_ != 0 || !newlines())
            return nullptr;
        fold(3);
    } else if (!newlines()) {
        return nullptr;
    }
    fold(2);
    const source_position last = value.node ? value.node->span.last : name.last();
    auto* node = new (lists_.arena) ast_variable(false, false, {}, text(name), value.node);
    node->span = {name.first(), last};
    node->name_span = name.span();
    return record(node);
}

// locals: {"local" type_name variable_declarator}
bool parser::opt_locals(variable_list& list) {
    if (peek() != KW_LOCAL)
        return push();
    for (bool first = true; peek() == KW_LOCAL; first = false) {
        token_text start{}, type{};
        if (!shift(&start) || !type_name(&type))
            return false;
        ast_variable* node = variable_declarator();
        if (node == nullptr)
            return false;
        fold(3);
        node->type_name = text(type);
        node->is_local = true;
        node->span.first = start.first();
        if (first) {
            lists_.open_general(node);
        } else {
            lists_.append_general(node);
            fold(2);
        }
    }
    list = lists_.pop_variables();
    return true;
}

// statements: {statement}
bool parser::opt_statements(statement_list& list) {
    if (!starts_statement(peek()))
        return push();
    for (bool first = true; starts_statement(peek()); first = false) {
        ast_statement* node = statement();
        if (node == nullptr)
            return false;
        if (first) {
            lists_.open_general(node);
        } else {
            lists_.append_general(node);
            fold(2);
        }
    }
    list = lists_.pop_general();
    return true;
}

// statement: (call | set | return | loop | if | exitwhen) newlines
ast_statement* parser::statement() {
    // Not a tree's root: nothing to let go on a refusal.
    ast_statement* built = nullptr;
    const int kind = peek();
    token_text first{};
    if (kind != KW_IF && !shift(&first))
        return nullptr;
    switch (kind) {
    case KW_CALL: { // "call" ID "(" [arguments] ")"
        token_text name{};
        if (!expect(ID, &name))
            return nullptr;
        owned_expression call = function_call(name);
        if (status_ != 0)
            return nullptr;
        fold(2);
        const source_position last = call.node->span.last;
        built = new (lists_.arena) ast_call(static_cast<ast_functioncall*>(call.node));
        built->span = {first.first(), last};
        record(built);
        break;
    }
    case KW_SET: { // "set" ID ["[" expression "]"] "=" expression
        token_text name{};
        if (!expect(ID, &name))
            return nullptr;
        source_position index_last = name.last();
        owned_expression index = no_expression;
        if (!index_or_nothing(index, index_last))
            return nullptr;
        fold(2);
        auto* target = new (lists_.arena) ast_lvalue(text(name), index.node);
        target->span = {name.first(), index_last};
        target->name_span = name.span();
        record(target);
        if (!expect(ASSIGN))
            return nullptr;
        owned_expression value = expression();
        if (status_ != 0)
            return nullptr;
        fold(4);
        const source_position last = value.node->span.last;
        built = new (lists_.arena) ast_set(target, value.node);
        built->span = {first.first(), last};
        record(built);
        break;
    }
    case KW_RETURN: { // "return" [expression]
        owned_expression value = no_expression;
        if (starts_expression(peek()))
            value = expression();
        else
            push();
        if (status_ != 0)
            return nullptr;
        fold(2);
        const source_position last = value.node ? value.node->span.last : first.last();
        built = new (lists_.arena) ast_return(value.node);
        built->span = {first.first(), last};
        record(built);
        break;
    }
    case KW_LOOP: { // "loop" newlines [statements] "endloop"
        statement_list body;
        token_text last{};
        if (!newlines() || !opt_statements(body) || !expect(KW_ENDLOOP, &last))
            return nullptr;
        fold(4);
        built = new (lists_.arena) ast_loop(body);
        built->span = {first.first(), last.last()};
        break;
    }
    case KW_IF:
        built = if_statement();
        if (built == nullptr)
            return nullptr;
        break;
    case KW_EXITWHEN: { // "exitwhen" expression
        owned_expression condition = expression();
        if (status_ != 0)
            return nullptr;
        fold(2);
        const source_position last = condition.node->span.last;
        built = new (lists_.arena) ast_exitwhen(condition.node);
        built->span = {first.first(), last};
        record(built);
        break;
    }
    default: // only a statement's first word leads here
        refuse("syntax error", 1);
        return nullptr;
    }
    if (!newlines())
        return nullptr;
    fold(2);
    return built;
}

// if_statement: "if" expression "then" newlines [statements]
//               {"elseif" expression "then" newlines [statements]}
//               ["else" newlines [statements]] "endif"
ast_statement* parser::if_statement() {
    token_text first{};
    if (!shift(&first))
        return nullptr;
    owned_expression condition = expression();
    statement_list body;
    if (status_ != 0 || !expect(KW_THEN) || !newlines() || !opt_statements(body))
        return nullptr;
    auto* then_part = new (lists_.arena) if_branch(condition.node, body);
    node_list<if_branch> elseifs;
    if (peek() == KW_ELSEIF) {
        for (bool first_clause = true; peek() == KW_ELSEIF; first_clause = false) {
            if (!shift())
                return nullptr;
            owned_expression clause_condition = expression();
            statement_list clause_body;
            if (status_ != 0 || !expect(KW_THEN) || !newlines() || !opt_statements(clause_body))
                return nullptr;
            fold(5);
            auto* clause = new (lists_.arena) if_branch(clause_condition.node, clause_body);
            if (first_clause) {
                lists_.open_elseifs(clause);
            } else {
                lists_.append_elseif(clause);
                fold(2);
            }
        }
        elseifs = lists_.pop_elseif_list();
    } else if (!push()) {
        return nullptr;
    }
    if_branch* else_part = nullptr;
    if (peek() == KW_ELSE) {
        statement_list else_body;
        if (!shift() || !newlines() || !opt_statements(else_body))
            return nullptr;
        fold(3);
        else_part = new (lists_.arena) if_branch(nullptr, else_body);
    } else if (!push()) {
        return nullptr;
    }
    token_text last{};
    if (!expect(KW_ENDIF, &last))
        return nullptr;
    fold(8);
    auto* node = new (lists_.arena) ast_if(then_part, elseifs, else_part);
    node->span = {first.first(), last.last()};
    return record(node);
}

// function_call: ID "(" [expression {"," expression}] ")", with the name already taken.
owned_expression parser::function_call(token_text name) {
    if (!expect(LPAREN))
        return no_expression;
    parsed_arguments arguments;
    if (peek() == RPAREN) {
        if (!push())
            return no_expression;
    } else {
        owned_expression argument = expression();
        if (status_ != 0)
            return no_expression;
        lists_.open_arguments(argument);
        while (peek() == COMMA) {
            if (!shift())
                return no_expression;
            argument = expression();
            if (status_ != 0)
                return no_expression;
            lists_.append_argument(argument);
            fold(3);
        }
        arguments = lists_.pop_arguments();
    }
    token_text last{};
    if (!expect(RPAREN, &last))
        return no_expression;
    fold(4);
    owned_expression call = bounded(make_call(lists_.arena, text_of(ctx_, name), name.span(), arguments,
                                              {name.first(), last.last()}));
    if (call.node != nullptr)
        record(call.node);
    return call;
}

// ["[" expression "]"] after a name, at its "["; `last` becomes the "]".
[[gnu::noinline]] bool parser::index_after(owned_expression& index, source_position& last) {
    if (!shift())
        return false;
    index = expression();
    if (status_ != 0 || !expect(RBRACKET))
        return false;
    fold(3);
    last = ctx_.token_span.last;
    return true;
}

// The binary operators by level, loosest first: 1 for "and" "or", 2 for the comparisons, 3 for
// "+" "-", 4 (tightest_level) for "*" "/"; 0 for a token that is none.
constexpr int tightest_level = 4;

// One slot per token kind from KW_AND to STAR (the operators lie among them, with "not" and "="
// at level 0), read in place of a switch: the chain's loop asks at every token after an operand.
struct operator_slot {
    unsigned char level;
    binary_op op;
};
static_assert(KW_OR > KW_AND && LT > KW_AND && SLASH > KW_AND && STAR >= SLASH && STAR >= PLUS && STAR >= NEQ);
constexpr auto operator_slots = [] {
    struct table {
        operator_slot of[STAR - KW_AND + 1] = {};
    } t;
    auto set = [&](int kind, int level, binary_op op) { t.of[kind - KW_AND] = {static_cast<unsigned char>(level), op}; };
    set(KW_AND, 1, binary_op::and_op);
    set(KW_OR, 1, binary_op::or_op);
    set(LT, 2, binary_op::lt);
    set(LE, 2, binary_op::le);
    set(GT, 2, binary_op::gt);
    set(GE, 2, binary_op::ge);
    set(EQ, 2, binary_op::eq);
    set(NEQ, 2, binary_op::neq);
    set(PLUS, 3, binary_op::add);
    set(MINUS, 3, binary_op::sub);
    set(STAR, 4, binary_op::mul);
    set(SLASH, 4, binary_op::div);
    return t;
}();

int binary_level(int kind, binary_op& op) {
    const auto at = static_cast<unsigned>(kind - KW_AND);
    if (at >= std::size(operator_slots.of))
        return 0;
    op = operator_slots.of[at].op;
    return operator_slots.of[at].level;
}

// expression: comparison {("and" | "or") comparison}
// comparison: sum {("<" | "<=" | ">" | ">=" | "==" | "!=") sum}
// sum:        product {("+" | "-") product}
// product:    unary {("*" | "/") unary}
owned_expression parser::expression() { return operands_from(1); }

// The chain of operands joined by operators of level `lowest` and tighter, left associative:
// one loop for the four levels above instead of a call per level per operand. Each operator
// takes its right operand from the levels tighter than its own, so tokens are read, entries
// counted and nodes built in the order the level-by-level rules give. As the expression rule
// does, the level-1 chain records its first operand (once the token after that operand is
// read) and each "and" / "or" node it builds.
owned_expression parser::operands_from(int lowest) {
    // The right operand of "*" or "/" is a unary expression alone: it is complete at its end,
    // and no token is read after it before the product is built.
    if (lowest > tightest_level)
        return unary();
    owned_expression left = unary();
    bool first_recorded = false;
    for (;;) {
        if (status_ != 0)
            return no_expression;
        binary_op op{};
        const int level = binary_level(peek(), op);
        if (lowest == 1 && level < 2 && !first_recorded) {
            record(left.node);
            first_recorded = true;
        }
        if (level < lowest)
            return left;
        if (!shift())
            return no_expression;
        owned_expression right = level == tightest_level ? unary() : operands_from(level + 1);
        if (status_ != 0)
            return no_expression;
        fold(3);
        left = bounded(make_binary(lists_.arena, op, left, right));
        if (level == 1 && status_ == 0)
            record(left.node);
    }
}

// unary: ("not" | "+" | "-") unary | primary
owned_expression parser::unary() {
    unary_op op;
    switch (peek()) {
    case KW_NOT: op = unary_op::not_op; break;
    case PLUS: op = unary_op::plus; break;
    case MINUS: op = unary_op::minus; break;
    default: return primary();
    }
    token_text first{};
    if (!shift(&first))
        return no_expression;
    owned_expression operand = unary();
    if (status_ != 0)
        return no_expression;
    fold(2);
    return bounded(make_unary(lists_.arena, op, operand, first.first()));
}

// primary: "(" expression ")" | ID ["[" expression "]"] | function_call | "function" ID | literal
owned_expression parser::primary() {
    rvalue_kind literal;
    token_text first{};
    switch (peek()) {
    case LPAREN: {
        if (!shift(&first))
            return no_expression;
        owned_expression inner = expression();
        token_text last{};
        if (status_ != 0 || !expect(RPAREN, &last))
            return no_expression;
        fold(3);
        return bounded(make_parenthesis(lists_.arena, inner, {first.first(), last.last()}));
    }
    case ID: {
        if (!shift(&first))
            return no_expression;
        if (peek() == LPAREN)
            return function_call(first);
        source_position last = first.last();
        owned_expression index = no_expression;
        if (!index_or_nothing(index, last))
            return no_expression;
        fold(2);
        owned_expression variable =
            bounded(make_variable(lists_.arena, text_of(ctx_, first), index, {first.first(), last}));
        if (variable.node != nullptr)
            record(variable.node);
        return variable;
    }
    case KW_FUNCTION: {
        token_text name{};
        if (!shift(&first) || !expect(ID, &name))
            return no_expression;
        fold(2);
        parsed_expression e = make_literal(lists_.arena, rvalue_kind::function_reference, text_of(ctx_, name),
                                           {first.first(), name.last()});
        record(e.node);
        return e;
    }
    case BOOLLIT: literal = rvalue_kind::boolean_literal; break;
    case INTLIT: literal = rvalue_kind::integer_literal; break;
    case REALLIT: literal = rvalue_kind::real_literal; break;
    case STRINGLIT: literal = rvalue_kind::string_literal; break;
    case KW_NULL: literal = rvalue_kind::null_literal; break;
    default:
        refuse("syntax error", 1);
        return no_expression;
    }
    if (!shift(&first))
        return no_expression;
    // a string literal may hold line ends; ctx.token_span is still its own
    const source_span where = literal == rvalue_kind::string_literal ? ctx_.token_span : first.span();
    parsed_expression e = make_literal(lists_.arena, literal, text_of(ctx_, first), where);
    record(e.node);
    return e;
}

} // namespace

int script_parse(script_scanner scanner, parse_context& ctx, open_lists& lists) {
    return parser(scanner, ctx, lists).parse_program();
}

} // namespace morvane
