#pragma once

#include "platform/physics/Collider.h"

namespace ob {

// A capsule along local axis `direction` (0 X, 1 Y, 2 Z): `height` is its whole length, caps
// included (never less than twice the radius).
class CapsuleCollider final : public Collider {
    OB_COMPONENT(CapsuleCollider)

    CapsuleCollider() = default;

    Vector3 GetCenter() const { return center; }
    void SetCenter(const Vector3& value);
    float GetRadius() const { return radius; }
    void SetRadius(float metres);
    float GetHeight() const { return height; }
    void SetHeight(float metres);
    int GetDirection() const { return direction; }
    // Values outside 0..2 are logged and ignored.
    void SetDirection(int axis);

    detail::ShapeDesc Describe() const override;

private:
    Vector3 center{0.0f};
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
};

} // namespace ob
