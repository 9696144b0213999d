// The Play path of the map screen: the heavy-map warning, the folder checks, decrypting protected
// bundles into the cache, loading both bundles and the map's scene, and the lifetime of the loaded
// bundles and their decrypted copies.
#include "maps/MapSelectorManager.h"

#include "core/GameState.h"
#include "maps/MapBundleKey.h"
#include "maps/MapKeys.h"
#include "maps/MapStorage.h"
#include "platform/bundle/ContentBundle.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/input/DevicePlatform.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

#include <fmt/format.h>

#include <cmath>
#include <system_error>

namespace fs = std::filesystem;

// Static, because loaded bundles must outlast the screen that loaded them. LoadBundle adds an
// entry when a load completes. StopPlayPasses leaves the list alone while a map scene is being
// activated, and the next StartPlayPasses frees what remains through BundleUnload.
std::vector<MapSelectorManager::OwnedBundle> MapSelectorManager::ownedBundles;
// Set by the first StartPlayPasses so that later screens skip the sweep of the decoded folder,
// where a file may by then back a bundle still held in ownedBundles.
bool MapSelectorManager::checkedTemporaryFiles = false;

namespace {

// The quitting hook, held once however many map screens were made.
ob::SignalConnection& QuittingHook() {
    static ob::SignalConnection connection;
    return connection;
}

// "{0:0}": the nearest whole number, halves away from zero.
std::string LoadingPercentText(float percent) { return fmt::format("{}%", static_cast<long>(std::lround(percent))); }

// Records a bundle together with the decrypted file it was loaded from, so both are released
// together. A bundle already in the list keeps its first entry, which prevents it from being
// unloaded twice.
void OwnBundle(const std::shared_ptr<ob::ContentBundle>& bundle, const fs::path& decodedCopy) {
    for (const MapSelectorManager::OwnedBundle& owned : MapSelectorManager::ownedBundles) {
        if (owned.bundle == bundle) {
            return;
        }
    }
    MapSelectorManager::ownedBundles.push_back({bundle, decodedCopy});
}

// Deletes a decrypted copy once its task has ended, looking again each frame until then.
void DeleteWhenDecoded(const fs::path& path, const ob::Task<std::string>& task) {
    if (task.IsDone()) {
        MapSelectorManager::DeleteDecodedFile(path);
        return;
    }
    // Path and task are captured by value and nothing of the screen is touched, so the polling can
    // go on after the screen is gone.
    ob::MainThreadDispatcher::Post([path, task] { DeleteWhenDecoded(path, task); });
}

} // namespace

// Either starts the load or shows the heavy-map warning. Both answers to the warning come back
// here, and by then the stored key makes startNow true, so the second pass loads the map.
// NowMapLoading blocks further presses in the meantime.
void MapSelectorManager::PlayButton() {
    if (NowMapLoading || nowselected == nullptr) {
        return;
    }
    const DataMapUi& map = *nowselected;
    const std::string alertKey = MapKeys::AlertPowerful(map.values.IndividualId);
    const int viewDistance = GameState::Settings().ViewDistance;
    const int memoryMB = ob::DevicePlatform::Current().SystemMemorySize();
    // A heavy map not yet warned about starts directly only if the view distance is at most
    // HeavyMapViewDistance and, in addition, the device has PowerfulMemoryMB or the distance is at
    // most LowViewDistance. A strong phone set above HeavyMapViewDistance is therefore still
    // asked.
    const bool startNow =
        !map.values.ForPowerfulPhone || ob::Prefs::GetInt(alertKey, 0) != 0 ||
        (viewDistance <= HeavyMapViewDistance && (memoryMB >= PowerfulMemoryMB || viewDistance <= LowViewDistance));
    if (startNow) {
        NowMapLoading = true;
        StartLoadSceneCorutine();
        return;
    }
    // Stored before the answer, so the warning shows once per map whatever the player does.
    ob::Prefs::SetInt(alertKey, 1);
    ob::Prefs::Save();
    ShowAlert(
        true, std::string(PowerfulRu), std::string(PowerfulEn), std::string(YesRu), std::string(NoRu),
        std::string(YesEn), std::string(NoEn), [this] { ChangeCameraFarAndPlay(); }, false, nullptr,
        [this] {
            CloseAlert();
            PlayButton();
        });
}

