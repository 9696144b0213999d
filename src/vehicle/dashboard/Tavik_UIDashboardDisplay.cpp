/*
 * Keeps the HUD's panels, labels and lamps in step with the game once per frame. Update shows the
 * panels for displayType; LateUpdate then turns readings from inputs and the active player vehicle
 * into label texts and lamp colours. The small setters accept a null target and write only on a
 * change, so calling them every frame is cheap. The touch-control dropdown is not polled:
 * CheckController runs when the display is enabled and on the scene manager's controller signal.
 */
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/dashboard/Tavik_DashboardInputs.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

using IndicatorsOn = Tavik_CarControllerV3::IndicatorsOn;

void Show(ob::GameObject* panel, bool shown) {
    if (panel != nullptr && panel->ActiveSelf() != shown) {
        panel->SetActive(shown);
    }
}

void Tint(ob::Image* lamp, const ob::Color& color) {
    if (lamp != nullptr && lamp->GetColor() != color) {
        lamp->SetColor(color);
    }
}

} // namespace

// The list names each field except connections, which starts empty; the handler made in OnEnable
// captures this, so a shared subscription would call the original object. A field added to the
// class must be added here too, or copies start with its default.
Tavik_UIDashboardDisplay::Tavik_UIDashboardDisplay(const Tavik_UIDashboardDisplay& other)
    : ob::Behaviour(other), topButtons(other.topButtons), controllerButtons(other.controllerButtons),
      gauges(other.gauges), customizationMenu(other.customizationMenu), RPMLabel(other.RPMLabel),
      KMHLabel(other.KMHLabel), GearLabel(other.GearLabel), recordingLabel(other.recordingLabel), ABS(other.ABS),
      ESP(other.ESP), Park(other.Park), Headlights(other.Headlights), leftIndicator(other.leftIndicator),
      rightIndicator(other.rightIndicator), heatIndicator(other.heatIndicator), fuelIndicator(other.fuelIndicator),
      rpmIndicator(other.rpmIndicator), mobileControllers(other.mobileControllers),
      TavikSettingsInstance(other.TavikSettingsInstance), inputs(other.inputs), displayType(other.displayType) {}

Tavik_Settings* Tavik_UIDashboardDisplay::Settings() {
    // A null result is not final: the next call asks Instance again, and callers must check for
    // null.
    if (TavikSettingsInstance == nullptr) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

void Tavik_UIDashboardDisplay::Awake() {
    inputs = GetGameObject()->GetComponent<Tavik_DashboardInputs>();
    if (!inputs) {
        SetEnabled(false);
    }
}

void Tavik_UIDashboardDisplay::OnEnable() {
    connections.controllerChanged =
        Tavik_SceneManager::OnControllerChanged().ConnectScoped([this] { CheckController(); });
    // Picks up a controller type that changed while the display was disabled and not subscribed.
    CheckController();
}

void Tavik_UIDashboardDisplay::OnDisable() { connections.controllerChanged.Disconnect(); }

void Tavik_UIDashboardDisplay::CheckController() {
    ob::Dropdown* dropdown = mobileControllers.Get();
    const Tavik_Settings* settings = Settings();
    if (dropdown == nullptr || settings == nullptr) {
        return;
    }
    using Controller = Tavik_Settings::ControllerType;
    switch (settings->controllerType) {
    case Controller::Keyboard:
    case Controller::XBox360One:
    case Controller::PS4:
    case Controller::LogitechSteeringWheel:
        dropdown->SetInteractable(false);
        break;
    case Controller::Mobile:
        dropdown->SetInteractable(true);
        break;
    case Controller::Custom:
        break;
    }
}

// Because displayType is polled here, SetDisplayType only has to store the value. TopButtonsOnly
// leaves just the top buttons, Customization just its menu, and Off matches no condition, so all
// four panels are hidden.
void Tavik_UIDashboardDisplay::Update() {
    const bool full = displayType == DisplayType::Full;
    Show(topButtons.Get(), full || displayType == DisplayType::TopButtonsOnly);
    Show(controllerButtons.Get(), full);
    Show(gauges.Get(), full);
    Show(customizationMenu.Get(), displayType == DisplayType::Customization);
}

void Tavik_UIDashboardDisplay::SetLabel(ob::Text* label, std::string_view text) {
    if (label != nullptr && label->GetText() != text) {
        label->SetText(std::string(text));
    }
}

void Tavik_UIDashboardDisplay::SetNumber(ob::Text* label, float value) {
    if (label == nullptr) {
        return;
    }
    // Whole numbers, halves away from zero; what is not a number reads 0.
    constexpr float Largest = static_cast<float>(std::numeric_limits<long>::max() / 2);
    // Half the largest long leaves room for float rounding: with a 64-bit long the limit becomes
    // 2^62, which still fits, while the full maximum would round up to 2^63 and overflow. So 2.5
    // reads 3, -2.5 reads -3, and infinity reads 0.
    const long whole = std::isfinite(value) ? std::lround(std::clamp(value, -Largest, Largest)) : 0L;
    char buffer[LabelBufferSize];
    // The longest result, a sign and 19 digits, fits the buffer, so the error code is not checked.
    // to_chars writes no terminator, hence the length taken from written.ptr.
    const std::to_chars_result written = std::to_chars(buffer, buffer + LabelBufferSize, whole);
    SetLabel(label, std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)));
}

