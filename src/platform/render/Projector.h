#pragma once

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/render/Material.h"

#include <memory>

namespace ob {

// A material projected along its transform's +Z through a frustum (a lamp's light pool on the
// road). The renderer does not draw projectors yet: the component keeps their state, so that the
// code that sets them up and updates them runs the same when it does.
class Projector final : public Component {
    OB_COMPONENT(Projector)

    Projector() = default;
    Projector(const Projector& other) = default;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    // Metres along +Z.
    float nearClipPlane = 0.1f;
    float farClipPlane = 100.0f;
    // Vertical, in degrees, for a perspective projection.
    float fieldOfView = 60.0f;
    // Width over height of the frustum.
    float aspectRatio = 1.0f;
    bool orthographic = false;
    // Half the frustum's height in metres, for an orthographic projection.
    float orthographicSize = 10.0f;
    // What it projects (shared unless the owner gave it a copy).
    std::shared_ptr<Material> material;
    // Objects on these layers receive nothing.
    LayerMask ignoreLayers = LayerMask::Nothing();

private:
    bool enabled = true;
};

} // namespace ob
