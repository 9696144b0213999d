#include "app/DownloadScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "maps/DataMapUi.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapStorage.h"
#include "mapserver/MapServer.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/ui/Sprite.h"
#include "services/ServiceEndpoints.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ob::app {

namespace {

constexpr double LimitSeconds = 300.0;
constexpr std::string_view PlainId = "sample_plain";
constexpr std::string_view SampleFolder = "tests/data/maps";
constexpr int SearchLevels = 4; // folders above the start to look in
// What one download may take: both files, each under its request limits.
constexpr std::int64_t MapFileLimit = 512ll << 20;
constexpr int RequestTimeoutSeconds = 60;
constexpr int RequestIdleSeconds = 15;
constexpr double RetryDelaySeconds = 0.5;

fs::path FindSamples() {
    std::vector<fs::path> starts = {fs::current_path()};
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        starts.push_back(self.parent_path());
    }
    for (fs::path at : starts) {
        for (int level = 0; level <= SearchLevels && !at.empty(); ++level) {
            const fs::path candidate = at / SampleFolder;
            if (fs::is_directory(candidate / PlainId, ec)) {
                return candidate;
            }
            if (at == at.parent_path()) {
                break;
            }
            at = at.parent_path();
        }
    }
    throw std::runtime_error("the sample maps (tests/data/maps of the source tree) were not found from the "
                             "working folder or the program's folder");
}

GameObject* FindByName(Scene& scene, std::string_view name) {
    for (GameObject* root : scene.GetRootGameObjects()) {
        if (root->GetName() == name) {
            return root;
        }
        if (Transform* found = root->GetTransform()->Find(std::string(name))) {
            return found->GetGameObject();
        }
    }
    return nullptr;
}

bool Settled(const MapLoaderManager& loader) {
    return !Routines::IsRunning(loader.gateRoutine) && !Routines::IsRunning(loader.loadRoutine);
}

std::vector<DataMapUi*> Tiles(const MapLoaderManager& loader) {
    std::vector<DataMapUi*> tiles;
    for (Transform* child : loader.MainUi.Content->Children()) {
        GameObject* object = child->GetGameObject();
        if (auto* tile = object->GetComponent<DataMapUi>(); tile != nullptr && !object->IsDestroyRequested()) {
            tiles.push_back(tile);
        }
    }
    return tiles;
}

Routine FetchBoth(std::shared_ptr<MapDownloadCache::Session> session) {
    co_await session->Resource->Download(nullptr, MapFileLimit, nullptr, nullptr, RequestTimeoutSeconds,
                                         RequestIdleSeconds, RetryDelaySeconds);
    if (session->Resource->Error()) {
        co_return;
    }
    co_await session->Scene->Download(nullptr, MapFileLimit, nullptr, nullptr, RequestTimeoutSeconds,
                                      RequestIdleSeconds, RetryDelaySeconds);
}

std::optional<Crypto::Sha256Digest> Digest(const std::string& hex) {
    Crypto::Sha256Digest digest;
    if (!Crypto::TryParseSha256Hex(hex, digest)) {
        return std::nullopt;
    }
    return digest;
}

bool FileMatches(const fs::path& path, const std::string& hex) {
    Crypto::Sha256Digest digest;
    std::string error;
    const auto expected = Digest(hex);
    return expected && Crypto::Sha256File(path, digest, error) && digest == *expected;
}

