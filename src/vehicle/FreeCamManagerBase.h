#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <functional>

namespace ob {
class Animation;
class GameObject;
class Transform;
} // namespace ob

// What the vehicle camera and the touch controls need of the free camera with the object spawner,
// a component on the scene manager's object. The free camera itself comes with the environment
// (`FreeCamManager`, registered under that type name); the vehicle camera reads these flags and
// switches it through the two calls.
class FreeCamManagerBase : public ob::Behaviour {
public:
    // Switches the free camera on (Enable set; the vehicle camera's cycle goes to
    // IndexCameraWhenEnter) or off (Enable cleared); either refreshes the touch controls.
    virtual void EnableFreeCam() = 0;
    virtual void DisableFreeCam() = 0;

    // True while the free camera is on.
    bool Enable = false;
    // The driving touch controls may be shown.
    bool MobileButtons = true;
    // The vehicle camera's cycle slot written back when the free camera is entered.
    int IndexCameraWhenEnter = 0;
    // The spawner panel's animation; the occupant panel plays its "OpenRagDoll" and "CloseRagDoll"
    // clips on it. Null: the occupant panel animates itself.
    ob::Ref<ob::Animation> AnimSpawner;
    // Set while the occupant panel is open: a tap or click then picks the car under it.
    bool CarRagdollSelect = false;

    // What a tap on a car does while CarRagdollSelect is set: receives the root object of the hit
    // collider and says whether it took the car. Installed by the occupants library, which the
    // free camera's package cannot see; empty until then.
    static inline std::function<bool(ob::GameObject& root)> CarRagdollTap;
    // Builds the occupant panel under a gameplay canvas; installed by the occupants library, so that
    // a map built by code gets the panel without depending on it. Empty until then.
    static inline std::function<void(ob::Transform& canvas)> BuildOccupantPanel;

protected:
    FreeCamManagerBase() = default;
};
