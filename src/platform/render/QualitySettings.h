#pragma once

#include <span>
#include <string_view>

namespace ob {

// The renderer's quality levels: what each level spends on shadows, lights and particle
// collisions. Setting a level writes the scene's shadow settings (RenderSettings), the running
// render system's lights per renderer and the particle systems' collision budget; the in-game
// menu's quality choice sets a level by its index; a render system that starts later takes the
// level too. Until a level is set the engine runs at the highest one, whose values are the
// engine's own defaults.
struct QualityLevel {
    std::string_view name;
    // Side of the square shadow map, in texels.
    int shadowMapResolution = 2048;
    // Shadows are drawn up to this far from the camera, in metres.
    float shadowDistance = 80.0f;
    // Point and spot lights (after directional ones) lighting one renderer, 0..8.
    int pixelLightCount = 8;
    // Particle collision queries of all systems per frame.
    int particleRaycastBudget = 4096;
};

namespace QualitySettings {

// Lowest first: "Very Low", "Low", "Medium", "High", "Very High", "Ultra".
std::span<const QualityLevel> Levels();
int GetQualityLevel();
// Applies the level (clamped into the table) and remembers it.
void SetQualityLevel(int index);
// Back to the highest level, applied.
void Reset();

} // namespace QualitySettings

} // namespace ob
