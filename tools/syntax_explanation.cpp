// The explaining pass: a recursive descent over the real lexer's tokens that accepts exactly
// the language the grammar accepts, remembers what is open (blocks, brackets) and what was read
// last, and words the first token that no script can continue with. An LALR parser never
// shifts a token that no sentence continues with, so the first such token is where the parser
// stops too, and explain_syntax_error checks that before it uses the words.
#include "tools/syntax_explanation.hpp"

#include <cstdio>
#include <deque>
#include <new>

#include "frontend/parse_context.hpp"
#include "frontend/script_parser.hpp"
#include "frontend/script_scanner.hpp"
#include "support/scanner_failure.hpp"

namespace morvane::tools {
namespace {

// Deeper nesting than this the parser refuses before any syntax error: its stack holds 200
// entries, and every block, bracket or operator prefix takes at least one.
constexpr int deepest_followed = 400;

struct token {
    int kind = 0; // the parser's token kind; 0 at the end of the input
    source_span span;
    std::string_view text; // empty for the end of the input
};

// The lexer's tokens, read on demand with a few kept ahead. The scanner copies the text, and
// the tokens' texts are views of the caller's text at the same offsets.
class token_reader {
public:
    explicit token_reader(std::string_view text) : text_(text) {
        if (create_scanner(&scanner_) != 0)
            throw std::bad_alloc();
        try {
            buffer_ = scan_bytes(text.data(), text.size(), scanner_);
        } catch (...) {
            destroy_scanner(scanner_);
            throw;
        }
    }
    ~token_reader() {
        delete_buffer(buffer_, scanner_);
        destroy_scanner(scanner_);
    }
    token_reader(const token_reader&) = delete;
    token_reader& operator=(const token_reader&) = delete;

    const token& peek(std::size_t ahead = 0) {
        while (ahead_.size() <= ahead)
            ahead_.push_back(read());
        return ahead_[ahead];
    }
    token take() {
        peek();
        previous_ = ahead_.front();
        ahead_.pop_front();
        return previous_;
    }
    // The token taken last; kind 0 before the first.
    const token& previous() const { return previous_; }

private:
    token read() {
        if (ended_)
            return end_;
        SCRIPT_STYPE value{};
        const int kind = next_token(&value, scanner_, ctx_);
        token t{kind, ctx_.token_span, {}};
        if (kind == 0) {
            ended_ = true;
            end_ = t;
        } else if (value.text.offset <= text_.size()) {
            t.text = text_.substr(value.text.offset, value.text.size);
        }
        return t;
    }

