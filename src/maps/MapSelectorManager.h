#pragma once

#include "maps/DataMapUi.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Crypto.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Animation;
class Button;
class ContentBundle;
class GameObject;
class HttpRequest;
class Image;
class Text;
} // namespace ob

class MapLoaderManager;

// The map screen's controller once the tiles exist: the selected tile and its description panel,
// the download queue (one map at a time, each resumable for the rest of the run), progress on the
// tile and the panel, the install of a finished download with the map's stored keys, the download
// counter on the maker's server, deleting maps, leaving the screen, and the screen's message box.
// Every download failure ends as the tile's Error state, and abandons the rest of the queue.
// Per-map keys go through MapKeys only. Main thread only.
class MapSelectorManager final : public ob::Behaviour {
    OB_COMPONENT(MapSelectorManager)

    // The screen's objects (any may be missing).
    struct Main {
        ob::Ref<ob::GameObject> UiCam;            // the whole screen
        ob::Ref<ob::GameObject> TranslucentImage; // the list's backdrop
        ob::Ref<ob::Animation> Anims;             // the screen's opening animation, rewound on leaving
        ob::Ref<ob::GameObject> panelLoadData;    // the loading panel (status, refresh)
        ob::Ref<ob::GameObject> panelSelectMap;   // the list of tiles
        ob::Ref<ob::GameObject> panelDescription; // the selected map's description
        ob::Ref<ob::GameObject> panelAlert;       // the message box
    };

    // The description panel: texts, the download and loading bars, and one action group per state.
    struct DescriptionUi {
        ob::Ref<ob::Image> Screen; // the preview
        ob::Ref<ob::Text> TextNameMap;
        ob::Ref<ob::Text> TittleDesctiption;
        ob::Ref<ob::Text> DesctiptionText;
        ob::Ref<ob::Text> AuthorTittle;
        ob::Ref<ob::Text> AuthorText;
        ob::Ref<ob::Text> DownloadsCountTittle;
        ob::Ref<ob::Text> CountDownloadsText;
        ob::Ref<ob::Text> PlayText;
        ob::Ref<ob::Text> TextDownload;
        ob::Ref<ob::Text> TextUpdate;
        ob::Ref<ob::Text> TextProgress;      // download status ("Loading")
        ob::Ref<ob::Text> TextProgressCount; // download percent
        ob::Ref<ob::Image> DownloadProgress; // download bar, filled 0 to 1
        ob::Ref<ob::Image> LoadingProgress;  // bar of a map being loaded for play
        ob::Ref<ob::Text> TextProgressLoading;
        // Action groups: exactly one shows, the one of the selected tile's state.
        ob::Ref<ob::GameObject> panelDownloaded;          // Downloaded: play, delete
        ob::Ref<ob::GameObject> panelDownloadButton;      // NotDownloaded: download
        ob::Ref<ob::GameObject> panelNowDownloadProgress; // Downloading: progress
        ob::Ref<ob::GameObject> panelPlayLoading;         // LoadingScene: loading progress
        ob::Ref<ob::GameObject> panelRefresh;             // Error: retry
        ob::Ref<ob::GameObject> PanelUpdate;              // NeedUpdate: update
        ob::Ref<ob::Text> panelTextInQueue;               // InQueue: the waiting text
    };

    // The message box.
    struct AlertUi {
        ob::Ref<ob::Text> Desctiption;
        ob::Ref<ob::Text> PositiveText;
        ob::Ref<ob::Text> NegativeText;
        ob::Ref<ob::Button> PositiveButton;
        ob::Ref<ob::Button> NegativeButton;
    };

    // One message box: texts in both languages, the two actions (none: the button closes the box).
    struct Alert {
        bool positive = false; // two buttons; one button (the positive, which closes) when false
        std::string descriptionRu;
        std::string descriptionEn;
        std::string positiveRu;
        std::string negativeRu;
        std::string positiveEn;
        std::string negativeEn;
        std::function<void()> actionIfPositive;
        bool isError = false;        // a load error: HandleError runs at once
        ob::Ref<DataMapUi> mapError; // the map of that error
        std::function<void()> actionIfNegative;
    };

