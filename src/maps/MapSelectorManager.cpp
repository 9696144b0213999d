#include "maps/MapSelectorManager.h"

#include "platform/core/GameObject.h"

void MapSelectorManager::StateChange(DataMapUi& map, DataMapUi::State state) {
    map.stateMap = state;
    map.AllGroupsMapFalse();
    ob::Ref<ob::GameObject> shown;
    switch (state) {
    case DataMapUi::State::NotDownloaded:
        shown = map.uiMap.GroupNotDownload;
        break;
    case DataMapUi::State::Downloaded:
    case DataMapUi::State::NeedUpdate:
        shown = map.uiMap.GroupDownloaded;
        break;
    case DataMapUi::State::Downloading:
    case DataMapUi::State::LoadingScene:
    case DataMapUi::State::InQueue:
        shown = map.uiMap.GroupDownload;
        break;
    case DataMapUi::State::Error:
        shown = map.uiMap.GroupError;
        break;
    }
    if (shown) {
        shown->SetActive(true);
    }
}

void MapSelectorManager::MapSelected(DataMapUi& data) { nowselected = &data; }

void MapSelectorManager::InstanceDone() { nowselected = nullptr; }
