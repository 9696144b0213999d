#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <memory>

namespace ob {

class Light;
class Material;

// The three colours of a gradient sky.
struct SkyGradient {
    Color top, horizon, bottom;
};

enum class AmbientMode : uint8_t {
    Flat,
    // Sky colour from above, equator colour at the horizon, ground colour from below.
    Trilight
};
enum class FogMode : uint8_t { Linear, Exponential, ExponentialSquared };
enum class SkyMode : uint8_t {
    // The camera's background colour.
    SolidColor,
    // skyTopColor overhead, skyHorizonColor at the horizon, skyBottomColor below.
    Gradient
};

// Lighting and atmosphere of the scene being drawn: one set for the process. The render system resets
// it when it starts; game code changes it as scenes load (Reset for tests).
struct RenderSettings {
    AmbientMode ambientMode = AmbientMode::Trilight;
    Color ambientLight{0.21f, 0.23f, 0.26f, 1.0f};
    Color ambientSkyColor{0.21f, 0.23f, 0.26f, 1.0f};
    Color ambientEquatorColor{0.11f, 0.12f, 0.13f, 1.0f};
    Color ambientGroundColor{0.05f, 0.04f, 0.04f, 1.0f};
    float ambientIntensity = 1.0f;

    // A Skybox camera clear draws this sky.
    SkyMode skyMode = SkyMode::Gradient;
    Color skyTopColor{0.25f, 0.45f, 0.80f, 1.0f};
    Color skyHorizonColor{0.75f, 0.82f, 0.90f, 1.0f};
    Color skyBottomColor{0.35f, 0.33f, 0.30f, 1.0f};
    // The scene's skybox material (starts as DefaultSkybox()). A material of a "Skybox/..." shader
    // gives the gradient its colours; the engine's default, null or any other shader leaves the
    // colours above.
    std::shared_ptr<Material> skybox;

    bool fog = false;
    FogMode fogMode = FogMode::ExponentialSquared;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float fogDensity = 0.01f;
    float fogStartDistance = 0.0f;
    float fogEndDistance = 300.0f;

    // The light that casts the shadow map; null picks the brightest shadowing directional light.
    Ref<Light> sun;
    // Shadows are drawn up to this distance from the camera, in metres.
    float shadowDistance = 80.0f;
    // Side of the square shadow map, in texels.
    int shadowMapResolution = 2048;

    // The colours a Skybox clear draws (see skybox).
    SkyGradient Sky() const;

    // The engine's own skybox material, "Default-Skybox" (shader "Skybox/Gradient"): it stands for
    // the settings' sky colours. One material for the process.
    static const std::shared_ptr<Material>& DefaultSkybox();

    RenderSettings();
    static RenderSettings& Current();
    static void Reset();
};

} // namespace ob
