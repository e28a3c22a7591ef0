// The bounded error list.
#include "codegen/error_list.hpp"

#include "symbols/line_limit.hpp"

namespace morvane {

bool error_list::admit(const diagnostic& d) {
    if (lines_ < max_lines) {
        ++lines_;
        return true;
    }
    if (lines_ == max_lines) {
        ++lines_;
        // Placed where the first message it leaves out would have been; the library's text
        // names no line for it.
        values_.push_back(make_diagnostic(diagnostic_code::too_many_errors, d.origin, d.script, d.span, 0,
                                          "too many errors; the rest are not listed"));
    }
    return false;
}

void error_list::add(diagnostic d) {
    if (!admit(d))
        return;
    for (std::size_t i = 0; i < d.continuation.size(); ++i) {
        if (!admit(d)) {
            d.continuation.resize(i);
            d.line = 0;
            values_.insert(values_.end() - 1, std::move(d)); // before too_many_errors
            return;
        }
        // Only what fits on a line is ever shown.
        if (d.continuation[i].size() > max_line_length)
            d.continuation[i].resize(max_line_length);
    }
    if (d.line != 0 && !admit(d)) {
        d.line = 0;
        values_.insert(values_.end() - 1, std::move(d));
        return;
    }
    values_.push_back(std::move(d));
}

std::vector<std::string> error_list::lines() const {
    std::vector<std::string> lines;
    for (const diagnostic& d : values_) {
        const std::string text = render_text(d);
        for (std::size_t at = 0; at < text.size();) {
            // Stepping past the newline keeps it in the entry: "a\nb\n" gives "a\n" and "b\n".
            const std::size_t end = text.find('\n', at) + 1;
            lines.push_back(text.substr(at, end - at));
            at = end;
        }
    }
    return lines;
}

} // namespace morvane
