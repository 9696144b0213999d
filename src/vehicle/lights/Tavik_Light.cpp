#include "vehicle/lights/Tavik_Light.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/Projector.h"
#include "platform/render/TrailRenderer.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"

#include <algorithm>
#include <cmath>

namespace {

using Car = Tavik_CarControllerV3;

// Below this target a lamp goes dark at once instead of fading out.
constexpr float DarkTarget = 0.05f;
// A lamp closes this share of the gap to its target per second and unit of inertia.
constexpr float EaseRate = 20.0f;
// Beams (metres, degrees): a low beam with a separate high-beam lamp, one without (pitched down),
// the high beam of a lamp that is both, and a separate high-beam lamp.
constexpr float LowBeamRange = 50.0f, LowBeamSpot = 90.0f;
constexpr float LowBeamPitch = 10.0f;
constexpr float CombinedHighBeamRange = 100.0f, CombinedHighBeamSpot = 45.0f;
constexpr float HighBeamRange = 200.0f, HighBeamSpot = 45.0f;
// A brake lamp of a car without park lamps glows this bright with the low beam on.
constexpr float TailGlow = 0.25f;
// The brake lamp lights from this much pedal.
constexpr float BrakeThreshold = 0.1f;
// Indicators are lit for the first half of the car's one-second blink; the tick sounds at its start.
constexpr float BlinkOnSeconds = 0.5f;
constexpr float TickWindowSeconds = 0.05f;
// The projector's pitch for lamps other than head lamps (degrees), and how its throw follows the
// light's range: from 50 m to 200 m the far plane goes 10 → 40 m and the field of view 40° → 30°.
constexpr float ProjectorPitch = 20.0f;
constexpr float ProjectorColorScale = 1.0f / 5.0f;
// Flare brightness: full at 4 m, fading to nothing 100° off the lamp's axis; the measured distance
// is held at 1 cm or more so that a camera inside the lamp gives no infinite glow.
constexpr float FlareReferenceDistance = 4.0f;
constexpr float FlareMinimumDistance = 0.01f;
// Indicator tick sound: audible from 1 to 3 m.
constexpr float IndicatorSoundMin = 1.0f, IndicatorSoundMax = 3.0f;
constexpr float IndicatorDoppler = 0.5f;
// A new lens flare fades this fast (brightness units per second).
constexpr float NewFlareFadeSpeed = 20.0f;

// All four channels, as a colour times a number.
ob::Color Scaled(const ob::Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }

} // namespace

