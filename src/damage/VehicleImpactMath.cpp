/*
 * Turns the speeds, masses and contacts of a hit into dent depth, radius and blend weights, and
 * limits how far body vertices may be pushed in. No function keeps state; the running peak of
 * RegisterWheelLoad lives in the caller's variable. VehicleDeformationOperation::Apply uses
 * Falloff in world space, then LimitCompression, CompressWidth, CompressHeight and CompressEnd on
 * body-space positions. Divisors are floored or tested first, so zero sizes and masses do not
 * divide by zero.
 */
#include "damage/VehicleImpactMath.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Flat at 0 and 1, so blends start and end without a crease. The cubic leaves 0..1 outside that
// range, so callers clamp t first.
float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

} // namespace

float VehicleImpactMath::DeltaVelocity(float impulse, float mass, float closingSpeed) {
    if (impulse <= 0.0f || mass <= 0.0f || closingSpeed <= 0.0f) {
        return 0.0f;
    }
    // An impulse of 30000 on 1500 kg would give 20 m/s, but with a closing speed of 12 the result
    // is 12.
    return std::min(impulse / mass, closingSpeed);
}

float VehicleImpactMath::ImpactEnergy(float deltaVelocity, float threshold) {
    // Clamping before squaring matters: a negative speed change would otherwise count as a
    // positive one. With 5 m/s and a threshold of 3 the result is 0.5 · (25 - 9) = 8.
    float dv = std::max(deltaVelocity, 0.0f);
    float th = std::max(threshold, 0.0f);
    return 0.5f * std::max(dv * dv - th * th, 0.0f);
}

float VehicleImpactMath::CrushDepth(float deltaVelocity, float threshold, float deceleration) {
    float e = ImpactEnergy(deltaVelocity, threshold);
    if (e <= 0.0f) {
        return 0.0f;
    }
    // Resistance is a at first contact and a + 0.12·k = 2a at 0.12 m. A deceleration of 300 gives
    // a = 100 and k = 833.3; an energy of 18 then gives 36 / (100 + 200) = 0.12 m.
    float a = std::max(deceleration, 1.0f) / 3.0f;
    float k = a / 0.12f;
    // The positive root of a·x + (k/2)·x² = e, in the form that stays exact for small e.
    return 2.0f * e / (a + std::sqrt(a * a + 2.0f * k * e));
}

float VehicleImpactMath::ImpactRadius(float baseRadius, float deltaVelocity, float rigidScale) {
    // A base of 0.5 at 20 m/s and scale 1 gives 0.5 + 0.44 = 0.94. The square root makes a larger
    // rigid scale widen the dent less than in proportion.
    return std::max(baseRadius, 0.1f) +
           std::min(std::max(deltaVelocity, 0.0f) * 0.022f * std::sqrt(std::max(rigidScale, 0.0f)), 0.7f);
}

float VehicleImpactMath::RigidImpactScale(float vehicleMass, float otherMass, float closingSpeed, float incomingSpeed,
                                          float multiplier) {
    // The extra depth needs both a moving and a heavier other body; if either is missing the
    // factor is 1. A 4500 kg body bringing all the closing speed against a 1500 kg car with
    // multiplier 2 gives 1 + 1 · 1 · 0.5 = 1.5.
    return 1.0f + Clamp01(incomingSpeed / std::max(closingSpeed, 0.1f)) * std::max(multiplier - 1.0f, 0.0f) *
                      Clamp01((otherMass - vehicleMass) / std::max(vehicleMass + otherMass, 1.0f));
}

float VehicleImpactMath::RoofInfluence(const ob::Vector3& point, const ob::Vector3& normal, const ob::Bounds& bounds) {
    // Influence starts halfway from the centre to the top and is full at 85 % of the half height.
    // A box without height gets -0.5, which ends as no influence.
    float h = bounds.extents.y == 0.0f ? -0.5f : Clamp01((point.y - bounds.center.y) / bounds.extents.y) - 0.5f;
    return Clamp01((-0.45f - normal.y) / 0.4f) * Clamp01(h / 0.35f);
}

float VehicleImpactMath::RoofRadius(float radius, float deltaVelocity, float influence, const ob::Vector3& size) {
    // The widening starts at 3 m/s and is full at 12. At 7.5 m/s with influence 1, a radius of 0.6
    // and a longest side of 4.5 m, the target is 1.4 and the result 1.0.
    float t = Clamp01(Clamp01((deltaVelocity - 3.0f) / 9.0f) * influence);
    float target = std::clamp(0.3f * std::max(size.x, size.z), 1.4f, 3.0f);
    // Keeps a radius that already exceeds the target from shrinking.
    return std::max(radius, radius + t * (target - radius));
}

