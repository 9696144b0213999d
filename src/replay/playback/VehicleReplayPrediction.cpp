/*
 * Foresees whether the owner car, on its way to a destination pose, will touch another car or a
 * standing dummy. Both Predict forms turn away pairs that cannot collide, gather the other body's
 * colliders and motion, and pass them to PredictBody. It rejects by distance, then by swept boxes,
 * and only then lays out matching poses along both paths and queries collider pairs. Reset must
 * bind an owner first. Between BeginPass and EndPass the owner's shapes from the first test are
 * reused, so its pose, destination and rotation must stay the same for the whole pass.
 */
#include "replay/playback/VehicleReplayPrediction.h"

#include "occupants/ManController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// The largest absolute component of a scale.
float LargestScale(const ob::Vector3& scale) {
    const ob::Vector3 a = glm::abs(scale);
    return std::max({a.x, a.y, a.z});
}

// A local box (centre, half size) through a local-to-world matrix.
ob::Bounds TransformBox(const ob::Matrix4x4& m, const ob::Vector3& centre, const ob::Vector3& half) {
    const ob::Matrix3x3 basis(m);
    // Taking the absolute values of the rotated and scaled axes gives the axis-aligned box around
    // the turned one. Half sizes (1, 0.5, 2) turned 45 degrees about y become about (2.12, 0.5,
    // 2.12).
    const ob::Matrix3x3 absolute(glm::abs(basis[0]), glm::abs(basis[1]), glm::abs(basis[2]));
    return {ob::MultiplyPoint(m, centre), absolute * half};
}

// Touching counts as overlapping.
bool Overlap(const ob::Vector3& minA, const ob::Vector3& maxA, const ob::Vector3& minB, const ob::Vector3& maxB) {
    return minA.x <= maxB.x && minB.x <= maxA.x && minA.y <= maxB.y && minB.y <= maxA.y && minA.z <= maxB.z &&
           minB.z <= maxA.z;
}

void CollectColliders(const Tavik_CarControllerV3& car, std::vector<ob::Ref<ob::Collider>>& colliders) {
    colliders.clear();
    // Inactive colliders are listed too and Usable is asked at each test, so one switched on or
    // off later needs no new collection.
    for (ob::Collider* collider : car.GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
        colliders.emplace_back(collider);
    }
}

} // namespace

VehicleReplayPrediction::VehicleReplayPrediction() {
    ownShapes.reserve(ShapeCapacity);
    otherShapes.reserve(ShapeCapacity);
}

void VehicleReplayPrediction::Reset(Tavik_CarControllerV3* car) {
    owner = car;
    reuseOwnShapes = false;
    ownBoundsPrepared = false;
    ownShapesPrepared = false;
    ownShapes.clear();
    otherShapes.clear();
    targets.clear();
    removedTargets.clear();
    penetrationQueries = 0;
    lastSteps = 0;
    CollectOwn();
}

void VehicleReplayPrediction::CollectOwn() {
    Tavik_CarControllerV3* car = owner.Get();
    if (car == nullptr) {
        ownColliders.clear();
        ownRadius = RadiusMargin;
        ownRevision = 0;
        return;
    }
    CollectColliders(*car, ownColliders);
    ownRadius = Radius(ownColliders, car->rigid.Get());
    ownRevision = car->ReplayVisualRevision;
}

void VehicleReplayPrediction::BeginPass() {
    if (const Tavik_CarControllerV3* car = owner.Get(); car != nullptr && car->ReplayVisualRevision != ownRevision) {
        CollectOwn();
    }
    ownBoundsPrepared = false;
    ownShapesPrepared = false;
    reuseOwnShapes = true;
}

void VehicleReplayPrediction::EndPass() { reuseOwnShapes = false; }

const VehicleReplayPrediction::Target* VehicleReplayPrediction::FindTarget(const Tavik_CarControllerV3* car) const {
    auto found = targets.find(ob::Ref<Tavik_CarControllerV3>(const_cast<Tavik_CarControllerV3*>(car)));
    return found != targets.end() ? &found->second : nullptr;
}

