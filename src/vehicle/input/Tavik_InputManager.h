#pragma once

#include "platform/input/KeyCode.h"

#include <optional>
#include <string_view>

namespace ob {
class InputSystem;
}

// One reading of the driver's controls.
struct Tavik_Inputs {
    // 0 .. 1.
    float throttleInput = 0.0f;
    // 0 .. 1.
    float brakeInput = 0.0f;
    // -1 (left) .. 1 (right); the touch controls' sum may exceed it, the car clamps it.
    float steerInput = 0.0f;
    // 0 engaged .. 1 open; read by the car only without the automatic clutch.
    float clutchInput = 0.0f;
    // 0 .. 1.
    float handbrakeInput = 0.0f;
    // 0 .. 1.
    float boostInput = 0.0f;
    // Not used.
    int gearInput = 0;

    // Write the first values in field order.
    void SetInput(float throttle, float brake, float steer, float clutch, float handbrake, float boost);
    void SetInput(float throttle, float brake, float steer, float clutch, float handbrake);
    void SetInput(float throttle, float brake, float steer, float handbrake);
    void SetInput(float throttle, float brake, float steer);
};

// The input layer the player's car reads every frame: one shared record filled from the device the
// settings asset's controllerType names (keyboard axes and keys, the touch controls, a pad's named
// axes and buttons), plus thin wrappers over the platform's key and button queries.
class Tavik_InputManager {
public:
    // Fills the shared record by controllerType and returns it. Keyboard: the axes verticalInput
    // and horizontalInput, handbrakeKB and boostKB held; Mobile: the touch controls' record (kept
    // as it was without touch controls); XBox360One, PS4: the pad's named triggers, stick and
    // buttons (each only when named); LogitechSteeringWheel, Custom: kept as it was. Clutch and
    // gear are never written. While a script is set (ScriptInputs) the script is returned instead.
    static const Tavik_Inputs& GetInputs();

    // Held this frame, went down this frame, went up this frame.
    static bool GetKey(ob::KeyCode key);
    static bool GetKeyDown(ob::KeyCode key);
    static bool GetKeyUp(ob::KeyCode key);
    // The platform's named input buttons (held, pressed this frame, released this frame).
    static bool GetButton(std::string_view name);
    static bool GetButtonDown(std::string_view name);
    static bool GetButtonUp(std::string_view name);
    // A named axis: the pad d-pad axes of DefinePadInputs, else the platform's named axis.
    static float GetAxis(std::string_view name);

    // Defines the pad names of the settings asset on the input system ("Xbox_…" and "PS4_…": sticks,
    // triggers, A/B/X/Y, shoulders, back, start and stick clicks in SDL's controller layout; both
    // pads read every connected controller). The d-pad axes ("…_DPadHorizontal" right +1,
    // "…_DPadVertical" up +1) are answered by GetAxis, since a platform axis reads no buttons.
    // Call at start-up and again after InputSystem::ResetAxes.
    static void DefinePadInputs(ob::InputSystem& input);
    // The keypad axes of the hydraulic suspension, read raw: "Suspension_Horizontal" (keypad 4 -1,
    // keypad 6 +1) and "Suspension_Vertical" (keypad 2 -1, keypad 8 +1). Call beside DefinePadInputs.
    static void DefineSuspensionAxes(ob::InputSystem& input);

    // Test hook for tests, scenarios and benchmarks: while set, GetInputs returns exactly these
    // values whatever the controller type; std::nullopt hands the car back to the devices.
    static void ScriptInputs(std::optional<Tavik_Inputs> inputs);

    // Zeroes the shared record and drops any script (start-up and tests).
    static void Reset();
};
