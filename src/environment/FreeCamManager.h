#pragma once

#include "vehicle/FreeCamManagerBase.h"

// The free camera with the object spawner, a component on the scene manager's object. This holds
// its switch: entering and leaving it from the vehicle camera's cycle, and the touch controls and
// mouse capture that follow. Its panels, camera object and spawner are still to come.
class FreeCamManager : public FreeCamManagerBase {
    OB_COMPONENT(FreeCamManager)
    FreeCamManager() = default;

    // Sets Enable, refreshes the touch controls, writes IndexCameraWhenEnter into the vehicle
    // camera's cycle slot and, with keyboard controls and a captured mouse, frees the mouse.
    void EnableFreeCam() override;
    // Clears Enable and refreshes the touch controls.
    void DisableFreeCam() override;
};
