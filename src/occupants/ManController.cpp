/*
 * Switches a dummy between one balanced standing body and a set of ragdoll bodies, with temp as
 * the shared state that says which is in charge. Initialize does its work once, from whichever of
 * Awake, OnEnable or RestoreStanding comes first, and records the rest poses that RestoreStanding
 * puts back. FixedUpdate and OnCollisionEnter look for reasons to fall and hand over to OnAll;
 * support probes set hasSupport, which gates the balance torque. Enabled dummies sit in one static
 * list, and GetSurfaceSpawnPose works out a placement from collider geometry without moving
 * anything.
 */
#include "occupants/ManController.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using ob::Vector3;

// A probe whose hit buffer came back full of hits that hold nothing up goes on from just past the
// farthest of them, so that no crowd of colliders above the ground can hide it. Bounded: each pass
// moves on by at least ProbeResumeStep.
constexpr int MaxProbePasses = 4;
constexpr float ProbeResumeStep = 0.001f;
// Lengths below which a direction counts as degenerate.
constexpr float MinDirectionSquared = 1e-4f;
constexpr float MinTiltAxis = 1e-4f;
constexpr float MinAxisLength = 1e-5f;

// The list is built on the first call, so it is usable whatever order static objects are
// constructed in.
std::vector<ob::Ref<ManController>>& Enabled() {
    static std::vector<ob::Ref<ManController>> controllers;
    return controllers;
}

// Velocity of `point` on a body turning with `angular` about `center` and moving with `linear` there.
Vector3 InheritedVelocity(const Vector3& linear, const Vector3& angular, const Vector3& center, const Vector3& point) {
    // Rigid-body motion: with linear zero, angular (0, 2, 0) and a point 1 m along +x from the
    // centre, the result is (0, 0, -2).
    return linear + ob::Vec3::Cross(angular, point - center);
}

// The surface facing: `facing` in the plane of `n`, else world forward, else world right there.
Vector3 SpawnFacing(const Vector3& facing, const Vector3& n) {
    for (const Vector3& candidate : {facing, ob::Vec3::Forward(), ob::Vec3::Right()}) {
        Vector3 f = ob::Vec3::ProjectOnPlane(candidate, n);
        // A candidate nearly along n leaves almost nothing in the plane, and its direction would
        // be noise. On a wall whose normal is world forward, a facing along it projects to zero,
        // world forward does too, and world right is taken.
        if (ob::Vec3::SqrMagnitude(f) >= MinDirectionSquared) {
            return ob::Vec3::Normalized(f);
        }
    }
    // Unreachable for a unit normal: forward and right cannot both lie along it.
    return ob::Vec3::Forward();
}

} // namespace

const std::vector<ob::Ref<ManController>>& ManController::ActiveControllers() { return Enabled(); }

void ManController::ResetControllers() { Enabled().clear(); }

ob::Rigidbody* ManController::StandingBody() const { return standingBody.Get(); }

bool ManController::IsOwn(const ob::Transform* t) const { return t != nullptr && t->IsChildOf(GetTransform()); }

void ManController::Awake() { Initialize(); }

void ManController::OnEnable() {
    Initialize();
    ob::Ref<ManController> self(this);
    auto& list = Enabled();
    // Keeps one entry per dummy even if this runs twice without OnDisable in between.
    if (std::find(list.begin(), list.end(), self) == list.end()) {
        list.push_back(self);
    }
    // Recordings capturing mannequins take the dummy from now on.
    Tavik_ReplayMannequin::NotifySpawn(GetGameObject());
}

void ManController::OnDisable() {
    auto& list = Enabled();
    list.erase(std::remove(list.begin(), list.end(), ob::Ref<ManController>(this)), list.end());
}

