/*
 * Drives one exhaust outlet's smoke and flames from the car's engine state, speed, throttle, revs
 * and boost. Start looks up the car, smoke and flare around the object, and sets up the flame's
 * light and pop sound only when a flame system is assigned. Update needs both car and smoke, then
 * runs smoke, flame and flare in that order, because the flare scales with the light intensity and
 * colour that the flame step has just written. flameTime carries over between frames and limits
 * how long a lift keeps popping.
 */
#include "vehicle/lights/Tavik_Exhaust.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Smoke only shows below this speed (km/h), thick above this much throttle.
constexpr float SmokeMaxSpeed = 20.0f;
constexpr float SmokeThrottle = 0.35f;
// Flames: a lift (throttle at most this) between these revs pops for this long; this much boost
// always flames; pressing past the lift threshold again starts a new pop window.
constexpr float LiftThrottle = 0.25f;
constexpr float FlameMinRPM = 5000.0f, FlameMaxRPM = 5500.0f;
constexpr float FlameSeconds = 0.5f;
constexpr float BoostFlame = 0.75f;
// The flame light flickers at the pop's pitch × this × a random share.
constexpr float FlameLightScale = 3.0f;
constexpr float FlickerMin = 0.25f, FlickerMax = 1.0f;
// The pop sound: audible from 10 to 25 m, half volume.
constexpr float FlameSoundMin = 10.0f, FlameSoundMax = 25.0f, FlameSoundVolume = 0.5f;
constexpr float FlameDoppler = 0.5f;
// Flare: full at 4 m behind the pipe, gone about 90° off its axis, half as bright as a lamp's.
constexpr float FlareReferenceDistance = 4.0f;
constexpr float FlareMinimumDistance = 0.01f;

} // namespace

