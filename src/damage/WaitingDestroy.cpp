/*
 * Runs the end of a piece of debris: arming it ties it to a car and starts a countdown, and the
 * countdown and the car's own removal both finish in RemoveObject. The `owner` reference mirrors
 * the entry in the car's list, so the two are changed together. WaitDestroy follows the countdown
 * and is cleared on cancelling or removal.
 */
#include "damage/WaitingDestroy.h"

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

void WaitingDestroy::DestroyDetachedPart(Tavik_CarControllerV3* vehicle) {
    // With the same car again the list entry is left as it is, so no second one is added, and just
    // the countdown restarts.
    if (owner.Get() != vehicle) {
        if (Tavik_CarControllerV3* previous = owner.Get()) {
            previous->UnregisterDetachedPart(*this);
        }
        owner = vehicle;
        if (vehicle != nullptr) {
            vehicle->RegisterDetachedPart(*this);
        }
    }
    CancelDestroy();
    DestroyDelay(GetGameObject(), DetachedPartLifetime);
}

void WaitingDestroy::CancelDestroy() {
    StopAllRoutines();
    WaitDestroy = false;
    Tavik_ReplayHooks::CancelDeferred(*GetGameObject());
}

void WaitingDestroy::DestroyDelay(ob::Object* object, float time) {
    StartRoutine(DestroyAfterDelay(ob::Ref<ob::Object>(object), time));
}

ob::Routine WaitingDestroy::DestroyAfterDelay(ob::Ref<ob::Object> object, float time) {
    WaitDestroy = true;
    co_await ob::WaitRealSeconds{time};
    // The object may have gone during the wait; a null gets through both casts and ends at the
    // null test.
    RemoveObject(object.Get());
}

void WaitingDestroy::DestroyWithOwner() {
    // The car empties its list before it calls; anyone else calling must not leave the entry behind.
    if (Tavik_CarControllerV3* car = owner.Get()) {
        car->UnregisterDetachedPart(*this);
    }
    // Cleared here so that OnDestroy does not unregister a second time.
    owner = nullptr;
    StopAllRoutines();
    RemoveObject(GetGameObject());
}

void WaitingDestroy::RemoveObject(ob::Object* object) {
    WaitDestroy = false;
    ob::GameObject* target = dynamic_cast<ob::GameObject*>(object);
    if (target == nullptr) {
        if (auto* component = dynamic_cast<ob::Component*>(object)) {
            target = component->GetGameObject();
        }
    }
    if (target == nullptr) {
        return;
    }
    target->SetActive(false);
    // DeferDestroy is asked only for retained debris; if it declines, the object is destroyed
    // below.
    if (Tavik_ReplayHooks::Retained(*target) && Tavik_ReplayHooks::DeferDestroy(*target)) {
        return;
    }
    ob::Destroy(target);
}

void WaitingDestroy::OnDestroy() {
    if (Tavik_CarControllerV3* car = owner.Get()) {
        car->UnregisterDetachedPart(*this);
    }
    owner = nullptr;
}
