/*
 * Stores a capsule's centre, radius, height and axis, and hands them to the physics world on
 * request. Each setter checks its value first, then stores it and calls ShapeChanged, which marks
 * the collider for a rebuild if the world holds it. Describe later copies the stored values, so
 * several changes in a row can be picked up together.
 */
#include "platform/physics/CapsuleCollider.h"

#include "platform/core/Log.h"

namespace ob {

void CapsuleCollider::SetCenter(const Vector3& value) {
    if (!Vec3::IsFinite(value)) {
        Log::Error("Physics", "capsule collider '{}': centre is not finite; kept", GetName());
        return;
    }
    center = value;
    ShapeChanged();
}

void CapsuleCollider::SetRadius(float metres) {
    // NaN fails every comparison, so `<= 0` alone would let it through; the finite test must stay.
    if (!std::isfinite(metres) || metres <= 0.0f) {
        Log::Error("Physics", "capsule collider '{}': radius {} is not positive; clamped to 1 mm", GetName(), metres);
        metres = 0.001f;
    }
    radius = metres;
    ShapeChanged();
}

void CapsuleCollider::SetHeight(float metres) {
    // Zero is a valid height here, unlike the radius. A height below twice the radius is stored as
    // given.
    if (!std::isfinite(metres) || metres < 0.0f) {
        Log::Error("Physics", "capsule collider '{}': height {} is not a length; using 0 (a sphere)", GetName(),
                   metres);
        metres = 0.0f;
    }
    height = metres;
    ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) {
        Log::Error("Physics", "capsule collider '{}': direction {} is not 0, 1 or 2; kept", GetName(), axis);
        return;
    }
    direction = axis;
    ShapeChanged();
}

// `kind` has to be set because ShapeDesc starts as a Box; size, mesh and convex keep their
// defaults.
detail::ShapeDesc CapsuleCollider::Describe() const {
    detail::ShapeDesc desc;
    desc.kind = detail::ShapeKind::Capsule;
    desc.center = center;
    desc.radius = radius;
    desc.height = height;
    desc.direction = direction;
    return desc;
}

} // namespace ob
