// Expressions: literals, variables, array elements, function references, calls, unary and
// binary operators, parentheses. Each visit leaves the value's register in result_register and
// its type code in result_type. Registers are handed out in turn and never freed; values that
// must survive another expression wait on the stack. Before a binary operator is compiled its
// operands are probed: compiled once with output suppressed, to learn their types. and/or
// compile to jumps collected in the innermost short-circuit context.
#include "codegen/compile_visitor.hpp"

namespace morvane {

std::uint8_t compile_visitor::take_register() {
    if (suppress_depth_ > 0)
        return 0;
    // 01, 02, ..., ff, 01, ...: r00 carries call results and is never handed out.
    last_register_ = static_cast<std::uint8_t>(last_register_ + 1);
    if (last_register_ == 0)
        last_register_ = 1;
    return last_register_;
}

std::uint8_t compile_visitor::differing_register(std::uint8_t reg, std::uint8_t other) {
    if (reg != other)
        return reg;
    auto next = static_cast<std::uint8_t>(reg + 1);
    return next == 0 ? 1 : next;
}

std::uint32_t compile_visitor::take_label() {
    if (suppress_depth_ > 0)
        return 0;
    return next_label_++;
}

void compile_visitor::open_bool_context() {
    bool_context context;
    context.end_label = take_label();
    bool_contexts_.push_back(std::move(context));
}

// With pending jumps:
//   jmp END
//   label L1 / loadliteral boolean , 0 (and) or 1 (or), rV / jmp END     per jump, the last
//   ...                                                                  one without its jmp
//   label END
// rV is the register that holds the whole expression's value. Then an integer value in a place
// that expects a real is converted in place:
//   i2r rV
void compile_visitor::close_bool_context() {
    if (bool_contexts_.empty())
        return;
    const bool_context& context = bool_contexts_.back();
    if (context.pending_count > 0) {
        auto end = static_cast<std::int32_t>(context.end_label);
        emit_jmp(end);
        for (std::size_t i = 0; i < context.pending.size(); ++i) {
            const pending_jump& jump = context.pending[i];
            emit_label(static_cast<std::int32_t>(jump.label));
            emit_loadliteral(type_codes::boolean, result_register_,
                             jump.op == static_cast<std::uint32_t>(binary_op::and_op) ? "0" : "1");
            if (i + 1 < context.pending.size())
                emit_jmp(end);
        }
        emit_label(end);
    }
    if (!type_context_.empty() && result_type_ == type_codes::integer && type_context_.back() == type_codes::real) {
        emit_i2r(result_register_);
        result_type_ = type_codes::real;
    }
    bool_contexts_.pop_back();
}

// Literals:       loadliteral type , text, rN      (integer where a real is expected: + i2r rN)
// null:           loadliteral expected type , 0, rN
// function name:  loadfunc code , "name" , rN
// variable:       loadvar type , "name" , rN
void compile_visitor::visit_rvalue(ast_rvalue& node) {
    if (node.index) {
        compile_array_read(node);
        return;
    }
    std::uint8_t reg = take_register();
    writing_for(node.span);
    switch (node.kind) {
    case rvalue_kind::boolean_literal:
        emit_loadliteral(type_codes::boolean, reg, node);
        result_type_ = type_codes::boolean;
        break;
    case rvalue_kind::integer_literal:
        emit_loadliteral(type_codes::integer, reg, node);
        result_type_ = type_codes::integer;
        if (!type_context_.empty() && type_context_.back() == type_codes::real) {
            emit_i2r(reg);
            result_type_ = type_codes::real;
        }
        break;
    case rvalue_kind::real_literal:
        emit_loadliteral(type_codes::real, reg, node);
        result_type_ = type_codes::real;
        break;
    case rvalue_kind::string_literal:
        emit_loadliteral(type_codes::string, reg, node);
        result_type_ = type_codes::string;
        break;
    case rvalue_kind::null_literal: {
        if (type_context_.empty()) {
            report_at(&node, diagnostic_code::internal_error, "null literal had no type context assigned");
        }
        std::uint8_t type = scalar_type(type_context_.empty() ? type_codes::unknown : type_context_.back());
        emit_loadliteral(type, reg, node);
        result_type_ = type;
        break;
    }
    case rvalue_kind::function_reference:
        // Not looked up: a reference to an undeclared name compiles without a message.
        emit_loadfunc(type_codes::code, node.text, reg);
        result_type_ = type_codes::code;
        break;
    case rvalue_kind::variable: {
        const symbol* variable = require_symbol(&node, node.text, symbol_kinds::variable);
        if (variable != nullptr && variable->kind == symbol_kinds::variable) {
            // An array code: the line's type word ends in "array".
            if (variable->type_code >= type_codes::integer_array &&
                variable->type_code <= type_codes::boolean_array) [[unlikely]]
                remember_refused_line(node);
            emit_loadvar(variable->type_code, node.text, reg);
            result_type_ = variable->type_code;
        }
        break;
    }
    case rvalue_kind::array_element:
        break; // without an index: nothing to load, result_type unchanged
    }
    result_register_ = reg;
}

//   code of the index, expecting an integer
//   loadarray element type , "name" , rI , rN        (rN differs from rI)
// An and/or at the root of the index gets a short-circuit context of its own: the enclosing
// one would send its jumps past the loadarray and whatever follows it.
void compile_visitor::compile_array_read(ast_rvalue& node) {
    const symbol* array = require_symbol(&node, node.text, symbol_kinds::variable);

    ast_expression& index = *node.index;
    auto* index_operator = dynamic_cast<ast_binary*>(&index);
    bool own_context = index_operator != nullptr &&
                       (index_operator->op == binary_op::and_op || index_operator->op == binary_op::or_op);
    type_context_.push_back(type_codes::integer);
    if (own_context)
        open_bool_context();
    index.accept(*this);
    if (own_context)
        close_bool_context(); // inside the pushed integer: an integer index is never converted
    type_context_.pop_back();
    check_type(&index, result_type_, type_codes::integer);
    if (array == nullptr)
        return; // the results are those of the index

    std::uint8_t reg = differing_register(take_register(), result_register_);
    std::uint8_t element = element_type(array->type_code).code;
    writing_for(node.span);
    emit_loadarray(element, node.text, result_register_, reg);
    result_type_ = element;
    result_register_ = reg;
}

//   per argument: its code (own context, expecting the parameter's type when the counts
//                 match), stackpush rA
//   callnative "name"            or    callfunc "name"
//                                      stackpopn 0xNN     (with at least one argument)
// The arguments are pushed in source order, so the last one is on top: slot 1 of the callee.
void compile_visitor::visit_functioncall(ast_functioncall& node) {
    // Compiling the arguments registers nothing, so the one look-up serves every step.
    const symbol* callee = require_symbol(&node, node.name, symbol_kinds::function);
    bool expect_parameters = callee != nullptr && callee->param_types.size() == node.arguments.size();

    std::vector<std::uint8_t> argument_types;
    argument_types.reserve(node.arguments.size());
    for (std::size_t i = 0; i < node.arguments.size(); ++i) {
        if (expect_parameters)
            type_context_.push_back(callee->param_types[i]);
        // Closed while the parameter's type is still pushed: an integer argument of a real
        // parameter is converted here.
        open_bool_context();
        node.arguments[i]->accept(*this);
        close_bool_context();
        if (expect_parameters)
            type_context_.pop_back();
        emit_stackpush(result_register_);
        argument_types.push_back(result_type_);
    }
    check_call(&node, node.name, callee, argument_types);

    if (callee == nullptr)
        return; // the results stay those of the last argument
    writing_for(node.name_span);
    if (callee->native_flag != 0) {
        emit_callnative(node.name); // a native's arguments are not removed by the caller
    } else {
        emit_callfunc(node.name);
        std::size_t count = node.arguments.size();
        if (count > max_frame_count) {
            // A wrapped count would leave arguments on the stack: refused, line left out.
            if (suppress_depth_ == 0) {
                report_at(&node, diagnostic_code::too_many_arguments, "call of ", node.name,
                          " passes more than 255 arguments");
            }
        } else if (count > 0) {
            emit_stackpopn(static_cast<std::uint8_t>(count));
        }
    }
    result_type_ = callee->type_code;
    result_register_ = 0;
}

//   code of the operand
//   not rN | neg rN          (unary plus writes nothing)
// The operand's type is not tested and the result keeps it.
void compile_visitor::visit_unary(ast_unary& node) {
    node.operand->accept(*this);
    switch (node.op) {
    case unary_op::not_op: emit_not(result_register_); break;
    case unary_op::minus: emit_neg(result_register_); break;
    case unary_op::plus: break;
    }
}

// The inner expression in a short-circuit context of its own. Its closing sees the expected
// type around the parentheses, so an integer value parenthesised as a whole becomes a real
// where a real is expected.
void compile_visitor::visit_parenthesisexpression(ast_parenthesisexpression& node) {
    open_bool_context();
    node.inner->accept(*this);
    close_bool_context();
}

void compile_visitor::visit_binary(ast_binary& node) {
    if (suppress_depth_ > 0) {
        compile_suppressed_binary(node);
        return;
    }
    // The probe of an outermost operator walks everything below it, so once its real
    // compilation is over no walk comes back to its nodes: what was remembered about them can
    // go (and must, before another tree may reuse their addresses).
    ++real_binary_depth_;
    compile_binary(node);
    if (--real_binary_depth_ == 0)
        forget_walks();
}

void compile_visitor::compile_binary(ast_binary& node) {
    if (node.op == binary_op::and_op || node.op == binary_op::or_op)
        compile_short_circuit(node);
    else
        compile_value_operator(node);
}

// The expected type for both operands. Each operand is walked at most once by a probe; its
// type stays in its type_cache. A void operand keeps the cache 0, so probed_void_ remembers it.
std::uint8_t compile_visitor::probe(ast_binary& node) {
    ++suppress_depth_;
    type_context_.push_back(type_codes::unknown);
    probe_operand(*node.left);
    probe_operand(*node.right);
    type_context_.pop_back();
    --suppress_depth_;
    std::uint8_t left = node.left->type_cache;
    std::uint8_t right = node.right->type_cache;
    if (left == type_codes::unknown)
        return right;
    if (right == type_codes::unknown)
        return left;
    return type_codes::unknown;
}

void compile_visitor::probe_operand(ast_expression& operand) {
    if (operand.type_cache != 0 || was_probed_void(operand))
        return;
    ++probe_walks_;
    operand.accept(*this);
    operand.type_cache = result_type_;
    if (result_type_ == 0)
        remember_probed_void(operand);
}

// Out of line, like the other table operations below: the recursion through the probe passes
// here once per expression level, and the table code would make each of those frames large.
bool compile_visitor::was_probed_void(const ast_expression& operand) const { return probed_void_.contains(&operand); }

void compile_visitor::remember_probed_void(const ast_expression& operand) { probed_void_.insert(&operand); }

//   code of the left operand      (after a false left for and / a true left for or, jump to L)
//   jf rA , L   |   jt rA , L
//   code of the right operand     (its register holds the value of the whole)
// L gets its landing pad when the context is closed. No and/or instruction is written.
void compile_visitor::compile_short_circuit(ast_binary& node) {
    if (bool_contexts_.empty()) {
        report_at(&node, diagnostic_code::internal_error,
                  "boolean expression had no post expression jump index assigned");
        return;
    }
    std::uint8_t expected = probe(node);
    // By index: the operands' own contexts may reallocate the stack.
    std::size_t context = bool_contexts_.size() - 1;
    std::uint32_t label = take_label();
    type_context_.push_back(expected);
    compile_short_circuit_left(node);
    if (node.op == binary_op::and_op)
        emit_jf(result_register_, static_cast<std::int32_t>(label));
    else
        emit_jt(result_register_, static_cast<std::int32_t>(label));
    node.right->accept(*this);
    if (suppress_depth_ == 0)
        record_pending_jump(context, static_cast<std::uint32_t>(node.op), label);
    type_context_.pop_back();
}

void compile_visitor::record_pending_jump(std::size_t context, std::uint32_t op, std::uint32_t label) {
    bool_contexts_[context].pending.push_back({op, label});
    ++bool_contexts_[context].pending_count;
}

// A left operand that is a short-circuit operator of the other kind is compiled as if it stood
// in parentheses. Sharing the context would be wrong: in (a and b) or c a false a would jump to
// the and's landing pad, which loads false and ends the whole expression without testing c.
void compile_visitor::compile_short_circuit_left(ast_binary& node) {
    auto* left = dynamic_cast<ast_binary*>(node.left.get());
    bool other_kind = left != nullptr && (left->op == binary_op::and_op || left->op == binary_op::or_op) &&
                      left->op != node.op;
    if (!other_kind) {
        node.left->accept(*this);
        return;
    }
    open_bool_context();
    left->accept(*this);
    close_bool_context();
}

//   code of the left operand
//   stackpush rA
//   code of the right operand
//   stackpop rA'               (rA' is rA, made to differ from rB)
//   [i2r rA'] [i2r rB]         (arithmetic with a real operand: the integer one is converted)
//   op rA' , rB , rB
// The left value comes back from the stack, so the right operand may use any registers.
void compile_visitor::compile_value_operator(ast_binary& node) {
    std::uint8_t expected = probe(node);
    type_context_.push_back(expected);
    node.left->accept(*this);
    std::uint8_t left_type = result_type_;
    emit_stackpush(result_register_);
    std::uint8_t left = result_register_;
    node.right->accept(*this);
    std::uint8_t right = result_register_;
    std::uint8_t right_type = result_type_;
    type_context_.pop_back();
    left = differing_register(left, right);
    emit_stackpop(left);

    switch (node.op) {
    case binary_op::lt: emit_lt(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::le: emit_le(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::gt: emit_gt(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::ge: emit_ge(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::eq: emit_eq(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::neq: emit_neq(left, right, right); result_type_ = type_codes::boolean; break;
    case binary_op::add:
        result_type_ = arithmetic_rule(node, left_type, left, right_type, right);
        emit_add(left, right, right);
        break;
    case binary_op::sub:
        result_type_ = arithmetic_rule(node, left_type, left, right_type, right);
        emit_sub(left, right, right);
        break;
    case binary_op::mul:
        result_type_ = arithmetic_rule(node, left_type, left, right_type, right);
        emit_mul(left, right, right);
        break;
    case binary_op::div:
        result_type_ = arithmetic_rule(node, left_type, left, right_type, right);
        emit_div(left, right, right);
        break;
    case binary_op::and_op:
    case binary_op::or_op:
        break; // compiled by compile_short_circuit
    }
    result_register_ = right;
}

// Without a real operand the types must be equal (any type: strings concatenate); the message
// names no line, though it is placed at the operator. With one, the integer operands are
// converted and the result is real; the other operand's type is not tested.
std::uint8_t compile_visitor::arithmetic_rule(const ast_binary& node, std::uint8_t left_type, std::uint8_t left,
                                              std::uint8_t right_type, std::uint8_t right) {
    if (left_type != type_codes::real && right_type != type_codes::real) {
        check_type(&node, left_type, right_type, false);
        return right_type;
    }
    if (left_type == type_codes::integer)
        emit_i2r(left);
    if (right_type == type_codes::integer)
        emit_i2r(right);
    return type_codes::real;
}

// The inputs that a suppressed walk of a binary node can observe: the incoming results, which
// pass through operands that set nothing (an undeclared call without arguments, an array read
// of an undeclared name), and whether any short-circuit context is open. The expected type
// around the node is not one: the node pushes its own before anything reads it. Nothing else
// is read while output is suppressed: no register or label is taken, no jump recorded.
std::uint32_t compile_visitor::walk_inputs() const {
    return static_cast<std::uint32_t>(result_type_) | static_cast<std::uint32_t>(result_register_) << 8 |
           (bool_contexts_.empty() ? 0u : 1u) << 16;
}

// A walk that ran a probe for the first time is not remembered: a repeat would skip that probe
// and so differ. Every later walk with the same inputs is the same walk.
void compile_visitor::compile_suppressed_binary(ast_binary& node) {
    std::uint32_t inputs = walk_inputs();
    if (replay_walk(node, inputs))
        return;
    std::size_t first_error = errors_.size();
    std::uint64_t probes_before = probe_walks_;
    compile_binary(node);
    if (probe_walks_ == probes_before)
        remember_walk(node, inputs, first_error);
}

bool compile_visitor::replay_walk(const ast_binary& node, std::uint32_t inputs) {
    auto found = walk_memo_.find(walk_key{&node, inputs});
    if (found == walk_memo_.end() || found->second.end_error > errors_.size())
        return false;
    const walk_effect& effect = found->second;
    // Each diagnostic is copied before it is added, so a reallocation cannot pull it away; the
    // copying stops as soon as the list is full.
    for (std::size_t i = effect.first_error; i < effect.end_error && !error_list_full(); ++i)
        report(errors_[i]);
    result_type_ = effect.result_type;
    result_register_ = effect.result_register;
    return true;
}

void compile_visitor::remember_walk(const ast_binary& node, std::uint32_t inputs, std::size_t first_error) {
    walk_memo_.insert_or_assign(walk_key{&node, inputs},
                                walk_effect{result_type_, result_register_, first_error, errors_.size()});
}

void compile_visitor::forget_walks() {
    // A table that once grew large is dropped rather than cleared: clearing costs its bucket
    // count, and small expressions follow large ones.
    constexpr std::size_t large = 1024;
    if (walk_memo_.bucket_count() > large)
        walk_memo_ = {};
    else
        walk_memo_.clear();
    if (probed_void_.bucket_count() > large)
        probed_void_ = {};
    else
        probed_void_.clear();
}

} // namespace morvane
