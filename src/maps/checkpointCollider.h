#pragma once

#include "platform/core/Behaviour.h"

namespace ob {
class Collider;
}

// A checkpoint of a map's course, a child of "checkpoint_root": when the player's car reaches it,
// it becomes the map's last checkpoint (MapsInGameManager::lastCheckpoint), where a respawn volume
// is to put the car back. Its first child is where the car is put.
class checkpointCollider final : public ob::Behaviour {
    OB_COMPONENT(checkpointCollider)
    checkpointCollider() = default;

    // The trigger collider of the player's car, or any collider of it, makes this the last checkpoint.
    void OnTriggerEnter(ob::Collider& other) override;
};
