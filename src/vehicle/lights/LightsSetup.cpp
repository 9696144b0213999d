/*
 * Ties component classes to string names and their members to string keys through chained calls on
 * the registry. Each key is spelled exactly like the member it points to, odd spellings included,
 * so renaming a member means deciding what happens to its key as well. Two of the classes are
 * entered by name alone, without fields.
 */
#include "vehicle/lights/LightsSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/lights/Tavik_Caliper.h"
#include "vehicle/lights/Tavik_Exhaust.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"
#include "vehicle/lights/Tavik_Mirror.h"
#include "vehicle/lights/Tavik_ShadowRotConst.h"
#include "vehicle/lights/Tavik_SuspensionArm.h"

void RegisterLightComponents() {
    using ob::ComponentRegistry;
    // Tavik_Light stands for the whole set: it is looked up here and registered first below, so a
    // repeated call leaves before anything is registered twice. If Tavik_Light were registered
    // elsewhere beforehand, the other six classes would be skipped too.
    if (ComponentRegistry::Find("Tavik_Light") != nullptr) {
        return;
    }
    // defaultIntensity is listed although the lamp can fill it itself: OnEnable copies the light's
    // intensity only while the field is 0, so a nonzero value set beforehand wins.
    ComponentRegistry::Register<Tavik_Light>("Tavik_Light")
        .Field("lightType", &Tavik_Light::lightType)
        .Field("flareBrightness", &Tavik_Light::flareBrightness)
        .Field("inertia", &Tavik_Light::inertia)
        .Field("refreshRate", &Tavik_Light::refreshRate)
        .Field("defaultIntensity", &Tavik_Light::defaultIntensity);
    ComponentRegistry::Register<Tavik_LightEmission>("Tavik_LightEmission")
        .Field("sharedLight", &Tavik_LightEmission::sharedLight)
        .Field("lightRenderer", &Tavik_LightEmission::lightRenderer)
        .Field("materialIndex", &Tavik_LightEmission::materialIndex)
        .Field("noTexture", &Tavik_LightEmission::noTexture)
        .Field("applyAlpha", &Tavik_LightEmission::applyAlpha)
        .Field("multiplier", &Tavik_LightEmission::multiplier);
    ComponentRegistry::Register<Tavik_Exhaust>("Tavik_Exhaust")
        .Field("flame", &Tavik_Exhaust::flame)
        .Field("flareBrightness", &Tavik_Exhaust::flareBrightness)
        .Field("flameColor", &Tavik_Exhaust::flameColor)
        .Field("boostFlameColor", &Tavik_Exhaust::boostFlameColor)
        .Field("previewFlames", &Tavik_Exhaust::previewFlames)
        .Field("minEmission", &Tavik_Exhaust::minEmission)
        .Field("maxEmission", &Tavik_Exhaust::maxEmission)
        .Field("minSize", &Tavik_Exhaust::minSize)
        .Field("maxSize", &Tavik_Exhaust::maxSize)
        .Field("minSpeed", &Tavik_Exhaust::minSpeed)
        .Field("maxSpeed", &Tavik_Exhaust::maxSpeed)
        .Field("EnableColission", &Tavik_Exhaust::EnableColission);
    ComponentRegistry::Register<Tavik_Mirror>("Tavik_Mirror");
    ComponentRegistry::Register<Tavik_Caliper>("Tavik_Caliper").Field("wheelCollider", &Tavik_Caliper::wheelCollider);
    // The key wheelcollider is all lower case here, while the caliper's is wheelCollider; the two
    // are not interchangeable.
    ComponentRegistry::Register<Tavik_SuspensionArm>("Tavik_SuspensionArm")
        .Field("wheelcollider", &Tavik_SuspensionArm::wheelcollider)
        .Field("suspensionType", &Tavik_SuspensionArm::suspensionType)
        .Field("axis", &Tavik_SuspensionArm::axis)
        .Field("offsetAngle", &Tavik_SuspensionArm::offsetAngle)
        .Field("angleFactor", &Tavik_SuspensionArm::angleFactor);
    ComponentRegistry::Register<Tavik_ShadowRotConst>("Tavik_ShadowRotConst");
}