// The "yes" answer: lowers the view distance to suit the device's memory, then resumes Play.
// viewDistance is a reference into the live settings, so the change applies at once, and the Prefs
// write keeps it for later runs.
void MapSelectorManager::ChangeCameraFarAndPlay() {
    int& viewDistance = GameState::Settings().ViewDistance;
    if (ob::DevicePlatform::Current().SystemMemorySize() < PowerfulMemoryMB) {
        viewDistance = LowViewDistance;
    } else if (viewDistance > HeavyMapViewDistance) {
        viewDistance = HeavyMapViewDistance;
    }
    ob::Prefs::SetInt(ViewDistanceKey, viewDistance);
    ob::Prefs::Save();
    CloseAlert();
    PlayButton();
}

void MapSelectorManager::StartLoadSceneCorutine() { StartRoutine(StartLoadScene(nowselected)); }

// Checks that the map can be loaded and hands its folder to LoadBundlesAsync. The tile is held by
// a Ref that can turn null across a wait, so it is tested again after the delay. The checks run
// from cheap to specific, and the first one that fails shows its alert and ends the routine.
ob::Routine MapSelectorManager::StartLoadScene(ob::Ref<DataMapUi> map) {
    if (map == nullptr) {
        NowMapLoading = false;
        co_return;
    }
    StateChange(*map, DataMapUi::State::LoadingScene);
    UpdateTextLoadingMap(0.0f, *map);
    ZeroValuesLoadingScene();
    co_await ob::WaitRealSeconds{StartDelaySeconds};
    if (map == nullptr) {
        NowMapLoading = false;
        co_return;
    }
    fs::path folder;
    // The path helpers can throw on a bad id or path. Catching here turns that into an alert with
    // the details instead of letting it escape the routine.
    try {
        const DataMapUi::valuesThisMap& values = map->values;
        if (values.CustomMap && IsWrongPlatformMap(*map)) {
            // The code 0 is not shown: for a custom map built for the other platform,
            // ShowMapLoadError picks the platform text instead.
            ShowMapLoadError(map.Get(), 0);
            co_return;
        }
        const fs::path root = PersistentRoot();
        folder =
            values.CustomMap
                ? MapStorage::GetCustomMapDirectory(root, root / MapStorage::CustomMapsFolder / values.CustomMapPath)
                : MapStorage::GetMapDirectory(root, values.IndividualId);
        std::error_code ec;
        // The error_code overloads do not throw. A folder that cannot be examined gives false and
        // is reported as missing, as are the two files below.
        if (!fs::is_directory(folder, ec)) {
            ShowAlert(false, std::string(FolderMissingRu), std::string(FolderMissingEn), std::string(OkRu), "",
                      std::string(OkEn), "", nullptr, true, map.Get());
            co_return;
        }
        if (!fs::is_regular_file(folder / MapStorage::ResourceFileName, ec)) {
            ShowAlert(false, std::string(ResourceMissingRu), std::string(ResourceMissingEn), std::string(OkRu), "",
                      std::string(OkEn), "", nullptr, true, map.Get());
            co_return;
        }
        if (!fs::is_regular_file(folder / MapStorage::SceneFileName, ec)) {
            ShowAlert(false, std::string(SceneMissingRu), std::string(SceneMissingEn), std::string(OkRu), "",
                      std::string(OkEn), "", nullptr, true, map.Get());
            co_return;
        }
    } catch (const std::exception& e) {
        ShowAlert(false, std::string(DetailsRu) + e.what(), std::string(DetailsEn) + e.what(), std::string(OkRu), "",
                  std::string(OkEn), "", nullptr, true, map.Get());
        co_return;
    }
    co_await LoadBundlesAsync(folder, map);
}

