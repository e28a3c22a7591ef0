// Listing construction. Each hook is called where the assembly text of its line begins, so a
// record owns every line emitted from its own start to the start of the next record: within a
// function the records tile its assembly lines. A function's source lines, printed by
// print_listing, go whole into the call's source text, which the records index; their assembly
// lines stay in the output text, which the records index too.
#include "symops/symops_visitor.hpp"

#include <utility>

namespace morvane {

symops_visitor::symops_visitor(diagnostic_sink& sink, std::string* assembly_target)
    : compile_visitor(sink, assembly_target) {}

void symops_visitor::begin_script(std::size_t index, parse_context& context, std::size_t script_length) {
    compile_visitor::begin_script(index, context, script_length);
    text_mark_ = 0;
    // The listings' source lines print the script again, a little longer for its tabs and
    // shorter for its comments and blank lines: room for them up front saves copying them as
    // they grow.
    sources_.reserve(sources_.size() + script_length + script_length / 4);
}

void symops_visitor::compile(ast_statement& declaration, const printed_listing& listing) {
    preprinted_ = &listing;
    declaration.accept(*this);
    preprinted_ = nullptr;
}

compiled_listings symops_visitor::finish() {
    compiled_listings done;
    done.listings = std::move(function_records_);
    done.sources = std::move(sources_);
    for (const auto& s : symbols().global_scope()) {
        container_symbol entry;
        entry.name = s->name;
        entry.constant = s->constant_flag != 0;
        entry.type_code = s->type_code;
        done.symbols.push_back(std::move(entry));
    }
    return done;
}

inline void symops_visitor::close_record() {
    if (current_records_ == nullptr || current_records_->empty())
        return;
    listing_record& last = current_records_->records.back();
    last.line_count = emitted_lines() - record_first_line_;
    if (last.text_length == 0) {
        // Texts are handed out in record order from the function's start on, so each record's
        // text begins where the previous one's ended.
        const std::size_t end = output_text().size();
        last.text_length = static_cast<std::uint32_t>(end - text_mark_);
        text_mark_ = end;
    }
}

inline void symops_visitor::record_line(std::uint32_t length) {
    if (current_records_ == nullptr)
        return;
    std::vector<listing_record>& records = current_records_->records;
    // The room is reserved for every printed line, so the append grows nothing but where a
    // hook records more lines than were printed; that append is out of line, and the common
    // one saves no registers for a growth it never makes.
    if (records.size() == records.capacity()) [[unlikely]] {
        append_record_growing(length);
    } else {
        if (records.size() >= records.capacity())
            __builtin_unreachable();
        records.emplace_back().source_length = length;
    }
    record_first_line_ = emitted_lines();
}

void symops_visitor::append_record_growing(std::uint32_t length) {
    current_records_->records.emplace_back().source_length = length;
}

inline std::uint32_t symops_visitor::next_line() {
    return taking_ != nullptr && next_taken_ < taking_->lengths.size() ? taking_->lengths[next_taken_++] : 0;
}

void symops_visitor::visit_function(ast_function& node) {
    text_mark_ = output_text().size();
    current_records_ = &function_records_.entry(node.name);
    // A name declared again keeps only the listing of its latest declaration.
    current_records_->records.clear();
    current_records_->source_base = sources_.size();
    current_records_->text_base = text_mark_;
    restart_line_count();
    // A function of a whole tree has had no lines printed beforehand: they are printed here.
    taking_ = std::exchange(preprinted_, nullptr);
    if (taking_ == nullptr) {
        print_listing(node, printed_here_);
        taking_ = &printed_here_;
    }
    next_taken_ = 0;
    sources_ += taking_->text;
    // One record for each printed line: room for them all up front, so that the records are
    // not copied as they grow.
    current_records_->records.reserve(taking_->lengths.size());

    record_line(next_line()); // the header

    compile_visitor::visit_function(node);
    close_record();
    current_records_ = nullptr;
    taking_ = nullptr;
}

void symops_visitor::record_statement() {
    close_record();
    record_line(next_line());
}

void symops_visitor::visit_set(ast_set& node) {
    record_statement();
    compile_visitor::visit_set(node);
}

void symops_visitor::visit_return(ast_return& node) {
    record_statement();
    compile_visitor::visit_return(node);
}

void symops_visitor::visit_exitwhen(ast_exitwhen& node) {
    record_statement();
    compile_visitor::visit_exitwhen(node);
}

void symops_visitor::visit_call(ast_call& node) {
    record_statement();
    compile_visitor::visit_call(node);
}

void symops_visitor::visit_loop(ast_loop& node) {
    record_statement(); // loop
    compile_visitor::visit_loop(node);
    close_record();
}

void symops_visitor::visit_if(ast_if& node) {
    compile_visitor::visit_if(node);
    close_record();
}

// The keyword lines of an if: each ends the record before it and starts its own.
void symops_visitor::on_if(ast_expression&) { record_statement(); }
void symops_visitor::on_elseif(ast_expression&) { record_statement(); }
void symops_visitor::on_else() { record_statement(); }
void symops_visitor::on_endif() { record_statement(); }
void symops_visitor::on_local(ast_variable&) { record_statement(); }
void symops_visitor::on_endfunction() { record_statement(); }
void symops_visitor::on_endloop() { record_statement(); }

} // namespace morvane
