#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <memory>

namespace ob {
class GameObject;
}

class Tavik_Settings;

// The HUD gauges' side of the dashboard, beside the display on the HUD canvas: every frame it
// copies what the display shows from the player car (while a replay drives it, or while the player
// drives it and no other code does), shows the optional gauges the car has, and turns the needles.
// Needles turn clockwise about their local z axis: 1° per 50 rpm, 1° per km/h (mile an hour with
// MPH units), and the boost, nitrous, heat and fuel needles over 270° from empty to full.
class Tavik_DashboardInputs final : public ob::Behaviour {
    OB_COMPONENT(Tavik_DashboardInputs)

    // Revolutions per degree of the rev needle, the share of km/h in mph, the sweep of the
    // 270° gauges and the full-scale values they sweep over.
    static constexpr float RPMPerDegree = 50.0f;
    static constexpr float MilesPerKilometre = 0.62f;
    static constexpr float GaugeSweep = 270.0f;
    static constexpr float FullBoost = 30.0f;
    static constexpr float FullNitrous = 100.0f;
    static constexpr float FullHeat = 110.0f;
    // Handbrake input above which the park lamp lights.
    static constexpr float ParkInput = 0.1f;

    Tavik_DashboardInputs() = default;

    void Update() override;

    // authored (HUD)
    ob::Ref<ob::GameObject> RPMNeedle, KMHNeedle;    // needles of the two main gauges
    ob::Ref<ob::GameObject> turboGauge, turboNeedle; // shown for cars with a turbo
    ob::Ref<ob::GameObject> NOSGauge, NoSNeedle;     // shown for cars with nitrous
    ob::Ref<ob::GameObject> heatGauge, heatNeedle;   // shown for cars with engine heat
    ob::Ref<ob::GameObject> fuelGauge, fuelNeedle;   // shown for cars that burn fuel
    // running
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance; // the package settings, taken on first use
    // Needle angles, degrees clockwise from the gauges' zero.
    float RPMNeedleRotation = 0.0f, KMHNeedleRotation = 0.0f, BoostNeedleRotation = 0.0f, NoSNeedleRotation = 0.0f,
          heatNeedleRotation = 0.0f, fuelNeedleRotation = 0.0f;
    // The player car's values as last copied.
    float RPM = 0.0f;  // rpm
    float KMH = 0.0f;  // km/h
    int direction = 1; // 1 forward, -1 reverse
    float Gear = 0.0f; // the gearbox's gear index
    bool changingGear = false, NGear = false, ABS = false, ESP = false, Park = false, Headlights = false;
    Tavik_CarControllerV3::IndicatorsOn indicators = Tavik_CarControllerV3::IndicatorsOn::Off;

    // The player car when the gauges follow it (replayed, or driven by the player alone); else null.
    static Tavik_CarControllerV3* FollowedCar();
    Tavik_Settings* Settings();
};