    // ---- limits of one download ----
    // Both files of a map together stay within this many bytes.
    static constexpr std::int64_t MapSizeLimitBytes = 524288000; // 500 MiB
    static constexpr int DownloadTimeoutSeconds = 1800;          // per request
    static constexpr int DownloadIdleSeconds = 30;
    static constexpr double RetryDelaySeconds = 2.0; // base of the real-time wait between failed attempts
    // "Resource" fills the bar up to here, "Scene" the rest.
    static constexpr float ResourceShare = 0.9f;
    static constexpr int CounterIdleSeconds = 15;
    static constexpr std::uint64_t CounterMaxBytes = 8388608;
    static constexpr std::string_view CounterPath = "mapsbackend/MapsManager.php";
    static constexpr std::string_view LastVersionKey = "LastVersionEnter";

    // ---- scene parts ----
    ob::Ref<MapLoaderManager> loaderman;
    Main MainUi;
    DescriptionUi DescriptionAllUi;
    AlertUi alertallUi;
    ob::Ref<ob::Button> buttonPlay; // the description's Play button (downloaded group), pressed to play

    // ---- running ----
    std::vector<ob::Ref<DataMapUi>> DownloadQueue; // waiting maps; the first one is downloading
    ob::Ref<DataMapUi> nowselected;                // the tile pressed last, or none
    ob::RoutineHandle nowLoadCorutineAssets;       // the running download, or none
    std::shared_ptr<ob::HttpRequest> dlreq;        // the request of the running download, or none
    bool NowMapLoading = false;                    // a map is being loaded for play

    // ---- states and selection ----
    // Sets the tile's state and shows exactly the group that state has: not downloaded; downloaded
    // (also NeedUpdate); download progress (Downloading, LoadingScene, InQueue); error. For the
    // selected tile the description panel shows that state's action group too.
    void StateChange(DataMapUi& map, DataMapUi::State state);
    // A tile was pressed: it is selected and its description shows.
    void MapSelected(DataMapUi& data);
    // The description panel's texts in the settings language, and the selected tile's action group.
    void InitilizeDescriptionValues();
    // The tiles were made: "LastVersionEnter" stored, nothing selected, panel and box hidden.
    void InstanceDone();
    // Closes the description panel (its close button).
    void CloseDescription();

    // ---- the queue ----
    // The panel's download and update buttons, for the selected map.
    void PressDownload();
    void PressUpadte();
    // Retries `map` (null: the selected one), continuing from the bytes kept in its session.
    void RefreshButton(DataMapUi* map = nullptr);
    void RefreshButtonFromDescription();
    // Appends `map` unless it is queued already.
    void AddMapToQueue(DataMapUi& map);
    // Removes `map` and starts the next queued map.
    void DeleteMapFromQueue(DataMapUi& map);
    // Every queued map back to NotDownloaded; the queue emptied.
    void ClearAllQueue();
    void StartLoadMap(DataMapUi* map = nullptr);
    ob::Routine LoadResource(ob::Ref<DataMapUi> map);
    // Frame-stepped: both files through the map's download session, then the install.
    ob::Routine DownloadMap(ob::Ref<DataMapUi> map);
    // Resumes a queued map, its bar starting at the progress its session already holds.
    void SilentDownload(DataMapUi& map);
    // Stops the running download and aborts its request. The download counter's requests go on.
    void StopMapDownload();
    // `amount` clamped to 0..1 on the tile's bar and percent text, and on the panel for the selected map.
    void SetDownloadProgress(DataMapUi& map, float amount);
    // The progress display of a map being queued back to 0.
    void UiForDownload(DataMapUi& map);
    // A download failed: stopped, the error on the tile, the queue abandoned, state Error.
    void ErrorForThisMap(DataMapUi& map, std::string_view errorRu, std::string_view errorEn);
    // Counts one download of `map` on the maker's server; the answer is ignored.
    void SendPost(const DataMapUi& map);
    // The bar's start for a map whose session kept bytes: 0.9 of the Resource share while it is
    // incomplete, else 0.9 + 0.1 of the Scene share; 0 without a session.
    static float StoredProgress(std::string_view id);
    // The whole percent (rounded down) of `amount` followed by "%".
    static std::string PercentText(float amount);

