/*
 * Works out the light pattern from the game clock, so no phase is stored between frames. Update
 * hands the time to Step, which first takes the mode from the AI driver, if there is one, and then
 * moves both groups of lights towards 0 or 1 through Approach.
 */
#include "vehicle/equipment/Tavik_PoliceSiren.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/render/Light.h"
#include "vehicle/Tavik_AICarControllerBase.h"

#include <algorithm>
#include <cmath>

namespace {
void Approach(const std::vector<ob::Ref<ob::Light>>& lights, float target, float rate, float deltaTime) {
    // The clamp makes a long frame land on the target instead of overshooting. In a 0.02 s frame a
    // rate of 50 closes the whole gap, a rate of 10 a fifth of it.
    const float k = std::clamp(deltaTime * rate, 0.0f, 1.0f);
    for (const ob::Ref<ob::Light>& ref : lights) {
        if (ob::Light* light = ref.Get()) {
            light->intensity += (target - light->intensity) * k;
        }
    }
}
} // namespace

void Tavik_PoliceSiren::Start() { AI = GetGameObject()->GetComponentInParent<Tavik_AICarControllerBase>(); }

void Tavik_PoliceSiren::Step(double time, float deltaTime) {
    // The driver decides first: a mode left on from before must not flash an AI car that chases
    // nobody for a frame.
    if (Tavik_AICarControllerBase* driver = AI.Get()) {
        SetSiren(static_cast<bool>(driver->targetChase));
    }
    if (sirenMode == SirenMode::Off) {
        Approach(redLights, 0.0f, RiseRate, deltaTime);
        Approach(blueLights, 0.0f, RiseRate, deltaTime);
    } else {
        const int64_t second = static_cast<int64_t>(std::floor(time)) % 2;
        // Time is cut into twentieths of a second and one in three is lit: at 1.22 s the tick is
        // 24, which gives 0, and the second is odd, so blue rises.
        const int64_t flash = static_cast<int64_t>(std::floor(20.0 * time)) % 3;
        if (second == 0 && flash == 0) {
            Approach(redLights, 1.0f, RiseRate, deltaTime);
        } else {
            Approach(redLights, 0.0f, FallRate, deltaTime);
            // A flash of 0 reaches this branch only in an odd second, so blue never rises in an
            // even one.
            Approach(blueLights, flash == 0 ? 1.0f : 0.0f, flash == 0 ? RiseRate : FallRate, deltaTime);
        }
    }
}

void Tavik_PoliceSiren::Update() { Step(ob::Time::GameTimeAsDouble(), ob::Time::DeltaTime()); }
