#pragma once

#include "platform/core/Behaviour.h"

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

protected:
    FreeCamManagerBase() = default;
};
