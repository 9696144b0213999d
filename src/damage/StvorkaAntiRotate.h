#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
}

class Tavik_DetachablePart;

// The guard of one leaf of a two-leaf bus door: while the leaf hangs loose, a leaf about to swing
// into the road snaps both leaves back to their closed pose. Main thread only.
class StvorkaAntiRotate final : public ob::Behaviour {
    OB_COMPONENT(StvorkaAntiRotate)

    // The drivable ground's layer, the only one the guard looks for.
    static constexpr int GroundLayer = 19;
    // How far behind the leaf (along its -z axis, m) the ray starts.
    static constexpr float ProbeBehind = 0.2f;
    // The tag of both leaves: the guard never reacts to its own door.
    static constexpr const char* DoorTag = "DoorBus";

    // ---- authored ----
    float raycastDistance = 1.2f; // m, length of the downward ray

    // ---- running ----
    ob::Ref<Tavik_DetachablePart> detach; // this leaf's part
    ob::Ref<ob::GameObject> otherRotate;  // the paired leaf, which loosens together with this one

    void Start() override;
    void FixedUpdate() override;
};