Tavik_Settings* Tavik_Light::TavikSettings() {
    if (!TavikSettingsInstance) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

std::shared_ptr<ob::AudioClip> Tavik_Light::indicatorClip() {
    return TavikSettings() != nullptr ? TavikSettings()->indicatorClip : nullptr;
}

void Tavik_Light::OnEnable() {
    _light = GetGameObject()->GetComponent<ob::Light>();
    if (ob::Light* light = _light.Get()) {
        if (defaultIntensity == 0.0f) {
            defaultIntensity = light->intensity;
        }
        light->intensity = 0.0f;
    }
}

void Tavik_Light::Start() {
    carController = GetGameObject()->GetComponentInParent<Car>(true);
    // A lamp without a car is not set up at all.
    if (carController) {
        Init();
    }
}

void Tavik_Light::Init() {
    ob::GameObject* go = GetGameObject();
    _light = go->GetComponent<ob::Light>();
    ob::Light* light = _light.Get();
    if (light != nullptr) {
        light->SetEnabled(true);
    }
    trail = go->GetComponentInChildren<ob::TrailRenderer>(true);
    Car* car = carController.Get();
    Tavik_Settings* settings = TavikSettings();
    if (settings != nullptr && settings->useLightProjectorForLightingEffect) {
        // A second set-up (a trailer being attached) keeps the projector the first one made.
        if (!projector) {
            projector = go->GetComponent<ob::Projector>();
        }
        if (!projector) {
            if (std::shared_ptr<ob::Prefab> made = settings->projector.Get()) {
                ob::Transform* t = GetTransform();
                ob::GameObject* copy = ob::Instantiate(made->Root(), t->GetPosition(), t->GetRotation());
                copy->GetTransform()->SetParent(t, true);
                projector = copy->GetComponent<ob::Projector>();
            }
        }
        if (ob::Projector* p = projector.Get()) {
            p->ignoreLayers = settings->projectorIgnoreLayer;
            if (lightType != LightType::HeadLight && car != nullptr) {
                const bool ahead = car->GetTransform()->InverseTransformPoint(GetTransform()->GetPosition()).z > 0.0f;
                p->GetTransform()->SetLocalRotation(ob::Quat::Euler(ProjectorPitch, ahead ? 0.0f : 180.0f, 0.0f));
            }
            if (p->material && !ownProjectorMaterial) {
                p->material = std::make_shared<ob::Material>(*p->material);
                ownProjectorMaterial = true;
            }
        }
    }
    if (light != nullptr && settings != nullptr) {
        // Vertex lamps light nothing: the glow of the glass and the flare show them.
        if (settings->useLightsAsVertexLights) {
            light->renderMode = ob::LightRenderMode::ForceVertex;
            light->cullingMask = ob::LayerMask::Nothing();
        } else {
            light->renderMode = ob::LightRenderMode::ForcePixel;
        }
    }
    if (lightType == LightType::Indicator && car != nullptr) {
        ob::Transform* existing = car->GetTransform()->Find("All Audio Sources/Indicator Sound AudioSource");
        ob::AudioSource* source =
            existing != nullptr ? existing->GetGameObject()->GetComponent<ob::AudioSource>() : nullptr;
        if (source == nullptr) {
            source =
                Tavik_Core::NewAudioSource(settings != nullptr ? settings->audioMixer : nullptr, *car->GetGameObject(),
                                           "Indicator Sound AudioSource", IndicatorSoundMin, IndicatorSoundMax, 1.0f,
                                           indicatorClip(), false, false, false, IndicatorDoppler);
        }
        indicatorSound = source;
    }
    parkLightFound = false;
    highBeamLightFound = false;
    if (car != nullptr) {
        for (Tavik_Light* lamp : car->GetGameObject()->GetComponentsInChildren<Tavik_Light>(true)) {
            parkLightFound = parkLightFound || lamp->lightType == LightType::ParkLight;
            highBeamLightFound = highBeamLightFound || lamp->lightType == LightType::HighBeamHeadLight;
        }
        // A lamp authored facing the wrong way round for its end of the car is turned to face out.
        ob::Transform* t = GetTransform();
        const bool ahead = car->GetTransform()->InverseTransformPoint(t->GetPosition()).z > 0.0f;
        const float turn = std::fabs(t->GetLocalRotation().y);
        if (ahead && turn > 0.5f) {
            t->SetLocalRotation(ob::Quat::Identity());
        } else if (!ahead && turn < 0.5f) {
            t->SetLocalRotation(ob::Quat::Euler(0.0f, 180.0f, 0.0f));
        }
    }
    lensFlare = go->GetComponent<ob::LensFlare>();
    if (!lensFlare) {
        ob::LensFlare* made = go->AddComponent<ob::LensFlare>();
        made->brightness = 0.0f;
        made->color = ob::Color::White();
        made->fadeSpeed = NewFlareFadeSpeed;
        lensFlare = made;
    }
    if (!lensFlare->texture) {
        lensFlare->texture = flare;
    }
}

void Tavik_Light::Lighting(float intensity) {
    ob::Light* light = _light.Get();
    if (light == nullptr) {
        return;
    }
    if (intensity < DarkTarget) {
        light->intensity = 0.0f;
        return;
    }
    const float share = ob::Mathf::Clamp01(ob::Time::DeltaTime() * inertia * EaseRate);
    light->intensity += (intensity - light->intensity) * share;
}

void Tavik_Light::Lighting(float intensity, float range, float spotAngle) {
    Lighting(intensity);
    if (ob::Light* light = _light.Get()) {
        light->range = range;
        light->spotAngle = spotAngle;
    }
}

void Tavik_Light::Update() {
    Car* car = carController.Get();
    ob::Light* light = _light.Get();
    if (car == nullptr || light == nullptr) {
        return;
    }
    if (TavikSettings() != nullptr && TavikSettings()->useLightProjectorForLightingEffect) {
        Projectors();
    }
    if (lensFlare) {
        LensFlares();
    }
    if (ob::TrailRenderer* t = trail.Get()) {
        t->emitting = light->intensity > 0.1f;
        t->startColor = light->color;
    }
    const bool low = car->lowBeamHeadLightsOn;
    const bool high = car->highBeamHeadLightsOn;
    switch (lightType) {
    case LightType::HeadLight:
        if (highBeamLightFound) {
            Lighting(low ? defaultIntensity : 0.0f, LowBeamRange, LowBeamSpot);
            break;
        }
        // A lamp that is both beams: each step eases it again, in this order, in one frame.
        Lighting(low ? defaultIntensity : 0.0f, LowBeamRange, LowBeamSpot);
        if (!low && !high) {
            Lighting(0.0f);
        }
        if (low && !high) {
            Lighting(defaultIntensity, LowBeamRange, LowBeamSpot);
            GetTransform()->SetLocalRotation(ob::Quat::Euler(LowBeamPitch, 0.0f, 0.0f));
        }
        if (high) {
            Lighting(defaultIntensity, CombinedHighBeamRange, CombinedHighBeamSpot);
            GetTransform()->SetLocalRotation(ob::Quat::Identity());
        }
        break;
    case LightType::HighBeamHeadLight:
        Lighting(high ? defaultIntensity : 0.0f, HighBeamRange, HighBeamSpot);
        break;
    case LightType::BrakeLight:
        if (car->brakeInput >= BrakeThreshold) {
            Lighting(defaultIntensity);
        } else {
            Lighting(!parkLightFound && low ? TailGlow : 0.0f);
        }
        break;
    case LightType::ReverseLight:
        Lighting(car->direction == -1 ? defaultIntensity : 0.0f);
        break;
    case LightType::ParkLight:
        Lighting(low ? defaultIntensity : 0.0f);
        break;
    case LightType::Indicator:
        Indicators();
        break;
    case LightType::External:
        break;
    }
}

void Tavik_Light::Indicators() {
    Car* car = carController.Get();
    indicatorsOn = car->indicatorsOn;
    const float side = car->GetTransform()->InverseTransformPoint(GetTransform()->GetPosition()).x;
    ob::AudioSource* sound = indicatorSound.Get();
    switch (indicatorsOn) {
    case Car::IndicatorsOn::Off:
        // The car holds its blink timer at 0 meanwhile, so the next blink starts lit.
        Lighting(0.0f);
        return;
    case Car::IndicatorsOn::Right:
        if (side < 0.0f) {
            Lighting(0.0f);
            return;
        }
        break;
    case Car::IndicatorsOn::Left:
        if (side > 0.0f) {
            Lighting(0.0f);
            return;
        }
        break;
    case Car::IndicatorsOn::All:
        break;
    }
    if (car->indicatorTimer < BlinkOnSeconds) {
        Lighting(defaultIntensity);
        if (sound != nullptr && !sound->IsPlaying() && car->indicatorTimer <= TickWindowSeconds) {
            sound->Play();
        }
    } else {
        Lighting(0.0f);
        if (sound != nullptr) {
            sound->Stop();
        }
    }
}

void Tavik_Light::Projectors() {
    ob::Projector* p = projector.Get();
    ob::Light* light = _light.Get();
    if (p == nullptr) {
        return;
    }
    if (!light->IsEnabled()) {
        p->SetEnabled(false);
        return;
    }
    p->SetEnabled(true);
    if (p->material) {
        p->material->SetColor("_Color", Scaled(light->color, light->intensity * ProjectorColorScale));
    }
    const float reach = ob::Mathf::Clamp01((light->range - 50.0f) / 150.0f);
    p->farClipPlane = ob::Mathf::Lerp(10.0f, 40.0f, reach);
    p->fieldOfView = ob::Mathf::Lerp(40.0f, 30.0f, reach);
}

void Tavik_Light::LensFlares() {
    ob::Light* light = _light.Get();
    ob::LensFlare* lens = lensFlare.Get();
    const float dt = ob::Time::DeltaTime();
    const float period = refreshRate > 0 ? 1.0f / static_cast<float>(refreshRate) : 0.0f;
    if (refreshTimer > period) {
        refreshTimer = 0.0f;
        if (!mainCamera) {
            if (Tavik_SceneManager* manager = Tavik_SceneManager::Existing()) {
                mainCamera = manager->activeMainCamera;
            }
        }
        ob::Camera* camera = mainCamera.Get();
        if (camera == nullptr) {
            refreshTimer += dt;
            return;
        }
        const ob::Vector3 toCamera = camera->GetPosition() - GetTransform()->GetPosition();
        const float distance = glm::length(toCamera);
        if (distance > 1e-6f) {
            const ob::Vector3 direction = toCamera / distance;
            const float angle =
                lightType == LightType::External
                    ? 1.0f
                    : glm::degrees(std::acos(
                          std::clamp(glm::dot(glm::normalize(GetTransform()->Forward()), direction), -1.0f, 1.0f)));
            if (angle != 0.0f) {
                finalFlareBrightness = FlareReferenceDistance / std::max(distance, FlareMinimumDistance) *
                                       flareBrightness * std::max(0.0f, 300.0f - 3.0f * angle) / 300.0f / 3.0f;
            }
        }
    }
    refreshTimer += dt;
    lens->brightness = finalFlareBrightness * light->intensity;
    lens->color = light->color;
}
