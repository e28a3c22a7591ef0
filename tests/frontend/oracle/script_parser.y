/* The oracle that the tests and a fuzz harness compare the product's recursive descent parser
   (frontend/script_parser.cpp) with, node by node.
   Script grammar: an LALR(1) parser without error recovery that builds the syntax tree bottom
   up, gives every node the span from its first token's first byte to its last token's last
   byte, and records, for selected nodes, the line on which they were reduced. Spans come from
   the tokens' values and the nodes already built rather than from bison's locations, whose
   second stack would cost more than all of this at every step. A declarator's, a statement's
   and a script's span ends at its last token before the line end that closes it. Bison's
   defaults carry the behaviour that callers see: a state whose only action is one reduction
   reduces without reading a token (so a node's recorded line depends on whether its end could
   be told without lookahead, and ctx.token_span is still the last token of the rule that such
   a state reduces), the plain messages "syntax error" and "memory exhausted", and a value
   stack of fixed size. Actions only call builders from parse_support.hpp. */

%require "3.8"
%define api.pure full
%define api.prefix {oracle_script_}
%expect 0

%code requires {
#include <memory>
#include <string>
#include "frontend/ast.hpp"
#include "frontend/parse_context.hpp"
#include "frontend/parse_support.hpp"
#include "frontend/script_scanner.hpp"
}

%code provides {
namespace morvane::oracle {
// The product's lexer, as frontend/script_parser.hpp declares it; defined in oracle_bridge.cpp,
// since the token kinds named there and here cannot meet in one file.
int next_parser_token(token_text* text, script_scanner scanner, parse_context& ctx);
}
}

%code {
// The parser stack holds at most 200 entries, the initial state included, and never grows:
// deeper nesting is refused with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

namespace {

int oracle_script_lex(ORACLE_SCRIPT_STYPE* value, morvane::script_scanner scanner, morvane::parse_context& ctx) {
    return morvane::oracle::next_parser_token(&value->text, scanner, ctx);
}

void oracle_script_error(morvane::script_scanner, morvane::parse_context& ctx, morvane::open_lists&, const char* message) {
    const auto line = static_cast<std::uint32_t>(ctx.line);
    ctx.sink->report(morvane::parse_failure(morvane::diagnostic_origin::script, ctx.script,
                                            morvane::span_or_line(ctx.token_span, line), line, message));
    ctx.parse_error = true;
}

// Records `node` with the current line and passes it on.
template <class T> T* record(morvane::parse_context& ctx, T* node) {
    ctx.node_lines.record(node, ctx.line);
    return node;
}

morvane::parsed_expression record(morvane::parse_context& ctx, morvane::parsed_expression e) {
    ctx.node_lines.record(e.node, ctx.line);
    return e;
}

// Gives `node` its span, and the span of its name, and passes it on.
template <class T> T* spanning(morvane::source_position first, morvane::source_position last, T* node) {
    node->span = {first, last};
    return node;
}

template <class T>
T* spanning(morvane::source_position first, morvane::source_position last, morvane::token_text name, T* node) {
    node->span = {first, last};
    node->name_span = name.span();
    return node;
}

// Where an optional index or value ends: at the "]" or the expression when there is one (an
// index's "]" is the last token read, since the index is reduced without lookahead), else at
// `before`.
morvane::source_position index_end(const morvane::parse_context& ctx, morvane::parsed_expression index,
                                   morvane::source_position before) {
    return index.node != nullptr ? ctx.token_span.last : before;
}

// The lists popped from the open lists, held by pointer on the value stack as its other
// values are, and taken from there by the node built over them.
template <class List> List* held(List list) { return new List(list); }
template <class T> morvane::node_list<T> adopt_list(morvane::node_arena&, morvane::node_list<T>* list) {
    std::unique_ptr<morvane::node_list<T>> owned(list);
    return owned ? *owned : morvane::node_list<T>{};
}

} // namespace

using namespace morvane;
}

%param {morvane::script_scanner scanner}
%param {morvane::parse_context& ctx}
%parse-param {morvane::open_lists& lists}

%union {
    morvane::token_text text;
    morvane::parsed_expression expr;
    morvane::parsed_arguments* arguments;
    morvane::ast_statement* statement;
    morvane::ast_variable* variable;
    morvane::ast_lvalue* lvalue;
    morvane::if_branch* branch;
    morvane::statement_list* statements;
    morvane::variable_list* variables;
    morvane::branch_list* branches;
}