    // ---- deleting ----
    // Asks first; yes deletes the selected map.
    void RemoveButton();
    // Deletes the selected map's folder. Only once it is gone is the map's flag set to 0 (its
    // version key stays) and the tile NotDownloaded (a player map's tile removed); when the folder
    // cannot be removed the message box gives the reason and the map stays Downloaded, so the
    // player can try again. Its download session is forgotten either way.
    void RemoveSelectedMap();
    // Deletes the map's folder: none when it is gone (or never existed), else the reason it stays.
    std::optional<std::string> DeleteForce(const DataMapUi& map);

    // ---- leaving and the message box ----
    void ButtonPressBack();
    void CloseIfDownloading();
    void ShowAlert(const Alert& alert);
    // The same in the argument order the screen's callers use.
    void ShowAlert(bool positive, std::string descriptionRu, std::string descriptionEn, std::string positiveRu,
                   std::string negativeRu, std::string positiveEn, std::string negativeEn,
                   std::function<void()> actionIfPositive = nullptr, bool isError = false,
                   DataMapUi* mapError = nullptr, std::function<void()> actionIfNegative = nullptr);
    void CloseAlert();
    // A load error shown: no map loading any more, a LoadingScene map back to Downloaded.
    void HandleError(DataMapUi* mapError, std::string_view descriptionRu);

    // The Russian plural of a count: nominative for 1, 21, ...; genitive for 2-4, 22-24, ...; plural
    // for 0, 5-20, 25-30, ..., and whenever n mod 100 lies in 5..19.
    static std::string GenerateRUWord(std::int64_t number, std::string_view nominativ, std::string_view genetiv,
                                      std::string_view plural);
    // The description's download count: "#,#" with the Russian group separator in both languages,
    // "0" for none, then "игрок"/"игрока"/"игроков" or " players".
    static std::string DownloadsText(std::int64_t count, bool russian);

    std::filesystem::path PersistentRoot() const;

    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

    // ---- texts ----
    static constexpr std::string_view LoadingRu = "Загрузка";
    static constexpr std::string_view LoadingEn = "Loading";
    static constexpr std::string_view FailedRu = "Не удалось скачать карту: ";
    static constexpr std::string_view FailedEn = "Map download failed: ";
    static constexpr std::string_view RetryHintRu = "\nНажмите повторить, чтобы продолжить загрузку.";
    static constexpr std::string_view RetryHintEn = "\nPress retry to continue downloading.";
    static constexpr std::string_view ErrorTitleRu = "ошибка";
    static constexpr std::string_view ErrorTitleEn = "error";
    static constexpr std::string_view LeaveRu =
        "При выходе скачивания приостановятся. Продолжить их можно до закрытия игры.";
    static constexpr std::string_view LeaveEn =
        "Downloads will stop when you leave. You can resume them until you close the game.";
    static constexpr std::string_view ExitRu = "Выйти";
    static constexpr std::string_view ExitEn = "Exit";
    static constexpr std::string_view BackRu = "Назад";
    static constexpr std::string_view BackEn = "Back";
    static constexpr std::string_view LoadingMapRu =
        "Нельзя выйти пока карта загружается, пожалуйста, дождитесь завершения загрузки.";
    static constexpr std::string_view LoadingMapEn =
        "You can't exit while the map is loading, please wait until the download is complete.";
    static constexpr std::string_view OkRu = "Ок";
    static constexpr std::string_view OkEn = "Okay";
    static constexpr std::string_view RemoveRu =
        "Вы уверены что хотите удалить эту карту с устройства? Её можно будет скачать снова";
    static constexpr std::string_view RemoveEn =
        "Are we sure you want to remove this map from your device? It can be downloaded again";
    static constexpr std::string_view DeleteRu = "Удалить";
    static constexpr std::string_view DeleteEn = "Delete";
    static constexpr std::string_view NoRu = "Нет";
    static constexpr std::string_view NoEn = "No";
    static constexpr std::string_view NotRemovedRu = "Не удалось удалить карту: ";
    static constexpr std::string_view NotRemovedEn = "The map could not be deleted: ";
    static constexpr std::string_view InQueueRu = "Ожидание...";
    static constexpr std::string_view InQueueEn = "Wait...";
    static constexpr std::string_view UpdateEventPrefix = "Начал обновление карты ";
    static constexpr std::string_view DownloadErrorEventPrefix = "Ошибка скачивания карты: ";
    static constexpr std::string_view AlertErrorEventPrefix = "Ошибка alert map: ";

