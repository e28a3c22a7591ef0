// Whole-file input and output on the system's descriptors, so that every failure has its
// errno: the iostreams give a read error as an end of file and a write error without a reason.
#include "tools/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>

namespace morvane::tools {
namespace {

namespace fs = std::filesystem;

// An open descriptor that this code owns and closes.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; false with errno set when the close reports a failed write.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// False with errno set when some byte could not be written.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A call may write less than asked (Linux writes at most 2 GiB less 4 KiB at once, a
        // pipe what it has room for); the loop writes the rest.
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0) { // a device that takes nothing and reports no error
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::string reason(int code) { return std::strerror(code); }

// Removes a temporary file unless it has been renamed into place.
struct temporary_file {
    std::string path;
    bool kept = false;
    ~temporary_file() {
        if (!path.empty() && !kept)
            ::unlink(path.c_str());
    }
};

// A new file next to `target`, open for writing: its name starts with a dot and the target's
// name, so that a file left by a killed run is visibly the target's. Created with 0666, which
// the umask (and a default ACL of the folder) narrows as for any new file.
int create_temporary(const fs::path& target, temporary_file& made) {
    // Room for the suffix within a name's 255 bytes.
    std::string stem = target.filename().string().substr(0, 200);
    const std::string prefix = "." + stem + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0;; ++attempt) {
        const std::string path = (target.parent_path() / (prefix + std::to_string(attempt) + ".tmp")).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made.path = path;
            return fd;
        }
        if (errno != EEXIST || attempt == 100)
            return -1;
    }
}

// Writes `bytes` to a new file and renames it over `target`, whose status `existing` holds
// when it exists. Returns 0, or the errno of the step that failed (taken before the temporary
// file is removed, which may set errno again).
int replace_file(const fs::path& target, const struct stat* existing, std::string_view bytes) {
    temporary_file temporary;
    descriptor out(create_temporary(target, temporary));
    if (!out.valid())
        return errno;
    if (existing != nullptr) {
        // The owner and group first, since changing them clears the set-id bits that fchmod
        // then restores. Only the superuser can give a file away, and a group only to one of
        // the user's own; otherwise the new file stays the user's, as after an editor's save.
        if (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) {
            if (::fchown(out.get(), existing->st_uid, existing->st_gid) != 0 &&
                ::fchown(out.get(), static_cast<uid_t>(-1), existing->st_gid) != 0) {
                // Neither: the file keeps the user's owner and group.
            }
        }
        if (::fchmod(out.get(), existing->st_mode & 07777) != 0)
            return errno;
    }
    if (!write_all(out.get(), bytes) || ::fsync(out.get()) != 0 || !out.close())
        return errno;
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        return errno;
    temporary.kept = true;
    return 0;
}

} // namespace

bool remove_byte_order_mark(std::string& text) {
    if (!text.starts_with(utf8_byte_order_mark))
        return false;
    text.erase(0, utf8_byte_order_mark.size());
    return true;
}

std::optional<std::string> read_file(const std::string& path, std::string& error) {
    const bool standard_input = path == "-";
    const auto fail = [&](int code) {
        error = (standard_input ? std::string("cannot read standard input") : "cannot read '" + path + "'") + ": " +
                reason(code);
        return std::nullopt;
    };
    descriptor opened(standard_input ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!standard_input && !opened.valid())
        return fail(errno);
    const int fd = standard_input ? STDIN_FILENO : opened.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fail(errno);
    // A regular file is read in one call of its size and one more that finds its end. Other
    // files, and those whose size says nothing (the kernel's files report 0), are read in
    // blocks that double.
    std::string content;
    content.resize(S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1
                                                                   : std::size_t{1} << 16);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size())
            content.resize(content.size() * 2);
        const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
    struct stat status {};
    if ((path == "-" ? ::fstat(STDIN_FILENO, &status) : ::stat(path.c_str(), &status)) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::uintmax_t>(status.st_size);
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    if (path == "-") {
        // What the command has printed through the streams comes before these bytes.
        std::cout.flush();
        if (std::fflush(stdout) != 0 || !write_all(STDOUT_FILENO, bytes)) {
            error = "cannot write to standard output: " + reason(errno);
            return false;
        }
        return true;
    }
    const auto fail = [&](int code) {
        error = "cannot write '" + path + "': " + reason(code);
        return false;
    };
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        // A missing file is created; a path that cannot be examined fails when the temporary
        // file is made, with the reason that names the fault.
        const int failed = replace_file(path, nullptr, bytes);
        return failed == 0 || fail(failed);
    }
    if (!S_ISREG(existing.st_mode)) {
        descriptor out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!out.valid() || !write_all(out.get(), bytes) || !out.close())
            return fail(errno);
        return true;
    }
    // Replacing needs only the folder's permission; a file the user may not write stays
    // protected as it was when it was written in place.
    if (::access(path.c_str(), W_OK) != 0)
        return fail(errno);
    // Through a symbolic link the file it names is replaced, in that file's folder, and the
    // link stays.
    std::error_code ignored;
    fs::path target = fs::canonical(path, ignored);
    if (target.empty())
        target = path;
    const int failed = replace_file(target, &existing, bytes);
    return failed == 0 || fail(failed);
}

bool same_file(const std::string& input, const std::string& output) {
    if (output == "-")
        return false;
    struct stat in {}, out {};
    const bool in_exists = (input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in)) == 0;
    const bool out_exists = ::stat(output.c_str(), &out) == 0;
    // Only a regular file is replaced; writing a device or a FIFO destroys nothing that was read
    // (`asm -o /dev/null - </dev/null` is fine).
    if (in_exists && out_exists)
        return S_ISREG(out.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    // Two spellings of a file that does not exist yet name one file all the same.
    return input != "-" && fs::path(input).lexically_normal() == fs::path(output).lexically_normal();
}

} // namespace morvane::tools
