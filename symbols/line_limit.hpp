// The length limit of every formatted line: assembly lines and messages. Hosts size their
// buffers for it (2055 characters and a terminating zero byte), so no line that the compiler
// produces may be longer.
#pragma once

#include <cstddef>
#include <string>

namespace morvane {

inline constexpr std::size_t max_line_length = 2055;

// Cuts a message line that is too long to max_line_length characters. The cut keeps the final
// line feed, so that the message stays exactly one line.
inline void fit_message_line(std::string& line) {
    if (line.size() <= max_line_length)
        return;
    bool had_line_feed = line.back() == '\n';
    line.resize(max_line_length);
    if (had_line_feed)
        line.back() = '\n';
}

} // namespace morvane
