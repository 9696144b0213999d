#pragma once

#include "platform/core/Math.h"
#include "platform/input/Gamepad.h"
#include "platform/input/KeyCode.h"

#include <cstdint>
#include <string>

union SDL_Event;

namespace ob {

// One thing that happened to an input device, in the form the input system applies. SDL events are
// translated into these, and the injection API makes them directly, so tests go through the same
// state changes as real devices. Positions are window pixels from the top-left corner (SDL's).
struct InputEvent {
    enum class Type : uint8_t {
        KeyDown,
        KeyUp,
        Text,
        MouseMove,
        MouseButtonDown,
        MouseButtonUp,
        MouseWheel,
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        ControllerAdded,
        ControllerRemoved,
        ControllerAxis,
        ControllerButtonDown,
        ControllerButtonUp,
        Acceleration,
        WindowResized,
        FocusLost,
        FocusGained,
        Quit,
    };

    Type type = Type::KeyDown;
    KeyCode key = KeyCode::None;
    // Key events: an auto-repeat of a held key.
    bool repeat = false;
    // Mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 the side buttons.
    int mouseButton = 0;
    Vector2 position{0.0f};
    // Mouse motion in pixels (SDL's sign: +y down), also while the cursor is locked.
    Vector2 motion{0.0f};
    // Wheel: +y away from the player, +x right.
    Vector2 scroll{0.0f};
    // The device's own finger id (any 64-bit value).
    int64_t finger = 0;
    float pressure = 1.0f;
    // Controller instance id; ids at or above VirtualControllerBase are injected devices.
    int32_t controller = 0;
    GamepadAxis axis = GamepadAxis::LeftX;
    GamepadButton button = GamepadButton::South;
    float value = 0.0f;
    // Acceleration in g; window size in pixels (x, y).
    Vector3 vector{0.0f};
    // Typed text (UTF-8), or the name of an added controller.
    std::string text;
    // An opened SDL_GameController for ControllerAdded of a real device.
    void* device = nullptr;
    bool hasRumble = false;
    // A mouse event SDL made up from a touch.
    bool fromTouch = false;
    // Touch positions as fractions of the window (SDL's), scaled when applied.
    bool normalizedPosition = false;

    static constexpr int32_t VirtualControllerBase = 1 << 30;
};

// Translates an SDL event; false for events the input system does not use. Opens the controller
// of an SDL_CONTROLLERDEVICEADDED (needs SDL's game-controller subsystem).
bool TranslateSdlEvent(const SDL_Event& sdl, InputEvent& out);

} // namespace ob
