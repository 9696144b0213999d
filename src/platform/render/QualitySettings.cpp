/*
 * Keeps a fixed table of quality levels and the index of the chosen one, shared by the whole
 * process. Choosing a level stores the index, then copies that row's values out to the places that
 * use them.
 */
#include "platform/render/QualitySettings.h"

#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"

#include <algorithm>
#include <array>

namespace ob {

namespace {

constexpr std::array<QualityLevel, 6> Table = {{
    {"Very Low", 256, 15.0f, 0, 4},
    {"Low", 512, 25.0f, 1, 16},
    {"Medium", 1024, 40.0f, 2, 64},
    {"High", 2048, 60.0f, 4, 256},
    {"Very High", 2048, 70.0f, 6, 1024},
    {"Ultra", 2048, 80.0f, 8, 4096},
}};
constexpr int Highest = static_cast<int>(Table.size()) - 1;

int current = Highest;

} // namespace

std::span<const QualityLevel> QualitySettings::Levels() { return Table; }

int QualitySettings::GetQualityLevel() { return current; }

void QualitySettings::SetQualityLevel(int index) {
    // Out of range indices land on the nearest end, -1 on 0 and 9 on 5, so the table lookup below
    // stays in bounds.
    current = std::clamp(index, 0, Highest);
    const QualityLevel& level = Table[static_cast<size_t>(current)];
    RenderSettings& settings = RenderSettings::Current();
    settings.shadowMapResolution = level.shadowMapResolution;
    settings.shadowDistance = level.shadowDistance;
    // Without a running render system the light limit has no receiver yet; the stored index keeps
    // the choice.
    if (RenderSystem* render = RenderSystem::Find()) {
        render->SetMaxLightsPerRenderer(level.pixelLightCount);
    }
    ParticleSystem::SetCollisionBudget(level.particleRaycastBudget);
}

void QualitySettings::Reset() { SetQualityLevel(Highest); }

} // namespace ob