ob::Routine MapSelectorManager::LoadBundlesAsync(fs::path folder, ob::Ref<DataMapUi> map) {
    // The bundles of the map played before must be gone first: a scene of the same name, or the
    // same Resource items, would otherwise clash with this map's.
    while (ob::Routines::IsRunning(bundleCleanup)) {
        co_await ob::WaitNextFrame{};
    }
    // A routine has no return value here, so the result comes back through a shared slot. It stays
    // null on every early exit of LoadBundle, which shows its own alert unless the tile was
    // already gone, so the caller just stops.
    auto resource = std::make_shared<std::shared_ptr<ob::ContentBundle>>();
    co_await LoadBundle(folder, map, std::string(MapStorage::ResourceFileName), ResourceErrorCode, 0.0f, resource);
    if (*resource == nullptr) {
        co_return;
    }
    // The Scene bundle is requested only after the Resource bundle has loaded. Its progress is
    // shifted by SceneBundleOffset so the bar carries on instead of starting again from zero.
    auto scene = std::make_shared<std::shared_ptr<ob::ContentBundle>>();
    co_await LoadBundle(folder, map, std::string(MapStorage::SceneFileName), SceneErrorCode, SceneBundleOffset, scene);
    if (*scene != nullptr) {
        co_await LoadSceneFromBundle(map, *scene);
    }
}

// Loads one of the map's two bundles and puts it in out. A protected file is first decrypted on
// the task pool to a temporary copy, and the bundle is then loaded from that copy. Ownership of
// bundle and copy passes to ownedBundles in the completion callback, not at the end of this
// routine.
ob::Routine MapSelectorManager::LoadBundle(fs::path folder, ob::Ref<DataMapUi> map, std::string name, int errorCode,
                                           float offset, std::shared_ptr<std::shared_ptr<ob::ContentBundle>> out) {
    if (map == nullptr) {
        co_return;
    }
    const fs::path source = folder / name;
    const bool resourceFile = name == MapStorage::ResourceFileName;
    fs::path decoded;
    if (map->values.UseProtect) {
        const std::optional<MapBundleKey::Key> key = MapBundleKey::Get();
        std::error_code ec;
        const fs::path decodedFolder = DecodedFolder();
        if (key && !decodedFolder.empty()) {
            fs::create_directories(decodedFolder, ec);
        }
        if (!key || decodedFolder.empty() || ec) {
            if (key) {
                ob::Log::Error("Maps", "the decrypted-map folder cannot be made: {}", ec.message());
            }
            ShowMapLoadError(map.Get(), errorCode);
            co_return;
        }
        // A random name gives each decryption its own file, so a new attempt does not write over a
        // copy that an earlier one still uses or is about to delete.
        decoded = decodedFolder / ob::Crypto::RandomHexId();
        const std::uint64_t cap = maxDecodedBytes;
        // Everything the task needs is captured by value, because it runs on another thread and
        // can outlive this routine and the screen. It returns the error text, with an empty string
        // meaning success.
        ob::Task<std::string> task = ob::TaskPool::Instance().Run(
            [source, decoded, key = *key, lifetime = bundleLifetime.get_token(), cap](std::stop_token own) {
                // Either the screen going or the pool stopping ends the decryption.
                std::stop_source both;
                // A stop_callback runs at once if its token is already stopped, so a screen that
                // closed before the task began still cancels it.
                std::stop_callback byScreen(lifetime, [&both] { both.request_stop(); });
                std::stop_callback byPool(own, [&both] { both.request_stop(); });
                return DecodeToFile(source, decoded, key.key, key.iv, both.get_token(), cap);
            });
        // Registered while the decryption runs, so that StopPlayPasses can arrange the file's
        // deletion if the screen closes. The entry is removed once the task has ended, since from
        // then on this routine or the load callback takes care of the file.
        preparingFiles[decoded] = task;
        // Polled once per frame so the main thread keeps drawing while the file is decrypted.
        while (!task.IsDone()) {
            co_await ob::WaitNextFrame{};
        }
        preparingFiles.erase(decoded);
        std::string failure;
        // TakeResult can throw where the task did. Both kinds of failure end up in the same string
        // and are handled once below.
        try {
            failure = task.TakeResult();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            ob::Log::Error("Maps", "{} of map \"{}\" could not be decrypted: {}", name, map->values.IndividualId,
                           failure);
            DeleteDecodedFile(decoded);
            ShowMapLoadError(map.Get(), errorCode);
            co_return;
        }
    }

    const ob::ContentBundle::Kind expected =
        resourceFile ? ob::ContentBundle::Kind::Resource : ob::ContentBundle::Kind::Scene;
    std::shared_ptr<ob::ContentBundleRequest> request =
        ob::ContentBundle::LoadFromFileAsync(decoded.empty() ? source : decoded);
    ob::Ref<MapSelectorManager> self(this);
    // Cleanup hangs on the request and not on the loop below, so it does not depend on this
    // routine still running when the load ends. A bundle of the right kind with the screen alive
    // is recorded and keeps its copy. Each other outcome unloads whatever was loaded and falls
    // through to delete the copy.
    request->OnCompleted([self, decoded, expected](ob::AsyncOperation& operation) {
        const auto& done = static_cast<ob::ContentBundleRequest&>(operation);
        const std::shared_ptr<ob::ContentBundle>& bundle = done.Bundle();
        if (bundle != nullptr && bundle->GetKind() != expected) {
            // A Scene where the Resource belongs, or the other way round, is as good as none.
            bundle->Unload(true);
        } else if (bundle != nullptr && self != nullptr) {
            OwnBundle(bundle, decoded);
            return;
        } else if (bundle != nullptr) {
            bundle->Unload(true);
        }
        // For an unprotected map decoded is empty and this does nothing, so the installed file is
        // not touched.
        DeleteDecodedFile(decoded);
    });
    while (!request->IsDone()) {
        if (map != nullptr) {
            UpdateTextLoadingMap(BundleShare * request->Progress() + offset, *map);
        }
        co_await ob::WaitNextFrame{};
    }
    const std::shared_ptr<ob::ContentBundle>& bundle = request->Bundle();
    // The IsLoaded test catches a bundle of the wrong kind: the request still holds it, but the
    // callback above has unloaded it.
    if (bundle == nullptr || !bundle->IsLoaded()) {
        ob::Log::Error("Maps", "{} of map \"{}\" did not load: {}", name,
                       map != nullptr ? map->values.IndividualId : "",
                       request->Error().empty() ? "it is not a " + name + " bundle" : request->Error());
        // A Resource file that fails to load reports ResourceMissingCode, whereas a failed
        // decryption of the same file reports the errorCode passed in.
        ShowMapLoadError(map.Get(), resourceFile ? ResourceMissingCode : errorCode);
        co_return;
    }
    UpdateTextLoadingMap(BundleShare + offset, *map);
    *out = bundle;
}