    std::string_view text_;
    silent_sink sink_;
    parse_context ctx_{sink_};
    script_scanner scanner_ = nullptr;
    script_scan_buffer buffer_ = nullptr;
    std::deque<token> ahead_;
    token previous_;
    token end_;
    bool ended_ = false;
};

bool is_binary_operator(int kind) {
    switch (kind) {
    case KW_AND: case KW_OR: case LT: case LE: case GT: case GE: case EQ: case NEQ:
    case PLUS: case MINUS: case STAR: case SLASH:
        return true;
    default:
        return false;
    }
}

bool is_unary_operator(int kind) { return kind == KW_NOT || kind == PLUS || kind == MINUS; }



bool is_closing_word(int kind) {
    switch (kind) {
    case KW_ENDIF: case KW_ELSE: case KW_ELSEIF: case KW_ENDLOOP: case KW_ENDFUNCTION: case KW_ENDGLOBALS:
        return true;
    default:
        return false;
    }
}

// A word the lexer reads as a keyword, which a name can never be.
static_assert(KW_IF == 259 && KW_NOT == 292 && BADCHAR < KW_IF && LT == KW_NOT + 1,
              "the keywords are the token kinds from 'if' to 'not'");
bool is_keyword(const token& t) { return (t.kind >= KW_IF && t.kind <= KW_NOT) || t.kind == BOOLLIT; }

std::string position_text(source_position p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// A token's text as a message shows it: bytes outside printable ASCII as \xHH, and a name,
// which can be as long as its line, cut after a few dozen bytes that tell which one it is.
std::string escaped(std::string_view text) {
    constexpr std::size_t longest_shown = 40;
    std::string shown_text;
    for (char c : text.substr(0, longest_shown)) {
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) {
            shown_text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            shown_text += hex;
        }
    }
    if (text.size() > longest_shown)
        shown_text += "...";
    return shown_text;
}

// A token as a message names it: 'x', or a description where quoting would not help.
std::string shown(const token& t) {
    switch (t.kind) {
    case 0: return "end of input";
    case NEWLINE: return "end of line";
    case STRINGLIT:
        if (t.text.size() <= 24 && t.text.find_first_of("\r\n") == std::string_view::npos)
            return "the string " + escaped(t.text);
        return "a string";
    case INTLIT:
        if (!t.text.empty() && t.text[0] == '\'')
            return escaped(t.text); // a character literal quotes itself
        break;
    default: break;
    }
    return "'" + escaped(t.text) + "'";
}

// Where a message says the text went wrong: "before 'x'", "at end of line".
std::string where(const token& t) {
    if (t.kind == 0 || t.kind == NEWLINE)
        return "at " + shown(t);
    return "before " + shown(t);
}

enum class block_kind { function, globals, if_block, loop };

struct open_block {
    block_kind kind;
    token opening;      // the 'function', 'globals', 'if' or 'loop' word
    bool in_else = false;
    token else_word;
    // For a function: whether a statement has begun, and the first one's first token.
    bool has_statement = false;
    token first_statement;
};

open_block opened(block_kind kind, const token& opening) {
    open_block block{kind, opening, false, {}, false, {}};
    return block;
}

std::string_view opening_word(block_kind kind) {
    switch (kind) {
    case block_kind::function: return "function";
    case block_kind::globals: return "globals";
    case block_kind::if_block: return "if";
    case block_kind::loop: return "loop";
    }
    return "";
}

std::string_view closing_word(block_kind kind) {
    switch (kind) {
    case block_kind::function: return "endfunction";
    case block_kind::globals: return "endglobals";
    case block_kind::if_block: return "endif";
    case block_kind::loop: return "endloop";
    }
    return "";
}

// The block a closing word closes; else and elseif belong to an 'if'.
block_kind closed_by(int kind) {
    switch (kind) {
    case KW_ENDFUNCTION: return block_kind::function;
    case KW_ENDGLOBALS: return block_kind::globals;
    case KW_ENDLOOP: return block_kind::loop;
    default: return block_kind::if_block;
    }
}

// What an expression is followed by where it stands: the context's closing token, which the
// message names when something else comes.
enum class expression_end { line_end, then_word, parenthesis, bracket, argument };

// The descent. Every step returns false once the text has stopped being a script, with the
// explanation recorded, and its caller returns false at once: nothing is read past that token.
class explainer {
public:
    explicit explainer(std::string_view text) : text_(text), tokens_(text) {}

    // Reads the whole script; true when it is one. After false, `explanation` says why, unless
    // `too_deep` is set.
    [[nodiscard]] bool read_script() {
        if (tokens_.peek().kind == 0)
            return true;
        skip_line_ends();
        if (tokens_.peek().kind == 0)
            return fail(tokens_.peek(), "expected a declaration at end of input",
                        {"a script of blank lines and comments only is refused; an empty one is accepted"});
        for (;;) {
            if (!read_declaration())
                return false;
            const token& t = tokens_.peek();
            if (t.kind == 0)
                return true;
            if (t.kind != NEWLINE)
                return fail_line_end(t);
            skip_line_ends();
            if (tokens_.peek().kind == 0)
                return true;
        }
    }

