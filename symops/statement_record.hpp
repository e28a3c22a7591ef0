// One line of a function's listing: a re-printed source line and the stretch of assembly text
// generated for it. The output container writes these per function, in source order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane {

struct statement_record {
    std::string source;           // tabs for the nesting depth, the line, a line feed
    std::uint32_t first_line = 0; // first assembly line, counted from the function's first line
    std::uint32_t line_count = 0; // assembly lines attributed to the record
    // The record's assembly text: whole lines with their line feeds, possibly none. While a
    // compile runs, the text stays where it was emitted, as the stretch [text_offset,
    // text_offset + text_length) of the compile's output text, so that it is not held twice; a
    // record read back from a container holds it in `assembly`.
    std::string assembly;
    std::size_t text_offset = 0;
    std::size_t text_length = 0;
};

// The record's assembly text: its own, or its stretch of the compile's `output`.
inline std::string_view record_text(const statement_record& record, std::string_view output) {
    return record.text_length > 0 ? output.substr(record.text_offset, record.text_length)
                                  : std::string_view(record.assembly);
}

using record_list = std::vector<statement_record>;

// The listings of all functions and natives, by name, kept in the order in which each name was
// first declared so that containers come out the same on every platform.
class function_record_map {
public:
    // The list of `name`, created empty at the end if the name is new.
    record_list& entry(std::string_view name) {
        auto it = index_.find(std::string(name));
        if (it != index_.end())
            return entries_[it->second].second;
        index_.emplace(std::string(name), entries_.size());
        return entries_.emplace_back(std::string(name), record_list{}).second;
    }
    const record_list* find(std::string_view name) const {
        auto it = index_.find(std::string(name));
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::pair<std::string, record_list>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace morvane
