/*
 * Holds the process's single set of scene lighting settings and works out the sky's colours from
 * it or from its skybox material.
 */
#include "platform/render/RenderSettings.h"

#include "platform/render/Light.h"
#include "platform/render/Material.h"

namespace ob {

RenderSettings::RenderSettings() : skybox(DefaultSkybox()) {}

const std::shared_ptr<Material>& RenderSettings::DefaultSkybox() {
    // Built on first use and then shared, so that Sky can recognise the default material by
    // comparing pointers.
    static const std::shared_ptr<Material> material = [] {
        auto sky = std::make_shared<Material>("Skybox/Gradient");
        sky->name = "Default-Skybox";
        return sky;
    }();
    return material;
}

SkyGradient RenderSettings::Sky() const {
    const ShaderInfo* shader = skybox ? skybox->GetShaderInfo() : nullptr;
    if (shader == nullptr || shader->family != ShaderFamily::Skybox || skybox == DefaultSkybox()) {
        return {skyTopColor, skyHorizonColor, skyBottomColor};
    }
    return {skybox->GetColor(ShaderProperty::SkyTopColor()), skybox->GetColor(ShaderProperty::SkyHorizonColor()),
            skybox->GetColor(ShaderProperty::SkyBottomColor())};
}

RenderSettings& RenderSettings::Current() {
    static RenderSettings settings;
    return settings;
}

// Assigns over the existing object, so references obtained from Current stay valid and see the
// defaults.
void RenderSettings::Reset() { Current() = RenderSettings{}; }

} // namespace ob
