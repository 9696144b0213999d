#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Math.h"

#include <array>

namespace ob {

// The six planes of a view volume, normals pointing inwards (dot(n, p) + d >= 0 inside).
struct Frustum {
    std::array<Vector4, 6> planes{};

    // Planes of any projection-times-view matrix whose clip volume is -w..w on each axis.
    static Frustum FromMatrix(const Matrix4x4& viewProjection);
    // False only when the box lies wholly outside one plane (conservative: may accept boxes near corners).
    bool Intersects(const Bounds& box) const {
        for (const Vector4& p : planes) {
            float r = box.extents.x * std::fabs(p.x) + box.extents.y * std::fabs(p.y) + box.extents.z * std::fabs(p.z);
            if (p.x * box.center.x + p.y * box.center.y + p.z * box.center.z + p.w < -r) {
                return false;
            }
        }
        return true;
    }
    bool Intersects(const Vector3& centre, float radius) const {
        for (const Vector4& p : planes) {
            if (p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w < -radius) {
                return false;
            }
        }
        return true;
    }
};

} // namespace ob
