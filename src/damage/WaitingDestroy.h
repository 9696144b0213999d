#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "vehicle/DetachedPartBase.h"

class Tavik_CarControllerV3;

// The lifetime of one piece of debris (a detached part, a torn-off wheel, a piece of a small damage
// component): it lies around for DetachedPartLifetime seconds of real time, so slow motion and
// stopped time do not stretch it, and is then removed. It registers with the car it came from, so
// that the car's debris goes with the car. Removal spares what a recording still shows: such
// debris is deactivated and handed to the replay store, which destroys it on the last release.
class WaitingDestroy final : public DetachedPartBase {
    OB_COMPONENT(WaitingDestroy)

    // Seconds of real time from arming to removal.
    static constexpr float DetachedPartLifetime = 80.0f;

    WaitingDestroy() = default;

    // running
    bool WaitDestroy = false;             // the countdown runs; the traffic clean-up removes debris with it set
    ob::Ref<Tavik_CarControllerV3> owner; // the car the debris is registered with, or none

    // Registers with `vehicle` (moving the entry from another car) and restarts the full countdown.
    void DestroyDetachedPart(Tavik_CarControllerV3* vehicle);
    // Stops the countdown and takes the object out of the replay store's destroy queue.
    void CancelDestroy();
    // Starts a countdown of `time` seconds of real time for any object (its game object is removed).
    void DestroyDelay(ob::Object* object, float time);
    // Removes the debris now; the owner forgets it first.
    void DestroyWithOwner() override;
    // Deactivates the game object of `object` (itself, or a component's) and destroys it, or hands
    // it to the replay store while a recording retains it. Other kinds of object are left alone.
    void RemoveObject(ob::Object* object);

    void OnDestroy() override;

private:
    ob::Routine DestroyAfterDelay(ob::Ref<ob::Object> object, float time);
};
