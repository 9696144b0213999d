/*
 * Decides what happens to an object that touches a respawn volume. Trigger and collision contacts
 * both pass through Touched into RespawnMethod, which destroys the object or its whole car, or
 * sends the player's car on to FindClosePointAndSpawn. That call blocks the volumes, picks a
 * point, replaces the car and starts the timed unblocking. The shared state is each volume's
 * `blockspawn`, which has to be set before the car is replaced.
 */
#include "environment/RespawnCol.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Spawner.h"
#include "vehicle/TimeControllerBase.h"
#include "vehicle/camera/Tavik_Camera.h"

namespace {

// The vehicle camera rides on the car's root while it follows; it must outlive the car.
void DetachCamera(ob::GameObject& root) {
    if (Tavik_Camera* camera = root.GetComponentInChildren<Tavik_Camera>(true)) {
        camera->GetTransform()->SetParent(nullptr);
    }
}

} // namespace

void RespawnCol::OnTriggerEnter(ob::Collider& other) { Touched(other); }

void RespawnCol::OnCollisionEnter(const ob::Collision& collision) {
    if (collision.collider != nullptr) {
        Touched(*collision.collider);
    }
}

void RespawnCol::Touched(ob::Collider& collider) {
    if (collider.IsTrigger() || collider.GetGameObject()->GetName() == "DetectorAI") {
        return;
    }
    RespawnMethod(*collider.GetGameObject());
}

void RespawnCol::RespawnMethod(ob::GameObject& object) {
    ob::GameObject* root = object.GetTransform()->GetRoot()->GetGameObject();
    Tavik_CarControllerV3* car = root->GetComponent<Tavik_CarControllerV3>();
    // The car is looked for on the root, so any part of it stands for the whole car, while the tag
    // is read from the touching object: a "SeatMan" under a car's root is destroyed alone and the
    // car stays.
    if (car == nullptr || object.CompareTag("SeatMan")) {
        ob::Destroy(&object);
        return;
    }
    DetachCamera(*root);
    if (car->vehicleRole != Tavik_CarControllerV3::VehicleRole::Player) {
        ob::Destroy(root);
        return;
    }
    if (blockspawn) {
        // A part of a car that is being replaced.
        ob::Destroy(&object);
        return;
    }
    FindClosePointAndSpawn(*car, !car->canControl);
}

void RespawnCol::FindClosePointAndSpawn(Tavik_CarControllerV3& car, bool silent) {
    std::vector<RespawnCol*> volumes = ob::FindObjectsOfType<RespawnCol>();
    for (RespawnCol* volume : volumes) {
        volume->blockspawn = true;
    }
    // Set separately, so that this volume is blocked even if the search did not return it.
    blockspawn = true;
    if (ob::Transform* point = GetClosestSpawnPoint(*car.GetTransform())) {
        DetachCamera(*car.GetGameObject());
        if (TimeControllerBase* time = TimeControllerBase::Instance()) {
            time->Reset();
        }
        RestoreVehicle(car, *point, silent);
    }
    // Runs whether or not a point was found; otherwise the volumes would stay blocked and later
    // contacts would destroy the player's car piece by piece.
    for (RespawnCol* volume : volumes) {
        if (volume != this) {
            volume->ResetBlock();
        }
    }
    ResetBlock();
}

ob::Transform* RespawnCol::GetClosestSpawnPoint(const ob::Transform& car) {
    lastClosePoint = nullptr;
    lastCloseDistance = 0.0f;
    for (const ob::Ref<ob::Transform>& point : SpawnPoints) {
        if (!point) {
            continue;
        }
        const float distance = ob::Vec3::Distance(point->GetPosition(), car.GetPosition());
        // A later point must be strictly closer to win.
        if (!lastClosePoint || distance < lastCloseDistance) {
            lastClosePoint = point;
            lastCloseDistance = distance;
        }
    }
    return lastClosePoint.Get();
}

void RespawnCol::RestoreVehicle(Tavik_CarControllerV3& previous, const ob::Transform& point, bool silent) {
    // The template is checked before anything is destroyed, so a failure leaves the player with
    // the old car.
    Tavik_CarControllerV3* carTemplate = Tavik_Spawner::SelectedTemplate();
    if (carTemplate == nullptr) {
        ob::Log::Error("environment", "no car to respawn on '{}'; the car stays where it is",
                       GetGameObject()->GetName());
        return;
    }
    ob::Destroy(previous.GetGameObject());
    Tavik::SpawnTavik(carTemplate, point.GetPosition(), point.GetRotation(), true, !silent, true);
}

// Each call makes earlier waits stale. With calls at 0 and 0.04 s, the first wait ends at 0.1 s,
// finds generation 2 instead of 1 and does nothing; the second unblocks at about 0.14 s.
void RespawnCol::ResetBlock() { StartRoutine(Unblock(++blockGeneration)); }

ob::Routine RespawnCol::Unblock(int generation) {
    co_await ob::WaitSeconds{BlockSeconds};
    if (generation == blockGeneration) {
        blockspawn = false;
    }
}