ob::Routine MapSelectorManager::LoadSceneFromBundle(ob::Ref<DataMapUi> map,
                                                    std::shared_ptr<ob::ContentBundle> sceneBundle) {
    // The path list only serves to tell whether the bundle has any scene. The scene actually
    // loaded is named by RegisteredScene.
    const std::vector<std::string> paths = sceneBundle->GetAllScenePaths();
    if (paths.empty()) {
        ShowAlert(false, std::string(NoScenesRu), std::string(NoScenesEn), std::string(OkRu), "", std::string(OkEn), "",
                  nullptr, true, map.Get());
        co_return;
    }
    co_await AsyncLoad(sceneBundle->RegisteredScene(), map);
}

// Loads the scene in the background and holds back its activation until progress reaches
// ActivationProgress and a short delay has passed. An empty name or a refused request ends in the
// load error alert.
ob::Routine MapSelectorManager::AsyncLoad(std::string sceneName, ob::Ref<DataMapUi> map) {
    std::shared_ptr<ob::AsyncOperation> load =
        sceneName.empty() ? nullptr : ob::Engine::Instance().Scenes().LoadSceneAsync(sceneName);
    if (load == nullptr) {
        ShowMapLoadError(map.Get(), SceneErrorCode);
        co_return;
    }
    load->SetAllowSceneActivation(false);
    while (!load->IsDone()) {
        if (map != nullptr) {
            UpdateTextLoadingMap(SceneLoadOffset + SceneLoadShare * load->Progress(), *map);
        }
        if (load->Progress() >= ActivationProgress && !activatingScene) {
            co_await ob::WaitRealSeconds{ActivationDelaySeconds};
            // Set before activation is allowed, because activation can close this screen and
            // StopPlayPasses reads the flag: with it set, the bundles the new scene needs stay
            // loaded. It also keeps this branch from running twice.
            activatingScene = true;
            load->SetAllowSceneActivation(true);
        }
        co_await ob::WaitNextFrame{};
    }
}

