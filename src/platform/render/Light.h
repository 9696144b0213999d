#pragma once

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"

namespace ob {

class RenderSystem;

enum class LightType : uint8_t { Directional, Point, Spot };
enum class LightShadows : uint8_t { None, Hard, Soft };
// How a light is meant to be drawn. Every light is drawn per pixel here; ForcePixel marks an
// important one, which a renderer picks before Auto and ForceVertex lights when more lights reach
// it than it takes (RenderSystem::SetMaxLightsPerRenderer).
enum class LightRenderMode : uint8_t { Auto, ForcePixel, ForceVertex };

// A light along its transform's +Z (directional and spot) or from its position (point and spot).
// Only one directional light casts shadows: RenderSettings::sun when set, else the brightest
// directional light with shadows on.
class Light final : public Component {
    OB_COMPONENT(Light)

    Light() = default;
    Light(const Light& other);
    ~Light() override;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    LightType type = LightType::Point;
    Color color = Color::White();
    float intensity = 1.0f;
    // Metres, for point and spot lights.
    float range = 10.0f;
    // Full cone angle in degrees, for spot lights.
    float spotAngle = 30.0f;
    LightShadows shadows = LightShadows::None;
    // 0 (no darkening) to 1.
    float shadowStrength = 1.0f;
    // Depth bias in shadow-map texels' worth of world units, and along the normal.
    float shadowBias = 0.05f;
    float shadowNormalBias = 0.4f;
    // Objects on other layers are not lit by it.
    LayerMask cullingMask = LayerMask::Everything();
    LightRenderMode renderMode = LightRenderMode::Auto;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderSystem;
    bool enabled = true;
    RenderSystem* system = nullptr;
    uint32_t registryIndex = 0;
};

} // namespace ob
