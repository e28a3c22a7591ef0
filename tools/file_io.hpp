// Whole-file input and output for the subcommands: every file the command reads or writes goes
// through these functions, so that a failed read is never taken for the end of a file and a
// failed write never leaves a damaged file behind. Messages name the file as the user gave it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::tools {

// The whole content of `path` ("-" for standard input), or nothing with `error` set to
// "cannot read 'PATH': REASON" ("cannot read standard input: REASON"). Any failed read is an
// error, never an early end of the file.
std::optional<std::string> read_file(const std::string& path, std::string& error);

// A UTF-8 byte order mark, which some editors write at the start of a text file. The command
// reads a script after it, so that the script's columns count from its own first byte; the
// library takes a text as it is given, mark and all.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";
// Takes a byte order mark off the start of `text`; true when there was one.
bool remove_byte_order_mark(std::string& text);

// The size of `path` ("-" for standard input) when it is a regular file, so that an input too
// long to use can be refused before it is read; nothing for other kinds of file (pipes,
// terminals, devices) and for a path that cannot be examined.
std::optional<std::uintmax_t> regular_file_size(const std::string& path);

// Writes `bytes` as the whole content of `path` ("-" for standard output); false with `error`
// set to "cannot write 'PATH': REASON" ("cannot write to standard output: REASON").
//
// A regular file is replaced whole or not at all: the bytes go to a new file in the same
// folder, which is synced to disk and then renamed over `path`, and removed on any failure,
// so the old file survives a failed run (a full disk, a file-size limit). A file that the user
// may not write is refused as before. The new file keeps the permission bits (and, where the
// user may give them, the owner and group) of the one it replaces; a file that did not exist
// gets 0666 less the umask. A symbolic link is followed and the file it names is replaced.
// Anything else (a device such as /dev/null, a FIFO) is written in place.
//
// Under a file-size limit the write fails with "File too large" only when SIGXFSZ is ignored,
// as the command's main function does; otherwise the kernel ends the process first.
bool write_file(const std::string& path, std::string_view bytes, std::string& error);

// True when writing `output` would destroy `input` ("-" for standard input, compared by what
// it is open on), so that the command refuses before it reads anything: when both are one
// regular file, or when neither exists and they are two spellings of one path. An output of
// "-" (standard output) or a device is never taken for an input.
bool same_file(const std::string& input, const std::string& output);

} // namespace morvane::tools
