// The editor server's transport: messages on a byte stream, each a header block ("Name: value"
// lines ended by CR LF, then an empty line) followed by a body of exactly Content-Length bytes.
// Reading never trusts the peer: a header block without a usable length is reported and
// skipped, and a body past the limit is drained without being kept.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace morvane::lsp {

// The longest body kept: a script as long as the compile takes, as a JSON string with room for
// its escapes. A longer body is read past and refused.
constexpr std::size_t lsp_longest_body = std::size_t{1} << 32;
// A header line longer than this ends the header block as malformed; real ones are tens of bytes.
constexpr std::size_t lsp_longest_header_line = 4096;

enum class frame_status {
    message,   // `body` holds one message
    malformed, // the header block had no usable Content-Length; `problem` says what
    too_long,  // the body was longer than lsp_longest_body and was skipped
    end,       // the stream ended, cleanly or inside a frame
};

struct frame {
    frame_status status = frame_status::end;
    std::string body;
    std::string problem;
};

// Reads the next frame from `in`.
frame lsp_read_frame(std::istream& in, std::size_t longest_body = lsp_longest_body);

// Writes `body` as one frame and flushes it, so that the peer sees each message as it is sent.
void lsp_write_frame(std::ostream& out, std::string_view body);

} // namespace morvane::lsp