void ManController::Initialize() {
    if (initialized) {
        return;
    }
    // Raised before the work starts, because RestoreStanding at the end calls Initialize again and
    // the two would otherwise recurse without end.
    initialized = true;
    ob::GameObject* self = GetGameObject();
    standingBody = self->GetComponent<ob::Rigidbody>();
    if (standingColliders.empty()) {
        for (ob::Collider* collider : self->GetComponents<ob::Collider>()) {
            standingColliders.emplace_back(collider);
        }
    }

    // The foot is the lowest solid box: the set one gives way to a lower one.
    float lowest = std::numeric_limits<float>::infinity();
    // Heights are compared at the box centres in world space, not at the bottom faces. With the
    // set box at 0.3 and another at 0.1 the second replaces it; equal heights keep the earlier
    // one. An unset or trigger foot starts from infinity, so any solid box beats it; without a
    // solid box footSupport stays unchanged.
    if (ob::BoxCollider* set = footSupport.Get(); set != nullptr && !set->IsTrigger()) {
        lowest = set->GetTransform()->TransformPoint(set->GetCenter()).y;
    }
    for (const auto& ref : standingColliders) {
        auto* box = dynamic_cast<ob::BoxCollider*>(ref.Get());
        if (box == nullptr || box->IsTrigger()) {
            continue;
        }
        float y = box->GetTransform()->TransformPoint(box->GetCenter()).y;
        if (y < lowest) {
            lowest = y;
            footSupport = box;
        }
    }

    restPositions.clear();
    restRotations.clear();
    // One entry per ragdoll body, missing ones included, because RestoreStanding finds the pose by
    // the body's index.
    for (const auto& body : ragdollBodies) {
        ob::Transform* t = body ? body->GetTransform() : nullptr;
        restPositions.push_back(t != nullptr ? t->GetLocalPosition() : Vector3(0.0f));
        restRotations.push_back(t != nullptr ? t->GetLocalRotation() : ob::Quat::Identity());
    }

    if (ob::Rigidbody* item = heldItem.Get()) {
        ob::Transform* t = item->GetTransform();
        // These values are relative to the item's parent at this moment, but RestoreStanding
        // applies them under heldItemAnchor. The item returns to the same place just if that
        // parent is the anchor.
        heldItemPosition = t->GetLocalPosition();
        heldItemRotation = t->GetLocalRotation();
        heldItemScale = t->GetLocalScale();
        heldItemColliders.clear();
        for (ob::Collider* collider : item->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            heldItemColliders.emplace_back(collider);
        }
        for (ob::Collider* other : self->GetComponentsInChildren<ob::Collider>(true)) {
            // The item's own colliders are skipped here, as they form the other side of each pair.
            // What remains is the rest of the dummy's tree, so an item let go by OnAll isn't
            // pushed away by the body it was held against.
            if (other->GetTransform()->IsChildOf(t)) {
                continue;
            }
            for (const auto& own : heldItemColliders) {
                ob::Physics::IgnoreCollision(own.Get(), other);
            }
        }
    }

    IgnoreEachOther(ragdollColliders);
    // Has to come last: it applies the rest poses and switches off the heldItemColliders gathered
    // above.
    RestoreStanding();
}

void ManController::IgnoreEachOther(std::span<const ob::Ref<ob::Collider>> colliders) {
    // Visits each unordered pair once: three colliders give 0-1, 0-2 and 1-2. A collider listed
    // twice is not paired with itself.
    for (size_t i = 0; i < colliders.size(); ++i) {
        for (size_t j = i + 1; j < colliders.size(); ++j) {
            if (colliders[i] && colliders[j] && colliders[i] != colliders[j]) {
                ob::Physics::IgnoreCollision(colliders[i].Get(), colliders[j].Get());
            }
        }
    }
}

void ManController::SetCollidersEnabled(std::span<const ob::Ref<ob::Collider>> colliders, bool enabled) {
    for (const auto& collider : colliders) {
        if (collider) {
            collider->SetEnabled(enabled);
        }
    }
}

