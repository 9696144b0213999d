/*
 * Measures how large an object is from the boxes of its renderers, merged into one box whose
 * largest half-size is returned.
 */
#include "vehicle/camera/Tavik_GetBounds.h"

#include "platform/core/Bounds.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/TrailRenderer.h"

#include <algorithm>

float Tavik_GetBounds::MaxBoundsExtent(ob::Transform& transform) {
    ob::Bounds bounds{transform.GetPosition(), ob::Vec3::Zero()};
    bool any = false;
    for (ob::Renderer* renderer : transform.GetGameObject()->GetComponentsInChildren<ob::Renderer>()) {
        // Effects reach far beyond the body and would push the camera away.
        if (dynamic_cast<ob::ParticleSystem*>(renderer) != nullptr ||
            dynamic_cast<ob::TrailRenderer*>(renderer) != nullptr ||
            dynamic_cast<ob::SkinnedMeshRenderer*>(renderer) != nullptr) {
            continue;
        }
        bounds.Encapsulate(renderer->GetBounds());
        any = true;
    }
    if (!any) {
        return 0.0f;
    }
    // Half the box, not the farthest reach from the object: with the object at 0 and a renderer
    // from 1 to 3 along x, the box runs from 0 to 3 and extents.x is 1.5.
    return std::max({bounds.extents.x, bounds.extents.y, bounds.extents.z});
}
