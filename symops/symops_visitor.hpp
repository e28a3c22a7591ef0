// The visitor the driver compiles every script with. It compiles exactly as compile_visitor
// does and, on the side, builds a listing of every function and native: each re-printed source
// line (header, locals, statements, and the keyword lines of if, elseif, else, endif, loop,
// endloop and endfunction, as print_listing prints them) paired with the assembly lines emitted
// for it. The driver takes the compile steps of compile_visitor and, after the last script,
// finish, which hands over what the container is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codegen/compile_visitor.hpp"
#include "formats/output_container.hpp"
#include "formats/statement_record.hpp"
#include "symops/listing_printer.hpp"

namespace morvane {

// What a compile call leaves for its container.
struct compiled_listings {
    // Every function's and native's listing. The records index `sources` (their source lines)
    // and the assembly text (their assembly lines), which keeps everything written during the
    // call.
    function_listing_map listings;
    std::string sources;
    // The global scope: every symbol in the order it was registered.
    std::vector<container_symbol> symbols;
};

class symops_visitor final : public compile_visitor {
public:
    // As compile_visitor's; the listings index the assembly text, so the target must keep
    // everything written until finish's result has been used.
    explicit symops_visitor(diagnostic_sink& sink = standard_sink(), std::string* assembly_target = nullptr);

    void begin_script(std::size_t index, parse_context& context, std::size_t script_length) override;
    // Compiles one declaration, or a whole script's tree; a function's listing lines are then
    // printed by print_listing as its visit begins.
    using compile_visitor::compile;
    // Compiles a declaration whose listing lines print_listing has printed beforehand (empty for
    // any declaration but a function), on whichever thread parsed it.
    void compile(ast_statement& declaration, const printed_listing& listing);
    // After the last script: hands over the listings, their source lines and the global
    // symbols. The visitor compiles nothing after it.
    compiled_listings finish();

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

private:
    // The three steps of a record, once or twice per statement: inline where the hooks call
    // them (defined beside them, in the visitor's own file).
    // Ends the last record: its line count runs to the emitted-line counter, and the first
    // closing that finds new output text hands that text to it.
    [[gnu::always_inline]] inline void close_record();
    // Records a source line of `length` bytes, the next ones in sources_.
    [[gnu::always_inline]] inline void record_line(std::uint32_t length);
    [[gnu::noinline]] void append_record_growing(std::uint32_t length);
    // The length of the next source line, in the order print_listing printed them.
    [[gnu::always_inline]] inline std::uint32_t next_line();
    // Ends the record before and starts one for the next source line.
    void record_statement();

    // The source lines of the listings, one function's lines after another; kept for the whole
    // call.
    std::string sources_;
    // Every function's and native's listing, kept for the whole call.
    function_listing_map function_records_;
    // The listing that receives records while a function is visited; null otherwise.
    function_listing* current_records_ = nullptr;
    // The first assembly line of the listing's last record, counted from its function's start.
    std::uint32_t record_first_line_ = 0;
    // Offset into the output text up to which text has been handed to records. A record's text
    // stays in the output text (statement_record::text_offset); the output text must therefore
    // keep everything emitted while its records are read.
    std::size_t text_mark_ = 0;
    // The listing lines of the next function visited, printed beforehand; null to print them
    // as its visit begins. Not owned; cleared by the visit.
    const printed_listing* preprinted_ = nullptr;
    // The lines of the function being visited, the next one to take, and the room its lines are
    // printed into when the visit prints them.
    const printed_listing* taking_ = nullptr;
    std::size_t next_taken_ = 0;
    printed_listing printed_here_;
};

} // namespace morvane
