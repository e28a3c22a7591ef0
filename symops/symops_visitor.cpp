// Listing construction. Each hook is called where the assembly text of its line begins, so a
// record owns every line emitted from its own start to the start of the next record: within a
// function the records tile its assembly lines. The source lines are printed one after another
// into the printer's output, which the records index; their assembly lines stay in the output
// text, which the records index too.
#include "symops/symops_visitor.hpp"

#include <utility>

namespace morvane {

symops_visitor::symops_visitor(diagnostic_sink& sink, std::string* assembly_target)
    : compile_visitor(sink, suppressed_walks::replayed, assembly_target) {}

void symops_visitor::begin_script(std::size_t index, parse_context& context, std::size_t script_length) {
    compile_visitor::begin_script(index, context, script_length);
    text_mark_ = 0;
    // The listings' source lines print the script again, a little longer for its tabs and
    // shorter for its comments and blank lines: room for them up front saves copying them as
    // they grow.
    printer_.output.reserve(printer_.output.size() + script_length + script_length / 4);
}

void symops_visitor::compile(ast_statement& declaration, const printed_listing* listing) {
    preprinted_ = listing;
    declaration.accept(*this);
    preprinted_ = nullptr;
}

compiled_listings symops_visitor::finish() {
    compiled_listings done;
    done.listings = std::move(function_records_);
    done.sources = std::move(printer_.output);
    for (const auto& s : symbols().global_scope()) {
        container_symbol entry;
        entry.name = s->name;
        entry.constant = s->constant_flag != 0;
        entry.type_code = s->type_code;
        done.symbols.push_back(std::move(entry));
    }
    return done;
}

void symops_visitor::put_tabs() {
    printer_.output.append(static_cast<std::size_t>(record_indent_ > 0 ? record_indent_ : 0), '\t');
}

void symops_visitor::put_printed(AST& node) {
    printer_.indent = record_indent_;
    node.accept(printer_);
}

void symops_visitor::close_record() {
    if (current_records_ == nullptr || current_records_->empty())
        return;
    listing_record& last = current_records_->records.back();
    last.line_count = emitted_lines() - last.first_line;
    if (last.text_length == 0) {
        // Texts are handed out in record order from the function's start on, so each record's
        // text begins where the previous one's ended.
        const std::size_t end = output_text().size();
        last.text_length = static_cast<std::uint32_t>(end - text_mark_);
        text_mark_ = end;
    }
}

void symops_visitor::record_line(std::uint32_t length) {
    if (current_records_ == nullptr)
        return;
    listing_record& record = current_records_->records.emplace_back();
    record.source_length = length;
    record.first_line = emitted_lines();
}

template <class Print> std::uint32_t symops_visitor::next_line(Print print) {
    if (taking_ != nullptr)
        return next_taken_ < taking_->lengths.size() ? taking_->lengths[next_taken_++] : 0;
    const std::size_t start = printer_.output.size();
    print();
    return static_cast<std::uint32_t>(printer_.output.size() - start);
}

void symops_visitor::visit_function(ast_function& node) {
    text_mark_ = output_text().size();
    current_records_ = &function_records_.entry(node.name);
    // A name declared again keeps only the listing of its latest declaration.
    current_records_->records.clear();
    current_records_->source_base = printer_.output.size();
    current_records_->text_base = text_mark_;
    restart_line_count();
    // Lines printed beforehand are the function's lines, in order: they go to the printer's
    // output whole, where the visit would print them one by one.
    taking_ = std::exchange(preprinted_, nullptr);
    next_taken_ = 0;
    if (taking_ != nullptr)
        printer_.output += taking_->text;

    // The header has no tabs, and neither have its parameters.
    record_line(next_line([&] {
        printer_.indent = 0;
        printer_.print_header(node);
    }));

    ++record_indent_;
    compile_visitor::visit_function(node);
    --record_indent_;
    close_record();
    current_records_ = nullptr;
    taking_ = nullptr;
}

void symops_visitor::record_statement(ast_statement& node) {
    close_record();
    record_line(next_line([&] { put_printed(node); }));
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
    record_line(keyword_line("loop\n"));
    ++record_indent_;
    compile_visitor::visit_loop(node);
    close_record();
}

void symops_visitor::visit_if(ast_if& node) {
    compile_visitor::visit_if(node);
    close_record();
}

// Closing the previous record only touches its counts and text, so a keyword line can be
// printed before that closing and recorded right after it.
std::uint32_t symops_visitor::keyword_line(const char* text) {
    return next_line([&] {
        put_tabs();
        printer_.output += text;
    });
}

std::uint32_t symops_visitor::condition_line(const char* keyword, ast_expression& condition) {
    return next_line([&] {
        put_tabs();
        printer_.output += keyword;
        put_printed(condition); // an expression prints no tabs
        printer_.output += " then\n";
    });
}

void symops_visitor::on_if(ast_expression& condition) {
    const std::uint32_t line = condition_line("if ", condition);
    ++record_indent_;
    close_record();
    record_line(line);
}

void symops_visitor::on_elseif(ast_expression& condition) {
    --record_indent_;
    const std::uint32_t line = condition_line("elseif ", condition);
    ++record_indent_;
    close_record();
    record_line(line);
}

void symops_visitor::on_else() {
    --record_indent_;
    const std::uint32_t line = keyword_line("else\n");
    ++record_indent_;
    close_record();
    record_line(line);
}

void symops_visitor::on_endif() {
    --record_indent_;
    const std::uint32_t line = keyword_line("endif\n");
    close_record();
    record_line(line);
}

void symops_visitor::on_local(ast_variable& declaration) {
    close_record();
    record_line(next_line([&] { put_printed(declaration); }));
}

void symops_visitor::on_endfunction() {
    close_record();
    record_line(next_line([&] { printer_.output += "endfunction\n"; }));
}

void symops_visitor::on_endloop() {
    close_record();
    --record_indent_;
    record_line(keyword_line("endloop\n"));
}

} // namespace morvane
