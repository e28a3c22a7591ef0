// printf-style formatting into a std::string, for messages whose pattern is a literal of ours
// (never a text taken from the input).
#pragma once

#include <string>

namespace morvane {

[[gnu::format(printf, 1, 2)]] std::string format_text(const char* pattern, ...);

} // namespace morvane
