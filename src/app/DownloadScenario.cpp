/*
 * Takes two sample maps through their whole life in the running game, served by a map server
 * started here: listed, downloaded, played, one deleted, then listed again with the server
 * stopped. RunDownload sets up server and game and passes one DownloadRun through the steps, whose
 * order is fixed because each needs the installed maps and the menu state the one before it
 * leaves. The steps act through the pointer and the keyboard and wait on conditions polled by the
 * driver. A step that cannot go on throws, while what the run measures goes into the shared
 * figures, which become the result.
 */
#include "app/DownloadScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/ScenarioSamples.h"
#include "app/Scenarios.h"
#include "maps/DataMapUi.h"
#include "maps/MapBundleKey.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapSelectorManager.h"
#include "maps/MapStorage.h"
#include "maps/MapsInGameManager.h"
#include "mapserver/MapServer.h"
#include "menus/MenuInGame.h"
#include "platform/bundle/ContentBundle.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "services/ServiceEndpoints.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ob::app {

namespace {

// Used only when the scenario's context sets no number of seconds.
constexpr double LimitSeconds = 300.0;
constexpr std::string_view PlainId = "sample_plain";
constexpr std::string_view ProtectedId = "sample_protected";
constexpr std::string_view SampleFolder = "tests/data/maps";

// A candidate folder counts once it holds the plain sample's folder; the protected one is not
// looked for here. The error code overload turns an unreadable candidate into "not this one"
// instead of an exception.
fs::path FindSamples() {
    std::error_code ec;
    return ScenarioSamples::Find(
        SampleFolder, [&](const fs::path& candidate) { return fs::is_directory(candidate / PlainId, ec); },
        "the sample maps were");
}

using ScenarioSamples::FindByName;

// Tells only that neither loader routine is running, not that the list loaded: it also holds
// before a load begins and after one that failed, so callers test the tiles or the error flag as
// well.
bool Settled(const MapLoaderManager& loader) {
    return !Routines::IsRunning(loader.gateRoutine) && !Routines::IsRunning(loader.loadRoutine);
}

std::vector<DataMapUi*> Tiles(const MapLoaderManager& loader) {
    std::vector<DataMapUi*> tiles;
    for (Transform* child : loader.MainUi.Content->Children()) {
        GameObject* object = child->GetGameObject();
        // An object whose destruction was requested can still hang under the list, and would
        // otherwise be found as a second tile with the same id.
        if (auto* tile = object->GetComponent<DataMapUi>(); tile != nullptr && !object->IsDestroyRequested()) {
            tiles.push_back(tile);
        }
    }
    return tiles;
}

// Searches depth first and returns the first match below `at`, which is not tested itself. The
// match may be inactive, so Press checks that before clicking.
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

// Hex text that does not parse gives no value, so that FileMatches never compares against a
// half-filled digest.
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
    // The order matters: `expected` is tested before it is dereferenced, and `digest` is read only
    // after hashing succeeded. A malformed hash and an unreadable file both count as a mismatch.
    return expected && Crypto::Sha256File(path, digest, error) && digest == *expected;
}

// One string serves two purposes: the path the server knows a request by, and the file's path
// below the samples folder. It therefore uses a forward slash and has no leading one.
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
    // This and the next two pointers belong to the menu scene. They are looked up again after
    // every return from a map, because the menu is then a new scene with new objects.
    GameObject* mapsButton = nullptr;
    MapLoaderManager* loader = nullptr;
    MapSelectorManager* selector = nullptr;
    // Merged into the top level of the result at the end, so a key used twice would overwrite the
    // earlier figure.
    nlohmann::json figures = nlohmann::json::object();

    // Searches the current list on every call instead of keeping tile pointers, since reopening
    // the list can replace the tiles. Null when no tile has the id.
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
        // An unset panel, a missing button and a hidden one all end here, so a click never goes to
        // something the player could not see.
        if (button == nullptr || !button->ActiveInHierarchy()) {
            throw std::runtime_error("the map screen shows no " + std::string(name) + " button");
        }
        driver.Click(*button);
    }
    void PressInDescription(std::string_view name) { Press(selector->MainUi.panelDescription, name); }
    void Select(std::string_view id) {
        driver.Click(*RequireTile(id).GetGameObject());
        // Something lying over the tile would take the click instead, so the selection is
        // confirmed before any button of the description panel is pressed.
        if (selector->nowselected.Get() != Tile(id)) {
            throw std::runtime_error("clicking the tile of " + std::string(id) + " did not select it");
        }
    }
    void OpenList(const std::string& stage) {
        driver.Click(*mapsButton);
        // Settled alone could already hold before the load starts, hence the demand for at least
        // one tile. A list that shows tiles despite an error passes too; OpenMapList tests the
        // error flag itself.
        driver.Until(stage, [&] { return Settled(*loader) && !Tiles(*loader).empty(); });
    }
};