/* Token kinds, numbered as the lexer returns them. Every token's value is its place. */
%token <text> BADCHAR 258
%token <text> KW_IF 259 "if" KW_THEN 260 "then" KW_ELSE 261 "else" KW_ELSEIF 262 "elseif"
%token <text> KW_ENDIF 263 "endif" KW_CALL 264 "call" KW_FUNCTION 265 "function" KW_TAKES 266 "takes"
%token <text> KW_RETURNS 267 "returns" KW_NOTHING 268 "nothing" KW_RETURN 269 "return"
%token <text> KW_ENDFUNCTION 270 "endfunction"
%token <text> KW_NULL 271 "null"
%token <text> KW_LOOP 272 "loop" KW_EXITWHEN 273 "exitwhen" KW_ENDLOOP 274 "endloop"
%token <text> KW_GLOBALS 275 "globals" KW_ENDGLOBALS 276 "endglobals" KW_CONSTANT 277 "constant"
%token <text> KW_LOCAL 278 "local" KW_SET 279 "set" KW_ARRAY 280 "array" KW_TYPE 281 "type"
%token <text> KW_EXTENDS 282 "extends" KW_NATIVE 283 "native" KW_INTEGER 284 "integer" KW_REAL 285 "real"
%token <text> KW_CODE 286 "code" KW_BOOLEAN 287 "boolean" KW_STRING 288 "string" KW_HANDLE 289 "handle"
%token <text> KW_AND 290 "and" KW_OR 291 "or" KW_NOT 292 "not"
%token <text> LT 293 "<" LE 294 "<=" GT 295 ">" GE 296 ">=" ASSIGN 297 "=" EQ 298 "==" NEQ 299 "!="
%token <text> MINUS 300 "-" PLUS 301 "+" SLASH 302 "/" STAR 303 "*" LBRACKET 304 "[" RBRACKET 305 "]"
%token <text> LPAREN 306 "(" RPAREN 307 ")"
%token <text> DQUOTE 308 SQUOTE 309 COMMA 310 ","
%token <text> BOOLLIT 311 INTLIT 312 REALLIT 313 STRINGLIT 314 ID 315
%token <text> NEWLINE 316

%type <statements> file opt_statements
%type <variables> opt_global_list parameters opt_locals
%type <branches> opt_elseifs
%type <arguments> opt_arguments
%type <statement> declaration type_declaration native_declaration function_declaration globals_block
%type <statement> statement call_statement set_statement return_statement loop_statement
%type <statement> if_statement exitwhen_statement
%type <variable> global_declaration variable_declarator array_declarator scalar_declarator parameter
%type <variable> local_declaration
%type <text> type_name return_type
%type <expr> scalar_tail no_initializer initializer opt_lvalue_index opt_value_index opt_return_value
%type <expr> expression comparison sum product unary primary operand value function_call
%type <lvalue> lvalue
%type <branch> elseif_clause opt_else

// Nodes go with the parse's arena (or the tree that holds them); only the lists under
// construction are the stack's own.
%destructor { delete $$; } <arguments> <statements> <variables> <branches>

%%

/* Default reductions may reduce `program` before the token after it is read, so the tree is
   kept in the parse's own state and reaches the caller's root slot only once the whole text
   has been accepted. */
program
    : file {
          lists.result.reset(new (lists.arena) ast_script(adopt_list(lists.arena, $1)));
          lists.result->span = lists.declarations_span;
      }
    ;

file
    : opt_newlines declarations opt_newlines { $$ = held(lists.pop_general()); }
    | %empty { $$ = nullptr; }
    ;

declarations
    : declarations newlines declaration { lists.append_declaration($3); }
    | declaration { lists.open_declarations($1); }
    ;

declaration
    : globals_block
    | function_declaration
    | native_declaration
    | type_declaration
    ;

type_declaration
    : "type" ID "extends" type_name { $$ = spanning($1.first(), $4.last(), $2, new (lists.arena) ast_type(adopt_text(lists.arena, ctx, $2), adopt_text(lists.arena, ctx, $4))); }
    ;