// Fetches the settings on first use and holds on to them. While there are none it returns null and
// asks again on the next call, so callers test the result.
Tavik_Settings* Tavik_Exhaust::TavikSettings() {
    if (!TavikSettingsInstance) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

void Tavik_Exhaust::Start() {
    Tavik_Settings* settings = TavikSettings();
    // Returning here leaves the car and smoke references empty, so an Update that still ran would
    // stop at its first test.
    if (settings != nullptr && settings->dontUseAnyParticleEffects) {
        ob::Destroy(GetGameObject());
        return;
    }
    ob::GameObject* go = GetGameObject();
    carController = go->GetComponentInParent<Tavik_CarControllerV3>(true);
    particle = go->GetComponent<ob::ParticleSystem>();
    if (ob::ParticleSystem* fire = flame.Get()) {
        flameLight = fire->GetGameObject()->GetComponentInChildren<ob::Light>(true);
        std::shared_ptr<ob::AudioClip> pop;
        // The first clip is only a starting value; Flame picks a random one before each pop.
        if (settings != nullptr && !settings->exhaustFlameClips.empty()) {
            pop = settings->exhaustFlameClips.front();
        }
        flameSource = Tavik_Core::NewAudioSource(settings != nullptr ? settings->audioMixer : nullptr, *go,
                                                 "Exhaust Flame AudioSource", FlameSoundMin, FlameSoundMax,
                                                 FlameSoundVolume, pop, false, false, false, FlameDoppler);
        if (ob::Light* light = flameLight.Get(); light != nullptr && settings != nullptr) {
            if (settings->useLightsAsVertexLights) {
                light->renderMode = ob::LightRenderMode::ForceVertex;
                // With an empty mask the light reaches no layer, but its intensity is still driven
                // because the flare reads it.
                light->cullingMask = ob::LayerMask::Nothing();
            } else {
                light->renderMode = ob::LightRenderMode::ForcePixel;
            }
        }
    }
    lensFlare = go->GetComponentInChildren<ob::LensFlare>(true);
    if (ob::ParticleSystem* smoke = particle.Get(); smoke != nullptr && EnableColission) {
        // Colliding smoke costs a ray per particle: only devices with room to spare get it.
        smoke->collision.enabled = ob::DevicePlatform::Current().SystemMemorySize() >= CollisionMemoryMB;
    }
}

void Tavik_Exhaust::Update() {
    if (!carController || !particle) {
        return;
    }
    Smoke();
    Flame();
    if (lensFlare && flameLight) {
        LensFlare();
    }
}

void Tavik_Exhaust::Smoke() {
    const Tavik_CarControllerV3& car = *carController.Get();
    ob::ParticleSystem& smoke = *particle.Get();
    // At exactly 20 km/h the smoke is already off. Only emission is switched; rate, speed and size
    // keep their last values until smoke returns.
    if (!car.engineRunning || car.speed >= SmokeMaxSpeed) {
        smoke.emission.enabled = false;
        return;
    }
    smoke.emission.enabled = true;
    // With the default fields, throttle 0.4 gives 50 particles per second at size 5 and speed 5,
    // while 0.35 or less gives 5 at size 2.5 and speed 0.5.
    const bool thick = car.throttleInput > SmokeThrottle;
    smoke.emission.rateOverTime = thick ? maxEmission : minEmission;
    smoke.main.startSpeed = thick ? maxSpeed : minSpeed;
    smoke.main.startSize = thick ? maxSize : minSize;
}

void Tavik_Exhaust::Flame() {
    const Tavik_CarControllerV3& car = *carController.Get();
    ob::ParticleSystem* fire = flame.Get();
    ob::Light* light = flameLight.Get();
    ob::AudioSource* sound = flameSource.Get();
    if (fire == nullptr) {
        return;
    }
    bool show = false;
    if (car.engineRunning) {
        // This reset comes before the popping test, so at a throttle of exactly 0.25 both
        // conditions hold and the window stays fresh.
        if (car.throttleInput >= LiftThrottle) {
            flameTime = 0.0f;
        }
        // The window counts only time with flames showing: after 0.2 s of popping, revs dropping
        // below 5000 pause it and 0.3 s remain. Boost or preview flames with the throttle lifted
        // use it up as well. useExhaustFlame gates the lift pops alone, not the other two causes.
        const bool popping = car.useExhaustFlame && car.throttleInput <= LiftThrottle && car.engineRPM >= FlameMinRPM &&
                             car.engineRPM <= FlameMaxRPM && flameTime <= FlameSeconds;
        show = popping || car.boostInput >= BoostFlame || previewFlames;
    }
    // Zeroing the light also darkens the flare, which is multiplied by this intensity later in the
    // same frame.
    if (!show) {
        fire->emission.enabled = false;
        if (light != nullptr) {
            light->intensity = 0.0f;
        }
        if (sound != nullptr) {
            sound->Stop();
        }
        return;
    }
    flameTime += ob::Time::DeltaTime();
    fire->emission.enabled = true;
    // Boost decides the colour even when a lift pop is due at the same moment.
    const ob::Color color = car.boostInput >= BoostFlame ? boostFlameColor : flameColor;
    fire->main.startColor = color;
    if (light != nullptr) {
        const float pitch = sound != nullptr ? sound->pitch : 1.0f;
        // Drawn anew each frame, which makes the flicker: at pitch 1 the intensity lands between
        // 0.75 and 3.
        light->intensity = pitch * FlameLightScale * ob::Random::Global().Range(FlickerMin, FlickerMax);
        light->color = color;
    }
    // A new pop waits for the previous one to end, so lasting flames give a string of pops instead
    // of restarting the sound every frame.
    if (sound != nullptr && !sound->IsPlaying()) {
        Tavik_Settings* settings = TavikSettings();
        if (settings != nullptr && !settings->exhaustFlameClips.empty()) {
            const int pick = ob::Random::Global().Range(0, static_cast<int>(settings->exhaustFlameClips.size()));
            sound->SetClip(settings->exhaustFlameClips[static_cast<size_t>(pick)]);
        }
        sound->Play();
    }
}

void Tavik_Exhaust::LensFlare() {
    ob::LensFlare& lens = *lensFlare.Get();
    const ob::Light& light = *flameLight.Get();
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    Tavik_Camera* rig = manager != nullptr ? manager->activePlayerCamera.Get() : nullptr;
    ob::Camera* camera = rig != nullptr ? rig->thisCam.Get() : nullptr;
    if (camera == nullptr) {
        return;
    }
    const ob::Vector3 toCamera = camera->GetPosition() - GetTransform()->GetPosition();
    const float distance = glm::length(toCamera);
    // Guards the division below; with the camera on the outlet itself, the last measured
    // brightness stays in use.
    if (distance > 1e-6f) {
        // Rounding can push the dot product slightly past 1, where acos would give NaN, hence the
        // clamp.
        const float angle = glm::degrees(std::acos(
            std::clamp(glm::dot(glm::normalize(GetTransform()->Forward()), toCamera / distance), -1.0f, 1.0f)));
        if (angle != 0.0f) {
            // With flareBrightness 1, a camera 4 m away and 45° off the axis gives 1 × 0.5005 ×
            // 0.5, about 0.25; at 8 m it is half that, and nearer than 4 m it rises. The distance
            // floor caps the first factor at 400.
            finalFlareBrightness = FlareReferenceDistance / std::max(distance, FlareMinimumDistance) * flareBrightness *
                                   std::max(0.0f, 100.0f - 1.11f * angle) / 100.0f * 0.5f;
        }
    }
    lens.brightness = finalFlareBrightness * light.intensity;
    lens.color = light.color;
}
