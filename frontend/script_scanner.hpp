// The script lexer's interface: one scanner instance per compile call, one in-memory buffer
// per script. The parser pulls tokens with next_token (declared with the token kinds in
// script_parser.hpp).
#pragma once

#include <climits>
#include <cstddef>

namespace morvane {

// The longest text the scanner takes: a token's place is counted in 32 bits, with room for the
// 0 bytes the scanner appends to its copy of the text. Callers refuse a longer one as the parser
// refuses what it cannot hold ("line 1: memory exhausted"), rather than cut it.
inline constexpr std::size_t longest_script = INT_MAX - 2;

using script_scanner = void*;       // a scanner instance
using script_scan_buffer = void*;   // one attached input buffer

// Out of memory for a buffer throws scanner_failure (support/scanner_failure.hpp) with the
// message "out of dynamic memory in yy_scan_bytes()", with nothing of it left allocated.

// Creates an instance with all fields zero in `*slot`. Returns 0 on success and non-zero when
// `slot` is null or the instance cannot be allocated.
int create_scanner(script_scanner* slot);

// Copies `length` bytes into a new buffer that ends in 0 bytes (at least two, which a reader
// of the text may look at) and makes it current; the caller's bytes are neither changed nor
// kept. The instance reads one buffer at a time; one
// that was current before stays the caller's to delete.
script_scan_buffer scan_bytes(const char* bytes, std::size_t length, script_scanner scanner);

// Hands the memory of the current copy's bytes before the last token matched back to the
// system, once they come to a megabyte or more; they read as 0 bytes afterwards. A caller
// calls it where nothing will read those bytes again: after the parser has handed over a
// declaration, whose nodes hold copies of all they keep, and whose last token, or the one
// after it, is the last matched. The copy stays allocated until its buffer is deleted, so the
// memory a call asks for, and where it runs out, are as before; only the pages it holds at the
// end of a long parse go.
void release_scanned(script_scanner scanner);

// Releases `buffer`; if it was current, the instance has no current buffer afterwards.
void delete_buffer(script_scan_buffer buffer, script_scanner scanner);

// Releases the instance and its current buffer.
void destroy_scanner(script_scanner scanner);

// Owns a scanner instance for as long as it lives, as a call or a pass over several scripts
// keeps one.
class owned_scanner {
public:
    owned_scanner() { failed_ = create_scanner(&scanner_) != 0; }
    ~owned_scanner() {
        if (!failed_)
            destroy_scanner(scanner_);
    }
    owned_scanner(const owned_scanner&) = delete;
    owned_scanner& operator=(const owned_scanner&) = delete;

    bool failed() const { return failed_; }
    script_scanner get() const { return scanner_; }

private:
    script_scanner scanner_ = nullptr;
    bool failed_ = true;
};

} // namespace morvane
