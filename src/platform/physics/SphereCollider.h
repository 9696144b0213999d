#pragma once

#include "platform/physics/Collider.h"

namespace ob {

// A sphere; its radius scales with the largest axis of the object's lossy scale.
class SphereCollider final : public Collider {
    OB_COMPONENT(SphereCollider)

    SphereCollider() = default;

    Vector3 GetCenter() const { return center; }
    void SetCenter(const Vector3& value);
    float GetRadius() const { return radius; }
    // Non-positive or non-finite radii are logged and clamped to a millimetre.
    void SetRadius(float metres);

    detail::ShapeDesc Describe() const override;

private:
    Vector3 center{0.0f};
    float radius = 0.5f;
};

} // namespace ob
