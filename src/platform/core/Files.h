#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace ob {

// File operations that the standard library leaves unsafe or unsaid: replacing a file in one step,
// renaming a folder without ever replacing another one, appending to a file nobody else writes, and
// finding links where a path must not leave its folder. Every failure is a false return with a
// one-line reason in `error` (the file's name and the system's text); nothing throws. Safe on any
// thread; two threads must not work on the same files at once.
namespace Files {

// Moves the file `from` onto `to`, replacing a file there in one step: a reader sees the old file or
// the new one, never a mix. Across file systems the file is copied next to `to` first and then
// renamed over it. `to` must not be a folder.
bool MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// Renames the folder `from` to `to`, which must not exist: an existing file or folder at `to`,
// empty or not, is never replaced ("... already exists."). Both must be on one file system.
bool RenameDirectory(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// The length of a regular file in bytes; 0 when it is missing or not a regular file.
std::uint64_t LengthOrZero(const std::filesystem::path& path);

// A file opened for appending only: created when missing, never through a link (a link at the path
// fails), and held with an exclusive lock so that a second writer of the same file fails to open it
// instead of interleaving its bytes.
class AppendFile {
public:
    static constexpr std::size_t CopyBufferBytes = 64 * 1024;

    AppendFile() = default;
    ~AppendFile();
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool Open(const std::filesystem::path& path, std::string& error);
    bool IsOpen() const { return descriptor >= 0; }
    // Writes all of `bytes` at the end of the file.
    bool Write(std::span<const std::uint8_t> bytes, std::string& error);
    // Appends the whole of the file `source`: copied inside the kernel where the file system allows,
    // else through a buffer of CopyBufferBytes. A failure may leave part of it appended.
    bool AppendFrom(const std::filesystem::path& source, std::string& error);
    // The same for the part of `source` after its first `skip` bytes (none when it is shorter).
    bool AppendFrom(const std::filesystem::path& source, std::uint64_t skip, std::string& error);
    // Flushes to the file system and closes; a failed close is reported (the data may be lost).
    bool Close(std::string& error);

private:
    int descriptor = -1;
    std::filesystem::path path;
};

// Whether `path` itself is a symbolic link (a dangling one included); false when nothing is there.
bool IsLink(const std::filesystem::path& path);

// The first link among `path` and its ancestors, checked from `path` upwards, stopping after
// `highest` (inclusive) when `path` lies below it, else at the file system's root. Parts that do not
// exist are skipped. Empty when there is none. `path` is made absolute first, without resolving
// links.
std::filesystem::path FindLinkOnPath(const std::filesystem::path& path, const std::filesystem::path& highest = {});

// Walks everything below `directory` at any depth without following links and reports the first
// link in `link`. True when the walk finished (`link` empty when there is none); false with `error`
// when the folder could not be read.
bool FindLinkInTree(const std::filesystem::path& directory, std::filesystem::path& link, std::string& error);

} // namespace Files

} // namespace ob
