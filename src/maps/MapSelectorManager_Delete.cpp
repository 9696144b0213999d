// Deleting a map from the device.

#include "maps/MapSelectorManager.h"

#include "maps/MapDownloadCache.h"
#include "maps/MapKeys.h"
#include "maps/MapStorage.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"

void MapSelectorManager::RemoveButton() {
    ob::Ref<MapSelectorManager> self(this);
    Alert alert;
    alert.positive = true;
    alert.descriptionRu = RemoveRu;
    alert.descriptionEn = RemoveEn;
    alert.positiveRu = DeleteRu;
    alert.positiveEn = DeleteEn;
    alert.negativeRu = NoRu;
    alert.negativeEn = NoEn;
    alert.actionIfPositive = [self] {
        if (self) {
            self->RemoveSelectedMap();
        }
    };
    ShowAlert(alert);
}

std::optional<std::string> MapSelectorManager::DeleteForce(const DataMapUi& map) {
    try {
        const std::filesystem::path root = PersistentRoot();
        const std::filesystem::path directory = map.values.CustomMap
                                                    ? MapStorage::GetCustomMapDirectory(root, map.values.CustomMapPath)
                                                    : MapStorage::GetMapDirectory(root, map.values.IndividualId);
        std::string error;
        if (!MapStorage::TryDeleteMap(directory, error)) {
            return error;
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

void MapSelectorManager::RemoveSelectedMap() {
    DataMapUi* map = nowselected.Get();
    if (map == nullptr) {
        CloseAlert();
        return;
    }
    const std::string id = map->values.IndividualId;
    // A partial download of this map (an update begun) would otherwise be resumed into a map the
    // player removed; a session whose store still runs is left to finish and be replaced.
    if (const std::shared_ptr<MapDownloadCache::Session> session = MapDownloadCache::Find(id);
        session && !session->HasPendingWrite()) {
        try {
            MapDownloadCache::DeleteDirectory(session->Directory);
        } catch (const std::exception& error) {
            ob::Log::Warning("maps", "the partial download of map {} stays: {}", id, error.what());
        }
        MapDownloadCache::Forget(session);
    }
    if (const std::optional<std::string> failure = DeleteForce(*map)) {
        ob::Log::Warning("maps", "map {} not deleted: {}", id, *failure);
        // The map is still on the device: its flag and tile say so, and the player may try again.
        Alert alert;
        alert.descriptionRu = std::string(NotRemovedRu) + *failure;
        alert.descriptionEn = std::string(NotRemovedEn) + *failure;
        alert.positiveRu = OkRu;
        alert.positiveEn = OkEn;
        ShowAlert(alert);
        StateChange(*map, DataMapUi::State::Downloaded);
        return;
    }
    ob::Prefs::SetInt(MapKeys::Downloaded(id), 0);
    ob::Prefs::Save();
    StateChange(*map, DataMapUi::State::NotDownloaded);
    CloseAlert();
    if (map->values.CustomMap) {
        ob::Destroy(map->GetGameObject());
        nowselected = nullptr;
        if (MainUi.panelDescription) {
            MainUi.panelDescription->SetActive(false);
        }
    }
}
