/*
 * Checks and stores a sphere's centre and radius, reports each stored change through ShapeChanged,
 * and packs both into a ShapeDesc.
 */
#include "platform/physics/SphereCollider.h"

#include "platform/core/Log.h"

namespace ob {

void SphereCollider::SetCenter(const Vector3& value) {
    if (!Vec3::IsFinite(value)) {
        Log::Error("Physics", "sphere collider '{}': centre is not finite; kept", GetName());
        return;
    }
    center = value;
    ShapeChanged();
}

void SphereCollider::SetRadius(float metres) {
    // isfinite is tested too because NaN fails every comparison, so the <= 0 test alone would let
    // it through.
    if (!std::isfinite(metres) || metres <= 0.0f) {
        Log::Error("Physics", "sphere collider '{}': radius {} is not positive; clamped to 1 mm", GetName(), metres);
        metres = 0.001f;
    }
    radius = metres;
    ShapeChanged();
}

detail::ShapeDesc SphereCollider::Describe() const {
    detail::ShapeDesc desc;
    desc.kind = detail::ShapeKind::Sphere;
    desc.center = center;
    desc.radius = radius;
    return desc;
}

} // namespace ob
