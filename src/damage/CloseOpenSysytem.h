#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/physics/Joint.h"

#include <cstdint>

namespace ob {
class ConfigurableJoint;
class Random;
} // namespace ob

// The swing and latch of a loose door: armed by the part's loosen pass, it waits for the door to
// swing wide open, and when it swings back shut it latches (the joint locks again) in about three
// tries out of ten. Main thread only.
class CloseOpenSysytem final : public ob::Behaviour {
    OB_COMPONENT(CloseOpenSysytem)

    enum class Side : int32_t { left = 0, right = 1 };

    // Degrees short of the joint's limit that already count as wide open.
    static constexpr float OpenMargin = 3.0f;
    // A right door's hinge angle (degrees) past which it has left the closed position.
    static constexpr float RightDoorLeftClosed = 5.0f;
    // Hinge angle (degrees) within which a door counts as shut.
    static constexpr float ShutAngle = 1.0f;
    // A draw above this latches the door.
    static constexpr float LatchDraw = 0.7f;
    // The latch sound: volume, distance (m) past which it is silent, and its lifetime (s).
    static constexpr float CloseVolume = 0.55f;
    static constexpr float CloseMaximumDistance = 15.0f;
    static constexpr float CloseSoundSeconds = 3.0f;

    // ---- authored ----
    float MAX_OPEN = 0.0f; // degrees of opening that count as wide open (set when armed)
    float MIN_OPEN = 0.0f; // degrees, the hinge angle given when latching

    // ---- running ----
    bool DoorOpen = false;                // armed: the door swings
    bool haveMax = false;                 // reached MAX_OPEN since armed
    ob::Ref<ob::ConfigurableJoint> joint; // the door's joint
    bool cantryclose = false;             // a latch may be tried
    Side SideThisObject = Side::left;     // which limit opens the door

    // The latch draw's source; null uses the game's global generator.
    ob::Random* random = nullptr;

    // Arms the door with the joint's angular X limits (degrees): the one that is not zero opens it.
    void BeenOpen(const ob::SoftJointLimit& lowAngularXLimit, const ob::SoftJointLimit& highAngularXLimit,
                  ob::ConfigurableJoint* doorJoint);
    // Locks all six motions of the door's joint.
    void jointLock();
    // The latch click (routine): a short 3D sound on the door.
    ob::Routine AudioClose();

    void Update() override;
};
