// The download queue: one map at a time through its download session, progress, install, errors
// and the download counter.

#include "maps/MapSelectorManager.h"

#include "core/GameState.h"
#include "core/WebRequestPolicy.h"
#include "maps/MapDownloadCache.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapStorage.h"
#include "platform/core/Crypto.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/net/HttpRequest.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "services/ServiceEndpoints.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Only the exact value "RU" selects the Russian texts; every other setting gets the English ones.
bool Russian() { return GameState::Settings().Language == "RU"; }

void SetText(const ob::Ref<ob::Text>& text, std::string_view value) {
    if (text) {
        text->SetText(std::string(value));
    }
}

// Text that does not parse as a SHA-256 hex string gives nullopt, so the download source then
// carries no digest for that file.
std::optional<ob::Crypto::Sha256Digest> Digest(const std::string& hex) {
    ob::Crypto::Sha256Digest digest;
    if (!ob::Crypto::TryParseSha256Hex(hex, digest)) {
        return std::nullopt;
    }
    return digest;
}

// The catalogue entry a tile was made from, as the install keeps it for the offline list.
MapLoaderManager::Maps EntryOf(const DataMapUi::valuesThisMap& v) {
    MapLoaderManager::Maps map;
    map.NameMapRu = v.NameMapRu;
    map.NameMapEn = v.NameMapEn;
    map.IndividualId = v.IndividualId;
    map.Downloads = v.Downloads;
    map.DescriptionRu = v.DescriptionRu;
    map.DescriptionEn = v.DescriptionEn;
    map.Author = v.Author;
    map.WeightMegabites = v.WeightMegabites;
    map.UrlScreens = v.UrlScreens;
    map.UrlAssets = v.UrlAssets;
    map.UrlScene = v.UrlScene;
    map.Sha256Assets = v.Sha256Assets;
    map.Sha256Scene = v.Sha256Scene;
    map.ForPowerfulPhone = v.ForPowerfulPhone;
    // The tile's isBuildForiOS is written back under the entry's own field name, SupportIos.
    map.SupportIos = v.isBuildForiOS;
    map.UseProtect = v.UseProtect;
    map.SupportTraffic = v.SupportTraffic;
    map.ActualVersion = v.ActualVersion;
    return map;
}

// A file's share done, 0 while its size is unknown.
float Share(const ResumableMapFile& file) {
    const std::int64_t total = file.Total();
    // For example 50 of 200 bytes gives 0.25. The test also avoids a division by zero.
    return total > 0 ? float(double(file.Received()) / double(total)) : 0.0f;
}

} // namespace

// Queues the selected map. With an empty queue the download starts at once; otherwise the map is
// marked InQueue and waits until DeleteMapFromQueue reaches it. The map being downloaded stays in
// the queue until it is finished, so a non-empty queue means that one is under way.
void MapSelectorManager::PressDownload() {
    DataMapUi* map = nowselected.Get();
    if (map == nullptr) {
        return;
    }
    if (std::find(DownloadQueue.begin(), DownloadQueue.end(), ob::Ref<DataMapUi>(map)) != DownloadQueue.end()) {
        return; // a second press on a queued map changes nothing
    }
    // Read before the map is added, since afterwards the queue is never empty.
    const bool wasEmpty = DownloadQueue.empty();
    AddMapToQueue(*map);
    if (wasEmpty) {
        UiForDownload(*map);
        StartLoadMap(map);
    } else {
        StateChange(*map, DataMapUi::State::InQueue);
        UiForDownload(*map);
    }
}

void MapSelectorManager::PressUpadte() {
    if (DataMapUi* map = nowselected.Get()) {
        ob::Log::Info("Analytics", "{}{}", UpdateEventPrefix, map->values.NameMapEn);
    }
    PressDownload();
}