float VehicleImpactMath::DeepImpactBlend(float deltaVelocity, const ob::Vector3& point, const ob::Vector3& normal,
                                         const ob::Bounds& bodyBounds) {
    const ob::Vector3& centre = bodyBounds.center;
    // A product of zero or more means the push points away from the middle or has no lengthwise
    // part, so nothing can fold.
    if (normal.z * (point.z - centre.z) >= 0.0f) {
        return 0.0f;
    }
    // 41.67 m/s is 150 km/h: the blend starts there and is full at 300 km/h.
    constexpr float Speed = 41.666668f;
    float speed = Smoothstep(Clamp01((deltaVelocity - Speed) / Speed));
    // headOn rises between 0.9 and 0.98 of |normal.z|, level falls between 0.1 and 0.25 of
    // |normal.y|, and atEnd rises between 50 % and 80 % of the half length. The factors are
    // multiplied, so one zero rules out the fold.
    float headOn = Clamp01((std::fabs(normal.z) - 0.9f) / 0.08f);
    float level = 1.0f - Clamp01((std::fabs(normal.y) - 0.1f) / 0.15f);
    float atEnd = Clamp01((std::fabs(point.z - centre.z) / std::max(bodyBounds.extents.z, 0.01f) - 0.5f) / 0.3f);
    return speed * headOn * level * atEnd;
}

float VehicleImpactMath::CombineContacts(std::span<const ob::Vector3> points, std::span<const ob::Vector3> normals,
                                         int count, float radius, ob::Vector3& center, ob::Vector3& direction) {
    // The outputs are set before the count check, so a call without contacts still leaves defined
    // values.
    center = ob::Vector3(0.0f);
    direction = ob::Vector3(0.0f);
    count = std::min({count, static_cast<int>(points.size()), static_cast<int>(normals.size())});
    if (count <= 0) {
        return radius;
    }
    ob::Vector3 sum(0.0f);
    for (int i = 0; i < count; ++i) {
        center += points[static_cast<size_t>(i)];
        sum += normals[static_cast<size_t>(i)];
    }
    center /= static_cast<float>(count);
    if (glm::length2(sum) <= 0.0001f) {
        // Opposite normals cancel out; the first one still says which way the surface was pushed.
        sum = normals[0];
    }
    float length = glm::length(sum);
    direction = length > 0.00001f ? sum / length : ob::Vector3(0.0f);
    float spread = 0.0f;
    for (int i = 0; i < count; ++i) {
        // Spread is measured from the mean point: two contacts 0.4 m apart add 0.2 m.
        spread = std::max(spread, glm::length(points[static_cast<size_t>(i)] - center));
    }
    return radius + std::min(spread, 0.25f);
}

float VehicleImpactMath::Falloff(float distance, float radius) {
    // Gives 1 at the contact, 0.5 at half the radius and 0 from the radius outward.
    return Smoothstep(Clamp01(1.0f - distance / std::max(radius, 0.01f)));
}

ob::Vector3 VehicleImpactMath::LimitCompression(const ob::Vector3& current, const ob::Vector3& proposed,
                                                const ob::Vector3& center, const ob::Vector3& extent,
                                                float minimumThickness) {
    ob::Vector3 d = proposed - current;
    float length = glm::length(d);
    if (length <= 0.000001f) {
        return current;
    }
    ob::Vector3 u = d / length;
    // s is how far current already lies from the centre along the push; support is how far the box
    // reaches that way. With half width 0.9, a push along +x from -0.8 and a thickness of 0.06,
    // room is 0.9 - 0.06 + 0.8 = 1.64, so the vertex stops at 0.84.
    float s = glm::dot(current - center, u);
    float support = extent.x * std::fabs(u.x) + extent.y * std::fabs(u.y) + extent.z * std::fabs(u.z);
    // A vertex already past the stop gets no room and stays put instead of being pulled back.
    float room = std::max(support - minimumThickness - s, 0.0f);
    return current + u * std::min(length, room);
}

ob::Vector3 VehicleImpactMath::LimitCompression(const ob::Vector3& current, const ob::Vector3& proposed,
                                                const ob::Bounds& bounds, float minimumThickness) {
    return LimitCompression(current, proposed, bounds.center, bounds.extents, minimumThickness);
}

float VehicleImpactMath::CompressWidth(float current, float proposed, float original, float center) {
    float move = proposed - current;
    // Also catches a vertex exactly on the centre line, which has no inward side.
    if (move * (current - center) >= 0.0f) {
        return current;
    }
    float room = std::fabs(current - center) - 0.02f * std::fabs(original - center);
    if (room <= 0.000001f) {
        return current;
    }
    float knee = 0.95f * room;
    float amount = std::fabs(move);
    if (amount <= knee) {
        return proposed;
    }
    // Past the knee the push is squeezed so that it approaches the room without reaching it.
    float over = amount - knee;
    // Position and slope both match the unsqueezed push at the knee, so no step shows in the
    // surface. With room 1 and knee 0.95, a push of 1.0 becomes 0.95 + 0.05 · 0.05 / 0.1 = 0.975.
    float squeezed = knee + (room - knee) * over / ((room - knee) + over);
    return current + std::copysign(squeezed, move);
}