    // ---- playing a map ----
    // A loaded bundle of the map being played and its decrypted copy (empty for a plain map).
    struct OwnedBundle {
        std::shared_ptr<ob::ContentBundle> bundle;
        std::filesystem::path decodedCopy;
    };

    // The largest plaintext of a protected bundle.
    static constexpr std::uint64_t MaxDecodedBytes = 524288000; // 500 MiB
    static constexpr std::string_view DecodedMapsFolder = "DecodedMaps";
    // A heavy map plays without asking on a device with this much memory (MB) at a view distance
    // up to HeavyMapViewDistance, or on any device at LowViewDistance or less.
    static constexpr int PowerfulMemoryMB = 3300;
    static constexpr int HeavyMapViewDistance = 350; // metres
    static constexpr int LowViewDistance = 100;      // metres
    // Where the view distance is kept until the settings screen owns it.
    static constexpr std::string_view ViewDistanceKey = "SLD_CameraFar";
    // The load errors of the two bundles, and of a Resource load that gave nothing.
    static constexpr int ResourceErrorCode = 15;
    static constexpr int SceneErrorCode = 14;
    static constexpr int ResourceMissingCode = 2;
    // Shown progress (percent): the Resource load fills 0-25, the Scene load 25-50, the scene 50-105.
    static constexpr float SceneBundleOffset = 25.0f;
    static constexpr float BundleShare = 25.0f;
    static constexpr float SceneLoadOffset = 50.0f;
    static constexpr float SceneLoadShare = 55.0f;
    static constexpr float ActivationProgress = 0.9f;     // the scene load waits for activation here
    static constexpr float ActivationDelaySeconds = 0.3f; // real time, once it waits
    static constexpr float StartDelaySeconds = 0.1f;      // real time, before the checks

    // ---- authored ----
    std::uint64_t maxDecodedBytes = MaxDecodedBytes; // plaintext cap of one protected bundle, bytes

    // ---- running ----
    ob::RoutineHandle bundleCleanup; // the running bundle clean-up, or none
    // Cancels every decryption of this screen when it goes.
    std::stop_source bundleLifetime;
    // Decrypted copies still being written, by path; each task gives its failure text (empty: done).
    std::map<std::filesystem::path, ob::Task<std::string>> preparingFiles;
    bool activatingScene = false; // the map's scene may activate: the bundles outlive this screen
    // Kept for the whole process: the bundles of the map being played, in load order.
    static std::vector<OwnedBundle> ownedBundles;
    static bool checkedTemporaryFiles; // "DecodedMaps" was emptied in this process

    // The Play button, and the negative answer of the heavy-map warning.
    void PlayButton();
    // The warning's positive answer: a lower view distance (100 on a small device, else at most
    // 350), stored, then Play again.
    void ChangeCameraFarAndPlay();
    void StartLoadSceneCorutine();
    // Frame-stepped: the tile LoadingScene at 0 %, the folder checks, then the bundles.
    ob::Routine StartLoadScene(ob::Ref<DataMapUi> map);
    ob::Routine LoadBundlesAsync(std::filesystem::path folder, ob::Ref<DataMapUi> map);
    // One bundle of `folder` (decrypted first for a protected map) into `out`; on failure the load
    // error with `errorCode` is shown and `out` stays null.
    ob::Routine LoadBundle(std::filesystem::path folder, ob::Ref<DataMapUi> map, std::string name, int errorCode,
                           float offset, std::shared_ptr<std::shared_ptr<ob::ContentBundle>> out);
    ob::Routine LoadSceneFromBundle(ob::Ref<DataMapUi> map, std::shared_ptr<ob::ContentBundle> sceneBundle);
    // Loads the map's scene with activation held and lets it activate 0.3 s after it waits.
    ob::Routine AsyncLoad(std::string sceneName, ob::Ref<DataMapUi> map);

