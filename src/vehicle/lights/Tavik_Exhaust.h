#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <memory>

namespace ob {
class AudioSource;
class LensFlare;
class Light;
class ParticleSystem;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_Settings;

// An exhaust outlet (+Z points out of the pipe) with its smoke particle system: smoke while the
// engine runs slowly, backfire flames with their light, pop and flare when the throttle is lifted
// high in the revs or at boost. Reads the car among its parents; never writes it.
class Tavik_Exhaust : public ob::Behaviour {
    OB_COMPONENT(Tavik_Exhaust)

    Tavik_Exhaust() = default;

    Tavik_Settings* TavikSettings();

    // Authored.
    ob::Ref<ob::ParticleSystem> flame;                 // backfire particle system, optional
    float flareBrightness = 1.0f;                      // flare brightness at 4 m straight behind
    ob::Color flameColor{1.0f, 0.0f, 0.0f, 1.0f};      // flames after a lift
    ob::Color boostFlameColor{0.0f, 0.0f, 1.0f, 1.0f}; // flames at boost
    bool previewFlames = false;                        // always show the flames (tuning the look)
    float minEmission = 5.0f, maxEmission = 50.0f;     // smoke particles per second, idle and on the throttle
    float minSize = 2.5f, maxSize = 5.0f;              // smoke start size
    float minSpeed = 0.5f, maxSpeed = 5.0f;            // smoke start speed, m/s
    bool EnableColission = false;                      // smoke meets the world (on devices with enough memory)

    // Running.
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    ob::Ref<Tavik_CarControllerV3> carController; // the car among the parents
    ob::Ref<ob::ParticleSystem> particle;         // the smoke on this object
    ob::Ref<ob::Light> flameLight;                // the light under the flame
    ob::Ref<ob::LensFlare> lensFlare;             // the flare under the outlet
    ob::Ref<ob::AudioSource> flameSource;         // the pops
    float finalFlareBrightness = 0.0f;            // last flare brightness before × the flame light
    float flameTime = 0.0f;                       // seconds the flames have shown since the last lift

    // Smoke collision needs at least this much system memory (MB).
    static constexpr int CollisionMemoryMB = 4001;

    void Start() override;
    void Update() override;

private:
    void Smoke();
    void Flame();
    void LensFlare();
};
