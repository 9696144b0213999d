#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// A map folder or id that must not be used: the message is the player-facing reason. Raised by the
// storage checks to the download and install steps, whose guard turns it into the failure shown.
class MapStorageError : public std::runtime_error {
public:
    explicit MapStorageError(std::string_view message) : std::runtime_error(std::string(message)) {}
};

// The layout of map data under the persistent data folder, the rule for map ids, and the checks that
// keep every write and delete of map folders inside their storage folders.
//
//   Maps/<id>/                  an installed server map: Resource, Scene, entry.json
//   Maps/<id>.previous          the former Maps/<id> while a newer download moves in
//   MapDownloadTemp/<32 hex>/   one map download in progress (MapDownloadCache)
//   CustomMaps/<folder>/        an installed player map
class MapStorage {
public:
    static constexpr std::string_view MapsFolder = "Maps";
    static constexpr std::string_view DownloadTempFolder = "MapDownloadTemp";
    static constexpr std::string_view CustomMapsFolder = "CustomMaps";
    static constexpr std::string_view PreviousSuffix = ".previous";
    // The catalogue entry an installed map was downloaded from, for the list shown offline.
    static constexpr std::string_view EntryFileName = "entry.json";
    static constexpr std::string_view ResourceFileName = "Resource";
    static constexpr std::string_view SceneFileName = "Scene";
    // So that "<id>.previous" still fits in one file name (255 bytes on the usual file systems).
    static constexpr std::size_t MaxIdBytes = 200;

    static constexpr std::string_view InvalidIdText = "Invalid map ID.";
    static constexpr std::string_view MissingDirectoryText = "Missing map directory.";
    static constexpr std::string_view NotDirectChildText =
        "Map directory must be a direct child of its storage directory.";
    static constexpr std::string_view LinkedDirectoryText = "Linked map directories are not supported.";
    static constexpr std::string_view LinkedFilesText = "Linked map files are not supported.";

    MapStorage() = delete;

    // A map id names a folder: not empty or white space, not "." or "..", no white space at either
    // end, not ending in "." or in ".previous" (the restore at start-up would rename it), none of
    // / \ : < > " | ? * nor control characters, not rooted, at most MaxIdBytes bytes.
    static bool IsValidId(std::string_view id);

    // Maps/<id> under `persistentRoot`, checked by ValidateDirectory; throws "Invalid map ID." for a
    // bad id.
    static std::filesystem::path GetMapDirectory(const std::filesystem::path& persistentRoot, std::string_view id);
    // `path` checked as a direct child of CustomMaps under `persistentRoot`.
    static std::filesystem::path GetCustomMapDirectory(const std::filesystem::path& persistentRoot,
                                                       const std::filesystem::path& path);
    // `path` made absolute and lexically normal, without the empty file name a trailing separator
    // leaves ("a/b/" is "a/b"), so that folders compare equal however they were written.
    static std::filesystem::path NormalPath(const std::filesystem::path& path);
    // `path` made absolute and normal, which must be a direct child of `root` named by a valid id,
    // with no link at it or at `root`. Returns the checked path; throws MapStorageError.
    static std::filesystem::path ValidateDirectory(const std::filesystem::path& root,
                                                   const std::filesystem::path& path);
    // Throws MapStorageError when anything below `directory`, at any depth, is a link (a delete would
    // follow none, but a linked folder in a map means someone meant it to).
    static void ValidateDeletionTree(const std::filesystem::path& directory);

    // Moves a finished download folder `staging` in as Maps/<id>, writing `entry` into it as
    // entry.json first. An installed copy is moved aside to Maps/<id>.previous and deleted only once
    // the new folder is in place; when the move fails the old copy goes back and this throws, so the
    // player keeps a working map.
    static void SwapIn(const std::filesystem::path& persistentRoot, std::string_view id,
                       const std::filesystem::path& staging, const nlohmann::json& entry);

    // At the map screen's start: a Maps/<id>.previous whose Maps/<id> is missing (a swap cut short)
    // is moved back. Errors are ignored. Returns how many were restored.
    static int RestorePrevious(const std::filesystem::path& persistentRoot);

    // Deletes a map folder resolved by GetMapDirectory or GetCustomMapDirectory: checks the tree,
    // makes every entry writable by its owner and deletes it. Failures are ignored (false).
    static bool DeleteMap(const std::filesystem::path& directory);
    // The same, giving the reason when the folder is still there: a link at or inside it, or the
    // error of the file that could not be removed. True when it is gone (also when it never was).
    static bool TryDeleteMap(const std::filesystem::path& directory, std::string& error);
};
