#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "vehicle/RespawnColBase.h"

#include <vector>

namespace ob {
class Collider;
class Collision;
class GameObject;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;

// The kill-and-respawn volume: the player's car that falls into it is put back at the closest of
// the volume's respawn points; spawned and traffic cars, loose pieces and anything else are
// destroyed. Any respawn blocks every volume of the scene for a moment, so that the other colliders
// of the same car only destroy themselves.
class RespawnCol : public RespawnColBase {
    OB_COMPONENT(RespawnCol)
    RespawnCol() = default;

    // Game seconds during which every volume stays blocked after a respawn.
    static constexpr float BlockSeconds = 0.1f;

    // Handles an object that entered the volume (or that a wheel stood on it with): without a car
    // on its root, or tagged "SeatMan", the object is destroyed; a spawned or traffic car is
    // destroyed whole; the player's car respawns (silently when the player does not control it),
    // or, while the volume is blocked, only the object is destroyed. The vehicle camera is taken off
    // the car first so that it survives.
    void RespawnMethod(ob::GameObject& object) override;
    // Puts the player's car back at the closest respawn point: blocks every active volume, returns
    // the game to normal time and replaces the car with a new copy of the chosen car there
    // (controllable unless `silent`). Without points nothing is respawned. Every volume unblocks
    // after BlockSeconds either way.
    void FindClosePointAndSpawn(Tavik_CarControllerV3& car, bool silent);
    // The first of the closest respawn points by straight distance from `car`; null without points.
    ob::Transform* GetClosestSpawnPoint(const ob::Transform& car);
    // Destroys `previous` and spawns the chosen car at `point`, registered as the player's. Without
    // a car template to spawn the previous car is kept where it is.
    void RestoreVehicle(Tavik_CarControllerV3& previous, const ob::Transform& point, bool silent);
    // Restarts this volume's unblock wait.
    void ResetBlock();

    void OnTriggerEnter(ob::Collider& other) override;
    void OnCollisionEnter(const ob::Collision& collision) override;

    // Respawn points of this volume (filled by the map's preparation).
    std::vector<ob::Ref<ob::Transform>> SpawnPoints;
    // The map has checkpoints: the preparation leaves SpawnPoints empty and the car is to go back to
    // the last checkpoint it reached (that respawn comes with the checkpoints' own behaviour).
    bool CheckpointSystem = false;
    // Metres: the distance of the best point during the last search.
    float lastCloseDistance = 0.0f;
    // The best point of the last search.
    ob::Ref<ob::Transform> lastClosePoint;

private:
    // A collider that touched the volume: triggers and the traffic's detectors are ignored.
    void Touched(ob::Collider& collider);
    // Clears blockspawn after BlockSeconds unless a later ResetBlock restarted the wait.
    ob::Routine Unblock(int generation);
    // Counts the ResetBlock calls, so that only the latest wait unblocks.
    int blockGeneration = 0;
};
