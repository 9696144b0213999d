#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"

#include <span>

// The arithmetic of car damage: pure functions of their arguments, shared by the damage intake, its
// application to meshes, detachable parts and wheels. Units: metres, seconds, kilograms, metres per
// second, newton-seconds. Every function clamps its inputs as documented and never fails on zero or
// negative masses, speeds or radii. Body space is the space of the car's root object.
class VehicleImpactMath {
public:
    VehicleImpactMath() = delete;

    // Falloff radius (m) between an impact and a detachable part's attachment.
    static constexpr float AttachmentRadius = 2.25f;
    // Wheel-landing load above which attached parts feel a shock.
    static constexpr float LatchShockThreshold = 5.0f;
    // Share of an impact that every door feels through the body.
    static constexpr float DoorInertiaTransfer = 0.75f;
    // Load or speed change (m/s) from which a dead wheel is torn off.
    static constexpr float WheelDetachThreshold = 14.0f;

    // Speed change (m/s) of a body of `mass` kg taking `impulse` N·s: impulse/mass, never above the
    // closing speed; 0 when any argument is 0 or below.
    static float DeltaVelocity(float impulse, float mass, float closingSpeed);
    // Energy per kilogram above the threshold speed: 0.5·max(dv² - threshold², 0).
    static float ImpactEnergy(float deltaVelocity, float threshold);
    // Crush depth (m) for a speed change against a body that resists with `deceleration` (m/s²) at
    // first contact, rising linearly with depth and doubling at 0.12 m; 0 at or below the threshold.
    static float CrushDepth(float deltaVelocity, float threshold, float deceleration);
    // Dent radius (m): the base radius (at least 0.1) widened by speed and rigid-obstacle scale, by
    // at most 0.7 m.
    static float ImpactRadius(float baseRadius, float deltaVelocity, float rigidScale);
    // Extra depth factor (1 .. multiplier) for a body heavier than the car that hits it head on.
    static float RigidImpactScale(float vehicleMass, float otherMass, float closingSpeed, float incomingSpeed,
                                  float multiplier);
    // 0..1: how much a body-space contact presses the roof down (high point, downward push).
    static float RoofInfluence(const ob::Vector3& point, const ob::Vector3& normal, const ob::Bounds& bounds);
    // A roof dent widened towards a third of the car's length or width (1.4 .. 3 m) for hard hits.
    static float RoofRadius(float radius, float deltaVelocity, float influence, const ob::Vector3& size);
    // 0..1: share of end compression for a very fast head-on hit at a car's end pushing towards the
    // middle (body space); 0 below 150 km/h.
    static float DeepImpactBlend(float deltaVelocity, const ob::Vector3& point, const ob::Vector3& normal,
                                 const ob::Bounds& bodyBounds);
    // Merges the first `count` contacts into one point (their mean) and direction (their summed normals,
    // unit or zero); returns the radius grown by the points' spread (by at most 0.25 m). Counts past the
    // arrays are cut to them.
    static float CombineContacts(std::span<const ob::Vector3> points, std::span<const ob::Vector3> normals, int count,
                                 float radius, ob::Vector3& center, ob::Vector3& direction);
    // Smooth 1 → 0 weight from the contact to `radius` (m).
    static float Falloff(float distance, float radius);
    // `proposed` cut short so that the push along (proposed - current) stops `minimumThickness` before
    // the far face of the box (centre, half sizes) it points at.
    static ob::Vector3 LimitCompression(const ob::Vector3& current, const ob::Vector3& proposed,
                                        const ob::Vector3& center, const ob::Vector3& extent, float minimumThickness);
    static ob::Vector3 LimitCompression(const ob::Vector3& current, const ob::Vector3& proposed,
                                        const ob::Bounds& bounds, float minimumThickness);
    // One axis of width: moves towards the centre line only, approaching but never passing 2 % of the
    // original half width; moves outward are dropped.
    static float CompressWidth(float current, float proposed, float original, float center);
    // One axis of height: moves towards the centre only, softly keeping 20 % of the original height.
    static float CompressHeight(float current, float proposed, float original, float center);
    // The z of a vertex when the car's end (endDirection +1 front, -1 rear) folds towards a plane near
    // the middle: never away from the plane, never closer than a wrinkled 14–22 % of its original
    // distance (unless already closer).
    static float CompressEnd(float current, const ob::Vector3& original, const ob::Vector3& center,
                             const ob::Vector3& extent, float endDirection, float depth, float phase, float extraDepth);
    // Scale of part damage for the player's damage setting (-30..30): 0.02 at -30, 1 at 0, 1.3 at +30.
    static float PartDamageSettingScale(int setting);
    // Scales of crush depth (about 0.099 at -10 and below, 1 at 0, 2 at +30) and dent radius (1 .. 1.6)
    // for the player's damage setting.
    static void DamageSettingScales(int setting, float& depth, float& radius);
    // True when the layer is the "IgnoreAI" layer or is in the mask.
    static bool AllowsDamageLayer(int layer, ob::LayerMask mask, int ignoreAiLayer);
    // Wear of a wheel mount by a speed change (m/s): 2·max(dv - 9, 0)².
    static float WheelMountDamage(float deltaVelocity);
    // Tracks a wheel's peak load: a new peak gives the extra mount damage over the old one (true); a
    // load below 1 resets the peak (false); a load not above the peak gives false. damage is 0 unless true.
    static bool RegisterWheelLoad(float load, float& peak, float& damage);
    // Velocity of a point at `offset` from the centre of mass of a body moving with these velocities.
    static ob::Vector3 PointVelocity(const ob::Vector3& velocity, const ob::Vector3& angularVelocity,
                                     const ob::Vector3& offset);
};
