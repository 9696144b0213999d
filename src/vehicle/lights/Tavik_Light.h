#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <memory>

namespace ob {
class AudioClip;
class AudioSource;
class Camera;
class LensFlare;
class Light;
class Projector;
class Texture2D;
class TrailRenderer;
} // namespace ob

class Tavik_Settings;

// One lamp of a car, on an object holding a light (+Z is where it shines): head, brake, reverse,
// indicator, park and high-beam lamps with their lens flare, light trail and ground projector. It
// reads the car among its parents every frame and eases its light towards what the car's lights,
// pedals, gear and indicators ask for; it never writes the car. Lamps start dark.
class Tavik_Light : public ob::Behaviour {
    OB_COMPONENT(Tavik_Light)

    enum class LightType {
        HeadLight = 0,
        BrakeLight = 1,
        ReverseLight = 2,
        Indicator = 3,
        ParkLight = 4,
        HighBeamHeadLight = 5,
        External = 6
    };

    Tavik_Light() = default;

    // The set-up: light, trail, projector, render mode, the indicator sound, the car's park and
    // high-beam lamps, the lamp's orientation and its lens flare. Runs when the lamp starts below a
    // car, and again when a trailer is attached (the trailer's lamps then follow the towing car).
    void Init();
    // The settings' indicator tick.
    std::shared_ptr<ob::AudioClip> indicatorClip();
    Tavik_Settings* TavikSettings();

    // Authored.
    LightType lightType = LightType::HeadLight;
    float flareBrightness = 1.5f;         // flare brightness at 4 m straight ahead (× the light's intensity)
    float inertia = 1.0f;                 // speed of intensity changes (1: about 20 × the gap per second)
    std::shared_ptr<ob::Texture2D> flare; // sprite given to a lens flare that has none
    int refreshRate = 30;                 // flare updates per second

    // Running.
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    ob::Ref<Tavik_CarControllerV3> carController; // the car among the parents
    ob::Ref<ob::Light> _light;                    // the light on this object
    ob::Ref<ob::Projector> projector;             // ground projector (settings' projection switch)
    ob::Ref<ob::LensFlare> lensFlare;             // the flare on this object
    ob::Ref<ob::TrailRenderer> trail;             // light trail under the lamp, optional
    ob::Ref<ob::Camera> mainCamera;               // the camera the flare brightness is measured from
    float defaultIntensity = 0.0f;                // the light's intensity when first enabled
    float finalFlareBrightness = 0.0f;            // last flare brightness before × intensity
    float refreshTimer = 0.0f;                    // seconds since the flare was last measured
    bool parkLightFound = false;                  // the car has a separate park lamp
    bool highBeamLightFound = false;              // the car has a separate high-beam lamp
    Tavik_CarControllerV3::IndicatorsOn indicatorsOn = Tavik_CarControllerV3::IndicatorsOn::Off; // car's state
    ob::Ref<ob::AudioSource> indicatorSound; // the car's indicator tick

    void OnEnable() override;
    void Start() override;
    void Update() override;

private:
    bool ownProjectorMaterial = false; // the projector's material is this lamp's own copy
    // Eases the intensity towards `intensity` (below 0.05: dark at once).
    void Lighting(float intensity);
    void Lighting(float intensity, float range, float spotAngle);
    void Projectors();
    void Indicators();
    void LensFlares();
};
