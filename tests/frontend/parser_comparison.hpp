// Test-only: one script through the product's parser and through the bison parser it replaced
// (tests/frontend/oracle), described as text, so that the tests and a fuzz harness can compare
// the two: the status, every message with its place, the whole tree with every field, span,
// name span and recorded line, and every declaration a consumer was handed, in order.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/ast_visitor.hpp"
#include "frontend/parse_script.hpp"
#include "oracle_parser.hpp"

namespace morvane::testing {

// Every node on a line of its own, depth first, with all it holds.
class full_tree_dump final : public ast_visitor {
public:
    explicit full_tree_dump(const node_line_table& lines) : lines_(lines) {}

    std::string out;

    void visit_script(ast_script& n) override { node("script", n); list(n.declarations); }
    void visit_set(ast_set& n) override {
        node("set", n);
        n.target->accept(*this);
        child(n.value.get());
    }
    void visit_return(ast_return& n) override { node("return", n); child(n.value.get()); }
    void visit_lvalue(ast_lvalue& n) override {
        node("lvalue " + n.name + named(n.name_span), n);
        child(n.index.get());
    }
    void visit_loop(ast_loop& n) override { node("loop", n); list(n.statements); }
    void visit_variable(ast_variable& n) override {
        node("variable " + n.type_name + "|" + n.name + named(n.name_span) + flag(n.is_array, "array") +
                 flag(n.is_constant, "constant") + flag(n.is_local, "local") + flag(n.is_parameter, "parameter"),
             n);
        child(n.initial_value.get());
    }
    void visit_type(ast_type& n) override { node("type " + n.name + "|" + n.parent + named(n.name_span), n); }
    void visit_if(ast_if& n) override {
        node("if", n);
        branch("then", n.then_part.get());
        for (auto& b : n.elseif_parts)
            branch("elseif", b.get());
        branch("else", n.else_part.get());
    }
    void visit_globals(ast_globals& n) override {
        node(std::string("globals") + flag(n.continued, "continued"), n);
        list(n.variables);
    }
    void visit_function(ast_function& n) override {
        node(std::string("function ") + n.name + named(n.name_span) + flag(n.is_native, "native") +
                 flag(n.is_constant, "constant") + " returns " + (n.return_type ? "|" + *n.return_type : "-"),
             n);
        out += "params\n";
        list(n.parameters);
        out += "locals\n";
        list(n.locals);
        out += "body\n";
        list(n.statements);
        out += "end\n";
    }
    void visit_exitwhen(ast_exitwhen& n) override { node("exitwhen", n); child(n.condition.get()); }
    void visit_call(ast_call& n) override { node("call", n); n.call->accept(*this); }
    void visit_parenthesisexpression(ast_parenthesisexpression& n) override { node("paren", n); child(n.inner.get()); }
    void visit_unary(ast_unary& n) override {
        node("unary " + std::to_string(static_cast<int>(n.op)), n);
        child(n.operand.get());
    }
    void visit_rvalue(ast_rvalue& n) override {
        // The member the literal's kind fills; the others' bytes are not the parser's.
        std::string value;
        if (n.kind == rvalue_kind::boolean_literal) {
            value = n.value.boolean ? " true" : " false";
        } else if (n.kind == rvalue_kind::integer_literal) {
            value = " " + std::to_string(n.value.integer);
        } else if (n.kind == rvalue_kind::real_literal) {
            std::uint32_t bits;
            std::memcpy(&bits, &n.value.real, sizeof bits);
            value = " bits " + std::to_string(bits);
        }
        node("rvalue " + std::to_string(static_cast<int>(n.kind)) + " |" + n.text + "|" +
                 (n.name ? "name|" + *n.name + "|" : "-") + value,
             n);
        child(n.index.get());
    }
    void visit_functioncall(ast_functioncall& n) override {
        node("fcall " + n.name + named(n.name_span), n);
        list(n.arguments);
        out += "end\n";
    }
    void visit_binary(ast_binary& n) override {
        node("binary " + std::to_string(static_cast<int>(n.op)), n);
        child(n.left.get());
        child(n.right.get());
    }

private:
    static std::string at(const source_span& s) {
        return std::to_string(s.first.line) + ":" + std::to_string(s.first.column) + "-" +
               std::to_string(s.last.line) + ":" + std::to_string(s.last.column);
    }
    static std::string named(const source_span& s) { return " name@" + at(s); }
    static const char* flag(bool set, const char* name) { return set ? name : ""; }
    void node(const std::string& head, AST& n) {
        const std::int32_t* line = lines_.find(&n);
        out += head + " @" + at(n.span) + " line " + (line ? std::to_string(*line) : "-") + "\n";
    }
    void child(AST* n) {
        if (n == nullptr)
            out += "none\n";
        else
            n->accept(*this);
    }
    template <class List> void list(List& items) {
        for (auto& item : items)
            item->accept(*this);
    }
    void branch(const char* what, if_branch* b) {
        if (b == nullptr) {
            out += std::string("no ") + what + "\n";
            return;
        }
        out += std::string(what) + "\n";
        child(b->condition.get());
        list(b->statements);
        out += "end\n";
    }

    const node_line_table& lines_;
};

// Describes each declaration as it arrives, while the parse goes on.
class describing_consumer final : public declaration_consumer {
public:
    explicit describing_consumer(const node_line_table& lines) : lines_(lines) {}
    void consume(std::unique_ptr<ast_statement> declaration) override {
        full_tree_dump dump(lines_);
        declaration->accept(dump);
        out += "handed over\n" + dump.out;
    }
    std::string out;

private:
    const node_line_table& lines_;
};

// One parse by either parser, with or without a consumer, as text.
inline std::string describe_parse(std::string_view text, bool oracle, bool with_consumer) {
    capture_sink sink;
    parse_context ctx(sink);
    ctx.reset();
    describing_consumer consumer(ctx.node_lines);
    std::unique_ptr<ast_script> root;
    script_scanner scanner = nullptr;
    if (create_scanner(&scanner) != 0)
        return "no scanner";
    script_scan_buffer buffer = scan_bytes(text.data(), text.size(), scanner);
    int status;
    if (oracle)
        status = oracle::parse_script(scanner, &root, ctx, with_consumer ? &consumer : nullptr);
    else if (with_consumer)
        status = parse_script(scanner, &root, ctx, consumer);
    else
        status = parse_script(scanner, &root, ctx);
    delete_buffer(buffer, scanner);
    destroy_scanner(scanner);
    std::string out = "status " + std::to_string(status) + " error " + std::to_string(ctx.parse_error) + " line " +
                      std::to_string(ctx.line) + "\n";
    for (const diagnostic& d : sink.diagnostics)
        out += "message " + std::to_string(static_cast<int>(d.code)) + " " + d.message + " |" + d.subject + "| @" +
               std::to_string(d.span.first.line) + ":" + std::to_string(d.span.first.column) + "-" +
               std::to_string(d.span.last.line) + ":" + std::to_string(d.span.last.column) + " line " +
               std::to_string(d.line) + "\n";
    out += "out|" + sink.out() + "|\nerr|" + sink.text(channel::err) + "|\n";
    out += consumer.out;
    if (root) {
        full_tree_dump dump(ctx.node_lines);
        root->accept(dump);
        out += "tree\n" + dump.out;
    }
    return out;
}

} // namespace morvane::testing