// Like PressDownload, but for a given tile, with the selected map as the fallback for null. When
// it can start at once it goes through SilentDownload, which shows the progress already stored
// instead of resetting the bar to 0%.
void MapSelectorManager::RefreshButton(DataMapUi* map) {
    if (map == nullptr) {
        map = nowselected.Get();
    }
    if (map == nullptr ||
        std::find(DownloadQueue.begin(), DownloadQueue.end(), ob::Ref<DataMapUi>(map)) != DownloadQueue.end()) {
        return;
    }
    const bool wasEmpty = DownloadQueue.empty();
    AddMapToQueue(*map);
    if (wasEmpty) {
        SilentDownload(*map);
    } else {
        StateChange(*map, DataMapUi::State::InQueue);
        UiForDownload(*map);
    }
}

void MapSelectorManager::RefreshButtonFromDescription() { RefreshButton(nowselected.Get()); }

void MapSelectorManager::AddMapToQueue(DataMapUi& map) {
    const ob::Ref<DataMapUi> ref(&map);
    if (std::find(DownloadQueue.begin(), DownloadQueue.end(), ref) == DownloadQueue.end()) {
        DownloadQueue.push_back(ref);
    }
}

// Removes a map and starts the next one waiting. That start goes through StartLoadMap, which stops
// whatever download is recorded as running, so a finished download must clear its own handles
// before calling this.
void MapSelectorManager::DeleteMapFromQueue(DataMapUi& map) {
    const ob::Ref<DataMapUi> ref(&map);
    DownloadQueue.erase(std::remove(DownloadQueue.begin(), DownloadQueue.end(), ref), DownloadQueue.end());
    // A tile destroyed while it waited (the list was cleared) has nothing left to download.
    DownloadQueue.erase(
        std::remove_if(DownloadQueue.begin(), DownloadQueue.end(), [](const ob::Ref<DataMapUi>& m) { return !m; }),
        DownloadQueue.end());
    if (!DownloadQueue.empty()) {
        SilentDownload(*DownloadQueue.front());
    }
}

void MapSelectorManager::ClearAllQueue() {
    // The queue is emptied before any state changes, so code that runs on a state change sees no
    // waiting maps. The explicit clear is needed because a moved-from vector has no guaranteed
    // content.
    const std::vector<ob::Ref<DataMapUi>> queued = std::move(DownloadQueue);
    DownloadQueue.clear();
    for (const ob::Ref<DataMapUi>& map : queued) {
        if (map) {
            StateChange(*map, DataMapUi::State::NotDownloaded);
        }
    }
}

// One download runs at a time: the current one is stopped before the new routine takes its place
// in nowLoadCorutineAssets.
void MapSelectorManager::StartLoadMap(DataMapUi* map) {
    StopMapDownload();
    if (map == nullptr) {
        map = nowselected.Get();
    }
    if (map == nullptr) {
        return;
    }
    nowLoadCorutineAssets = StartRoutine(LoadResource(ob::Ref<DataMapUi>(map)));
}

// Wraps DownloadMap so that an exception leaving it, such as one for an id that GetMapDirectory
// rejects, becomes an error on the tile. Download and install failures that DownloadMap expects
// are reported there instead.
ob::Routine MapSelectorManager::LoadResource(ob::Ref<DataMapUi> map) {
    ob::Ref<MapSelectorManager> self(this);
    co_await WebRequestPolicy::Guard(DownloadMap(map), [self, map](std::exception_ptr failure) {
        if (!self) {
            return;
        }
        // Cleared first: the error path stops the download, and this routine is the one running.
        self->nowLoadCorutineAssets = {};
        self->dlreq = nullptr;
        const std::string message = WebRequestPolicy::ExceptionMessage(failure);
        if (map) {
            self->ErrorForThisMap(*map, std::string(FailedRu) + message, std::string(FailedEn) + message);
        }
    });
}

