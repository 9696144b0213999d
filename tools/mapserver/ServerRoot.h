#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ob::mapserver {

// A regular file opened below the server root, kept open while it is sent so that a rename or a
// swapped link after the check cannot change what goes out.
struct RootFile {
    std::shared_ptr<const int> descriptor; // closes the file when the last sender lets go
    std::uint64_t size = 0;                // bytes, as when opened
    std::time_t lastModified = 0;          // seconds since the epoch
    // Strong entity tag from size, modification time (ns) and inode: the same file keeps it across
    // server restarts, and any rewrite changes it.
    std::string etag;
};

// The folder a server answers from. Every look-up is resolved by the kernel beneath the folder
// (openat2 with RESOLVE_BENEATH), so neither ".." nor a link can reach a file outside it, also when
// the tree changes while the server runs; links that stay inside (relative ones) are followed.
class ServerRoot {
public:
    enum class Outcome {
        Opened,
        NotFound,  // nothing there, or not a regular file (folders, pipes and devices are never served)
        Forbidden, // the path climbs with "..", or a link on it leads out of the root
        Invalid,   // a NUL or a backslash in the path
    };

    // Opens `folder` (an existing directory); on failure returns nothing and sets `error`.
    static std::unique_ptr<ServerRoot> Open(const std::filesystem::path& folder, std::string& error);
    ~ServerRoot();
    ServerRoot(const ServerRoot&) = delete;
    ServerRoot& operator=(const ServerRoot&) = delete;

    // The root as given, made absolute.
    const std::filesystem::path& Folder() const { return folder; }

    // Opens `relative` ("a/b.json", no leading "/") for reading into `file`.
    Outcome OpenFile(std::string_view relative, RootFile& file) const;
    // Reads a whole file of at most `maxBytes` bytes below the root; false when it cannot be opened,
    // is larger or cannot be read.
    bool ReadSmallFile(std::string_view relative, std::uint64_t maxBytes, std::string& contents) const;

private:
    ServerRoot(std::filesystem::path folder, int descriptor) : folder(std::move(folder)), descriptor(descriptor) {}

    std::filesystem::path folder;
    int descriptor = -1;
};

} // namespace ob::mapserver
