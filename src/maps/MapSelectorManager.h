#pragma once

#include "maps/DataMapUi.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Animation;
class Button;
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

private:
    void ShowActionGroup(DataMapUi::State state);
};