native_declaration
    : "native" ID "takes" parameters "returns" return_type {
          $$ = record(ctx, spanning($1.first(), $6.last(), $2,
                                    new (lists.arena) ast_function(true, false, adopt_text(lists.arena, ctx, $2), adopt_list(lists.arena, $4),
                                                     $6 ? std::optional<node_text>(adopt_text(lists.arena, ctx, $6)) : std::nullopt,
                                                     {}, {})));
      }
    | "constant" "native" ID "takes" parameters "returns" return_type {
          $$ = record(ctx, spanning($1.first(), $7.last(), $3,
                                    new (lists.arena) ast_function(true, true, adopt_text(lists.arena, ctx, $3), adopt_list(lists.arena, $5),
                                                     $7 ? std::optional<node_text>(adopt_text(lists.arena, ctx, $7)) : std::nullopt,
                                                     {}, {})));
      }
    ;

opt_newlines
    : newlines
    | %empty
    ;

newlines
    : newlines NEWLINE
    | NEWLINE
    ;

globals_block
    : "globals" newlines opt_global_list "endglobals" { $$ = spanning($1.first(), $4.last(), new (lists.arena) ast_globals(adopt_list(lists.arena, $3))); }
    ;

opt_global_list
    : global_list { $$ = held(lists.pop_variables()); }
    | %empty { $$ = nullptr; }
    ;

global_list
    : global_list global_declaration {
          lists.append_general($2);
          lists.hand_over_globals();
      }
    | global_declaration { lists.open_general($1); }
    ;

/* A type word's own text is its name. */
type_name
    : "integer"
    | "real"
    | "string"
    | "code"
    | "boolean"
    | "handle"
    | ID
    ;

global_declaration
    : type_name variable_declarator { $$ = $2; $$->type_name = adopt_text(lists.arena, ctx, $1); $$->span.first = $1.first(); }
    | "constant" type_name scalar_declarator {
          $$ = $3;
          $$->type_name = adopt_text(lists.arena, ctx, $2);
          $$->is_constant = true;
          $$->span.first = $1.first();
      }
    ;

variable_declarator
    : array_declarator
    | scalar_declarator
    ;

array_declarator
    : "array" ID newlines {
          /* the declaration around it sets where the span starts */
          $$ = record(ctx, spanning($1.first(), $2.last(), $2, new (lists.arena) ast_variable(true, false, {}, adopt_text(lists.arena, ctx, $2), nullptr)));
      }
    ;

scalar_declarator
    : ID scalar_tail {
          $$ = record(ctx, spanning($1.first(), $2.node != nullptr ? $2.node->span.last : $1.last(), $1,
                                    new (lists.arena) ast_variable(false, false, {}, adopt_text(lists.arena, ctx, $1), adopt_expression($2))));
      }
    ;

scalar_tail
    : initializer
    | no_initializer
    ;

no_initializer
    : newlines { $$ = {nullptr, 0}; }
    ;

initializer
    : "=" expression newlines { $$ = $2; }
    ;

function_declaration
    : "function" ID "takes" parameters "returns" return_type newlines opt_locals opt_statements "endfunction" {
          $$ = record(ctx, spanning($1.first(), $10.last(), $2,
                                    new (lists.arena) ast_function(false, false, adopt_text(lists.arena, ctx, $2), adopt_list(lists.arena, $4),
                                                     $6 ? std::optional<node_text>(adopt_text(lists.arena, ctx, $6)) : std::nullopt,
                                                     adopt_list(lists.arena, $8), adopt_list(lists.arena, $9))));
      }
    | "constant" "function" ID "takes" parameters "returns" return_type newlines opt_locals opt_statements
      "endfunction" {
          $$ = record(ctx, spanning($1.first(), $11.last(), $3,
                                    new (lists.arena) ast_function(false, true, adopt_text(lists.arena, ctx, $3), adopt_list(lists.arena, $5),
                                                     $7 ? std::optional<node_text>(adopt_text(lists.arena, ctx, $7)) : std::nullopt,
                                                     adopt_list(lists.arena, $9), adopt_list(lists.arena, $10))));
      }
    ;

parameters
    : parameter_list { $$ = held(lists.pop_variables()); }
    | "nothing" { $$ = nullptr; }
    ;

parameter_list
    : parameter_list "," parameter { lists.append_general($3); }
    | parameter { lists.open_general($1); }
    ;

parameter
    : type_name ID {
          $$ = record(ctx, spanning($1.first(), $2.last(), $2,
                                    new (lists.arena) ast_variable(false, true, adopt_text(lists.arena, ctx, $1), adopt_text(lists.arena, ctx, $2), nullptr)));
      }
    ;

return_type
    : type_name
    | "nothing" { $$ = $1; $$.offset = token_text::absent; }
    ;

opt_locals
    : local_list { $$ = held(lists.pop_variables()); }
    | %empty { $$ = nullptr; }
    ;

