#pragma once

// Conversions between the engine's glm types and Bullet's. Both use the same component formulas
// (quaternion products, cross products), so values carry over one to one.

#include "platform/core/Math.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

namespace ob::detail {

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline btTransform ToBt(const Vector3& p, const Quaternion& q) { return btTransform(ToBt(q), ToBt(p)); }
inline Vector3 ToOb(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline Quaternion ToOb(const btQuaternion& q) { return Quaternion(q.w(), q.x(), q.y(), q.z()); }
inline bool IsFinite(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

} // namespace ob::detail
