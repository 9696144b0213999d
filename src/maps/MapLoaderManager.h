#pragma once

#include "maps/MapPreviewCache.h"
#include "maps/MapVersionNumber.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Button;
class GameObject;
class Text;
class Texture2D;
class Transform;
struct Sprite;
} // namespace ob

class DataMapUi;
class MapSelectorManager;

// The map screen's list loader. Opening the list checks that this build may use the map server
// (the version gate: the build is listed in the server's version list), fetches the catalogue
// "mapsbackend/mapsStr.json" under the server root, keeps for each map the newest version this
// build can run, loads each preview, validates and orders the entries and makes one tile per map.
// When the gate or the catalogue fails, the error and the refresh button show and the list holds
// the server maps installed on the device, read from their "entry.json", which play offline.
// Every request goes through WebRequestPolicy with this component as owner, so disabling the screen
// cancels them. Main thread only.
class MapLoaderManager final : public ob::Behaviour {
    OB_COMPONENT(MapLoaderManager)

    // One catalogue entry: a server map or an installed one.
    struct Maps {
        std::string NameMapRu;
        std::string NameMapEn;
        std::string IndividualId; // the map id: catalogue key, folder name, stem of its stored keys
        std::int32_t Downloads = 0;
        std::string DescriptionRu;
        std::string DescriptionEn;
        std::string Author;
        std::string WeightMegabites; // download size in megabytes, shown as written
        std::string UrlScreens;      // absolute address of the preview
        std::string UrlAssets;       // absolute address of this platform's "Resource" file
        std::string UrlScene;        // absolute address of this platform's "Scene" file
        std::string Sha256Assets;    // 64 hex digits of the "Resource" file; may be empty for https
        std::string Sha256Scene;     // the same for "Scene"
        bool ForPowerfulPhone = false;
        bool SupportIos = false;
        bool SupportAndroid = true; // only the platform filter reads it
        bool UseProtect = false;    // the bundle files are encrypted
        bool SupportTraffic = false;
        std::int32_t ForceIndex = -1;                  // fixed list position when sorting; -1 none
        bool CustomMap = false;                        // an installed player map
        std::string CustomMapPath;                     // its folder
        std::optional<MapVersionNumber> ActualVersion; // none when missing or unparsable
        std::shared_ptr<const ob::Sprite> SpriteMap;   // the loaded preview
        ob::Ref<DataMapUi> mapUi;                      // the tile made for it
        bool isInstanced = false;                      // a tile has been made
    };

    // The screen's objects.
    struct Main {
        ob::Ref<ob::GameObject> UiCam;            // the screen shown while the list is open
        ob::Ref<ob::GameObject> TranslucentImage; // the list itself, shown once tiles exist
        ob::Ref<ob::GameObject> mapDefualt;       // the tile template (inactive, with a DataMapUi)
        ob::Ref<ob::Transform> Content;           // parent of the tiles (a scroll view's content)
    };
    struct DataLoadMenu {
        ob::Ref<ob::GameObject> panelLoadData;
        ob::Ref<ob::Text> TextLoad; // status text
        ob::Ref<ob::Button> RefreshButton;
        ob::Ref<ob::GameObject> CircleAnim; // busy indicator
    };

    // ---- timing and limits ----
    static constexpr float GateDelaySeconds = 0.2f;      // real time before the version request
    static constexpr float CatalogueDelaySeconds = 1.1f; // real time before the catalogue request
    static constexpr int GateTimeoutSeconds = 7;
    static constexpr int IdleSeconds = 15;
    static constexpr std::uint64_t MaxListBytes = 8388608;
    static constexpr int PreviewTimeoutSeconds = 10;
    static constexpr int PreviewIdleSeconds = 5;
    // A preview is tried this often, waiting FirstRetrySeconds, then RetryStepSeconds more each time
    // (2, 4, 6 s); then the entry takes the fallback picture so that one dead address cannot hold the
    // list forever. Opening the list again tries again.
    static constexpr int PreviewAttempts = 4;
    static constexpr float FirstRetrySeconds = 2.0f;
    static constexpr float RetryStepSeconds = 2.0f;
    static constexpr float MaxRetrySeconds = 10.0f;
    static constexpr std::string_view CataloguePath = "mapsbackend/mapsStr.json";
    static constexpr std::string_view ScreensFolder = "Screens";

