// The source printer. Statement and declaration visits begin with the indent's tabs; expression
// visits and the assignment target never write tabs, so a printed condition can be placed in
// the middle of a line.
#include "symops/print_visitor.hpp"

#include <iterator>
#include <utility>

namespace morvane {
namespace {

// Indexed by the operator codes; texts with their sizes, so that no piece is measured as it is
// printed.
// Operator texts padded to eight bytes, so that each is written as one word.
struct operator_text {
    char bytes[8];
    std::size_t size;
};
constexpr operator_text binary_texts[] = {{" and ", 5}, {" or ", 4}, {" < ", 3},  {" <= ", 4}, {" > ", 3}, {" >= ", 4},
                                          {" == ", 4},  {" != ", 4}, {" + ", 3}, {" - ", 3},  {" * ", 3}, {" / ", 3}};
static_assert(std::size(binary_texts) == static_cast<std::size_t>(binary_op::div) + 1);
constexpr operator_text unary_texts[] = {{"not ", 4}, {"+", 1}, {"-", 1}};
static_assert(std::size(unary_texts) == static_cast<std::size_t>(unary_op::minus) + 1);
constexpr operator_text no_operator{{}, 0};

const operator_text& binary_text(binary_op op) {
    const auto at = static_cast<std::size_t>(op);
    return at < std::size(binary_texts) ? binary_texts[at] : no_operator;
}

const operator_text& unary_text(unary_op op) {
    const auto at = static_cast<std::size_t>(op);
    return at < std::size(unary_texts) ? unary_texts[at] : no_operator;
}

} // namespace

// In the listing style the caller's unit is ignored. The choice tests the parameter, so it does
// not depend on the order in which the members are initialised.
print_visitor::print_visitor(print_style style, std::string indent_unit)
    : style_(style), indent_unit_(style == print_style::listing ? std::string("\t") : std::move(indent_unit)) {}

void print_visitor::wide_tabs() {
    for (std::int32_t level = 0; level < indent; ++level)
        output += indent_unit_;
}

template <class List> void print_visitor::print_all(List& nodes) {
    for (auto& node : nodes)
        node->accept(*this);
}

// Only the body is one level deeper; the caller writes the branch's keyword line before this and
// the next keyword after it, both at the outer level.
void print_visitor::print_branch_body(if_branch& branch) {
    ++indent;
    print_all(branch.statements);
    --indent;
}

void print_visitor::visit_script(ast_script& node) { print_all(node.declarations); }

void print_visitor::visit_globals(ast_globals& node) {
    tabs();
    output += "globals\n";
    ++indent;
    print_all(node.variables);
    --indent;
    tabs();
    output += "endglobals\n";
}

void print_visitor::visit_type(ast_type& node) {
    tabs();
    output += "type ";
    output += node.name;
    output += " extends ";
    output += node.parent;
    output += "\n";
}

void print_visitor::visit_variable(ast_variable& node) {
    tabs();
    if (node.is_local)
        output += "local ";
    if (node.is_constant)
        output += "constant ";
    output += node.type_name;
    if (node.is_array)
        output += " array";
    output += " ";
    output += node.name;
    if (node.initial_value) {
        output += " = ";
        print_expression(*node.initial_value);
    }
    // A parameter is printed inside its function's header line.
    if (!node.is_parameter)
        output += "\n";
}

void print_visitor::print_header(ast_function& node) {
    if (node.is_constant)
        output += "constant ";
    if (node.is_native)
        output += style_ == print_style::source ? "native " : "native function ";
    else
        output += "function ";
    output += node.name;
    output += " takes ";
    if (node.parameters.empty()) {
        output += "nothing ";
    } else {
        std::string_view between;
        for (auto& parameter : node.parameters) {
            output += between;
            visit_variable(*parameter);
            between = separator();
        }
        output += ' ';
    }
    if (node.return_type) {
        output += "returns ";
        output += *node.return_type;
        output += "\n";
    } else {
        output += "returns nothing\n";
    }
}

// In the listing style a native does not return early and gets its "endfunction" line too.
void print_visitor::visit_function(ast_function& node) {
    tabs();
    print_header(node);
    // A native has no body, and in a script no closing line either.
    if (node.is_native && style_ == print_style::source)
        return;
    ++indent;
    print_all(node.locals);
    print_all(node.statements);
    --indent;
    tabs();
    output += "endfunction\n";
}

void print_visitor::visit_set(ast_set& node) {
    tabs();
    output += "set ";
    visit_lvalue(*node.target);
    output += " = ";
    print_expression(*node.value);
    output += '\n';
}

void print_visitor::visit_lvalue(ast_lvalue& node) {
    output += node.name;
    if (node.index) {
        output += '[';
        print_expression(*node.index);
        output += ']';
    }
}

void print_visitor::visit_call(ast_call& node) {
    tabs();
    output += "call ";
    print_call(*node.call);
    output += '\n';
}

void print_visitor::visit_return(ast_return& node) {
    tabs();
    if (node.value) {
        output += "return ";
        print_expression(*node.value);
    } else {
        output += style_ == print_style::source ? "return" : "return ";
    }
    output += "\n";
}

void print_visitor::visit_exitwhen(ast_exitwhen& node) {
    tabs();
    output += "exitwhen ";
    print_expression(*node.condition);
    output += "\n";
}

void print_visitor::visit_if(ast_if& node) {
    tabs();
    output += "if ";
    print_expression(*node.then_part->condition);
    output += " then\n";
    print_branch_body(*node.then_part);
    for (auto& branch : node.elseif_parts) {
        tabs();
        output += "elseif ";
        print_expression(*branch->condition);
        output += " then\n";
        print_branch_body(*branch);
    }
    if (node.else_part) {
        tabs();
        output += "else\n";
        print_branch_body(*node.else_part);
    }
    tabs();
    output += "endif\n";
}

void print_visitor::visit_loop(ast_loop& node) {
    tabs();
    output += "loop\n";
    ++indent;
    print_all(node.statements);
    --indent;
    tabs();
    output += "endloop\n";
}

void print_visitor::visit_binary(ast_binary& node) { print_expression(node); }
void print_visitor::visit_unary(ast_unary& node) { print_expression(node); }
void print_visitor::visit_parenthesisexpression(ast_parenthesisexpression& node) { print_expression(node); }
void print_visitor::visit_functioncall(ast_functioncall& node) { print_call(node); }
void print_visitor::visit_rvalue(ast_rvalue& node) { print_expression(node); }

void print_visitor::print_call(ast_functioncall& node) {
    output += node.name;
    output += '(';
    bool first = true;
    for (auto& argument : node.arguments) {
        if (!first)
            output += separator();
        first = false;
        print_expression(*argument);
    }
    output += ')';
}

void print_visitor::print_expression(ast_expression& node) {
    // The operand of a unary node and the right operand of a binary one are printed last: the
    // loop goes on with them instead of a call.
    ast_expression* at = &node;
    for (;;) {
        switch (at->class_of) {
        case expression_class::rvalue: {
            auto& rvalue = static_cast<ast_rvalue&>(*at);
            if (rvalue.kind == rvalue_kind::function_reference)
                output += "function ";
            output += rvalue.text;
            if (rvalue.kind == rvalue_kind::array_element) {
                output += '[';
                print_expression(*rvalue.index);
                output += ']';
            }
            return;
        }
        case expression_class::binary: {
            auto& binary = static_cast<ast_binary&>(*at);
            print_expression(*binary.left);
            const operator_text& text = binary_text(binary.op);
            output.append_word(text.bytes, text.size);
            at = binary.right.get();
            continue;
        }
        case expression_class::unary: {
            auto& unary = static_cast<ast_unary&>(*at);
            const operator_text& text = unary_text(unary.op);
            output.append_word(text.bytes, text.size);
            at = unary.operand.get();
            continue;
        }
        case expression_class::parenthesis:
            output += '(';
            print_expression(*static_cast<ast_parenthesisexpression&>(*at).inner);
            output += ')';
            return;
        case expression_class::call:
            print_call(static_cast<ast_functioncall&>(*at));
            return;
        case expression_class::other:
            at->accept(*this);
            return;
        }
        return;
    }
}

} // namespace morvane
