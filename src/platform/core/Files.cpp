/*
 * Wraps Linux file calls so that failures come back as return values, with a one-line text where
 * the caller passes a string for it. Moves and renames try one system call first and take a slower
 * route only for error codes that say this call cannot serve the case. An AppendFile owns one
 * descriptor from a successful Open until Close, a move or its destructor; the descriptor also
 * carries the lock, and -1 means closed. The link checks look at the entry itself, not at what it
 * points to.
 */
#include "platform/core/Files.h"

#include "platform/core/Crypto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace ob::Files {

namespace fs = std::filesystem;

namespace {

// Uses only the last part of the path, so a failed open of "/data/a.txt" reads "Cannot open a.txt:
// " and the system's text.
std::string SystemText(const std::string& what, const fs::path& path, int code) {
    return what + " " + path.filename().string() + ": " + std::strerror(code);
}

// Copies `from` into a new file beside `to` and renames it over `to`, for moves between file systems.
bool CopyThenReplace(const fs::path& from, const fs::path& to, std::string& error) {
    // The staging file sits in the target's own folder because rename(2) works only within one
    // file system. The random part keeps two moves to the same name apart.
    const fs::path staging = to.parent_path() / (to.filename().string() + "." + Crypto::RandomHexId() + ".tmp");
    std::error_code code;
    if (!fs::copy_file(from, staging, fs::copy_options::none, code)) {
        error = SystemText("Cannot copy", from, code.value());
        // `remove` overwrites `code`, so the error text has to be built before it.
        fs::remove(staging, code);
        return false;
    }
    if (::rename(staging.c_str(), to.c_str()) != 0) {
        error = SystemText("Cannot replace", to, errno);
        fs::remove(staging, code);
        return false;
    }
    // The source goes last: a failure in an earlier step leaves it whole.
    fs::remove(from, code);
    return true;
}

} // namespace

bool MoveFileReplacing(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code code;
    // symlink_status does not follow links, so a link at `from` is refused as not being a regular
    // file.
    const fs::file_status source = fs::symlink_status(from, code);
    if (!fs::is_regular_file(source)) {
        error = fs::exists(source) ? "Not a file: " + from.filename().string()
                                   : "Cannot move " + from.filename().string() + ": it does not exist";
        return false;
    }
    if (fs::is_directory(fs::symlink_status(to, code))) {
        error = "Cannot replace " + to.filename().string() + ": it is a folder";
        return false;
    }
    // rename(2) swaps the name over in one step; a link at `to` is replaced, never written through.
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    // EXDEV means that the two paths lie on different file systems, the one case where copying
    // helps.
    if (errno == EXDEV) {
        return CopyThenReplace(from, to, error);
    }
    error = SystemText("Cannot move", from, errno);
    return false;
}

bool RenameDirectory(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code code;
    // A link that points to a folder fails this test too, as the link itself is examined.
    if (!fs::is_directory(fs::symlink_status(from, code))) {
        error = "Cannot rename " + from.filename().string() + ": it is not a folder";
        return false;
    }
    // Plain rename(2) would replace an empty folder at `to`; RENAME_NOREPLACE never replaces.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Kept in a local because the calls below may change errno.
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS) {
        // A file system without the flag: check, then rename (racy only against other writers of
        // our own storage folders, which run on this one thread).
        if (fs::exists(fs::symlink_status(to, code))) {
            // Gives the fallback the same "already exists" message as the flagged call.
            failure = EEXIST;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        } else {
            failure = errno;
        }
    }
    // ENOTEMPTY can come from the plain rename, when a filled folder appears at `to` after the
    // check.
    if (failure == EEXIST || failure == ENOTEMPTY) {
        error = "Cannot rename " + from.filename().string() + ": " + to.filename().string() + " already exists.";
    } else {
        error = SystemText("Cannot rename", from, failure);
    }
    return false;
}

// Follows links, unlike the link checks below: a link to a regular file gives the length of its
// target.
std::uint64_t LengthOrZero(const fs::path& path) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (code || !fs::is_regular_file(status)) {
        return 0;
    }
    const std::uintmax_t size = fs::file_size(path, code);
    // On failure file_size returns the largest value of its type, so the error code decides before
    // the size is used. This covers a file that vanishes after the status call.
    return code ? 0 : static_cast<std::uint64_t>(size);
}

// The result of this close is dropped; a caller who must know whether it failed calls Close first.
AppendFile::~AppendFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

// Leaving -1 in `other` means that only one of the two objects closes the descriptor.
AppendFile::AppendFile(AppendFile&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), path(std::move(other.path)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then store its dead number
    // again.
    if (this != &other) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        descriptor = std::exchange(other.descriptor, -1);
        path = std::move(other.path);
    }
    return *this;
}

// The members are set only after the open, the type check and the lock have all succeeded, so a
// failed Open leaves the object closed and ready for another try.
bool AppendFile::Open(const fs::path& file, std::string& error) {
    if (descriptor >= 0) {
        error = "Already open: " + path.filename().string();
        return false;
    }
    // O_NOFOLLOW refuses a link only in the last part of the path; links among the parent folders
    // are still followed. O_APPEND makes each write land at the current end of the file.
    const int opened = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (opened < 0) {
        const int failure = errno;
        error = failure == ELOOP ? "Cannot open " + file.filename().string() + ": it is a link"
                                 : SystemText("Cannot open", file, failure);
        return false;
    }
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the file tested is the very one that
    // will be written.
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(opened);
        error = "Cannot open " + file.filename().string() + ": not a regular file";
        return false;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting. The lock is advisory: it stops
    // only writers that also call flock, a second AppendFile in this process included.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        ::close(opened);
        error = failure == EWOULDBLOCK ? "Cannot open " + file.filename().string() + ": another writer holds it"
                                       : SystemText("Cannot lock", file, failure);
        return false;
    }
    descriptor = opened;
    path = file;
    return true;
}

