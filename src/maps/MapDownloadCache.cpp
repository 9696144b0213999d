/*
 * Keeps one download session per map id in a process-wide registry and gives each a randomly named
 * staging folder under a common root. Initialize has to set and wipe that root before a session
 * can exist, so Get calls it itself. Get then reuses the registered session when its signature
 * matches, or replaces it. Install moves a complete session's folder into place, writes the stored
 * keys and unregisters it. Every folder removed here goes through DeleteDirectory, which accepts
 * nothing outside the root.
 */
#include "maps/MapDownloadCache.h"

#include "core/WebRequestPolicy.h"
#include "maps/MapKeys.h"
#include "maps/MapStorage.h"
#include "platform/core/Engine.h"
#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

struct CacheState {
    // The transparent comparator lets the map be searched with a string_view without building a
    // string.
    std::map<std::string, std::shared_ptr<MapDownloadCache::Session>, std::less<>> sessions;
    bool initialized = false;
    fs::path root;
    fs::path persistentRoot;
};

CacheState& State() {
    static CacheState state;
    return state;
}

std::string DigestText(const std::optional<ob::Crypto::Sha256Digest>& digest) {
    return digest ? ob::Crypto::ToHex(*digest) : std::string();
}

} // namespace

bool MapDownloadCache::Session::HasPendingWrite() const {
    return (Resource && Resource->HasPendingWrite()) || (Scene && Scene->HasPendingWrite());
}

void MapDownloadCache::SetPersistentRoot(fs::path root) { State().persistentRoot = std::move(root); }

fs::path MapDownloadCache::PersistentRoot() {
    if (!State().persistentRoot.empty()) {
        return State().persistentRoot;
    }
    if (ob::Engine::HasInstance()) {
        return ob::Engine::Instance().Options().dataDir;
    }
    return {};
}

const fs::path& MapDownloadCache::Root() { return State().root; }

std::size_t MapDownloadCache::SessionCount() { return State().sessions.size(); }

void MapDownloadCache::ResetMemory() {
    CacheState& state = State();
    // The persistent root is configuration and survives. With the staging root empty,
    // DeleteDirectory refuses any path until Initialize has run again.
    state.sessions.clear();
    state.root.clear();
    state.initialized = false;
}

void MapDownloadCache::Initialize() {
    CacheState& state = State();
    if (state.initialized) {
        return;
    }
    const fs::path persistent = PersistentRoot();
    if (persistent.empty()) {
        throw MapStorageError(MapStorage::MissingDirectoryText);
    }
    // The root is set before the wipe because DeleteDirectory checks paths against it. The flag is
    // set last, so a wipe that throws is tried again by the next call.
    state.root = MapStorage::NormalPath(persistent / MapStorage::DownloadTempFolder);
    DeleteDirectory(state.root);
    state.initialized = true;
}

void MapDownloadCache::AtStartup() {
    try {
        Initialize();
    } catch (const std::exception& exception) {
        ob::Log::Warning("maps", "unfinished map downloads not cleared: {}", exception.what());
    }
}

void MapDownloadCache::DeleteDirectory(const fs::path& directory) {
    const fs::path& root = State().root;
    const fs::path full = MapStorage::NormalPath(directory);
    // With the root /d/MapDownloadTemp, that folder and /d/MapDownloadTemp/ab pass, while
    // /d/MapDownloadTemp/ab/c and /d/Maps are refused.
    if (root.empty() || (full != root && full.parent_path() != root)) {
        throw MapStorageError(InvalidPathText);
    }
    std::error_code code;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and reaches the link check below.
    if (!fs::exists(fs::symlink_status(full, code))) {
        return;
    }
    if (ob::Files::IsLink(full)) {
        throw MapStorageError(LinkedDirectoryText);
    }
    MapStorage::ValidateDeletionTree(full);
    fs::remove_all(full, code);
    if (code) {
        throw MapStorageError("Cannot delete " + full.filename().string() + ": " + code.message());
    }
}

std::shared_ptr<MapDownloadCache::Session> MapDownloadCache::Get(std::string_view id,
                                                                 const std::optional<std::string>& version,
                                                                 std::string resourceUrl, std::string sceneUrl) {
    return Get(id, version, Source{std::move(resourceUrl), std::move(sceneUrl), std::nullopt, std::nullopt});
}

