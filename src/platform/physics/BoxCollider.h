#pragma once

#include "platform/physics/Collider.h"

namespace ob {

// A box around `center` with edge lengths `size` (local space, scaled by the object's lossy scale).
class BoxCollider final : public Collider {
    OB_COMPONENT(BoxCollider)

    BoxCollider() = default;

    Vector3 GetCenter() const { return center; }
    void SetCenter(const Vector3& value);
    Vector3 GetSize() const { return size; }
    // Non-positive or non-finite edges are logged and clamped to a millimetre.
    void SetSize(const Vector3& value);

    detail::ShapeDesc Describe() const override;

private:
    Vector3 center{0.0f};
    Vector3 size{1.0f};
};

} // namespace ob
