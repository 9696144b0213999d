/*
 * Turns request paths into open files below one folder held by a directory descriptor. Open gets
 * that descriptor and proves with a trial look-up that openat2 works; the destructor closes it.
 * OpenFile screens the path text, lets the kernel resolve it from the descriptor, then fills a
 * RootFile from the opened file itself. ReadSmallFile builds on OpenFile, so the same path rules
 * hold for both.
 */
#include "mapserver/ServerRoot.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ob::mapserver {
namespace {

// Returns a new descriptor, or -1 with the cause in errno. The zeroed struct matters: openat2
// rejects a non-zero mode when no file is created.
long OpenBeneath(int root, const std::string& relative, std::uint64_t flags) {
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof(how));
}

// Compares whole segments: "a/../b" is caught at its second segment, while "a/..b" passes. A ".."
// that would stay inside the root counts too.
bool ClimbsUp(std::string_view relative) {
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto slash = relative.find('/', start);
        const auto end = slash == std::string_view::npos ? relative.size() : slash;
        if (relative.substr(start, end - start) == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

} // namespace

std::unique_ptr<ServerRoot> ServerRoot::Open(const std::filesystem::path& folder, std::string& error) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, code);
    if (code) {
        error = fmt::format("cannot resolve the root {}: {}", folder.string(), code.message());
        return nullptr;
    }
    const int descriptor = ::open(absolute.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = fmt::format("the root {} is not a readable folder: {}", absolute.string(), std::strerror(errno));
        return nullptr;
    }
    // Every look-up depends on openat2; a kernel without it (before Linux 5.6) is told at start, not
    // discovered as a 404 on every request.
    const long probe = OpenBeneath(descriptor, ".", O_PATH | O_CLOEXEC);
    if (probe < 0) {
        // The text is built before the close, which could overwrite errno.
        error = fmt::format("cannot open files beneath the root (openat2: {})", std::strerror(errno));
        ::close(descriptor);
        return nullptr;
    }
    ::close(static_cast<int>(probe));
    return std::unique_ptr<ServerRoot>(new ServerRoot(absolute, descriptor));
}

ServerRoot::~ServerRoot() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

ServerRoot::Outcome ServerRoot::OpenFile(std::string_view relative, RootFile& file) const {
    // c_str() would end the path at a NUL, so the name opened would differ from the one asked for.
    if (relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) {
        return Outcome::Invalid;
    }
    if (ClimbsUp(relative)) {
        return Outcome::Forbidden;
    }
    if (relative.empty()) {
        return Outcome::NotFound;
    }
    // Non-blocking, so that a named pipe planted in the tree cannot hold the open until a writer comes.
    const long opened = OpenBeneath(descriptor, std::string(relative), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0) {
        // EXDEV: the resolution would leave the root (an absolute link, or a relative one climbing out).
        return errno == EXDEV || errno == ELOOP ? Outcome::Forbidden : Outcome::NotFound;
    }
    const int fd = static_cast<int>(opened);
    struct stat status {};
    // Checked on the open descriptor, not the path, so the type, size and times belong to the very
    // file that is sent.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Outcome::NotFound;
    }
    file.descriptor = std::shared_ptr<const int>(new int(fd), [](const int* owned) {
        ::close(*owned);
        delete owned;
    });
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.lastModified = status.st_mtim.tv_sec;
    const std::uint64_t modifiedNs = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000ull +
                                     static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    // The quotes are part of the tag: 255 bytes, modified 1 s after the epoch, inode 16 gives
    // "ff-3b9aca00-10".
    file.etag = fmt::format("\"{:x}-{:x}-{:x}\"", file.size, modifiedNs, static_cast<std::uint64_t>(status.st_ino));
    return Outcome::Opened;
}

// On false, contents may already be resized and partly filled.
bool ServerRoot::ReadSmallFile(std::string_view relative, std::uint64_t maxBytes, std::string& contents) const {
    RootFile file;
    if (OpenFile(relative, file) != Outcome::Opened || file.size > maxBytes) {
        return false;
    }
    contents.assign(file.size, '\0');
    std::uint64_t done = 0;
    while (done < file.size) {
        const ssize_t got =
            ::pread(*file.descriptor, contents.data() + done, file.size - done, static_cast<off_t>(done));
        // Zero means the file shrank after it was opened; without this exit the loop would never
        // end.
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace ob::mapserver
