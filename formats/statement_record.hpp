// One line of a function's listing: a re-printed source line and the stretch of assembly text
// generated for it. The output container writes these per function, in source order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/name_hash.hpp"

namespace morvane {

struct statement_record {
    std::string source;           // tabs for the nesting depth, the line, a line feed
    std::uint32_t first_line = 0; // first assembly line, counted from the function's first line
    std::uint32_t line_count = 0; // assembly lines attributed to the record
    std::string assembly;         // whole assembly lines with their line feeds; may be empty
};

// A record as the compile keeps it: both texts stay where they were written (the source line
// in the printer's output, the assembly lines in the compile's output text), so that nothing
// is held twice and no record needs strings of its own. A function's source lines follow each
// other in the printer's output, and its records' assembly texts follow each other in the
// output text, so each record needs only the lengths; the function keeps where both begin.
// The compile's records tile their function's assembly lines, each starting where the one
// before it ends, so a record's first line follows from the counts before it and is not kept:
// a large compile holds millions of records until the container is written.
struct listing_record {
    std::uint32_t line_count = 0;
    std::uint32_t source_length = 0;
    std::uint32_t text_length = 0; // 0 until a closing finds text for the record
};

struct function_listing {
    std::size_t source_base = 0; // the header's place in the printer's output
    std::size_t text_base = 0;   // the function's first assembly line in the output text
    std::vector<listing_record> records;
    // Each record's first line, for records that do not tile their function's lines (those of a
    // container read back may start anywhere); empty for the compile's, whose first lines follow
    // from the counts.
    std::vector<std::uint32_t> first_lines;

    std::size_t size() const { return records.size(); }
    bool empty() const { return records.empty(); }
};

// A record as `for_each_record` hands it over: its counts, with its first line in place.
struct listed_record {
    std::uint32_t first_line = 0;
    std::uint32_t line_count = 0;
};

// Calls `each(record, source, text)` for the records of `listing` in order, with their source
// line from `sources` and their assembly text from `output`.
template <class Each>
void for_each_record(const function_listing& listing, std::string_view sources, std::string_view output, Each&& each) {
    std::size_t source = listing.source_base;
    std::size_t text = listing.text_base;
    std::uint32_t next_line = 0;
    for (std::size_t i = 0; i < listing.records.size(); ++i) {
        const listing_record& record = listing.records[i];
        const std::uint32_t first = listing.first_lines.empty() ? next_line : listing.first_lines[i];
        each(listed_record{first, record.line_count}, sources.substr(source, record.source_length),
             output.substr(text, record.text_length));
        next_line = first + record.line_count;
        source += record.source_length;
        text += record.text_length;
    }
}

using record_list = std::vector<statement_record>;

// The listings of all functions and natives, by name, kept in the order in which each name was
// first declared so that containers come out the same on every platform.
template <class List> class record_map {
public:
    using list = List;

    // The list of `name`, created empty at the end if the name is new.
    list& entry(std::string_view name) {
        auto it = index_.find(name);
        if (it != index_.end())
            return entries_[it->second].second;
        index_.emplace(std::string(name), entries_.size());
        return entries_.emplace_back(std::string(name), list{}).second;
    }
    const list* find(std::string_view name) const {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // The entries with their lists open to change (for a writer that releases each list once
    // written); the names stay as they are, and the index with them.
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    std::vector<std::pair<std::string, list>> entries_;
    // Looked up by views, so that finding a name makes no string.
    name_map<std::size_t> index_;
};

using function_record_map = record_map<record_list>;
using function_listing_map = record_map<function_listing>;

} // namespace morvane
