// The visitor the driver compiles every script with. It compiles exactly as compile_visitor
// does and, on the side, builds a listing of every function and native: each re-printed source
// line (header, locals, statements, and the keyword lines of if, elseif, else, endif, loop,
// endloop and endfunction) paired with the assembly lines emitted for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "codegen/compile_visitor.hpp"
#include "formats/statement_record.hpp"
#include "symops/listing_printer.hpp"
#include "symops/print_visitor.hpp"

namespace morvane {

class symops_visitor final : public compile_visitor {
public:
    explicit symops_visitor(diagnostic_sink& sink = standard_sink());

    void visit_script(ast_script& node) override;
    // What the visit of a script does before its declarations; for a driver that hands the
    // visitor one declaration at a time.
    void start_script();
    void visit_set(ast_set& node) override;
    void visit_return(ast_return& node) override;
    void visit_loop(ast_loop& node) override;
    void visit_if(ast_if& node) override;
    void visit_function(ast_function& node) override;
    void visit_exitwhen(ast_exitwhen& node) override;
    void visit_call(ast_call& node) override;

    void on_if(ast_expression& condition) override;
    void on_elseif(ast_expression& condition) override;
    void on_else() override;
    void on_endif() override;
    void on_local(ast_variable& declaration) override;
    void on_endfunction() override;
    void on_endloop() override;

    print_visitor printer;
    // Tabs of recorded lines: 1 for a function's top-level statements, one more per enclosing
    // if or loop.
    std::int32_t record_indent = 0;
    // Every function's and native's listing, kept for the whole call. The records index the
    // printer's output (their source lines) and the output text (their assembly lines); both
    // keep everything written during the call.
    function_listing_map function_records;
    std::string current_function;
    // The listing that receives records while a function is visited; null otherwise.
    function_listing* current_records = nullptr;
    // Offset into the output text up to which text has been handed to records. A record's text
    // stays in the output text (statement_record::text_offset); the output text must therefore
    // keep everything emitted while its records are read.
    std::size_t text_mark = 0;
    // The listing lines of the next function visited, printed beforehand by print_listing (by
    // a driver that prints on another thread); the visit then takes them instead of printing.
    // Null to print during the visit. Not owned; cleared by the visit.
    const printed_listing* preprinted = nullptr;

private:
    // Ends the last record: its line count runs to the emitted-line counter, and the first
    // closing that finds new output text hands that text to it.
    void close_record();
    // Records a source line of `length` bytes, the last ones in the printer's output.
    void record_line(std::uint32_t length);
    // The length of the next source line: printed by `print`, or taken from the lines printed
    // beforehand.
    template <class Print> std::uint32_t next_line(Print print);
    void put_tabs();
    // Prints the node at record_indent.
    void put_printed(AST& node);
    // A source line of the tabs and `text`.
    std::uint32_t keyword_line(const char* text);
    std::uint32_t condition_line(const char* keyword, ast_expression& condition);
    void record_statement(ast_statement& node);

    // Lines printed beforehand for the function being visited, and the next one to take.
    const printed_listing* taking_ = nullptr;
    std::size_t next_taken_ = 0;
};

} // namespace morvane
