#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class Camera;
}

class Tavik_CarControllerV3;

// A rear-view mirror: the camera on this object draws a mirrored image (its projection flipped
// left to right, face culling inverted for its own draw) into the mirror's texture, and is on only
// while the car takes driver inputs (not while it is replayed or driven by the AI).
class Tavik_Mirror : public ob::Behaviour {
    OB_COMPONENT(Tavik_Mirror)

    Tavik_Mirror() = default;

    ob::Ref<ob::Camera> cam;                      // the mirror camera on this object
    ob::Ref<Tavik_CarControllerV3> carController; // the car among the parents

    // The depth a mirror camera takes once it has drawn a frame after being enabled.
    static constexpr float EnabledDepth = 1.0f;

    void Awake() override;
    void OnEnable() override;
    void Update() override;
};
