#pragma once

#include "platform/core/Math.h"

#include <cmath>

namespace ob {

// An axis-aligned box by its centre and half sizes: the extent of meshes, renderers and colliders.
struct Bounds {
    Vector3 center{0.0f};
    // Half the size on each axis.
    Vector3 extents{0.0f};

    // A box from its centre and full edge lengths.
    static Bounds FromCenterSize(const Vector3& centre, const Vector3& size) { return {centre, size * 0.5f}; }

    Vector3 Size() const { return extents * 2.0f; }
    Vector3 Min() const { return center - extents; }
    Vector3 Max() const { return center + extents; }
    void SetMinMax(const Vector3& min, const Vector3& max) {
        center = (min + max) * 0.5f;
        extents = (max - min) * 0.5f;
    }
    // Grows the box to hold the point.
    void Encapsulate(const Vector3& point) { SetMinMax(glm::min(Min(), point), glm::max(Max(), point)); }
    void Encapsulate(const Bounds& other) { SetMinMax(glm::min(Min(), other.Min()), glm::max(Max(), other.Max())); }
    void Expand(float amount) { extents += Vector3(amount * 0.5f); }
    bool Contains(const Vector3& p) const {
        Vector3 d = glm::abs(p - center);
        return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
    }
    bool Intersects(const Bounds& other) const {
        Vector3 d = glm::abs(other.center - center);
        Vector3 e = extents + other.extents;
        return d.x <= e.x && d.y <= e.y && d.z <= e.z;
    }
    float SqrDistance(const Vector3& p) const {
        Vector3 d = glm::max(glm::abs(p - center) - extents, Vector3(0.0f));
        return glm::length2(d);
    }
    constexpr bool operator==(const Bounds&) const = default;

    // The world box of a local box under a transform matrix (rotation and scale grow it as needed).
    static Bounds Transformed(const Bounds& local, const Matrix4x4& m) {
        Bounds out;
        out.center = MultiplyPoint(m, local.center);
        for (int axis = 0; axis < 3; ++axis) {
            out.extents[axis] = std::fabs(m[0][axis]) * local.extents.x + std::fabs(m[1][axis]) * local.extents.y +
                                std::fabs(m[2][axis]) * local.extents.z;
        }
        return out;
    }
};

} // namespace ob
