/*
 * Smooths values, and measures, builds and blends rotations on top of glm. Angles are passed in
 * and out in degrees and turned to radians inside. Builders that take a direction answer a zero
 * one with identity instead of dividing by zero. RotateTowards relies on Angle and Slerp, and
 * EulerAngles undoes the order in which Euler multiplies, so change those together.
 */
#include "platform/core/Math.h"

namespace ob {

// Moves like a critically damped spring. The caller keeps `velocity` between calls, as each step
// continues from it. From 0 to 10 at rest, with smoothTime 1 and deltaTime 0.1, omega is 2, exp
// about 0.819, and the result about 0.17 with velocity about 3.28.
float Mathf::SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                        float maxSpeed) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTarget = target;
    float maxChange = maxSpeed * smoothTime;
    // Limiting the distance limits the speed; the target is then moved to match, so the real one
    // is kept for the overshoot test.
    change = Clamp(change, -maxChange, maxChange);
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // True when the step passed the real target: it stops there with zero velocity instead of
    // swinging back.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        output = originalTarget;
        velocity = deltaTime > 0.0f ? (output - originalTarget) / deltaTime : 0.0f;
    }
    return output;
}

float Vec3::Angle(const Vector3& from, const Vector3& to) {
    float denominator = std::sqrt(glm::length2(from) * glm::length2(to));
    if (denominator < 1e-15f) {
        return 0.0f;
    }
    // Rounding can push the ratio just past 1, where acos gives NaN.
    float cosine = std::clamp(glm::dot(from, to) / denominator, -1.0f, 1.0f);
    return std::acos(cosine) * Mathf::Rad2Deg;
}

float Vec3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    float unsignedAngle = Angle(from, to);
    // From (1,0,0) to (0,1,0) is +90 about (0,0,1) and -90 about (0,0,-1).
    float sign = glm::dot(axis, glm::cross(from, to)) < 0.0f ? -1.0f : 1.0f;
    return unsignedAngle * sign;
}

Quaternion Quat::AngleAxis(float degrees, const Vector3& axis) {
    Vector3 n = Vec3::Normalized(axis);
    if (n == Vector3(0.0f)) {
        return Identity();
    }
    return glm::angleAxis(degrees * Mathf::Deg2Rad, n);
}

Quaternion Quat::Euler(float x, float y, float z) {
    // Applied to a vector right to left: z first, then x, then y.
    return AngleAxis(y, Vec3::Up()) * AngleAxis(x, Vec3::Right()) * AngleAxis(z, Vec3::Forward());
}

Vector3 Quat::EulerAngles(const Quaternion& q0) {
    Quaternion q = glm::normalize(q0);
    // Rotation matrix of R = Ry * Rx * Rz; its (row 1, column 2) entry is -sin(x).
    Matrix3x3 m = glm::mat3_cast(q);
    // glm indexes the column first, so m[2][1] is row 1, column 2.
    float sinX = -m[2][1];
    float x, y, z;
    if (std::fabs(sinX) > 0.99999f) {
        // Gimbal lock: z folds into y.
        x = std::copysign(Mathf::Pi / 2.0f, sinX);
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    } else {
        x = std::asin(std::clamp(sinX, -1.0f, 1.0f));
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    }
    auto wrap = [](float radians) {
        float d = radians * Mathf::Rad2Deg;
        d = std::fmod(d, 360.0f);
        if (d < 0.0f) {
            d += 360.0f;
        }
        // A tiny negative angle plus 360 can round to 360 itself; this keeps the range at 0 up to
        // but not including 360.
        return d >= 360.0f ? 0.0f : d;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

Quaternion Quat::LookRotation(const Vector3& forward, const Vector3& up) {
    Vector3 f = Vec3::Normalized(forward);
    if (f == Vector3(0.0f)) {
        return Identity();
    }
    Vector3 r = glm::cross(up, f);
    if (glm::length2(r) < 1e-12f) {
        // Forward parallel to up: any right vector perpendicular to forward will do.
        r = glm::cross(std::fabs(f.x) < 0.9f ? Vec3::Right() : Vec3::Forward(), f);
        // Projects the helper axis onto the plane across `f`: forward (0,1,0) gives right (1,0,0).
        r = glm::cross(f, r);
    }
    r = glm::normalize(r);
    Vector3 u = glm::cross(f, r);
    Matrix3x3 m(r, u, f);
    return glm::normalize(glm::quat_cast(m));
}

Quaternion Quat::FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = Vec3::Normalized(from);
    Vector3 b = Vec3::Normalized(to);
    if (a == Vector3(0.0f) || b == Vector3(0.0f)) {
        return Identity();
    }
    float d = glm::dot(a, b);
    // For opposite vectors both 1 + d and the cross product vanish, so a half turn about some
    // perpendicular axis is used.
    if (d < -0.999999f) {
        Vector3 axis = glm::cross(Vec3::Right(), a);
        if (glm::length2(axis) < 1e-6f) {
            axis = glm::cross(Vec3::Up(), a);
        }
        return glm::angleAxis(Mathf::Pi, glm::normalize(axis));
    }
    Vector3 c = glm::cross(a, b);
    // Normalizing (1 + d, c) halves the angle as a quaternion needs: at 90 degrees, d = 0 gives w
    // = 0.707, the cosine of 45.
    return glm::normalize(Quaternion(1.0f + d, c.x, c.y, c.z));
}

Quaternion Quat::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    // q and -q are the same rotation; flipping `b` takes the shorter way round.
    return glm::normalize(glm::slerp(a, Dot(a, b) < 0.0f ? -b : b, Mathf::Clamp01(t)));
}

Quaternion Quat::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    t = Mathf::Clamp01(t);
    Quaternion target = Dot(a, b) < 0.0f ? -b : b;
    return glm::normalize(a * (1.0f - t) + target * t);
}

float Quat::Angle(const Quaternion& a, const Quaternion& b) {
    float d = std::min(std::fabs(Dot(glm::normalize(a), glm::normalize(b))), 1.0f);
    // Differences under about 0.16 degrees count as 0, which makes RotateTowards land exactly on
    // `to`.
    return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * Mathf::Rad2Deg;
}

Quaternion Quat::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle == 0.0f) {
        return to;
    }
    // With 90 degrees to go and maxDegrees 30, t is 1/3; the cap at 1 prevents overshoot.
    return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Matrix4x4 TRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale) {
    Matrix4x4 m = glm::mat4_cast(rotation);
    // Scaling the columns applies scale before rotation; the translation comes last, unscaled.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = Vector4(position, 1.0f);
    return m;
}

} // namespace ob
