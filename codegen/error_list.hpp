// The compile errors of one script, as diagnostics, with the bound on how much of them is kept.
// The bound counts the lines of the library's text (a message, each continuation line and its
// "near line" entry are one line each), so that where the list ends does not depend on how the
// messages are grouped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/diagnostic.hpp"

namespace morvane {

class error_list {
public:
    // A message about an operand is recorded every time the operand is walked, so a deep chain
    // of faulty names gives a list that grows with the square of its depth: without a bound, a
    // small script could make the host run out of memory. Past the bound one last message,
    // too_many_errors, says so and nothing more is kept.
    static constexpr std::size_t max_lines = 1'000'000;

    // Keeps `d` line by line while the bound allows: a message cut by the bound keeps the lines
    // before it, and too_many_errors follows.
    void add(diagnostic d);
    bool full() const { return lines_ > max_lines; }

    const std::vector<diagnostic>& values() const { return values_; }
    std::size_t size() const { return values_.size(); }
    bool empty() const { return values_.empty(); }
    const diagnostic& operator[](std::size_t i) const { return values_[i]; }
    void clear() {
        values_.clear();
        lines_ = 0;
    }
    // The library's text, one entry a line.
    std::vector<std::string> lines() const;

private:
    // Counts one more line of `d`; at the bound adds too_many_errors, at `d`'s place, instead.
    // False when the line is not kept.
    bool admit(const diagnostic& d);

    std::vector<diagnostic> values_;
    std::size_t lines_ = 0;
};

} // namespace morvane
