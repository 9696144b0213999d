/*
 * Holds a box's centre and edge lengths, keeps bad values out and hands them on as a ShapeDesc;
 * each setter stores its value before calling ShapeChanged.
 */
#include "platform/physics/BoxCollider.h"

#include "platform/core/Log.h"

namespace ob {

void BoxCollider::SetCenter(const Vector3& value) {
    if (!Vec3::IsFinite(value)) {
        Log::Error("Physics", "box collider '{}': centre is not finite; kept", GetName());
        return;
    }
    center = value;
    ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& value) {
    Vector3 clamped = value;
    for (int i = 0; i < 3; ++i) {
        // NaN fails every ordered comparison, so it needs the isfinite test: (2, -1, NaN) becomes
        // (2, 0.001, 0.001).
        if (!std::isfinite(clamped[i]) || clamped[i] <= 0.0f) {
            clamped[i] = 0.001f;
        }
    }
    if (clamped != value) {
        Log::Error("Physics", "box collider '{}': size ({}, {}, {}) has edges that are not positive; clamped to 1 mm",
                   GetName(), value.x, value.y, value.z);
    }
    size = clamped;
    ShapeChanged();
}

detail::ShapeDesc BoxCollider::Describe() const {
    detail::ShapeDesc desc;
    desc.kind = detail::ShapeKind::Box;
    desc.center = center;
    desc.size = size;
    return desc;
}

} // namespace ob
