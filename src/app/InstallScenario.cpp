/*
 * Takes the map installer through the menu as a player would, with a scripted file picker giving
 * the answers. A sample archive is installed and looked for in the list, a set of hostile archives
 * is offered through the same button, and the sample map is then played. Disk effects are judged
 * by comparing sets of file names from FilesBelow, so each snapshot has to be taken at its exact
 * place between the steps. The first snapshot also decides at the end which maps are removed
 * again.
 */
#include "app/InstallScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/ScenarioSamples.h"
#include "app/Scenarios.h"
#include "mapkit/MapArchive.h"
#include "maps/AdditionalMaps.h"
#include "maps/DataMapUi.h"
#include "maps/MapInstaller.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapSelectorManager.h"
#include "maps/MapStorage.h"
#include "maps/MapsInGameManager.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ob::app {

namespace {

constexpr double LimitSeconds = 300.0;
constexpr std::string_view SampleArchive = "tests/data/maps/sample_plain.zip";
constexpr std::string_view SampleName = "Sample proving ground";
// Created below the watched root for the hostile archives and removed at the end of the run.
constexpr std::string_view ArchivesFolder = "install-scenario-archives";
constexpr std::string_view SampleScene = "SamplePlain";
constexpr std::string_view SpawnPointName = "spawn_point";
constexpr double PlayLimitSeconds = 60.0; // game time the map may take to open
constexpr float SpawnToleranceMetres = 1.0f;
// A game version no build reaches, for the hostile archive of a map that needs a newer game.
constexpr std::string_view NewerGame = "999.0";

// With the error-code overload a path that cannot be examined counts as no match instead of
// throwing.
fs::path FindSampleArchive() {
    std::error_code ec;
    return ScenarioSamples::Find(
        SampleArchive, [&](const fs::path& candidate) { return fs::is_regular_file(candidate, ec); },
        "the sample archive was");
}

using ScenarioSamples::FindByName;

// Searches depth first and returns the first match in child order, so a match nested in an earlier
// child wins over a later direct child. The parent itself is not tested; null means nothing was
// found.
Transform* FindBelow(Transform& parent, std::string_view name) {
    for (Transform* child : parent.Children()) {
        if (child->GetGameObject()->GetName() == name) {
            return child;
        }
        if (Transform* found = FindBelow(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Finds the name at any depth, and throws where FindBelow would return null, so callers can click
// the result directly.
GameObject& Child(GameObject& parent, std::string_view name) {
    Transform* found = FindBelow(*parent.GetTransform(), name);
    if (found == nullptr) {
        throw std::runtime_error("the map screen has no " + std::string(name));
    }
    return *found->GetGameObject();
}

Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// The list counts as ready only when neither the gate nor the load routine is running.
bool Settled(const MapLoaderManager& loader) {
    return !Routines::IsRunning(loader.gateRoutine) && !Routines::IsRunning(loader.loadRoutine);
}

// Every file below `folder` (links as files), relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    // A sorted set, so two snapshots can be compared with == whatever order the disk lists files
    // in. Folders are left out, and a folder that does not exist gives an empty set.
    std::set<std::string> out;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(folder, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
        // The link test comes first because is_directory follows links, and a link to a folder
        // would otherwise be dropped as a folder.
        if (it->is_symlink(code) || !it->is_directory(code)) {
            out.insert(fs::relative(it->path(), folder, code).string());
        }
    }
    return out;
}

nlohmann::json RunInstall(ScenarioContext& context) {
    Engine& engine = context.engine;
    const fs::path archive = FindSampleArchive();
    const fs::path data = engine.Options().dataDir;
    const fs::path cache = engine.Options().cacheDir;
    if (data.empty()) {
        throw std::runtime_error("the install scenario needs a data folder");
    }
    // The folder watched for stray files. When data and cache lie side by side it is their common
    // parent, so a file that lands in the cache or next to either is seen too; otherwise it is the
    // data folder alone.
    const fs::path root = MapStorage::NormalPath(!cache.empty() && MapStorage::NormalPath(cache).parent_path() ==
                                                                       MapStorage::NormalPath(data).parent_path()
                                                     ? MapStorage::NormalPath(data).parent_path()
                                                     : data);
    // Normalised because outsideMaps compares it as a text prefix.
    const fs::path customMaps = MapStorage::NormalPath(data / MapStorage::CustomMapsFolder);

    auto owned = std::make_unique<ScriptedFilePicker>();
    // Ownership passes to FilePicker on the next line. This raw pointer is for giving answers and
    // must not be used after the picker is taken out at the end.
    ScriptedFilePicker* picker = owned.get();
    FilePicker::Install(std::move(owned));

    ScenarioDriver driver(engine, "install scenario", context.seconds.value_or(LimitSeconds));
    Prefs::SetInt("DRP_Controls", 4);
    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    GameObject* mapsButton = nullptr;
    driver.Until("waiting for the menu", [&] {
        Scene* active = engine.Scenes().GetActiveScene();
        // Looked up only while the menu is the active scene, which also keeps a null scene from
        // being dereferenced.
        mapsButton = driver.ActiveScene() == "menu" ? FindByName(*active, MapScreen::MapsButtonName) : nullptr;
        return mapsButton != nullptr;
    });
    driver.Frames(1.5); // the menu's cover fades
    MapLoaderManager* loader = FindObjectOfType<MapLoaderManager>();
    AdditionalMaps* panel = FindObjectOfType<AdditionalMaps>();
    if (loader == nullptr || panel == nullptr) {
        throw std::runtime_error("the menu has no map list with its additional-maps panel");
    }
    driver.Click(*mapsButton);
    driver.Until("loading the map list", [&] { return Settled(*loader); });
    GameObject& screen = *loader->MainUi.UiCam.Get();
    driver.Click(Child(screen, AdditionalMaps::OpenButtonName));
    // The animation has to end as well, so the install button stands still when it is clicked.
    driver.Until("opening the additional-maps panel", [&] { return panel->isOpen && !panel->isAnimating; });
    GameObject& installButton = Child(screen, AdditionalMaps::InstallButtonName);
    MapSelectorManager& selector = *loader->mapman.Get();

    // One archive through the panel's button; the notice it ended with.
    const auto offer = [&](const fs::path& file, const std::string& what) {
        // The answer is set before the click, because the click is what asks the picker for a
        // file.
        picker->Answer(file);
        driver.Click(installButton);
        // Waits for the end of the installation and for its notice, since the text is read on the
        // next line.
        driver.Until(what, [&] { return !panel->installing && selector.MainUi.panelAlert->ActiveSelf(); });
        const std::string notice = selector.alertallUi.Desctiption->GetText();
        // Dismissed so that the next offer cannot take this notice for its own.
        driver.Click(*selector.alertallUi.PositiveButton->GetGameObject());
        driver.Frames(0.1);
        return notice;
    };
    // The notice may be in either language, so both failure openings are tested.
    const auto isFailure = [](const std::string& notice) {
        return notice.starts_with(MapInstaller::FailedEn) || notice.starts_with(MapInstaller::FailedRu);
    };

    // Taken before the first installation; the clean-up at the end also uses it to tell old maps
    // from new ones.
    const std::set<std::string> mapsBefore = FilesBelow(customMaps);
    const std::string sampleNotice = offer(archive, "installing the sample archive");
    // A notice without a failure is not enough: the maps folder must also hold more files than
    // before.
    const bool installed = !isFailure(sampleNotice) && FilesBelow(customMaps).size() > mapsBefore.size();
    driver.Frames(0.2);
    bool listed = false;
    for (Transform* child : loader->MainUi.Content->Children()) {
        const auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
        // The tile must be a custom map, carry the sample's English name and be visible, so a
        // hidden tile does not count as listed.
        listed = listed || (tile != nullptr && tile->values.CustomMap && tile->values.NameMapEn == SampleName &&
                            child->GetGameObject()->ActiveInHierarchy());
    }

    // The hostile set, each through the same button.
    const fs::path archives = root / ArchivesFolder;
    std::vector<mapkit::HostileArchive> hostile;
    std::string error;
    if (!mapkit::WriteHostileArchives(archives, NewerGame, hostile, error)) {
        throw std::runtime_error("the hostile archives could not be written: " + error);
    }
    const auto outsideMaps = [&] {
        std::set<std::string> files;
        for (const std::string& file : FilesBelow(root)) {
            // The added slash keeps a neighbouring folder whose name merely begins the same from
            // passing as the maps folder.
            if (!MapStorage::NormalPath(root / file).string().starts_with(customMaps.string() + "/")) {
                files.insert(file);
            }
        }
        return files;
    };
    // Taken after the hostile archives are written, so they do not count as stray files
    // themselves.
    const std::set<std::string> before = outsideMaps();
    // Taken after the sample is installed, so that only changes made by the hostile set show.
    const std::set<std::string> mapsAfterSample = FilesBelow(customMaps);
    int refused = 0;
    for (const mapkit::HostileArchive& item : hostile) {
        // Counts failure notices; the set is fully refused when this equals the number of
        // archives.
        refused += isFailure(offer(item.path, "offering the hostile archive " + item.name)) ? 1 : 0;
    }
    int gained = 0;
    for (const std::string& file : outsideMaps()) {
        gained += before.contains(file) ? 0 : 1;
    }
    // Anything still in the staging folder counts, with no earlier snapshot to excuse it.
    gained += int(FilesBelow(data / MapInstaller::InstallTempFolder).size());
    // An absolute path that the snapshots of `root` do not cover, so it is tested by itself.
    gained += fs::exists("/x/Resource") ? 1 : 0;
    const bool mapsUnchanged = FilesBelow(customMaps) == mapsAfterSample;

    // Play: the installed map's tile, then the screen's Play; its scene active and prepared, the car
    // at the map's spawn point.
    bool loaded = false;
    DataMapUi* sampleTile = nullptr;
    for (Transform* child : loader->MainUi.Content->Children()) {
        auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
        if (tile != nullptr && tile->values.CustomMap && tile->values.NameMapEn == SampleName) {
            sampleTile = tile;
        }
    }
    // A missing tile or button leaves `loaded` false instead of throwing, so the other results are
    // still reported.
    if (sampleTile != nullptr && sampleTile->uiMap.buttonMainPress && selector.buttonPlay) {
        driver.Click(*sampleTile->uiMap.buttonMainPress->GetGameObject());
        driver.Frames(0.2);
        driver.Click(*selector.buttonPlay->GetGameObject());
        // An active scene is not enough: the map must also be marked as prepared and the player's
        // car must exist.
        const auto prepared = [&] {
            Scene* active = engine.Scenes().GetActiveScene();
            MapsInGameManager* preparer = MapsInGameManager::instance.Get();
            return active != nullptr && active->GetName() == SampleScene && preparer != nullptr &&
                   preparer->preparedScene != 0 && PlayerCar() != nullptr;
        };
        // The result is tested here, so a map that does not open in time gives false and the
        // clean-up below still runs.
        if (driver.WaitFor(PlayLimitSeconds, prepared)) {
            driver.Frames(0.5);
            GameObject* spawn = GameObject::Find(std::string(SpawnPointName));
            Tavik_CarControllerV3* car = PlayerCar();
            if (spawn != nullptr && car != nullptr) {
                const Vector3 offset = car->GetTransform()->GetPosition() - spawn->GetTransform()->GetPosition();
                // Height is ignored: offsets of 0.6 and 0.7 m make about 0.92 m and pass, 0.8 and
                // 0.8 m make about 1.13 m and fail.
                loaded = std::hypot(offset.x, offset.z) < SpawnToleranceMetres;
            }
        }
    }

    // Leaves the data folder as the scenario found it.
    std::error_code ec;
    fs::remove_all(archives, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(customMaps, ec)) {
        const std::string first = entry.path().filename().string();
        bool added = true;
        for (const std::string& file : mapsBefore) {
            // An entry is old if any file in the first snapshot lies below it. With "Old/a.txt" in
            // that snapshot, the folder "Old" stays and a folder "New" is deleted.
            added = added && !file.starts_with(first + "/");
        }
        if (added) {
            MapStorage::DeleteMap(MapStorage::GetCustomMapDirectory(data, entry.path()));
        }
    }
    FilePicker::Install(nullptr);

    return nlohmann::json{{"scenario", "install"},
                          {"installed", installed},
                          {"listed", listed},
                          {"loaded", loaded},
                          {"hostile_archives", hostile.size()},
                          {"hostile_refused", refused},
                          {"custom_maps_unchanged_by_hostile_set", mapsUnchanged},
                          {"files_outside_maps_folder", gained}};
}

} // namespace

void RegisterInstallScenario() { Scenarios::Register("install", RunInstall); }

} // namespace ob::app
