/*
 * Converts between the gamepad enums and SDL's mapping names through two tables whose index is the
 * enum's numeric value. Lookup by name scans a table and casts the matching index back to the
 * enum, while lookup by value indexes the table directly. Table order and enum order must
 * therefore change together, or a name would silently select another control.
 */
#include "platform/input/Gamepad.h"

namespace ob {

namespace {
// SDL's names of its standard controller layout, in our enums' order.
constexpr std::string_view AxisNames[GamepadAxisCount] = {"leftx",  "lefty",       "rightx",
                                                          "righty", "lefttrigger", "righttrigger"};
// SDL's face buttons fill indices 0 to 3, so "x" at 2 gives West and "y" at 3 gives North.
constexpr std::string_view ButtonNames[GamepadButtonCount] = {"a",
                                                              "b",
                                                              "x",
                                                              "y",
                                                              "back",
                                                              "guide",
                                                              "start",
                                                              "leftstick",
                                                              "rightstick",
                                                              "leftshoulder",
                                                              "rightshoulder",
                                                              "dpup",
                                                              "dpdown",
                                                              "dpleft",
                                                              "dpright"};
} // namespace

// The match is exact and case-sensitive: "righty" is found at index 3 and gives RightY. On false,
// `axis` is left unwritten.
bool GamepadAxisFromName(std::string_view name, GamepadAxis& axis) {
    for (int i = 0; i < GamepadAxisCount; ++i) {
        if (AxisNames[i] == name) {
            axis = static_cast<GamepadAxis>(i);
            return true;
        }
    }
    return false;
}

bool GamepadButtonFromName(std::string_view name, GamepadButton& button) {
    for (int i = 0; i < GamepadButtonCount; ++i) {
        if (ButtonNames[i] == name) {
            button = static_cast<GamepadButton>(i);
            return true;
        }
    }
    return false;
}

// The value is not range-checked, so it must be a declared enumerator.
std::string_view GamepadAxisName(GamepadAxis axis) { return AxisNames[static_cast<int>(axis)]; }

std::string_view GamepadButtonName(GamepadButton button) { return ButtonNames[static_cast<int>(button)]; }

} // namespace ob
