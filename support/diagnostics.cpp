// The stdio and capturing sinks.
#include "support/diagnostics.hpp"

#include <cstdio>

namespace morvane {

void stdio_sink::write(channel where, std::string_view text) {
    std::FILE* stream = where == channel::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The static is built on the first call and outlives every caller, so the reference stays good
// until static destruction at exit.
diagnostic_sink& standard_sink() {
    static stdio_sink sink;
    return sink;
}

void diagnostic_sink::report(const diagnostic& d) { write(kind_of(d.code).where, render_text(d)); }

void capture_sink::write(channel where, std::string_view text) {
    entries.emplace_back(where, std::string(text));
    // Every entry gets exactly one flag, because replay uses the same index for both vectors.
    reported_.push_back(false);
}

void capture_sink::report(const diagnostic& d) {
    diagnostics.push_back(d);
    entries.emplace_back(kind_of(d.code).where, render_text(d));
    reported_.push_back(true);
}

// Flagged entries take their value from diagnostics, which next walks separately: after a write
// and two reports the flags are false, true, true, and the reports hand on diagnostics[0] and
// diagnostics[1].
void capture_sink::replay(diagnostic_sink& sink) const {
    std::size_t next = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (reported_[i])
            sink.report(diagnostics[next++]);
        else
            sink.write(entries[i].first, entries[i].second);
    }
}

std::string capture_sink::text(channel where) const {
    std::string joined;
    for (const auto& [ch, line] : entries)
        if (ch == where)
            joined += line;
    return joined;
}

} // namespace morvane
