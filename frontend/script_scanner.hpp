// The script lexer's interface: one scanner instance per compile call, one in-memory buffer
// per script. The parser pulls tokens with next_token (declared with the token values in the
// generated script_parser.hpp).
#pragma once

#include <climits>
#include <cstddef>

namespace morvane {

// The scanner counts its buffer in an int and appends two 0 bytes to its copy of the text, so
// a longer text cannot be scanned whole: callers refuse it as the parser refuses what it cannot
// hold ("line 1: memory exhausted"), rather than cut it.
inline constexpr std::size_t longest_script = INT_MAX - 2;

using script_scanner = void*;       // a scanner instance
using script_scan_buffer = void*;   // one attached input buffer

// Out of memory for a buffer, or for the stack that holds it, throws scanner_failure
// (support/scanner_failure.hpp) with flex's message, with nothing of it left allocated.

// Creates an instance with all fields zero in `*slot`. Returns 0 on success and non-zero when
// `slot` is null or the instance cannot be allocated.
int create_scanner(script_scanner* slot);

// Copies `length` bytes into a new buffer that ends in two 0 bytes and makes it current; the
// caller's bytes are neither changed nor kept. The instance holds one buffer at a time.
script_scan_buffer scan_bytes(const char* bytes, std::size_t length, script_scanner scanner);

// Releases `buffer`; if it was current, the instance has no current buffer afterwards.
void delete_buffer(script_scan_buffer buffer, script_scanner scanner);

// Releases the instance and any buffer it still holds.
void destroy_scanner(script_scanner scanner);

} // namespace morvane