local_list
    : local_list local_declaration { lists.append_general($2); }
    | local_declaration { lists.open_general($1); }
    ;

local_declaration
    : "local" type_name variable_declarator {
          $$ = $3;
          $$->type_name = adopt_text(lists.arena, ctx, $2);
          $$->is_local = true;
          $$->span.first = $1.first();
      }
    ;

opt_statements
    : statement_list { $$ = held(lists.pop_general()); }
    | %empty { $$ = nullptr; }
    ;

statement_list
    : statement_list statement { lists.append_general($2); }
    | statement { lists.open_general($1); }
    ;

statement
    : call_statement newlines
    | set_statement newlines
    | return_statement newlines
    | loop_statement newlines
    | if_statement newlines
    | exitwhen_statement newlines
    ;

if_statement
    : "if" expression "then" newlines opt_statements opt_elseifs opt_else "endif" {
          auto then_part = adopt(new (lists.arena) if_branch(adopt_expression($2), adopt_list(lists.arena, $5)));
          $$ = record(ctx, spanning($1.first(), $8.last(), new (lists.arena) ast_if(std::move(then_part), adopt_list(lists.arena, $6), adopt($7))));
      }
    ;

opt_elseifs
    : elseif_list { $$ = lists.pop_elseifs(); }
    | %empty { $$ = nullptr; }
    ;

elseif_list
    : elseif_list elseif_clause { lists.append_elseif($2); }
    | elseif_clause { lists.open_elseifs($1); }
    ;

elseif_clause
    : "elseif" expression "then" newlines opt_statements { $$ = new (lists.arena) if_branch(adopt_expression($2), adopt_list(lists.arena, $5)); }
    ;

opt_else
    : "else" newlines opt_statements { $$ = new (lists.arena) if_branch(nullptr, adopt_list(lists.arena, $3)); }
    | %empty { $$ = nullptr; }
    ;

exitwhen_statement
    : "exitwhen" expression {
          $$ = record(ctx, spanning($1.first(), $2.node->span.last, new (lists.arena) ast_exitwhen(adopt_expression($2))));
      }
    ;

loop_statement
    : "loop" newlines opt_statements "endloop" { $$ = spanning($1.first(), $4.last(), new (lists.arena) ast_loop(adopt_list(lists.arena, $3))); }
    ;

return_statement
    : "return" opt_return_value {
          $$ = record(ctx, spanning($1.first(), $2.node != nullptr ? $2.node->span.last : $1.last(),
                                    new (lists.arena) ast_return(adopt_expression($2))));
      }
    ;

lvalue
    : ID opt_lvalue_index {
          $$ = record(ctx, spanning($1.first(), index_end(ctx, $2, $1.last()), $1,
                                    new (lists.arena) ast_lvalue(adopt_text(lists.arena, ctx, $1), adopt_expression($2))));
      }
    ;

opt_lvalue_index
    : "[" expression "]" { $$ = $2; }
    | %empty { $$ = {nullptr, 0}; }
    ;

set_statement
    : "set" lvalue "=" expression {
          $$ = record(ctx, spanning($1.first(), $4.node->span.last, new (lists.arena) ast_set(adopt($2), adopt_expression($4))));
      }
    ;

function_call
    : ID "(" opt_arguments ")" {
          const std::unique_ptr<parsed_arguments> arguments($3);
          $$ = make_call(lists.arena, text_of(ctx, $1), $1.span(), arguments ? *arguments : parsed_arguments{},
                         {$1.first(), $4.last()});
          if ($$.node == nullptr)
              YYNOMEM;
          $$ = record(ctx, $$);
      }
    ;

call_statement
    : "call" function_call {
          const source_position last = $2.node->span.last;
          $$ = record(ctx, spanning($1.first(), last, new (lists.arena) ast_call(std::unique_ptr<ast_functioncall>(
                                                        static_cast<ast_functioncall*>($2.node)))));
      }
    ;

opt_arguments
    : argument_list { $$ = held(lists.pop_arguments()); }
    | %empty { $$ = nullptr; }
    ;

argument_list
    : argument_list "," expression { lists.append_argument($3); }
    | expression { lists.open_arguments($1); }
    ;