VehicleReplayPrediction::Target& VehicleReplayPrediction::TargetOf(Tavik_CarControllerV3& car) {
    const ob::Ref<Tavik_CarControllerV3> key(&car);
    auto found = targets.find(key);
    if (found == targets.end()) {
        // A new car is the moment to forget the destroyed ones, so the map stays as small as the
        // cars that were near the replay.
        removedTargets.clear();
        // Handles are gathered first and erased afterwards, because erasing inside the range-for
        // would invalidate its iterator.
        for (const auto& [handle, target] : targets) {
            if (!handle) {
                removedTargets.push_back(handle);
            }
        }
        for (const ob::Ref<Tavik_CarControllerV3>& handle : removedTargets) {
            targets.erase(handle);
        }
        removedTargets.clear();
        found = targets.emplace(key, Target{}).first;
    }
    Target& target = found->second;
    // A fresh entry has revision -1, so it is filled here unless the car's revision is -1 too. The
    // radius is measured only here, and small shifts of the colliders after that are left to
    // RadiusMargin.
    if (target.Revision != car.ReplayVisualRevision) {
        CollectColliders(car, target.Colliders);
        target.Radius = Radius(target.Colliders, car.rigid.Get());
        target.Revision = car.ReplayVisualRevision;
    }
    return target;
}

bool VehicleReplayPrediction::Predict(Tavik_CarControllerV3* other, const ob::Vector3& destination,
                                      const ob::Quaternion& rotation, float seconds, ob::Collider*& hit,
                                      float& fraction) {
    // Set first, so that every return without a hit leaves null and 0 behind.
    hit = nullptr;
    fraction = 0.0f;
    Tavik_CarControllerV3* car = owner.Get();
    ob::Rigidbody* ownBody = car != nullptr ? car->rigid.Get() : nullptr;
    ob::Rigidbody* otherBody = other != nullptr ? other->rigid.Get() : nullptr;
    // The owner never foresees hitting itself: its colliders overlap their own swept copies.
    if (ownBody == nullptr || otherBody == nullptr || other == car || !(seconds > 0.0f) ||
        !ownBody->GetDetectCollisions() || !otherBody->GetDetectCollisions()) {
        return false;
    }
    const Target& target = TargetOf(*other);
    // A replayed car's body is frozen; where it goes is what its own replay shows.
    const bool replayed = other->ReplayActive();
    const ob::Vector3 velocity = replayed ? other->ReplayVelocity : otherBody->GetVelocity();
    const ob::Vector3 angular = replayed ? other->ReplayAngularVelocity : otherBody->GetAngularVelocity();
    return PredictBody(*otherBody, target.Colliders, target.Radius, velocity, angular, destination, rotation, seconds,
                       hit, fraction);
}

bool VehicleReplayPrediction::Predict(ManController* mannequin, const ob::Vector3& destination,
                                      const ob::Quaternion& rotation, float seconds, ob::Collider*& hit,
                                      float& fraction) {
    hit = nullptr;
    fraction = 0.0f;
    Tavik_CarControllerV3* car = owner.Get();
    ob::Rigidbody* ownBody = car != nullptr ? car->rigid.Get() : nullptr;
    if (ownBody == nullptr || !ownBody->GetDetectCollisions() || mannequin == nullptr ||
        !mannequin->IsActiveAndEnabled() || !mannequin->IsStanding() ||
        Tavik_ReplayMannequin::IsPlaying(mannequin->GetGameObject()) || !(seconds > 0.0f)) {
        return false;
    }
    ob::Rigidbody* body = mannequin->StandingBody();
    if (body == nullptr || !body->GetDetectCollisions() || mannequin->standingColliders.empty()) {
        return false;
    }
    const float radius = Radius(mannequin->standingColliders, body);
    return PredictBody(*body, mannequin->standingColliders, radius, body->GetVelocity(), body->GetAngularVelocity(),
                       destination, rotation, seconds, hit, fraction);
}

