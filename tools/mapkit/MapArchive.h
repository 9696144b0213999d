#pragma once

#include "mapkit/MapDescription.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ob::mapkit {

// The description file of a player map inside its archive.
inline constexpr std::string_view MapXmlFile = "map.xml";

// One entry of an archive to write. The fields past `bytes` make archives that lie: the game must
// refuse them, and only a writer of our own can make some of them (libzip never writes a name
// twice, a declared size other than the data's or a method it cannot compress with).
struct ArchiveEntry {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool deflate = true;                        // else stored
    std::optional<std::uint64_t> declaredBytes; // the uncompressed length claimed instead of the real one
    std::optional<std::uint32_t> unixMode;      // e.g. 0120777 for a symbolic link
    std::optional<std::uint16_t> method;        // a method number other than the data's (stored data)
    bool encryptedFlag = false;                 // the general-purpose "encrypted" bit set on stored data
};

ArchiveEntry DataEntry(std::string name, std::vector<std::uint8_t> bytes);
ArchiveEntry TextEntry(std::string name, std::string_view text);

// Writes `entries` in order as a ZIP file at `path` (replacing it). Ordinary entries go through
// libzip; when any entry lies (declared size, mode, method, flag) or a name repeats, all are
// written stored by mapkit's own writer. Times are fixed, so the same entries give the same bytes.
bool WriteArchive(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries, std::string& error);

// "map.xml" text: one root element "Map" holding an element per (name, text) pair, in order, with
// "&", "<" and ">" escaped.
std::string MapXmlText(const std::vector<std::pair<std::string, std::string>>& elements);
// The nine elements of a map description's catalogue, the screenshot named `screenshot` (may be
// empty).
std::vector<std::pair<std::string, std::string>> MapXmlElements(const MapDescription& map, std::string_view screenshot);

// Builds `map` unprotected (archives are installed as plain bundles, whatever the description says)
// and writes the player archive `outFile`: "Resource", "Scene", "map.xml" with all nine elements
// and the screenshot "preview.png". The same description gives the same bytes.
bool BuildArchive(const MapDescription& map, const std::filesystem::path& outFile, std::string& error);
bool BuildArchiveFile(const std::filesystem::path& descriptionFile, const std::filesystem::path& outFile,
                      std::string& error);

// One archive of the hostile set: what it tries, and where it was written.
struct HostileArchive {
    std::string name;
    std::filesystem::path path;
};

// Writes the hostile set into `folder` (created when missing): archives a map installer must
// refuse, each otherwise complete (a small "Resource", "Scene" and a valid "map.xml" unless the
// case is about them): unsafe names that point out of the install folder, links, duplicates, wrong
// case, empty and missing entries, too many entries, declared and actual sizes that lie, encryption,
// an unknown method, hostile or oversized "map.xml" texts, bad metadata and screenshot names, a map
// for a newer game (`newerGameVersion`), not a ZIP, a cut central directory, a ".rar" name and an
// oversized (sparse) file. In a fixed order.
bool WriteHostileArchives(const std::filesystem::path& folder, std::string_view newerGameVersion,
                          std::vector<HostileArchive>& out, std::string& error);

} // namespace ob::mapkit
