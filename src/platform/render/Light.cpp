/*
 * Registers a light with the render system on enabling and removes it on disabling; destruction
 * removes it too, so that no registration outlives the light.
 */
#include "platform/render/Light.h"

#include "platform/render/ComponentSwitch.h"
#include "platform/render/RenderSystem.h"

namespace ob {

// Copies the settings and the enabled flag but not system or registryIndex, which belong to the
// original's registration.
Light::Light(const Light& other)
    : Component(other), type(other.type), color(other.color), intensity(other.intensity), range(other.range),
      spotAngle(other.spotAngle), shadows(other.shadows), shadowStrength(other.shadowStrength),
      shadowBias(other.shadowBias), shadowNormalBias(other.shadowNormalBias), cullingMask(other.cullingMask),
      renderMode(other.renderMode), enabled(other.enabled) {}

Light::~Light() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

void Light::SetEnabled(bool value) { detail::SwitchComponent(*this, enabled, value); }

void Light::OnEnable() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        rs->Add(*this);
    }
}

void Light::OnDisable() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

} // namespace ob
