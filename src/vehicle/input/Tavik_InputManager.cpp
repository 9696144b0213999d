/*
 * Turns the player's chosen device into one shared Tavik_Inputs record. GetInputs lets a script
 * win over every device, else picks the source by the settings' controllerType and overwrites the
 * fields that source supplies; the others keep their last values. Axis names go through GetAxis,
 * which answers d-pad names from gamepad buttons and passes other names to the platform. The two
 * Define methods register names on an input system, so they belong before reads that use those
 * names.
 */
#include "vehicle/input/Tavik_InputManager.h"

#include "platform/core/Math.h"
#include "platform/input/Gamepad.h"
#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/Tavik_MobileButtons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

void Tavik_Inputs::SetInput(float throttle, float brake, float steer, float clutch, float handbrake, float boost) {
    SetInput(throttle, brake, steer, clutch, handbrake);
    boostInput = boost;
}

void Tavik_Inputs::SetInput(float throttle, float brake, float steer, float clutch, float handbrake) {
    SetInput(throttle, brake, steer);
    clutchInput = clutch;
    handbrakeInput = handbrake;
}

// The fourth value here is the handbrake, while in the five- and six-value forms it is the clutch,
// so adding an argument to a call changes what the fourth one means.
void Tavik_Inputs::SetInput(float throttle, float brake, float steer, float handbrake) {
    SetInput(throttle, brake, steer);
    handbrakeInput = handbrake;
}

void Tavik_Inputs::SetInput(float throttle, float brake, float steer) {
    throttleInput = throttle;
    brakeInput = brake;
    steerInput = steer;
}

namespace {

// Built on first use. GetInputs hands out a reference to this one object, so a reference kept by a
// caller shows the values of later calls too.
Tavik_Inputs& Shared() {
    static Tavik_Inputs inputs;
    return inputs;
}

std::optional<Tavik_Inputs>& Script() {
    static std::optional<Tavik_Inputs> script;
    return script;
}

constexpr std::array<const char*, 2> PadPrefixes{"Xbox_", "PS4_"};

struct ButtonAxis {
    const char* suffix;
    ob::GamepadButton negative;
    ob::GamepadButton positive;
};
constexpr std::array<ButtonAxis, 2> DPadAxes{{
    {"DPadHorizontal", ob::GamepadButton::DpadLeft, ob::GamepadButton::DpadRight},
    {"DPadVertical", ob::GamepadButton::DpadDown, ob::GamepadButton::DpadUp},
}};

// Returns the d-pad entry for a pad prefix followed by a d-pad suffix, else null:
// "Xbox_DPadVertical" loses its five-character prefix and the rest matches the second entry. The
// result points into the constant table, so it stays valid.
const ButtonAxis* FindDPadAxis(std::string_view name) {
    for (const char* prefix : PadPrefixes) {
        std::string_view p(prefix);
        if (name.size() <= p.size() || name.substr(0, p.size()) != p) {
            continue;
        }
        for (const ButtonAxis& axis : DPadAxes) {
            if (name.substr(p.size()) == axis.suffix) {
                return &axis;
            }
        }
    }
    return nullptr;
}

// The largest value any connected controller gives, as the platform's pad axes read.
float ReadDPadAxis(const ButtonAxis& axis) {
    float value = 0.0f;
    const int count = static_cast<int>(ob::Input::GetJoystickNames().size());
    for (int i = 0; i < count; ++i) {
        // For the horizontal axis, right alone gives 1 - 0 = 1, left alone 0 - 1 = -1, and both
        // together cancel to 0.
        const float v = (ob::Input::GetGamepadButton(axis.positive, i) ? 1.0f : 0.0f) -
                        (ob::Input::GetGamepadButton(axis.negative, i) ? 1.0f : 0.0f);
        // Strictly greater, so on a tie the controller with the lower index wins: -1 on the first
        // and 1 on the second gives -1.
        if (std::fabs(v) > std::fabs(value)) {
            value = v;
        }
    }
    return value;
}

// Goes through GetAxis and not straight to the platform, so a setting may also name a d-pad axis.
// An empty name reads as 0.
float NamedAxis(const std::string& name) { return name.empty() ? 0.0f : Tavik_InputManager::GetAxis(name); }

// An empty name leaves its field at the last value instead of zeroing it. Axis values are stored
// without a clamp; the handbrake and boost buttons become 0 or 1.
void ReadPad(Tavik_Inputs& inputs, const std::string& throttle, const std::string& brake, const std::string& steer,
             const std::string& handbrake, const std::string& boost) {
    if (!throttle.empty()) {
        inputs.throttleInput = NamedAxis(throttle);
    }
    if (!brake.empty()) {
        inputs.brakeInput = NamedAxis(brake);
    }
    if (!steer.empty()) {
        inputs.steerInput = NamedAxis(steer);
    }
    if (!handbrake.empty()) {
        inputs.handbrakeInput = Tavik_InputManager::GetButton(handbrake) ? 1.0f : 0.0f;
    }
    if (!boost.empty()) {
        inputs.boostInput = Tavik_InputManager::GetButton(boost) ? 1.0f : 0.0f;
    }
}

} // namespace