    // ---- scene parts ----
    Main MainUi;
    DataLoadMenu DataLoadUi;
    ob::Ref<MapSelectorManager> mapman;
    std::shared_ptr<const ob::Texture2D> unknownScreen; // for installed maps without a preview
    // Holds the maps' folders and Screens; empty: the engine's data folder.
    std::filesystem::path persistentDataPath;

    // ---- running ----
    std::shared_ptr<MapPreviewCache> previews = std::make_shared<MapPreviewCache>();
    bool error = false;       // a load error was reported in this run
    bool AllowInsert = false; // tiles may be made
    bool sortByDownloads = false;
    bool offlineListing = false; // the list shows the maps on the device after a failure
    std::vector<Maps> mapsData;
    std::vector<Maps> CustomMapsData;
    ob::RoutineHandle loadRoutine;
    ob::RoutineHandle gateRoutine;

    // Buttons.
    void PressButtonMaps();
    void PressRefresh();
    void BackButtonFromLoadData();

    void LoadDataUi();
    void UpdateStatusLoad(std::string_view ru, std::string_view en);
    void ErrorWhenLoadData(std::string_view errorRu, std::string_view errorEn);
    void StartLoadData();
    void StopLoadData();
    void ClearMaps();
    void InsertMaps();
    void InsertAll();
    void InstanceMap(Maps& item);

    ob::Routine checkVersion(std::function<void(bool)> callback);
    ob::Routine goLoadDataFromServer();
    ob::Routine LoadCatalog();
    // Keeps trying one preview (see PreviewAttempts); hands `onComplete` the sprite or the fallback.
    // Throws "Invalid map preview URL." for an address that is not absolute http or https.
    ob::Routine DownloadRequiredImage(std::string mediaUrl, int index, int count,
                                      std::function<void(std::shared_ptr<const ob::Sprite>)> onComplete);
    // One attempt: the disk cache, else the address; `out` gets the sprite when there is one.
    ob::Routine DownloadImage(std::string mediaUrl, std::shared_ptr<const ob::Sprite>* out);

    // The status text shown, the settings language's.
    std::string StatusText() const;
    // Screens/<FileName(url)> under the persistent data folder.
    std::filesystem::path PreviewPath(std::string_view url) const;
    std::filesystem::path PersistentRoot() const;

    // ---- catalogue reading (pure) ----
    // True when `mapVersion` does not parse or the game's version is not below it.
    static bool CheckVersionMap(std::string_view mapVersion, std::string_view gameVersion);
    // The version object to use for a map element; null when it has none.
    static const nlohmann::json* GetLastVersionMap(const nlohmann::json& element, std::string_view gameVersion);
    // An entry from a version object (this platform's bundle addresses); a wrong-typed value reads as
    // absent with a log line naming it.
    static Maps ReadVersionObject(const nlohmann::json& version);
    // The version object ReadVersionObject reads back to `map` (this platform's keys), as the install
    // keeps it in "entry.json" for the offline list.
    static nlohmann::json ToVersionObject(const Maps& map);
    // Absolute http or https.
    static bool IsDownloadUrl(std::string_view value);
    // By Downloads (stable), then ForceIndex insertions.
    static void Sort(std::vector<Maps>& maps);
    // The installed server maps, from Maps/<id>/entry.json, in id order.
    std::vector<Maps> InstalledServerMaps();

