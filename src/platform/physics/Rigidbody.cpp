/*
 * Keeps one body's settings and turns calls on it into changes to the Bullet body held in its
 * record. Setters store the checked value first, so it is kept without a record, and where the
 * simulation needs it they pass it on: mass, kinematic and collision changes mark the body and
 * flush the world, most others go through ApplyBodySettings. Velocities and forces go straight to
 * the Bullet body and are dropped while there is no record. Methods that flush before using the
 * record test it again afterwards, because a flush may clear it. Poses come from the world once
 * the body is placed, and from the Transform until then.
 */
#include "platform/physics/Rigidbody.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>

namespace ob {

using namespace detail;

namespace {

// Callers put this test ahead of their own check for a missing record, so a bad vector is logged
// even when the body is not being simulated.
bool Finite(const Vector3& v, const char* what, const Rigidbody& rb) {
    if (Vec3::IsFinite(v)) {
        return true;
    }
    Log::Error("Physics", "{} ({}, {}, {}) on '{}' is not finite; ignored", what, v.x, v.y, v.z, rb.GetName());
    return false;
}

bool FiniteNonNegative(float value, const char* what, const Rigidbody& rb) {
    // NaN already fails the comparison with zero, but positive infinity would pass it, so the
    // finite test is needed too.
    if (std::isfinite(value) && value >= 0.0f) {
        return true;
    }
    Log::Error("Physics", "{} {} on '{}' is not a non-negative number; ignored", what, value, rb.GetName());
    return false;
}

} // namespace

// Copies the settings but leaves the record null: a record belongs to one component, and sharing
// it would let the copy's destructor remove the original's body. The copy gets its own when it is
// enabled.
Rigidbody::Rigidbody(const Rigidbody& other) : Component(other), settings(other.settings) {}

Rigidbody::~Rigidbody() {
    if (record != nullptr) {
        // The world may already be gone when the component dies, so it is looked up with Find and
        // the null case is skipped.
        if (PhysicsWorld* world = PhysicsWorld::Find()) {
            world->RemoveBody(*this);
        }
    }
}

// A non-null result also means that record is non-null, which is why callers dereference record
// after testing only the world. That guarantee ends at the next Flush.
PhysicsWorld* Rigidbody::World() const { return record != nullptr ? PhysicsWorld::Find() : nullptr; }

void Rigidbody::OnEnable() { PhysicsWorld::Get().AddBody(*this); }

void Rigidbody::OnDisable() {
    if (PhysicsWorld* world = PhysicsWorld::Find()) {
        world->RemoveBody(*this);
    }
}

void Rigidbody::OnTransformParentChanged() {
    if (PhysicsWorld* world = World()) {
        world->BodyParentChanged(record);
    }
}

// ---- mass properties ----

namespace {
// Shared tail of the mass, centre and inertia setters. The flush applies the change at once, so
// the Bullet body does not keep the old mass data until the next step. A null world means there is
// nothing to update yet; the stored settings are enough.
void MassChanged(PhysicsWorld* world, BodyRecord* record) {
    if (world != nullptr) {
        world->MarkBody(record, BodyMass);
        world->Flush();
    }
}
} // namespace

void Rigidbody::SetMass(float kilograms) {
    // NaN compares false with everything, so it would slip past the `<= 0` test alone.
    if (!std::isfinite(kilograms) || kilograms <= 0.0f) {
        Log::Error("Physics", "mass {} of '{}' is not positive; using 1e-7 kg", kilograms, GetName());
        kilograms = 1e-7f;
    }
    settings.mass = kilograms;
    MassChanged(World(), record);
}

Vector3 Rigidbody::GetCenterOfMass() const {
    // An explicit centre wins without touching the world. Otherwise the value is derived from the
    // colliders, and pending changes have to be flushed before it is read.
    if (settings.centerOfMassSet || record == nullptr) {
        return settings.centerOfMass;
    }
    World()->Flush();
    return record != nullptr ? record->autoCenterOfMass : settings.centerOfMass;
}

void Rigidbody::SetCenterOfMass(const Vector3& local) {
    if (!Finite(local, "centre of mass", *this)) {
        return;
    }
    settings.centerOfMass = local;
    settings.centerOfMassSet = true;
    MassChanged(World(), record);
}

void Rigidbody::ResetCenterOfMass() {
    settings.centerOfMassSet = false;
    MassChanged(World(), record);
}

Vector3 Rigidbody::GetWorldCenterOfMass() const {
    if (PhysicsWorld* world = World()) {
        world->Flush();
        if (record != nullptr) {
            // Bullet places a body's origin at its centre of mass, so this is already the
            // world-space point, with no offset to add.
            return ToOb(record->body->getCenterOfMassPosition());
        }
    }
    return GetTransform()->TransformPoint(settings.centerOfMass);
}

Vector3 Rigidbody::GetInertiaTensor() const {
    if (settings.inertiaSet || record == nullptr) {
        return settings.inertiaTensor;
    }
    World()->Flush();
    return record != nullptr ? record->autoInertia : settings.inertiaTensor;
}

void Rigidbody::SetInertiaTensor(const Vector3& principalMoments) {
    if (!Finite(principalMoments, "inertia tensor", *this)) {
        return;
    }
    // The maximum is taken per component, so each stored moment is at least 1e-7 and can be
    // inverted: (0, 2, -1) becomes (1e-7, 2, 1e-7).
    settings.inertiaTensor = glm::max(principalMoments, Vector3(1e-7f));
    settings.inertiaSet = true;
    MassChanged(World(), record);
}

Quaternion Rigidbody::GetInertiaTensorRotation() const {
    if (settings.inertiaRotationSet || record == nullptr) {
        return settings.inertiaTensorRotation;
    }
    World()->Flush();
    return record != nullptr ? record->autoInertiaRotation : settings.inertiaTensorRotation;
}

void Rigidbody::SetInertiaTensorRotation(const Quaternion& rotation) {
    // A quaternion this short has no usable direction, and normalising it would divide by almost
    // zero. Longer ones need not be unit length, as they are normalised before being stored.
    if (!Quat::IsFinite(rotation) || glm::length(rotation) < 1e-6f) {
        Log::Error("Physics", "inertia tensor rotation of '{}' is not a rotation; ignored", GetName());
        return;
    }
    settings.inertiaTensorRotation = glm::normalize(rotation);
    settings.inertiaRotationSet = true;
    MassChanged(World(), record);
}

// Clears both flags together, so moments and axes come from the same computed tensor again. The
// values set earlier stay in the settings but are no longer returned while there is a record.
void Rigidbody::ResetInertiaTensor() {
    settings.inertiaSet = false;
    settings.inertiaRotationSet = false;
    MassChanged(World(), record);
}

// ---- damping and limits ----

void Rigidbody::SetDrag(float value) {
    if (!FiniteNonNegative(value, "drag", *this)) {
        return;
    }
    settings.drag = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

void Rigidbody::SetAngularDrag(float value) {
    if (!FiniteNonNegative(value, "angular drag", *this)) {
        return;
    }
    settings.angularDrag = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

void Rigidbody::SetMaxAngularVelocity(float radiansPerSecond) {
    if (!FiniteNonNegative(radiansPerSecond, "max angular velocity", *this)) {
        return;
    }
    // Only stored: a spin already above the new limit is not cut here. SetAngularVelocity reads
    // the limit on its next call.
    settings.maxAngularVelocity = radiansPerSecond;
}

// ---- motion ----

Vector3 Rigidbody::GetVelocity() const {
    return record != nullptr ? ToOb(record->body->getLinearVelocity()) : Vector3(0.0f);
}

void Rigidbody::SetVelocity(const Vector3& metresPerSecond) {
    if (!Finite(metresPerSecond, "velocity", *this) || record == nullptr) {
        return;
    }
    btRigidBody& body = *record->body;
    // Setting a velocity in Bullet does not apply the axis factors, so it is done by hand;
    // otherwise this call could move the body along a locked axis.
    btVector3 v = ToBt(metresPerSecond) * body.getLinearFactor();
    body.setLinearVelocity(v);
    // Tested after the factors are applied, so a velocity lying wholly on locked axes does not
    // wake the body.
    if (!v.fuzzyZero()) {
        body.activate(true);
    }
}

Vector3 Rigidbody::GetAngularVelocity() const {
    return record != nullptr ? ToOb(record->body->getAngularVelocity()) : Vector3(0.0f);
}

void Rigidbody::SetAngularVelocity(const Vector3& radiansPerSecond) {
    if (!Finite(radiansPerSecond, "angular velocity", *this) || record == nullptr) {
        return;
    }
    btRigidBody& body = *record->body;
    btVector3 w = ToBt(radiansPerSecond) * body.getAngularFactor();
    float limit = settings.maxAngularVelocity;
    // Scales the whole vector so that the axis of spin is kept. With a limit of 7, (0, 14, 0) has
    // squared length 196 > 49 and is multiplied by 7/14, giving (0, 7, 0). A zero vector never
    // passes the test, so the division cannot be by zero, even with a limit of 0.
    if (w.length2() > limit * limit) {
        w *= limit / w.length();
    }
    body.setAngularVelocity(w);
    if (!w.fuzzyZero()) {
        body.activate(true);
    }
}

Vector3 Rigidbody::GetPointVelocity(const Vector3& worldPoint) const {
    if (record == nullptr) {
        return Vector3(0.0f);
    }
    const btRigidBody& body = *record->body;
    // Bullet wants the offset from the centre of mass in world axes and returns v + w × r. For a
    // body at rest but spinning at (0, 0, 2), a point at offset (1, 0, 0) moves at (0, 2, 0).
    return ToOb(body.getVelocityInLocalPoint(ToBt(worldPoint) - body.getCenterOfMassPosition()));
}

Vector3 Rigidbody::GetRelativePointVelocity(const Vector3& localPoint) const {
    return GetPointVelocity(GetTransform()->TransformPoint(localPoint));
}

Vector3 Rigidbody::GetPosition() const {
    // Until the record is placed its pose is not used, and the Transform answers instead.
    if (PhysicsWorld* world = World(); world != nullptr && record->placed) {
        return world->BodyObjectPose(*record).position;
    }
    return GetTransform()->GetPosition();
}

Quaternion Rigidbody::GetRotation() const {
    if (PhysicsWorld* world = World(); world != nullptr && record->placed) {
        return world->BodyObjectPose(*record).rotation;
    }
    return GetTransform()->GetRotation();
}

void Rigidbody::SetPosition(const Vector3& value) {
    if (!Finite(value, "position", *this)) {
        return;
    }
    // The rotation is read before the Transform is written and comes from the simulation when the
    // body is placed, so an interpolated render rotation in the Transform does not leak into the
    // teleport.
    Pose pose{value, GetRotation()};
    GetTransform()->SetPosition(value);
    if (PhysicsWorld* world = World()) {
        world->TeleportBody(*record, pose);
        // Taken after the Transform write, so the record holds the version this call produced and
        // the write does not look like a separate move made by other code.
        record->poseVersion = GetTransform()->PoseVersion();
    }
}

void Rigidbody::SetRotation(const Quaternion& value) {
    if (!Quat::IsFinite(value) || glm::length(value) < 1e-6f) {
        Log::Error("Physics", "rotation of '{}' is not a rotation; ignored", GetName());
        return;
    }
    // As in SetPosition, the other half of the pose is taken from the simulation before the
    // Transform changes.
    Pose pose{GetPosition(), glm::normalize(value)};
    GetTransform()->SetRotation(pose.rotation);
    if (PhysicsWorld* world = World()) {
        world->TeleportBody(*record, pose);
        record->poseVersion = GetTransform()->PoseVersion();
    }
}

void Rigidbody::MovePosition(const Vector3& position) {
    if (!Finite(position, "MovePosition target", *this)) {
        return;
    }
    if (record == nullptr) {
        GetTransform()->SetPosition(position);
        return;
    }
    // Only a request is stored, so a second call before the step replaces the first target. The
    // position and rotation requests have separate flags and can be made independently.
    record->movePosition = position;
    record->hasMovePosition = true;
}

void Rigidbody::MoveRotation(const Quaternion& rotation) {
    if (!Quat::IsFinite(rotation) || glm::length(rotation) < 1e-6f) {
        Log::Error("Physics", "MoveRotation target of '{}' is not a rotation; ignored", GetName());
        return;
    }
    if (record == nullptr) {
        GetTransform()->SetRotation(rotation);
        return;
    }
    record->moveRotation = glm::normalize(rotation);
    record->hasMoveRotation = true;
}

// ---- forces ----

void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    // Kinematic bodies are turned away here, before the mass is caught up or the body is woken.
    if (!Finite(force, "force", *this) || record == nullptr || settings.isKinematic) {
        return;
    }
    // Only an impulse is divided by the mass at once; forces and velocity changes need none of it.
    if (PhysicsWorld* world = World(); world != nullptr && mode == ForceMode::Impulse) {
        world->CatchUpNewBody(*record);
    }
    btRigidBody& body = *record->body;
    btVector3 f = ToBt(force);
    switch (mode) {
    case ForceMode::Force:
        body.applyCentralForce(f);
        break;
    case ForceMode::Acceleration:
        // Bullet divides the summed force by the mass when it integrates, so multiplying first
        // cancels it: an acceleration of 3 on a 2 kg body is applied as a force of 6 and yields 3
        // m/s².
        body.applyCentralForce(f * settings.mass);
        break;
    case ForceMode::Impulse:
        body.applyCentralImpulse(f);
        break;
    case ForceMode::VelocityChange:
        // The force and impulse calls apply the linear factor themselves; a direct velocity write
        // does not, so locked axes are masked here.
        body.setLinearVelocity(body.getLinearVelocity() + f * body.getLinearFactor());
        break;
    }
    if (!f.fuzzyZero()) {
        body.activate(true);
    }
}

void Rigidbody::AddRelativeForce(const Vector3& localForce, ForceMode mode) {
    if (!Finite(localForce, "relative force", *this)) {
        return;
    }
    // Turns the vector into world axes with the simulation's rotation, not the Transform's, which
    // may hold a render pose. AddForce then handles a missing record and kinematic bodies.
    AddForce(GetRotation() * localForce, mode);
}

void Rigidbody::AddForceAtPosition(const Vector3& force, const Vector3& worldPoint, ForceMode mode) {
    if (!Finite(force, "force", *this) || !Finite(worldPoint, "force position", *this) || record == nullptr ||
        settings.isKinematic) {
        return;
    }
    // Every mode needs this, unlike in AddForce: the arm is measured from the centre of mass,
    // which has to be up to date before it is read.
    if (PhysicsWorld* world = World()) {
        world->CatchUpNewBody(*record);
    }
    btRigidBody& body = *record->body;
    btVector3 f = ToBt(force);
    btVector3 arm = ToBt(worldPoint) - body.getCenterOfMassPosition();
    switch (mode) {
    case ForceMode::Force:
        body.applyForce(f, arm);
        break;
    case ForceMode::Acceleration:
        body.applyForce(f * settings.mass, arm);
        break;
    case ForceMode::Impulse:
        body.applyImpulse(f, arm);
        break;
    case ForceMode::VelocityChange:
        // Scaling by the mass makes the linear change independent of it: 3 m/s on a 2 kg body is
        // an impulse of 6, and 6 / 2 = 3. The spin it causes still depends on the mass and
        // inertia.
        body.applyImpulse(f * settings.mass, arm);
        break;
    }
    if (!f.fuzzyZero()) {
        body.activate(true);
    }
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (!Finite(torque, "torque", *this) || record == nullptr || settings.isKinematic) {
        return;
    }
    // The impulse and acceleration modes use the inertia at once.
    if (PhysicsWorld* world = World();
        world != nullptr && (mode == ForceMode::Impulse || mode == ForceMode::Acceleration)) {
        world->CatchUpNewBody(*record);
    }
    btRigidBody& body = *record->body;
    btVector3 t = ToBt(torque);
    // I·t in world space, for the modes that ignore the inertia.
    auto timesInertia = [&body](const btVector3& v) {
        const btMatrix3x3& basis = body.getWorldTransform().getBasis();
        // The inertia is diagonal only in the body's own axes, so the vector is rotated into them,
        // scaled per axis and rotated back. The transpose of a rotation matrix is its inverse.
        btVector3 local = basis.transpose() * v;
        btVector3 inverse = body.getInvInertiaDiagLocal();
        for (int i = 0; i < 3; ++i) {
            // Bullet stores inverse moments, so dividing multiplies by the inertia: with an
            // inverse of 0.5, 3 becomes 6, which Bullet later scales back to 3. An inverse of 0
            // means the axis cannot turn; it gets 0 instead of a division by zero.
            local[i] = inverse[i] > 0.0f ? local[i] / inverse[i] : 0.0f;
        }
        return basis * local;
    };
    switch (mode) {
    case ForceMode::Force:
        body.applyTorque(t);
        break;
    case ForceMode::Acceleration:
        body.applyTorque(timesInertia(t));
        break;
    case ForceMode::Impulse:
        body.applyTorqueImpulse(t);
        break;
    case ForceMode::VelocityChange:
        // The inertia plays no part in this mode, so no catch-up is needed. The angular factor has
        // to be applied by hand, as for linear velocity.
        body.setAngularVelocity(body.getAngularVelocity() + t * body.getAngularFactor());
        break;
    }
    if (!t.fuzzyZero()) {
        body.activate(true);
    }
}

void Rigidbody::AddRelativeTorque(const Vector3& localTorque, ForceMode mode) {
    if (!Finite(localTorque, "relative torque", *this)) {
        return;
    }
    AddTorque(GetRotation() * localTorque, mode);
}

// ---- simulation switches ----

void Rigidbody::SetIsKinematic(bool value) {
    // Returning early when nothing changes avoids marking the body and flushing the world for no
    // reason.
    if (settings.isKinematic == value) {
        return;
    }
    settings.isKinematic = value;
    if (PhysicsWorld* world = World()) {
        world->MarkBody(record, BodyMode);
        world->Flush();
    }
}

void Rigidbody::SetUseGravity(bool value) {
    settings.useGravity = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

void Rigidbody::SetInterpolation(RigidbodyInterpolation value) {
    settings.interpolation = value;
    if (World() != nullptr) {
        // Both poses are set to the present one, so blending starts from where the body is now and
        // not from poses kept from earlier steps. Until the next step, each alpha gives this same
        // pose.
        record->currentPose = record->previousPose = {GetPosition(), GetRotation()};
    }
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode value) {
    settings.collisionDetection = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

void Rigidbody::SetDetectCollisions(bool value) {
    if (settings.detectCollisions == value) {
        return;
    }
    settings.detectCollisions = value;
    if (PhysicsWorld* world = World()) {
        world->MarkBody(record, BodyCollisions);
        world->Flush();
    }
}

void Rigidbody::SetConstraints(RigidbodyConstraints value) {
    settings.constraints = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
        btRigidBody& body = *record->body;
        // Bullet's factors only scale what the solver and forces add; stop what already moves.
        body.setLinearVelocity(body.getLinearVelocity() * body.getLinearFactor());
        body.setAngularVelocity(body.getAngularVelocity() * body.getAngularFactor());
    }
}

void Rigidbody::SetSolverIterations(int count) {
    if (count < 1) {
        Log::Error("Physics", "solver iterations {} of '{}' must be at least 1; using 1", count, GetName());
        count = 1;
    }
    settings.solverIterations = count;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

void Rigidbody::SetSolverVelocityIterations(int count) {
    if (count < 1) {
        Log::Error("Physics", "solver velocity iterations {} of '{}' must be at least 1; using 1", count, GetName());
        count = 1;
    }
    settings.solverVelocityIterations = count;
}

// ---- sleeping ----

void Rigidbody::SetSleepThreshold(float value) {
    if (!FiniteNonNegative(value, "sleep threshold", *this)) {
        return;
    }
    settings.sleepThreshold = value;
    if (PhysicsWorld* world = World()) {
        world->ApplyBodySettings(*record);
    }
}

bool Rigidbody::IsSleeping() const {
    // The activation state counts only while the body is in the world; a body outside it is
    // reported as awake.
    return record != nullptr && record->inWorld && record->body->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::Sleep() {
    if (record == nullptr || settings.isKinematic) {
        return;
    }
    btRigidBody& body = *record->body;
    // Clearing the velocities first keeps the body from resuming its old motion when it is woken.
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (record != nullptr) {
        // Passing true forces activation even for a kinematic body, which Bullet would otherwise
        // leave as it is, and restarts its deactivation timer.
        record->body->activate(true);
    }
}

// ---- rendering ----

Pose Rigidbody::GetRenderPose(float alpha) const {
    if (record == nullptr || settings.interpolation == RigidbodyInterpolation::None) {
        return {GetTransform()->GetPosition(), GetTransform()->GetRotation()};
    }
    alpha = Mathf::Clamp01(alpha);
    const Pose& last = record->currentPose;
    if (settings.interpolation == RigidbodyInterpolation::Interpolate) {
        const Pose& before = record->previousPose;
        // Blends from the step before last to the last one: with x going from 0 to 4, an alpha of
        // 0.25 draws at 1. The drawn pose therefore trails the simulation by up to one step.
        return {glm::mix(before.position, last.position, alpha), Quat::Slerp(before.rotation, last.rotation, alpha)};
    }
    // Nothing is predicted for these bodies: a sleeping one is at rest, and a kinematic one goes
    // where code sends it, not where its velocity points.
    if (IsSleeping() || settings.isKinematic) {
        return last;
    }
    // Extrapolation time in seconds: an alpha of 0.5 with a 0.02 s step looks 0.01 s ahead, so a
    // body moving at 3 m/s is drawn 0.03 m further on.
    float ahead = alpha * Time::FixedDeltaTime();
    Vector3 w = GetAngularVelocity();
    float speed = Vec3::Magnitude(w);
    // The axis is w divided by its length, so a nearly still body takes the identity to avoid
    // dividing by zero. AngleAxis takes degrees, hence the conversion.
    Quaternion turn = speed > 1e-6f ? Quat::AngleAxis(speed * ahead * Mathf::Rad2Deg, w / speed) : Quat::Identity();
    // Uses the velocity of the object's origin, not of the centre of mass, because a spinning body
    // swings its origin round that centre. The turn is multiplied on the left because w is in
    // world axes.
    return {last.position + GetPointVelocity(last.position) * ahead, glm::normalize(turn * last.rotation)};
}

Pose Rigidbody::GetRenderPose() const {
    PhysicsWorld* world = PhysicsWorld::Find();
    // Without a world there is no step clock, so an alpha of 1 is used.
    return GetRenderPose(world != nullptr ? world->InterpolationAlpha() : 1.0f);
}

// ---- queries ----

bool Rigidbody::SweepTest(const Vector3& direction, RaycastHit& hit, float maxDistance,
                          QueryTriggerInteraction triggers) const {
    PhysicsWorld* world = World();
    if (world == nullptr) {
        return false;
    }
    // Pending changes are applied first so that the sweep sees current shapes and poses.
    world->Flush();
    if (record == nullptr) {
        return false;
    }
    world->SweepBody(*record, direction, maxDistance, world->MakeFilter(LayerMask::Everything(), triggers), false,
                     world->hitScratch);
    // The hits go into a buffer owned by the world, which other sweeps reuse, so the result is
    // copied out at once. On a miss, `hit` is left untouched.
    if (world->hitScratch.empty()) {
        return false;
    }
    hit = world->hitScratch.front();
    return true;
}

std::vector<RaycastHit> Rigidbody::SweepTestAll(const Vector3& direction, float maxDistance,
                                                QueryTriggerInteraction triggers) const {
    PhysicsWorld* world = World();
    if (world == nullptr) {
        return {};
    }
    world->Flush();
    if (record == nullptr) {
        return {};
    }
    world->SweepBody(*record, direction, maxDistance, world->MakeFilter(LayerMask::Everything(), triggers), true,
                     world->hitScratch);
    // Returned by value, so the caller's list survives later sweeps that overwrite the shared
    // buffer.
    return world->hitScratch;
}

} // namespace ob
