#pragma once

#include "platform/core/Component.h"
#include "platform/core/Object.h"
#include "platform/render/Renderer.h"

#include <vector>

namespace ob {

class Camera;
class RenderSystem;

// One level of detail: shown while the group's relative screen height is at least
// screenRelativeTransitionHeight (levels go from most detailed, highest threshold, downwards).
struct LOD {
    float screenRelativeTransitionHeight = 0.0f;
    std::vector<Ref<Renderer>> renderers;
    // Cross-fade band at the lower end of this level's range, as a share of that range (0..1): in it
    // the next level is drawn as well (fade mode CrossFade, not animated).
    float fadeTransitionWidth = 0.0f;
};

// How a group passes from one level to the next: at once, or cross-fading (both levels drawn during
// the fade). SpeedTree groups fade within a level's own geometry; they switch like None here.
enum class LODFadeMode : uint8_t { None, CrossFade, SpeedTree };

// Shows one level's renderers per camera and hides the others'. The level is the first whose threshold
// the group's relative height reaches: size (times the largest scale axis, times lodBias) over the
// camera's view height at the group's distance. Below the last threshold nothing is shown.
class LODGroup final : public Component {
    OB_COMPONENT(LODGroup)

    LODGroup() = default;
    LODGroup(const LODGroup& other);
    ~LODGroup() override;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    // World size of the group at scale 1, in metres.
    float size = 1.0f;
    // Where distances are measured from, in the object's space.
    Vector3 localReferencePoint{0.0f};

    void SetLODs(std::vector<LOD> levels) { lods = std::move(levels); }
    const std::vector<LOD>& GetLODs() const { return lods; }
    int LODCount() const { return static_cast<int>(lods.size()); }
    // Pins a level for every camera; -1 goes back to choosing.
    void ForceLOD(int index) { forcedLOD = index; }
    int ForcedLOD() const { return forcedLOD; }
    // Size and reference point from the renderers' world bounds.
    void RecalculateBounds();

    // The group's height on screen relative to the camera's view height.
    float RelativeHeight(const Camera& camera) const;
    // The level the camera sees, or -1 for none (culled).
    int SelectLOD(const Camera& camera) const;
    // The level chosen for the last camera that drew the group (-1 before any).
    int CurrentLOD() const { return currentLOD; }

    // Multiplies every group's relative height (above 1 keeps detail further away).
    static float lodBias;

    LODFadeMode fadeMode = LODFadeMode::None;
    // With CrossFade: the fade runs for crossFadeAnimationDuration seconds of real time after each
    // change of level, in place of the fade bands.
    bool animateCrossFading = false;
    static float crossFadeAnimationDuration;
    // The level that fades against `chosen` for this camera (the next level inside a fade band, the
    // level last shown during an animated fade), or -1 for none. `now` is real time in seconds.
    int SelectFadeLOD(const Camera& camera, int chosen, double now) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderSystem;
    bool enabled = true;
    std::vector<LOD> lods;
    int forcedLOD = -1;
    int currentLOD = -1;
    // Animated cross-fade: the level left last, and when (real time, s).
    int fadingFromLOD = -1;
    double fadeStart = -1.0;
    RenderSystem* system = nullptr;
    uint32_t registryIndex = 0;
};

} // namespace ob
