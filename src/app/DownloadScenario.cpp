#include "app/DownloadScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "maps/DataMapUi.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapSelectorManager.h"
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
#include "platform/ui/Text.h"
#include "services/ServiceEndpoints.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ob::app {

namespace {

constexpr double LimitSeconds = 300.0;
constexpr std::string_view PlainId = "sample_plain";
constexpr std::string_view ProtectedId = "sample_protected";
constexpr std::string_view SampleFolder = "tests/data/maps";
constexpr int SearchLevels = 4; // folders above the start to look in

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

GameObject* FindDeep(Transform& at, std::string_view name) {
    for (Transform* child : at.Children()) {
        if (child->GetGameObject()->GetName() == name) {
            return child->GetGameObject();
        }
        if (GameObject* found = FindDeep(*child, name)) {
            return found;
        }
    }
    return nullptr;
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

std::string ResourcePath(std::string_view id) {
    return std::string(id) + "/" + std::string(MapStorage::ResourceFileName);
}
std::string ScenePath(std::string_view id) { return std::string(id) + "/" + std::string(MapStorage::SceneFileName); }

// What the steps of one run share: the server, the menu's map screen, and the figures so far.
struct DownloadRun {
    Engine& engine;
    ScenarioDriver& driver;
    mapserver::MapServer& server;
    fs::path samples;
    GameObject* mapsButton = nullptr;
    MapLoaderManager* loader = nullptr;
    MapSelectorManager* selector = nullptr;
    nlohmann::json figures = nlohmann::json::object();

    DataMapUi* Tile(std::string_view id) const {
        for (DataMapUi* tile : Tiles(*loader)) {
            if (tile->values.IndividualId == id) {
                return tile;
            }
        }
        return nullptr;
    }
    DataMapUi& RequireTile(std::string_view id) const {
        DataMapUi* tile = Tile(id);
        if (tile == nullptr) {
            throw std::runtime_error("the map list has no tile for " + std::string(id));
        }
        return *tile;
    }
    // A button of the map screen's description panel or message box, pressed with the pointer.
    void Press(const Ref<GameObject>& panel, std::string_view name) {
        GameObject* button = panel ? FindDeep(*panel->GetTransform(), name) : nullptr;
        if (button == nullptr || !button->ActiveInHierarchy()) {
            throw std::runtime_error("the map screen shows no " + std::string(name) + " button");
        }
        driver.Click(*button);
    }
    void PressInDescription(std::string_view name) { Press(selector->MainUi.panelDescription, name); }
    void Select(std::string_view id) {
        driver.Click(*RequireTile(id).GetGameObject());
        if (selector->nowselected.Get() != Tile(id)) {
            throw std::runtime_error("clicking the tile of " + std::string(id) + " did not select it");
        }
    }
    void OpenList(const std::string& stage) {
        driver.Click(*mapsButton);
        driver.Until(stage, [&] { return Settled(*loader) && !Tiles(*loader).empty(); });
    }
};

// The menu, and the map list from the server.
void OpenMapList(DownloadRun& run) {
    run.driver.Until("waiting for the menu", [&] {
        Scene* active = run.engine.Scenes().GetActiveScene();
        run.mapsButton = run.driver.ActiveScene() == "menu" ? FindByName(*active, MapScreen::MapsButtonName) : nullptr;
        return run.mapsButton != nullptr;
    });
    // The menu fades in from black; its cover takes the pointer until it has cleared.
    run.driver.Frames(1.5);
    run.loader = FindObjectOfType<MapLoaderManager>();
    run.selector = run.loader != nullptr ? run.loader->mapman.Get() : nullptr;
    if (run.selector == nullptr) {
        throw std::runtime_error("the menu has no map list");
    }
    run.OpenList("loading the map list");
    if (run.loader->error) {
        throw std::runtime_error("the map list failed: " + run.loader->StatusText());
    }
    int tilesWithPreview = 0;
    for (DataMapUi* tile : Tiles(*run.loader)) {
        if (tile->values.SpriteMap && tile->values.SpriteMap != run.loader->previews->Fallback()) {
            ++tilesWithPreview;
        }
    }
    run.figures["catalogue_maps"] = int(run.loader->mapsData.size());
    run.figures["tiles_with_preview"] = tilesWithPreview;
}

// Both samples queued from their description panels, the plain one first with its first file cut
// half-way by the server; the second waits in the queue.
void QueueBothSamples(DownloadRun& run) {
    std::error_code ec;
    run.server.CutNextAnswer(ResourcePath(PlainId), fs::file_size(run.samples / ResourcePath(PlainId), ec) / 2);
    run.Select(PlainId);
    run.PressInDescription(MapScreen::DownloadName);
    if (run.RequireTile(PlainId).stateMap != DataMapUi::State::Downloading) {
        throw std::runtime_error("pressing Download did not start the plain sample: state " +
                                 std::to_string(int(run.RequireTile(PlainId).stateMap)) + " queue " +
                                 std::to_string(run.selector->DownloadQueue.size()));
    }
    // The panel covers the tiles behind it.
    run.PressInDescription(MapScreen::CloseName);
    run.Select(ProtectedId);
    run.PressInDescription(MapScreen::DownloadName);
    run.figures["second_in_queue"] = run.RequireTile(ProtectedId).stateMap == DataMapUi::State::InQueue;
    run.PressInDescription(MapScreen::CloseName);
}

// Both downloads end installed; the bytes fetched, the resume after the cut, and the files' hashes.
void WaitForDownloads(DownloadRun& run) {
    run.driver.Until("downloading both samples", [&] {
        for (std::string_view id : {PlainId, ProtectedId}) {
            const DataMapUi::State state = run.RequireTile(id).stateMap;
            if (state == DataMapUi::State::Error) {
                throw std::runtime_error("the download of " + std::string(id) +
                                         " failed: " + run.RequireTile(id).uiMap.ErrorDescription->GetText());
            }
            if (state != DataMapUi::State::Downloaded) {
                return false;
            }
        }
        return true;
    });
    bool shaMatch = true;
    int installed = 0;
    std::uint64_t sizes = 0;
    std::error_code ec;
    for (std::string_view id : {PlainId, ProtectedId}) {
        const DataMapUi& tile = run.RequireTile(id);
        const fs::path folder = MapStorage::GetMapDirectory(MapDownloadCache::PersistentRoot(), id);
        shaMatch = shaMatch && FileMatches(folder / MapStorage::ResourceFileName, tile.values.Sha256Assets) &&
                   FileMatches(folder / MapStorage::SceneFileName, tile.values.Sha256Scene);
        if (fs::is_directory(folder, ec) && Prefs::GetInt(MapKeys::Downloaded(id)) == 1) {
            ++installed;
        }
        sizes += fs::file_size(run.samples / ResourcePath(id), ec) + fs::file_size(run.samples / ScenePath(id), ec);
    }

    std::uint64_t bytes = 0;
    bool resumed = false;
    std::uint64_t keptAtCut = 0;
    bool afterCut = false;
    const std::string plainResource = ResourcePath(PlainId);
    for (const mapserver::RequestRecord& request : run.server.Requests()) {
        const bool mapFile = request.path == plainResource || request.path == ScenePath(PlainId) ||
                             request.path == ResourcePath(ProtectedId) || request.path == ScenePath(ProtectedId);
        if (request.method != "GET" || !mapFile) {
            continue;
        }
        bytes += request.bodyBytes;
        if (request.path != plainResource) {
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
    run.figures["installed_maps"] = installed;
    run.figures["bytes_downloaded"] = bytes;
    run.figures["map_files_bytes"] = sizes;
    run.figures["resumed_after_cut"] = resumed;
    run.figures["download_sha256_match"] = shaMatch;
}

// The plain sample deleted through its description panel and the message box; reopening the list
// still shows it, not downloaded.
void DeleteOneMap(DownloadRun& run) {
    run.Select(PlainId);
    run.PressInDescription(MapScreen::DeleteName);
    run.Press(run.selector->MainUi.panelAlert, MapScreen::PositiveName);
    const fs::path folder = MapStorage::GetMapDirectory(MapDownloadCache::PersistentRoot(), PlainId);
    std::error_code ec;
    const bool gone = !fs::exists(fs::symlink_status(folder, ec)) &&
                      Prefs::GetInt(MapKeys::Downloaded(PlainId), -1) == 0 &&
                      run.RequireTile(PlainId).stateMap == DataMapUi::State::NotDownloaded;
    run.PressInDescription(MapScreen::CloseName);
    GameObject* back = run.loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject();
    run.driver.Click(*back);
    run.driver.Frames(0.2);
    run.OpenList("opening the map list after deleting");
    run.figures["deleted_map_gone"] = gone && run.RequireTile(PlainId).stateMap == DataMapUi::State::NotDownloaded &&
                                      run.RequireTile(ProtectedId).stateMap == DataMapUi::State::Downloaded;
    run.driver.Click(*back);
    run.driver.Frames(0.2);
}

// Without the server: the list again, from the pointer, shows the maps on the device.
void ListOffline(DownloadRun& run) {
    run.server.Stop();
    GameObject* back = run.loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject();
    run.driver.Click(*run.mapsButton);
    run.driver.Until("opening the map list offline", [&] { return Settled(*run.loader) && run.loader->error; });
    run.driver.Frames(0.2);
    nlohmann::json offlineTiles = nlohmann::json::array();
    for (DataMapUi* tile : Tiles(*run.loader)) {
        offlineTiles.push_back(tile->values.IndividualId);
    }
    run.figures["offline_listing"] = {{"status", run.loader->StatusText()}, {"tiles", offlineTiles}};
    run.driver.Click(*back);
    run.driver.Frames(0.2);
}

// The data folder keeps no sample map afterwards.
void RemoveSamples() {
    for (std::string_view id : {PlainId, ProtectedId}) {
        MapStorage::DeleteMap(MapStorage::GetMapDirectory(MapDownloadCache::PersistentRoot(), id));
        Prefs::DeleteKey(MapKeys::Downloaded(id));
        Prefs::DeleteKey(MapKeys::Version(id));
    }
    Prefs::Save();
}

nlohmann::json RunDownload(ScenarioContext& context) {
    Engine& engine = context.engine;
    mapserver::MapServerOptions options;
    options.root = FindSamples();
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
    DownloadRun run{engine, driver, server, options.root};
    OpenMapList(run);
    QueueBothSamples(run);
    WaitForDownloads(run);
    DeleteOneMap(run);
    ListOffline(run);
    RemoveSamples();

    nlohmann::json result = {{"scenario", "download"}};
    result.update(run.figures);
    return result;
}

} // namespace

void RegisterDownloadScenario() { Scenarios::Register("download", RunDownload); }

} // namespace ob::app
