/*
 * Chooses which level of detail a camera sees by comparing the group's relative height on screen
 * with the levels' thresholds. RelativeHeight feeds SelectLOD, and SelectFadeLOD takes a chosen
 * level and finds a second one to draw during a cross-fade. RecalculateBounds derives the size and
 * reference point those heights rest on. Enabling registers the group with the render system;
 * disabling and destruction remove it.
 */
#include "platform/render/LODGroup.h"

#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/ComponentSwitch.h"
#include "platform/render/RenderSystem.h"

#include <algorithm>

namespace ob {

float LODGroup::lodBias = 1.0f;

// The fade state, current level and registration are not copied, so the copy starts unregistered.
LODGroup::LODGroup(const LODGroup& other)
    : Component(other), size(other.size), localReferencePoint(other.localReferencePoint), fadeMode(other.fadeMode),
      animateCrossFading(other.animateCrossFading), enabled(other.enabled), lods(other.lods),
      forcedLOD(other.forcedLOD) {}

LODGroup::~LODGroup() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

void LODGroup::SetEnabled(bool value) { detail::SwitchComponent(*this, enabled, value); }

void LODGroup::OnEnable() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        rs->Add(*this);
    }
}

void LODGroup::OnDisable() {
    if (system != nullptr) {
        system->Remove(*this);
    }
    // Renderers of a disabled group show as if there were no group.
    for (const LOD& level : lods) {
        for (const Ref<Renderer>& r : level.renderers) {
            if (Renderer* renderer = r.Get()) {
                renderer->lodPass = 0;
            }
        }
    }
}

void LODGroup::RecalculateBounds() {
    Bounds all;
    bool any = false;
    for (const LOD& level : lods) {
        for (const Ref<Renderer>& r : level.renderers) {
            if (Renderer* renderer = r.Get()) {
                Bounds b = renderer->GetBounds();
                if (!any) {
                    all = b;
                    any = true;
                } else {
                    all.Encapsulate(b);
                }
            }
        }
    }
    const Transform* t = GetTransform();
    if (!any || t == nullptr) {
        return;
    }
    // size is kept for scale 1, so the longest world edge is divided by the largest scale: an edge
    // of 6 at scale 2 gives 3. The floor avoids dividing by zero.
    Vector3 s = glm::abs(t->GetLossyScale());
    float largestScale = std::max({s.x, s.y, s.z, 1e-6f});
    Vector3 edge = all.Size();
    size = std::max({edge.x, edge.y, edge.z}) / largestScale;
    localReferencePoint = t->InverseTransformPoint(all.center);
}

float LODGroup::RelativeHeight(const Camera& camera) const {
    const Transform* t = GetTransform();
    if (t == nullptr) {
        return 0.0f;
    }
    Vector3 s = glm::abs(t->GetLossyScale());
    float worldSize = size * std::max({s.x, s.y, s.z});
    if (camera.orthographic) {
        return worldSize / (2.0f * std::max(camera.orthographicSize, 1e-6f)) * lodBias;
    }
    Vector3 reference = t->TransformPoint(localReferencePoint);
    float distance = Vec3::Distance(reference, camera.GetPosition());
    float halfAngle = Mathf::Clamp(camera.fieldOfView, 0.01f, 179.0f) * Mathf::Deg2Rad * 0.5f;
    // At distance 10 with a 90 degree field of view the camera sees 20 units of height, so a world
    // size of 2 gives 0.1 before the bias.
    float viewHeight = 2.0f * std::max(distance, 1e-4f) * std::tan(halfAngle);
    return worldSize / viewHeight * lodBias;
}

float LODGroup::crossFadeAnimationDuration = 0.5f;

int LODGroup::SelectFadeLOD(const Camera& camera, int chosen, double now) const {
    if (fadeMode != LODFadeMode::CrossFade || forcedLOD >= 0) {
        return -1;
    }
    if (animateCrossFading) {
        // The old level is returned only until the duration has passed, and not when it is the
        // chosen one again.
        const bool fading = fadingFromLOD >= 0 && fadingFromLOD != chosen && fadeStart >= 0.0 &&
                            now - fadeStart < static_cast<double>(crossFadeAnimationDuration);
        return fading ? fadingFromLOD : -1;
    }
    if (chosen < 0 || chosen + 1 >= LODCount()) {
        return -1;
    }
    const LOD& level = lods[static_cast<size_t>(chosen)];
    const float top = chosen == 0 ? 1.0f : lods[static_cast<size_t>(chosen - 1)].screenRelativeTransitionHeight;
    const float bottom = level.screenRelativeTransitionHeight;
    // With thresholds 0.6 and 0.2 and a width of 0.25 the band is 0.1, so below 0.3 the next level
    // is drawn too.
    const float band = std::clamp(level.fadeTransitionWidth, 0.0f, 1.0f) * (top - bottom);
    return band > 0.0f && RelativeHeight(camera) < bottom + band ? chosen + 1 : -1;
}

int LODGroup::SelectLOD(const Camera& camera) const {
    if (lods.empty()) {
        return -1;
    }
    if (forcedLOD >= 0) {
        return std::min(forcedLOD, LODCount() - 1);
    }
    float height = RelativeHeight(camera);
    // The first match wins, so thresholds must descend: with 0.6, 0.3 and 0.1, a height of 0.4
    // picks level 1 and 0.05 picks none.
    for (int i = 0; i < LODCount(); ++i) {
        if (height >= lods[static_cast<size_t>(i)].screenRelativeTransitionHeight) {
            return i;
        }
    }
    return -1;
}

} // namespace ob