void ManController::RestoreStanding() {
    // If this is the first call, the set-up itself ends in RestoreStanding, and the steps below
    // then run a second time with the same outcome.
    Initialize();
    temp = false;
    unsupportedTime = 0.0f;
    // Makes a support check due on the next standing step instead of waiting out an interval left
    // from before.
    nextSupportCheck = 0.0;
    hasSupport = false;

    for (size_t i = 0; i < ragdollBodies.size(); ++i) {
        ob::Rigidbody* body = ragdollBodies[i].Get();
        // The rest poses cover the list as it was at set-up; a body added later has none and is
        // left alone.
        if (body == nullptr || i >= restPositions.size()) {
            continue;
        }
        // Kinematic first, so that simulation no longer drives the body away from the pose set
        // next.
        body->SetIsKinematic(true);
        body->GetTransform()->SetLocalPositionAndRotation(restPositions[i], restRotations[i]);
    }
    // Ragdoll colliders go off before the standing ones come on, so the two overlapping sets
    // aren't enabled together. OnAll keeps the same rule the other way round.
    SetCollidersEnabled(ragdollColliders, false);
    SetCollidersEnabled(standingColliders, true);

    if (ob::Rigidbody* item = heldItem.Get()) {
        item->SetIsKinematic(true);
        ob::Transform* t = item->GetTransform();
        // The parent is changed first because the recorded pose and scale are local values.
        t->SetParent(heldItemAnchor.Get(), false);
        t->SetLocalPositionAndRotation(heldItemPosition, heldItemRotation);
        t->SetLocalScale(heldItemScale);
        SetCollidersEnabled(heldItemColliders, false);
    }

    if (ob::Rigidbody* body = standingBody.Get()) {
        body->SetMass(totalMass);
        body->SetIsKinematic(false);
        body->SetUseGravity(true);
        body->SetConstraints(ob::RigidbodyConstraints::None);
        // Done after the mass is set and the standing colliders are back on, since inertia follows
        // from mass and shape.
        body->ResetInertiaTensor();
        body->SetVelocity(Vector3(0.0f));
        body->SetAngularVelocity(Vector3(0.0f));
        body->WakeUp();
    }
    PhysicsTransformSync::MarkDirty();
}

void ManController::SetReplayStanding(bool standing) {
    temp = !standing;
    ob::Rigidbody* item = heldItem.Get();
    if (item == nullptr) {
        return;
    }
    ob::Transform* target = standing ? heldItemAnchor.Get() : GetTransform();
    ob::Transform* t = item->GetTransform();
    // Reparents just when the parent differs, so repeated calls with the same state leave the tree
    // alone.
    if (t->GetParent() != target) {
        t->SetParent(target, true);
    }
}

void ManController::OnAll() {
    if (temp || ragdollBodies.empty()) {
        return;
    }
    // Raised before any body or collider changes, so a further trigger during or after the switch
    // returns at once.
    temp = true;
    hasSupport = false;
    Vector3 v(0.0f);
    Vector3 w(0.0f);
    Vector3 c = GetTransform()->GetPosition();
    ob::Rigidbody* standing = standingBody.Get();
    // The motion is read before the standing body turns kinematic below. Without a standing body v
    // and w stay zero, and the ragdoll starts from rest.
    if (standing != nullptr) {
        v = standing->GetVelocity();
        w = standing->GetAngularVelocity();
        c = standing->GetWorldCenterOfMass();
    }

    SetCollidersEnabled(standingColliders, false);
    if (standing != nullptr) {
        standing->SetIsKinematic(true);
    }
    SetCollidersEnabled(ragdollColliders, true);
    // Asked for again on top of the set-up, which also covers colliders put into the list since
    // then.
    IgnoreEachOther(ragdollColliders);

    // Each body takes the standing body's motion at its own centre of mass: a spinning dummy keeps spinning.
    auto release = [&](ob::Rigidbody& body) {
        const ob::Transform* t = body.GetTransform();
        // The ragdoll has ridden along with the tree until now, so each body is placed at its
        // transform's current pose before it starts to simulate.
        body.SetPosition(t->GetPosition());
        body.SetRotation(t->GetRotation());
        body.SetIsKinematic(false);
        // Set once the body is dynamic. For a dummy tipping at 2 rad/s, a part 0.8 m straight
        // above c gets 1.6 m/s on top of v.
        body.SetVelocity(InheritedVelocity(v, w, c, body.GetWorldCenterOfMass()));
        body.SetAngularVelocity(w);
        body.WakeUp();
    };
    for (const auto& body : ragdollBodies) {
        if (body) {
            release(*body);
        }
    }
    if (ob::Rigidbody* item = heldItem.Get()) {
        // Moved from the anchor to the root, so the anchor's motion no longer carries the item
        // once it is simulated.
        item->GetTransform()->SetParent(GetTransform(), true);
        SetCollidersEnabled(heldItemColliders, true);
        release(*item);
    }
}

