// The walk that finds the warnings: the compile visitor itself, compiling each script as the
// compile does (its assembly text and its messages are thrown away), with overrides that look
// at what the compile decided: which declaration a name resolved to, the type a value ended
// with after the compile's conversions, which registrations the symbol table refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codegen/compile_visitor.hpp"

namespace morvane {

class warning_walk final : public compile_visitor {
public:
    // The symbol table's refusals go to `sink`.
    explicit warning_walk(diagnostic_sink& sink);

    // Begins script `index` (see compile_visitor::begin_script), whose tree is `root`.
    void begin(std::size_t index, parse_context& context, std::size_t length, const ast_script& root);
    // The warnings found since the last call, in the order found.
    std::vector<diagnostic> take_found();
    // Once every script has been walked: a global that no script read.
    void report_unused_globals();

    void visit_type(ast_type& node) override;
    void visit_function(ast_function& node) override;
    void visit_variable(ast_variable& node) override;
    void visit_set(ast_set& node) override;
    void visit_lvalue(ast_lvalue& node) override;
    void visit_return(ast_return& node) override;
    void visit_exitwhen(ast_exitwhen& node) override;
    void visit_rvalue(ast_rvalue& node) override;
    void visit_functioncall(ast_functioncall& node) override;
    void visit_binary(ast_binary& node) override;
    void visit_unary(ast_unary& node) override;
    void visit_parenthesisexpression(ast_parenthesisexpression& node) override;
    void on_local(ast_variable& declaration) override;

private:
    // A declaration of the global scope, by name.
    struct global_record {
        std::size_t script = 0;
        source_span span;
        std::string_view what; // "global", "constant", "function", "native", "type"
        bool constant = false;
        bool read = false;
    };

    void add(diagnostic_code code, source_span span, std::string message);
    void add_related(diagnostic_code code, source_span span, std::string message, std::size_t related_script,
                     source_span related_span, std::string related_message);
    // Records a global declaration of `name` when the table registered it.
    void record_global(const std::string& name, bool registered, source_span span, std::string_view what,
                       bool constant = false);
    // A parameter or local about to be registered: it is refused when its name is taken.
    bool check_refused(const ast_variable& variable, std::string_view role);
    void note_read(const std::string& name);
    // How a message names the type `code` of `variable`: the declared type's own name.
    std::string declared_type(const std::string& variable, std::uint8_t code) const;
    void check_literal(const ast_rvalue& node);
    void check_later_function(const AST& node, const std::string& name, source_span span, std::string_view how);

    // The value whose final type a statement checks, and that type once it has been visited.
    void watch(const ast_expression* value);
    void note_result(const ast_expression& node);
    // Whether the compile's type for `value` is one to compare: unknown (a null without a
    // context) is not, and void only where a call of a function returning nothing made it.
    bool comparable(const ast_expression& value, std::uint8_t type) const;

    std::size_t script_ = 0;
    std::vector<diagnostic> found_;
    std::unordered_map<std::string, global_record> globals_;
    std::vector<std::string> global_order_; // names of globals_ in declaration order
    // The functions of the script being walked, by name, with the span of their name.
    std::unordered_map<std::string, source_span> script_functions_;
    // Literals and references reported already: the compile's probes visit operands twice.
    std::unordered_set<const AST*> reported_;

    // The function being walked: its parameters and locals the table registered, and the
    // names that resolved to them.
    const ast_function* function_ = nullptr;
    std::vector<std::pair<const ast_variable*, bool>> frame_; // (declaration, is a parameter)
    std::unordered_set<std::string> frame_reads_;

    const ast_expression* watched_ = nullptr;
    bool watched_seen_ = false;
    std::uint8_t watched_type_ = 0;
    std::uint8_t target_type_ = 0; // the set's target, as visit_lvalue found it
};

// The control-flow warnings of one function (control_flow.cpp), which need no names: a
// statement that can never run, a loop that never ends, the end of a function with a result
// reachable without a return.
void check_control_flow(const ast_function& function, std::size_t script, std::vector<diagnostic>& out);

} // namespace morvane