    syntax_explanation explanation;
    bool too_deep = false;

private:
    // Records why the text stops at `at`; returns false for the caller to return.
    [[nodiscard]] bool fail(const token& at, std::string message, std::vector<std::string> notes = {}) {
        explanation.message = std::move(message);
        explanation.span = at.span;
        explanation.notes = std::move(notes);
        // A string that runs past its line is usually one whose closing quote is missing, and
        // everything after it reads wrongly.
        const token& before = tokens_.previous();
        if (before.kind == STRINGLIT && before.span.first.line != before.span.last.line)
            explanation.notes.push_back("the string at " + position_text(before.span.first) +
                                        " runs on past the end of its line; is its closing '\"' missing?");
        if (at.kind == DQUOTE || at.kind == SQUOTE)
            explain_quote(at);
        return false;
    }

    [[nodiscard]] bool fail_related(const token& at, std::string message, const token& related,
                                    std::string related_message, std::vector<std::string> notes = {}) {
        explanation.related = related.span;
        explanation.related_message = std::move(related_message);
        return fail(at, std::move(message), std::move(notes));
    }

    // A quote that begins no literal: the lexer found no end for it, or an escape it does not
    // know, or a character literal of the wrong length.
    void explain_quote(const token& at) {
        explanation.notes.clear();
        explanation.related.reset();
        const std::string_view rest = rest_of_text(at);
        if (at.kind == SQUOTE) {
            const std::size_t close = rest.find('\'', 1);
            if (close == std::string_view::npos)
                explanation.message = "missing terminating ' character";
            else
                explanation.message =
                    "a character literal holds one or four characters, not " + std::to_string(close - 1);
            return;
        }
        // The lexer's string: any byte but '"' and '\', or '\' and one of "'\bfnrt.
        for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] != '\\')
                continue;
            const char next = i + 1 < rest.size() ? rest[i + 1] : '\0';
            if (next == '\0' || std::string_view("\"'\\bfnrt").find(next) == std::string_view::npos) {
                explanation.message =
                    "unknown escape sequence in string: '\\" + (next == '\0' ? std::string() : std::string(1, next)) + "'";
                explanation.notes.push_back("a string knows the escapes \\\" \\' \\\\ \\b \\f \\n \\r \\t");
                return;
            }
            ++i;
        }
        explanation.message = "missing terminating '\"' character";
    }

    // The text from the token to the end.
    std::string_view rest_of_text(const token& at) const {
        if (at.text.data() < text_.data() || at.text.data() > text_.data() + text_.size())
            return at.text;
        return text_.substr(static_cast<std::size_t>(at.text.data() - text_.data()));
    }

    [[nodiscard]] bool enter() {
        if (++depth_ <= deepest_followed)
            return true;
        too_deep = true;
        return false;
    }
    void leave() { --depth_; }

    void skip_line_ends() {
        while (tokens_.peek().kind == NEWLINE)
            tokens_.take();
    }

    // One or more line ends, which end a line that is complete.
    [[nodiscard]] bool expect_line_end() {
        const token& t = tokens_.peek();
        if (t.kind != NEWLINE)
            return fail_line_end(t);
        skip_line_ends();
        return true;
    }

    // Something other than a line end after a complete line.
    [[nodiscard]] bool fail_line_end(const token& t) {
        if (t.kind == 0 && !blocks_.empty())
            return fail_open_block(t);
        if (t.kind == RPAREN)
            return fail(t, "')' without a matching '('");
        if (t.kind == RBRACKET)
            return fail(t, "']' without a matching '['");
        std::vector<std::string> notes;
        if (t.kind == KW_ARRAY)
            notes.push_back("parameters, results and constants cannot be arrays");
        if (t.kind == KW_IF && tokens_.previous().kind == KW_ELSE)
            notes.push_back("a branch with a condition is written 'elseif'");
        return fail(t, "expected end of line " + where(t), std::move(notes));
    }

    // The innermost block is still open where `t` stands.
    [[nodiscard]] bool fail_open_block(const token& t) {
        const open_block& b = blocks_.back();
        const std::string opening(opening_word(b.kind));
        return fail_related(t,
                            "'" + std::string(closing_word(b.kind)) + "' expected to close the '" + opening + "' at " +
                                position_text(b.opening.span.first),
                            b.opening, "'" + opening + "' opened here");
    }

    // A token of `kind`, taken; else what was expected.
    [[nodiscard]] bool expect(int kind, const std::string& what) {
        const token& t = tokens_.peek();
        if (t.kind == kind) {
            tokens_.take();
            return true;
        }
        if (t.kind == 0 && !blocks_.empty())
            return fail_open_block(t);
        return fail(t, "expected " + what + " " + where(t));
    }

    // A name where `what` is wanted: a keyword is said to be one.
    [[nodiscard]] bool expect_name(const std::string& what) {
        const token& t = tokens_.peek();
        if (t.kind == ID) {
            tokens_.take();
            return true;
        }
        if (t.kind == 0 && !blocks_.empty())
            return fail_open_block(t);
        std::vector<std::string> notes;
        if (t.kind == KW_ARRAY)
            notes.push_back(what == "a parameter name" ? "a parameter cannot be an array" : "a constant cannot be an array");
        else if (is_keyword(t))
            notes.push_back(shown(t) + " is a keyword and cannot be a name");
        return fail(t, "expected " + what + " " + where(t), std::move(notes));
    }

    [[nodiscard]] bool expect_type(const std::string& what) {
        const token& t = tokens_.peek();
        if (is_type_word(t.kind)) {
            tokens_.take();
            return true;
        }
        if (t.kind == 0 && !blocks_.empty())
            return fail_open_block(t);
        return fail(t, "expected " + what + " " + where(t));
    }

    // declaration: type, globals, native or function, each ending before its line end.
    [[nodiscard]] bool read_declaration() {
        const token& t = tokens_.peek();
        switch (t.kind) {
        case KW_TYPE:
            tokens_.take();
            return expect_name("a name for the type") && expect(KW_EXTENDS, "'extends'") &&
                   expect_type("the type it extends");
        case KW_GLOBALS: return read_globals();
        case KW_NATIVE: tokens_.take(); return read_signature("native");
        case KW_FUNCTION: return read_function();
        case KW_CONSTANT: {
            tokens_.take();
            const token& next = tokens_.peek();
            if (next.kind == KW_NATIVE) {
                tokens_.take();
                return read_signature("native");
            }
            if (next.kind == KW_FUNCTION)
                return read_function();
            std::vector<std::string> notes;
            if (is_type_word(next.kind))
                notes.push_back("constant variables are declared between 'globals' and 'endglobals'");
            return fail(next, "expected 'native' or 'function' " + where(next), std::move(notes));
        }
        default: return fail_outside(t);
        }
    }

    // A token where a declaration should begin.
    [[nodiscard]] bool fail_outside(const token& t) {
        if (starts_statement(t.kind))
            return fail(t, shown(t) + " statement outside a function");
        if (t.kind == KW_LOCAL)
            return fail(t, "'local' declaration outside a function");
        if (is_closing_word(t.kind))
            return fail(t, shown(t) + " without an open '" + std::string(opening_word(closed_by(t.kind))) + "'");
        if (is_type_word(t.kind)) {
            const int next = tokens_.peek(1).kind;
            if (next == ASSIGN || next == LBRACKET)
                return fail(t, "assignment outside a function");
            if (next == LPAREN)
                return fail(t, "call outside a function");
            if (next == ID || next == KW_ARRAY)
                return fail(t, "variable declaration outside 'globals'",
                            {"globals are declared between 'globals' and 'endglobals'"});
        }
        return fail(t, "expected a declaration ('type', 'globals', 'native', 'function' or 'constant') " + where(t));
    }

    // globals_block: "globals" line-ends {global declaration} "endglobals"
    [[nodiscard]] bool read_globals() {
        blocks_.push_back(opened(block_kind::globals, tokens_.take()));
        if (!enter() || !expect_line_end())
            return false;
        for (;;) {
            const token& t = tokens_.peek();
            if (t.kind == KW_ENDGLOBALS) {
                tokens_.take();
                break;
            }
            if (t.kind == KW_CONSTANT) {
                tokens_.take();
                const token& type = tokens_.peek();
                if (type.kind == KW_FUNCTION || type.kind == KW_NATIVE)
                    return fail_open_block(type);
                if (!expect_type("a type") || !expect_name("a name for the constant") ||
                    !read_initializer_and_line_end())
                    return false;
                continue;
            }
            if (is_type_word(t.kind)) {
                tokens_.take();
                if (!read_declarator("a name for the global"))
                    return false;
                continue;
            }
            if (t.kind == 0 || starts_declaration(t.kind) || is_closing_word(t.kind))
                return fail_open_block(t);
            std::vector<std::string> notes;
            if (starts_statement(t.kind) || t.kind == KW_LOCAL)
                notes.push_back("statements and locals belong in a function body");
            return fail(t, "expected a global declaration or 'endglobals' " + where(t), std::move(notes));
        }
        blocks_.pop_back();
        leave();
        return true;
    }

    // After a type word: "array" NAME, or NAME with an optional "= value"; then the line end.
    [[nodiscard]] bool read_declarator(const std::string& what) {
        if (tokens_.peek().kind != KW_ARRAY)
            return expect_name(what) && read_initializer_and_line_end();
        tokens_.take();
        if (!expect_name(what))
            return false;
        const token& t = tokens_.peek();
        if (t.kind == ASSIGN)
            return fail(t, "expected end of line " + where(t), {"an array has no initial value"});
        return expect_line_end();
    }

    [[nodiscard]] bool read_initializer_and_line_end() {
        const token& t = tokens_.peek();
        if (t.kind == ASSIGN) {
            tokens_.take();
            if (!read_expression(expression_end::line_end))
                return false;
        } else if (t.kind != NEWLINE) {
            if (t.kind == 0 && !blocks_.empty())
                return fail_open_block(t);
            return fail(t, "expected '=' or end of line " + where(t));
        }
        return expect_line_end();
    }

    // NAME "takes" parameters "returns" result, after "native" or "function".
    [[nodiscard]] bool read_signature(std::string_view what) {
        if (!expect_name("a name for the " + std::string(what)))
            return false;
        const token& takes = tokens_.peek();
        if (takes.kind != KW_TAKES) {
            if (takes.kind == 0 && !blocks_.empty())
                return fail_open_block(takes);
            std::vector<std::string> notes;
            if (takes.kind == KW_RETURNS)
                notes.push_back("a function without parameters 'takes nothing'");
            if (takes.kind == LPAREN)
                notes.push_back("the parameters follow 'takes', without parentheses");
            return fail(takes, "expected 'takes' " + where(takes), std::move(notes));
        }
        tokens_.take();
        if (tokens_.peek().kind == KW_NOTHING) {
            tokens_.take();
            if (!read_returns("'returns'"))
                return false;
        } else {
            for (;;) {
                if (!expect_type("a parameter type or 'nothing'") || !expect_name("a parameter name"))
                    return false;
                if (tokens_.peek().kind != COMMA)
                    break;
                tokens_.take();
            }
            if (!read_returns("',' or 'returns'"))
                return false;
        }
        const token& result = tokens_.peek();
        if (result.kind == KW_NOTHING || is_type_word(result.kind)) {
            tokens_.take();
            return true;
        }
        if (result.kind == 0 && !blocks_.empty())
            return fail_open_block(result);
        return fail(result, "expected a result type or 'nothing' " + where(result));
    }

    [[nodiscard]] bool read_returns(const std::string& what) {
        const token& t = tokens_.peek();
        if (t.kind == KW_RETURNS) {
            tokens_.take();
            return true;
        }
        if (t.kind == 0 && !blocks_.empty())
            return fail_open_block(t);
        std::vector<std::string> notes;
        if (t.kind == NEWLINE)
            notes.push_back("a function without a result 'returns nothing'");
        return fail(t, "expected " + what + " " + where(t), std::move(notes));
    }

    // function_declaration: "function" signature line-ends {local} {statement} "endfunction"
    [[nodiscard]] bool read_function() {
        blocks_.push_back(opened(block_kind::function, tokens_.take()));
        if (!enter() || !read_signature("function") || !expect_line_end())
            return false;
        while (tokens_.peek().kind == KW_LOCAL) {
            tokens_.take();
            if (!expect_type("a type") || !read_declarator("a name for the local"))
                return false;
        }
        if (!read_statements())
            return false;
        const token& t = tokens_.peek();
        if (t.kind != KW_ENDFUNCTION)
            return fail_in_block(t);
        tokens_.take();
        blocks_.pop_back();
        leave();
        return true;
    }

    // Statements, each with its line end, up to the first token that begins none.
    [[nodiscard]] bool read_statements() {
        for (;;) {
            const token& t = tokens_.peek();
            if (!starts_statement(t.kind))
                return true;
            open_block& function = blocks_.front();
            if (!function.has_statement) {
                function.has_statement = true;
                function.first_statement = t;
            }
            if (!read_statement() || !expect_line_end())
                return false;
        }
    }

    [[nodiscard]] bool read_statement() {
        const token t = tokens_.take();
        switch (t.kind) {
        case KW_SET: {
            if (!expect_name("a variable name"))
                return false;
            if (tokens_.peek().kind == LBRACKET && !read_bracketed())
                return false;
            const token& assign = tokens_.peek();
            if (assign.kind == ASSIGN) {
                tokens_.take();
                return read_expression(expression_end::line_end);
            }
            if (assign.kind == 0)
                return fail_open_block(assign);
            std::vector<std::string> notes;
            if (assign.kind == EQ)
                notes.push_back("'set' assigns with '='; '==' compares");
            return fail(assign, "expected '=' " + where(assign), std::move(notes));
        }
        case KW_CALL: {
            const token& name = tokens_.peek();
            if (name.kind != ID) {
                if (name.kind == 0)
                    return fail_open_block(name);
                return fail(name, "expected a function name " + where(name));
            }
            tokens_.take();
            return expect(LPAREN, "'('") && read_arguments(tokens_.previous());
        }
        case KW_RETURN:
            if (starts_expression(tokens_.peek().kind))
                return read_expression(expression_end::line_end);
            return true;
        case KW_EXITWHEN: return read_expression(expression_end::line_end);
        case KW_LOOP: {
            blocks_.push_back(opened(block_kind::loop, t));
            if (!enter() || !expect_line_end() || !read_statements())
                return false;
            const token& end = tokens_.peek();
            if (end.kind != KW_ENDLOOP)
                return fail_in_block(end);
            tokens_.take();
            blocks_.pop_back();
            leave();
            return true;
        }
        case KW_IF: return read_if(t);
        default: return true; // read_statements takes only the words above
        }
    }

    // if_statement: "if" condition "then" line-ends {statement}
    //               {"elseif" condition "then" line-ends {statement}}
    //               ["else" line-ends {statement}] "endif"
    [[nodiscard]] bool read_if(const token& if_word) {
        blocks_.push_back(opened(block_kind::if_block, if_word));
        if (!enter() || !read_condition())
            return false;
        for (;;) {
            if (!read_statements())
                return false;
            const token& t = tokens_.peek();
            open_block& block = blocks_.back();
            if (t.kind == KW_ENDIF) {
                tokens_.take();
                break;
            }
            if (t.kind == KW_ELSEIF && !block.in_else) {
                tokens_.take();
                if (!read_condition())
                    return false;
                continue;
            }
            if (t.kind == KW_ELSE && !block.in_else) {
                block.in_else = true;
                block.else_word = tokens_.take();
                if (!expect_line_end())
                    return false;
                continue;
            }
            if ((t.kind == KW_ELSE || t.kind == KW_ELSEIF) && block.in_else)
                return fail_related(t,
                                    shown(t) + " after the 'else' of the 'if' at " +
                                        position_text(block.opening.span.first),
                                    block.else_word, "the 'else' is here");
            return fail_in_block(t);
        }
        blocks_.pop_back();
        leave();
        return true;
    }

    // An expression, "then" (which read_expression leaves unread) and the line end.
    [[nodiscard]] bool read_condition() {
        if (!read_expression(expression_end::then_word))
            return false;
        tokens_.take();
        return expect_line_end();
    }

    // A token in a block's body that begins no statement and does not close the block.
    [[nodiscard]] bool fail_in_block(const token& t) {
        const open_block& block = blocks_.back();
        const open_block& function = blocks_.front();
        if (t.kind == 0 || starts_declaration(t.kind))
            return fail_open_block(t);
        if (is_closing_word(t.kind)) {
            // A closing word of an outer block, or a wrong one inside a nested block, leaves
            // the innermost block open; in a function's own body it closes nothing.
            const block_kind closes = closed_by(t.kind);
            bool open = false;
            for (const open_block& b : blocks_)
                open = open || b.kind == closes;
            if (open || block.kind != block_kind::function)
                return fail_open_block(t);
            return fail(t, shown(t) + " without an open '" + std::string(opening_word(closes)) + "'");
        }
        if (t.kind == KW_LOCAL)
            return fail_related(t, "'local' declaration after a statement", function.first_statement,
                                "the function's first statement",
                                {"locals are declared before the first statement of a function"});
        const bool locals_allowed = blocks_.size() == 1 && !function.has_statement;
        if (is_type_word(t.kind)) {
            const int next = tokens_.peek(1).kind;
            if (t.kind == ID && (next == ASSIGN || next == LBRACKET))
                return fail(t, "expected 'set' " + where(t), {"an assignment is written 'set NAME = VALUE'"});
            if (t.kind == ID && next == LPAREN)
                return fail(t, "expected 'call' " + where(t), {"a call on its own line is written 'call NAME(...)'"});
            if ((next == ID || next == KW_ARRAY) && locals_allowed)
                return fail(t, "expected 'local' " + where(t));
        }
        switch (block.kind) {
        case block_kind::function: return fail(t, "expected a statement or 'endfunction' " + where(t));
        case block_kind::loop: return fail(t, "expected a statement or 'endloop' " + where(t));
        case block_kind::if_block:
            if (block.in_else)
                return fail(t, "expected a statement or 'endif' " + where(t));
            return fail(t, "expected a statement, 'elseif', 'else' or 'endif' " + where(t));
        case block_kind::globals: return fail(t, "expected a global declaration or 'endglobals' " + where(t));
        }
        return false;
    }

    static bool starts_expression(int kind) {
        switch (kind) {
        case KW_NOT: case PLUS: case MINUS: case LPAREN: case BOOLLIT: case INTLIT: case REALLIT:
        case STRINGLIT: case KW_NULL: case ID: case KW_FUNCTION:
            return true;
        default:
            return false;
        }
    }

    // expression: unary {binary-operator unary}, all operators alike here since precedence
    // changes no verdict. The token the context ends it with is left unread ("then" too; the
    // caller takes it). `opening` is the bracket an end of kind parenthesis, bracket or
    // argument closes.
    [[nodiscard]] bool read_expression(expression_end end, const token* opening = nullptr) {
        for (;;) {
            if (!read_operand())
                return false;
            if (!is_binary_operator(tokens_.peek().kind))
                break;
            tokens_.take();
        }
        const token& t = tokens_.peek();
        switch (end) {
        case expression_end::line_end:
            if (t.kind == NEWLINE)
                return true;
            if (t.kind == ASSIGN)
                return fail(t, "expected end of line " + where(t), {"equality is tested with '=='"});
            return fail_line_end(t);
        case expression_end::then_word:
            if (t.kind == KW_THEN)
                return true;
            if (t.kind == ASSIGN)
                return fail(t, "expected 'then' " + where(t), {"equality is tested with '=='"});
            return fail(t, "expected 'then' " + where(t));
        case expression_end::parenthesis:
            if (t.kind == RPAREN)
                return true;
            return fail_related(t, "expected ')' " + where(t), *opening, "to match this '('");
        case expression_end::bracket:
            if (t.kind == RBRACKET)
                return true;
            return fail_related(t, "expected ']' " + where(t), *opening, "to match this '['");
        case expression_end::argument:
            if (t.kind == RPAREN || t.kind == COMMA)
                return true;
            return fail_related(t, "expected ',' or ')' " + where(t), *opening, "to match this '('");
        }
        return false;
    }

    // unary: {"not" | "+" | "-"} primary
    [[nodiscard]] bool read_operand() {
        int prefixes = 0;
        for (; is_unary_operator(tokens_.peek().kind); ++prefixes) {
            tokens_.take();
            if (!enter())
                return false;
        }
        const token& t = tokens_.peek();
        switch (t.kind) {
        case LPAREN: {
            const token open = tokens_.take();
            if (!enter() || !read_expression(expression_end::parenthesis, &open))
                return false;
            tokens_.take();
            leave();
            break;
        }
        case BOOLLIT: case INTLIT: case REALLIT: case STRINGLIT: case KW_NULL: tokens_.take(); break;
        case KW_FUNCTION:
            tokens_.take();
            if (!expect_name("a function name"))
                return false;
            break;
        case ID:
            tokens_.take();
            if (tokens_.peek().kind == LBRACKET && !read_bracketed())
                return false;
            if (tokens_.peek().kind == LPAREN && tokens_.previous().kind == ID && !read_arguments(tokens_.take()))
                return false;
            break;
        default: {
            const token& before = tokens_.previous();
            if (is_binary_operator(before.kind) || is_unary_operator(before.kind))
                return fail(t, "expected an operand after " + shown(before) + " " + where(t));
            return fail(t, "expected an expression " + where(t));
        }
        }
        for (; prefixes > 0; --prefixes)
            leave();
        return true;
    }

    // "[" expression "]"
    [[nodiscard]] bool read_bracketed() {
        const token open = tokens_.take();
        if (!enter() || !read_expression(expression_end::bracket, &open))
            return false;
        tokens_.take();
        leave();
        return true;
    }

    // After "(": [expression {"," expression}] ")"
    [[nodiscard]] bool read_arguments(const token& open_token) {
        const token open = open_token;
        if (!enter())
            return false;
        if (tokens_.peek().kind != RPAREN) {
            do {
                if (!read_expression(expression_end::argument, &open))
                    return false;
            } while (tokens_.take().kind == COMMA);
        } else {
            tokens_.take();
        }
        leave();
        return true;
    }

    std::string_view text_;
    token_reader tokens_;
    std::vector<open_block> blocks_;
    int depth_ = 0;
};

} // namespace

std::optional<syntax_explanation> explain_syntax(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // Running out of memory for the scanner's copy of the text leaves the parser's words.
    try {
        explainer pass(text);
        if (pass.read_script() || pass.too_deep)
            return std::nullopt;
        return std::move(pass.explanation);
    } catch (const std::bad_alloc&) {
    } catch (const scanner_failure&) {
    }
    return std::nullopt;
}

diagnostic explain_syntax_error(const diagnostic& failure, std::string_view text) {
    if (failure.code != diagnostic_code::syntax_error || failure.origin != diagnostic_origin::script)
        return failure;
    auto explained = explain_syntax(text);
    if (!explained || explained->span != failure.span)
        return failure;
    diagnostic d = failure;
    d.message = std::move(explained->message);
    d.continuation = std::move(explained->notes);
    if (explained->related)
        d.related = related_position{failure.script, *explained->related, std::move(explained->related_message)};
    return d;
}

} // namespace morvane::tools
