#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/ui/EventData.h"
#include "vehicle/FreeCamManagerBase.h"

#include <vector>

namespace ob {
class Camera;
}

// The free camera with the object spawner, a component on the scene manager's object. This holds
// its switch: entering and leaving it from the vehicle camera's cycle, the touch controls and
// mouse capture that follow, and the car pick of the occupant panel. Its panels, camera object and
// spawner are still to come.
class FreeCamManager : public FreeCamManagerBase {
    OB_COMPONENT(FreeCamManager)
    FreeCamManager() = default;

    // Length of the ray that picks a car for the occupant panel, m.
    static constexpr float CarSelectRayLength = 60.0f;
    // A touch that moves farther than this between touching and lifting is a swipe, window pixels.
    static constexpr float TapSlop = 12.0f;

    // The camera the pick ray starts from; null: the main camera.
    ob::Ref<ob::Camera> hitCamera;
    // Layers the pick ray passes through.
    ob::LayerMask ignoreMask = ob::LayerMask::Nothing();
    // Held by the free camera's up and down buttons (ButtonUpDown) while pressed; the free camera
    // rises or sinks while one is set.
    bool UpPress = false;
    bool DownPress = false;

    // Sets Enable, refreshes the touch controls, writes IndexCameraWhenEnter into the vehicle
    // camera's cycle slot and, with keyboard controls and a captured mouse, frees the mouse.
    void EnableFreeCam() override;
    // Clears Enable and refreshes the touch controls.
    void DisableFreeCam() override;

    // While CarRagdollSelect is set: a touch lifted without a swipe, or a mouse click (press and
    // release without a drag), picks the car at that point; presses on the interface pick nothing.
    void HandleTouchInput();
    // Casts the pick ray through `screen` (window pixels, origin bottom-left) and hands the hit
    // collider's root to CarRagdollTap; false when nothing is hit, no camera or no handler is there,
    // or the handler does not take it.
    bool SelectCarAt(const ob::Vector2& screen);

    void Update() override;

private:
    ob::Vector2 mousePressedAt{0.0f};
    std::vector<ob::RaycastResult> interfaceHits; // scratch of the interface look-up under a press
    bool mousePressed = false;
};
