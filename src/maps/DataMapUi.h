#pragma once

#include "maps/MapVersionNumber.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ob {
class Button;
class GameObject;
class Image;
class Text;
struct Sprite;
} // namespace ob

class MapSelectorManager;

// One map's tile in the map list: its own copy of the catalogue entry, the name, preview, size,
// download count and traffic badge, one of four visual groups for its state, and two buttons that
// go to the screen's MapSelectorManager. Its state is set only through MapSelectorManager::StateChange.
class DataMapUi final : public ob::Behaviour {
    OB_COMPONENT(DataMapUi)

    enum class State : std::int32_t {
        NotDownloaded = 0,
        Downloaded = 1,
        Downloading = 2,
        Error = 3,
        LoadingScene = 4,
        InQueue = 5,
        NeedUpdate = 6,
    };

    // The tile's copy of a MapLoaderManager::Maps entry.
    struct valuesThisMap {
        std::string NameMapRu;
        std::string NameMapEn;
        std::string IndividualId; // the map id: folder name and stem of its stored keys
        std::int32_t Downloads = 0;
        std::string DescriptionRu;
        std::string DescriptionEn;
        std::string Author;
        std::string WeightMegabites; // download size in megabytes, shown as written
        std::string UrlScreens;
        std::string UrlAssets;
        std::string UrlScene;
        std::string Sha256Assets; // 64 hex digits the "Resource" file must hash to; empty: unchecked
        std::string Sha256Scene;  // the same for "Scene"
        bool ForPowerfulPhone = false;
        bool UseProtect = false;
        bool SupportTraffic = false;
        bool CustomMap = false;                        // an installed player map
        bool isBuildForiOS = false;                    // the entry's SupportIos
        std::string CustomMapPath;                     // folder of a player map
        std::optional<MapVersionNumber> ActualVersion; // the catalogue's version; none when unknown
        std::shared_ptr<const ob::Sprite> SpriteMap;   // the preview
    };

    // The tile's widgets (any may be missing).
    struct Ui {
        ob::Ref<ob::Text> TextNameMap;
        ob::Ref<ob::Image> Screen;         // the preview
        ob::Ref<ob::Image> SupportTraffic; // badge: white when the map has traffic, else grey
        ob::Ref<ob::Text> TextDownloadCount;
        ob::Ref<ob::Text> TextWeight;
        ob::Ref<ob::Text> TextPercent;
        ob::Ref<ob::Image> progression; // filled by the download's progress
        ob::Ref<ob::Text> ErrorTittle;
        ob::Ref<ob::Text> ErrorDescription;
        ob::Ref<ob::Button> buttonMainPress;
        ob::Ref<ob::Button> buttonRefresh;
        ob::Ref<ob::GameObject> GroupDownload;
        ob::Ref<ob::GameObject> GroupNotDownload;
        ob::Ref<ob::GameObject> GroupDownloaded;
        ob::Ref<ob::GameObject> GroupError;
    };

    // ---- running ----
    State stateMap = State::NotDownloaded; // set only by MapSelectorManager::StateChange
    valuesThisMap values;
    Ui uiMap;
    ob::Ref<MapSelectorManager> mapselector; // the scene's, found when the tile starts

    static constexpr float BadgeGrey = 79.0f / 255.0f; // the traffic badge without traffic

    // Texts from `values`: the name in the settings language, the size with "МБ" / "MB", the preview,
    // and the download count grouped the German way ("1.234.567"), "0" for none.
    void ApplyValues();
    // The first state: Downloaded for a stored "downloaded" key or a player map (unless
    // VersionActual found it older than the catalogue: NeedUpdate), else NotDownloaded.
    void IntilizeStatusDownloaded();
    // False (and NeedUpdate) when the stored version of a downloaded server map is older than the
    // catalogue's; stores the catalogue's version when none is stored yet. Player maps: true.
    bool VersionActual();
    void SelectThisMap();
    void AllGroupsMapFalse();

    // The download count as the tile shows it.
    static std::string DownloadCountText(std::int32_t downloads);

    void Start() override;
};
