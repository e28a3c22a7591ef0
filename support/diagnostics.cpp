// The stdio and capturing sinks.
#include "support/diagnostics.hpp"

#include <cstdio>

namespace morvane {

void stdio_sink::write(channel where, std::string_view text) {
    std::FILE* stream = where == channel::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), stream);
}

diagnostic_sink& standard_sink() {
    static stdio_sink sink;
    return sink;
}

void capture_sink::write(channel where, std::string_view text) {
    entries.emplace_back(where, std::string(text));
}

std::string capture_sink::text(channel where) const {
    std::string joined;
    for (const auto& [ch, line] : entries)
        if (ch == where)
            joined += line;
    return joined;
}

} // namespace morvane