float VehicleImpactMath::CompressHeight(float current, float proposed, float original, float center) {
    float move = proposed - current;
    if (move * (current - center) >= 0.0f) {
        return current;
    }
    float room = std::fabs(current - center) - 0.2f * std::fabs(original - center);
    if (room <= 0.000001f) {
        return current;
    }
    // Unlike the width, there is no knee: every push is shortened, and one as long as the room is
    // halved. A vertex still at its original 1 m above the centre has room 0.8, so a push of 0.8
    // moves it 0.4.
    return current + move * room / (std::fabs(move) + room);
}

float VehicleImpactMath::CompressEnd(float current, const ob::Vector3& original, const ob::Vector3& center,
                                     const ob::Vector3& extent, float endDirection, float depth, float phase,
                                     float extraDepth) {
    // The plane lies a fifth of the half length from the centre towards the folding end;
    // extraDepth shifts it towards the other end and so takes in more of the car.
    float plane = center.z + (0.2f * extent.z - extraDepth) * endDirection;
    // Multiplying by endDirection makes distances on the folding side positive for front and rear
    // alike. Vertices that began or now lie behind the plane stay as they are.
    float a = (original.z - plane) * endDirection;
    if (a <= 0.0f) {
        return current;
    }
    float b = (current - plane) * endDirection;
    if (b <= 0.0f) {
        return current;
    }
    float dx = original.x - center.x;
    float dy = original.y - center.y;
    // Two crossed sine waves wrinkle the folded end instead of flattening it into a wall.
    float keep = 0.18f + 0.04f * (0.65f * std::sin(4.3f * dx + 3.7f * dy + phase) +
                                  0.35f * std::sin(2.1f * dx - 5.3f * dy - 1.7f * phase));
    // f is the share of the present distance that is kept: depth 0.88 with half length 2.2 and no
    // extra gives 1 - 0.88 / 1.76 = 0.5.
    float f = std::clamp(1.0f - depth / std::max(0.8f * extent.z + extraDepth, 0.01f), keep, 1.0f);
    // Repeated folds keep shrinking b until the floor a · keep stops them. The outer min stops
    // that floor from pushing an already closer vertex back out.
    float distance = std::min(b, std::max(a * keep, b * f));
    return plane + distance * endDirection;
}

float VehicleImpactMath::PartDamageSettingScale(int setting) {
    float x = std::clamp(static_cast<float>(setting) / 30.0f, -1.0f, 1.0f);
    // The two curves meet at 1 for setting 0. Setting -15 gives about 0.14 and +15 gives 1.15.
    return x < 0.0f ? std::pow(50.0f, x) : 1.0f + 0.3f * x;
}

void VehicleImpactMath::DamageSettingScales(int setting, float& depth, float& radius) {
    float a = Clamp01(static_cast<float>(setting) / 30.0f);
    // Below zero the depth halves for every 3 steps. The radius does not shrink there, because a
    // is already clamped to 0.
    depth = setting > 0 ? 1.0f + a : std::exp2(static_cast<float>(std::max(setting, -10)) / 3.0f);
    radius = 1.0f + 0.6f * a;
}

bool VehicleImpactMath::AllowsDamageLayer(int layer, ob::LayerMask mask, int ignoreAiLayer) {
    return layer == ignoreAiLayer || mask.Contains(layer);
}

float VehicleImpactMath::WheelMountDamage(float deltaVelocity) {
    // Wear starts above 9 m/s and grows with the square of the excess: 12 gives 18 and 14 gives
    // 50.
    float over = std::max(deltaVelocity - 9.0f, 0.0f);
    return 2.0f * over * over;
}

bool VehicleImpactMath::RegisterWheelLoad(float load, float& peak, float& damage) {
    damage = 0.0f;
    if (load < 1.0f) {
        peak = 0.0f;
        return false;
    }
    if (load <= peak) {
        return false;
    }
    // Only the difference is charged, because the old peak has been paid for. Loads of 12 and then
    // 14 give 18 and 32, the same 50 as a single 14.
    damage = WheelMountDamage(load) - WheelMountDamage(peak);
    peak = load;
    return true;
}

ob::Vector3 VehicleImpactMath::PointVelocity(const ob::Vector3& velocity, const ob::Vector3& angularVelocity,
                                             const ob::Vector3& offset) {
    // The offset must start at the centre of mass and share the velocities' axes, or the spin term
    // is wrong.
    return velocity + glm::cross(angularVelocity, offset);
}