    // ---- installed player maps (CustomMaps) ----
    // When the catalogue has loaded: lists the player maps, then makes every tile if insertion is
    // allowed.
    void CheckCustomMaps();
    // After an installation: lists the player maps again and makes a tile for each one without.
    void CheckAndInsertNewCustomMaps();
    // Makes CustomMaps when it is missing; false when it cannot be made.
    bool HaveCustomMapsFolder();
    // The sub-folders of CustomMaps.
    int HowMuchCustomMaps();
    // Reads every folder of CustomMaps (in name order) whose map.xml the installer would accept, with
    // no link in it, into CustomMapsData, and appends the new ones to mapsData after the server maps.
    // A folder that fails is skipped without a message.
    void CheckAllCustomMods();
    static constexpr std::string_view CustomMapAnalytics = "Загрузили карту кастом: ";

    // Makes sure the installed-maps folder exists and moves back a map whose install swap was cut
    // short (MapStorage::RestorePrevious), before anything lists the maps on the device.
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Texts.
    static constexpr std::string_view GettingInfoRu = "Получение информации с сервера";
    static constexpr std::string_view GettingInfoEn = "Getting information from the server";
    static constexpr std::string_view GettingVersionRu = "Получение актуальной версии...";
    static constexpr std::string_view GettingVersionEn = "Getting the latest version...";
    static constexpr std::string_view LoadingDataRu = "Загрузка данных карт...";
    static constexpr std::string_view LoadingDataEn = "Loading maps data...";
    static constexpr std::string_view VersionErrorRu = "Ошибка получения версии: ";
    static constexpr std::string_view ErrorPrefixEn = "Error: ";
    static constexpr std::string_view ErrorPrefixRu = "Ошибка: ";
    static constexpr std::string_view NoInternetRu =
        "Для скачивания карт требуется интернет! Пожалуйста проверьте ваше соединение";
    static constexpr std::string_view NoInternetEn =
        "Internet is required to download maps! Please check your connection";
    static constexpr std::string_view BadVersionResponseRu = "Некорректный ответ сервера версий.";
    static constexpr std::string_view BadVersionResponseEn = "Invalid version server response.";
    static constexpr std::string_view BadVersionListRu = "Некорректный список версий.";
    static constexpr std::string_view BadVersionListEn = "Invalid version list.";
    static constexpr std::string_view OldGameRu =
        "Загрузчик карт не поддерживает старые версии игры. Обновите игру в Google Play";
    static constexpr std::string_view OldGameEn =
        "The map loader does not support older versions of the game. Update the game on Google Play";
    static constexpr std::string_view OldGameIosRu =
        "Загрузчик карт не поддерживает старые версии игры. Обновите игру в App Store";
    static constexpr std::string_view OldGameIosEn =
        "The map loader does not support older versions of the game. Update the game on App Store";
    static constexpr std::string_view BadCatalogueRu = "Некорректный список карт с сервера.";
    static constexpr std::string_view BadCatalogueEn = "Invalid map catalog response.";
    static constexpr std::string_view BadVersionDataRu =
        "Некорректные данные версии карты с сервера. Попробуйте ещё раз.";
    static constexpr std::string_view BadVersionDataEn = "Invalid map version data from the server. Please retry.";
    static constexpr std::string_view NoMapsRu = "Сервер не вернул подходящих карт.";
    static constexpr std::string_view NoMapsEn = "No compatible maps returned by the server.";
    static constexpr std::string_view BadMetadataRu = "Некорректные данные карты с сервера.";
    static constexpr std::string_view BadMetadataEn = "Invalid map metadata from the server.";
    static constexpr std::string_view LoadFailedRu = "Ошибка загрузки карт: ";
    static constexpr std::string_view LoadFailedEn = "Map catalog failed: ";
    static constexpr std::string_view TilesFailedRu = "Ошибка: не удалось инициализировать карты. Попробуйте еще раз";
    static constexpr std::string_view TilesFailedEn = "Error: Failed to initialize maps. try again";
    static constexpr std::string_view InvalidPreviewUrlText = "Invalid map preview URL.";
    static constexpr std::string_view AnalyticsPrefix = "Ошибка при загрузке данных карт: ";

private:
    void ListInstalledOffline();
    std::string statusRu; // the status in both languages, so that a language change can show it
    std::string statusEn;
};
