/*
 * Simulates one wheel against the ground in each physics step. FixedUpdate sweeps for contact,
 * works out the suspension force, lets BeforeForces listeners act, applies load and friction, and
 * finally advances the spin angle. The contact fields written by Collision feed the later stages,
 * so that order matters. Pose queries combine the transform with compression, steering, camber,
 * toe and spin, the same values a replay state saves and restores.
 */
#include "vehicle/rotal/RotalCollider.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/rotal/CylinderCaster.h"
#include "vehicle/rotal/PlorinMath.h"
#include "vehicle/rotal/VehicleExecutionOrder.h"

#include <cmath>
#include <numbers>

namespace Plorin::Rotal {

namespace {
constexpr double TwoPi = 2.0 * std::numbers::pi;

// The whole turns are removed in double before narrowing to float, so a wheel that has rolled for
// long keeps a precise angle. For example, 7 rad leaves 0.7168 rad, about 41.07 degrees.
float SpinDegrees(double angle) { return static_cast<float>(std::fmod(angle, TwoPi) * (180.0 / std::numbers::pi)); }
} // namespace

// ---- replay state ----

ob::Quaternion RotalCollider::ReplayState::SpinRotation() const {
    return ob::Quat::AngleAxis(SpinDegrees(Angle), ob::Vec3::Right());
}

RotalCollider::ReplayState RotalCollider::ReplayState::Interpolate(const ReplayState& a, const ReplayState& b,
                                                                   float t) {
    ReplayState s;
    // The angle is not wrapped, so blending runs through all the turns between two states instead
    // of taking the shortest arc: 6 and 7 rad at t = 0.5 give 6.5.
    s.Angle = a.Angle + (b.Angle - a.Angle) * static_cast<double>(t);
    s.AngularVelocity = ob::Mathf::Lerp(a.AngularVelocity, b.AngularVelocity, t);
    s.Compression = ob::Mathf::Lerp(a.Compression, b.Compression, t);
    s.Steer = ob::Mathf::Lerp(a.Steer, b.Steer, t);
    s.Camber = ob::Mathf::Lerp(a.Camber, b.Camber, t);
    s.Toe = ob::Mathf::Lerp(a.Toe, b.Toe, t);
    return s;
}

RotalCollider::ReplayState RotalCollider::CaptureReplayState() const {
    // The values are matched by position, so this order must follow the field order of
    // ReplayState.
    return {_angleInRadian, _angularVelocity, _suspensionCompression, _steerAngle, _camberAngle, _toeAngle};
}

void RotalCollider::RestoreReplayState(const ReplayState& state) {
    _angleInRadian = state.Angle;
    _angularVelocity = state.AngularVelocity;
    _suspensionCompression = state.Compression;
    _steerAngle = state.Steer;
    _camberAngle = state.Camber;
    _toeAngle = state.Toe;
    // Contact is not part of the state. Clearing it makes the next ground found by Collision count
    // as new, and the torques are dropped so that none carries over from before the restore.
    _grounded = false;
    _driveTorque = 0.0f;
    _brakeTorque = 0.0f;
    holding = false;
}

// ---- surface ----

float RotalCollider::rpm() const { return _angularVelocity * PlorinMath::RPSToRPM; }

bool RotalCollider::isGrounded() const { return _grounded && IsActiveAndEnabled(); }

JointSpring RotalCollider::suspensionSpring() const { return {_suspensionSpring, _suspensionBump, targetPosition}; }

void RotalCollider::suspensionSpring(const JointSpring& value) {
    float oldTarget = targetPosition;
    _suspensionSpring = std::max(value.spring, 0.0f);
    _suspensionBump = std::max(value.damper, 0.0f);
    // The spring value has a single damper, so it sets both bump and rebound and overwrites a
    // separate rebound setting.
    _suspensionRebound = _suspensionBump;
    targetPosition = value.targetPosition;
    // The anchor moves with the target: going from 0.5 to 0.3 with 0.2 of travel shifts it by
    // -0.04 along local up. Only the difference is added, so repeating the same value moves
    // nothing.
    suspensionAnchorOffset += ob::Vec3::Up() * ((targetPosition - oldTarget) * _suspensionTravel);
}

// The absolute value keeps lengths positive under a mirrored, negative scale.
float RotalCollider::Scale() const { return std::fabs(GetTransform()->GetLossyScale().y); }

ob::Vector3 RotalCollider::MountPosition() const {
    return GetTransform()->TransformPoint(center + suspensionAnchorOffset);
}

ob::Vector3 RotalCollider::Center() const {
    // Zero compression is full droop. With travel 0.2, compression 0.05 and scale 1, the centre
    // lies 0.15 below the mount.
    return MountPosition() - GetTransform()->Up() * ((_suspensionTravel - _suspensionCompression) * Scale());
}

ob::Quaternion RotalCollider::Rotation() const {
    // The product acts from right to left: spin about the axle first, then camber, then steer and
    // toe, then the transform's rotation. Another order would make the axle wobble as the wheel
    // spins.
    return GetTransform()->GetRotation() * ob::Quat::AngleAxis(_steerAngle + _toeAngle, ob::Vec3::Up()) *
           ob::Quat::AngleAxis(_camberAngle, ob::Vec3::Forward()) *
           ob::Quat::AngleAxis(SpinDegrees(_angleInRadian), ob::Vec3::Right());
}

void RotalCollider::GetWorldPose(ob::Vector3& position, ob::Quaternion& rotation) const {
    position = Center();
    rotation = Rotation();
}

bool RotalCollider::GetGroundHit(WheelHit& hit) const {
    // Cleared first, so a false return leaves no stale contact in the caller's struct.
    hit = WheelHit{};
    if (!isGrounded()) {
        return false;
    }
    hit.collider = _hitInfo.collider;
    hit.point = _hitInfo.point;
    hit.normal = _hitInfo.normal;
    hit.force = _load;
    hit.forwardDir = _longitudinalDirection;
    hit.sidewaysDir = _lateralDirection;
    hit.forwardSlip = _slipRatio;
    hit.sidewaysSlip = std::tan(_slipAngle);
    return true;
}

ob::Collider* RotalCollider::GroundCollider() const { return _hitInfo.collider.Get(); }

ob::Rigidbody* RotalCollider::AttachedRigidbody() const { return _rigidbody.Get(); }

CylinderCaster* RotalCollider::Caster() const { return _cylinderCaster.Get(); }

float RotalCollider::Mu() const {
    switch (_tireModel) {
    case Rotal::TireModel::Dugoff:
        return _dugoffModel.Mu();
    case Rotal::TireModel::Normal:
        return _magicFormulaModel.Mu();
    }
    // Reached only by a value outside the two cases.
    return 0.0f;
}

int RotalCollider::ExecutionOrder() const { return VehicleExecutionOrder::WheelCollider; }

void RotalCollider::RefreshCollisionPairs() {
    if (CylinderCaster* caster = _cylinderCaster.Get()) {
        caster->IgnoreOwnColliders();
    }
}

void RotalCollider::RefreshCollisionPairs(const std::vector<ob::Collider*>& colliders) {
    if (CylinderCaster* caster = _cylinderCaster.Get()) {
        caster->RefreshCollisionPairs(colliders);
    }
}

// ---- lifecycle ----

void RotalCollider::Awake() {
    _rigidbody = GetGameObject()->GetComponentInParent<ob::Rigidbody>(true);
    ob::Rigidbody* body = _rigidbody.Get();
    if (body == nullptr) {
        SetEnabled(false);
        return;
    }
    if (sprungMass <= 0.0f) {
        size_t wheels = body->GetGameObject()->GetComponentsInChildren<RotalCollider>(true).size();
        // A sprung mass that isn't positive is replaced by an equal share of the body's mass: 1200
        // kg over four wheels gives 300 kg each. Inactive wheels count too.
        sprungMass = body->GetMass() / static_cast<float>(std::max<size_t>(wheels, 1));
    }
    int layer = GetGameObject()->GetLayer();
    uint32_t mask = 0;
    for (int other = 0; other < ob::Layers::Count; ++other) {
        if (!ob::Physics::GetIgnoreLayerCollision(layer, other)) {
            mask |= 1u << other;
        }
    }
    // A snapshot of the layer collision matrix for this object's layer, one bit per layer;
    // Collision combines it with the authored mask.
    collisionMask = static_cast<int32_t>(mask);
    // Creates the caster, whose owner is the rigidbody's transform, so this must follow the null
    // check on the body.
    UpdateCaster(GetTransform()->Up(), Scale(), MountPosition());
    _magicFormulaModel.Initialize();
}

void RotalCollider::OnEnable() {
    _grounded = false;
    if (CylinderCaster* caster = _cylinderCaster.Get()) {
        caster->GetGameObject()->SetActive(true);
        // Done after the child is active again, so parts that left the car while the wheel was off
        // are paired correctly.
        caster->IgnoreOwnColliders();
    }
}

void RotalCollider::OnDisable() {
    _grounded = false;
    _load = 0.0f;
    if (CylinderCaster* caster = _cylinderCaster.Get()) {
        caster->GetGameObject()->SetActive(false);
    }
}

// ---- the physics step ----

void RotalCollider::FixedUpdate() {
    ob::Rigidbody* body = _rigidbody.Get();
    // A kinematic body is moved from elsewhere; skipping the step also keeps restored replay
    // values from being overwritten.
    if (body == nullptr || body->IsKinematic()) {
        return;
    }
    Collision();
    CalculateSuspensionForce();
    BeforeForces.Emit(*this);
    // A listener may have disabled the wheel during the event, in which case no force may follow.
    if (!IsActiveAndEnabled()) {
        return;
    }
    if (_grounded) {
        ApplyContactForce(_hitInfo.normal * _load);
    }
    AddFrictionForce();
    UpdateModel();
}

void RotalCollider::UpdateModel() {
    _angleInRadian += static_cast<double>(_angularVelocity) * static_cast<double>(ob::Time::FixedDeltaTime());
}

void RotalCollider::UpdateCaster(const ob::Vector3& up, float scale, const ob::Vector3& mount) {
    CylinderCaster* caster = _cylinderCaster.Get();
    if (caster == nullptr) {
        ob::GameObject* child = ob::GameObject::Create("CylinderCast", GetTransform());
        child->SetLayer(GetGameObject()->GetLayer());
        caster = child->AddComponent<CylinderCaster>();
        // The rigidbody's transform becomes the owner, so colliders anywhere under the body count
        // as the car's own.
        caster->Initialize(_rigidbody->GetTransform());
        _cylinderCaster = caster;
    }
    if (caster->Radius != _radius || caster->Width != _width || caster->Resolution != _cylinderResolution) {
        caster->Radius = _radius;
        caster->Width = _width;
        caster->Resolution = _cylinderResolution;
    }
    caster->UpdateMesh();
    // The cylinder starts one radius above the mount, so ground already above the wheel's upper
    // limit can still be met by the downward sweep. Spin is left out of the rotation, unlike in
    // Rotation().
    caster->SetPose(mount + up * (_radius * scale),
                    GetTransform()->GetRotation() * ob::Quat::Euler(0.0f, _steerAngle + _toeAngle, _camberAngle));
}

void RotalCollider::ClearContact() {
    _grounded = false;
    NewContact = false;
    normalVelocity = 0.0f;
    // With no ground the wheel hangs at full droop.
    _suspensionCompression = 0.0f;
    bumpPenetration = 0.0f;
    _longitudinalVelocity = 0.0f;
    _lateralVelocity = 0.0f;
    _contactPosition = ob::Vector3(0.0f);
    _longitudinalDirection = ob::Vector3(0.0f);
    _lateralDirection = ob::Vector3(0.0f);
    _hitInfo = ob::RaycastHit{};
}

void RotalCollider::Collision() {
    wasGrounded = _grounded;
    ob::Transform* t = GetTransform();
    const ob::Vector3 up = t->Up();
    const float scale = Scale();
    const ob::Vector3 mount = MountPosition();
    UpdateCaster(up, scale, mount);

    ob::RaycastHit hit;
    // A layer must pass both the authored mask and the collision matrix.
    ob::LayerMask mask{_layerMask.value & static_cast<uint32_t>(collisionMask)};
    // Travel plus radius takes the cylinder from its raised start exactly down to full droop.
    bool found = _cylinderCaster->Cast(-up, hit, scale * (_suspensionTravel + _radius), mask,
                                       ob::QueryTriggerInteraction::Ignore);
    // Ground steeper than about 81° is a wall, not something to stand on.
    if (!found || ob::Vec3::Dot(hit.normal, up) < 0.15f) {
        ClearContact();
        return;
    }

    _grounded = true;
    NewContact = !wasGrounded;
    _hitInfo = hit;
    const ob::Vector3 normal = hit.normal;
    // Undoes the raised start and turns the world distance into local units. At scale 1, with
    // travel 0.2, radius 0.3 and no ground offset, a hit at 0.4 gives compression 0.1; a hit at
    // 0.25 gives 0.25, which is split into full compression 0.2 and bump penetration 0.05.
    float c = _suspensionTravel - (hit.distance / std::max(scale, 0.001f) + _groundOffset - _radius);
    bumpPenetration = std::max(c - _suspensionTravel, 0.0f);
    _suspensionCompression = std::clamp(c, 0.0f, _suspensionTravel);

    ob::Vector3 wheelCentre = mount - up * ((_suspensionTravel - _suspensionCompression) * scale);
    // The wheel centre is projected onto the contact plane, so the foot stays in line with the
    // centre even when the sweep touched the edge of the tyre.
    ob::Vector3 foot = wheelCentre - normal * ob::Vec3::Dot(wheelCentre - hit.point, normal);
    // Forces act at this raised point, while velocities are read at the foot.
    _contactPosition = foot + up * (scale * forceAppPointDistance);

    IncomingVelocity = _rigidbody->GetPointVelocity(foot);
    ob::Vector3 v = IncomingVelocity;
    if (ob::Rigidbody* ground = hit.collider ? hit.collider->GetAttachedRigidbody() : nullptr) {
        // On a moving body only the relative velocity causes slip; IncomingVelocity keeps the
        // car's own.
        v -= ground->GetPointVelocity(foot);
    }
    normalVelocity = ob::Vec3::Dot(v, normal);

    ob::Vector3 forward = ob::Quat::AngleAxis(_steerAngle + _toeAngle, up) * t->Forward();
    _longitudinalDirection = ob::Vec3::Normalized(ob::Vec3::ProjectOnPlane(forward, normal));
    // The order of the factors sets the sign: normal (0, 1, 0) and forward (0, 0, 1) give (1, 0,
    // 0), the right-hand side.
    _lateralDirection = ob::Vec3::Normalized(ob::Vec3::Cross(normal, _longitudinalDirection));
    _longitudinalVelocity = ob::Vec3::Dot(v, _longitudinalDirection);
    _lateralVelocity = ob::Vec3::Dot(v, _lateralDirection);
}

void RotalCollider::ApplyContactForce(const ob::Vector3& force) {
    ob::Rigidbody* body = _rigidbody.Get();
    body->AddForceAtPosition(force, _contactPosition);
    ob::Rigidbody* ground = DynamicGround();
    // The ground receives the opposite force, except when it is this wheel's own body, where the
    // two would cancel out.
    if (ground != nullptr && ground != body) {
        ground->AddForceAtPosition(-force, _contactPosition);
    }
}

ob::Rigidbody* RotalCollider::DynamicGround() const {
    ob::Collider* collider = _hitInfo.collider.Get();
    ob::Rigidbody* ground = collider != nullptr ? collider->GetAttachedRigidbody() : nullptr;
    // Static and kinematic ground yields null, since a reaction force would not move it.
    return ground != nullptr && !ground->IsKinematic() ? ground : nullptr;
}

} // namespace Plorin::Rotal