void Tavik_UIDashboardDisplay::RecordLabel() {
    ob::Text* label = recordingLabel.Get();
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (label == nullptr || manager == nullptr) {
        return;
    }
    const std::string& language = GameState::Settings().Language;
    const bool ru = language == "RU";
    const bool en = language == "EN";
    ob::GameObject* object = label->GetGameObject();
    switch (manager->recordMode) {
    case Tavik_SceneManager::RecordMode::Record:
        Show(object, true);
        // Any other language leaves the text as it is; visibility and colour still follow the
        // mode.
        if (ru || en) {
            SetLabel(label, ru ? RecordTextRu : RecordTextEn);
        }
        if (label->GetColor() != RecordColor) {
            label->SetColor(RecordColor);
        }
        break;
    case Tavik_SceneManager::RecordMode::Play:
        Show(object, true);
        if (ru || en) {
            SetLabel(label, ru ? ReplayTextRu : ReplayTextEn);
        }
        if (label->GetColor() != ReplayColor) {
            label->SetColor(ReplayColor);
        }
        break;
    case Tavik_SceneManager::RecordMode::Neutral:
        Show(object, false);
        SetLabel(label, "");
        break;
    }
}

void Tavik_UIDashboardDisplay::LateUpdate() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    Tavik_CarControllerV3* car = manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
    const Tavik_DashboardInputs* in = inputs.Get();
    // Without a car or inputs the labels and lamps keep their last values, the record label
    // included, because RecordLabel is called only past this point.
    if (car == nullptr || in == nullptr) {
        return;
    }
    const Tavik_Settings* settings = Settings();
    const bool mph = settings != nullptr && settings->units == Tavik_Settings::Units::MPH;
    SetNumber(RPMLabel.Get(), in->RPM);
    SetNumber(KMHLabel.Get(), mph ? in->KMH * Tavik_DashboardInputs::MilesPerKilometre : in->KMH);
    // Neutral and a shift in progress win over the direction. Gear counts from 0, so Gear 0 going
    // forward reads 1; any direction other than 1 reads R.
    if (in->NGear || in->changingGear) {
        SetLabel(GearLabel.Get(), "N");
    } else if (in->direction == 1) {
        SetNumber(GearLabel.Get(), in->Gear + 1.0f);
    } else {
        SetLabel(GearLabel.Get(), "R");
    }
    RecordLabel();

    Tint(ABS.Get(), in->ABS ? AssistActing : LampWhite);
    Tint(ESP.Get(), in->ESP ? AssistActing : LampWhite);
    Tint(Park.Get(), in->Park ? ParkOn : ParkOff);
    Tint(Headlights.Get(), in->Headlights ? BeamOn : LampWhite);
    // The bounds differ: heat of exactly 100 lights its lamp, while fuel of exactly 10 does not.
    Tint(heatIndicator.Get(), car->engineHeat >= HotEngine ? WarningOn : WarningOff);
    Tint(fuelIndicator.Get(), car->fuelTank < LowFuel ? WarningOn : WarningOff);
    // With a maxEngineRPM of 7000 the lamp is lit from 6500 up.
    Tint(rpmIndicator.Get(), car->engineRPM >= car->maxEngineRPM - RevLampBelowLimit ? WarningOn : WarningOff);
    const bool right = in->indicators == IndicatorsOn::Right || in->indicators == IndicatorsOn::All;
    const bool left = in->indicators == IndicatorsOn::Left || in->indicators == IndicatorsOn::All;
    Tint(rightIndicator.Get(), right ? IndicatorOn : IndicatorOff);
    Tint(leftIndicator.Get(), left ? IndicatorOn : IndicatorOff);
}
