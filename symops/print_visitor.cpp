// The source printer. Statement and declaration visits begin with the indent's tabs; expression
// visits and the assignment target never write tabs, so a printed condition can be placed in
// the middle of a line.
#include "symops/print_visitor.hpp"

#include <utility>

namespace morvane {
namespace {

// Renders a tree by appending to one string: each visit writes its fixed words and lets its
// children append theirs through accept, so the order of the calls is the order of the text.
// Visits share the output, the indent and the style. A visit that prints a nested body raises the
// indent around it and restores it afterwards, so its closing keyword lines up with its opening
// one.
const char* binary_text(binary_op op) {
    switch (op) {
    case binary_op::and_op: return " and ";
    case binary_op::or_op: return " or ";
    case binary_op::lt: return " < ";
    case binary_op::le: return " <= ";
    case binary_op::gt: return " > ";
    case binary_op::ge: return " >= ";
    case binary_op::eq: return " == ";
    case binary_op::neq: return " != ";
    case binary_op::add: return " + ";
    case binary_op::sub: return " - ";
    case binary_op::mul: return " * ";
    case binary_op::div: return " / ";
    }
    return "";
}

const char* unary_text(unary_op op) {
    switch (op) {
    // The word needs its blank to stay apart from the operand; the signs are written directly
    // against theirs.
    case unary_op::not_op: return "not ";
    case unary_op::plus: return "+";
    case unary_op::minus: return "-";
    }
    return "";
}

} // namespace

// In the listing style the caller's unit is ignored. The choice tests the parameter, so it does
// not depend on the order in which the members are initialised.
print_visitor::print_visitor(print_style style, std::string indent_unit)
    : style_(style), indent_unit_(style == print_style::listing ? std::string("\t") : std::move(indent_unit)) {}

void print_visitor::tabs() {
    // Also keeps a negative indent from turning into a huge count in the cast below.
    if (indent <= 0)
        return;
    // A one-character unit is appended in a single call; any other length goes through the loop,
    // so four blanks at indent 2 give eight.
    if (indent_unit_.size() == 1) {
        output.append(static_cast<std::size_t>(indent), indent_unit_[0]);
        return;
    }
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

// Prints globals, locals and parameters alike, for example "local integer array x". The leading
// tabs apply to parameters too, so a header has to be printed at indent 0 to keep tabs out of its
// parameter list.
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
        node.initial_value->accept(*this);
    }
    // A parameter is printed inside its function's header line.
    if (!node.is_parameter)
        output += "\n";
}

// Two parameters give "function f takes integer a,real b returns nothing" in the listing style and
// ", " between them in the source style. Both arms of the parameter test end with one blank, which
// "returns" relies on.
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
        // Empty before the first parameter and the separator from then on, so none is left at the
        // end.
        const char* between = "";
        for (auto& parameter : node.parameters) {
            output += between;
            parameter->accept(*this);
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
    node.target->accept(*this);
    output += " = ";
    node.value->accept(*this);
    output += "\n";
}

void print_visitor::visit_lvalue(ast_lvalue& node) {
    output += node.name;
    if (node.index) {
        output += "[";
        node.index->accept(*this);
        output += "]";
    }
}

void print_visitor::visit_call(ast_call& node) {
    tabs();
    output += "call ";
    node.call->accept(*this);
    output += "\n";
}

void print_visitor::visit_return(ast_return& node) {
    tabs();
    if (node.value) {
        output += "return ";
        node.value->accept(*this);
    } else {
        // The listing line keeps the blank after the keyword even with no value: 8 characters with
        // the line feed, against 7 in the source style.
        output += style_ == print_style::source ? "return" : "return ";
    }
    output += "\n";
}

void print_visitor::visit_exitwhen(ast_exitwhen& node) {
    tabs();
    output += "exitwhen ";
    node.condition->accept(*this);
    output += "\n";
}

// Each condition is printed in the middle of its line, after the tabs and keyword. With indent 1
// the keyword lines get one unit and the bodies two.
void print_visitor::visit_if(ast_if& node) {
    tabs();
    output += "if ";
    node.then_part->condition->accept(*this);
    output += " then\n";
    print_branch_body(*node.then_part);
    for (auto& branch : node.elseif_parts) {
        tabs();
        output += "elseif ";
        branch->condition->accept(*this);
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

// Adds no parentheses for precedence: they come only from parenthesis nodes. A product whose left
// side is a bare sum would print as "a + b * c", so a tree built by hand must contain those nodes
// itself.
void print_visitor::visit_binary(ast_binary& node) {
    node.left->accept(*this);
    output += binary_text(node.op);
    node.right->accept(*this);
}

void print_visitor::visit_unary(ast_unary& node) {
    output += unary_text(node.op);
    node.operand->accept(*this);
}

void print_visitor::visit_parenthesisexpression(ast_parenthesisexpression& node) {
    output += "(";
    node.inner->accept(*this);
    output += ")";
}

// Without arguments the loop writes nothing and the result is "f()"; two arguments give "f(a,b)"
// or "f(a, b)", depending on the style.
void print_visitor::visit_functioncall(ast_functioncall& node) {
    output += node.name;
    output += "(";
    const char* between = "";
    for (auto& argument : node.arguments) {
        output += between;
        argument->accept(*this);
        between = separator();
    }
    output += ")";
}

// The index is read only for array elements. There is no default case, so a new kind prints
// nothing until it is added here.
void print_visitor::visit_rvalue(ast_rvalue& node) {
    switch (node.kind) {
    case rvalue_kind::array_element:
        output += node.text;
        output += "[";
        node.index->accept(*this);
        output += "]";
        return;
    case rvalue_kind::function_reference:
        output += "function ";
        output += node.text;
        return;
    // Literals are written exactly as the node stores them, with no quoting, escaping or number
    // formatting.
    case rvalue_kind::boolean_literal:
    case rvalue_kind::integer_literal:
    case rvalue_kind::real_literal:
    case rvalue_kind::string_literal:
    case rvalue_kind::null_literal:
    case rvalue_kind::variable:
        output += node.text;
        return;
    }
}

} // namespace morvane