// Downloads the Resource file and then the Scene file through the map's session, installs them
// together, and moves the queue on. Any failure goes to ErrorForThisMap, which also clears the
// queue. The tile can vanish at each wait, so it is tested again before it is used.
ob::Routine MapSelectorManager::DownloadMap(ob::Ref<DataMapUi> map) {
    if (!map) {
        co_return;
    }
    // The tile may go while this runs (the list cleared); what is downloaded is fixed now.
    const DataMapUi::valuesThisMap values = map->values;
    const std::string& id = values.IndividualId;
    StateChange(*map, DataMapUi::State::Downloading);
    if (std::shared_ptr<MapDownloadCache::Session> previous = MapDownloadCache::Find(id)) {
        // An earlier session for this map may still be writing its files. Waiting for it keeps two
        // writers off the same partial download.
        while (previous->HasPendingWrite()) {
            co_await ob::WaitNextFrame{};
        }
    }
    // Checks the id before anything is written for it.
    (void)MapStorage::GetMapDirectory(PersistentRoot(), id);
    const std::optional<std::string> version =
        values.ActualVersion ? std::optional<std::string>(values.ActualVersion->ToString()) : std::nullopt;
    MapDownloadCache::Source source;
    source.resourceUrl = values.UrlAssets;
    source.sceneUrl = values.UrlScene;
    source.resourceSha256 = Digest(values.Sha256Assets);
    source.sceneSha256 = Digest(values.Sha256Scene);
    const std::shared_ptr<MapDownloadCache::Session> session = MapDownloadCache::Get(id, version, source);

    ob::Ref<MapSelectorManager> self(this);
    // Publishes the request in flight as dlreq, which is what StopMapDownload cancels.
    const auto active = [self](const std::shared_ptr<ob::HttpRequest>& request) {
        if (self) {
            self->dlreq = request;
        }
    };
    std::optional<std::string> failure;
    std::int64_t before = 0;
    struct Part {
        std::shared_ptr<ResumableMapFile> file;
        float from;  // where its share starts on the bar
        float width; // how much of the bar it fills
    };
    // The two files share one bar. Resource fills it from 0 to ResourceShare and Scene fills the
    // rest, so a Scene file half done stands at ResourceShare plus half of what remains.
    const Part parts[] = {{session->Resource, 0.0f, ResourceShare},
                          {session->Scene, ResourceShare, 1.0f - ResourceShare}};
    for (const Part& part : parts) {
        const float from = part.from;
        const float width = part.width;
        const auto progress = [self, map, from, width](float share) {
            if (self && map) {
                self->SetDownloadProgress(*map, from + width * share);
            }
        };
        // The size limit covers both files together: the second may use only what the first left
        // over. With a limit of 100 and 60 received for Resource, Scene may take 40.
        co_await part.file->Download(this, MapSizeLimitBytes - before, active, progress, DownloadTimeoutSeconds,
                                     DownloadIdleSeconds, RetryDelaySeconds);
        if (!part.file->Complete()) {
            failure = part.file->Error().value_or(std::string(ResumableMapFile::IncompleteText));
            break;
        }
        before += part.file->Received();
    }
    // Installing waits until both files are complete, so a lone Resource file is not installed. An
    // exception from the install is reported in the same way as a failed download.
    if (!failure) {
        try {
            MapDownloadCache::Install(session, version, MapLoaderManager::ToVersionObject(EntryOf(values)));
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    // Both handles are cleared before anything below can start or stop a download. Otherwise
    // DeleteMapFromQueue or ErrorForThisMap would reach StopMapDownload and stop this very routine
    // halfway through its last steps.
    dlreq = nullptr;
    nowLoadCorutineAssets = {};
    if (!map) {
        co_return;
    }
    if (failure) {
        ErrorForThisMap(*map, std::string(FailedRu) + *failure + std::string(RetryHintRu),
                        std::string(FailedEn) + *failure + std::string(RetryHintEn));
        co_return;
    }
    StateChange(*map, DataMapUi::State::Downloaded);
    SetDownloadProgress(*map, 1.0f);
    DeleteMapFromQueue(*map);
    // Sent after the next download has started; the tile is still valid, as leaving the queue does
    // not destroy it.
    SendPost(*map);
}

// Rebuilds the bar position from the files already on the device, with the same split as
// DownloadMap. Scene counts only once Resource is complete, matching the download order. With no
// session the result is 0.
float MapSelectorManager::StoredProgress(std::string_view id) {
    const std::shared_ptr<MapDownloadCache::Session> session = MapDownloadCache::Find(id);
    if (!session) {
        return 0.0f;
    }
    if (!session->Resource->Complete()) {
        return ResourceShare * Share(*session->Resource);
    }
    return ResourceShare + (1.0f - ResourceShare) * Share(*session->Scene);
}

// Starts a download from the stored position, so a resumed map does not jump back to 0%. The
// loading text belongs to the description panel and changes only if this map is the selected one.
void MapSelectorManager::SilentDownload(DataMapUi& map) {
    SetDownloadProgress(map, StoredProgress(map.values.IndividualId));
    if (nowselected.Get() == &map) {
        SetText(DescriptionAllUi.TextProgress, Russian() ? LoadingRu : LoadingEn);
    }
    StartLoadMap(&map);
}

void MapSelectorManager::StopMapDownload() {
    // Only the download's own request: a download count still on its way is not a download.
    if (nowLoadCorutineAssets) {
        StopRoutine(nowLoadCorutineAssets);
        nowLoadCorutineAssets = {};
    }
    if (dlreq) {
        WebRequestPolicy::CancelRequest(dlreq);
        dlreq = nullptr;
    }
}

std::string MapSelectorManager::PercentText(float amount) {
    // The bar's share is a float: 0.9 x 0.5 is 0.44999999, which must still read 45 %.
    constexpr double Tolerance = 1e-4;
    // Rounds down so that 100% appears only at the end: 0.999 gives 99.9001 and shows 99%. The
    // clamp keeps the text between 0% and 100%.
    const int percent = int(std::floor(double(std::clamp(amount, 0.0f, 1.0f)) * 100.0 + Tolerance));
    return std::to_string(percent) + "%";
}

void MapSelectorManager::SetDownloadProgress(DataMapUi& map, float amount) {
    amount = std::clamp(amount, 0.0f, 1.0f);
    const std::string percent = PercentText(amount);
    if (map.uiMap.progression) {
        map.uiMap.progression->SetFillAmount(amount);
    }
    SetText(map.uiMap.TextPercent, percent);
    // The description panel is shared by all tiles, so a map downloading in the background updates
    // its own tile only.
    if (nowselected.Get() == &map) {
        if (DescriptionAllUi.DownloadProgress) {
            DescriptionAllUi.DownloadProgress->SetFillAmount(amount);
        }
        SetText(DescriptionAllUi.TextProgressCount, percent);
    }
}

void MapSelectorManager::UiForDownload(DataMapUi& map) {
    if (map.uiMap.progression) {
        map.uiMap.progression->SetFillAmount(0.0f);
    }
    SetText(map.uiMap.TextPercent, "0%");
    if (nowselected.Get() == &map) {
        if (DescriptionAllUi.DownloadProgress) {
            DescriptionAllUi.DownloadProgress->SetFillAmount(0.0f);
        }
        SetText(DescriptionAllUi.TextProgressCount, "0%");
        SetText(DescriptionAllUi.TextProgress, Russian() ? LoadingRu : LoadingEn);
    }
}

// Ends the download, writes the error to the tile and drops the whole queue, so waiting maps do
// not start by themselves after a failure.
void MapSelectorManager::ErrorForThisMap(DataMapUi& map, std::string_view errorRu, std::string_view errorEn) {
    StopMapDownload();
    const bool russian = Russian();
    SetText(map.uiMap.ErrorTittle, russian ? ErrorTitleRu : ErrorTitleEn);
    SetText(map.uiMap.ErrorDescription, russian ? errorRu : errorEn);
    ClearAllQueue();
    // Must follow ClearAllQueue, which sets every queued map to NotDownloaded. The failed map is
    // normally among them and would lose its Error state in the other order.
    StateChange(map, DataMapUi::State::Error);
    ob::Log::Info("Analytics", "{}{} map: {}", DownloadErrorEventPrefix, errorRu, map.values.IndividualId);
}

// Reports the finished download to the counter. The request runs in its own routine and is not
// stored in dlreq, so starting or stopping another download does not cancel it.
void MapSelectorManager::SendPost(const DataMapUi& map) {
    auto request = ob::HttpRequest::Create(ServiceEndpoints::Resolve(CounterPath), ob::HttpMethod::Post);
    request->AddFormField("map", map.values.IndividualId);
    StartRoutine(WebRequestPolicy::Send(std::move(request), this, 0, CounterIdleSeconds, CounterMaxBytes));
}
