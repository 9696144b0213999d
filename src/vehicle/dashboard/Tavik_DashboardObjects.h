#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Light.h"

#include <memory>
#include <vector>

namespace ob {
class GameObject;
class Text;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_Settings;

// The instruments inside a car's cockpit: every frame while its car exists each dial present turns
// from its rest rotation by -multiplier × its value degrees about its axis (revolutions, speed,
// fuel, engine heat), its label showing the value; the interior lights glow at their intensity
// while the car's low beam is on.
class Tavik_DashboardObjects final : public ob::Behaviour {
    OB_COMPONENT(Tavik_DashboardObjects)

    // The dial's turning axis in its own space: X right, Y up, Z forward.
    enum class RotateAround { X = 0, Y = 1, Z = 2 };
    // How the renderer should treat a light: by its own judgement, or always per vertex.

    // One instrument needle (all four kinds have this layout; they differ in the default multiplier).
    struct Dial {
        ob::Ref<ob::GameObject> dial; // the turning needle; the dial is skipped without one
        float multiplier = 1.0f;      // degrees per unit of the value
        RotateAround rotateAround = RotateAround::Z;
        ob::Quaternion dialOrgRotation = ob::Quat::Identity(); // the needle's rest rotation, taken at wake
        ob::Ref<ob::Text> text;                                // optional label showing the value
    };
    // 0.05° per rpm.
    struct RPMDial : Dial {
        RPMDial() { multiplier = 0.05f; }
    };
    // 1° per km/h.
    struct SpeedoMeterDial : Dial {};
    // 0.1° per litre.
    struct FuelDial : Dial {
        FuelDial() { multiplier = 0.1f; }
    };
    // 0.1° per °C.
    struct HeatDial : Dial {
        HeatDial() { multiplier = 0.1f; }
    };

    struct InteriorLight {
        ob::Ref<ob::Light> light;
        float intensity = 1.0f; // while the low beam is on
        // Set at wake from the settings' useLightsAsVertexLights (ForceVertex), else Auto.
        ob::LightRenderMode renderMode = ob::LightRenderMode::Auto;
    };

    Tavik_DashboardObjects() = default;

    // The car among the parents, the needles' rest rotations and the lights' render modes.
    void Awake() override;
    void Update() override;

    // authored (car template)
    RPMDial rPMDial;
    SpeedoMeterDial speedDial;
    FuelDial fuelDial;
    HeatDial heatDial;
    std::vector<InteriorLight> interiorLights;
    // running
    std::shared_ptr<Tavik_Settings> TavikSettingsInstance; // the package settings, taken at wake
    ob::Ref<Tavik_CarControllerV3> carController;          // the car among the parents, taken at wake

    // The unit axis of RotateAround.
    static ob::Vector3 Axis(RotateAround around);

private:
    static void Turn(Dial& dial, float value);
};