bool VehicleReplayPrediction::PredictBody(ob::Rigidbody& body, std::span<const ob::Ref<ob::Collider>> colliders,
                                          float radius, const ob::Vector3& velocity, const ob::Vector3& angularVelocity,
                                          const ob::Vector3& destination, const ob::Quaternion& destinationRotation,
                                          float seconds, ob::Collider*& hit, float& fraction) {
    // The owner is used without a check: both Predict forms have already made sure that the car
    // and its body exist.
    ob::Rigidbody* ownBody = owner->rigid.Get();
    const ob::Vector3 ownPosition = ownBody->GetPosition();
    const ob::Vector3 otherPosition = body.GetPosition();
    const ob::Vector3 ownTravel = destination - ownPosition;
    ob::Vector3 otherTravel = velocity * seconds;
    // Nearly every pair ends here, so nothing else is read before.
    if (ob::Vec3::Distance(ownPosition, otherPosition) >
        ob::Vec3::Magnitude(otherTravel) + ob::Vec3::Magnitude(ownTravel) + ownRadius + radius) {
        return false;
    }
    const ob::Quaternion ownRotation = ownBody->GetRotation();
    const ob::Quaternion otherRotation = body.GetRotation();

    const float spin = ob::Vec3::Magnitude(angularVelocity);
    float otherAngle = 0.0f;
    ob::Quaternion otherEnd = otherRotation;
    if (spin > MinAngularSpeed) {
        otherAngle = spin * seconds;
        otherEnd = glm::angleAxis(otherAngle, angularVelocity / spin) * otherRotation;
    }
    // The body turns about its centre of mass, not about its position.
    const ob::Vector3 centre = glm::inverse(otherRotation) * (body.GetWorldCenterOfMass() - otherPosition);
    // The centre of mass is what follows the velocity, so the position must also shift by what the
    // turn moves it around that centre. With the centre at (0, 0, 1), no rotation at first and a
    // half turn about y, the shift is (0, 0, 1) - (0, 0, -1) = (0, 0, 2).
    otherTravel += otherRotation * centre - otherEnd * centre;

    const float ownAngle = AngleBetween(ownRotation, destinationRotation);
    if (!reuseOwnShapes || !ownBoundsPrepared) {
        preparedOwnBounds = PrepareBounds(ownColliders, ownBody, ownPosition, ownTravel, ownAngle, ownShapes);
        ownBoundsPrepared = true;
        // PrepareBounds has refilled ownShapes and dropped the relative poses held in it, so they
        // must be made again before a query.
        ownShapesPrepared = false;
    }
    if (ownShapes.empty()) {
        return false;
    }
    const ob::Bounds otherBounds = PrepareBounds(colliders, &body, otherPosition, otherTravel, otherAngle, otherShapes);
    if (otherShapes.empty() ||
        !Overlap(preparedOwnBounds.Min(), preparedOwnBounds.Max(), otherBounds.Min(), otherBounds.Max())) {
        return false;
    }
    if (!reuseOwnShapes || !ownShapesPrepared) {
        PrepareShapes(ownShapes, ownPosition, ownRotation);
        ownShapesPrepared = true;
    }
    PrepareShapes(otherShapes, otherPosition, otherRotation);

    // Only the difference of the travels counts: two cars moving 3 m side by side have a relative
    // travel of 0.
    const float relative = ob::Vec3::Magnitude(ownTravel - otherTravel);
    const int steps = StepCount(relative, ownAngle + AngleBetween(otherRotation, otherEnd));
    lastSteps = steps;
    // StepCount gives 1 to 16, so the division is never by zero and the poses, 17 at most, fit the
    // arrays. Both bodies are placed at the same share of the time, so index i means the same
    // moment in both.
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        ownPoses[i] = {ownPosition + ownTravel * t, glm::slerp(ownRotation, destinationRotation, t)};
        otherPoses[i] = {otherPosition + otherTravel * t, glm::slerp(otherRotation, otherEnd, t)};
    }

    for (const Shape& own : ownShapes) {
        if (!Overlap(own.Minimum, own.Maximum, otherBounds.Min(), otherBounds.Max())) {
            continue;
        }
        ob::Collider* ownCollider = own.Collider.Get();
        for (const Shape& other : otherShapes) {
            ob::Collider* otherCollider = other.Collider.Get();
            // Pairs the physics engine is set to ignore, by layer or one by one, would not collide
            // and must not be foreseen. The handles are checked because shapes kept for a pass
            // could outlive their colliders.
            if (ownCollider == nullptr || otherCollider == nullptr ||
                !Overlap(own.Minimum, own.Maximum, other.Minimum, other.Maximum) ||
                ob::Physics::GetIgnoreLayerCollision(own.Layer, other.Layer) ||
                ob::Physics::GetIgnoreCollision(ownCollider, otherCollider)) {
                continue;
            }
            for (int i = 0; i <= steps; ++i) {
                const Pose& a = ownPoses[i];
                const Pose& b = otherPoses[i];
                ob::Vector3 direction;
                float distance = 0.0f;
                ++penetrationQueries;
                // The relative offset and rotation put each collider on its body's predicted pose,
                // so no transform is moved for the test. Direction and distance are not used
                // further.
                if (ob::Physics::ComputePenetration(
                        *ownCollider, a.Position + a.Rotation * own.Offset, a.Rotation * own.Rotation, *otherCollider,
                        b.Position + b.Rotation * other.Offset, b.Rotation * other.Rotation, direction, distance)) {
                    hit = otherCollider;
                    fraction = static_cast<float>(i) / static_cast<float>(steps);
                    return true;
                }
            }
        }
    }
    return false;
}

