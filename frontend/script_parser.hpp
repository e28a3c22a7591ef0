// The script parser's tokens as the lexer hands them over: the kinds, numbered as the lexer
// returns them (0 is the end of input), and the value every token carries, its place in the
// scanner's copy of the script. The editor server's and the tools' token walks read them too.
#pragma once

#include "frontend/parse_context.hpp"
#include "frontend/parse_support.hpp"
#include "frontend/script_scanner.hpp"

enum script_tokentype {
    SCRIPT_EOF = 0,
    BADCHAR = 258,
    KW_IF, KW_THEN, KW_ELSE, KW_ELSEIF, KW_ENDIF, KW_CALL, KW_FUNCTION, KW_TAKES, KW_RETURNS, KW_NOTHING,
    KW_RETURN, KW_ENDFUNCTION, KW_NULL, KW_LOOP, KW_EXITWHEN, KW_ENDLOOP, KW_GLOBALS, KW_ENDGLOBALS,
    KW_CONSTANT, KW_LOCAL, KW_SET, KW_ARRAY, KW_TYPE, KW_EXTENDS, KW_NATIVE, KW_INTEGER, KW_REAL, KW_CODE,
    KW_BOOLEAN, KW_STRING, KW_HANDLE, KW_AND, KW_OR, KW_NOT,
    LT, LE, GT, GE, ASSIGN, EQ, NEQ, MINUS, PLUS, SLASH, STAR, LBRACKET, RBRACKET, LPAREN, RPAREN,
    DQUOTE, SQUOTE, COMMA,
    BOOLLIT, INTLIT, REALLIT, STRINGLIT, ID,
    NEWLINE
};
static_assert(NEWLINE == 316 && KW_NOT == 292 && ID == 315);

struct SCRIPT_STYPE {
    morvane::token_text text;
};

namespace morvane {
// Returns the next token's kind; valued kinds store a view of their text in `value->text`.
int next_token(SCRIPT_STYPE* value, script_scanner scanner, parse_context& ctx);

// Parses the current buffer of `scanner` into `lists` (lists.result once the whole text is
// accepted). Returns 0, 1 after a syntax error or 2 when the text nests too deep; either message
// has gone to ctx.sink.
int script_parse(script_scanner scanner, parse_context& ctx, open_lists& lists);

// Classes of tokens that the parser and the readers beside it (the explaining pass, the
// editor's completion) agree on, stated once.
// A word that names a type: a built-in type word or a declared type's name.
inline bool is_type_word(int kind) {
    switch (kind) {
    case KW_INTEGER: case KW_REAL: case KW_STRING: case KW_CODE: case KW_BOOLEAN: case KW_HANDLE: case ID:
        return true;
    default:
        return false;
    }
}

// The first word of a statement in a function's body.
inline bool starts_statement(int kind) {
    switch (kind) {
    case KW_CALL: case KW_SET: case KW_RETURN: case KW_LOOP: case KW_IF: case KW_EXITWHEN:
        return true;
    default:
        return false;
    }
}

// The first word of a declaration at the top of a script.
inline bool starts_declaration(int kind) {
    switch (kind) {
    case KW_GLOBALS: case KW_FUNCTION: case KW_NATIVE: case KW_TYPE: case KW_CONSTANT:
        return true;
    default:
        return false;
    }
}
} // namespace morvane