// Runs on a pool thread, so it works from its arguments alone and reports through the returned
// text. The size-limit message is matched by its exact wording, so it has to change together with
// the one in the transform.
std::string MapSelectorManager::DecodeToFile(const fs::path& source, const fs::path& destination,
                                             const ob::Crypto::AesKey& key, const ob::Crypto::AesIv& iv,
                                             std::stop_token cancellation, std::uint64_t maxBytes) {
    ob::Crypto::AesFileOptions options;
    options.maxOutputBytes = maxBytes;
    options.stop = cancellation;
    options.ownerOnly = true;
    std::string error;
    if (!ob::Crypto::AesCbcTransformFile(ob::Crypto::CipherDirection::Decrypt, source, destination, key, iv, error,
                                         options)) {
        // The transform names its cap generically; the player's log names the bundle's.
        return error == "The output exceeds its size limit." ? std::string(TooLargeText) : error;
    }
    // A stop can arrive after the last block was written, when the transform has already
    // succeeded. The finished copy is then deleted and a non-empty text returned, so the caller
    // does not take it for a usable file.
    if (cancellation.stop_requested()) {
        DeleteDecodedFile(destination);
        return "Cancelled.";
    }
    return {};
}

void MapSelectorManager::DeleteDecodedFile(const fs::path& path) {
    if (path.empty()) {
        return;
    }
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link or a directory at this path is left
    // alone and only a regular file is removed. A missing file is no error.
    if (fs::is_regular_file(fs::symlink_status(path, ignored))) {
        fs::remove(path, ignored);
    }
}

// Gives an empty path when there is no engine or no cache directory. Callers test for that before
// use, since joining a name to an empty path would point into the working directory.
fs::path MapSelectorManager::DecodedFolder() {
    const fs::path cache = ob::Engine::HasInstance() ? ob::Engine::Instance().Options().cacheDir : fs::path();
    return cache.empty() ? fs::path() : cache / DecodedMapsFolder;
}

bool MapSelectorManager::IsWrongPlatformMap(const DataMapUi& map) {
    const ob::DevicePlatform& platform = ob::DevicePlatform::Current();
    // An iOS build on Android and a non-iOS build on iOS both count as wrong. On any other
    // platform both halves are false, so no map is refused there.
    return (platform.IsAndroid() && map.values.isBuildForiOS) || (platform.IsIOS() && !map.values.isBuildForiOS);
}

void MapSelectorManager::ShowMapLoadError(DataMapUi* map, int errorCode) {
    std::string ru;
    std::string en;
    const ob::DevicePlatform& platform = ob::DevicePlatform::Current();
    if (map != nullptr && map->values.CustomMap && IsWrongPlatformMap(*map)) {
        ru = platform.IsAndroid() ? ForIosRu : ForAndroidRu;
        en = platform.IsAndroid() ? ForIosEn : ForAndroidEn;
    } else {
        ru = fmt::format(fmt::runtime(LoadErrorRu), errorCode);
        en = fmt::format(fmt::runtime(LoadErrorEn), errorCode);
    }
    ShowAlert(false, ru, en, std::string(OkRu), "", std::string(OkEn), "", nullptr, true, map);
}

// progress is in percent, unlike the 0 to 1 fraction that SetDownloadProgress takes. For example
// 45.5 shows "46%" and fills 0.455 of the bar. Each widget is optional, and both the tile and the
// description panel are updated.
void MapSelectorManager::UpdateTextLoadingMap(float progress, DataMapUi& map) {
    const std::string text = LoadingPercentText(progress);
    const float fill = progress / 100.0f;
    if (map.uiMap.TextPercent != nullptr) {
        map.uiMap.TextPercent->SetText(text);
    }
    if (map.uiMap.progression != nullptr) {
        map.uiMap.progression->SetFillAmount(fill);
    }
    if (DescriptionAllUi.TextProgressLoading != nullptr) {
        DescriptionAllUi.TextProgressLoading->SetText(text);
    }
    if (DescriptionAllUi.LoadingProgress != nullptr) {
        DescriptionAllUi.LoadingProgress->SetFillAmount(fill);
    }
}

void MapSelectorManager::ZeroValuesLoadingScene() {
    if (DescriptionAllUi.TextProgressLoading != nullptr) {
        DescriptionAllUi.TextProgressLoading->SetText("0%");
    }
    if (DescriptionAllUi.LoadingProgress != nullptr) {
        DescriptionAllUi.LoadingProgress->SetFillAmount(0.0f);
    }
}