float VehicleReplayPrediction::Radius(std::span<const ob::Ref<ob::Collider>> colliders, const ob::Rigidbody* body) {
    if (body == nullptr) {
        return RadiusMargin;
    }
    const ob::Vector3 position = body->GetPosition();
    float reach = 0.0f;
    for (const ob::Ref<ob::Collider>& ref : colliders) {
        const ob::Collider* collider = ref.Get();
        if (!Usable(collider, body)) {
            continue;
        }
        const ob::Bounds box = ShapeBounds(*collider, *collider->GetTransform());
        // The half diagonal plus the distance of the box centre covers the farthest corner in
        // whatever direction it lies. Half sizes (1, 0.5, 2) centred 1 m away give about 2.29 + 1
        // = 3.29 m, and 5.29 m with the margin.
        reach = std::max(reach, ob::Vec3::Magnitude(box.extents) + ob::Vec3::Distance(box.center, position));
    }
    return reach + RadiusMargin;
}

bool VehicleReplayPrediction::Usable(const ob::Collider* collider, const ob::Rigidbody* body) {
    // A child collider attached to a different rigidbody does not move with this body and is left
    // out.
    if (collider == nullptr || !collider->IsEnabled() || collider->IsTrigger() || body == nullptr ||
        !collider->GetGameObject()->ActiveInHierarchy() || collider->GetAttachedRigidbody() != body) {
        return false;
    }
    // The collider kinds are final: comparing types is exact and cheaper than casting, which this
    // does for every collider of every car near a replay, every step.
    const std::type_info& kind = typeid(*collider);
    if (kind == typeid(ob::MeshCollider)) {
        const auto& mesh = static_cast<const ob::MeshCollider&>(*collider);
        return mesh.IsConvex() && mesh.GetMesh() != nullptr && !mesh.GetMesh()->positions.empty();
    }
    return kind == typeid(ob::BoxCollider) || kind == typeid(ob::SphereCollider) || kind == typeid(ob::CapsuleCollider);
}

ob::Bounds VehicleReplayPrediction::ShapeBounds(const ob::Collider& collider, const ob::Transform& transform) {
    const std::type_info& kind = typeid(collider);
    if (kind == typeid(ob::BoxCollider)) {
        const auto& box = static_cast<const ob::BoxCollider&>(collider);
        return TransformBox(transform.LocalToWorldMatrix(), box.GetCenter(), box.GetSize() * 0.5f);
    }
    if (kind == typeid(ob::MeshCollider)) {
        const ob::Bounds local = static_cast<const ob::MeshCollider&>(collider).GetMeshBounds();
        return TransformBox(transform.LocalToWorldMatrix(), local.center, local.extents);
    }
    if (kind == typeid(ob::SphereCollider)) {
        const auto& sphere = static_cast<const ob::SphereCollider&>(collider);
        const float half = sphere.GetRadius() * LargestScale(transform.GetLossyScale());
        return {transform.TransformPoint(sphere.GetCenter()), ob::Vector3(half)};
    }
    if (kind == typeid(ob::CapsuleCollider)) {
        const auto& capsule = static_cast<const ob::CapsuleCollider&>(collider);
        // A cube with the longer of height and diameter covers the capsule whichever axis it lies
        // along, at the cost of being too wide across it. Height 2, radius 0.3 and scale 1 give
        // half sizes of 1 m.
        const float half =
            0.5f * LargestScale(transform.GetLossyScale()) * std::max(capsule.GetHeight(), 2.0f * capsule.GetRadius());
        return {transform.TransformPoint(capsule.GetCenter()), ob::Vector3(half)};
    }
    // Kinds without a case get a box of zero size. Radius and PrepareBounds do not get here, as
    // Usable refuses such kinds first.
    return {transform.GetPosition(), ob::Vector3(0.0f)};
}

