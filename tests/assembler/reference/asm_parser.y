/* Assembler grammar, the reference one: the tests run it beside the hand-written
   text_parser.cpp and expect the same images and messages from both. An LALR(1) parser without
   error recovery that turns every line of the assembly text into one instruction, in text
   order. Each line form has one rule, whose action hands the converted operands to the encoder
   (parse_actions.hpp); the first syntax error ends the parse with bison's plain "syntax error".
   The grammar is left-recursive, so the parser stack stays a few entries deep however long the
   text is. */

%require "3.8"
%define api.pure full
%define api.prefix {asm_}
%define api.token.prefix {ASM_}
%expect 0

%code requires {
#include <cstdint>
#include <string>
#include "tests/assembler/reference/asm_scanner.hpp"
#include "tests/assembler/reference/parse_actions.hpp"
#include "assembler/type_words.hpp"
}

%code provides {
namespace morvane {
// Returns the next token's kind; valued kinds store a new text in `value->text`, which the
// caller then owns. The run's context is the one the scanner was created with.
int asm_next_token(ASM_STYPE* value, asm_scanner scanner);
}
}

%code {
namespace {

int asm_lex(ASM_STYPE* value, morvane::asm_scanner scanner) { return morvane::asm_next_token(value, scanner); }

void asm_error(morvane::asm_scanner, morvane::asm_context& ctx, morvane::assembler_state&, const char* message) {
    morvane::asm_report_syntax_error(ctx, message);
}

} // namespace

using namespace morvane;
}

%param {morvane::asm_scanner scanner}
%parse-param {morvane::asm_context& ctx}
%parse-param {morvane::assembler_state& state}

%union {
    std::string* text;
    std::uint8_t type;
    morvane::asm_literal literal;
}

/* Token kinds, numbered as the lexer returns them: a mnemonic's kind is 256 plus its opcode. */
%token BEGINFUNCTION 259 ENDFUNCTION 260 LOCAL 261 GLOBAL 262 CONSTANT 263 STACKWRITEVAR 264
%token PUSHTYPE 265 DERIVETYPE 266 STACKPOPN 267 LOADLITERAL 268 COPYREG 269 LOADVAR 270
%token LOADFUNC 271 LOADARRAY 272 WRITEVAR 273 WRITEARRAY 274 STACKPUSH 275 STACKPOP 276
%token CALLNATIVE 277 CALLFUNC 278 I2R 279 AND 280 OR 281 EQ 282 NEQ 283 LE 284 GE 285 LT 286
%token GT 287 ADD 288 SUB 289 MUL 290 DIV 291 MOD 292 NEG 293 NOT 294 RETURN 295 LABEL 296
%token JT 297 JF 298 JMP 299
%token ARRAY 300 VOID 301 UNKNOWN 302 INTEGER 303 REAL 304 CODE 305 BOOLEAN 306 STRING 307 HANDLE 308
%token DQUOTE 309 SQUOTE 310 COMMA 311
%token <text> BOOLLIT 312 INTLIT 313 REALLIT 314 STRINGLIT 315 REGISTER 316 ID 317
%token NEWLINE 318 BADCHAR 319

%type <type> base_type type
%type <literal> literal

%destructor { delete $$; } <text>
%destructor { delete $$.key; } <literal>

%%

program
    : body
    ;

/* Blank and comment-only lines may stand before, between and after the instructions; a text
   with no token at all is accepted, one with line ends but no instruction is not. */
body
    : opt_newlines instructions opt_newlines
    | %empty
    ;

opt_newlines
    : newlines
    | %empty
    ;

newlines
    : newlines NEWLINE
    | NEWLINE
    ;

instructions
    : instructions newlines instruction
    | instruction
    ;

base_type
    : INTEGER { $$ = asm_type::integer; }
    | REAL { $$ = asm_type::real; }
    | STRING { $$ = asm_type::string; }
    | CODE { $$ = asm_type::code; }
    | BOOLEAN { $$ = asm_type::boolean; }
    | HANDLE { $$ = asm_type::handle; }
    | VOID { $$ = asm_type::void_; }
    | UNKNOWN { $$ = asm_type::unknown; }
    ;

type
    : base_type ARRAY { $$ = asm_array_type($1); }
    | base_type { $$ = $1; }
    ;

literal
    : BOOLLIT { $$ = asm_boolean_literal_of($1); }
    | INTLIT { $$ = asm_integer_literal_of($1); }
    | REALLIT { $$ = asm_real_literal_of($1); }
    | STRINGLIT { $$ = asm_string_literal_of($1); }
    ;

