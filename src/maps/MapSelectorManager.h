#pragma once

#include "maps/DataMapUi.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

// The map screen's controller once the tiles exist: the selected tile and the one setter of a tile's
// state. Downloads, the queue and the description panel join it when maps can be fetched from the
// list.
class MapSelectorManager final : public ob::Behaviour {
    OB_COMPONENT(MapSelectorManager)

    // ---- running ----
    ob::Ref<DataMapUi> nowselected; // the tile pressed last, or none

    // Sets the tile's state and shows exactly the group that state has: not downloaded; downloaded
    // (also NeedUpdate); download progress (Downloading, LoadingScene, InQueue); error.
    void StateChange(DataMapUi& map, DataMapUi::State state);
    // A tile was pressed.
    void MapSelected(DataMapUi& data);
    // The tiles were made: nothing is selected.
    void InstanceDone();
};
