// The listing print stage: a function's listing lines, one per record that symops_visitor makes
// as it compiles the function, so the walk here follows the compile's (its hooks and the visits
// that symops_visitor records). The listing fixtures check both together.
#include "symops/listing_printer.hpp"

#include <utility>

#include "symops/print_visitor.hpp"

namespace morvane {
namespace {

class listing_printer final : public ast_visitor {
public:
    // Prints into out's own room: a caller that prints one function after another into the same
    // listing allocates nothing once the room is large enough.
    explicit listing_printer(printed_listing& out) : out_(out) {
        printer_.output.adopt(std::move(out.text));
        out_.lengths.clear();
    }

    void visit_function(ast_function& node) override {
        // Each listing line stands on a line of its own in the script, so the function's lines
        // bound their count. Their bytes are taken at somewhat more than a script line's (about
        // 50 in generated scripts), so that the room is taken once, not doubled (and copied and
        // cleared) as the lines come, and holds no more to spare than the doubling left.
        if (node.span.known() && node.span.last.line >= node.span.first.line) {
            const std::size_t lines = std::size_t{node.span.last.line} - node.span.first.line + 1;
            out_.lengths.reserve(lines);
            printer_.output.reserve(lines * bytes_per_line);
        }
        line([&] {
            printer_.indent = 0;
            printer_.print_header(node);
        });
        if (node.is_native)
            return;
        indent_ = 1;
        for (auto& local : node.locals)
            line([&] { at_indent().visit_variable(*local); });
        walk(node.statements);
        line([&] { printer_.output += "endfunction\n"; });
    }

    // The node's class is known here: the printer's visit of it is called as it is (the printer's
    // class is final), not found again through accept.
    void visit_set(ast_set& node) override { line([&] { at_indent().visit_set(node); }); }
    void visit_return(ast_return& node) override { line([&] { at_indent().visit_return(node); }); }
    void visit_exitwhen(ast_exitwhen& node) override { line([&] { at_indent().visit_exitwhen(node); }); }
    void visit_call(ast_call& node) override { line([&] { at_indent().visit_call(node); }); }

    // Passing the whole node to the printer would record one length for many lines. An if with one
    // call in its body gives three: condition, call and "endif". The indent drops before each
    // branch keyword and ends at its value on entry.
    void visit_if(ast_if& node) override {
        condition_line("if ", *node.then_part->condition);
        ++indent_;
        walk(node.then_part->statements);
        for (auto& branch : node.elseif_parts) {
            --indent_;
            condition_line("elseif ", *branch->condition);
            ++indent_;
            walk(branch->statements);
        }
        if (node.else_part) {
            --indent_;
            keyword_line("else\n");
            ++indent_;
            walk(node.else_part->statements);
        }
        --indent_;
        keyword_line("endif\n");
    }

    void visit_loop(ast_loop& node) override {
        keyword_line("loop\n");
        ++indent_;
        walk(node.statements);
        --indent_;
        keyword_line("endloop\n");
    }

    // Not statements of a function body: never reached.
    void visit_script(ast_script&) override {}
    void visit_lvalue(ast_lvalue&) override {}
    void visit_variable(ast_variable&) override {}
    void visit_type(ast_type&) override {}
    void visit_globals(ast_globals&) override {}
    void visit_parenthesisexpression(ast_parenthesisexpression&) override {}
    void visit_unary(ast_unary&) override {}
    void visit_rvalue(ast_rvalue&) override {}
    void visit_functioncall(ast_functioncall&) override {}
    void visit_binary(ast_binary&) override {}

    void finish() { out_.text = printer_.output.take_room(); }

private:
    static constexpr std::size_t bytes_per_line = 64;

    // Measures a line by how much the output grew, line feed included: "loop" under one tab gives
    // 6. Calls must not nest, or the inner text would be counted twice.
    template <class Print> void line(Print print) {
        const std::size_t start = printer_.output.size();
        print();
        out_.lengths.push_back(static_cast<std::uint32_t>(printer_.output.size() - start));
    }

    // The printer, at this line's indentation.
    print_visitor& at_indent() {
        printer_.indent = indent_;
        return printer_;
    }

    void tabs() { printer_.output.append(static_cast<std::size_t>(indent_ > 0 ? indent_ : 0), '\t'); }

    void keyword_line(const char* keyword) {
        line([&] {
            tabs();
            printer_.output += keyword;
        });
    }

    void condition_line(const char* keyword, ast_expression& condition) {
        line([&] {
            tabs();
            printer_.output += keyword;
            printer_.print_expression(condition); // an expression prints no tabs
            printer_.output += " then\n";
        });
    }

    void walk(statement_list& statements) {
        for (auto& statement : statements)
            statement->accept(*this);
    }

    printed_listing& out_;
    print_visitor printer_;
    std::int32_t indent_ = 0;
};

} // namespace

// Lengths are appended to `out` during the walk but its text is replaced at the end, so leftovers
// in `out` would put the two out of step.
void print_listing(ast_function& function, printed_listing& out) {
    listing_printer printer(out);
    function.accept(printer);
    printer.finish();
}

} // namespace morvane
