#pragma once

#include "core/MapDownloadCache.h"
#include "maps/ResumableMapFile.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The downloads of this process: one staging folder MapDownloadTemp/<32 hex digits> per map with its
// two resumable files, kept in memory for as long as the process runs, so that a download the
// player retries (or starts again from the list) continues from the bytes already kept. Every
// staging folder is wiped at process start: partial files never outlive their run. Main thread only.
class MapDownloadCache final : public IMapDownloadCache {
public:
    static constexpr std::string_view InvalidPathText = "Invalid partial map cache path.";
    static constexpr std::string_view LinkedDirectoryText = "Linked partial map directories are not supported.";
    static constexpr std::string_view StillWritingText = "The previous map download is still finishing its disk write.";
    static constexpr std::string_view NotCompleteText = "The map download is not complete.";

    // One map's download: what is being fetched and where it is kept.
    struct Session {
        std::string Id;                             // map id
        std::string Signature;                      // version, addresses and digests of what is fetched
        std::filesystem::path Directory;            // its staging folder
        std::shared_ptr<ResumableMapFile> Resource; // <Directory>/Resource
        std::shared_ptr<ResumableMapFile> Scene;    // <Directory>/Scene

        // A store of either file is still running.
        bool HasPendingWrite() const;
    };

    // What the catalogue says about one map's two files.
    struct Source {
        std::string resourceUrl;
        std::string sceneUrl;
        std::optional<ob::Crypto::Sha256Digest> resourceSha256; // none: not checked
        std::optional<ob::Crypto::Sha256Digest> sceneSha256;
    };

    // The session for map `id`: the one registered when version, addresses and digests are the same
    // (its folder made again if it went missing), else a new one in a new staging folder; a session
    // of the same map with another signature is dropped with its folder first. Addresses of the
    // maker's former host are migrated. Throws MapStorageError: an invalid id, a dropped session with
    // a store still running, an unusable cache folder.
    static std::shared_ptr<Session> Get(std::string_view id, const std::optional<std::string>& version,
                                        const Source& source);
    // The shorter form without digests.
    static std::shared_ptr<Session> Get(std::string_view id, const std::optional<std::string>& version,
                                        std::string resourceUrl, std::string sceneUrl);
    // The session registered for `id`, or null.
    static std::shared_ptr<Session> Find(std::string_view id);
    // Unregisters `session` when it is still the one registered for its id.
    static void Forget(const std::shared_ptr<Session>& session);

    // The finished download's install: the folder swap into Maps/<id> (with `entry`, the catalogue
    // entry, as entry.json), then the stored keys "Map:<id>" = 1 and, with a version,
    // "Map:<id>:Version", saved, and the session forgotten. Throws MapStorageError; on a failure the
    // old copy of the map and its keys are left as they were.
    static void Install(const std::shared_ptr<Session>& session, const std::optional<std::string>& version,
                        const nlohmann::json& entry);

    // Once per process: sets Root() and deletes the MapDownloadTemp folder. Throws MapStorageError.
    static void Initialize();
    // Before the first scene: Initialize, failures logged and ignored.
    static void AtStartup();
    // At process start, before AtStartup: no sessions, no root, not initialised.
    static void ResetMemory();
    // Deletes Root() itself or one direct child of it; nothing when it does not exist. Throws
    // MapStorageError for any other path, a linked folder, or a link inside.
    static void DeleteDirectory(const std::filesystem::path& directory);

    // The persistent data folder that holds MapDownloadTemp and Maps; when unset, the engine's data
    // folder. Start-up configuration and tests.
    static void SetPersistentRoot(std::filesystem::path root);
    static std::filesystem::path PersistentRoot();
    // The full path of MapDownloadTemp once initialised; empty before.
    static const std::filesystem::path& Root();
    static std::size_t SessionCount();

    // The start-up's hook: ResetMemory, then AtStartup.
    void ClearUnfinishedDownloads() override;
    static MapDownloadCache& StartupHook();
};