const Tavik_Inputs& Tavik_InputManager::GetInputs() {
    Tavik_Inputs& inputs = Shared();
    // The copy replaces the whole record, including the clutch and gear fields that the device
    // branches leave alone.
    if (Script()) {
        inputs = *Script();
        return inputs;
    }
    const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    if (settings == nullptr) {
        return inputs;
    }
    const Tavik_Settings& s = *settings;
    switch (s.controllerType) {
    case Tavik_Settings::ControllerType::Keyboard: {
        const float a = NamedAxis(s.verticalInput);
        const float h = NamedAxis(s.horizontalInput);
        // One axis drives both pedals, so they never act together: 0.6 gives throttle 0.6 and
        // brake 0, and -0.6 gives throttle 0 and brake 0.6.
        inputs.throttleInput = ob::Mathf::Clamp01(a);
        inputs.brakeInput = std::fabs(std::clamp(a, -1.0f, 0.0f));
        inputs.steerInput = std::clamp(h, -1.0f, 1.0f);
        inputs.handbrakeInput = GetKey(s.handbrakeKB) ? 1.0f : 0.0f;
        inputs.boostInput = GetKey(s.boostKB) ? 1.0f : 0.0f;
        break;
    }
    case Tavik_Settings::ControllerType::Mobile:
        if (Tavik_MobileButtons* buttons = Tavik_MobileButtons::Instance()) {
            // Copied field by field, and not as a whole, so that clutch and gear stay untouched.
            const Tavik_Inputs& touch = buttons->inputs;
            inputs.throttleInput = touch.throttleInput;
            inputs.brakeInput = touch.brakeInput;
            inputs.steerInput = touch.steerInput;
            inputs.handbrakeInput = touch.handbrakeInput;
            inputs.boostInput = touch.boostInput;
        }
        break;
    case Tavik_Settings::ControllerType::XBox360One:
        ReadPad(inputs, s.Xbox_triggerRightInput, s.Xbox_triggerLeftInput, s.Xbox_horizontalInput, s.Xbox_handbrakeKB,
                s.Xbox_boostKB);
        break;
    case Tavik_Settings::ControllerType::PS4:
        ReadPad(inputs, s.PS4_triggerRightInput, s.PS4_triggerLeftInput, s.PS4_horizontalInput, s.PS4_handbrakeKB,
                s.PS4_boostKB);
        break;
    case Tavik_Settings::ControllerType::LogitechSteeringWheel:
    case Tavik_Settings::ControllerType::Custom:
        break;
    }
    return inputs;
}

