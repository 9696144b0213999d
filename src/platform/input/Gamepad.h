#pragma once

#include <cstdint>
#include <string_view>

namespace ob {

// The axes of a game controller in SDL's standard layout. Sticks read -1..1 with +1 right and up
// (SDL's down-positive Y is flipped); triggers read 0..1.
enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr int GamepadAxisCount = 6;

// The buttons of SDL's standard layout; South/East/West/North are the face buttons (A/B/X/Y on
// an Xbox pad).
enum class GamepadButton : uint8_t {
    South,
    East,
    West,
    North,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
};
inline constexpr int GamepadButtonCount = 15;

// SDL's mapping names ("leftx", "righttrigger", "a", "dpup", ...); false for an unknown name.
bool GamepadAxisFromName(std::string_view name, GamepadAxis& axis);
bool GamepadButtonFromName(std::string_view name, GamepadButton& button);
std::string_view GamepadAxisName(GamepadAxis axis);
std::string_view GamepadButtonName(GamepadButton button);

} // namespace ob
