// The compile visitor: walks syntax trees script after script, registers what they declare in
// its symbol table, checks names and types into its error list, and appends assembly text
// lines to its output. It owns the symbol table, the error list and the label and register
// counters for a whole compile call, and keeps them to itself: a driver takes the compile steps
// (begin a script, compile its declarations, take its diagnostics); it never stops on an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codegen/error_list.hpp"
#include "frontend/ast_visitor.hpp"
#include "frontend/parse_context.hpp"
#include "support/diagnostics.hpp"
#include "symbols/symbol_table.hpp"

namespace morvane {

enum class opcode : std::uint8_t;

// A literal's text as a line's operand carries it: up to its first zero byte, as a C string
// would end there (codegen/assembly_emitters.cpp).
std::string_view c_text(std::string_view text);

// One and/or jump of a short-circuit context: the operator (0 and, 1 or) and the label it
// jumps to, where the context's closing loads false (and) or true (or).
struct pending_jump {
    std::uint32_t op = 0;
    std::uint32_t label = 0;
};

// A short-circuit context: every and/or compiled while it is the innermost open one records
// its jump; closing it writes the landing pads and the end label. A jump is recorded only once
// the contexts opened inside its operands have closed, so the jumps of all open contexts lie in
// one stack of the visitor's, each context's from `first_pending` on: no context owns a list.
struct bool_context {
    std::uint32_t end_label = 0;
    std::uint32_t first_pending = 0;
};

class compile_visitor : public ast_visitor {
public:
    // Refusal lines of the symbol table go to `sink`. The assembly lines go to
    // *assembly_target when it is given (not owned; it must outlive the visitor's last
    // emitter), else to a text of the visitor's own.
    // A suppressed walk that repeats an earlier one is replayed, not walked again, so a
    // subclass that overrides expression visits does not see the nodes below a replayed
    // operator again. A probe types an operand without visiting it where its walk would report
    // nothing; a subclass whose expression visits must see every probe calls walk_every_probe.
    explicit compile_visitor(diagnostic_sink& sink = standard_sink(), std::string* assembly_target = nullptr);
    compile_visitor(const compile_visitor&) = delete;
    compile_visitor& operator=(const compile_visitor&) = delete;

    // The compile steps, in the order a driver takes them for each script.
    // Starts script `index`, whose parse records its nodes' lines in `context` (kept by
    // reference until the next begin_script); `script_length` is its size in bytes, by which a
    // subclass sizes what it writes. The error list starts empty, and from here the symbol
    // table holds its refusals back until take_diagnostics: after a syntax error the parser's
    // message must be the only one, and the declarations before it are compiled as they are
    // parsed.
    virtual void begin_script(std::size_t index, parse_context& context, std::size_t script_length);
    // Compiles one top-level declaration (or a whole script's tree) of the script begun last.
    void compile(AST& node) { node.accept(*this); }
    // Once the script has parsed: writes the refusals held back and hands over the script's
    // compile errors, leaving the error list empty.
    error_list take_diagnostics();
    // Every assembly line written so far, wherever they went.
    const std::string& output_text() const { return assembly_target_ != nullptr ? *assembly_target_ : own_text_; }
    // Gives the assembler's refusal `d` of a line of the output text from byte `from` on (its
    // syntax error, which quotes the line) the construct that line was written for, as its
    // related position. The one line form the compile writes and the assembler does not take
    // is a whole array read as a value, so only those lines are kept; `d` is left as it is
    // for any other.
    void place_assembler_refusal(diagnostic& d, std::size_t from) const;

    // Visits. A subclass may override any of them and call the base visit from its override.
    void visit_script(ast_script& node) override;
    void visit_set(ast_set& node) override;
    void visit_return(ast_return& node) override;
    void visit_lvalue(ast_lvalue& node) override;
    void visit_loop(ast_loop& node) override;
    void visit_variable(ast_variable& node) override;
    void visit_type(ast_type& node) override;
    void visit_if(ast_if& node) override;
    void visit_globals(ast_globals& node) override;
    void visit_function(ast_function& node) override;
    void visit_exitwhen(ast_exitwhen& node) override;
    void visit_call(ast_call& node) override;
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override;
    void visit_unary(ast_unary& node) override;
    void visit_rvalue(ast_rvalue& node) override;
    void visit_functioncall(ast_functioncall& node) override;
    void visit_binary(ast_binary& node) override;

