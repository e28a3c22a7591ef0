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
// The plain messages are "syntax error" and "memory exhausted".
#include "frontend/script_parser.hpp"

#include <memory>
#include <optional>
#include <string>

namespace morvane {

namespace {

// The automaton's stack size, its initial state included.
constexpr int stack_entries = 200;

// Ends a parse; the status is parse_script's.
struct parse_stop {
    int status;
};

// An expression under construction, owned until it is handed to a builder.
struct owned_expression {
    expression_ptr node;
    int depth = 0;

    parsed_expression release() { return {node.release(), depth}; }
};

bool starts_expression(int kind) {
    switch (kind) {
    case KW_NOT: case PLUS: case MINUS: case LPAREN: case BOOLLIT: case INTLIT: case REALLIT: case STRINGLIT:
    case KW_NULL: case ID: case KW_FUNCTION:
        return true;
    default:
        return false;
    }
}

bool is_type_word(int kind) {
    switch (kind) {
    case KW_INTEGER: case KW_REAL: case KW_STRING: case KW_CODE: case KW_BOOLEAN: case KW_HANDLE: case ID:
        return true;
    default:
        return false;
    }
}

bool starts_statement(int kind) {
    switch (kind) {
    case KW_CALL: case KW_SET: case KW_RETURN: case KW_LOOP: case KW_IF: case KW_EXITWHEN:
        return true;
    default:
        return false;
    }
}

bool starts_declaration(int kind) {
    switch (kind) {
    case KW_GLOBALS: case KW_FUNCTION: case KW_NATIVE: case KW_TYPE: case KW_CONSTANT:
        return true;
    default:
        return false;
    }
}

class parser {
public:
    parser(script_scanner scanner, parse_context& ctx, open_lists& lists)
        : scanner_(scanner), ctx_(ctx), lists_(lists) {}

    void parse_program();

private:
    // The next token's kind, read on first need.
    int peek() {
        if (kind_ < 0) {
            SCRIPT_STYPE value{};
            kind_ = next_token(&value, scanner_, ctx_);
            text_ = value.text;
        }
        return kind_;
    }
    // Takes the next token, which must be of `kind`.
    token_text expect(int kind) {
        if (peek() != kind)
            fail("syntax error", 1);
        return shift();
    }
    // Takes the token already peeked.
    token_text shift() {
        kind_ = -1;
        push();
        return text_;
    }
    // One more entry on the automaton's stack.
    void push() {
        if (++depth_ >= stack_entries)
            fail("memory exhausted", 2);
    }
    // A construct of `length` entries built in place of them.
    void reduce(int length) {
        if (length == 0)
            return push();
        depth_ -= length - 1;
    }
    [[noreturn]] void fail(const char* message, int status) {
        const auto line = static_cast<std::uint32_t>(ctx_.line);
        ctx_.sink->report(parse_failure(diagnostic_origin::script, ctx_.script, span_or_line(ctx_.token_span, line),
                                        line, message));
        ctx_.parse_error = true;
        throw parse_stop{status};
    }
    template <class T> T* record(T* node) {
        ctx_.node_lines.record(node, ctx_.line);
        return node;
    }
    // A builder's result, refused when the expression grew too deep.
    owned_expression bounded(parsed_expression e) {
        if (e.node == nullptr)
            fail("memory exhausted", 2);
        return {expression_ptr(e.node), e.depth};
    }
    std::string text(token_text token) const { return adopt(ctx_, token); }

    void newlines();
    ast_statement* declaration();
    ast_statement* globals_block();
    ast_statement* type_declaration();
    ast_statement* function_declaration(bool is_native, bool is_constant, token_text first);
    ast_variable* global_declaration();
    ast_variable* variable_declarator();
    ast_variable* scalar_declarator();
    token_text type_name();
    variable_list* parameters();
    variable_list* opt_locals();
    statement_list* opt_statements();
    ast_statement* statement();
    ast_statement* if_statement();
    owned_expression function_call(token_text name);

    owned_expression expression();
    owned_expression comparison();
    owned_expression sum();
    owned_expression product();
    owned_expression unary();
    owned_expression primary();
    owned_expression index_or_nothing(source_position& last);

