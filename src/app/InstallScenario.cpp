#include "app/InstallScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "mapkit/MapArchive.h"
#include "maps/AdditionalMaps.h"
#include "maps/DataMapUi.h"
#include "maps/MapInstaller.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "maps/MapStorage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/ui/FilePicker.h"
#include "platform/ui/Text.h"

#include <nlohmann/json.hpp>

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
constexpr int SearchLevels = 4; // folders above the start to look in
constexpr std::string_view ArchivesFolder = "install-scenario-archives";
// A game version no build reaches, for the hostile archive of a map that needs a newer game.
constexpr std::string_view NewerGame = "999.0";

fs::path FindSampleArchive() {
    std::vector<fs::path> starts = {fs::current_path()};
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        starts.push_back(self.parent_path());
    }
    for (fs::path at : starts) {
        for (int level = 0; level <= SearchLevels && !at.empty(); ++level) {
            if (fs::is_regular_file(at / SampleArchive, ec)) {
                return at / SampleArchive;
            }
            if (at == at.parent_path()) {
                break;
            }
            at = at.parent_path();
        }
    }
    throw std::runtime_error("the sample archive (tests/data/maps/sample_plain.zip of the source tree) was not "
                             "found from the working folder or the program's folder");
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

GameObject& Child(GameObject& parent, std::string_view name) {
    Transform* found = FindBelow(*parent.GetTransform(), name);
    if (found == nullptr) {
        throw std::runtime_error("the map screen has no " + std::string(name));
    }
    return *found->GetGameObject();
}

bool Settled(const MapLoaderManager& loader) {
    return !Routines::IsRunning(loader.gateRoutine) && !Routines::IsRunning(loader.loadRoutine);
}

// Every file below `folder` (links as files), relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code code;
    for (auto it = fs::recursive_directory_iterator(folder, code); !code && it != fs::recursive_directory_iterator();
         it.increment(code)) {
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
    const fs::path root = MapStorage::NormalPath(!cache.empty() && MapStorage::NormalPath(cache).parent_path() ==
                                                                       MapStorage::NormalPath(data).parent_path()
                                                     ? MapStorage::NormalPath(data).parent_path()
                                                     : data);
    const fs::path customMaps = MapStorage::NormalPath(data / MapStorage::CustomMapsFolder);

    auto owned = std::make_unique<ScriptedFilePicker>();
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
    driver.Until("opening the additional-maps panel", [&] { return panel->isOpen && !panel->isAnimating; });
    GameObject& installButton = Child(screen, AdditionalMaps::InstallButtonName);
    GameObject& ok = Child(screen, AdditionalMaps::NoticeOkName);

    // One archive through the panel's button; the notice it ended with.
    const auto offer = [&](const fs::path& file, const std::string& what) {
        picker->Answer(file);
        driver.Click(installButton);
        driver.Until(what, [&] { return !panel->installing && panel->noticePanel->ActiveSelf(); });
        const std::string notice = panel->noticeText->GetText();
        driver.Click(ok);
        driver.Frames(0.1);
        return notice;
    };
    const auto isFailure = [](const std::string& notice) {
        return notice.starts_with(MapInstaller::FailedEn) || notice.starts_with(MapInstaller::FailedRu);
    };

    const std::set<std::string> mapsBefore = FilesBelow(customMaps);
    const std::string sampleNotice = offer(archive, "installing the sample archive");
    const bool installed = !isFailure(sampleNotice) && FilesBelow(customMaps).size() > mapsBefore.size();
    driver.Frames(0.2);
    bool listed = false;
    for (Transform* child : loader->MainUi.Content->Children()) {
        const auto* tile = child->GetGameObject()->GetComponent<DataMapUi>();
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
            if (!MapStorage::NormalPath(root / file).string().starts_with(customMaps.string() + "/")) {
                files.insert(file);
            }
        }
        return files;
    };
    const std::set<std::string> before = outsideMaps();
    const std::set<std::string> mapsAfterSample = FilesBelow(customMaps);
    int refused = 0;
    for (const mapkit::HostileArchive& item : hostile) {
        refused += isFailure(offer(item.path, "offering the hostile archive " + item.name)) ? 1 : 0;
    }
    int gained = 0;
    for (const std::string& file : outsideMaps()) {
        gained += before.contains(file) ? 0 : 1;
    }
    gained += int(FilesBelow(data / MapInstaller::InstallTempFolder).size());
    gained += fs::exists("/x/Resource") ? 1 : 0;
    const bool mapsUnchanged = FilesBelow(customMaps) == mapsAfterSample;

    // Leaves the data folder as the scenario found it.
    std::error_code ec;
    fs::remove_all(archives, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(customMaps, ec)) {
        const std::string first = entry.path().filename().string();
        bool added = true;
        for (const std::string& file : mapsBefore) {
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
                          {"loaded", false},
                          {"hostile_archives", hostile.size()},
                          {"hostile_refused", refused},
                          {"custom_maps_unchanged_by_hostile_set", mapsUnchanged},
                          {"files_outside_maps_folder", gained}};
}

} // namespace

void RegisterInstallScenario() { Scenarios::Register("install", RunInstall); }

} // namespace ob::app