nlohmann::json RunDownload(ScenarioContext& context) {
    Engine& engine = context.engine;
    const fs::path samples = FindSamples();
    mapserver::MapServerOptions options;
    options.root = samples;
    mapserver::MapServer server(options);
    if (const std::string why = server.Start(); !why.empty()) {
        throw std::runtime_error("the map server could not start: " + why);
    }
    ServiceEndpoints::UseServerRoot(server.BaseUrl());

    ScenarioDriver driver(engine, "download scenario", context.seconds.value_or(LimitSeconds));
    Prefs::SetInt("DRP_Controls", 4);
    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    GameObject* mapsButton = nullptr;
    driver.Until("waiting for the menu", [&] {
        Scene* active = engine.Scenes().GetActiveScene();
        mapsButton = driver.ActiveScene() == "menu" ? FindByName(*active, MapScreen::MapsButtonName) : nullptr;
        return mapsButton != nullptr;
    });
    // The menu fades in from black; its cover takes the pointer until it has cleared.
    driver.Frames(1.5);
    MapLoaderManager* loader = FindObjectOfType<MapLoaderManager>();
    if (loader == nullptr) {
        throw std::runtime_error("the menu has no map list");
    }
    driver.Click(*mapsButton);
    driver.Until("loading the map list", [&] { return Settled(*loader) && !Tiles(*loader).empty(); });
    if (loader->error) {
        throw std::runtime_error("the map list failed: " + loader->StatusText());
    }
    const int catalogueMaps = int(loader->mapsData.size());
    int tilesWithPreview = 0;
    for (DataMapUi* tile : Tiles(*loader)) {
        if (tile->values.SpriteMap && tile->values.SpriteMap != loader->previews->Fallback()) {
            ++tilesWithPreview;
        }
    }

    // The plain sample, through a download session, its first file cut half-way.
    const MapLoaderManager::Maps* plain = nullptr;
    for (const MapLoaderManager::Maps& map : loader->mapsData) {
        if (map.IndividualId == PlainId) {
            plain = &map;
        }
    }
    if (plain == nullptr) {
        throw std::runtime_error("the catalogue does not list the plain sample");
    }
    const std::string resourcePath = std::string(PlainId) + "/" + std::string(MapStorage::ResourceFileName);
    const std::string scenePath = std::string(PlainId) + "/" + std::string(MapStorage::SceneFileName);
    std::error_code ec;
    const auto resourceSize = fs::file_size(samples / resourcePath, ec);
    const auto sceneSize = fs::file_size(samples / scenePath, ec);
    server.CutNextAnswer(resourcePath, resourceSize / 2);
    MapDownloadCache::Source source;
    source.resourceUrl = plain->UrlAssets;
    source.sceneUrl = plain->UrlScene;
    source.resourceSha256 = Digest(plain->Sha256Assets);
    source.sceneSha256 = Digest(plain->Sha256Scene);
    const std::optional<std::string> version =
        plain->ActualVersion ? std::optional<std::string>(plain->ActualVersion->ToString()) : std::nullopt;
    const nlohmann::json entry = MapLoaderManager::ToVersionObject(*plain);
    const std::string assetsHash = plain->Sha256Assets;
    const std::string sceneHash = plain->Sha256Scene;
    std::shared_ptr<MapDownloadCache::Session> session = MapDownloadCache::Get(PlainId, version, source);
    const RoutineHandle download = Routines::Start(FetchBoth(session));
    driver.Until("downloading the plain sample",
                 [&] { return !Routines::IsRunning(download) && !session->HasPendingWrite(); });
    for (const auto& file : {session->Resource, session->Scene}) {
        if (!file->Complete()) {
            throw std::runtime_error("the plain sample did not download: " + file->Error().value_or("incomplete"));
        }
    }
    MapDownloadCache::Install(session, version, entry);
    const fs::path installed = MapStorage::GetMapDirectory(MapDownloadCache::PersistentRoot(), PlainId);
    const bool shaMatch = FileMatches(installed / MapStorage::ResourceFileName, assetsHash) &&
                          FileMatches(installed / MapStorage::SceneFileName, sceneHash);

    std::uint64_t bytes = 0;
    bool resumed = false;
    std::uint64_t keptAtCut = 0;
    bool afterCut = false;
    for (const mapserver::RequestRecord& request : server.Requests()) {
        if (request.method != "GET" || (request.path != resourcePath && request.path != scenePath)) {
            continue;
        }
        bytes += request.bodyBytes;
        if (request.path != resourcePath) {
            continue;
        }
        if (afterCut) {
            resumed = request.range.rfind("bytes=" + std::to_string(keptAtCut) + "-", 0) == 0;
            afterCut = false;
        }
        if (request.cut) {
            keptAtCut = request.bodyBytes;
            afterCut = true;
        }
    }

    // Without the server: the list again, from the pointer.
    server.Stop();
    GameObject* back = loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject();
    driver.Click(*back);
    driver.Frames(0.2);
    driver.Click(*mapsButton);
    driver.Until("opening the map list offline", [&] { return Settled(*loader) && loader->error; });
    driver.Frames(0.2);
    nlohmann::json offlineTiles = nlohmann::json::array();
    for (DataMapUi* tile : Tiles(*loader)) {
        offlineTiles.push_back(tile->values.IndividualId);
    }
    const std::string status = loader->StatusText();
    driver.Click(*back);
    driver.Frames(0.2);

    MapStorage::DeleteMap(installed);
    Prefs::DeleteKey(MapKeys::Downloaded(PlainId));
    Prefs::DeleteKey(MapKeys::Version(PlainId));
    Prefs::Save();

    return nlohmann::json{{"scenario", "download"},
                          {"catalogue_maps", catalogueMaps},
                          {"tiles_with_preview", tilesWithPreview},
                          {"offline_listing", {{"status", status}, {"tiles", offlineTiles}}},
                          {"bytes_downloaded", bytes},
                          {"map_files_bytes", resourceSize + sceneSize},
                          {"resumed_after_cut", resumed},
                          {"download_sha256_match", shaMatch}};
}

} // namespace

void RegisterDownloadScenario() { Scenarios::Register("download", RunDownload); }

} // namespace ob::app