ob::Bounds VehicleReplayPrediction::PrepareBounds(std::span<const ob::Ref<ob::Collider>> colliders,
                                                  const ob::Rigidbody* body, const ob::Vector3& position,
                                                  const ob::Vector3& travel, float angle, std::vector<Shape>& shapes) {
    shapes.clear();
    // A box swept along a straight path is centred halfway and grows by half the travel. With
    // travel (4, 0, 0), a box from -1 to 1 in x has its centre moved to 2 and its half size raised
    // to 3, covering -1 to 5.
    const ob::Vector3 half = travel * 0.5f;
    const ob::Vector3 sweep = glm::abs(half);
    ob::Vector3 lo(0.0f);
    ob::Vector3 hi(0.0f);
    float largestMargin = 0.0f;
    for (const ob::Ref<ob::Collider>& ref : colliders) {
        ob::Collider* collider = ref.Get();
        if (!Usable(collider, body)) {
            continue;
        }
        ob::Transform* transform = collider->GetTransform();
        const ob::Bounds box = ShapeBounds(*collider, *transform);
        // A point at distance r moves at most r times the angle when the body turns, so the
        // farthest corner bounds the padding: 3 m and 0.1 rad give 0.3 m.
        const float margin =
            angle > 0.0f ? (ob::Vec3::Distance(box.center, position) + ob::Vec3::Magnitude(box.extents)) * angle : 0.0f;
        const ob::Vector3 reach = sweep + ob::Vector3(margin) + box.extents;
        Shape shape;
        shape.Collider = collider;
        shape.Transform = transform;
        shape.Minimum = box.center + half - reach;
        shape.Maximum = box.center + half + reach;
        // The first box seeds the limits; starting from the zero vectors would stretch them to the
        // world origin.
        if (shapes.empty()) {
            lo = box.Min();
            hi = box.Max();
        } else {
            lo = glm::min(lo, box.Min());
            hi = glm::max(hi, box.Max());
        }
        shapes.push_back(shape);
        largestMargin = std::max(largestMargin, margin);
    }
    if (shapes.empty()) {
        return {};
    }
    ob::Bounds bounds;
    bounds.SetMinMax(lo, hi);
    // The limits were gathered from boxes at rest, so the sweep is added once here, with the
    // largest padding so that the result holds each shape's own swept box.
    bounds.center += half;
    bounds.extents += sweep + ob::Vector3(largestMargin);
    return bounds;
}

void VehicleReplayPrediction::PrepareShapes(std::vector<Shape>& shapes, const ob::Vector3& position,
                                            const ob::Quaternion& rotation) {
    const ob::Quaternion inverse = glm::inverse(rotation);
    for (Shape& shape : shapes) {
        const ob::Transform* transform = shape.Transform.Get();
        const ob::Collider* collider = shape.Collider.Get();
        if (transform == nullptr || collider == nullptr) {
            continue;
        }
        // The inverse rotation brings the world offset into body space, so PredictBody can place
        // the collider again from any pose of the body.
        shape.Offset = inverse * (transform->GetPosition() - position);
        shape.Rotation = inverse * transform->GetRotation();
        shape.Layer = collider->GetGameObject()->GetLayer();
    }
}

float VehicleReplayPrediction::AngleBetween(const ob::Quaternion& a, const ob::Quaternion& b) {
    // A quaternion and its negative are the same rotation, hence the absolute value; the cap at 1
    // keeps rounding from pushing acos out of its domain. A quarter turn has a dot of about 0.707
    // and gives about 1.571 rad.
    const float dot = std::min(std::abs(glm::dot(a, b)), 1.0f);
    // Turns below about 0.0028 rad come back as 0, and PrepareBounds then adds no padding.
    return dot > SameRotationDot ? 0.0f : 2.0f * std::acos(dot);
}

int VehicleReplayPrediction::StepCount(float relativeTravel, float rotationRadians) {
    // A travel of 0.4 m and a turn of 0.05 rad count as 0.6 m, which is 7.5 steps and rounds up to
    // 8. At 4 m without a turn, 50 steps are cut to 16 and the poses lie 0.25 m apart.
    const float steps = std::ceil((relativeTravel + rotationRadians * MetresPerRadian) / StepLength);
    // Converting NaN or infinity to int is undefined, so they are caught before the cast.
    if (!std::isfinite(steps)) {
        return 1;
    }
    return static_cast<int>(std::clamp(steps, 1.0f, static_cast<float>(MaxSteps)));
}