std::shared_ptr<MapDownloadCache::Session>
MapDownloadCache::Get(std::string_view id, const std::optional<std::string>& version, const Source& source) {
    if (!MapStorage::IsValidId(id)) {
        throw MapStorageError(MapStorage::InvalidIdText);
    }
    Initialize();
    CacheState& state = State();
    // Addresses are migrated before they enter the signature, so an entry with the old host and
    // one with the new host find the same session.
    const std::string resourceUrl = WebRequestPolicy::MigrateUrl(source.resourceUrl);
    const std::string sceneUrl = WebRequestPolicy::MigrateUrl(source.sceneUrl);
    std::string signature = version.value_or("") + "\n" + resourceUrl + "\n" + sceneUrl;
    if (source.resourceSha256 || source.sceneSha256) {
        // An absent digest leaves its line empty, so a digest given for the first file only cannot
        // be mistaken for one of the second.
        signature += "\n" + DigestText(source.resourceSha256) + "\n" + DigestText(source.sceneSha256);
    }

    if (const auto found = state.sessions.find(id); found != state.sessions.end()) {
        const std::shared_ptr<Session> existing = found->second;
        if (existing->Signature == signature) {
            std::error_code code;
            fs::create_directories(existing->Directory, code);
            if (code) {
                throw MapStorageError("Cannot create the partial map folder: " + code.message());
            }
            return existing;
        }
        // A running store would still write into the folder that is about to be deleted, so the
        // replacement is refused and the old session stays registered.
        if (existing->HasPendingWrite()) {
            throw MapStorageError(StillWritingText);
        }
        DeleteDirectory(existing->Directory);
        state.sessions.erase(found);
    }

    fs::path directory;
    // create_directory returns false without an error when the name is already taken. Only that
    // case goes round again with a new random name; a real error throws at once.
    for (int attempt = 0; attempt < 8 && directory.empty(); ++attempt) {
        const fs::path candidate = state.root / ob::Crypto::RandomHexId();
        std::error_code code;
        fs::create_directories(state.root, code);
        if (!code && fs::create_directory(candidate, code) && !code) {
            directory = candidate;
        } else if (code) {
            throw MapStorageError("Cannot create the partial map folder: " + code.message());
        }
    }
    if (directory.empty()) {
        throw MapStorageError("Cannot create the partial map folder.");
    }
    auto session = std::make_shared<Session>();
    session->Id = std::string(id);
    session->Signature = std::move(signature);
    session->Directory = directory;
    session->Resource =
        ResumableMapFile::Create(resourceUrl, directory / MapStorage::ResourceFileName, source.resourceSha256);
    session->Scene = ResumableMapFile::Create(sceneUrl, directory / MapStorage::SceneFileName, source.sceneSha256);
    state.sessions.emplace(session->Id, session);
    return session;
}

std::shared_ptr<MapDownloadCache::Session> MapDownloadCache::Find(std::string_view id) {
    const auto found = State().sessions.find(id);
    return found == State().sessions.end() ? nullptr : found->second;
}

void MapDownloadCache::Forget(const std::shared_ptr<Session>& session) {
    if (!session) {
        return;
    }
    auto& sessions = State().sessions;
    // The pointer is compared as well as the id, so a caller still holding a replaced session
    // cannot unregister its successor.
    if (const auto found = sessions.find(session->Id); found != sessions.end() && found->second == session) {
        sessions.erase(found);
    }
}

void MapDownloadCache::Install(const std::shared_ptr<Session>& session, const std::optional<std::string>& version,
                               const nlohmann::json& entry) {
    if (!session || !session->Resource->Complete() || !session->Scene->Complete()) {
        throw MapStorageError(NotCompleteText);
    }
    if (session->HasPendingWrite()) {
        throw MapStorageError(StillWritingText);
    }
    const fs::path persistent = PersistentRoot();
    if (persistent.empty()) {
        throw MapStorageError(MapStorage::MissingDirectoryText);
    }
    // The swap comes before the keys: if it throws, the keys still describe the copy that was
    // there, and the session stays registered for another try.
    MapStorage::SwapIn(persistent, session->Id, session->Directory, entry);
    ob::Prefs::SetInt(MapKeys::Downloaded(session->Id), 1);
    // Without a version the stored version key is left as it was.
    if (version) {
        ob::Prefs::SetString(MapKeys::Version(session->Id), *version);
    }
    ob::Prefs::Save();
    Forget(session);
}

void MapDownloadCache::ClearUnfinishedDownloads() {
    ResetMemory();
    AtStartup();
}

// The interface needs an object for its virtual call, while all the state lives in the static
// registry; one shared instance is enough.
MapDownloadCache& MapDownloadCache::StartupHook() {
    static MapDownloadCache hook;
    return hook;
}
