/*
 * Carries a car whose collider enters the trigger to the spawn point's position and rotation;
 * other triggers are ignored, and nothing happens without a spawn point.
 */
#include "vehicle/Tavik_Teleporter.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"

void Tavik_Teleporter::OnTriggerEnter(ob::Collider& other) {
    if (other.IsTrigger() || !spawnPoint) {
        return;
    }
    if (auto* car = other.GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>()) {
        Tavik::Transport(car, spawnPoint->GetPosition(), spawnPoint->GetRotation());
    }
}