// The menu, and the map list from the server.
void OpenMapList(DownloadRun& run) {
    run.driver.Until("waiting for the menu", [&] {
        Scene* active = run.engine.Scenes().GetActiveScene();
        // The scene is searched only once the menu is active, so the wait simply goes on through
        // the scenes before it.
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
        // Tiles that show the loader's shared fallback picture have no preview of their own and
        // are not counted.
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
    // Has to be arranged before Download is pressed, because it applies to the next answer for
    // this path. The size comes from the same folder the server serves: a file of 1001 bytes would
    // be cut after 500.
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
    // Read while the plain sample should still be on its way. It is kept as a figure, not thrown,
    // so the run goes on to the downloads either way.
    run.figures["second_in_queue"] = run.RequireTile(ProtectedId).stateMap == DataMapUi::State::InQueue;
    run.PressInDescription(MapScreen::CloseName);
}

// Both downloads end installed; the bytes fetched, the resume after the cut, and the files' hashes.
void WaitForDownloads(DownloadRun& run) {
    run.driver.Until("downloading both samples", [&] {
        for (std::string_view id : {PlainId, ProtectedId}) {
            const DataMapUi::State state = run.RequireTile(id).stateMap;
            // A failed download ends the wait at once with the tile's own message, rather than
            // running into the time limit.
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
        // The expected hashes are the ones the list gave the tile, so this checks the installed
        // files against the catalogue and not against the sample files. Once one file differs, the
        // remaining ones are not hashed.
        shaMatch = shaMatch && FileMatches(folder / MapStorage::ResourceFileName, tile.values.Sha256Assets) &&
                   FileMatches(folder / MapStorage::SceneFileName, tile.values.Sha256Scene);
        // Counts as installed only when the folder and the saved flag agree; either one alone is
        // not enough.
        if (fs::is_directory(folder, ec) && Prefs::GetInt(MapKeys::Downloaded(id)) == 1) {
            ++installed;
        }
        // The sum of all four files fetched exactly once, for comparison with the bytes the server
        // sent. With a 1000-byte file cut at 500, a resumed download adds 500 and matches, while
        // one started afresh adds 1000 and comes out 500 too high.
        sizes += fs::file_size(run.samples / ResourcePath(id), ec) + fs::file_size(run.samples / ScenePath(id), ec);
    }

    std::uint64_t bytes = 0;
    bool resumed = false;
    std::uint64_t keptAtCut = 0;
    bool afterCut = false;
    const std::string plainResource = ResourcePath(PlainId);
    // Reads the requests as a sequence, so the result depends on the server keeping them in the
    // order they came.
    for (const mapserver::RequestRecord& request : run.server.Requests()) {
        const bool mapFile = request.path == plainResource || request.path == ScenePath(PlainId) ||
                             request.path == ResourcePath(ProtectedId) || request.path == ScenePath(ProtectedId);
        // Requests for the list or the previews stay out of the byte count, as does anything that
        // is not a GET.
        if (request.method != "GET" || !mapFile) {
            continue;
        }
        bytes += request.bodyBytes;
        if (request.path != plainResource) {
            continue;
        }
        // The first request for the file after the cut decides. Searching from position 0 only
        // makes this a prefix test: after a cut at 500 the range must begin with "bytes=500-", and
        // the dash keeps 5000 from passing as 500.
        if (afterCut) {
            resumed = request.range.rfind("bytes=" + std::to_string(keptAtCut) + "-", 0) == 0;
            afterCut = false;
        }
        // Comes after the test above, so that the cut request is not compared with its own length.
        // A further cut starts the comparison anew for the request that follows it.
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

// Null while there is no scene manager or no player's car yet, so it can be polled while a map is
// loading.
Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// Names of the objects a map's Scene document gives a camera: the preparation must remove them.
std::set<std::string> MapCameraNames(const SceneBundle& scene) {
    // Only names can be compared, since the document's entries are not the scene's objects. Any
    // camera in the played scene with one of these names therefore counts as one of the map's own.
    std::set<std::string> names;
    for (const SceneBundle::ObjectEntry& object : scene.Objects()) {
        for (const SceneBundle::ComponentEntry& component : object.components) {
            if (component.type == "Camera") {
                names.insert(object.name);
            }
        }
    }
    return names;
}

// One sample played through its description panel's Play button (the heavy-map warning answered
// Yes), driven on for a moment, and left through the in-game exit dialog; then the new map
// screen's clean-up. Figures: the scene active and prepared without the map's own cameras, the
// car at the spawn point (the one the spawn point names, if any), the protected copies, and the
// bundles gone once back in the menu.
void PlayOneSample(DownloadRun& run, std::string_view id, nlohmann::json& active, bool& carsAtSpawn, bool& released) {
    run.Select(id);
    run.PressInDescription(MapScreen::PlayName);
    // The message box also reports failures, and the wait below treats a visible one as such. The
    // warning must therefore be answered first, and only while no load is under way.
    if (run.selector->MainUi.panelAlert && run.selector->MainUi.panelAlert->ActiveSelf() &&
        !run.selector->NowMapLoading) {
        run.Press(run.selector->MainUi.panelAlert, MapScreen::PositiveName);
    }
    std::string sceneName;
    std::set<std::string> cameraNames;
    // The screen goes with the menu once the map activates.
    const Ref<MapSelectorManager> screen(run.selector);
    // The map screen may vanish during this wait, so it is tested through its Ref on each pass;
    // the plain pointer in `run` would be left dangling.
    run.driver.Until("playing " + std::string(id), [&] {
        if (screen != nullptr && screen->MainUi.panelAlert && screen->MainUi.panelAlert->ActiveSelf()) {
            throw std::runtime_error("playing " + std::string(id) +
                                     " failed: " + screen->alertallUi.Desctiption->GetText());
        }
        // Only a bundle with a scene document supplies the name. It is gathered here on every pass
        // because the bundles become known only as the load proceeds.
        for (const MapSelectorManager::OwnedBundle& owned : MapSelectorManager::ownedBundles) {
            if (owned.bundle->Scene() != nullptr) {
                sceneName = owned.bundle->RegisteredScene();
                cameraNames = MapCameraNames(*owned.bundle->Scene());
            }
        }
        return !sceneName.empty() && run.driver.ActiveScene() == sceneName && PlayerCar() != nullptr;
    });
    // The menu's objects are gone by now; both pointers are set again once the menu is back.
    run.selector = nullptr;
    run.loader = nullptr;
    run.driver.Frames(1.0);

    MapsInGameManager* preparer = MapsInGameManager::instance.Get();
    Transform* spawn = preparer != nullptr ? preparer->MainObjects.SpawnPoint.Get() : nullptr;
    bool camerasGone = true;
    for (Camera* camera : FindObjectsOfType<Camera>(true)) {
        camerasGone = camerasGone && !cameraNames.contains(camera->GetGameObject()->GetName());
    }
    active[std::string(id)] = run.driver.ActiveScene() == sceneName && spawn != nullptr && camerasGone;

    Tavik_CarControllerV3* car = PlayerCar();
    MenuInGame* menu = FindObjectOfType<MenuInGame>();
    bool atSpawn = false;
    if (car != nullptr && spawn != nullptr) {
        const Vector3 offset = car->GetTransform()->GetPosition() - spawn->GetPosition();
        const std::string named = MapsInGameManager::DefaultVehicleId(spawn->GetGameObject()->GetName());
        // Within one metre on the ground, with more room in height: an offset of 0.6 and 0.7 m
        // gives 0.92 and passes, 0.8 and 0.8 gives 1.13 and fails. A spawn point that names no car
        // accepts whichever was spawned; one that does needs the in-game menu to show that id as
        // selected.
        atSpawn = std::hypot(offset.x, offset.z) < 1.0f && std::abs(offset.y) < 2.0f &&
                  (named.empty() || (menu != nullptr && menu->selectedVehicleIndividualId == named));
    }
    // Joined over both samples, as `released` is below: one failure keeps the figure false
    // whatever the other sample does.
    carsAtSpawn = carsAtSpawn && atSpawn;
    if (id == ProtectedId) {
        // Checked while the map is being played, because the decoded copies are expected to be
        // gone after the return to the menu. Both bundles, resources and scene, need a copy on
        // disk.
        bool decrypted = MapSelectorManager::ownedBundles.size() == 2;
        for (const MapSelectorManager::OwnedBundle& owned : MapSelectorManager::ownedBundles) {
            std::error_code ec;
            decrypted = decrypted && !owned.decodedCopy.empty() && fs::is_regular_file(owned.decodedCopy, ec);
        }
        run.figures["protected_map_loaded"] = decrypted && active[std::string(id)].get<bool>();
    }

    // Holds the bundles beyond the manager's own list, so that they can still be asked after the
    // return whether they were unloaded. Sharing ownership does not spoil the check, which looks
    // at the loaded state and the live assets.
    std::vector<std::shared_ptr<ContentBundle>> bundles;
    for (const MapSelectorManager::OwnedBundle& owned : MapSelectorManager::ownedBundles) {
        bundles.push_back(owned.bundle);
    }
    run.driver.Press(Input::BackKey);
    if (menu == nullptr || !menu->IsAlertShown() || !menu->Positive) {
        throw std::runtime_error("Escape did not open the exit dialog on " + std::string(id));
    }
    run.driver.Click(*menu->Positive->GetGameObject());
    run.driver.Until("returning to the menu from " + std::string(id), [&] {
        MapSelectorManager* screen =
            run.driver.ActiveScene() == "menu" ? FindObjectOfType<MapSelectorManager>() : nullptr;
        // The clean-up runs as a routine of the new map screen; measuring before it ends would
        // report bundles and copies that are about to go.
        return screen != nullptr && !Routines::IsRunning(screen->bundleCleanup);
    });
    // Demanding two bundles keeps the check from passing on nothing: with an empty list the loop
    // below would find no fault.
    bool gone = bundles.size() == 2 && MapSelectorManager::ownedBundles.empty() &&
                ContentBundle::GetAllLoadedAssetBundles().empty() && !run.engine.Scenes().HasScene(sceneName);
    for (const std::shared_ptr<ContentBundle>& bundle : bundles) {
        gone = gone && !bundle->IsLoaded() && bundle->LiveAssetCount() == 0;
    }
    std::error_code ec;
    const fs::path decoded = MapSelectorManager::DecodedFolder();
    // A folder that does not exist is as good as an empty one.
    gone = gone && (!fs::exists(decoded, ec) || fs::is_empty(decoded, ec));
    released = released && gone;

    // The menu is a new scene: its map screen is found and opened again.
    run.driver.Until("waiting for the menu's map screen", [&] {
        Scene* scene = run.engine.Scenes().GetActiveScene();
        run.mapsButton = FindByName(*scene, MapScreen::MapsButtonName);
        return run.mapsButton != nullptr;
    });
    // The same wait as on the first visit, for the cover that takes the pointer while the menu
    // fades in.
    run.driver.Frames(1.5);
    run.loader = FindObjectOfType<MapLoaderManager>();
    run.selector = run.loader != nullptr ? run.loader->mapman.Get() : nullptr;
    if (run.selector == nullptr) {
        throw std::runtime_error("the menu has no map list after playing " + std::string(id));
    }
    run.OpenList("opening the map list after playing " + std::string(id));
}

// Both samples played in turn, the protected one with the samples' test key.
void PlayBothSamples(DownloadRun& run) {
    // Must be in place before the protected sample is opened; the plain one is played with it set
    // as well.
    MapBundleKey::SetKeyFile(run.samples / "test.key");
    nlohmann::json active = nlohmann::json::object();
    bool carsAtSpawn = true;
    bool released = true;
    for (std::string_view id : {PlainId, ProtectedId}) {
        PlayOneSample(run, id, active, carsAtSpawn, released);
    }
    run.figures["map_scene_active"] = active;
    run.figures["car_spawned_at_spawn_point"] = carsAtSpawn;
    run.figures["bundles_released_on_menu"] = released;
}

// The plain sample deleted through its description panel and the message box; reopening the list
// still shows it, not downloaded.
void DeleteOneMap(DownloadRun& run) {
    run.Select(PlainId);
    run.PressInDescription(MapScreen::DeleteName);
    run.Press(run.selector->MainUi.panelAlert, MapScreen::PositiveName);
    const fs::path folder = MapStorage::GetMapDirectory(MapDownloadCache::PersistentRoot(), PlainId);
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling link left behind would count as
    // still there. The default of -1 tells a flag that was never written from the 0 that deleting
    // must store.
    const bool gone = !fs::exists(fs::symlink_status(folder, ec)) &&
                      Prefs::GetInt(MapKeys::Downloaded(PlainId), -1) == 0 &&
                      run.RequireTile(PlainId).stateMap == DataMapUi::State::NotDownloaded;
    run.PressInDescription(MapScreen::CloseName);
    GameObject* back = run.loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject();
    run.driver.Click(*back);
    run.driver.Frames(0.2);
    run.OpenList("opening the map list after deleting");
    // `gone` was taken before the list was reopened; the tile states are read afterwards, so the
    // deletion must survive a reload. The protected sample must still be installed, which shows
    // that only the chosen map was removed.
    run.figures["deleted_map_gone"] = gone && run.RequireTile(PlainId).stateMap == DataMapUi::State::NotDownloaded &&
                                      run.RequireTile(ProtectedId).stateMap == DataMapUi::State::Downloaded;
    // Closes the list, since the next step begins by clicking the menu's maps button.
    run.driver.Click(*back);
    run.driver.Frames(0.2);
}

// Without the server: the list again, from the pointer, shows the maps on the device.
void ListOffline(DownloadRun& run) {
    run.server.Stop();
    GameObject* back = run.loader->MainUi.UiCam->GetTransform()->Find(MapScreen::BackName)->GetGameObject();
    run.driver.Click(*run.mapsButton);
    // OpenList is not used here, because it would be content with any tiles. The error flag is
    // what proves that the list was tried without a server.
    run.driver.Until("opening the map list offline", [&] { return Settled(*run.loader) && run.loader->error; });
    run.driver.Frames(0.2);
    nlohmann::json offlineTiles = nlohmann::json::array();
    for (DataMapUi* tile : Tiles(*run.loader)) {
        offlineTiles.push_back(tile->values.IndividualId);
    }
    // Records what was shown without judging it. Of the two samples only the protected one is
    // still installed at this point.
    run.figures["offline_listing"] = {{"status", run.loader->StatusText()}, {"tiles", offlineTiles}};
    run.driver.Click(*back);
    run.driver.Frames(0.2);
}

// The data folder keeps no sample map afterwards.
void RemoveSamples() {
    // Includes the plain sample although its folder is already gone: its Downloaded key still
    // holds the 0 that deleting left, and its version key may remain.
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
    // Local to this function, so it outlives every step that refers to it through `run`. Start
    // answers with an empty text on success and the reason otherwise.
    mapserver::MapServer server(options);
    if (const std::string why = server.Start(); !why.empty()) {
        throw std::runtime_error("the map server could not start: " + why);
    }
    // Has to come before the game starts, so that the menu's requests go to this server from the
    // first one on.
    ServiceEndpoints::UseServerRoot(server.BaseUrl());

    ScenarioDriver driver(engine, "download scenario", context.seconds.value_or(LimitSeconds));
    Prefs::SetInt("DRP_Controls", 4);
    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    // Fills the first four members in the order they are declared, and the others keep their
    // defaults. Reordering the members of DownloadRun would break this line.
    DownloadRun run{engine, driver, server, options.root};
    OpenMapList(run);
    QueueBothSamples(run);
    WaitForDownloads(run);
    PlayBothSamples(run);
    // Follows the playing, which needs both maps installed, and precedes the offline list, which
    // is then left with one installed sample and one deleted.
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
