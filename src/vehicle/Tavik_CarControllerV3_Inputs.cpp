// The keyboard and pad commands the car reads itself, beside the pedals and steering that come
// through the input layer: lights, engine key, trailer, indicators, neutral and manual shifts.
#include "vehicle/Tavik_CarControllerV3.h"

#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <string>

namespace {

// The names one pad's commands are bound to.
struct PadCommands {
    // The members are references into the settings object, so building this struct copies no
    // names, and it must not outlive the settings it was filled from.
    const std::string& lowBeam;
    const std::string& highBeam;
    const std::string& startEngine;
    const std::string& indicator;
    const std::string& hazard;
    const std::string& gearUp;
    const std::string& gearDown;
    const std::string& trailer;
};

// An empty name means the command is unbound. The test comes first so that the input manager is
// never asked about an empty name.
bool Pressed(const std::string& name) { return !name.empty() && Tavik_InputManager::GetButtonDown(name); }

} // namespace

// Reads one device per call, picked by the settings' controller type; a type without a case reads
// nothing. When there is no settings object the whole device part is skipped and only the
// permanent throttle at the end still applies.
void Tavik_CarControllerV3::GetExternalInputs() {
    Tavik_Settings* settings = TavikSettings();
    if (settings != nullptr) {
        const Tavik_Settings& s = *settings;
        // Stopping is done here by cutting the fuel and clearing the flag together, while starting
        // is left to StartEngine.
        auto toggleEngine = [this] {
            if (engineRunning) {
                fuelInput = 0.0f;
                engineRunning = false;
            } else {
                StartEngine();
            }
        };
        // Asking for the side that is already on switches it off; any other side replaces the
        // current one. From Left, a Right press gives Right and a second Right press gives Off.
        auto toggleIndicator = [this](IndicatorsOn side) {
            indicatorsOn = indicatorsOn == side ? IndicatorsOn::Off : side;
        };
        // Read once for both shift commands, which are ignored while the gearbox is automatic.
        const bool manualShifting = !automaticGear();

        switch (s.controllerType) {
        case Tavik_Settings::ControllerType::Keyboard:
            if (Tavik_InputManager::GetKeyDown(s.lowBeamHeadlightsKB)) {
                lowBeamHeadLightsOn = !lowBeamHeadLightsOn;
            }
            // High beam is held rather than toggled: the press turns it on and the release below
            // turns it off. Low beam above flips once per press.
            if (Tavik_InputManager::GetKeyDown(s.highBeamHeadlightsKB)) {
                highBeamHeadLightsOn = true;
            }
            if (Tavik_InputManager::GetKeyUp(s.highBeamHeadlightsKB)) {
                highBeamHeadLightsOn = false;
            }
            if (Tavik_InputManager::GetKeyDown(s.startEngineKB)) {
                toggleEngine();
            }
            if (Tavik_InputManager::GetKeyDown(s.trailerAttachDetach)) {
                DetachTrailer();
            }
            if (Tavik_InputManager::GetKeyDown(s.rightIndicatorKB)) {
                toggleIndicator(IndicatorsOn::Right);
            }
            // Tested after the right side, so if both keys go down in the same call while the
            // indicators are off, Right is set first and Left then replaces it.
            if (Tavik_InputManager::GetKeyDown(s.leftIndicatorKB)) {
                toggleIndicator(IndicatorsOn::Left);
            }
            if (Tavik_InputManager::GetKeyDown(s.hazardIndicatorKB)) {
                toggleIndicator(IndicatorsOn::All);
            }
            // Neutral lasts as long as the key is held, so the flag needs both the press and the
            // release.
            if (Tavik_InputManager::GetKeyDown(s.NGear)) {
                NGear = true;
            }
            if (Tavik_InputManager::GetKeyUp(s.NGear)) {
                NGear = false;
            }
            if (manualShifting && Tavik_InputManager::GetKeyDown(s.shiftGearUp)) {
                GearShiftUp();
            }
            if (manualShifting && Tavik_InputManager::GetKeyDown(s.shiftGearDown)) {
                GearShiftDown();
            }
            break;
        case Tavik_Settings::ControllerType::XBox360One:
        case Tavik_Settings::ControllerType::PS4: {
            // Both pads share the code below and differ only in which set of names is bound.
            const bool xbox = s.controllerType == Tavik_Settings::ControllerType::XBox360One;
            const PadCommands pad =
                xbox ? PadCommands{s.Xbox_lowBeamHeadlightsKB, s.Xbox_highBeamHeadlightsKB, s.Xbox_startEngineKB,
                                   s.Xbox_indicatorKB,         s.Xbox_hazardIndicatorKB,    s.Xbox_shiftGearUp,
                                   s.Xbox_shiftGearDown,       s.Xbox_trailerAttachDetach}
                     : PadCommands{s.PS4_lowBeamHeadlightsKB, s.PS4_highBeamHeadlightsKB, s.PS4_startEngineKB,
                                   s.PS4_indicatorKB,         s.PS4_hazardIndicatorKB,    s.PS4_shiftGearUp,
                                   s.PS4_shiftGearDown,       s.PS4_trailerAttachDetach};
            if (Pressed(pad.lowBeam)) {
                lowBeamHeadLightsOn = !lowBeamHeadLightsOn;
            }
            // A bound button writes the state on every call, so it follows the button directly.
            // Without a binding the current state is left alone.
            if (!pad.highBeam.empty()) {
                highBeamHeadLightsOn = Tavik_InputManager::GetButton(pad.highBeam);
            }
            if (Pressed(pad.startEngine)) {
                toggleEngine();
            }
            if (Pressed(pad.trailer)) {
                DetachTrailer();
            }
            // An unbound axis counts as 0, which is inside the dead zone below.
            const float indicator = pad.indicator.empty() ? 0.0f : Tavik_InputManager::GetAxis(pad.indicator);
            const float hazard = pad.hazard.empty() ? 0.0f : Tavik_InputManager::GetAxis(pad.hazard);
            // The pad sets the indicators from the axis positions on every call instead of
            // toggling them, and hazard wins over a side. With hazard at 0, an indicator axis of
            // -0.7 gives Left and 0.3 gives Off.
            if (hazard >= 0.5f) {
                indicatorsOn = IndicatorsOn::All;
            } else if (indicator >= 0.5f) {
                indicatorsOn = IndicatorsOn::Right;
            } else if (indicator <= -0.5f) {
                indicatorsOn = IndicatorsOn::Left;
            } else {
                indicatorsOn = IndicatorsOn::Off;
            }
            if (manualShifting && Pressed(pad.gearUp)) {
                GearShiftUp();
            }
            if (manualShifting && Pressed(pad.gearDown)) {
                GearShiftDown();
            }
            break;
        }
        default:
            break;
        }
    }
    // Comes last and outside the settings check, so full throttle replaces whatever value the
    // input held before.
    if (permanentGas) {
        throttleInput = 1.0f;
    }
}
