/*
 * Drives the cockpit instruments of the car this component sits under. Awake finds that car,
 * records how each needle rests and sets the lamps' render mode; Update then turns the dials and
 * sets the lamps from the car's live values. Awake has to come first, because the angles are built
 * on the recorded rest rotations.
 */
#include "vehicle/dashboard/Tavik_DashboardObjects.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Light.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"

ob::Vector3 Tavik_DashboardObjects::Axis(RotateAround around) {
    switch (around) {
    case RotateAround::X:
        return ob::Vec3::Right();
    case RotateAround::Y:
        return ob::Vec3::Up();
    case RotateAround::Z:
        // Z shares the return after the switch, which also catches a value outside the enum.
        break;
    }
    return ob::Vec3::Forward();
}

void Tavik_DashboardObjects::Awake() {
    TavikSettingsInstance = Tavik_Settings::Instance();
    carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    // Pointers to the common base let one loop serve four different dial types.
    for (Dial* d : std::initializer_list<Dial*>{&rPMDial, &speedDial, &fuelDial, &heatDial}) {
        if (ob::GameObject* needle = d->dial.Get()) {
            d->dialOrgRotation = needle->GetTransform()->GetLocalRotation();
        }
    }
    const bool vertexLights = TavikSettingsInstance != nullptr && TavikSettingsInstance->useLightsAsVertexLights;
    for (InteriorLight& lamp : interiorLights) {
        lamp.renderMode = vertexLights ? ob::LightRenderMode::ForceVertex : ob::LightRenderMode::Auto;
        if (ob::Light* light = lamp.light.Get()) {
            light->renderMode = lamp.renderMode;
        }
    }
}

void Tavik_DashboardObjects::Turn(Dial& dial, float value) {
    ob::GameObject* needle = dial.dial.Get();
    if (needle == nullptr) {
        return;
    }
    // Starting from the rest rotation each time keeps turns from adding up over frames. At 3000
    // rpm and 0.05° per rpm the needle stands 150° from rest, in the negative sense about its
    // axis.
    needle->GetTransform()->SetLocalRotation(dial.dialOrgRotation *
                                             ob::Quat::AngleAxis(-dial.multiplier * value, Axis(dial.rotateAround)));
    Tavik_UIDashboardDisplay::SetNumber(dial.text.Get(), value);
}

void Tavik_DashboardObjects::Update() {
    const Tavik_CarControllerV3* car = carController.Get();
    if (car == nullptr) {
        return;
    }
    Turn(rPMDial, car->engineRPM);
    Turn(speedDial, car->speed);
    Turn(fuelDial, car->fuelTank);
    Turn(heatDial, car->engineHeat);
    for (InteriorLight& lamp : interiorLights) {
        ob::Light* light = lamp.light.Get();
        if (light == nullptr) {
            continue;
        }
        if (car->lowBeamHeadLightsOn) {
            // The light component is switched on when needed but not off again here; with the low
            // beam off, zero intensity darkens it.
            if (!light->IsEnabled()) {
                light->SetEnabled(true);
            }
            light->intensity = lamp.intensity;
        } else {
            light->intensity = 0.0f;
        }
    }
}