void ManController::FixedUpdate() {
    ob::Rigidbody* body = standingBody.Get();
    if (temp || body == nullptr || body->IsKinematic() || Tavik_ReplayMannequin::IsPlaying(GetGameObject())) {
        return;
    }
    const Vector3 v = body->GetVelocity();
    const Vector3 up = body->GetRotation() * ob::Vec3::Up();
    // Sinking has its own, lower limit: with impactSpeed at 1.25, dropping at 1.1 m/s makes the
    // dummy fall while sliding sideways at 1.1 m/s does not. A tilt of 30° gives up.y of about
    // 0.87, which is below 0.9 and also ends in a fall.
    if (v.y < -MaxSinkSpeed || ob::Vec3::Magnitude(v) > impactSpeed || up.y < MinUprightDot) {
        OnAll();
        return;
    }
    const double now = ob::Time::FixedTime();
    // Between checks the last answer stands: torque is applied on each physics step, while rays
    // are cast about every 0.1 s, or one step in five at a 0.02 s step.
    if (now < nextSupportCheck) {
        if (hasSupport) {
            ApplyStandingBalance();
        }
        return;
    }
    // Counted from now rather than from the previous due time, so a delay isn't followed by a
    // burst of catch-up checks.
    nextSupportCheck = now + SupportCheckInterval;
    CheckStandingSupport();
    if (hasSupport) {
        unsupportedTime = 0.0f;
        ApplyStandingBalance();
        return;
    }
    // Adds the nominal interval, not the time that really passed: failures in a row give 0.1, then
    // 0.2, and 0.2 passes the 0.12 limit. One successful check resets the sum. No balance torque
    // acts while support is missing.
    unsupportedTime += SupportCheckInterval;
    if (unsupportedTime >= UnsupportedFallTime) {
        OnAll();
    }
}

void ManController::CheckStandingSupport() {
    PhysicsTransformSync::BeforeQuery();
    // Each early return below leaves this false, so a missing, disabled or inactive foot box
    // counts as lost ground and leads to a fall.
    hasSupport = false;
    ob::BoxCollider* foot = footSupport.Get();
    if (foot == nullptr || !foot->IsEnabled() || !foot->GetGameObject()->ActiveInHierarchy()) {
        return;
    }
    const ob::Transform* t = foot->GetTransform();
    const Vector3 center = foot->GetCenter();
    const Vector3 size = foot->GetSize();
    const Vector3 bottom(center.x, center.y - 0.5f * size.y, center.z);
    // Offsets are in the box's local space, and TransformPoint later adds its tilt and scale. A
    // box 0.4 wide and 0.3 deep gets corner probes at ±0.14 and ±0.105 from its centre.
    const float dx = ProbeCornerFraction * size.x;
    const float dz = ProbeCornerFraction * size.z;
    const std::array<Vector3, ProbeCount> probes = {
        bottom,
        bottom + Vector3(dx, 0.0f, dz),
        bottom + Vector3(dx, 0.0f, -dz),
        bottom + Vector3(-dx, 0.0f, dz),
        bottom + Vector3(-dx, 0.0f, -dz),
    };
    int supported = 0;
    for (const Vector3& local : probes) {
        // The counter rises just for probes that found ground, and the second one ends the loop,
        // which saves the remaining rays. Two of five let the dummy stand with part of its foot
        // over an edge.
        if (HasStandingSupport(t->TransformPoint(local)) && ++supported >= MinSupportedProbes) {
            hasSupport = true;
            return;
        }
    }
}

