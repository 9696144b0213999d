/*
 * Turns joints into Bullet six-axis spring constraints and keeps them up to date. ProcessJoint
 * acts on a record's dirty bits: it drops the joint, rebuilds its constraint through
 * RemoveConstraint and BuildConstraint, or only sets its limits and drives again through
 * ConfigureConstraint. CheckJoints reads the solver's forces and breaks overloaded joints, and
 * ProjectJoints moves bodies whose locked joints have drifted too far apart. A record's body
 * pointers are set only while its constraint exists, so the other methods test the constraint
 * before they use them.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/PhysicsWorldInternal.h"

#include <algorithm>
#include <limits>

namespace ob {

using namespace detail;

namespace {

// Bullet's XYZ Euler decomposition is singular at ±90° about Y.
constexpr float MaxMiddleAngle = 85.0f * Mathf::Deg2Rad;

// Builds a right-handed frame whose columns are x, y and z: x follows `axis`, y is the part of
// `secondary` at right angles to it, z is their cross product. Axis (0,0,2) with secondary (0,1,1)
// gives x (0,0,1), y (0,1,0) and z (-1,0,0).
btMatrix3x3 JointBasis(const Vector3& axis, const Vector3& secondary) {
    btVector3 x = ToBt(Vec3::Normalized(axis));
    if (x.fuzzyZero()) {
        x = btVector3(1, 0, 0);
    }
    btVector3 y = ToBt(secondary);
    y -= x * x.dot(y);
    // A secondary axis that is zero or parallel to x leaves nothing to normalize, so a
    // perpendicular is chosen for it.
    if (y.length2() < 1e-8f) {
        btVector3 z;
        btPlaneSpace1(x, y, z);
    }
    y.normalize();
    btVector3 z = x.cross(y);
    return btMatrix3x3(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
}

// Pass 0 for the three linear axes or 3 for the three angular ones.
bool AllLocked(const JointDesc& desc, int first) {
    for (int i = first; i < first + 3; ++i) {
        if (desc.axes[i].motion != JointMotion::Locked) {
            return false;
        }
    }
    return true;
}

} // namespace

void PhysicsWorld::ProcessJoint(JointRecord& record) {
    uint32_t bits = record.dirty;
    record.dirty = 0;
    record.queued = false;
    if ((bits & JointRemove) != 0 || record.joint == nullptr) {
        RemoveConstraint(record);
        // The last record fills the gap, so removal takes no search: with five joints, removing
        // index 1 moves index 4 there and updates its listIndex. `record` must not be used after
        // its slot is overwritten or popped.
        size_t index = record.listIndex;
        if (index + 1 != joints.size()) {
            joints[index] = std::move(joints.back());
            joints[index]->listIndex = index;
        }
        joints.pop_back();
        return;
    }
    if (record.joint->IsBroken()) {
        RemoveConstraint(record);
        return;
    }
    // A joint without a constraint is tried again whatever its bits, which lets it start working
    // once its bodies are ready.
    if ((bits & JointBuild) != 0 || !record.constraint) {
        RemoveConstraint(record);
        BuildConstraint(record);
    } else if ((bits & JointSettings) != 0) {
        ConfigureConstraint(record);
        // Sleeping bodies are not solved, so without waking them new limits or drives would have
        // no effect until something else did.
        record.a->body->activate(true);
        if (record.b != nullptr) {
            record.b->body->activate(true);
        }
    }
}

// Also fine for a record with nothing built. The world holds a raw pointer to the constraint, so
// it is taken out there before it is freed, and both bodies forget the record before its pointers
// to them are cleared.
void PhysicsWorld::RemoveConstraint(JointRecord& record) {
    if (record.constraint) {
        world->removeConstraint(record.constraint.get());
        record.constraint.reset();
    }
    if (record.a != nullptr) {
        std::erase(record.a->joints, &record);
    }
    if (record.b != nullptr) {
        std::erase(record.b->joints, &record);
    }
    record.a = nullptr;
    record.b = nullptr;
}

// Leaves the record without a constraint when a body it needs is not ready. `warned` limits the
// log to one message per spell of trouble, and is cleared once both ends are usable.
void PhysicsWorld::BuildConstraint(JointRecord& record) {
    Joint& joint = *record.joint;
    Rigidbody* own = joint.GetGameObject()->GetComponent<Rigidbody>();
    if (own == nullptr || own->record == nullptr) {
        if (!record.warned) {
            record.warned = true;
            Log::Error("Physics", "joint on '{}' needs an active Rigidbody on its object; it does nothing",
                       joint.GetName());
        }
        return;
    }
    Rigidbody* connected = joint.connectedBody.Get();
    if (joint.hasConnectedBody && connected == nullptr) {
        // The connected body was destroyed: the joint holds nothing rather than pinning to the world.
        return;
    }
    BodyRecord* a = own->record;
    BodyRecord* b = connected != nullptr ? connected->record : nullptr;
    if (connected != nullptr && (b == nullptr || b == a)) {
        if (!record.warned) {
            record.warned = true;
            Log::Error("Physics", "joint on '{}' is connected to {}; it does nothing until that changes",
                       joint.GetName(), b == a ? "its own body" : "a body that is not active");
        }
        return;
    }
    record.warned = false;
    const Transform* ta = a->transform;
    btTransform poseA = ToBt(ta->GetPosition(), ta->GetRotation());
    Vector3 anchorWorld = ta->TransformPoint(joint.anchor);
    const JointDesc built = joint.Describe();
    btMatrix3x3 basis = JointBasis(joint.axis, joint.secondaryAxis);
    if (built.axesInWorldSpace) {
        // For a rotation the transpose is the inverse, so this brings world axes into the body's
        // own frame, which the rest of the method expects.
        basis = poseA.getBasis().transpose() * basis;
    }
    record.frameA = btTransform(basis, poseA.inverse() * ToBt(anchorWorld));
    btMatrix3x3 worldBasis = poseA.getBasis() * basis;
    if (b != nullptr) {
        const Transform* tb = b->transform;
        btTransform poseB = ToBt(tb->GetPosition(), tb->GetRotation());
        if (joint.autoConfigureConnectedAnchor) {
            // Written back to the joint, so that both anchors coincide at this moment and the
            // joint starts without a pull.
            joint.connectedAnchor = tb->InverseTransformPoint(anchorWorld);
        }
        btVector3 origin = poseB.inverse() * ToBt(tb->TransformPoint(joint.connectedAnchor));
        // Both frames get the same world orientation, so the bodies' relative rotation at build
        // time is the joint's zero angle.
        record.frameB = btTransform(poseB.getBasis().transpose() * worldBasis, origin);
    } else {
        if (joint.autoConfigureConnectedAnchor) {
            joint.connectedAnchor = anchorWorld;
        }
        record.frameB = btTransform(worldBasis, ToBt(joint.connectedAnchor));
    }
    // frameA and frameB are relative to the object, while a Bullet body's origin is its centre of
    // mass; comLocal takes one to the other.
    btTransform inA = a->comLocal.inverse() * record.frameA;
    btTransform inB = b != nullptr ? b->comLocal.inverse() * record.frameB : record.frameB;
    btRigidBody& bodyB = b != nullptr ? *b->body : btTypedConstraint::getFixedBody();
    // Swapped, Bullet measures the connected side against this one, so every limit and drive acts
    // the other way; the frames themselves stay the same.
    record.swapped = built.swapBodies;
    record.constraint = record.swapped
                            ? std::make_unique<btGeneric6DofSpring2Constraint>(bodyB, *a->body, inB, inA, RO_XYZ)
                            : std::make_unique<btGeneric6DofSpring2Constraint>(*a->body, bodyB, inA, inB, RO_XYZ);
    // The constraint writes into the record through this pointer, so the record must keep its
    // address for as long as the constraint lives.
    record.constraint->setJointFeedback(&record.feedback);
    record.constraint->enableFeedback(true);
    record.a = a;
    record.b = b;
    a->joints.push_back(&record);
    if (b != nullptr) {
        b->joints.push_back(&record);
    }
    ConfigureConstraint(record);
    world->addConstraint(record.constraint.get(), b != nullptr && !joint.enableCollision);
    a->body->activate(true);
    if (b != nullptr) {
        b->body->activate(true);
    }
}

// Needs a constraint already built. Axes 0 to 2 are linear and 3 to 5 angular. The description is
// kept in the record, where ProjectJoints reads it later.
void PhysicsWorld::ConfigureConstraint(JointRecord& record) {
    record.desc = record.joint->Describe();
    btGeneric6DofSpring2Constraint& c = *record.constraint;
    const float h = lastStep;
    for (int i = 0; i < 6; ++i) {
        const JointAxisDesc& axis = record.desc.axes[i];
        // Bullet measures positions as the connected anchor's offset from this one (the opposite
        // sign to ours) and angles as this body's turn, like ours.
        const float sign = i < 3 ? -1.0f : 1.0f;
        // Negating a range also swaps its ends: a linear range from -1 to 3 becomes -3 to 1, while
        // angular ranges stay as they are.
        float lo = sign < 0.0f ? -axis.upper : axis.lower;
        float hi = sign < 0.0f ? -axis.lower : axis.upper;
        if (i == 4) {
            lo = std::clamp(lo, -MaxMiddleAngle, MaxMiddleAngle);
            hi = std::clamp(hi, -MaxMiddleAngle, MaxMiddleAngle);
        }
        // Bullet reads equal limits as locked and a lower limit above the upper one as free. Hence
        // the ordering of a limited range, which would otherwise come out free if given backwards.
        switch (axis.motion) {
        case JointMotion::Locked:
            c.setLimit(i, 0.0f, 0.0f);
            break;
        case JointMotion::Limited:
            c.setLimit(i, std::min(lo, hi), std::max(lo, hi));
            break;
        case JointMotion::Free:
            c.setLimit(i, 1.0f, -1.0f);
            break;
        }
        c.setBounce(i, std::clamp(axis.bounce, 0.0f, 1.0f));
        if (axis.limitSpring > 0.0f) {
            // A spring-damper limit as the solver's error reduction and softness (the usual
            // ERP = hk/(hk+c), CFM = 1/(hk+c), the latter per impulse rather than per force).
            float k = axis.limitSpring;
            float d = std::max(0.0f, axis.limitDamper);
            // With h 0.02, k 100 and d 2, hk is 2, so ERP is 2 / 4 = 0.5 and CFM is 1 / (0.02 * 4)
            // = 12.5. Both depend on the step length, so they fit a new one only after this runs
            // again.
            c.setParam(BT_CONSTRAINT_STOP_ERP, h * k / (h * k + d), i);
            c.setParam(BT_CONSTRAINT_STOP_CFM, 1.0f / (h * (h * k + d)), i);
        } else {
            // Set explicitly, because a constraint being reconfigured may still hold the values of
            // an earlier limit spring.
            c.setParam(BT_CONSTRAINT_STOP_ERP, 0.2f, i);
            c.setParam(BT_CONSTRAINT_STOP_CFM, 0.0f, i);
        }
        bool spring = axis.driveSpring > 0.0f || axis.driveDamper > 0.0f;
        c.enableSpring(i, spring);
        if (spring) {
            c.setStiffness(i, axis.driveSpring);
            c.setDamping(i, axis.driveDamper);
            c.setEquilibriumPoint(i, sign * axis.driveTarget);
        }
        bool motor = axis.driveVelocity != 0.0f && axis.driveDamper > 0.0f && axis.driveMaxForce > 0.0f;
        c.enableMotor(i, motor);
        if (motor) {
            c.setTargetVelocity(i, sign * axis.driveVelocity);
            // The cap keeps an infinite force out of the solver's arithmetic.
            c.setMaxMotorForce(i, std::min(axis.driveMaxForce, 1e30f));
        }
    }
}

// Reads what the last solve wrote into each record's feedback. Breaking a joint only drops its
// constraint and leaves `joints` unchanged, so it can happen inside the loop.
void PhysicsWorld::CheckJoints() {
    for (auto& owned : joints) {
        JointRecord& record = *owned;
        if (!record.constraint || record.joint == nullptr) {
            continue;
        }
        Joint& joint = *record.joint;
        btRigidBody& a = *record.a->body;
        const btJointFeedback& feedback = record.feedback;
        btVector3 force = record.swapped ? feedback.m_appliedForceBodyB : feedback.m_appliedForceBodyA;
        btVector3 aboutCentre = record.swapped ? feedback.m_appliedTorqueBodyB : feedback.m_appliedTorqueBodyA;
        btTransform frame = a.getWorldTransform() * (record.a->comLocal.inverse() * record.frameA);
        // Bullet reports the torque about A's centre of mass; the joint's is about its anchor.
        btVector3 torque = aboutCentre - (frame.getOrigin() - a.getCenterOfMassPosition()).cross(force);
        joint.currentForce = ToOb(force);
        joint.currentTorque = ToOb(torque);
        float f = force.length();
        float t = torque.length();
        // Being equal to a limit does not break the joint, and an infinite limit never does. If
        // both are exceeded, the force is the value reported.
        if (f > joint.breakForce || t > joint.breakTorque) {
            joint.broken = true;
            brokenJoints.push_back({Ref<Joint>(&joint), f > joint.breakForce ? f : t});
            RemoveConstraint(record);
        }
    }
}

namespace {
// Room left under a projection distance for float rounding at `reach` metres from the origin: a few
// position steps there, and a micrometre near it.
float ProjectionMargin(float reach) { return 1e-6f + 4.0f * std::numeric_limits<float>::epsilon() * reach; }
} // namespace

// Only the joint's own body is moved, never the connected one, so a kinematic own body is skipped.
// Distance and angle are each corrected only if all three of their axes are locked.
void PhysicsWorld::ProjectJoints() {
    for (auto& owned : joints) {
        JointRecord& record = *owned;
        if (!record.constraint || record.desc.projection == JointProjectionMode::None || record.a->kinematicInWorld) {
            continue;
        }
        btRigidBody& a = *record.a->body;
        btTransform com = a.getWorldTransform();
        btTransform frameA = com * (record.a->comLocal.inverse() * record.frameA);
        btTransform frameB = record.b != nullptr
                                 ? record.b->body->getWorldTransform() * (record.b->comLocal.inverse() * record.frameB)
                                 : record.frameB;
        bool moved = false;
        if (AllLocked(record.desc, 0)) {
            btVector3 error = frameB.getOrigin() - frameA.getOrigin();
            float length = error.length();
            // Held just inside the distance: positions are floats, which far from the origin step in
            // fractions of a millimetre, and a joint held at its distance exactly would often read a
            // step or two beyond it.
            float reach = std::max(frameA.getOrigin().length(), frameB.getOrigin().length());
            // For a distance of 0.1 at 1000 metres from the origin the margin is about 0.0005, so
            // the target is about 0.0995.
            float target = std::max(0.0f, record.desc.projectionDistance - ProjectionMargin(reach));
            if (length > target && length > 0.0f) {
                // Covers just the excess: an error of 0.5 with a target of 0.1 is scaled by 0.8,
                // which moves the body 0.4.
                com.getOrigin() += error * ((length - target) / length);
                moved = true;
            }
        }
        if (AllLocked(record.desc, 3)) {
            btQuaternion delta = frameB.getRotation() * frameA.getRotation().inverse();
            float angle = delta.getAngleShortestPath();
            float limit = record.desc.projectionAngleRadians;
            if (angle > limit && angle > 1e-6f) {
                // Turns only by what exceeds the limit: 0.5 radians off with a limit of 0.1 takes
                // 0.8 of the rotation and leaves 0.1.
                btQuaternion part = btQuaternion::getIdentity().slerp(delta, (angle - limit) / angle);
                btVector3 pivot = frameA.getOrigin();
                com.setOrigin(pivot + quatRotate(part, com.getOrigin() - pivot));
                com.setRotation((part * com.getRotation()).normalized());
                moved = true;
            }
        }
        if (moved) {
            PlaceBody(*record.a, com);
        }
    }
}

} // namespace ob