value
    : BOOLLIT { $$ = record(ctx, make_literal(lists.arena, rvalue_kind::boolean_literal, text_of(ctx, $1), $1.span())); }
    | INTLIT { $$ = record(ctx, make_literal(lists.arena, rvalue_kind::integer_literal, text_of(ctx, $1), $1.span())); }
    | REALLIT { $$ = record(ctx, make_literal(lists.arena, rvalue_kind::real_literal, text_of(ctx, $1), $1.span())); }
      /* a string literal may hold line ends; reduced without lookahead, it is still the last
         token read */
    | STRINGLIT { $$ = record(ctx, make_literal(lists.arena, rvalue_kind::string_literal, text_of(ctx, $1), ctx.token_span)); }
    | "null" { $$ = record(ctx, make_literal(lists.arena, rvalue_kind::null_literal, text_of(ctx, $1), $1.span())); }
    | ID opt_value_index {
          $$ = make_variable(lists.arena, text_of(ctx, $1), $2, {$1.first(), index_end(ctx, $2, $1.last())});
          if ($$.node == nullptr)
              YYNOMEM;
          $$ = record(ctx, $$);
      }
    | "function" ID {
          $$ = record(ctx, make_literal(lists.arena, rvalue_kind::function_reference, text_of(ctx, $2), {$1.first(), $2.last()}));
      }
    ;

opt_value_index
    : "[" expression "]" { $$ = $2; }
    | %empty { $$ = {nullptr, 0}; }
    ;

opt_return_value
    : expression
    | %empty { $$ = {nullptr, 0}; }
    ;

expression
    : expression "and" comparison { $$ = make_binary(lists.arena, binary_op::and_op, $1, $3); if (!$$.node) YYNOMEM; $$ = record(ctx, $$); }
    | expression "or" comparison { $$ = make_binary(lists.arena, binary_op::or_op, $1, $3); if (!$$.node) YYNOMEM; $$ = record(ctx, $$); }
    | comparison { $$ = record(ctx, $1); }
    ;

comparison
    : comparison "<" sum { $$ = make_binary(lists.arena, binary_op::lt, $1, $3); if (!$$.node) YYNOMEM; }
    | comparison "<=" sum { $$ = make_binary(lists.arena, binary_op::le, $1, $3); if (!$$.node) YYNOMEM; }
    | comparison ">" sum { $$ = make_binary(lists.arena, binary_op::gt, $1, $3); if (!$$.node) YYNOMEM; }
    | comparison ">=" sum { $$ = make_binary(lists.arena, binary_op::ge, $1, $3); if (!$$.node) YYNOMEM; }
    | comparison "==" sum { $$ = make_binary(lists.arena, binary_op::eq, $1, $3); if (!$$.node) YYNOMEM; }
    | comparison "!=" sum { $$ = make_binary(lists.arena, binary_op::neq, $1, $3); if (!$$.node) YYNOMEM; }
    | sum
    ;

sum
    : sum "+" product { $$ = make_binary(lists.arena, binary_op::add, $1, $3); if (!$$.node) YYNOMEM; }
    | sum "-" product { $$ = make_binary(lists.arena, binary_op::sub, $1, $3); if (!$$.node) YYNOMEM; }
    | product
    ;

product
    : product "*" unary { $$ = make_binary(lists.arena, binary_op::mul, $1, $3); if (!$$.node) YYNOMEM; }
    | product "/" unary { $$ = make_binary(lists.arena, binary_op::div, $1, $3); if (!$$.node) YYNOMEM; }
    | unary
    ;

unary
    : "not" unary { $$ = make_unary(lists.arena, unary_op::not_op, $2, $1.first()); if (!$$.node) YYNOMEM; }
    | "+" unary { $$ = make_unary(lists.arena, unary_op::plus, $2, $1.first()); if (!$$.node) YYNOMEM; }
    | "-" unary { $$ = make_unary(lists.arena, unary_op::minus, $2, $1.first()); if (!$$.node) YYNOMEM; }
    | primary
    ;

primary
    : "(" expression ")" { $$ = make_parenthesis(lists.arena, $2, {$1.first(), $3.last()}); if (!$$.node) YYNOMEM; }
    | operand
    ;

operand
    : value
    | function_call
    ;

%%

namespace morvane::oracle {

int parse_script(script_scanner scanner, std::unique_ptr<ast_script>* root_slot, parse_context& ctx,
                 declaration_consumer* consumer) {
    open_lists lists;
    lists.consumer = consumer;
    int status = oracle_script_parse(scanner, ctx, lists);
    if (lists.result)
        lists.finish_tree(*lists.result);
    if (status == 0 && root_slot != nullptr)
        *root_slot = std::move(lists.result);
    return status;
}

} // namespace morvane::oracle
