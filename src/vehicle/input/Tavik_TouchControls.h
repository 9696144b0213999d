#pragma once

namespace ob {
class GameObject;
}

class Tavik_MobileButtons;

// The gameplay touch controls, built in code on a screen-space canvas.
class Tavik_TouchControls {
public:
    // Adds the controls under `canvas` (which must carry a RectTransform): the camera drag area
    // filling the screen behind everything, gas and gradual-gas pedals at the bottom right with the
    // brake, handbrake and nitrous beside them, left and right arrows at the bottom left where the
    // steering wheel, its nitrous button and the joystick appear for their layouts. Adds the
    // Tavik_MobileButtons component wired to them to the canvas object and returns it.
    static Tavik_MobileButtons* Build(ob::GameObject& canvas);
};

// Registers the driver-input components by type name with their plain and reference fields, so
// that scene files can carry them: Tavik_MobileButtons, Tavik_UIController,
// Tavik_UISteeringWheelController, Tavik_UIJoystick, Tavik_MobileUIDrag, InGameCheckKeyboard and
// UnifiedMouseCapture. A second call changes nothing.
void RegisterInputComponents();