bool Tavik_InputManager::GetKey(ob::KeyCode key) { return ob::Input::GetKey(key); }
bool Tavik_InputManager::GetKeyDown(ob::KeyCode key) { return ob::Input::GetKeyDown(key); }
bool Tavik_InputManager::GetKeyUp(ob::KeyCode key) { return ob::Input::GetKeyUp(key); }
bool Tavik_InputManager::GetButton(std::string_view name) { return ob::Input::GetButton(name); }
bool Tavik_InputManager::GetButtonDown(std::string_view name) { return ob::Input::GetButtonDown(name); }
bool Tavik_InputManager::GetButtonUp(std::string_view name) { return ob::Input::GetButtonUp(name); }

float Tavik_InputManager::GetAxis(std::string_view name) {
    if (const ButtonAxis* dpad = FindDPadAxis(name)) {
        return ReadDPadAxis(*dpad);
    }
    return ob::Input::GetAxis(name);
}

void Tavik_InputManager::DefinePadInputs(ob::InputSystem& input) {
    struct StickAxis {
        const char* suffix;
        ob::GamepadAxis axis;
        // Triggers rest at 0 and need only a small dead zone; sticks drift.
        float dead;
    };
    constexpr StickAxis axes[] = {
        {"Vertical", ob::GamepadAxis::LeftY, 0.19f},          {"Horizontal", ob::GamepadAxis::LeftX, 0.19f},
        {"TriggerLeft", ob::GamepadAxis::LeftTrigger, 0.05f}, {"TriggerRight", ob::GamepadAxis::RightTrigger, 0.05f},
        {"MouseX", ob::GamepadAxis::RightX, 0.19f},           {"MouseY", ob::GamepadAxis::RightY, 0.19f},
    };
    struct PadButton {
        const char* suffix;
        ob::GamepadButton button;
    };
    constexpr PadButton buttons[] = {
        {"A", ob::GamepadButton::South},
        {"B", ob::GamepadButton::East},
        {"X", ob::GamepadButton::West},
        {"Y", ob::GamepadButton::North},
        {"LB", ob::GamepadButton::LeftShoulder},
        {"RB", ob::GamepadButton::RightShoulder},
        {"Back", ob::GamepadButton::Back},
        {"Start", ob::GamepadButton::Start},
        {"ClickLeft", ob::GamepadButton::LeftStick},
        {"ClickRight", ob::GamepadButton::RightStick},
    };
    // Each control is registered once per prefix with the same source, so "Xbox_A" and "PS4_A"
    // both read the South button.
    for (const char* prefix : PadPrefixes) {
        for (const StickAxis& a : axes) {
            ob::InputAxis axis;
            axis.name = std::string(prefix) + a.suffix;
            axis.useGamepadAxis = true;
            axis.gamepadAxis = a.axis;
            axis.gamepadDead = a.dead;
            input.DefineAxis(std::move(axis));
        }
        for (const PadButton& b : buttons) {
            ob::InputButton button;
            button.name = std::string(prefix) + b.suffix;
            button.useGamepadButton = true;
            button.gamepadButton = b.button;
            input.DefineButton(std::move(button));
        }
    }
}

void Tavik_InputManager::DefineSuspensionAxes(ob::InputSystem& input) {
    ob::InputAxis horizontal;
    horizontal.name = "Suspension_Horizontal";
    horizontal.negative = ob::KeyCode::Keypad4;
    horizontal.positive = ob::KeyCode::Keypad6;
    input.DefineAxis(horizontal);
    // Starts as a copy, so everything but the name and keys is equal on both axes. The horizontal
    // axis is passed above without a move because it is still needed here.
    ob::InputAxis vertical = horizontal;
    vertical.name = "Suspension_Vertical";
    vertical.negative = ob::KeyCode::Keypad2;
    vertical.positive = ob::KeyCode::Keypad8;
    input.DefineAxis(std::move(vertical));
}

// Takes effect at the next GetInputs. Clearing the script does not zero the record: fields the
// chosen device does not write keep the script's values until Reset.
void Tavik_InputManager::ScriptInputs(std::optional<Tavik_Inputs> inputs) { Script() = inputs; }

// Both steps are needed, since a script left set would refill the zeroed record at the next
// GetInputs.
void Tavik_InputManager::Reset() {
    Shared() = {};
    Script().reset();
}
