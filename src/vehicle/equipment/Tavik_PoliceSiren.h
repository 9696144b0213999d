#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Light;
}
class Tavik_AICarControllerBase;

// The red and blue lights of a police car: dark while off, flashing red in even seconds and blue in
// odd ones while on. A car with an AI driver has them on exactly while the driver chases a target.
class Tavik_PoliceSiren final : public ob::Behaviour {
    OB_COMPONENT(Tavik_PoliceSiren)

    enum class SirenMode { Off = 0, On = 1 };

    // Rates (per second) at which the lights rise to 1 and fall to 0.
    static constexpr float RiseRate = 50.0f;
    static constexpr float FallRate = 10.0f;

    Tavik_PoliceSiren() = default;

    // Authored.
    std::vector<ob::Ref<ob::Light>> redLights;  // flash in even seconds
    std::vector<ob::Ref<ob::Light>> blueLights; // flash in odd seconds

    // Running.
    ob::Ref<Tavik_AICarControllerBase> AI; // the AI driver among the parents, taken at start
    SirenMode sirenMode = SirenMode::Off;  // the lights flash

    void SetSiren(bool state) { sirenMode = state ? SirenMode::On : SirenMode::Off; }
    // One frame of the pattern at game time `time` (s) with the frame time `deltaTime` (s).
    void Step(double time, float deltaTime);

    void Start() override;
    void Update() override;
};
