// Test-only: the compile visitor's walk state, which the product reaches only through the
// compile steps. Tests check that a walk leaves no context open, and set up an emitter's
// surroundings directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codegen/compile_visitor.hpp"

namespace morvane {

struct compile_visitor_access {
    static const error_list& errors(const compile_visitor& v) { return v.errors_; }
    static const std::vector<std::uint8_t>& type_context(const compile_visitor& v) { return v.type_context_; }
    // The open short-circuit contexts, innermost last.
    static std::span<const bool_context> bool_contexts(const compile_visitor& v) {
        return std::span(v.bool_contexts_).first(v.open_contexts_);
    }
    static const std::vector<std::uint32_t>& loop_exits(const compile_visitor& v) { return v.loop_exits_; }
    static const std::string& active_function(const compile_visitor& v) { return v.active_function_; }
    static std::uint32_t emitted_lines(const compile_visitor& v) { return v.emitted_lines_; }
    static std::uint32_t next_label(const compile_visitor& v) { return v.next_label_; }
    static std::uint8_t last_register(const compile_visitor& v) { return v.last_register_; }
    static std::int32_t& suppress_depth(compile_visitor& v) { return v.suppress_depth_; }
    static std::string& own_text(compile_visitor& v) { return v.own_text_; }
    static void set_assembly_target(compile_visitor& v, std::string* target) { v.assembly_target_ = target; }
    static void set_parse_context(compile_visitor& v, parse_context* context) { v.parse_context_ref_ = context; }
    static symbol_table& symbols(compile_visitor& v) { return v.symbols_; }
    // The walk of an operator with no replay, for the plain walks of plain_walks.hpp.
    static void compile_binary(compile_visitor& v, ast_binary& node) { v.compile_binary(node); }
};

} // namespace morvane