    // Hooks: called where the keyword lines of if statements, loops and functions begin in the
    // assembly text, so that a subclass can tell which lines belong to which source line. They
    // do nothing here.
    virtual void on_if(ast_expression& condition);
    virtual void on_elseif(ast_expression& condition);
    virtual void on_else();
    virtual void on_endif();
    virtual void on_local(ast_variable& declaration);
    virtual void on_endfunction();
    virtual void on_endloop();

    // Emitters: one line each, with the operands in the order the line shows them. While
    // output is suppressed they write nothing and count nothing. A line that would be
    // longer than max_line_length is not written; it records an error instead.
    void emit_beginfunction(std::string_view name, std::uint8_t return_type);
    void emit_endfunction();
    void emit_local(std::uint8_t type, std::string_view name);
    void emit_global(std::uint8_t type, std::string_view name);
    void emit_constant(std::uint8_t type, std::string_view name);
    void emit_stackwritevar(std::uint8_t type, std::uint8_t slot, std::string_view name);
    void emit_pushtype(std::string_view parent);
    void emit_derivetype(std::string_view name);
    void emit_stackpopn(std::uint8_t count);
    void emit_loadliteral(std::uint8_t type, std::uint8_t reg, const ast_rvalue& literal) {
        emit_zero_free_loadliteral(type, reg, literal_operand(literal));
    }
    // The text a literal node loads: "0" for a null literal and the node's text otherwise, cut
    // at its first zero byte where it can hold one; only such a literal is searched for one.
    static std::string_view literal_operand(const ast_rvalue& literal) {
        if (literal.kind == rvalue_kind::null_literal)
            return "0";
        return may_hold_zero_byte(literal) ? c_text(literal.text) : literal.text;
    }
    // Cut at the literal's first zero byte, if it has one.
    void emit_loadliteral(std::uint8_t type, std::uint8_t reg, std::string_view literal);
    // The same for a literal known to hold no zero byte: written as it is.
    void emit_zero_free_loadliteral(std::uint8_t type, std::uint8_t reg, std::string_view literal);
    // Whether a literal's text can hold a zero byte: a string's, or a character literal's
    // ('c' or 'cccc'); numbers and truth values are spelled in letters and digits.
    static bool may_hold_zero_byte(const ast_rvalue& literal) {
        return literal.kind == rvalue_kind::string_literal ||
               (literal.kind == rvalue_kind::integer_literal && !literal.text.empty() && literal.text[0] == '\'');
    }
    void emit_copyreg(std::uint8_t source, std::uint8_t destination);
    void emit_loadvar(std::uint8_t type, std::string_view name, std::uint8_t reg);
    void emit_loadfunc(std::uint8_t type, std::string_view name, std::uint8_t reg);
    void emit_loadarray(std::uint8_t element_type, std::string_view name, std::uint8_t index, std::uint8_t reg);
    void emit_writevar(std::uint8_t reg, std::string_view name);
    void emit_writearray(std::uint8_t reg, std::string_view name, std::uint8_t index);
    void emit_stackpush(std::uint8_t reg);
    // loadvar or loadliteral and then stackpush rNN of the same register, in one append: a
    // leaf whose value its parent pushes at once. A load line too long to be written is left
    // out (its error recorded) and the stackpush line still written.
    void emit_loadvar_then_push(std::uint8_t type, std::string_view name, std::uint8_t reg);
    void emit_zero_free_loadliteral_then_push(std::uint8_t type, std::uint8_t reg, std::string_view literal);
    void emit_stackpop(std::uint8_t reg);
    // stackpop rP and then the line of the value operator `op` (a comparison or arithmetic):
    // OP rL , rR , rD. The two lines a value operator writes when nothing is converted, spelled
    // together and appended at once.
    void emit_stackpop_then(std::uint8_t popped, binary_op op, std::uint8_t left, std::uint8_t right,
                            std::uint8_t destination);
    void emit_callnative(std::string_view name);
    void emit_callfunc(std::string_view name);
    void emit_i2r(std::uint8_t reg);
    void emit_and(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_or(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_eq(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_neq(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_le(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_ge(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_lt(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_gt(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_add(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_sub(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_mul(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_div(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_mod(std::uint8_t left, std::uint8_t right, std::uint8_t destination);
    void emit_neg(std::uint8_t reg);
    void emit_not(std::uint8_t reg);
    void emit_return();
    void emit_label(std::int32_t label);
    void emit_jt(std::uint8_t reg, std::int32_t label);
    void emit_jf(std::uint8_t reg, std::int32_t label);
    void emit_jmp(std::int32_t label);
    // jmp JUMP and then label LABEL: where a branch, a loop or a landing pad ends and the next
    // place begins, spelled together and appended at once.
    void emit_jmp_then_label(std::int32_t jump, std::int32_t label);

    // The most lines of messages the error list takes in one compile; past them the walk goes
    // on to its end, and the list ends with the line too_many_errors.
    static constexpr std::size_t max_error_entries = error_list::max_lines;
    static constexpr std::string_view too_many_errors = "error: too many errors; the rest are not listed\n";

    // Checks. Each adds its diagnostics to the error list; none stops anything.
    // A compile error of kind `code` about `node` (which may be null), in the script being
    // compiled, at the node's span. When `numbered`, the message names the line the parser
    // recorded for the node, if any ("  near line N").
    diagnostic error_at(const AST* node, diagnostic_code code, std::string message, std::string subject = {},
                        bool numbered = true) const;
    void report(diagnostic d) { errors_.add(std::move(d)); }
    // Reports error_at(node, code, BEFORE + SUBJECT + AFTER, SUBJECT, numbered), unless the list
    // is full. Out of line, so that the recursive visits do not carry a diagnostic in their
    // frames.
    [[gnu::noinline]] void report_at(const AST* node, diagnostic_code code, std::string_view before,
                                     std::string_view subject = {}, std::string_view after = {},
                                     bool numbered = true);
    // The line the parse context recorded for `node`, 0 when there is none.
    std::uint32_t recorded_line(const AST* node) const;
    // Returns what the look-up found, of whatever kind, or null.
    const symbol* require_symbol(const AST* node, std::string_view name, std::uint32_t kind);
    void check_call(const AST* node, std::string_view name, const std::vector<std::uint8_t>& argument_types);
    // The same with the callee already looked up (nothing is registered while a call compiles).
    void check_call(const AST* node, std::string_view name, const symbol* callee,
                    std::span<const std::uint8_t> argument_types);
    // "unexpected type ACTUAL; expected EXPECTED" about `node` unless the two are equal;
    // `numbered` as for error_at.
    void check_type(const AST* node, std::uint8_t actual, std::uint8_t expected, bool numbered = true);
    bool error_list_full() const { return errors_.full(); }

protected:
    // The lines written since the visitor was made or the count last restarted; a subclass
    // restarts it where it counts lines from (a function's first line).
    std::uint32_t emitted_lines() const { return emitted_lines_; }
    void restart_line_count() { emitted_lines_ = 0; }
    const symbol_table& symbols() const { return symbols_; }
    // The type code of the expression visited last, and how many diagnostics the script has
    // drawn so far: what a subclass that checks more than the compile reads after a visit.
    std::uint8_t result_type() const { return result_type_; }
    std::size_t error_count() const { return errors_.size(); }

    // stackwritevar carries a parameter slot and stackpopn an argument count in one byte: a
    // function with more parameters, or a call with more arguments, cannot be encoded.
    static constexpr std::size_t max_frame_count = 255;

    // Registers 01..ff in turn over the whole call, 0 while suppressed. Inline, like the next
    // two: nearly every node takes one.
    std::uint8_t take_register() {
        if (suppress_depth_ > 0)
            return 0;
        // 01, 02, ..., ff, 01, ...: r00 carries call results and is never handed out.
        last_register_ = static_cast<std::uint8_t>(last_register_ + 1);
        if (last_register_ == 0)
            last_register_ = 1;
        return last_register_;
    }
    // `reg`, or the next number (0 becoming 1) when it equals `other`.
    static std::uint8_t differing_register(std::uint8_t reg, std::uint8_t other) {
        if (reg != other)
            return reg;
        auto next = static_cast<std::uint8_t>(reg + 1);
        return next == 0 ? 1 : next;
    }
    // Labels 0, 1, ... in turn over the whole call, 0 while suppressed.
    std::uint32_t take_label() { return suppress_depth_ > 0 ? 0 : next_label_++; }
    void clear_result() { result_register_ = 0; result_type_ = 0; }

    void open_bool_context();
    void close_bool_context();

    // From here on every probe walks its operands through the visits, as the compile did
    // before probes learned types without a walk; for a subclass that looks at the nodes a
    // probe walks. Called before the first compile.
    void walk_every_probe() { quiet_probes_ = false; }

private:
    // Tests read and set the walk's state through this; it is defined in the tests only.
    friend struct compile_visitor_access;

    std::string& target_text() { return assembly_target_ != nullptr ? *assembly_target_ : own_text_; }

    void compile_binary(ast_binary& node);
    void compile_short_circuit(ast_binary& node);
    void compile_value_operator(ast_binary& node);
    void compile_short_circuit_left(ast_binary& node);
    std::uint8_t probe(ast_binary& node);
    void probe_operand(ast_expression& operand);
    std::uint8_t arithmetic_rule(const ast_binary& node, std::uint8_t left_type, std::uint8_t left,
                                 std::uint8_t right_type, std::uint8_t right);
    void compile_array_read(ast_rvalue& node);
    // The value of `operand`, about to be compiled, is pushed at once after it (`closing`: once
    // its own short-circuit context has closed). A leaf then writes the stackpush with its load
    // line, and take_pushed tells whether it did; an operand of any other kind leaves the push
    // to its parent (its own operands' pushes overwrite and clear these marks).
    void expect_push_after(const ast_expression& operand, bool closing) {
        push_after_ = &operand;
        push_after_close_ = closing;
        pushed_ = false;
    }
    bool take_pushed() {
        push_after_ = nullptr;
        return std::exchange(pushed_, false);
    }
    // Whether the load of `node`, whose value has type `type`, carries the stackpush expected
    // after it: nothing else may come between the two lines.
    [[gnu::always_inline]] bool takes_push(const ast_rvalue& node, std::uint8_t type) const;
    // loadliteral of `node`'s literal, with the stackpush when it takes it.
    [[gnu::always_inline]] void load_literal(std::uint8_t type, std::uint8_t reg, const ast_rvalue& node);
    void compile_suppressed_binary(ast_binary& node);
    // The probe's walk without the visits: see compile_expressions.cpp.
    class quiet_typing;
    friend class quiet_typing;
    [[gnu::noinline]] bool probe_quietly(ast_expression& operand);
    // Puts back what a quiet typing that found a reporting walk wrote.
    [[gnu::noinline]] void undo_quiet_typing();
    std::uint32_t walk_inputs() const;
    [[gnu::noinline]] void grow_bool_contexts();
    // The pads and the end label of a closing context that has pending jumps.
    [[gnu::noinline]] void write_landing_pads(bool_context context);
    // Kept out of line: they sit beside the recursion, not in its frames.
    [[gnu::noinline]] void record_pending_jump(std::size_t context, std::uint32_t op, std::uint32_t label);
    [[gnu::noinline]] bool was_probed_void(const ast_expression& operand) const;
    [[gnu::noinline]] void remember_probed_void(const ast_expression& operand);
    [[gnu::noinline]] bool replay_walk(const ast_binary& node, std::uint32_t inputs);
    [[gnu::noinline]] void remember_walk(const ast_binary& node, std::uint32_t inputs, std::size_t first_error);
    [[gnu::noinline]] void forget_walks();
    // The variable `node` as the quiet typing found it, while that look-up is known to hold:
    // the symbol, or null when it must be looked up.
    const symbol* resolved_variable(const ast_rvalue& node) const {
        const std::uint32_t note = node.value.resolved;
        if (note == 0 || note > resolved_count_)
            return nullptr;
        const resolved_name& entry = resolved_[note - 1];
        return entry.node == &node ? entry.found : nullptr;
    }
    void note_resolved(ast_rvalue& node, const symbol* found) {
        if (resolved_count_ == resolved_.size()) [[unlikely]]
            grow_resolved();
        resolved_[resolved_count_++] = {&node, found};
        node.value.resolved = resolved_count_;
    }
    [[gnu::noinline]] void grow_resolved();
    [[gnu::noinline]] void grow_quiet_undo();
    // The construct the next lines are written for: a line that takes a name or a literal from
    // the script can be too long, and its message is placed at that construct.
    void writing_for(const source_span& span) { writing_for_ = span; }
    [[gnu::noinline]] void report_long_line();
    // Keeps the place of the loadvar line about to be written for a whole array read as a value.
    [[gnu::noinline]] void remember_refused_line(const ast_rvalue& node);

    // Writes one line of the instruction `Code` with these operands (asm_piece's kinds, in text
    // order), or records the error when the line is too long. Defined and instantiated in the
    // emitters' file only.
    template <opcode Code, typename... Operands>
    void emit_line(const Operands&... operands);
    // A line and then stackpush rPUSHED in one append; the stackpush alone when the line is
    // too long.
    template <opcode Code, typename... Operands>
    void emit_line_then_push(std::uint8_t pushed, const Operands&... operands);
    // Two lines of fixed-size operands in one append (asm_spelled_line::spell_pair).
    template <opcode First, opcode Second, typename FirstOperands, typename SecondOperands>
    void emit_pair(const FirstOperands& first, const SecondOperands& second);

    // A walk with output suppressed, after the probes inside it have all run once, changes
    // nothing but result_type, result_register and the error list, and what it does depends
    // only on the inputs that walk_inputs() packs. So a suppressed walk of a binary node is
    // remembered by node and inputs, and repeating it appends the same messages again instead
    // of walking the subtree: without this, a chain a1 + a2 + ... + aN is walked N^2/2 times.
    struct walk_key {
        const ast_binary* node;
        std::uint32_t inputs;
        friend bool operator==(const walk_key&, const walk_key&) = default;
    };
    struct walk_key_hash {
        std::size_t operator()(const walk_key& key) const noexcept {
            return std::hash<const void*>{}(key.node) ^ (static_cast<std::size_t>(key.inputs) * 0x9E3779B97F4A7C15u);
        }
    };
    struct walk_effect {
        std::uint8_t result_type;
        std::uint8_t result_register;
        std::size_t first_error; // the diagnostics of the walk: errors[first_error, end_error)
        std::size_t end_error;
    };

    std::string own_text_;
    // The value of the expression visited last: its register and type code.
    std::uint8_t result_register_ = 0;
    std::uint8_t result_type_ = 0;
    std::uint8_t last_register_ = 0;   // the register handed out last; 0 before the first
    std::vector<std::uint8_t> type_context_; // expected types, innermost last
    std::uint32_t next_label_ = 0;
    std::vector<std::uint32_t> loop_exits_; // exit labels of the open loops, innermost last
    symbol_table symbols_;
    error_list errors_;
    // Above 0 while output is suppressed: the emitters write nothing and count nothing.
    std::int32_t suppress_depth_ = 0;
    std::string active_function_; // the function being compiled; empty outside one
    // The open contexts are bool_contexts_[0, open_contexts_), innermost last; the vector only
    // grows (grow_bool_contexts).
    std::vector<bool_context> bool_contexts_;
    std::size_t open_contexts_ = 0;
    std::vector<pending_jump> pending_jumps_; // the open contexts' jumps, the innermost's last
    // The argument types of the calls being compiled, the innermost call's last: a call's
    // arguments may hold calls of their own, which take theirs off again before it goes on.
    std::vector<std::uint8_t> argument_types_;
    std::string* assembly_target_ = nullptr; // not owned
    std::uint32_t emitted_lines_ = 0;
    parse_context* parse_context_ref_ = nullptr; // not owned
    source_span writing_for_;
    // The lines the assembler will refuse, in the order they were written: where each begins in
    // the output text, and the construct it was written for.
    struct refused_line {
        std::size_t offset;
        std::size_t script;
        source_span span;
    };
    std::vector<refused_line> refused_lines_;

    // Operands whose probe found type 0: type_cache alone cannot tell them from unprobed ones.
    std::unordered_set<const ast_expression*> probed_void_;
    std::unordered_map<walk_key, walk_effect, walk_key_hash> walk_memo_;
    // The declared variables the quiet typing found within the outermost operator being
    // compiled, each noted in its node's value.resolved as its place here plus one. Nothing is
    // registered while an expression compiles, so a look-up found there holds until that
    // operator is compiled; the list is then cleared (forget_walks), before another tree may
    // reuse the nodes' addresses. A note counts only where its entry names its own node: a
    // note from an earlier operator, or from another visitor's compile of the same tree, does
    // not, and an entry a failed typing left behind is still a true look-up.
    struct resolved_name {
        const ast_rvalue* node;
        const symbol* found;
    };
    // The entries are resolved_[0, resolved_count_); the vector only grows (grow_resolved).
    std::vector<resolved_name> resolved_;
    std::uint32_t resolved_count_ = 0;
    std::uint64_t probe_walks_ = 0; // operands walked (or typed quietly) by probes so far
    bool quiet_probes_ = true;
    // What one quiet typing changed, to be put back when it finds a walk that would report:
    // the type_cache bytes it wrote, with their earlier values, and the void operands it added.
    // The bytes are quiet_undo_[0, quiet_undo_count_); the vector only grows (grow_quiet_undo).
    std::vector<std::pair<ast_expression*, std::uint8_t>> quiet_undo_;
    std::size_t quiet_undo_count_ = 0;
    std::vector<const ast_expression*> quiet_void_undo_;
    std::int32_t real_binary_depth_ = 0;
    // The operand compile_and_push is compiling, whether its context closes before the push,
    // and whether its load line has written the push.
    const AST* push_after_ = nullptr;
    bool push_after_close_ = false;
    bool pushed_ = false;
};

} // namespace morvane