    // Any thread: decrypts `source` into the new file `destination` in 64 KiB blocks, owner-only,
    // at most `maxBytes` of plaintext, stopping at `cancellation`. Returns the failure (empty on
    // success); on any failure the destination is gone.
    [[nodiscard]] static std::string DecodeToFile(const std::filesystem::path& source,
                                                  const std::filesystem::path& destination,
                                                  const ob::Crypto::AesKey& key, const ob::Crypto::AesIv& iv,
                                                  std::stop_token cancellation,
                                                  std::uint64_t maxBytes = MaxDecodedBytes);
    // Deletes `path` when it names a file; failures are ignored (the next start wipes the folder).
    static void DeleteDecodedFile(const std::filesystem::path& path);
    // "DecodedMaps" under the engine's cache folder.
    static std::filesystem::path DecodedFolder();
    // An installed map built for the other mobile platform; never on the desktop.
    static bool IsWrongPlatformMap(const DataMapUi& map);
    // The one-button error box of the Play path.
    void ShowMapLoadError(DataMapUi* map, int errorCode);
    // `progress` in percent, "{0:0}%" and a bar at progress/100, on the tile and the panel.
    void UpdateTextLoadingMap(float progress, DataMapUi& map);
    void ZeroValuesLoadingScene();
    // Starts the clean-up of the owned bundles unless one runs.
    void BundleUnload();
    ob::Routine CleanupBundles();
    // The owned bundles one at a time, each unloaded with everything made from it and its copy
    // deleted, then unused assets freed.
    ob::Routine CleanBundlesAsync();
    // Every owned bundle unloaded at once and every copy deleted (quitting).
    static void ReleaseOwnedBundles();
    // Forgets the process-wide state (start-up, tests); owned bundles are released first.
    static void ResetPlayState();
    // The passes when the screen is made: the quitting hook, the "DecodedMaps" wipe once per
    // process, the ".previous" restore, and the release of the bundles of the map just left.
    void StartPlayPasses();
    // The screen goes: decryptions cancelled (their files deleted once they end), the bundles
    // released unless the map's scene is activating.
    void StopPlayPasses();

    // ---- texts of the Play path ----
    static constexpr std::string_view PowerfulRu =
        "Внимание, эта карта для <color=#CF5F5F>мощных телефонов!</color> Измените настройки графики если будут "
        "зависания. <color=#CF5F5F>Хотите</color> чтобы дальность прорисовки была <color=#CF5F5F>автоматически "
        "уменьшена?</color>";
    static constexpr std::string_view PowerfulEn =
        "Attention, this map is for <color=#CF5F5F>powerful phones!</color> Change the graphics settings if there are "
        "freezes. <color=#CF5F5F>Do you want</color> to have the draw distance <color=#CF5F5F>automatically "
        "reduced?</color>";
    static constexpr std::string_view YesRu = "Да";
    static constexpr std::string_view YesEn = "Yes";
    static constexpr std::string_view FolderMissingRu = "Не найдена папка с картой, попробуйте скачать карту заново";
    static constexpr std::string_view FolderMissingEn =
        "The folder with the map was not found, try downloading the map again";
    static constexpr std::string_view ResourceMissingRu = "Ресурсы не найдены. Удалите и скачайте карту заново";
    static constexpr std::string_view ResourceMissingEn = "Resources not found. Delete and download the map again";
    static constexpr std::string_view SceneMissingRu = "Сцена не найдена. Удалите и скачайте карту заново";
    static constexpr std::string_view SceneMissingEn = "Scene not found. Delete and download the map again";
    static constexpr std::string_view DetailsRu = "Попробуйте удалить карту и скачать заново. Детали: ";
    static constexpr std::string_view DetailsEn = "Try deleting the map and downloading again. Details: ";
    static constexpr std::string_view NoScenesRu = "В карте не найдены сцены, попробуйте скачать карту заново";
    static constexpr std::string_view NoScenesEn = "Scenes not found in the map, try downloading the map again";
    static constexpr std::string_view ForIosRu =
        "Эта версия карты создана для iOS. Карта не может быть загружена на Android.";
    static constexpr std::string_view ForIosEn =
        "This version of the map is created for iOS. The map cannot be loaded on Android.";
    static constexpr std::string_view ForAndroidRu =
        "Эта версия карты создана для Android. Карта не может быть загружена на iOS.";
    static constexpr std::string_view ForAndroidEn =
        "This version of the map is created for Android. The map cannot be loaded on iOS.";
    static constexpr std::string_view LoadErrorRu =
        "Ошибка при загрузке карты #{0}, попробуйте скачать карту заново, или перезапустите игру.";
    static constexpr std::string_view LoadErrorEn =
        "Error loading the map #{0}, try downloading the map again, or restart the game.";
    static constexpr std::string_view TooLargeText = "Map bundle exceeds 500 MiB.";

private:
    void ShowActionGroup(DataMapUi::State state);
};
