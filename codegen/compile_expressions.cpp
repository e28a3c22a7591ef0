// Expressions: literals, variables, array elements, function references, calls, unary and
// binary operators, parentheses. Each visit leaves the value's register in result_register and
// its type code in result_type. Registers are handed out in turn and never freed; values that
// must survive another expression wait on the stack. Before a binary operator is compiled its
// operands are probed: compiled once with output suppressed, to learn their types. and/or
// compile to jumps collected in the innermost short-circuit context.
#include "codegen/compile_visitor.hpp"

#include <algorithm>
#include <cassert>

namespace morvane {

namespace {

// Answers which node a visit reaches: the operator, or nothing. Asked where an and/or gets a
// context of its own: two virtual calls, where a dynamic_cast compared class names as text.
class binary_finder final : public ast_visitor {
public:
    ast_binary* found = nullptr;
    void visit_binary(ast_binary& node) override { found = &node; }
    void visit_script(ast_script&) override {}
    void visit_set(ast_set&) override {}
    void visit_return(ast_return&) override {}
    void visit_lvalue(ast_lvalue&) override {}
    void visit_loop(ast_loop&) override {}
    void visit_variable(ast_variable&) override {}
    void visit_type(ast_type&) override {}
    void visit_if(ast_if&) override {}
    void visit_globals(ast_globals&) override {}
    void visit_function(ast_function&) override {}
    void visit_exitwhen(ast_exitwhen&) override {}
    void visit_call(ast_call&) override {}
    void visit_parenthesisexpression(ast_parenthesisexpression&) override {}
    void visit_unary(ast_unary&) override {}
    void visit_rvalue(ast_rvalue&) override {}
    void visit_functioncall(ast_functioncall&) override {}
};

// `node` as the operator it is, or null.
ast_binary* as_binary(ast_expression& node) {
    binary_finder finder;
    node.accept(finder);
    return finder.found;
}

} // namespace

void compile_visitor::open_bool_context() {
    // Opened and closed around nearly every expression: the room only grows, out of line, so
    // that opening one is two stores.
    if (open_contexts_ == bool_contexts_.size()) [[unlikely]]
        grow_bool_contexts();
    bool_contexts_[open_contexts_++] = {take_label(), static_cast<std::uint32_t>(pending_jumps_.size())};
}

void compile_visitor::grow_bool_contexts() { bool_contexts_.resize(std::max<std::size_t>(16, 2 * bool_contexts_.size())); }

// With pending jumps:
//   jmp END
//   label L1 / loadliteral boolean , 0 (and) or 1 (or), rV / jmp END     per jump, the last
//   ...                                                                  one without its jmp
//   label END
// rV is the register that holds the whole expression's value. Then an integer value in a place
// that expects a real is converted in place:
//   i2r rV
// Most contexts close without a jump: the landing pads are written out of line, so that the
// common closing saves no registers.
void compile_visitor::close_bool_context() {
    if (open_contexts_ == 0)
        return;
    const bool_context context = bool_contexts_[open_contexts_ - 1];
    if (pending_jumps_.size() > context.first_pending)
        write_landing_pads(context);
    if (!type_context_.empty() && result_type_ == type_codes::integer && type_context_.back() == type_codes::real) {
        emit_i2r(result_register_);
        result_type_ = type_codes::real;
    }
    --open_contexts_;
}

void compile_visitor::write_landing_pads(bool_context context) {
    const std::size_t first = context.first_pending;
    auto end = static_cast<std::int32_t>(context.end_label);
    for (std::size_t i = first; i < pending_jumps_.size(); ++i) {
        const pending_jump& jump = pending_jumps_[i];
        emit_jmp_then_label(end, static_cast<std::int32_t>(jump.label));
        emit_zero_free_loadliteral(type_codes::boolean, result_register_,
                                   jump.op == static_cast<std::uint32_t>(binary_op::and_op) ? "0" : "1");
    }
    emit_label(end);
    pending_jumps_.resize(first);
}

// The closing of an operand's own context writes an i2r after an integer value where a real is
// expected (close_bool_context); a leaf records no jump, so that is all it can write.
inline bool compile_visitor::takes_push(const ast_rvalue& node, std::uint8_t type) const {
    return push_after_ == &node && !(push_after_close_ && type == type_codes::integer && !type_context_.empty() &&
                                     type_context_.back() == type_codes::real);
}

inline void compile_visitor::load_literal(std::uint8_t type, std::uint8_t reg, const ast_rvalue& node) {
    if (takes_push(node, type)) {
        emit_zero_free_loadliteral_then_push(type, reg, literal_operand(node));
        pushed_ = true;
    } else {
        emit_loadliteral(type, reg, node);
    }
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
        load_literal(type_codes::boolean, reg, node);
        result_type_ = type_codes::boolean;
        break;
    case rvalue_kind::integer_literal:
        if (!type_context_.empty() && type_context_.back() == type_codes::real) {
            emit_loadliteral(type_codes::integer, reg, node);
            emit_i2r(reg);
            result_type_ = type_codes::real;
        } else {
            load_literal(type_codes::integer, reg, node);
            result_type_ = type_codes::integer;
        }
        break;
    case rvalue_kind::real_literal:
        load_literal(type_codes::real, reg, node);
        result_type_ = type_codes::real;
        break;
    case rvalue_kind::string_literal:
        load_literal(type_codes::string, reg, node);
        result_type_ = type_codes::string;
        break;
    case rvalue_kind::null_literal: {
        if (type_context_.empty()) {
            report_at(&node, diagnostic_code::internal_error, "null literal had no type context assigned");
        }
        std::uint8_t type = scalar_type(type_context_.empty() ? type_codes::unknown : type_context_.back());
        load_literal(type, reg, node);
        result_type_ = type;
        break;
    }
    case rvalue_kind::function_reference:
        // Not looked up: a reference to an undeclared name compiles without a message.
        emit_loadfunc(type_codes::code, node.text, reg);
        result_type_ = type_codes::code;
        break;
    case rvalue_kind::variable: {
        const symbol* variable = resolved_variable(node);
        if (variable == nullptr)
            variable = require_symbol(&node, node.text, symbol_kinds::variable);
        if (variable != nullptr && variable->kind == symbol_kinds::variable) {
            // An array code: the line's type word ends in "array".
            if (variable->type_code >= type_codes::integer_array &&
                variable->type_code <= type_codes::boolean_array) [[unlikely]]
                remember_refused_line(node);
            if (takes_push(node, variable->type_code)) {
                emit_loadvar_then_push(variable->type_code, node.text, reg);
                pushed_ = true;
            } else {
                emit_loadvar(variable->type_code, node.text, reg);
            }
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
    const ast_binary* index_operator = as_binary(index);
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

    const std::size_t first_argument = argument_types_.size();
    for (std::size_t i = 0; i < node.arguments.size(); ++i) {
        if (expect_parameters)
            type_context_.push_back(callee->param_types[i]);
        // Closed while the parameter's type is still pushed: an integer argument of a real
        // parameter is converted here.
        open_bool_context();
        expect_push_after(*node.arguments[i], true);
        node.arguments[i]->accept(*this);
        const bool pushed = take_pushed();
        close_bool_context();
        if (expect_parameters)
            type_context_.pop_back();
        if (!pushed)
            emit_stackpush(result_register_);
        argument_types_.push_back(result_type_);
    }
    check_call(&node, node.name, callee, std::span(argument_types_).subspan(first_argument));
    argument_types_.resize(first_argument);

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

namespace {

// An expression's type_cache byte. The low four bits hold the type its probe found (0 while it
// is not probed, and for a void operand, which probed_void_ remembers). The two high bits
// belong to the quiet typing: a binary operator whose suppressed walk was found to report
// nothing anywhere, or inside a short-circuit context, and then the low bits are also the
// type that walk ends with (an operator's type does not depend on the type expected of it),
// and walk_register_one the register it ends with: a suppressed walk takes none, so that is 0,
// or 1 where an array read makes its element's register differ from its index's 0.
constexpr std::uint8_t cached_type = 0x0f;
constexpr std::uint8_t walk_register_one = 0x10;
constexpr std::uint8_t quiet_anywhere = 0x80;
constexpr std::uint8_t quiet_in_context = 0x40;
static_assert(type_codes::boolean_array <= cached_type);

bool is_short_circuit(ast_expression& node) {
    const ast_binary* binary = as_binary(node);
    return binary != nullptr && (binary->op == binary_op::and_op || binary->op == binary_op::or_op);
}

} // namespace

// The expected type for both operands. Each operand is walked at most once by a probe; its
// type stays in its type_cache. A void operand keeps the cache 0, so probed_void_ remembers it.
std::uint8_t compile_visitor::probe(ast_binary& node) {
    ++suppress_depth_;
    type_context_.push_back(type_codes::unknown);
    probe_operand(*node.left);
    probe_operand(*node.right);
    type_context_.pop_back();
    --suppress_depth_;
    std::uint8_t left = node.left->type_cache & cached_type;
    std::uint8_t right = node.right->type_cache & cached_type;
    if (left == type_codes::unknown)
        return right;
    if (right == type_codes::unknown)
        return left;
    return type_codes::unknown;
}

void compile_visitor::probe_operand(ast_expression& operand) {
    if ((operand.type_cache & cached_type) != 0 || was_probed_void(operand))
        return;
    ++probe_walks_;
    if (quiet_probes_ && probe_quietly(operand))
        return;
    operand.accept(*this);
    operand.type_cache = result_type_; // and no quiet marks: this walk may have reported
    if (result_type_ == 0)
        remember_probed_void(operand);
}

// The quiet typing: what a suppressed walk of an expression computes, found without visiting
// it through the compile visitor, for a walk that reports nothing. Such a walk writes nothing,
// takes no register or label, records no jump, and every node of it sets the results, so all
// it leaves is its type, its register (0 or 1, see walk_register_one), and the probes of the operators below it, each of which
// this typing makes too (into type_cache, as those probes would). Any node whose walk would
// report, or would leave the results it was given (an array element without an index), stops
// the typing, and the probe walks as it always did. The typing reads the symbol table exactly
// where the walk would, and nothing is registered while an expression compiles.
class compile_visitor::quiet_typing final : public ast_visitor {
public:
    explicit quiet_typing(compile_visitor& owner) : owner_(owner) {}

    // The type a suppressed walk of `node` ends with, where `expected` is the innermost expected
    // type and `in_context` says whether a short-circuit context is open; false when that walk
    // would report (and from then on for every node). The type is left in type(), the walk's
    // register in walk_register(). Nothing here takes the address of a local: the recursion
    // is as deep as the expression, and its frames must stay small.
    bool type_of(ast_expression& node, std::uint8_t expected, bool in_context) {
        const std::uint8_t outer_expected = expected_;
        const bool outer_in_context = in_context_;
        expected_ = expected;
        in_context_ = in_context;
        node.accept(*this);
        expected_ = outer_expected;
        in_context_ = outer_in_context;
        return quiet_;
    }
    std::uint8_t type() const { return type_; }

    std::uint8_t walk_register() const { return reg_; }

    void visit_rvalue(ast_rvalue& node) override;
    void visit_functioncall(ast_functioncall& node) override;
    void visit_unary(ast_unary& node) override { type_of(*node.operand, expected_, in_context_); }
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override {
        // The inner expression in a context of its own, closed as close_bool_context does.
        if (type_of(*node.inner, expected_, true) && type_ == type_codes::integer &&
            expected_ == type_codes::real)
            type_ = type_codes::real;
    }
    void visit_binary(ast_binary& node) override;

    // Statements are not expressions: never reached from one.
    void visit_script(ast_script&) override { quiet_ = false; }
    void visit_set(ast_set&) override { quiet_ = false; }
    void visit_return(ast_return&) override { quiet_ = false; }
    void visit_lvalue(ast_lvalue&) override { quiet_ = false; }
    void visit_loop(ast_loop&) override { quiet_ = false; }
    void visit_variable(ast_variable&) override { quiet_ = false; }
    void visit_type(ast_type&) override { quiet_ = false; }
    void visit_if(ast_if&) override { quiet_ = false; }
    void visit_globals(ast_globals&) override { quiet_ = false; }
    void visit_function(ast_function&) override { quiet_ = false; }
    void visit_exitwhen(ast_exitwhen&) override { quiet_ = false; }
    void visit_call(ast_call&) override { quiet_ = false; }

private:
    // The probe of an operand inside the typed walk, its type left in type_: none when it has
    // been probed; else its type, written where probe_operand writes it.
    bool probe_type(ast_expression& operand, bool in_context);
    // Inline: a store into room that only grows (grow_quiet_undo, out of line), taken for
    // nearly every operator the typing meets.
    void write_cache(ast_expression& node, std::uint8_t value) {
        if (owner_.quiet_undo_count_ == owner_.quiet_undo_.size()) [[unlikely]]
            owner_.grow_quiet_undo();
        owner_.quiet_undo_[owner_.quiet_undo_count_++] = {&node, node.type_cache};
        node.type_cache = value;
    }
    // Out of line, like the other table operations of the compile: it sits beside the
    // recursion, not in its frames.
    [[gnu::noinline]] void note_void(ast_expression& operand);

    compile_visitor& owner_;
    std::uint8_t expected_ = type_codes::unknown;
    bool in_context_ = false;
    std::uint8_t type_ = 0;
    std::uint8_t reg_ = 0;
    bool quiet_ = true;
};

void compile_visitor::quiet_typing::visit_rvalue(ast_rvalue& node) {
    if (!quiet_)
        return;
    const symbol_table& symbols = owner_.symbols_;
    if (node.index) {
        // compile_array_read: the index expects an integer, in a context of its own when it is
        // an and/or (whose closing converts nothing where an integer is expected).
        const symbol* array = symbols.lookup(node.text);
        if (array == nullptr || array->kind != symbol_kinds::variable) {
            quiet_ = false;
            return;
        }
        if (!type_of(*node.index, type_codes::integer, in_context_ || is_short_circuit(*node.index)))
            return;
        if (type_ != type_codes::integer) {
            quiet_ = false;
            return;
        }
        type_ = element_type(array->type_code).code;
        reg_ = differing_register(0, reg_);
        return;
    }
    reg_ = 0;
    switch (node.kind) {
    case rvalue_kind::boolean_literal: type_ = type_codes::boolean; break;
    case rvalue_kind::integer_literal:
        type_ = expected_ == type_codes::real ? type_codes::real : type_codes::integer;
        break;
    case rvalue_kind::real_literal: type_ = type_codes::real; break;
    case rvalue_kind::string_literal: type_ = type_codes::string; break;
    case rvalue_kind::null_literal: type_ = scalar_type(expected_); break; // a probe always expects
    case rvalue_kind::function_reference: type_ = type_codes::code; break;
    case rvalue_kind::variable: {
        const symbol* variable = owner_.resolved_variable(node);
        if (variable == nullptr) {
            variable = symbols.lookup(node.text);
            if (variable == nullptr || variable->kind != symbol_kinds::variable) {
                quiet_ = false;
                return;
            }
            owner_.note_resolved(node, variable);
        }
        type_ = variable->type_code;
        break;
    }
    case rvalue_kind::array_element: quiet_ = false; break; // leaves the type it was given
    }
}

// visit_functioncall: only a declared function called with its parameters' types reports
// nothing; each argument expects its parameter's type in a context of its own.
void compile_visitor::quiet_typing::visit_functioncall(ast_functioncall& node) {
    if (!quiet_)
        return;
    const symbol* callee = owner_.symbols_.lookup(node.name);
    if (callee == nullptr || callee->kind != symbol_kinds::function ||
        callee->param_types.size() != node.arguments.size()) {
        quiet_ = false;
        return;
    }
    for (std::size_t i = 0; i < node.arguments.size(); ++i) {
        const std::uint8_t parameter = callee->param_types[i];
        if (!type_of(*node.arguments[i], parameter, true))
            return;
        std::uint8_t argument = type_;
        if (argument == type_codes::integer && parameter == type_codes::real)
            argument = type_codes::real;
        if (argument != parameter) {
            quiet_ = false;
            return;
        }
    }
    type_ = callee->type_code;
    reg_ = 0;
}

bool compile_visitor::quiet_typing::probe_type(ast_expression& operand, bool in_context) {
    type_ = operand.type_cache & cached_type;
    if (type_ != 0 || owner_.was_probed_void(operand))
        return true;
    if (!type_of(operand, type_codes::unknown, in_context))
        return false;
    const std::uint8_t type = type_;
    write_cache(operand, static_cast<std::uint8_t>((operand.type_cache & ~cached_type) | type));
    if (type == 0)
        note_void(operand);
    return true;
}

void compile_visitor::grow_quiet_undo() { quiet_undo_.resize(std::max<std::size_t>(64, 2 * quiet_undo_.size())); }

void compile_visitor::quiet_typing::note_void(ast_expression& operand) {
    owner_.remember_probed_void(operand);
    owner_.quiet_void_undo_.push_back(&operand);
}

// compile_binary, suppressed: the probe, then both operands under the expected type it gives.
void compile_visitor::quiet_typing::visit_binary(ast_binary& node) {
    if (!quiet_)
        return;
    const std::uint8_t marks = node.type_cache;
    if ((marks & quiet_anywhere) != 0 || (in_context_ && (marks & quiet_in_context) != 0)) {
        type_ = marks & cached_type;
        reg_ = (marks & walk_register_one) != 0 ? 1 : 0;
        return;
    }
    const bool short_circuit = node.op == binary_op::and_op || node.op == binary_op::or_op;
    if (short_circuit && !in_context_) {
        quiet_ = false; // no context to record the jump in
        return;
    }
    if (!probe_type(*node.left, in_context_))
        return;
    std::uint8_t left = type_;
    if (!probe_type(*node.right, in_context_))
        return;
    std::uint8_t right = type_;
    std::uint8_t expected = type_codes::unknown;
    if (left == type_codes::unknown)
        expected = right;
    else if (right == type_codes::unknown)
        expected = left;

    // compile_short_circuit_left: a left operand of the other kind gets a context of its own.
    const bool left_context = short_circuit && is_short_circuit(*node.left);
    if (!type_of(*node.left, expected, in_context_ || left_context))
        return;
    left = type_;
    if (!type_of(*node.right, expected, in_context_))
        return;
    right = type_;
    if (short_circuit) {
        type_ = right;
    } else if (node.op == binary_op::add || node.op == binary_op::sub || node.op == binary_op::mul ||
               node.op == binary_op::div) {
        // arithmetic_rule
        if (left != type_codes::real && right != type_codes::real) {
            if (left != right) {
                quiet_ = false;
                return;
            }
            type_ = right;
        } else {
            type_ = type_codes::real;
        }
    } else {
        type_ = type_codes::boolean;
    }
    // Remembered only where the low bits can carry the walk's type: a probe's own type, from a
    // walk that reported, stays as it is.
    const std::uint8_t cached = marks & cached_type;
    if (cached == 0 ? owner_.was_probed_void(node) && type_ != 0 : cached != type_)
        return;
    write_cache(node, static_cast<std::uint8_t>((marks & ~walk_register_one) | type_ | (reg_ != 0 ? walk_register_one : 0) |
                                                (in_context_ ? quiet_in_context : quiet_anywhere)));
}

// The probe of `operand` by quiet typing, when its walk would report nothing: the same type in
// its cache and the same results as that walk, and the operators below it probed as the walk
// would have probed them. Otherwise everything it wrote is put back, and false.
bool compile_visitor::probe_quietly(ast_expression& operand) {
    quiet_undo_count_ = 0;
    quiet_void_undo_.clear();
    quiet_typing typing(*this);
    if (typing.type_of(operand, type_context_.back(), open_contexts_ != 0)) {
        const std::uint8_t type = typing.type();
        operand.type_cache = static_cast<std::uint8_t>((operand.type_cache & ~cached_type) | type);
        if (type == 0)
            remember_probed_void(operand);
        result_type_ = type;
        result_register_ = typing.walk_register();
        return true;
    }
    undo_quiet_typing();
    return false;
}

// Out of line: the typing that finds nothing to report saves no registers for this.
void compile_visitor::undo_quiet_typing() {
    for (std::size_t i = quiet_undo_count_; i-- > 0;)
        quiet_undo_[i].first->type_cache = quiet_undo_[i].second;
    for (const ast_expression* added : quiet_void_undo_)
        probed_void_.erase(added);
}

// Out of line, like the other table operations below: the recursion through the probe passes
// here once per expression level, and the table code would make each of those frames large.
// Most expressions have no void operand: an empty set is not hashed into.
bool compile_visitor::was_probed_void(const ast_expression& operand) const {
    return !probed_void_.empty() && probed_void_.contains(&operand);
}

void compile_visitor::remember_probed_void(const ast_expression& operand) { probed_void_.insert(&operand); }

//   code of the left operand      (after a false left for and / a true left for or, jump to L)
//   jf rA , L   |   jt rA , L
//   code of the right operand     (its register holds the value of the whole)
// L gets its landing pad when the context is closed. No and/or instruction is written.
void compile_visitor::compile_short_circuit(ast_binary& node) {
    if (open_contexts_ == 0) {
        report_at(&node, diagnostic_code::internal_error,
                  "boolean expression had no post expression jump index assigned");
        return;
    }
    std::uint8_t expected = probe(node);
    // By index: the operands' own contexts may reallocate the stack.
    std::size_t context = open_contexts_ - 1;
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

void compile_visitor::record_pending_jump([[maybe_unused]] std::size_t context, std::uint32_t op,
                                          std::uint32_t label) {
    // The contexts opened inside the operands have closed: `context` is the innermost again.
    assert(context + 1 == open_contexts_);
    pending_jumps_.push_back({op, label});
}

// A left operand that is a short-circuit operator of the other kind is compiled as if it stood
// in parentheses. Sharing the context would be wrong: in (a and b) or c a false a would jump to
// the and's landing pad, which loads false and ends the whole expression without testing c.
void compile_visitor::compile_short_circuit_left(ast_binary& node) {
    ast_binary* left = as_binary(*node.left);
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
    expect_push_after(*node.left, false);
    node.left->accept(*this);
    std::uint8_t left_type = result_type_;
    if (!take_pushed())
        emit_stackpush(result_register_);
    std::uint8_t left = result_register_;
    node.right->accept(*this);
    std::uint8_t right = result_register_;
    std::uint8_t right_type = result_type_;
    type_context_.pop_back();
    left = differing_register(left, right);
    const bool arithmetic = node.op == binary_op::add || node.op == binary_op::sub || node.op == binary_op::mul ||
                            node.op == binary_op::div;
    const bool comparison = node.op != binary_op::and_op && node.op != binary_op::or_op && !arithmetic;
    if (comparison || (arithmetic && left_type != type_codes::real && right_type != type_codes::real)) {
        // Nothing is converted: the pop and the operator's line go together. arithmetic_rule
        // without a real operand only checks the types.
        emit_stackpop_then(left, node.op, left, right, right);
        if (arithmetic)
            check_type(&node, left_type, right_type, false);
        result_type_ = arithmetic ? right_type : type_codes::boolean;
        result_register_ = right;
        return;
    }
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
           (open_contexts_ == 0 ? 0u : 1u) << 16;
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

void compile_visitor::grow_resolved() { resolved_.resize(std::max<std::size_t>(64, 2 * resolved_.size())); }

void compile_visitor::forget_walks() {
    resolved_count_ = 0;
    // Most outermost operators leave both tables empty, and clearing even an empty table
    // clears its buckets.
    if (walk_memo_.empty() && probed_void_.empty())
        return;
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