// Starts the cleanup unless one is already running. LoadBundlesAsync waits on this same handle
// before it loads anything, so the handle must stay set until the cleanup has ended.
void MapSelectorManager::BundleUnload() {
    if (!ob::Routines::IsRunning(bundleCleanup)) {
        bundleCleanup = StartRoutine(CleanupBundles());
    }
}

ob::Routine MapSelectorManager::CleanupBundles() {
    co_await CleanBundlesAsync();
    bundleCleanup = {};
}

ob::Routine MapSelectorManager::CleanBundlesAsync() {
    // A copy is walked because the list can change while an unload is awaited. Bundles added after
    // this point are not in the copy and stay loaded.
    const std::vector<OwnedBundle> snapshot = ownedBundles;
    for (const OwnedBundle& owned : snapshot) {
        // Taken off the shared list before the wait, so a ReleaseOwnedBundles that runs meanwhile
        // does not unload the same bundle again.
        std::erase_if(ownedBundles, [&](const OwnedBundle& held) { return held.bundle == owned.bundle; });
        if (owned.bundle != nullptr && owned.bundle->IsLoaded()) {
            std::shared_ptr<ob::AsyncOperation> unload = owned.bundle->UnloadAsync(true);
            co_await unload;
        }
        // Deleted after the unload has finished, because the bundle was loaded from this file.
        DeleteDecodedFile(owned.decodedCopy);
    }
    co_await ob::ContentBundle::UnloadUnusedAssetsAsync();
}

// The immediate counterpart of CleanBundlesAsync, for quitting and for a closing screen, where no
// later frame can be counted on. The list is emptied first, so a repeated call finds nothing left
// to do.
void MapSelectorManager::ReleaseOwnedBundles() {
    const std::vector<OwnedBundle> snapshot = std::exchange(ownedBundles, {});
    for (const OwnedBundle& owned : snapshot) {
        if (owned.bundle != nullptr) {
            owned.bundle->Unload(true);
        }
        DeleteDecodedFile(owned.decodedCopy);
    }
}

// Puts the static state back to its starting point. Without an engine the entries are simply
// dropped, with no unload and no file deletion. The next StartPlayPasses then sweeps the decoded
// folder again.
void MapSelectorManager::ResetPlayState() {
    if (ob::Engine::HasInstance()) {
        ReleaseOwnedBundles();
        ob::Engine::Instance().quitting.Disconnect(QuittingHook());
    }
    ownedBundles.clear();
    checkedTemporaryFiles = false;
    QuittingHook() = {};
}

void MapSelectorManager::StartPlayPasses() {
    ob::Engine& engine = ob::Engine::Instance();
    // The previous connection is dropped first, so opening the screen several times still leaves
    // one release at quitting.
    engine.quitting.Disconnect(QuittingHook());
    QuittingHook() = engine.quitting.Connect([] { ReleaseOwnedBundles(); });
    std::error_code ec;
    if (!checkedTemporaryFiles) {
        checkedTemporaryFiles = true;
        // Copies an earlier run left behind (a crash, a copy that could not be deleted).
        const fs::path decoded = DecodedFolder();
        // The folder itself must be a real directory: a link in its place is not followed, so
        // files elsewhere are not swept. Subdirectories are skipped, and an iteration error ends
        // the loop without throwing.
        if (!decoded.empty() && fs::is_directory(fs::symlink_status(decoded, ec))) {
            for (fs::directory_iterator it(decoded, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code ignored;
                if (!it->is_directory(ignored)) {
                    fs::remove(it->path(), ignored);
                }
            }
        }
    }
    const fs::path root = PersistentRoot();
    if (!root.empty()) {
        MapStorage::RestorePrevious(root);
    }
    BundleUnload();
}

// Called when the screen goes. The stop request comes first so that running decryptions end early,
// and their files are then handed to DeleteWhenDecoded, which waits for each task before deleting.
void MapSelectorManager::StopPlayPasses() {
    bundleLifetime.request_stop();
    // A decryption still writing deletes its output itself; this deletes it again once it ended.
    for (const auto& [path, task] : preparingFiles) {
        DeleteWhenDecoded(path, task);
    }
    preparingFiles.clear();
    // While a map scene is being activated its bundles must stay loaded, so they are left in
    // ownedBundles for the cleanup of the next screen.
    if (!activatingScene) {
        ReleaseOwnedBundles();
    }
}
