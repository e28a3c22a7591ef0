// Source spans: the lexer's token spans, the parser's node and name spans on small scripts, and
// a walk over every script the repository keeps, in all three line-end styles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/line_numbers.hpp"
#include "frontend/ast_visitor.hpp"
#include "frontend/parse_script.hpp"
#include "frontend/script_parser.hpp"
#include "parse_text.hpp"

namespace morvane {
namespace {

// "L:C-L:C", or "L:C" for a span of one position.
std::string text_of(const source_span& s) {
    auto at = [](const source_position& p) { return std::to_string(p.line) + ":" + std::to_string(p.column); };
    return s.first == s.last ? at(s.first) : at(s.first) + "-" + at(s.last);
}

// The span of every token of `source`, the end of input last.
std::vector<std::string> token_spans(std::string_view source, parse_context& ctx) {
    script_scanner scanner = nullptr;
    EXPECT_EQ(create_scanner(&scanner), 0);
    script_scan_buffer buffer = scan_bytes(source.data(), source.size(), scanner);
    std::vector<std::string> spans;
    for (;;) {
        SCRIPT_STYPE value{};
        int kind = next_token(&value, scanner, ctx);
        spans.push_back(text_of(ctx.token_span));
        if (kind == 0)
            break;
    }
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    return spans;
}

std::vector<std::string> token_spans(std::string_view source) {
    capture_sink sink;
    parse_context ctx(sink);
    return token_spans(source, ctx);
}

struct token_case {
    std::string source;
    std::vector<std::string> spans;
};

TEST(source_spans, tokens) {
    const token_case cases[] = {
        {"set x = 10", {"1:1-1:3", "1:5", "1:7", "1:9-1:10", "1:11"}},
        {"<= 0x1F 'abcd' 1.5e3 f(", {"1:1-1:2", "1:4-1:7", "1:9-1:14", "1:16-1:20", "1:22", "1:23", "1:24"}},
        // a tab is one byte
        {"\tset\t\tx", {"1:2-1:4", "1:7", "1:8"}},
        // line ends: LF, CRLF and CR one each, LFCR two; the end of input after the last byte
        {"a\nbc\n", {"1:1", "1:2", "2:1-2:2", "2:3", "3:1"}},
        {"a\r\nbc\r\n", {"1:1", "1:2-1:3", "2:1-2:2", "2:3-2:4", "3:1"}},
        {"a\rb", {"1:1", "1:2", "2:1", "2:2"}},
        {"a\n\rb", {"1:1", "1:2", "2:1", "3:1", "3:2"}},
        // the last line without a line end
        {"x\n  yy", {"1:1", "1:2", "2:3-2:4", "2:5"}},
        // comments and blanks move the column only
        {"x // c\n  y // d", {"1:1", "1:7", "2:3", "2:9"}},
        // a string literal spans its line ends, counted as outside it
        {"x \"a\nbc\" y", {"1:1", "1:3-2:3", "2:5", "2:6"}},
        {"\"a\r\nb\" c", {"1:1-2:2", "2:4", "2:5"}},
        {"\"\n\r\" c", {"1:1-3:1", "3:3", "3:4"}},
        {"\"a\rb\"", {"1:1-2:2", "2:3"}},
        // columns count bytes: two bytes of UTF-8 are two columns, in strings, comments and
        // bytes that start no token alike
        {"\"\xc3\xa9\" x", {"1:1-1:4", "1:6", "1:7"}},
        {"// \xc3\xa9\nx", {"1:6", "2:1", "2:2"}},
        {"a \xc3\xa9", {"1:1", "1:3", "1:4", "1:5"}},
        // a character literal's line end is no line end for the line counter, so the column
        // runs on
        {"'\n' x", {"1:1-1:3", "1:5", "1:6"}},
        {"", {"1:1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(token_spans(c.source), c.spans) << "source: " << c.source;
}

TEST(source_spans, reset_starts_the_next_script_at_its_first_column) {
    capture_sink sink;
    parse_context ctx(sink);
    token_spans("ab\ncd", ctx);
    ctx.reset();
    EXPECT_EQ(ctx.token_span, source_span{});
    EXPECT_EQ(token_spans("ef", ctx), (std::vector<std::string>{"1:1-1:2", "1:3"}));
}

using testing::parse;
using testing::parsed;

// Lists every node in the order of the source: its kind, its span and, where it has a name,
// the name's span after '@'.
class span_listing final : public ast_visitor {
public:
    std::vector<std::string> lines;

    void visit_script(ast_script& n) override { add("script", n); list(n.declarations); }
    void visit_globals(ast_globals& n) override { add("globals", n); list(n.variables); }
    void visit_type(ast_type& n) override { add("type", n, &n.name_span); }
    void visit_variable(ast_variable& n) override {
        add("variable", n, &n.name_span);
        child(n.initial_value.get());
    }
    void visit_function(ast_function& n) override {
        add(n.is_native ? "native" : "function", n, &n.name_span);
        list(n.parameters);
        list(n.locals);
        list(n.statements);
    }
    void visit_if(ast_if& n) override {
        add("if", n);
        branch(*n.then_part);
        for (auto& b : n.elseif_parts)
            branch(*b);
        if (n.else_part)
            branch(*n.else_part);
    }
    void visit_loop(ast_loop& n) override { add("loop", n); list(n.statements); }
    void visit_exitwhen(ast_exitwhen& n) override { add("exitwhen", n); child(n.condition.get()); }
    void visit_return(ast_return& n) override { add("return", n); child(n.value.get()); }
    void visit_call(ast_call& n) override { add("call", n); n.call->accept(*this); }
    void visit_set(ast_set& n) override { add("set", n); n.target->accept(*this); child(n.value.get()); }
    void visit_lvalue(ast_lvalue& n) override { add("lvalue", n, &n.name_span); child(n.index.get()); }
    void visit_functioncall(ast_functioncall& n) override { add("fcall", n, &n.name_span); list(n.arguments); }
    void visit_binary(ast_binary& n) override {
        static const char* names[] = {"and", "or", "<", "<=", ">", ">=", "==", "!=", "+", "-", "*", "/"};
        add(names[static_cast<int>(n.op)], n);
        child(n.left.get());
        child(n.right.get());
    }
    void visit_unary(ast_unary& n) override {
        static const char* names[] = {"not", "unary+", "unary-"};
        add(names[static_cast<int>(n.op)], n);
        child(n.operand.get());
    }
    void visit_parenthesisexpression(ast_parenthesisexpression& n) override { add("paren", n); child(n.inner.get()); }
    void visit_rvalue(ast_rvalue& n) override {
        static const char* names[] = {"bool", "int", "real", "string", "null", "funcref", "var", "elem"};
        add(names[static_cast<int>(n.kind)], n);
        child(n.index.get());
    }

private:
    void add(const char* kind, const AST& n, const source_span* name = nullptr) {
        lines.push_back(std::string(kind) + " " + text_of(n.span) + (name ? " @" + text_of(*name) : ""));
    }
    void child(AST* node) {
        if (node)
            node->accept(*this);
    }
    template <class List> void list(List& items) {
        for (auto& item : items)
            item->accept(*this);
    }
    void branch(if_branch& b) {
        child(b.condition.get());
        list(b.statements);
    }
};

std::vector<std::string> listing(std::string_view source) {
    auto p = parse(source);
    EXPECT_EQ(p->status, 0) << p->sink.err();
    span_listing spans;
    if (p->root)
        p->root->accept(spans);
    return spans.lines;
}

struct node_case {
    std::string source;
    std::vector<std::string> nodes;
};

TEST(source_spans, nodes_and_names) {
    const node_case cases[] = {
        // a script spans its declarations, not the blank lines around them; a declarator ends
        // before its line end; tabs are one column
        {"\n\ntype unit extends handle\n\n", {"script 3:1-3:24", "type 3:1-3:24 @3:6-3:9"}},
        {"globals\n\tinteger\ta = 5\n\treal array r\n\tconstant string s\t= \"x\"\nendglobals",
         {"script 1:1-5:10", "globals 1:1-5:10", "variable 2:2-2:14 @2:10", "int 2:14", "variable 3:2-3:13 @3:13",
          "variable 4:2-4:24 @4:18", "string 4:22-4:24"}},
        // CRLF line ends; parameters, locals, calls and the operands of an expression
        {"function f takes integer a returns integer\r\n"
         "  local integer b\r\n"
         "  set b = f(a + 1) * 2\r\n"
         "  return b\r\n"
         "endfunction\r\n",
         {"script 1:1-5:11", "function 1:1-5:11 @1:10", "variable 1:18-1:26 @1:26", "variable 2:3-2:17 @2:17",
          "set 3:3-3:22", "lvalue 3:7 @3:7", "* 3:11-3:22", "fcall 3:11-3:18 @3:11", "+ 3:13-3:17", "var 3:13",
          "int 3:17", "int 3:22", "return 4:3-4:10", "var 4:10"}},
        // CR line ends and blocks: a block spans from its opening word to its closing one; the
        // last line has no line end
        {"function g takes nothing returns nothing\r"
         " if (x) then\r"
         "  loop\r"
         "   exitwhen not x\r"
         "  endloop\r"
         " elseif -1 < 2 then\r"
         " else\r"
         "  call g()\r"
         " endif\r"
         "endfunction",
         {"script 1:1-10:11", "function 1:1-10:11 @1:10", "if 2:2-9:6", "paren 2:5-2:7", "var 2:6",
          "loop 3:3-5:9", "exitwhen 4:4-4:17", "not 4:13-4:17", "var 4:17", "< 6:9-6:14", "unary- 6:9-6:10",
          "int 6:10", "int 6:14", "call 8:3-8:10", "fcall 8:8-8:10 @8:8"}},
        // string literals holding line ends, and multi-byte characters counted in bytes
        {"globals\n  string s = \"\xc3\xa9\n\xc3\xa0\" + \"\r\n\"\nendglobals\n",
         {"script 1:1-5:10", "globals 1:1-5:10", "variable 2:3-4:1 @2:10", "+ 2:14-4:1", "string 2:14-3:3",
          "string 3:7-4:1"}},
        // natives, array elements, function references, a bare return
        {"native n takes unit u returns nothing\n"
         "constant native m takes nothing returns code\n"
         "function h takes nothing returns nothing\n"
         "set a[i] = function h\n"
         "return\n"
         "endfunction\n",
         {"script 1:1-6:11", "native 1:1-1:37 @1:8", "variable 1:16-1:21 @1:21", "native 2:1-2:44 @2:17",
          "function 3:1-6:11 @3:10", "set 4:1-4:21", "lvalue 4:5-4:8 @4:5", "var 4:7", "funcref 4:12-4:21",
          "return 5:1-5:6"}},
        // an index ends at its "]", nested or not
        {"function k takes nothing returns nothing\n"
         "set a[b[c [1] ]] = d[e]+f\n"
         "endfunction",
         {"script 1:1-3:11", "function 1:1-3:11 @1:10", "set 2:1-2:25", "lvalue 2:5-2:16 @2:5", "elem 2:7-2:15",
          "elem 2:9-2:13", "int 2:12", "+ 2:20-2:25", "elem 2:20-2:23", "var 2:22", "var 2:25"}},
        // every kind of literal as an argument
        {"function k takes nothing returns nothing\n"
         "call k(1, 'abcd', 2.5e1, true, null, b[ (2) ])\n"
         "endfunction",
         {"script 1:1-3:11", "function 1:1-3:11 @1:10", "call 2:1-2:46", "fcall 2:6-2:46 @2:6", "int 2:8",
          "int 2:11-2:16", "real 2:19-2:23", "bool 2:26-2:29", "null 2:32-2:35", "elem 2:38-2:45",
          "paren 2:41-2:43", "int 2:42"}},
        // a script of no declaration has no span
        {"  // only a comment", {"script 0:0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listing(c.source), c.nodes) << "source: " << c.source;
}

// The script's lines as the lexer counts them, each without its line end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool before(const source_position& a, const source_position& b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// Checks every node of a tree against its script: a span that is known, in order, on bytes of
// the text and inside the parent's span after the previous sibling's; a name span that holds
// the name; a literal's or a variable's span that holds its text as written.
class span_check final : public ast_visitor {
public:
    span_check(std::string_view text, std::string what) : text_(text), lines_(lines_of(text)), what_(std::move(what)) {}

    // The text between the first and the last byte of `s`, both included; empty when `s` does
    // not lie on bytes of the text.
    std::string text_at(const source_span& s) const {
        const auto first = offset(s.first), last = offset(s.last);
        if (first == npos || last == npos || last < first)
            return "";
        return std::string(text_.substr(first, last - first + 1));
    }

    std::size_t nodes = 0;

    void visit_script(ast_script& n) override { node(n, "script", [&] { list(n.declarations); }); }
    void visit_globals(ast_globals& n) override { node(n, "globals", [&] { list(n.variables); }); }
    void visit_type(ast_type& n) override { node(n, "type", [] {}, n.name_span, n.name); }
    void visit_variable(ast_variable& n) override {
        node(n, "variable", [&] { child(n.initial_value.get()); }, n.name_span, n.name);
    }
    void visit_function(ast_function& n) override {
        node(n, "function", [&] { list(n.parameters); list(n.locals); list(n.statements); }, n.name_span, n.name);
    }
    void visit_if(ast_if& n) override {
        node(n, "if", [&] {
            branch(*n.then_part);
            for (auto& b : n.elseif_parts)
                branch(*b);
            if (n.else_part)
                branch(*n.else_part);
        });
    }
    void visit_loop(ast_loop& n) override { node(n, "loop", [&] { list(n.statements); }); }
    void visit_exitwhen(ast_exitwhen& n) override { node(n, "exitwhen", [&] { child(n.condition.get()); }); }
    void visit_return(ast_return& n) override { node(n, "return", [&] { child(n.value.get()); }); }
    void visit_call(ast_call& n) override { node(n, "call", [&] { n.call->accept(*this); }); }
    void visit_set(ast_set& n) override { node(n, "set", [&] { n.target->accept(*this); child(n.value.get()); }); }
    void visit_lvalue(ast_lvalue& n) override { node(n, "lvalue", [&] { child(n.index.get()); }, n.name_span, n.name); }
    void visit_functioncall(ast_functioncall& n) override {
        node(n, "fcall", [&] { list(n.arguments); }, n.name_span, n.name);
    }
    void visit_binary(ast_binary& n) override {
        node(n, "binary", [&] { child(n.left.get()); child(n.right.get()); });
    }
    void visit_unary(ast_unary& n) override { node(n, "unary", [&] { child(n.operand.get()); }); }
    void visit_parenthesisexpression(ast_parenthesisexpression& n) override {
        node(n, "paren", [&] { child(n.inner.get()); });
        const std::string written = text_at(n.span);
        EXPECT_TRUE(written.size() >= 3 && written.front() == '(' && written.back() == ')') << where("paren", n);
    }
    void visit_rvalue(ast_rvalue& n) override {
        node(n, "rvalue", [&] { child(n.index.get()); });
        // An element begins with its name and a function reference ends with it.
        const std::string written = text_at(n.span);
        if (n.kind == rvalue_kind::array_element) {
            EXPECT_TRUE(written.starts_with(n.text + "[") && written.ends_with("]")) << where("rvalue", n);
        } else if (n.kind == rvalue_kind::function_reference) {
            EXPECT_TRUE(written.starts_with("function") && written.ends_with(" " + n.text)) << where("rvalue", n);
        } else {
            EXPECT_EQ(written, n.text) << where("rvalue", n);
        }
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    std::size_t offset(const source_position& p) const {
        if (p.line == 0 || p.line > lines_.size() || p.column == 0 || p.column > lines_[p.line - 1].size())
            return npos;
        return static_cast<std::size_t>(lines_[p.line - 1].data() - text_.data()) + p.column - 1;
    }

    std::string where(const char* kind, const AST& n) const {
        return what_ + ": " + kind + " at " + text_of(n.span);
    }

    template <class Children>
    void node(const AST& n, const char* kind, Children children, const source_span& name_at = {},
              const std::string& name = {}) {
        ++nodes;
        const source_span& s = n.span;
        EXPECT_TRUE(s.known()) << where(kind, n);
        EXPECT_FALSE(before(s.last, s.first)) << where(kind, n);
        EXPECT_NE(offset(s.first), npos) << where(kind, n);
        EXPECT_NE(offset(s.last), npos) << where(kind, n);
        if (parent_ != nullptr) {
            EXPECT_FALSE(before(s.first, parent_->first) || before(parent_->last, s.last))
                << where(kind, n) << " outside " << text_of(*parent_);
        }
        if (previous_.known()) {
            EXPECT_TRUE(before(previous_.last, s.first)) << where(kind, n) << " after " << text_of(previous_);
        }
        if (!name.empty()) {
            EXPECT_EQ(text_at(name_at), name) << where(kind, n);
            EXPECT_FALSE(before(name_at.first, s.first) || before(s.last, name_at.last)) << where(kind, n);
        }
        const source_span* outer = parent_;
        parent_ = &s;
        previous_ = {};
        children();
        parent_ = outer;
        previous_ = s;
    }

    void child(AST* node) {
        if (node)
            node->accept(*this);
    }
    template <class List> void list(List& items) {
        for (auto& item : items)
            item->accept(*this);
    }
    void branch(if_branch& b) {
        child(b.condition.get());
        list(b.statements);
    }

    std::string_view text_;
    std::vector<std::string_view> lines_;
    std::string what_;
    const source_span* parent_ = nullptr;
    source_span previous_;
};

TEST(source_spans, every_stored_script) {
    const std::filesystem::path root = MORVANE_SOURCE_DIR;
    std::size_t scripts = 0, nodes = 0;
    for (const char* folder : {"tests/codegen/fixtures", "tests/symops/cases", "tests/tools/cases", "tests/vm/programs",
                               "examples"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            if (entry.path().extension() != ".mv")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            std::vector<std::string> first_listing;
            for (const char* line_end : {"\n", "\r\n", "\r"}) {
                const std::string text = testing::with_line_ends(bytes.str(), line_end);
                auto p = parse(text);
                if (p->status != 0)
                    break; // a script kept for its syntax error
                span_check check(text, name);
                p->root->accept(check);
                nodes += check.nodes;
                // The line ends come after the tokens of their line: the spans are the same in
                // every style.
                span_listing spans;
                p->root->accept(spans);
                if (first_listing.empty()) {
                    first_listing = spans.lines;
                    ++scripts;
                } else {
                    EXPECT_EQ(spans.lines, first_listing) << name << " with line ends " << int(line_end[0]);
                }
            }
        }
    }
    EXPECT_GE(scripts, 40u);
    EXPECT_GE(nodes, 1000u);
}

} // namespace
} // namespace morvane
