#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <memory>
#include <string_view>

namespace ob {
class Dropdown;
class GameObject;
class Image;
class Text;
} // namespace ob

class Tavik_DashboardInputs;
class Tavik_Settings;

// The dashboard display on the HUD canvas: shows the panels of its display type (which the scene
// manager switches with the player car), and after every frame's updates writes the speed, rev and
// gear labels, the record or replay label and the warning and indicator lamps from the values its
// Tavik_DashboardInputs copied. Number labels are written without allocating: a label's text is
// replaced only when the shown characters change. It also keeps the touch-control dropdown usable
// only under touch controls.
class Tavik_UIDashboardDisplay final : public ob::Behaviour {
    OB_COMPONENT(Tavik_UIDashboardDisplay)

    enum class DisplayType { Full = 0, Customization = 1, TopButtonsOnly = 2, Off = 3 };

    // The record label's texts and colours.
    static constexpr const char* RecordTextRu = "Запись";
    static constexpr const char* RecordTextEn = "Record";
    static constexpr const char* ReplayTextRu = "Повтор";
    static constexpr const char* ReplayTextEn = "Repeat";
    static constexpr ob::Color RecordColor{1.0f, 0.196f, 0.090f, 0.824f};
    static constexpr ob::Color ReplayColor{0.525f, 1.0f, 0.090f, 0.824f};
    // Lamp colours.
    static constexpr ob::Color LampWhite{1.0f, 1.0f, 1.0f, 1.0f};
    static constexpr ob::Color AssistActing{1.0f, 0.922f, 0.016f, 1.0f};
    static constexpr ob::Color ParkOn{0.753f, 0.820f, 0.169f, 1.0f};
    static constexpr ob::Color ParkOff{0.169f, 0.820f, 0.357f, 1.0f};
    static constexpr ob::Color BeamOn{0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr ob::Color WarningOn{1.0f, 0.0f, 0.0f, 1.0f};
    static constexpr ob::Color WarningOff{0.1f, 0.0f, 0.0f, 1.0f};
    static constexpr ob::Color IndicatorOn{1.0f, 0.5f, 0.0f, 1.0f};
    static constexpr ob::Color IndicatorOff{0.5f, 0.25f, 0.0f, 1.0f};
    // Engine heat (°C) and fuel (litres) that light their lamps, and the revs below the limit that
    // light the rev lamp.
    static constexpr float HotEngine = 100.0f;
    static constexpr float LowFuel = 10.0f;
    static constexpr float RevLampBelowLimit = 500.0f;
    // Characters a number label holds.
    static constexpr size_t LabelBufferSize = 64;

    Tavik_UIDashboardDisplay() = default;
    // A copy starts without the original's subscription.
    Tavik_UIDashboardDisplay(const Tavik_UIDashboardDisplay& other);

    void SetDisplayType(DisplayType type) { displayType = type; }
    // The touch-control dropdown is usable under touch controls only (Custom leaves it).
    void CheckController();

    // Disables itself without a Tavik_DashboardInputs beside it.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // The panels of the display type.
    void Update() override;
    // Labels and lamps, while a player car exists.
    void LateUpdate() override;

    // authored (HUD)
    ob::Ref<ob::GameObject> topButtons, controllerButtons, gauges, customizationMenu; // the panels
    ob::Ref<ob::Text> RPMLabel, KMHLabel, GearLabel, recordingLabel;
    ob::Ref<ob::Image> ABS, ESP, Park, Headlights, leftIndicator, rightIndicator, heatIndicator, fuelIndicator,
        rpmIndicator;                        // the lamps
    ob::Ref<ob::Dropdown> mobileControllers; // the touch-control kind
    // running
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance; // the package settings, taken on first use
    ob::Ref<Tavik_DashboardInputs> inputs;                 // beside it, taken when it wakes
    DisplayType displayType = DisplayType::Full;

    // Writes `value` rounded to a whole number into the label unless it already shows it; no
    // allocation then.
    static void SetNumber(ob::Text* label, float value);
    // Replaces the label's text only when it differs.
    static void SetLabel(ob::Text* label, std::string_view text);

private:
    struct Connections {
        Connections() = default;
        Connections(const Connections&) {}
        Connections& operator=(const Connections&) { return *this; }
        ob::ScopedConnection controllerChanged;
    };

    Tavik_Settings* Settings();
    void RecordLabel();

    Connections connections;
};
