// Listing construction. Each hook is called where the assembly text of its line begins, so a
// record owns every line emitted from its own start to the start of the next record: within a
// function the records tile its assembly lines.
#include "symops/symops_visitor.hpp"

namespace morvane {

symops_visitor::symops_visitor(diagnostic_sink& sink) : compile_visitor(sink) {}

std::string symops_visitor::tabs() const {
    return std::string(static_cast<std::size_t>(record_indent > 0 ? record_indent : 0), '\t');
}

std::string symops_visitor::printed(AST& node) {
    printer.indent = record_indent;
    node.accept(printer);
    std::string text = std::move(printer.output);
    printer.output.clear();
    return text;
}

void symops_visitor::close_record() {
    if (current_records == nullptr || current_records->empty())
        return;
    statement_record& last = current_records->back();
    last.line_count = emitted_lines - last.first_line;
    if (last.text_length == 0) {
        const std::size_t end = output_text().size();
        last.text_offset = text_mark;
        last.text_length = end - text_mark;
        text_mark = end;
    }
}

void symops_visitor::record_line(std::string line) {
    if (current_records == nullptr)
        return;
    statement_record& record = current_records->emplace_back();
    record.source = std::move(line);
    record.first_line = emitted_lines;
}

void symops_visitor::start_script() { text_mark = 0; }

void symops_visitor::visit_script(ast_script& node) {
    start_script();
    compile_visitor::visit_script(node);
}

void symops_visitor::visit_function(ast_function& node) {
    text_mark = output_text().size();
    current_function = node.name;
    current_records = &function_records.entry(node.name);
    // A name declared again keeps only the listing of its latest declaration.
    current_records->clear();
    emitted_lines = 0;

    // The header has no tabs, and neither have its parameters.
    printer.indent = 0;
    printer.print_header(node);
    std::string header = std::move(printer.output);
    printer.output.clear();
    record_line(std::move(header));

    ++record_indent;
    compile_visitor::visit_function(node);
    --record_indent;
    close_record();
    current_records = nullptr;
}

void symops_visitor::record_statement(ast_statement& node) {
    close_record();
    record_line(printed(node));
}

void symops_visitor::visit_set(ast_set& node) {
    record_statement(node);
    compile_visitor::visit_set(node);
}

void symops_visitor::visit_return(ast_return& node) {
    record_statement(node);
    compile_visitor::visit_return(node);
}

void symops_visitor::visit_exitwhen(ast_exitwhen& node) {
    record_statement(node);
    compile_visitor::visit_exitwhen(node);
}

void symops_visitor::visit_call(ast_call& node) {
    record_statement(node);
    compile_visitor::visit_call(node);
}

void symops_visitor::visit_loop(ast_loop& node) {
    close_record();
    record_line(tabs() + "loop\n");
    ++record_indent;
    compile_visitor::visit_loop(node);
    close_record();
}

void symops_visitor::visit_if(ast_if& node) {
    compile_visitor::visit_if(node);
    close_record();
}

void symops_visitor::on_if(ast_expression& condition) {
    std::string line = tabs() + "if " + printed(condition) + " then\n";
    ++record_indent;
    close_record();
    record_line(std::move(line));
}

void symops_visitor::on_elseif(ast_expression& condition) {
    --record_indent;
    std::string line = tabs() + "elseif " + printed(condition) + " then\n";
    ++record_indent;
    close_record();
    record_line(std::move(line));
}

void symops_visitor::on_else() {
    --record_indent;
    std::string line = tabs() + "else\n";
    ++record_indent;
    close_record();
    record_line(std::move(line));
}

void symops_visitor::on_endif() {
    --record_indent;
    std::string line = tabs() + "endif\n";
    close_record();
    record_line(std::move(line));
}

void symops_visitor::on_local(ast_variable& declaration) {
    close_record();
    record_line(printed(declaration));
}

void symops_visitor::on_endfunction() {
    close_record();
    record_line("endfunction\n");
}

void symops_visitor::on_endloop() {
    close_record();
    --record_indent;
    record_line(tabs() + "endloop\n");
}

} // namespace morvane
