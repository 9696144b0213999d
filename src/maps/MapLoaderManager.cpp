/*
 * Fills the map list. A version gate first asks the server whether this game version is listed;
 * then the catalogue is fetched, each entry is reduced to one version and given a preview, player
 * maps are appended, and a tile is made per entry. mapsData is the shared list that these steps
 * build, and AllowInsert and error decide whether tiles may come from it. Failures end in
 * ErrorWhenLoadData, which shows the reason and, unless the tiles themselves failed, lists the
 * installed maps from disk instead. Leaving the screen stops both routines and empties the lists.
 */
#include "maps/MapLoaderManager.h"

#include "core/GameState.h"
#include "core/WebRequestPolicy.h"
#include "maps/DataMapUi.h"
#include "maps/MapInstaller.h"
#include "maps/MapSelectorManager.h"
#include "maps/MapStorage.h"
#include "maps/MapXmlReader.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/Files.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/net/HttpRequest.h"
#include "platform/render/ImageCodec.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "services/InternetChecker.h"
#include "services/ServiceEndpoints.h"
#include "services/VersionCheck.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Any language other than "RU" reads as English.
bool Russian() { return GameState::Settings().Language == "RU"; }

bool IsIos() { return ob::DevicePlatform::Current().IsIOS(); }

void SetActive(const ob::Ref<ob::GameObject>& object, bool active) {
    if (object) {
        object->SetActive(active);
    }
}

// Used for the version list and the catalogue, which must be current; previews go without it,
// since they are kept as files.
void NoCache(ob::HttpRequest& request) {
    request.SetHeader("Cache-Control", "max-age=0, no-cache, no-store");
    request.SetHeader("Pragma", "no-cache");
}

// The client's outcome by name: its transport error, or "ProtocolError" for an HTTP error status.
std::string ResultName(const ob::HttpRequest& request) {
    // The transport error is tested before the status, so a request that broke on the way is named
    // by its cause and not as "ProtocolError".
    if (request.Error() != ob::HttpError::None) {
        return std::string(ob::HttpErrorName(request.Error()));
    }
    if (!request.HasSuccessStatus()) {
        return "ProtocolError";
    }
    return "Success";
}