// write(2) may take fewer bytes than offered, so the loop cuts off what went out and offers the
// rest: 10 bytes with 4 written leaves 6. When a later round fails, the earlier bytes stay in the
// file.
bool AppendFile::Write(std::span<const std::uint8_t> bytes, std::string& error) {
    if (descriptor < 0) {
        error = "The file is not open.";
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = SystemText("Cannot write", path, errno);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool AppendFile::AppendFrom(const fs::path& source, std::string& error) { return AppendFrom(source, 0, error); }

bool AppendFile::AppendFrom(const fs::path& source, std::uint64_t skip, std::string& error) {
    if (descriptor < 0) {
        error = "The file is not open.";
        return false;
    }
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (input < 0) {
        error = SystemText("Cannot open", source, errno);
        return false;
    }
    // Closes the input on every return below.
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{input};
    // Seeking past the end is allowed; the next read then finds nothing, so a `skip` beyond the
    // length appends nothing and still succeeds.
    if (skip > 0 && ::lseek(input, static_cast<off_t>(skip), SEEK_SET) < 0) {
        error = SystemText("Cannot read", source, errno);
        return false;
    }
    // In-kernel copy first: no trip through user memory. Some file systems (and older kernels)
    // refuse it; then the plain copy below does the rest.
    for (;;) {
        const ssize_t copied = ::copy_file_range(input, nullptr, descriptor, nullptr, 1 << 30, 0);
        if (copied > 0) {
            continue;
        }
        if (copied == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // With these codes the buffer loop takes over. It reads from the same descriptor, whose
        // position marks what is left, so no byte is skipped or repeated.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            break;
        }
        error = SystemText("Cannot append", source, errno);
        return false;
    }
    std::vector<std::uint8_t> buffer(CopyBufferBytes);
    for (;;) {
        const ssize_t read = ::read(input, buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = SystemText("Cannot read", source, errno);
            return false;
        }
        if (read == 0) {
            return true;
        }
        // Write puts out the whole chunk or fails, so the buffer can be reused for the next read.
        if (!Write(std::span(buffer.data(), static_cast<std::size_t>(read)), error)) {
            return false;
        }
    }
}

// Closing a file that is not open succeeds, so a second Close does no harm. The descriptor is
// given up before the result is known: after a failed close the number must not be closed again.
bool AppendFile::Close(std::string& error) {
    if (descriptor < 0) {
        return true;
    }
    const int closing = std::exchange(descriptor, -1);
    // Closing releases the lock too.
    if (::close(closing) != 0) {
        error = SystemText("Cannot write", path, errno);
        return false;
    }
    return true;
}

bool IsLink(const fs::path& path) {
    std::error_code code;
    return fs::is_symlink(fs::symlink_status(path, code));
}

fs::path FindLinkOnPath(const fs::path& path, const fs::path& highest) {
    std::error_code code;
    // Normalising works on the text alone: "a/x/../b" becomes "a/b", and "x" is not examined.
    fs::path current = fs::absolute(path, code).lexically_normal();
    fs::path stop;
    if (!highest.empty()) {
        stop = fs::absolute(highest, code).lexically_normal();
        // Only a `highest` that is an ancestor of (or equal to) `path` bounds the walk.
        const fs::path relative = current.lexically_relative(stop);
        // For "/a/b/c" and a `highest` of "/a" the relative path is "b/c" and the bound holds. For
        // "/a/b" and "/a/x" it is "../b", so the bound is dropped and the walk goes on to the
        // root.
        if (relative.empty() || *relative.begin() == "..") {
            stop.clear();
        }
    }
    while (!current.empty()) {
        if (current.has_filename() && IsLink(current)) {
            return current;
        }
        // Comes after the link test, so that `highest` itself is examined too.
        if (!stop.empty() && current == stop) {
            break;
        }
        fs::path parent = current.parent_path();
        // The root is its own parent; without this test the loop would never end.
        if (parent == current) {
            break;
        }
        current = std::move(parent);
        // "a/b/" has an empty file name; drop the separator and look at "a/b".
        if (!current.has_filename() && current.has_relative_path()) {
            current = current.parent_path();
        }
    }
    return {};
}

bool FindLinkInTree(const fs::path& directory, fs::path& link, std::string& error) {
    link.clear();
    std::error_code code;
    fs::recursive_directory_iterator walk(directory, fs::directory_options::none, code);
    if (code) {
        error = SystemText("Cannot read", directory, code.value());
        return false;
    }
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(code)) {
        if (code) {
            error = SystemText("Cannot read", directory, code.value());
            return false;
        }
        // The iterator never follows links into folders (no follow_directory_symlink), so a linked
        // folder shows up here as the link itself.
        if (walk->is_symlink(code)) {
            link = walk->path();
            return true;
        }
    }
    // A failed increment turns the iterator into the end iterator, which ends the loop; this check
    // tells that apart from a finished walk.
    if (code) {
        error = SystemText("Cannot read", directory, code.value());
        return false;
    }
    return true;
}

} // namespace ob::Files
