// The control-flow warnings of a function, from its tree alone: no name or type matters to
// them. A statement list is walked with whether control can reach its end.
#include "analysis/warning_values.hpp"
#include "analysis/warning_walk.hpp"

namespace morvane {
namespace {

bool is_literal_true(const ast_expression& e) {
    if (const auto* paren = dynamic_cast<const ast_parenthesisexpression*>(&e))
        return is_literal_true(*paren->inner);
    const auto* value = dynamic_cast<const ast_rvalue*>(&e);
    return value != nullptr && value->kind == rvalue_kind::boolean_literal && value->value.boolean;
}

bool is_literal_false(const ast_expression& e) {
    if (const auto* paren = dynamic_cast<const ast_parenthesisexpression*>(&e))
        return is_literal_false(*paren->inner);
    const auto* value = dynamic_cast<const ast_rvalue*>(&e);
    return value != nullptr && value->kind == rvalue_kind::boolean_literal && !value->value.boolean;
}

// The first statement that cannot be reached in a list is reported, and nothing inside it.
struct flow {
    std::size_t script;
    std::vector<diagnostic>& out;
    // The open loops, innermost last: whether an exitwhen can leave each, and whether a
    // return stands anywhere inside it.
    struct loop_state {
        bool exits = false;
        bool returns = false;
    };
    std::vector<loop_state> loops;

    // Whether control can come out of the end of `list`; `why` tells how it cannot.
    bool walk(const statement_list& list, std::string& why) {
        bool reachable = true;
        for (const auto& statement : list) {
            if (!reachable) {
                out.push_back(make_warning(diagnostic_code::unreachable_code, script, statement->span,
                                      "statement can never run: it follows " + why));
                return false;
            }
            reachable = step(*statement, why);
        }
        return reachable;
    }

    bool step(const ast_statement& statement, std::string& why) {
        if (dynamic_cast<const ast_return*>(&statement) != nullptr) {
            for (loop_state& loop : loops)
                loop.returns = true;
            why = "a return";
            return false;
        }
        if (const auto* exit = dynamic_cast<const ast_exitwhen*>(&statement)) {
            if (loops.empty())
                return true; // outside every loop it jumps nowhere
            if (!is_literal_false(*exit->condition))
                loops.back().exits = true;
            if (is_literal_true(*exit->condition)) {
                why = "an exitwhen true";
                return false;
            }
            return true;
        }
        if (const auto* branch = dynamic_cast<const ast_if*>(&statement)) {
            std::string inner;
            bool any = walk(branch->then_part->statements, inner);
            for (const auto& part : branch->elseif_parts)
                any = walk(part->statements, inner) || any;
            if (branch->else_part)
                any = walk(branch->else_part->statements, inner) || any;
            else
                any = true;
            if (!any)
                why = "an if whose every branch leaves";
            return any;
        }
        if (const auto* loop = dynamic_cast<const ast_loop*>(&statement)) {
            loops.emplace_back();
            std::string inner;
            walk(loop->statements, inner);
            const loop_state state = loops.back();
            loops.pop_back();
            if (!state.exits && !state.returns)
                out.push_back(make_warning(diagnostic_code::endless_loop, script, keyword_span(loop->span, 4),
                                      "loop never ends: no exitwhen can leave it and no return is inside it"));
            if (!state.exits)
                why = "a loop that no exitwhen leaves";
            return state.exits;
        }
        return true;
    }
};

} // namespace

void check_control_flow(const ast_function& function, std::size_t script, std::vector<diagnostic>& out) {
    flow walk{script, out, {}};
    std::string why;
    const bool falls_off = walk.walk(function.statements, why);
    if (!falls_off || !function.return_type)
        return;
    // The span ends with "endfunction", 11 bytes.
    const source_span end = function.span.last.column >= 11
                                ? source_span{{function.span.last.line, function.span.last.column - 10}, function.span.last}
                                : function.span;
    out.push_back(make_warning(diagnostic_code::missing_return, script, end,
                          "the end of function " + function.name + ", which returns " + *function.return_type +
                              ", can be reached without a return"));
}

} // namespace morvane
