#pragma once

#include "platform/core/Math.h"

// The "unchanged" tests shared by everything that merges recorded samples (the recording store and
// the parts' own state comparison): a squared distance below 1e-8, and quaternions compared after
// aligning their signs, since q and -q are one rotation.
namespace ReplayCompare {

inline bool SamePosition(const ob::Vector3& a, const ob::Vector3& b) { return glm::length2(a - b) < 1e-8f; }

inline bool SameRotation(const ob::Quaternion& a, ob::Quaternion b) {
    if (glm::dot(a, b) < 0.0f) {
        b = -b;
    }
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw < 1e-8f;
}

} // namespace ReplayCompare