bool ManController::HasStandingSupport(const Vector3& point) {
    ob::BoxCollider* foot = footSupport.Get();
    if (foot == nullptr) {
        return false;
    }
    // Layers the foot box cannot touch are left out of the query itself, so they take no buffer slots.
    const int footLayer = foot->GetGameObject()->GetLayer();
    // Starts with all layers the foot doesn't exclude, then clears those the layer matrix ignores:
    // excluding layer 3 and ignoring layer 5 clears bits 3 and 5. The mask has 32 bits, so layer
    // numbers must stay below 32.
    uint32_t layers = ~foot->GetExcludeLayers().value;
    for (int layer = 0; layer < ob::Layers::Count; ++layer) {
        if (ob::Physics::GetIgnoreLayerCollision(footLayer, layer)) {
            layers &= ~(1u << layer);
        }
    }
    const Vector3 down = ob::Vec3::Down();
    // The ray runs from 0.12 m above the foot point to 0.12 m below it, so ground that the foot
    // has sunk into slightly is still met from above.
    Vector3 origin = point + ob::Vec3::Up() * ProbeLift;
    float remaining = ProbeLength;
    for (int pass = 0; pass < MaxProbePasses && remaining > 0.0f; ++pass) {
        const int count = ob::Physics::RaycastNonAlloc(origin, down, supportHits, remaining, ob::LayerMask{layers},
                                                       ob::QueryTriggerInteraction::Ignore);
        for (int i = 0; i < count; ++i) {
            if (IsSupportHit(supportHits[static_cast<size_t>(i)], *foot)) {
                return true;
            }
        }
        // A buffer with room left held all the hits on this stretch, so there is nothing further
        // to look for.
        if (count < SupportHitCapacity) {
            return false;
        }
        // The last entry is taken as the farthest, so this depends on hits ordered by distance. If
        // it lies at 0.05, the next ray starts 0.051 lower with 0.189 left; the small step keeps
        // it from stopping on the same surface again.
        const float skip = std::max(supportHits[static_cast<size_t>(count - 1)].distance, 0.0f) + ProbeResumeStep;
        origin += down * skip;
        remaining -= skip;
    }
    return false;
}

bool ManController::IsSupportHit(const ob::RaycastHit& hit, const ob::BoxCollider& foot) const {
    const ob::Collider* collider = hit.collider.Get();
    // The dummy's own colliders are refused because the ray may start inside the foot box, and the
    // dummy would count as its own ground. A normal with y of 0.7 allows slopes up to about 45°.
    if (collider == nullptr || IsOwn(collider->GetTransform()) || hit.normal.y < MinSupportNormalY) {
        return false;
    }
    const int footLayer = foot.GetGameObject()->GetLayer();
    // The query mask covered what the foot excludes. This covers the reverse, a collider that
    // excludes the foot's layer, and single ignored pairs, which no layer mask can express.
    return !collider->GetExcludeLayers().Contains(footLayer) && !ob::Physics::GetIgnoreCollision(collider, &foot);
}

void ManController::ApplyStandingBalance() {
    ob::Rigidbody* body = standingBody.Get();
    // A sleeping body is left alone so that a dummy at rest can stay asleep.
    if (body == nullptr || body->IsSleeping()) {
        return;
    }
    const Vector3 worldUp = ob::Vec3::Up();
    const Vector3 u = body->GetRotation() * worldUp;
    // The cross product points along the axis that turns u back to upright, and its length is the
    // sine of the tilt. Taking atan2 of sine and cosine gives the angle and stays accurate near
    // zero, where acos would not.
    const Vector3 axis = ob::Vec3::Cross(u, worldUp);
    const float s = ob::Vec3::Magnitude(axis);
    const float tilt = std::atan2(s, ob::Vec3::Dot(u, worldUp));
    const Vector3 spin = body->GetAngularVelocity();
    // Spin about the vertical is taken out, so turning on the spot is neither damped nor counted
    // as unrest.
    const Vector3 horizontalSpin = spin - worldUp * ob::Vec3::Dot(spin, worldUp);
    // Both must be small. A dummy swinging through the vertical at 0.1 rad/s has a squared spin of
    // 0.01, above 0.0025, and is still damped.
    if (tilt < BalanceDeadBand && ob::Vec3::SqrMagnitude(horizontalSpin) < BalanceRestSpinSquared) {
        return;
    }
    // Rescales the axis from sine length to angle length. Near zero the division would be
    // unstable, so damping acts alone there.
    const Vector3 correction = s > MinTiltAxis ? axis * (tilt / s) : Vector3(0.0f);
    // With the default values and no spin, a tilt of 0.1 rad asks for 10 rad/s², and 0.4 rad asks
    // for 40, which is cut to 35. Acceleration mode makes the response independent of the body's
    // inertia.
    const Vector3 torque = ob::Vec3::ClampMagnitude(correction * balanceStrength - horizontalSpin * balanceDamping,
                                                    maxBalanceAcceleration);
    body->AddTorque(torque, ob::ForceMode::Acceleration);
}