instruction
    : BEGINFUNCTION STRINGLIT COMMA base_type
        { asm_emit(state, opcode::op_beginfunction, asm_name_operand($2), asm_type_operand($4)); }
    | ENDFUNCTION { asm_emit(state, opcode::op_endfunction); }
    | LOCAL type COMMA STRINGLIT { asm_emit(state, opcode::op_local, asm_type_operand($2), asm_name_operand($4)); }
    | GLOBAL type COMMA STRINGLIT { asm_emit(state, opcode::op_global, asm_type_operand($2), asm_name_operand($4)); }
    | CONSTANT type COMMA STRINGLIT
        { asm_emit(state, opcode::op_constant, asm_type_operand($2), asm_name_operand($4)); }
    | STACKWRITEVAR type COMMA REGISTER COMMA STRINGLIT
        { asm_emit(state, opcode::op_stackwritevar, asm_type_operand($2), asm_register_operand($4),
                   asm_name_operand($6)); }
    | PUSHTYPE STRINGLIT { asm_emit(state, opcode::op_pushtype, asm_name_operand($2)); }
    | DERIVETYPE STRINGLIT { asm_emit(state, opcode::op_derivetype, asm_name_operand($2)); }
    | STACKPOPN INTLIT { asm_emit(state, opcode::op_stackpopn, asm_count_operand($2)); }
    | LOADLITERAL base_type COMMA literal COMMA REGISTER
        { asm_emit(state, opcode::op_loadliteral, asm_type_operand($2), asm_literal_operand($4),
                   asm_register_operand($6)); }
    | COPYREG REGISTER COMMA REGISTER
        { asm_emit(state, opcode::op_copyreg, asm_register_operand($2), asm_register_operand($4)); }
    | LOADVAR base_type COMMA STRINGLIT COMMA REGISTER
        { asm_emit(state, opcode::op_loadvar, asm_type_operand($2), asm_name_operand($4), asm_register_operand($6)); }
    | LOADFUNC base_type COMMA STRINGLIT COMMA REGISTER
        { asm_emit(state, opcode::op_loadfunc, asm_type_operand($2), asm_name_operand($4), asm_register_operand($6)); }
    | LOADARRAY base_type COMMA STRINGLIT COMMA REGISTER COMMA REGISTER
        { asm_emit(state, opcode::op_loadarray, asm_type_operand($2), asm_name_operand($4), asm_register_operand($6),
                   asm_register_operand($8)); }
    | WRITEVAR REGISTER COMMA STRINGLIT
        { asm_emit(state, opcode::op_writevar, asm_register_operand($2), asm_name_operand($4)); }
    | WRITEARRAY REGISTER COMMA STRINGLIT COMMA REGISTER
        { asm_emit(state, opcode::op_writearray, asm_register_operand($2), asm_name_operand($4),
                   asm_register_operand($6)); }
    | STACKPUSH REGISTER { asm_emit(state, opcode::op_stackpush, asm_register_operand($2)); }
    | STACKPOP REGISTER { asm_emit(state, opcode::op_stackpop, asm_register_operand($2)); }
    | CALLNATIVE STRINGLIT { asm_emit(state, opcode::op_callnative, asm_name_operand($2)); }
    | CALLFUNC STRINGLIT { asm_emit(state, opcode::op_callfunc, asm_name_operand($2)); }
    | I2R REGISTER { asm_emit(state, opcode::op_i2r, asm_register_operand($2)); }
    | AND REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_and, $2, $4, $6); }
    | OR REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_or, $2, $4, $6); }
    | EQ REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_eq, $2, $4, $6); }
    | NEQ REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_neq, $2, $4, $6); }
    | LE REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_le, $2, $4, $6); }
    | GE REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_ge, $2, $4, $6); }
    | LT REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_lt, $2, $4, $6); }
    | GT REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_gt, $2, $4, $6); }
    | ADD REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_add, $2, $4, $6); }
    | SUB REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_sub, $2, $4, $6); }
    | MUL REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_mul, $2, $4, $6); }
    | DIV REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_div, $2, $4, $6); }
    | MOD REGISTER COMMA REGISTER COMMA REGISTER { asm_emit_registers(state, opcode::op_mod, $2, $4, $6); }
    | NEG REGISTER { asm_emit(state, opcode::op_neg, asm_register_operand($2)); }
    | NOT REGISTER { asm_emit(state, opcode::op_not, asm_register_operand($2)); }
    | RETURN { asm_emit(state, opcode::op_return); }
    | LABEL INTLIT { asm_emit(state, opcode::op_label, asm_label_operand($2)); }
    | JT REGISTER COMMA INTLIT { asm_emit(state, opcode::op_jt, asm_register_operand($2), asm_label_operand($4)); }
    | JF REGISTER COMMA INTLIT { asm_emit(state, opcode::op_jf, asm_register_operand($2), asm_label_operand($4)); }
    | JMP INTLIT { asm_emit(state, opcode::op_jmp, asm_label_operand($2)); }
    ;

%%