    script_scanner scanner_;
    parse_context& ctx_;
    open_lists& lists_;
    int kind_ = -1; // the token read ahead, -1 when none is
    token_text text_{};
    int depth_ = 1;
};

void parser::parse_program() {
    statement_list* declarations = nullptr;
    if (peek() == 0) {
        reduce(0); // an empty script
    } else {
        if (peek() == NEWLINE)
            newlines();
        else
            reduce(0);
        lists_.open_declarations(declaration());
        for (;;) {
            if (peek() != NEWLINE) {
                reduce(0);
                break;
            }
            newlines();
            if (!starts_declaration(peek()))
                break;
            lists_.append_declaration(declaration());
            reduce(3);
        }
        reduce(3);
        declarations = lists_.pop_general();
    }
    lists_.result.reset(new (lists_.arena) ast_script(adopt_list(declarations)));
    lists_.result->span = lists_.declarations_span;
    expect(0);
}

void parser::newlines() {
    expect(NEWLINE);
    while (peek() == NEWLINE) {
        shift();
        reduce(2);
    }
}

ast_statement* parser::declaration() {
    switch (peek()) {
    case KW_GLOBALS:
        return globals_block();
    case KW_TYPE:
        return type_declaration();
    case KW_FUNCTION:
        return function_declaration(false, false, shift());
    case KW_NATIVE:
        return function_declaration(true, false, shift());
    case KW_CONSTANT: {
        const token_text first = shift();
        if (peek() == KW_FUNCTION) {
            shift();
            return function_declaration(false, true, first);
        }
        expect(KW_NATIVE);
        return function_declaration(true, true, first);
    }
    default:
        fail("syntax error", 1);
    }
}

ast_statement* parser::type_declaration() {
    const token_text first = shift();
    const token_text name = expect(ID);
    expect(KW_EXTENDS);
    const token_text parent = type_name();
    reduce(4);
    auto* node = new (lists_.arena) ast_type(text(name), text(parent));
    node->span = {first.first(), parent.last()};
    node->name_span = name.span();
    return node;
}

token_text parser::type_name() {
    if (!is_type_word(peek()))
        fail("syntax error", 1);
    return shift();
}

ast_statement* parser::function_declaration(bool is_native, bool is_constant, token_text first) {
    const token_text name = expect(ID);
    expect(KW_TAKES);
    std::unique_ptr<variable_list> parameter_list(parameters());
    expect(KW_RETURNS);
    token_text returns{};
    if (peek() == KW_NOTHING) {
        returns = shift();
        returns.offset = token_text::absent;
    } else {
        returns = type_name();
    }
    std::optional<std::string> return_type = returns ? std::optional<std::string>(text(returns)) : std::nullopt;
    if (is_native) {
        reduce(is_constant ? 7 : 6);
        auto* node = new (lists_.arena) ast_function(true, is_constant, text(name), adopt_list(parameter_list.release()),
                                                    std::move(return_type), {}, {});
        node->span = {first.first(), returns.last()};
        node->name_span = name.span();
        return record(node);
    }
    newlines();
    std::unique_ptr<variable_list> locals(opt_locals());
    std::unique_ptr<statement_list> body(opt_statements());
    const token_text last = expect(KW_ENDFUNCTION);
    reduce(is_constant ? 11 : 10);
    auto* node = new (lists_.arena) ast_function(false, is_constant, text(name), adopt_list(parameter_list.release()),
                                                std::move(return_type), adopt_list(locals.release()),
                                                adopt_list(body.release()));
    node->span = {first.first(), last.last()};
    node->name_span = name.span();
    return record(node);
}

variable_list* parser::parameters() {
    if (peek() == KW_NOTHING) {
        shift();
        return nullptr;
    }
    for (bool first = true;; first = false) {
        const token_text type = type_name();
        const token_text name = expect(ID);
        reduce(2);
        auto* node = new (lists_.arena) ast_variable(false, true, text(type), text(name), nullptr);
        node->span = {type.first(), name.last()};
        node->name_span = name.span();
        record(node);
        if (first) {
            lists_.open_general(node);
        } else {
            lists_.append_general(node);
            reduce(3);
        }
        if (peek() != COMMA)
            break;
        shift();
    }
    return lists_.pop_variables();
}

ast_statement* parser::globals_block() {
    const token_text first = shift();
    newlines();
    variable_list* variables = nullptr;
    const auto starts_global = [](int kind) { return kind == KW_CONSTANT || is_type_word(kind); };
    if (starts_global(peek())) {
        lists_.open_general(global_declaration());
        while (starts_global(peek())) {
            lists_.append_general(global_declaration());
            reduce(2);
            lists_.hand_over_globals();
        }
        variables = lists_.pop_variables();
    } else {
        reduce(0);
    }
    std::unique_ptr<variable_list> owned(variables);
    const token_text last = expect(KW_ENDGLOBALS);
    reduce(4);
    auto* node = new (lists_.arena) ast_globals(adopt_list(owned.release()));
    node->span = {first.first(), last.last()};
    return node;
}

ast_variable* parser::global_declaration() {
    if (peek() == KW_CONSTANT) {
        const token_text first = shift();
        const token_text type = type_name();
        ast_variable* node = scalar_declarator();
        reduce(3);
        node->type_name = text(type);
        node->is_constant = true;
        node->span.first = first.first();
        return node;
    }
    const token_text type = type_name();
    ast_variable* node = variable_declarator();
    reduce(2);
    node->type_name = text(type);
    node->span.first = type.first();
    return node;
}

ast_variable* parser::variable_declarator() {
    if (peek() != KW_ARRAY)
        return scalar_declarator();
    const token_text first = shift();
    const token_text name = expect(ID);
    newlines();
    reduce(3);
    auto* node = new (lists_.arena) ast_variable(true, false, {}, text(name), nullptr);
    node->span = {first.first(), name.last()};
    node->name_span = name.span();
    return record(node);
}

ast_variable* parser::scalar_declarator() {
    const token_text name = expect(ID);
    owned_expression value;
    if (peek() == ASSIGN) {
        shift();
        value = expression();
        newlines();
        reduce(3);
    } else {
        newlines();
    }
    reduce(2);
    const source_position last = value.node ? value.node->span.last : name.last();
    auto* node = new (lists_.arena) ast_variable(false, false, {}, text(name), std::move(value.node));
    node->span = {name.first(), last};
    node->name_span = name.span();
    return record(node);
}

variable_list* parser::opt_locals() {
    if (peek() != KW_LOCAL) {
        reduce(0);
        return nullptr;
    }
    for (bool first = true; peek() == KW_LOCAL; first = false) {
        const token_text start = shift();
        const token_text type = type_name();
        ast_variable* node = variable_declarator();
        reduce(3);
        node->type_name = text(type);
        node->is_local = true;
        node->span.first = start.first();
        if (first) {
            lists_.open_general(node);
        } else {
            lists_.append_general(node);
            reduce(2);
        }
    }
    return lists_.pop_variables();
}

statement_list* parser::opt_statements() {
    if (!starts_statement(peek())) {
        reduce(0);
        return nullptr;
    }
    lists_.open_general(statement());
    while (starts_statement(peek())) {
        lists_.append_general(statement());
        reduce(2);
    }
    return lists_.pop_general();
}

ast_statement* parser::statement() {
    std::unique_ptr<ast_statement> built;
    const int kind = peek();
    const token_text first = text_;
    switch (kind) {
    case KW_CALL: {
        shift();
        owned_expression call = function_call(expect(ID));
        reduce(2);
        const source_position last = call.node->span.last;
        built.reset(new (lists_.arena)
                        ast_call(std::unique_ptr<ast_functioncall>(static_cast<ast_functioncall*>(call.node.release()))));
        built->span = {first.first(), last};
        record(built.get());
        break;
    }
    case KW_SET: {
        shift();
        const token_text name = expect(ID);
        source_position index_last = name.last();
        owned_expression index = index_or_nothing(index_last);
        reduce(2);
        std::unique_ptr<ast_lvalue> target(new (lists_.arena) ast_lvalue(text(name), std::move(index.node)));
        target->span = {name.first(), index_last};
        target->name_span = name.span();
        record(target.get());
        expect(ASSIGN);
        owned_expression value = expression();
        reduce(4);
        const source_position last = value.node->span.last;
        built.reset(new (lists_.arena) ast_set(std::move(target), std::move(value.node)));
        built->span = {first.first(), last};
        record(built.get());
        break;
    }
    case KW_RETURN: {
        shift();
        owned_expression value;
        if (starts_expression(peek()))
            value = expression();
        else
            reduce(0);
        reduce(2);
        const source_position last = value.node ? value.node->span.last : first.last();
        built.reset(new (lists_.arena) ast_return(std::move(value.node)));
        built->span = {first.first(), last};
        record(built.get());
        break;
    }
    case KW_LOOP: {
        shift();
        newlines();
        std::unique_ptr<statement_list> body(opt_statements());
        const token_text last = expect(KW_ENDLOOP);
        reduce(4);
        built.reset(new (lists_.arena) ast_loop(adopt_list(body.release())));
        built->span = {first.first(), last.last()};
        break;
    }
    case KW_IF:
        built.reset(if_statement());
        break;
    case KW_EXITWHEN: {
        shift();
        owned_expression condition = expression();
        reduce(2);
        const source_position last = condition.node->span.last;
        built.reset(new (lists_.arena) ast_exitwhen(std::move(condition.node)));
        built->span = {first.first(), last};
        record(built.get());
        break;
    }
    default:
        fail("syntax error", 1);
    }
    newlines();
    reduce(2);
    return built.release();
}

ast_statement* parser::if_statement() {
    const token_text first = shift();
    owned_expression condition = expression();
    expect(KW_THEN);
    newlines();
    std::unique_ptr<statement_list> body(opt_statements());
    std::unique_ptr<if_branch> then_part(new (lists_.arena) if_branch(std::move(condition.node), adopt_list(body.release())));
    branch_list* elseifs = nullptr;
    if (peek() == KW_ELSEIF) {
        for (bool first_clause = true; peek() == KW_ELSEIF; first_clause = false) {
            shift();
            owned_expression clause_condition = expression();
            expect(KW_THEN);
            newlines();
            std::unique_ptr<statement_list> clause_body(opt_statements());
            reduce(5);
            auto* clause = new (lists_.arena) if_branch(std::move(clause_condition.node), adopt_list(clause_body.release()));
            if (first_clause) {
                lists_.open_elseifs(clause);
            } else {
                lists_.append_elseif(clause);
                reduce(2);
            }
        }
        elseifs = lists_.pop_elseifs();
    } else {
        reduce(0);
    }
    std::unique_ptr<branch_list> owned_elseifs(elseifs);
    std::unique_ptr<if_branch> else_part;
    if (peek() == KW_ELSE) {
        shift();
        newlines();
        std::unique_ptr<statement_list> else_body(opt_statements());
        reduce(3);
        else_part.reset(new (lists_.arena) if_branch(nullptr, adopt_list(else_body.release())));
    } else {
        reduce(0);
    }
    const token_text last = expect(KW_ENDIF);
    reduce(8);
    auto* node = new (lists_.arena)
        ast_if(std::move(then_part), adopt_list(owned_elseifs.release()), std::move(else_part));
    node->span = {first.first(), last.last()};
    return record(node);
}

// A call's "(" arguments ")" after its name, already taken.
owned_expression parser::function_call(token_text name) {
    expect(LPAREN);
    parsed_arguments* arguments = nullptr;
    if (peek() == RPAREN) {
        reduce(0);
    } else {
        owned_expression argument = expression();
        lists_.open_arguments(argument.release());
        while (peek() == COMMA) {
            shift();
            argument = expression();
            lists_.append_argument(argument.release());
            reduce(3);
        }
        arguments = lists_.pop_arguments();
    }
    std::unique_ptr<parsed_arguments> owned(arguments);
    const token_text last = expect(RPAREN);
    reduce(4);
    owned_expression call = bounded(make_call(lists_.arena, text_of(ctx_, name), name.span(), owned.release(),
                                              {name.first(), last.last()}));
    record(call.node.get());
    return call;
}

// An optional "[" expression "]" after a name; `last` becomes the "]" when there is one.
owned_expression parser::index_or_nothing(source_position& last) {
    if (peek() != LBRACKET) {
        reduce(0);
        return {};
    }
    shift();
    owned_expression index = expression();
    expect(RBRACKET);
    reduce(3);
    last = ctx_.token_span.last;
    return index;
}

owned_expression parser::expression() {
    owned_expression left = comparison();
    record(left.node.get());
    for (;;) {
        binary_op op;
        switch (peek()) {
        case KW_AND: op = binary_op::and_op; break;
        case KW_OR: op = binary_op::or_op; break;
        default: return left;
        }
        shift();
        owned_expression right = comparison();
        reduce(3);
        left = bounded(make_binary(lists_.arena, op, left.release(), right.release()));
        record(left.node.get());
    }
}

owned_expression parser::comparison() {
    owned_expression left = sum();
    for (;;) {
        binary_op op;
        switch (peek()) {
        case LT: op = binary_op::lt; break;
        case LE: op = binary_op::le; break;
        case GT: op = binary_op::gt; break;
        case GE: op = binary_op::ge; break;
        case EQ: op = binary_op::eq; break;
        case NEQ: op = binary_op::neq; break;
        default: return left;
        }
        shift();
        owned_expression right = sum();
        reduce(3);
        left = bounded(make_binary(lists_.arena, op, left.release(), right.release()));
    }
}

owned_expression parser::sum() {
    owned_expression left = product();
    for (;;) {
        binary_op op;
        switch (peek()) {
        case PLUS: op = binary_op::add; break;
        case MINUS: op = binary_op::sub; break;
        default: return left;
        }
        shift();
        owned_expression right = product();
        reduce(3);
        left = bounded(make_binary(lists_.arena, op, left.release(), right.release()));
    }
}

owned_expression parser::product() {
    owned_expression left = unary();
    for (;;) {
        binary_op op;
        switch (peek()) {
        case STAR: op = binary_op::mul; break;
        case SLASH: op = binary_op::div; break;
        default: return left;
        }
        shift();
        owned_expression right = unary();
        reduce(3);
        left = bounded(make_binary(lists_.arena, op, left.release(), right.release()));
    }
}

owned_expression parser::unary() {
    unary_op op;
    switch (peek()) {
    case KW_NOT: op = unary_op::not_op; break;
    case PLUS: op = unary_op::plus; break;
    case MINUS: op = unary_op::minus; break;
    default: return primary();
    }
    const token_text first = shift();
    owned_expression operand = unary();
    reduce(2);
    return bounded(make_unary(lists_.arena, op, operand.release(), first.first()));
}

owned_expression parser::primary() {
    rvalue_kind literal;
    switch (peek()) {
    case LPAREN: {
        const token_text first = shift();
        owned_expression inner = expression();
        const token_text last = expect(RPAREN);
        reduce(3);
        return bounded(make_parenthesis(lists_.arena, inner.release(), {first.first(), last.last()}));
    }
    case ID: {
        const token_text name = shift();
        if (peek() == LPAREN)
            return function_call(name);
        source_position last = name.last();
        owned_expression index = index_or_nothing(last);
        reduce(2);
        owned_expression variable =
            bounded(make_variable(lists_.arena, text_of(ctx_, name), index.release(), {name.first(), last}));
        record(variable.node.get());
        return variable;
    }
    case KW_FUNCTION: {
        const token_text first = shift();
        const token_text name = expect(ID);
        reduce(2);
        parsed_expression e = make_literal(lists_.arena, rvalue_kind::function_reference, text_of(ctx_, name),
                                           {first.first(), name.last()});
        record(e.node);
        return {expression_ptr(e.node), e.depth};
    }
    case BOOLLIT: literal = rvalue_kind::boolean_literal; break;
    case INTLIT: literal = rvalue_kind::integer_literal; break;
    case REALLIT: literal = rvalue_kind::real_literal; break;
    case STRINGLIT: literal = rvalue_kind::string_literal; break;
    case KW_NULL: literal = rvalue_kind::null_literal; break;
    default:
        fail("syntax error", 1);
    }
    const token_text token = shift();
    // a string literal may hold line ends; ctx.token_span is still its own
    const source_span where = literal == rvalue_kind::string_literal ? ctx_.token_span : token.span();
    parsed_expression e = make_literal(lists_.arena, literal, text_of(ctx_, token), where);
    record(e.node);
    return {expression_ptr(e.node), e.depth};
}

} // namespace

int script_parse(script_scanner scanner, parse_context& ctx, open_lists& lists) {
    try {
        parser(scanner, ctx, lists).parse_program();
        return 0;
    } catch (const parse_stop& stop) {
        return stop.status;
    }
}

} // namespace morvane