Vector3 ManController::GetIncomingVelocity(const ob::Rigidbody& body, const Vector3& point) {
    auto* car = body.GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    // While ReplayDepth is above zero the car's replay velocities are used in place of the
    // rigidbody's own. The spin's share is taken about the car's centre of mass, or about its
    // position when it has no body.
    if (car != nullptr && car->ReplayDepth > 0) {
        const ob::Rigidbody* carBody = car->rigid.Get();
        const Vector3 center =
            carBody != nullptr ? carBody->GetWorldCenterOfMass() : car->GetTransform()->GetPosition();
        return InheritedVelocity(car->ReplayVelocity, car->ReplayAngularVelocity, center, point);
    }
    return body.GetPointVelocity(point);
}

void ManController::OnCollisionEnter(const ob::Collision& collision) {
    if (temp || IsOwn(collision.GetTransform()) || Tavik_ReplayMannequin::IsPlaying(GetGameObject())) {
        return;
    }
    const bool hasContact = !collision.contacts.empty();
    // Just the first contact is looked at. Without contacts the dummy's position is used, and the
    // ground exemption below cannot apply. Something without a rigidbody has an incoming speed of
    // zero, which leaves relative speed and impulse to decide.
    const Vector3 p = hasContact ? collision.contacts[0].point : GetTransform()->GetPosition();
    const Vector3 incoming =
        collision.rigidbody != nullptr ? GetIncomingVelocity(*collision.rigidbody, p) : Vector3(0.0f);
    const float relative = ob::Vec3::Magnitude(collision.relativeVelocity);
    const float incomingSpeed = ob::Vec3::Magnitude(incoming);
    // Standing on or landing softly on the ground is no hit, however large the impulse.
    if (hasContact && collision.contacts[0].normal.y > GroundContactNormalY && relative < impactSpeed &&
        incomingSpeed < impactSpeed) {
        return;
    }
    // At the default 75 kg the limit of 0.35 is reached by an impulse of 26.25 N·s. The floor of 1
    // kg avoids dividing by a zero or tiny mass.
    const float impulsePerKilogram = ob::Vec3::Magnitude(collision.impulse) / std::max(totalMass, 1.0f);
    if (impulsePerKilogram >= FallImpulsePerKilogram || relative >= impactSpeed || incomingSpeed >= impactSpeed) {
        OnAll();
    }
}

std::vector<ob::Collider*> ManController::SpawnStandingColliders() const {
    std::vector<ob::Collider*> found;
    // Repeats the set-up's fallback for an empty list, so a spawn pose can be worked out before
    // Initialize has run.
    if (!standingColliders.empty()) {
        for (const auto& collider : standingColliders) {
            if (collider) {
                found.push_back(collider.Get());
            }
        }
        return found;
    }
    return GetGameObject()->GetComponents<ob::Collider>();
}

void ManController::GetSurfaceSpawnPose(const Vector3& point, const Vector3& normal, const Vector3& facing,
                                        Vector3& position, ob::Quaternion& rotation) {
    const Vector3 n =
        ob::Vec3::SqrMagnitude(normal) > MinDirectionSquared ? ob::Vec3::Normalized(normal) : ob::Vec3::Up();
    rotation = ob::Quat::LookRotation(SpawnFacing(facing, n), n);
    const ob::Transform* t = GetTransform();
    // Takes off the root's present pose, then puts on the candidate one at `point`. Multiplied
    // with a collider's matrix, it tells where that collider would end up.
    const ob::Matrix4x4 rootPose = ob::TRS(point, rotation, t->GetLocalScale()) * t->WorldToLocalMatrix();

    float minimum = std::numeric_limits<float>::infinity();
    const std::vector<ob::Collider*> standing = SpawnStandingColliders();
    MeasureSpawnColliders(standing, rootPose, point, n, minimum);
    // The pose aligns the dummy's up with n, so on such a slope up.y is under MinUprightDot and
    // FixedUpdate makes it fall. The ragdoll's colliders then come on and must clear the ground as
    // well.
    if (ob::Vec3::Dot(n, ob::Vec3::Up()) < SlopeUpDot) {
        std::vector<ob::Collider*> ragdoll;
        for (const auto& collider : ragdollColliders) {
            if (collider) {
                ragdoll.push_back(collider.Get());
            }
        }
        MeasureSpawnColliders(ragdoll, rootPose, point, n, minimum);
    }
    // If the lowest surface would lie 0.9 m below `point` along n, minimum is -0.9 and the root is
    // lifted 0.905 m. A positive minimum above the clearance lowers the root instead. With nothing
    // measured, just the clearance is added.
    const float lift = std::isinf(minimum) ? SpawnClearance : SpawnClearance - minimum;
    position = point + n * lift;
}

