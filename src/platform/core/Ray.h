#pragma once

#include "platform/core/Math.h"

namespace ob {

// A half line from an origin along a unit direction.
struct Ray {
    Vector3 origin{0.0f};
    Vector3 direction{0.0f, 0.0f, 1.0f};

    Ray() = default;
    // The direction is normalised.
    Ray(const Vector3& from, const Vector3& towards) : origin(from), direction(Vec3::Normalized(towards)) {}
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

} // namespace ob
