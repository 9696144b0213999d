/*
 * Stores the settings joints share and keeps the physics world informed of them. Enabling a joint
 * adds it to the world; disabling or destroying it takes it out. The frame setters store their
 * value and then mark the joint's record for a rebuild, while subclasses can mark it for new
 * settings only. Without a record nothing is marked and the values just wait here. Vectors and
 * break limits that fail their check are logged and the old value stays.
 */
#include "platform/physics/Joint.h"

#include "platform/core/Log.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace ob {

using namespace detail;

// Copies configuration only: record, broken and the last force and torque start at their defaults,
// so the copy never shares the original's record.
Joint::Joint(const Joint& other)
    : Component(other), secondaryAxis(other.secondaryAxis), connectedBody(other.connectedBody),
      hasConnectedBody(other.hasConnectedBody), anchor(other.anchor), connectedAnchor(other.connectedAnchor),
      axis(other.axis), autoConfigureConnectedAnchor(other.autoConfigureConnectedAnchor),
      enableCollision(other.enableCollision), enablePreprocessing(other.enablePreprocessing),
      breakForce(other.breakForce), breakTorque(other.breakTorque) {}

Joint::~Joint() {
    if (record != nullptr) {
        if (PhysicsWorld* world = PhysicsWorld::Find()) {
            world->RemoveJoint(*this);
        }
    }
}

void Joint::OnEnable() { PhysicsWorld::Get().AddJoint(*this); }

void Joint::OnDisable() {
    // Find's result is tested because there may be no world left to remove the joint from.
    if (PhysicsWorld* world = PhysicsWorld::Find()) {
        world->RemoveJoint(*this);
    }
}

void Joint::SettingsChanged() {
    if (record != nullptr) {
        PhysicsWorld::Get().MarkJoint(record, JointSettings);
    }
}

void Joint::FramesChanged() {
    if (record != nullptr) {
        PhysicsWorld::Get().MarkJoint(record, JointBuild);
    }
}

Rigidbody* Joint::GetConnectedBody() const { return connectedBody.Get(); }

void Joint::SetConnectedBody(Rigidbody* body) {
    connectedBody = body;
    hasConnectedBody = body != nullptr;
    FramesChanged();
}

void Joint::SetAnchor(const Vector3& local) {
    if (!Vec3::IsFinite(local)) {
        Log::Error("Physics", "joint anchor on '{}' is not finite; kept", GetName());
        return;
    }
    anchor = local;
    FramesChanged();
}

void Joint::SetConnectedAnchor(const Vector3& value) {
    if (!Vec3::IsFinite(value)) {
        Log::Error("Physics", "connected anchor on '{}' is not finite; kept", GetName());
        return;
    }
    connectedAnchor = value;
    FramesChanged();
}

void Joint::SetAutoConfigureConnectedAnchor(bool value) {
    autoConfigureConnectedAnchor = value;
    FramesChanged();
}

void Joint::SetAxis(const Vector3& local) {
    // A squared length under 1e-12 means a length under 1e-6, too short to give a direction.
    // Longer vectors are stored without being normalised.
    if (!Vec3::IsFinite(local) || Vec3::SqrMagnitude(local) < 1e-12f) {
        Log::Error("Physics", "joint axis on '{}' is not a direction; kept", GetName());
        return;
    }
    axis = local;
    FramesChanged();
}

void Joint::SetBreakForce(float newtons) {
    // NaN needs its own test because NaN < 0 is false; infinity passes.
    if (std::isnan(newtons) || newtons < 0.0f) {
        Log::Error("Physics", "break force {} on '{}' is not a force; kept", newtons, GetName());
        return;
    }
    breakForce = newtons;
}

void Joint::SetBreakTorque(float newtonMetres) {
    if (std::isnan(newtonMetres) || newtonMetres < 0.0f) {
        Log::Error("Physics", "break torque {} on '{}' is not a torque; kept", newtonMetres, GetName());
        return;
    }
    breakTorque = newtonMetres;
}

void Joint::SetEnableCollision(bool value) {
    if (enableCollision == value) {
        return;
    }
    enableCollision = value;
    FramesChanged();
}

} // namespace ob