void ManController::MeasureSpawnColliders(std::span<ob::Collider* const> colliders, const ob::Matrix4x4& rootPose,
                                          const Vector3& point, const Vector3& n, float& minimum) {
    // Lowers `minimum` to the smallest signed distance along n from `point` to a collider's
    // surface: centre distance minus the shape's half extent in that direction. The caller starts
    // it at infinity, and successive calls add to the same result.
    for (const ob::Collider* collider : colliders) {
        if (collider == nullptr || collider->IsTrigger()) {
            continue;
        }
        const ob::Matrix4x4 m = rootPose * collider->GetTransform()->LocalToWorldMatrix();
        // The axes are not normalized: their lengths carry the scale that turns local sizes into
        // world sizes.
        const Vector3 x = ob::MultiplyVector(m, ob::Vec3::Right());
        const Vector3 y = ob::MultiplyVector(m, ob::Vec3::Up());
        const Vector3 z = ob::MultiplyVector(m, ob::Vec3::Forward());
        Vector3 center(0.0f);
        float extent = 0.0f;
        if (const auto* box = dynamic_cast<const ob::BoxCollider*>(collider)) {
            const Vector3 size = box->GetSize();
            center = box->GetCenter();
            // Sums how far each half side reaches along n. An unscaled box 0.4 wide and 1.8 tall
            // reaches 0.9 when upright and 0.2 when lying on its side.
            extent = 0.5f * (std::abs(ob::Vec3::Dot(n, x)) * size.x + std::abs(ob::Vec3::Dot(n, y)) * size.y +
                             std::abs(ob::Vec3::Dot(n, z)) * size.z);
        } else if (const auto* capsule = dynamic_cast<const ob::CapsuleCollider*>(collider)) {
            const std::array<Vector3, 3> axes = {x, y, z};
            const int along = capsule->GetDirection();
            const Vector3 a = axes[static_cast<size_t>(along)];
            // The remainder picks the two axes other than `along`: for 2 these are 0 and 1. The
            // larger scale of the two widens the radius.
            const float across = std::max(ob::Vec3::Magnitude(axes[static_cast<size_t>((along + 1) % 3)]),
                                          ob::Vec3::Magnitude(axes[static_cast<size_t>((along + 2) % 3)]));
            const float r = capsule->GetRadius() * across;
            const float length = ob::Vec3::Magnitude(a);
            // Half the straight part between the round ends. Radius 0.2 and height 1.8 at unit
            // scale give 0.7, so the extent is 0.9 upright and 0.2 lying down. A height under the
            // diameter gives zero, leaving a sphere.
            const float h = std::max(0.0f, length * capsule->GetHeight() * 0.5f - r);
            const Vector3 unit = length > MinAxisLength ? a / length : Vector3(0.0f);
            center = capsule->GetCenter();
            extent = r + h * std::abs(ob::Vec3::Dot(n, unit));
        } else if (const auto* sphere = dynamic_cast<const ob::SphereCollider*>(collider)) {
            center = sphere->GetCenter();
            extent = sphere->GetRadius() *
                     std::max({ob::Vec3::Magnitude(x), ob::Vec3::Magnitude(y), ob::Vec3::Magnitude(z)});
        } else {
            // Other collider shapes have no influence on the lift.
            continue;
        }
        const Vector3 c = ob::MultiplyPoint(m, center);
        minimum = std::min(minimum, ob::Vec3::Dot(n, c - point) - extent);
    }
}
