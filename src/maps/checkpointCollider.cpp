/*
 * Records this object as the last checkpoint when a collider of the active player vehicle enters;
 * without a player or a map manager nothing changes.
 */
#include "maps/checkpointCollider.h"

#include "maps/MapsInGameManager.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

void checkpointCollider::OnTriggerEnter(ob::Collider& other) {
    Tavik_SceneManager* scene = Tavik_SceneManager::Existing();
    Tavik_CarControllerV3* player = scene != nullptr ? scene->activePlayerVehicle.Get() : nullptr;
    MapsInGameManager* preparer = MapsInGameManager::instance.Get();
    if (player == nullptr || preparer == nullptr) {
        return;
    }
    // The search goes up the parents, so a collider on a child part counts too.
    if (other.GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true) == player) {
        preparer->lastCheckpoint = GetGameObject();
    }
}
