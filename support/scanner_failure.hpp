// A generated scanner's fatal error (no memory for its buffers) as an exception, so that the run
// owning the scanner ends as a failure with the scanner's own message instead of the scanner
// ending the process. The run's boundary catches it and writes what() and a line end to its
// sink's err channel.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

namespace morvane {

class scanner_failure final : public std::exception {
public:
    // `message` is flex's, which names the failing step by flex's own name ("yy_scan_bytes()");
    // `prefix` takes the place of that name's "yy", as the scanner names its functions. The text
    // is kept in the object itself: it is made when memory has run out.
    explicit scanner_failure(const char* message, std::string_view prefix = "yy") noexcept {
        const std::string_view flex(message);
        std::size_t at = flex.find(" yy");
        at = at == std::string_view::npos ? flex.size() : at + 1;
        append(flex.substr(0, at));
        if (at < flex.size()) {
            append(prefix);
            append(flex.substr(at + 2));
        }
        text_[length_] = '\0';
    }

    const char* what() const noexcept override { return text_; }

private:
    void append(std::string_view part) noexcept {
        const std::size_t room = sizeof text_ - 1 - length_;
        const std::size_t n = part.size() < room ? part.size() : room;
        part.copy(text_ + length_, n);
        length_ += n;
    }

    char text_[128] = {};
    std::size_t length_ = 0;
};

} // namespace morvane