// The one field reader of catalogue values: a value of another type than the field's reads as
// absent, with a log line that names it, so that one bad value neither throws nor takes a default
// of another type.
const nlohmann::json* Field(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(std::string(key));
    // A JSON null counts as a missing key, so the readers fall back to their default without a log
    // line. The pointer leads into `object` and holds only while that document lives unchanged.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

void WrongType(std::string_view key, const nlohmann::json& value, std::string_view expected) {
    ob::Log::Warning("Maps", "catalogue field '{}' is {}, not {}: read as absent", key, value.type_name(), expected);
}

std::optional<std::string> ReadText(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = Field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        WrongType(key, *value, "text");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> ReadBool(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = Field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        WrongType(key, *value, "a boolean");
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int32_t> ReadInt(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = Field(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // An unsigned value above 2^63 would wrap to a small one as a signed read.
    bool fits = false;
    // Unsigned is asked first because is_number_integer is true for unsigned values too.
    // 3000000000 fails the first test, -1 passes the second, and 1.0 is a float that fits neither
    // branch.
    if (value->is_number_unsigned()) {
        fits = value->get<std::uint64_t>() <= std::uint64_t(INT32_MAX);
    } else if (value->is_number_integer()) {
        fits = value->get<std::int64_t>() >= INT32_MIN && value->get<std::int64_t>() <= INT32_MAX;
    }
    if (!fits) {
        WrongType(key, *value, "a 32-bit integer");
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value->get<std::int64_t>());
}

std::string Text(const nlohmann::json& object, std::string_view key) { return ReadText(object, key).value_or(""); }

// The elements of an array, or the values of an object in order.
std::vector<const nlohmann::json*> Elements(const nlohmann::json& list) {
    // Pointers into `list`, not copies: the parsed document has to outlive the result.
    std::vector<const nlohmann::json*> out;
    if (list.is_array() || list.is_object()) {
        // An object's values come in the text order of their keys, so "1", "10", "2" is the order
        // for those three; an array keeps its written order.
        for (const auto& value : list) {
            out.push_back(&value);
        }
    }
    return out;
}

bool IsBlank(std::string_view text) {
    // The range from tab to carriage return takes in the line feed and the vertical and form
    // feeds. Empty text is blank as well, since all_of holds for an empty range.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

bool ReadFileText(const fs::path& path, std::string& out) {
    std::error_code ec;
    // When file_size fails it returns the largest possible value, so the limit test also turns
    // away a file whose size cannot be read.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > MapLoaderManager::MaxListBytes) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's flags alone, so a failed open
    // still shows here as false.
    return static_cast<bool>(in) || in.eof();
}

} // namespace

// ---- catalogue reading ----

bool MapLoaderManager::CheckVersionMap(std::string_view mapVersion, std::string_view gameVersion) {
    // The two unreadable cases go opposite ways: a map without a readable minimum runs on every
    // game version, while a readable minimum against an unreadable game version is refused. Equal
    // versions pass.
    const auto needed = MapVersionNumber::TryParse(mapVersion);
    if (!needed) {
        return true;
    }
    const auto game = MapVersionNumber::TryParse(gameVersion);
    return game && !(*game < *needed);
}

// Picks the version to offer by walking from the last one back. With three versions of which the
// third needs a newer game, the third is rejected and the second returned. Null means only that
// there are no versions; a result that is too new for this game is possible, so the caller has to
// run CheckVersionMap on it again.
const nlohmann::json* MapLoaderManager::GetLastVersionMap(const nlohmann::json& element, std::string_view gameVersion) {
    const nlohmann::json* versions = Field(element, "versions");
    if (versions == nullptr) {
        return nullptr;
    }
    const std::vector<const nlohmann::json*> list = Elements(*versions);
    if (list.empty()) {
        return nullptr;
    }
    // A lone version is returned without a version check.
    if (list.size() == 1) {
        return list.front();
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (CheckVersionMap(Text(**it, "MinimalVersionGame"), gameVersion)) {
            return *it;
        }
    }
    // No version fits, so the last one is returned and the caller's own check drops the map. Null
    // here would make LoadCatalog report broken data and end the whole load.
    return list.back();
}

// Serves both the catalogue and the entry file kept beside an installed map. Downloads is not read
// here because it belongs to the catalogue element, not to its version; LoadCatalog adds it.
MapLoaderManager::Maps MapLoaderManager::ReadVersionObject(const nlohmann::json& version) {
    Maps entry;
    entry.NameMapRu = Text(version, "NameMapRu");
    entry.NameMapEn = Text(version, "NameMapEn");
    entry.IndividualId = Text(version, "IndividualId");
    entry.DescriptionRu = Text(version, "DescriptionRu");
    entry.DescriptionEn = Text(version, "DescriptionEn");
    entry.Author = Text(version, "Author");
    entry.WeightMegabites = Text(version, "WeightMegabites");
    entry.UrlScreens = Text(version, "UrlScreens");
    // The desktop build runs the Android bundles.
    const std::string_view platform = IsIos() ? "Ios" : "Android";
    // The platform becomes part of the key, as in "UrlAssetsIos" or "UrlAssetsAndroid".
    entry.UrlAssets = Text(version, fmt::format("UrlAssets{}", platform));
    entry.UrlScene = Text(version, fmt::format("UrlScene{}", platform));
    entry.Sha256Assets = Text(version, fmt::format("Sha256Assets{}", platform));
    entry.Sha256Scene = Text(version, fmt::format("Sha256Scene{}", platform));
    entry.ForPowerfulPhone = ReadBool(version, "MapForPowerfulPhone").value_or(false);
    entry.SupportIos = ReadBool(version, "IsSupportIos").value_or(false);
    // The support flags default opposite ways: an entry that says nothing is offered on Android
    // and desktop but not on iOS.
    entry.SupportAndroid = ReadBool(version, "IsSupportAndroid").value_or(true);
    entry.UseProtect = ReadBool(version, "UseProtect").value_or(false);
    entry.SupportTraffic = ReadBool(version, "TrafficSupport").value_or(false);
    // -1 stands for no fixed place in the list; Sort tests for exactly this value.
    entry.ForceIndex = ReadInt(version, "ForceIndex").value_or(-1);
    entry.ActualVersion = MapVersionNumber::TryParse(Text(version, "MapVersion"));
    return entry;
}

// Writes the keys that ReadVersionObject reads, so a field added to one must be added to the other
// to survive being stored. Only the current platform's addresses and hashes are written, because
// Maps holds just those. Downloads, the sprite and the player-map fields are left out.
nlohmann::json MapLoaderManager::ToVersionObject(const Maps& map) {
    const std::string_view platform = IsIos() ? "Ios" : "Android";
    nlohmann::json version = {
        {"NameMapRu", map.NameMapRu},
        {"NameMapEn", map.NameMapEn},
        {"IndividualId", map.IndividualId},
        {"DescriptionRu", map.DescriptionRu},
        {"DescriptionEn", map.DescriptionEn},
        {"Author", map.Author},
        {"WeightMegabites", map.WeightMegabites},
        {"UrlScreens", map.UrlScreens},
        {fmt::format("UrlAssets{}", platform), map.UrlAssets},
        {fmt::format("UrlScene{}", platform), map.UrlScene},
        {fmt::format("Sha256Assets{}", platform), map.Sha256Assets},
        {fmt::format("Sha256Scene{}", platform), map.Sha256Scene},
        {"MapForPowerfulPhone", map.ForPowerfulPhone},
        {"IsSupportIos", map.SupportIos},
        {"IsSupportAndroid", map.SupportAndroid},
        {"UseProtect", map.UseProtect},
        {"TrafficSupport", map.SupportTraffic},
        {"ForceIndex", map.ForceIndex},
    };
    // An unknown version is left out instead of written as empty text, and reads back as unknown.
    if (map.ActualVersion) {
        version["MapVersion"] = map.ActualVersion->ToString();
    }
    return version;
}

bool MapLoaderManager::IsDownloadUrl(std::string_view value) {
    const auto scheme = value.find("://");
    if (scheme == std::string_view::npos || value.size() == scheme + 3) {
        return false;
    }
    std::string lower(value.substr(0, scheme));
    // The character goes in as unsigned char because tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII text.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view rest = value.substr(scheme + 3);
    return (lower == "https" || lower == "http") && rest.front() != '/' &&
           rest.find_first_of(" \t\r\n") == std::string_view::npos;
}

// Orders by downloads, most first, with ties in catalogue order, then puts maps with a ForceIndex
// at their place. For A with 5 downloads, B with 9 and C with 7 and ForceIndex 0, the sort gives
// B, C, A; C is taken out, leaving B, A, and goes back in at 0: C, B, A.
void MapLoaderManager::Sort(std::vector<Maps>& maps) {
    std::stable_sort(maps.begin(), maps.end(), [](const Maps& a, const Maps& b) { return a.Downloads > b.Downloads; });
    std::vector<Maps> base;
    std::vector<Maps> fixed;
    for (Maps& map : maps) {
        (map.ForceIndex == -1 ? base : fixed).push_back(std::move(map));
    }
    for (Maps& map : fixed) {
        // The limit is worked out again each turn because `base` grows. With three maps in it,
        // index 50 becomes 3, the end, and -5 becomes 0. Of two maps with the same index, the one
        // inserted later pushes the earlier one back a place.
        const auto at = std::clamp<std::int64_t>(map.ForceIndex, 0, std::int64_t(base.size()));
        base.insert(base.begin() + at, std::move(map));
    }
    maps = std::move(base);
}

// ---- the screen ----

fs::path MapLoaderManager::PersistentRoot() const {
    // A path set on the object wins over the engine's data folder. With neither, the result is
    // empty, which InstalledServerMaps, HaveCustomMapsFolder and Start take as having no storage.
    if (!persistentDataPath.empty()) {
        return persistentDataPath;
    }
    return ob::Engine::HasInstance() ? ob::Engine::Instance().Options().dataDir : fs::path();
}

// DownloadImage writes to this path and InstalledServerMaps reads from it, so previews fetched
// online can be shown in the offline list. Changing the scheme in one place only would break that.
fs::path MapLoaderManager::PreviewPath(std::string_view url) const {
    return PersistentRoot() / ScreensFolder / MapPreviewCache::FileName(url);
}

std::string MapLoaderManager::StatusText() const { return Russian() ? statusRu : statusEn; }

void MapLoaderManager::UpdateStatusLoad(std::string_view ru, std::string_view en) {
    // Both languages are kept, so StatusText can answer in whichever language is set when it is
    // asked.
    statusRu = ru;
    statusEn = en;
    if (DataLoadUi.TextLoad) {
        DataLoadUi.TextLoad->SetText(StatusText());
    }
}

void MapLoaderManager::LoadDataUi() {
    if (DataLoadUi.RefreshButton) {
        DataLoadUi.RefreshButton->GetGameObject()->SetActive(false);
    }
    SetActive(DataLoadUi.CircleAnim, true);
    UpdateStatusLoad(GettingInfoRu, GettingInfoEn);
}

// The common end of every failed step. It leaves the refresh button as the way to try again and
// then fills the list from disk. That last step clears and refills mapsData, so a caller must not
// go on using references into it.
void MapLoaderManager::ErrorWhenLoadData(std::string_view errorRu, std::string_view errorEn) {
    AllowInsert = false;
    error = true;
    if (DataLoadUi.RefreshButton) {
        DataLoadUi.RefreshButton->GetGameObject()->SetActive(true);
    }
    SetActive(DataLoadUi.CircleAnim, false);
    UpdateStatusLoad(errorRu, errorEn);
    ob::Log::Info("Analytics", "{}{}", AnalyticsPrefix, errorRu);
    // ListInstalledOffline makes its tiles through InsertMaps, whose failure comes back here with
    // this very text. Without the exception the two would call each other again and again. The
    // text itself is the marker, so no other error may reuse it.
    if (errorRu != TilesFailedRu) {
        ListInstalledOffline();
    }
}

void MapLoaderManager::PressButtonMaps() {
    // The list or its camera is already showing, so a second press is ignored and does not restart
    // the load.
    if ((MainUi.TranslucentImage && MainUi.TranslucentImage->ActiveInHierarchy()) ||
        (MainUi.UiCam && MainUi.UiCam->ActiveInHierarchy())) {
        return;
    }
    SetActive(MainUi.UiCam, true);
    SetActive(DataLoadUi.panelLoadData, true);
    PressRefresh();
}

void MapLoaderManager::PressRefresh() {
    LoadDataUi();
    // A gate still running is stopped first, otherwise two of them could each report a result and
    // start a load.
    if (gateRoutine) {
        StopRoutine(gateRoutine);
    }
    ob::Ref<MapLoaderManager> self(this);
    gateRoutine = StartRoutine(checkVersion([self](bool passed) {
        // On a failed gate nothing is left to do, since checkVersion has already shown the error.
        if (self && passed) {
            self->StartLoadData();
        }
    }));
}

void MapLoaderManager::BackButtonFromLoadData() {
    if (gateRoutine) {
        StopRoutine(gateRoutine);
        gateRoutine = {};
    }
    // StopLoadData calls Release only when a load is running. The gate sends its request under the
    // same owner, so leaving during the gate needs this call.
    WebRequestPolicy::Release(this);
    SetActive(MainUi.UiCam, false);
    SetActive(MainUi.TranslucentImage, false);
    SetActive(DataLoadUi.panelLoadData, false);
    StopLoadData();
    ClearMaps();
}

void MapLoaderManager::StartLoadData() {
    // Two loads at once would both append to mapsData, so the earlier one ends before the new one
    // starts.
    StopLoadData();
    loadRoutine = StartRoutine(goLoadDataFromServer());
}

void MapLoaderManager::StopLoadData() {
    if (loadRoutine) {
        StopRoutine(loadRoutine);
        loadRoutine = {};
        WebRequestPolicy::Release(this);
    }
}

void MapLoaderManager::ClearMaps() {
    if (MainUi.Content) {
        // The children are copied into a vector of their own, so destroying tiles cannot disturb
        // the walk over them.
        const std::vector<ob::Transform*> tiles = MainUi.Content->Children();
        for (ob::Transform* child : tiles) {
            ob::Destroy(child->GetGameObject());
        }
    }
    previews->Dispose();
    mapsData.clear();
    CustomMapsData.clear();
    // Reset here, so ListInstalledOffline has to set it after calling ClearMaps, not before.
    offlineListing = false;
}

// Makes the tile of one list entry and copies the entry's values into it. It throws when the
// template or its parent is missing, or when the template lacks DataMapUi; both callers catch
// this.
void MapLoaderManager::InstanceMap(Maps& item) {
    if (!MainUi.mapDefualt || !MainUi.Content) {
        throw std::runtime_error("the map list has no tile template");
    }
    ob::GameObject* tile = ob::Instantiate(MainUi.mapDefualt.Get(), MainUi.Content.Get(), false);
    tile->SetActive(true);
    auto* ui = tile->GetComponent<DataMapUi>();
    if (ui == nullptr) {
        throw std::runtime_error("the tile template has no DataMapUi");
    }
    item.mapUi = ui;
    DataMapUi::valuesThisMap& v = ui->values;
    v.NameMapRu = item.NameMapRu;
    v.NameMapEn = item.NameMapEn;
    v.IndividualId = item.IndividualId;
    v.Downloads = item.Downloads;
    v.DescriptionRu = item.DescriptionRu;
    v.DescriptionEn = item.DescriptionEn;
    v.Author = item.Author;
    v.WeightMegabites = item.WeightMegabites;
    v.UrlScreens = item.UrlScreens;
    v.UrlAssets = item.UrlAssets;
    v.UrlScene = item.UrlScene;
    v.Sha256Assets = item.Sha256Assets;
    v.Sha256Scene = item.Sha256Scene;
    v.ForPowerfulPhone = item.ForPowerfulPhone;
    v.UseProtect = item.UseProtect;
    v.SupportTraffic = item.SupportTraffic;
    v.CustomMap = item.CustomMap;
    v.isBuildForiOS = item.SupportIos;
    v.CustomMapPath = item.CustomMapPath;
    v.ActualVersion = item.ActualVersion;
    v.SpriteMap = item.SpriteMap;
    tile->SetName(item.NameMapEn);
    // Comes after all the values are filled in, because the tile draws itself from them.
    ui->ApplyValues();
    // Set last, so an entry whose tile could not be made still counts as having none.
    // CheckAndInsertNewCustomMaps relies on this flag to avoid making a second tile.
    item.isInstanced = true;
}

void MapLoaderManager::InsertMaps() {
    try {
        for (Maps& map : mapsData) {
            InstanceMap(map);
        }
    } catch (const std::exception& e) {
        ob::Log::Error("Maps", "map tiles: {}", e.what());
        ErrorWhenLoadData(TilesFailedRu, TilesFailedEn);
        return;
    }
    // Told only after the whole list has its tiles; a failure above returns before this.
    if (mapman) {
        mapman->InstanceDone();
    }
    SetActive(MainUi.TranslucentImage, true);
    // In an offline listing the load panel stays up, since it carries the error text and the
    // refresh button.
    if (!offlineListing) {
        SetActive(DataLoadUi.panelLoadData, false);
    }
    SetActive(DataLoadUi.CircleAnim, false);
}

void MapLoaderManager::InsertAll() {
    // LoadCatalog raises AllowInsert once its entries have passed their checks, and
    // ErrorWhenLoadData lowers it, so a failed load makes no tiles here.
    if (AllowInsert) {
        InsertMaps();
    }
}

// Rebuilds the list of downloaded maps from disk alone, without a request. A folder counts when
// its name is a valid id, it is a real directory, both bundle files are there and its entry file
// can be read; others are passed over, so one damaged map does not hide the rest.
std::vector<MapLoaderManager::Maps> MapLoaderManager::InstalledServerMaps() {
    std::vector<Maps> out;
    const fs::path root = PersistentRoot();
    if (root.empty()) {
        return out;
    }
    const fs::path maps = root / MapStorage::MapsFolder;
    std::error_code ec;
    // is_directory follows links, so a link to a folder needs the separate test.
    if (!fs::is_directory(maps, ec) || fs::is_symlink(maps, ec)) {
        return out;
    }
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(maps, ec)) {
        folders.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the list the same from one run to
    // the next.
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders) {
        const std::string id = folder.filename().string();
        if (!MapStorage::IsValidId(id) || fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec) ||
            !fs::is_regular_file(folder / MapStorage::ResourceFileName, ec) ||
            !fs::is_regular_file(folder / MapStorage::SceneFileName, ec)) {
            continue;
        }
        std::string text;
        nlohmann::json entry;
        if (!ReadFileText(folder / MapStorage::EntryFileName, text) || !WebRequestPolicy::TryParseJson(text, entry) ||
            !entry.is_object()) {
            ob::Log::Warning("Maps", "installed map '{}' has no readable {}: not listed offline", id,
                             MapStorage::EntryFileName);
            continue;
        }
        Maps map = ReadVersionObject(entry);
        // The folder is the map: an entry that names another id cannot redirect its keys.
        if (map.IndividualId != id) {
            ob::Log::Warning("Maps", "installed map '{}' names the id '{}' in its entry: not listed offline", id,
                             map.IndividualId);
            continue;
        }
        // Only the cached preview file is tried, with no download, and the placeholder stands in
        // when it is missing or cannot be decoded.
        map.SpriteMap = IsDownloadUrl(map.UrlScreens) ? previews->LoadFile(PreviewPath(map.UrlScreens)) : nullptr;
        if (!map.SpriteMap) {
            map.SpriteMap = previews->Fallback(unknownScreen);
        }
        out.push_back(std::move(map));
    }
    return out;
}

bool MapLoaderManager::HaveCustomMapsFolder() {
    const fs::path root = PersistentRoot();
    if (root.empty()) {
        return false;
    }
    std::error_code ec;
    // A folder that already exists is no error, so this both makes it on first use and tells
    // whether it can be used.
    fs::create_directories(root / MapStorage::CustomMapsFolder, ec);
    return !ec && fs::is_directory(root / MapStorage::CustomMapsFolder, ec);
}

int MapLoaderManager::HowMuchCustomMaps() {
    std::error_code ec;
    int count = 0;
    // If the folder cannot be opened, the error code leaves the iterator at its end and the count
    // at 0. Links are not counted. This is only a quick test for something to look at:
    // CheckAllCustomMods may still reject each folder.
    for (const auto& entry : fs::directory_iterator(PersistentRoot() / MapStorage::CustomMapsFolder, ec)) {
        count += entry.is_directory(ec) && !entry.is_symlink(ec) ? 1 : 0;
    }
    return count;
}

// Finds player maps that are not listed yet and appends them to CustomMapsData and mapsData. It
// can be called repeatedly: folders already known are skipped, and one that fails a check is left
// out without stopping the others.
void MapLoaderManager::CheckAllCustomMods() {
    const fs::path root = PersistentRoot();
    std::error_code ec;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root / MapStorage::CustomMapsFolder, ec)) {
        folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    // Marks where this call's additions begin. With two maps known and one new folder, firstNew is
    // 2 and only index 2 is copied to mapsData below, so the first two do not appear twice.
    const std::size_t firstNew = CustomMapsData.size();
    for (const fs::path& candidate : folders) {
        fs::path folder;
        try {
            folder = MapStorage::GetCustomMapDirectory(root, candidate);
        } catch (const MapStorageError&) {
            continue;
        }
        const std::string id = folder.filename().string();
        // The folder name is the id, so comparing ids is enough to recognise a folder from an
        // earlier call.
        const bool known = std::any_of(CustomMapsData.begin(), CustomMapsData.end(),
                                       [&](const Maps& map) { return map.IndividualId == id; });
        const auto isFile = [&](std::string_view name) {
            // symlink_status looks at the link itself, so a link that points to a regular file
            // does not pass as one.
            return fs::is_regular_file(fs::symlink_status(folder / name, ec));
        };
        if (known || !isFile(MapInstaller::MapXmlName) || !isFile(MapStorage::ResourceFileName) ||
            !isFile(MapStorage::SceneFileName)) {
            continue;
        }
        // A hand-placed folder with a link in it could make the game read or delete elsewhere.
        fs::path link;
        std::string error;
        // A tree that could not be searched is treated like one with a link in it: the folder is
        // skipped.
        if (!ob::Files::FindLinkInTree(folder, link, error) || !link.empty()) {
            continue;
        }
        MapXmlReader xml;
        MapInstaller::MapXmlFields fields;
        // The same reader as the installer's, so a folder placed by hand has to meet the same
        // rules for map.xml.
        if (!xml.ParseFile(folder / MapInstaller::MapXmlName, error) || !MapInstaller::ReadMapXml(xml, fields, error)) {
            continue;
        }
        // The names are plain text from someone else's file: no rich-text tag of theirs reaches a tile.
        Maps map;
        map.CustomMapPath = folder.string();
        map.IndividualId = id;
        map.NameMapRu = MapInstaller::PlainText(fields.NameMapRu);
        map.NameMapEn = MapInstaller::PlainText(fields.NameMapEn);
        map.DescriptionRu = MapInstaller::PlainText(fields.DescriptionRu);
        map.DescriptionEn = MapInstaller::PlainText(fields.DescriptionEn);
        map.Author = MapInstaller::PlainText(fields.Author);
        map.Downloads = 0;
        map.WeightMegabites = "0";
        map.ForPowerfulPhone = fields.ForPowerfulPhone;
        map.SupportIos = fields.SupportIos;
        map.CustomMap = true;
        if (!fields.FileScreenshotName.empty()) {
            map.SpriteMap = previews->LoadFile(folder / fields.FileScreenshotName);
        }
        if (!map.SpriteMap) {
            map.SpriteMap = previews->Fallback(unknownScreen);
        }
        ob::Log::Info("Analytics", "{}{}", CustomMapAnalytics, fields.NameMapRu);
        CustomMapsData.push_back(std::move(map));
    }
    for (std::size_t i = firstNew; i < CustomMapsData.size(); ++i) {
        // mapsData gets copies. isInstanced and mapUi are later set on those copies, while
        // CustomMapsData serves as the record of known folders.
        mapsData.push_back(CustomMapsData[i]);
    }
}

void MapLoaderManager::CheckCustomMaps() {
    if (HaveCustomMapsFolder() && HowMuchCustomMaps() > 0) {
        CheckAllCustomMods();
    }
    // Runs whether or not there are player maps, because the server maps loaded before still need
    // their tiles.
    InsertAll();
}

void MapLoaderManager::CheckAndInsertNewCustomMaps() {
    if (!HaveCustomMapsFolder() || HowMuchCustomMaps() == 0) {
        return;
    }
    CheckAllCustomMods();
    bool made = false;
    for (Maps& map : mapsData) {
        // Server maps and player maps that already have a tile are passed over, so the tiles on
        // screen stay as they are.
        if (!map.CustomMap || map.isInstanced) {
            continue;
        }
        try {
            InstanceMap(map);
            made = true;
        } catch (const std::exception& e) {
            ob::Log::Error("Maps", "player map tile: {}", e.what());
            // Unlike InsertMaps, a failure here is only logged: going through ErrorWhenLoadData
            // would clear the list that is already showing.
            return;
        }
    }
    if (made) {
        SetActive(MainUi.TranslucentImage, true);
    }
}

// The order matters. ClearMaps empties both lists, the assignment replaces mapsData, and only then
// may the player maps be appended, or they would be overwritten.
void MapLoaderManager::ListInstalledOffline() {
    ClearMaps();
    mapsData = InstalledServerMaps();
    CheckAllCustomMods();
    // InsertMaps reads this flag to decide whether the load panel stays, so it is set before the
    // call.
    offlineListing = true;
    if (!mapsData.empty()) {
        InsertMaps();
    }
}

void MapLoaderManager::Start() {
    const fs::path root = PersistentRoot();
    if (root.empty()) {
        return;
    }
    std::error_code ec;
    fs::create_directories(root / MapStorage::CustomMapsFolder, ec);
    if (ec) {
        ob::Log::Warning("Maps", "the installed-maps folder could not be made: {}", ec.message());
    }
    // Runs at start, before the list is read, so that a map moved back can be found by
    // InstalledServerMaps. A folder that could not be made above is only logged and does not
    // prevent this step.
    if (const int restored = MapStorage::RestorePrevious(root); restored > 0) {
        ob::Log::Info("Maps", "{} map(s) moved back after an install that was cut short", restored);
    }
}

// Requests are sent with this object as their owner, so one call covers the gate, the catalogue
// and the previews alike.
void MapLoaderManager::OnDisable() { WebRequestPolicy::Cancel(this); }

void MapLoaderManager::OnDestroy() {
    WebRequestPolicy::Release(this);
    previews->Dispose();
}

// ---- routines ----

ob::Routine MapLoaderManager::checkVersion(std::function<void(bool)> callback) {
    // The gate before the catalogue. Each path that returns calls `callback` once: true only when
    // this game's version is listed, false after ErrorWhenLoadData has shown why not.
    co_await ob::WaitRealSeconds{GateDelaySeconds};
    UpdateStatusLoad(GettingVersionRu, GettingVersionEn);
    std::shared_ptr<ob::HttpRequest> request = ob::HttpRequest::Create(VersionCheck::linkVersions);
    NoCache(*request);
    request->SetTimeoutSeconds(GateTimeoutSeconds);
    co_await WebRequestPolicy::Send(request, this, 0, IdleSeconds, MaxListBytes);
    if (!WebRequestPolicy::Succeeded(request)) {
        // The connection is looked at only after the request has failed, to choose between a plain
        // "no internet" message and one with the details.
        if (InternetChecker::IsInternetAvailable()) {
            const std::string detail = ResultName(*request) + ", " + WebRequestPolicy::Error(request);
            ErrorWhenLoadData(std::string(VersionErrorRu) + detail, std::string(ErrorPrefixEn) + detail);
        } else {
            ErrorWhenLoadData(NoInternetRu, NoInternetEn);
        }
        callback(false);
        co_return;
    }
    nlohmann::json list;
    if (!WebRequestPolicy::TryParseJson(request->Body(), list)) {
        ErrorWhenLoadData(BadVersionResponseRu, BadVersionResponseEn);
        callback(false);
        co_return;
    }
    // The key here is "iOS", unlike the "Ios" ending of the catalogue's field names.
    const nlohmann::json* platform = Field(list, IsIos() ? "iOS" : "Android");
    const nlohmann::json* stable = platform != nullptr ? Field(*platform, "StableVersions") : nullptr;
    const nlohmann::json* testing = platform != nullptr ? Field(*platform, "TestingVersions") : nullptr;
    // Both lists must be present as arrays, though either may be empty. A list missing altogether
    // is reported as a bad response, not as an outdated game.
    if (stable == nullptr || testing == nullptr || !stable->is_array() || !testing->is_array()) {
        ErrorWhenLoadData(BadVersionListRu, BadVersionListEn);
        callback(false);
        co_return;
    }
    const std::string game(ob::BuildInfo::Version());
    for (const nlohmann::json* listed : {stable, testing}) {
        for (const auto& value : *listed) {
            // The match is on the exact text, so "1.2" does not match "1.2.0". Entries that are
            // not text are skipped.
            if (value.is_string() && value.get<std::string>() == game) {
                callback(true);
                co_return;
            }
        }
    }
    if (IsIos()) {
        ErrorWhenLoadData(OldGameIosRu, OldGameIosEn);
    } else {
        ErrorWhenLoadData(OldGameRu, OldGameEn);
    }
    callback(false);
}

ob::Routine MapLoaderManager::goLoadDataFromServer() {
    ob::Ref<MapLoaderManager> self(this);
    // LoadCatalog throws for an invalid map id or preview address. Guard hands such an exception
    // to this callback, which turns it into the error screen.
    co_await WebRequestPolicy::Guard(LoadCatalog(), [self](std::exception_ptr failure) {
        if (self) {
            const std::string message = WebRequestPolicy::ExceptionMessage(failure);
            self->ErrorWhenLoadData(std::string(LoadFailedRu) + message, std::string(LoadFailedEn) + message);
        }
    });
}

// Loads the catalogue into mapsData. Entries that do not suit this device, being too new, for
// another platform or without a needed hash, are skipped. Broken ones, with no version, an invalid
// id, a bad preview address or missing metadata, end the whole load.
ob::Routine MapLoaderManager::LoadCatalog() {
    UpdateStatusLoad(LoadingDataRu, LoadingDataEn);
    error = false;
    AllowInsert = false;
    ClearMaps();
    co_await ob::WaitRealSeconds{CatalogueDelaySeconds};
    std::shared_ptr<ob::HttpRequest> request = ob::HttpRequest::Create(ServiceEndpoints::Resolve(CataloguePath));
    NoCache(*request);
    co_await WebRequestPolicy::Send(request, this, 0, IdleSeconds, MaxListBytes);
    if (!WebRequestPolicy::Succeeded(request)) {
        if (ob::DevicePlatform::Current().IsNetworkReachable()) {
            const std::string detail = ResultName(*request) + ", " + WebRequestPolicy::Error(request);
            ErrorWhenLoadData(std::string(ErrorPrefixRu) + detail, std::string(ErrorPrefixEn) + detail);
        } else {
            ErrorWhenLoadData(NoInternetRu, NoInternetEn);
        }
        co_return;
    }
    nlohmann::json catalogue;
    // The outcome of the parse is not tested here: a result that is not an object has no "maps"
    // field and ends in the message below.
    WebRequestPolicy::TryParseJson(request->Body(), catalogue);
    const nlohmann::json* maps = Field(catalogue, "maps");
    if (maps == nullptr || !(maps->is_array() || maps->is_object())) {
        ErrorWhenLoadData(BadCatalogueRu, BadCatalogueEn);
        co_return;
    }
    // These pointers lead into `catalogue`, which has to stay alive and unchanged through all the
    // waits in the loop.
    const std::vector<const nlohmann::json*> elements = Elements(*maps);
    sortByDownloads = ReadBool(catalogue, "sortbydownloads").value_or(false);
    const std::string game(ob::BuildInfo::Version());
    const int count = int(elements.size());
    for (int i = 0; i < count; ++i) {
        const nlohmann::json& element = *elements[std::size_t(i)];
        const nlohmann::json* version = GetLastVersionMap(element, game);
        if (version == nullptr || !version->is_object()) {
            ErrorWhenLoadData(BadVersionDataRu, BadVersionDataEn);
            co_return;
        }
        // GetLastVersionMap can return a version that is too new, either a lone one or the last
        // when none fits, so the check is made here as well.
        if (!CheckVersionMap(Text(*version, "MinimalVersionGame"), game)) {
            continue;
        }
        Maps entry = ReadVersionObject(*version);
        entry.Downloads = ReadInt(element, "Downloads").value_or(0);
        if (IsIos()) {
            if (!entry.SupportIos) {
                continue;
            }
        } else if (!entry.SupportAndroid) {
            continue;
        }
        // The id later serves as a folder name and as part of settings keys, so an invalid one is
        // not merely skipped.
        if (!MapStorage::IsValidId(entry.IndividualId)) {
            throw std::runtime_error(std::string(MapStorage::InvalidIdText));
        }
        // A plain-http bundle could be swapped on the way; without the catalogue's hash nothing
        // would notice, so such an entry is not offered.
        const auto unchecked = [](const std::string& url, const std::string& hash) {
            ob::Crypto::Sha256Digest digest;
            return url.starts_with("http://") && !ob::Crypto::TryParseSha256Hex(hash, digest);
        };
        if (unchecked(entry.UrlAssets, entry.Sha256Assets) || unchecked(entry.UrlScene, entry.Sha256Scene)) {
            ob::Log::Warning("Maps", "map '{}' offers a plain-http bundle without its SHA-256: left out",
                             entry.IndividualId);
            continue;
        }
        std::shared_ptr<const ob::Sprite> sprite;
        bool arrived = false;
        // Previews are fetched one after another. The number shown is the position in the
        // catalogue: with five entries of which the second is skipped, the status goes from 1/5 to
        // 3/5.
        co_await DownloadRequiredImage(entry.UrlScreens, i + 1, count,
                                       [&sprite, &arrived](std::shared_ptr<const ob::Sprite> image) {
                                           sprite = std::move(image);
                                           arrived = true;
                                       });
        // Nothing was delivered because the object was disabled during the retries. The load ends
        // without a message; a preview that merely failed arrives as the placeholder.
        if (!arrived) {
            co_return;
        }
        entry.SpriteMap = std::move(sprite);
        mapsData.push_back(std::move(entry));
    }
    if (error) {
        co_return;
    }
    if (mapsData.empty()) {
        ErrorWhenLoadData(NoMapsRu, NoMapsEn);
        co_return;
    }
    for (const Maps& map : mapsData) {
        if (!MapStorage::IsValidId(map.IndividualId) || IsBlank(map.NameMapRu) || IsBlank(map.NameMapEn) ||
            !IsDownloadUrl(map.UrlAssets) || !IsDownloadUrl(map.UrlScene)) {
            // This call clears and refills mapsData, which leaves `map` and the loop's iterators
            // dangling, so the return must follow at once.
            ErrorWhenLoadData(BadMetadataRu, BadMetadataEn);
            co_return;
        }
    }
    // Without the catalogue's flag its own order stays, and ForceIndex has no effect either.
    if (sortByDownloads) {
        Sort(mapsData);
    }
    AllowInsert = !error;
    // Called after the sort, so player maps follow the server maps and take no part in the
    // ordering.
    CheckCustomMaps();
}

// The address is taken by value because the routine goes on after its caller's expression could
// have ended; a reference might not survive the waits. onComplete is called at most once, and not
// at all if the object is disabled between attempts.
ob::Routine MapLoaderManager::DownloadRequiredImage(std::string mediaUrl, int index, int count,
                                                    std::function<void(std::shared_ptr<const ob::Sprite>)> onComplete) {
    if (!IsDownloadUrl(mediaUrl)) {
        // DownloadImage would return quietly for such an address, and the retries would be spent
        // on something that cannot succeed.
        throw std::runtime_error(std::string(InvalidPreviewUrlText));
    }
    float retryDelay = FirstRetrySeconds;
    for (int attempt = 1; IsActiveAndEnabled(); ++attempt) {
        UpdateStatusLoad(fmt::format("Загрузка фото карты {}/{}...", index, count),
                         fmt::format("Loading map preview {}/{}...", index, count));
        std::shared_ptr<const ob::Sprite> sprite;
        co_await DownloadImage(mediaUrl, &sprite);
        if (sprite) {
            onComplete(std::move(sprite));
            co_return;
        }
        // Tested before the wait, so the last failure leads straight to the placeholder. One
        // preview that cannot be fetched therefore does not hold up the catalogue.
        if (attempt >= PreviewAttempts) {
            ob::Log::Warning("Maps", "map preview {}/{} failed {} times: shown as the placeholder", index, count,
                             attempt);
            onComplete(previews->Fallback(unknownScreen));
            co_return;
        }
        UpdateStatusLoad(fmt::format("Не удалось загрузить фото карты {}/{}. Повторяем загрузку...", index, count),
                         fmt::format("Could not load map preview {}/{}. Retrying...", index, count));
        co_await ob::WaitRealSeconds{retryDelay};
        // The pause grows by a fixed step after each failure until it reaches the maximum.
        retryDelay = std::min(retryDelay + RetryStepSeconds, MaxRetrySeconds);
    }
}

// Looks for the preview on disk first and downloads it only if that fails. Failure is reported by
// a null `*out`, not by an exception; for an invalid address `*out` is left untouched, so the
// caller starts it as null.
ob::Routine MapLoaderManager::DownloadImage(std::string mediaUrl, std::shared_ptr<const ob::Sprite>* out) {
    if (!IsDownloadUrl(mediaUrl)) {
        co_return;
    }
    const fs::path path = PreviewPath(mediaUrl);
    std::shared_ptr<const ob::Sprite> sprite = previews->LoadFile(path);
    std::error_code ec;
    if (!sprite && fs::exists(path, ec)) {
        // A cached file that no longer decodes is fetched again.
        fs::remove(path, ec);
    }
    if (!sprite) {
        std::shared_ptr<ob::HttpRequest> request = ob::HttpRequest::Create(mediaUrl);
        co_await WebRequestPolicy::Send(request, this, PreviewTimeoutSeconds, PreviewIdleSeconds,
                                        MapPreviewCache::MaximumFileBytes);
        if (WebRequestPolicy::Succeeded(request)) {
            const std::string& body = request->Body();
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(body.data());
            // Decoded before it is stored, so a reply that is not a usable image never reaches the
            // disk cache. `bytes` points into the request's body and is used only while `request`
            // is alive.
            sprite = previews->Decode(path.string(), std::span<const std::uint8_t>(bytes, body.size()));
            if (sprite) {
                fs::create_directories(path.parent_path(), ec);
                std::string writeError;
                // A failed write costs only another download next time; the decoded sprite is
                // still handed out.
                if (!ob::ImageCodec::WriteFile(path, std::span<const std::uint8_t>(bytes, body.size()), writeError)) {
                    ob::Log::Warning("Maps", "map preview not cached: {}", writeError);
                }
            }
        }
    }
    *out = std::move(sprite);
}
