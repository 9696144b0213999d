#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/physics/Joint.h"

#include <vector>

namespace ob {
class ConfigurableJoint;
class GameObject;
class Rigidbody;
class Transform;
} // namespace ob
namespace Plorin::Rotal {
class RotalCollider;
}
class Tavik_CarControllerV3;
class Tavik_Light;

// A trailer: its own body with RotalCollider wheels, hooked to a truck by the configurable joint
// above it. Hooking and unhooking each start a one-second cool-down in which hooking is refused.
class Tavik_TruckTrailer final : public ob::Behaviour {
    OB_COMPONENT(Tavik_TruckTrailer)

    // Seconds after hooking or unhooking in which the trailer cannot be hooked.
    static constexpr float CoolDownSeconds = 1.0f;
    // Brake torque on every wheel of a trailer whose joint lost the truck, N·m.
    static constexpr float LostConnectionBrake = 5000.0f;
    // Speed (m/s) and spin (rad/s) below which the trailer rests.
    static constexpr float SleepThreshold = 0.01f;

    struct TrailerWheel {
        ob::Ref<Plorin::Rotal::RotalCollider> wheelCollider; // the wheel's physics
        ob::Ref<ob::Transform> wheelModel;                   // the visible wheel
        void Torque(float torque);
        void Brake(float torque);
    };

    // The joint's six motions as the template configured them.
    struct JointRestrictions {
        ob::JointMotion motionX = ob::JointMotion::Free, motionY = ob::JointMotion::Free,
                        motionZ = ob::JointMotion::Free;
        ob::JointMotion angularMotionX = ob::JointMotion::Free, angularMotionY = ob::JointMotion::Free,
                        angularMotionZ = ob::JointMotion::Free;
        void Get(const ob::ConfigurableJoint& joint);
        void Set(ob::ConfigurableJoint& joint) const;
        // Frees all six.
        static void Reset(ob::ConfigurableJoint& joint);
    };

    Tavik_TruckTrailer() = default;

    // Authored.
    std::vector<TrailerWheel> trailerWheels; // the trailer's wheels
    ob::Ref<ob::Transform> COM;              // centre-of-mass marker
    ob::Ref<ob::GameObject> legs;            // the parking legs, shown while loose
    JointRestrictions jointRestrictions;     // taken from the joint at start

    // Running.
    ob::Ref<Tavik_CarControllerV3> carController; // the truck it is hooked to
    ob::Ref<ob::Rigidbody> rigid;                 // the trailer's body
    ob::Ref<ob::ConfigurableJoint> joint;         // the hitch joint in the parents
    bool isSleeping = false;                      // body speed and spin below SleepThreshold
    float timer = 0.0f;                           // hitch cool-down, seconds, 0..1
    bool attached = false;                        // the joint had a connected body this step
    std::vector<ob::Ref<Tavik_Light>> lights;     // the trailer's lamps, taken when hooked

    // Hooks the trailer to `vehicle` (ignored during the cool-down or without a body).
    void AttachTrailer(Tavik_CarControllerV3* vehicle);
    // Unhooks it: loose, legs down, cool-down started.
    void DetachTrailer();
    // Puts the wheel models on their colliders' poses (skipped while resting).
    void WheelAlign();

    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    // "AttachTrailer" with a Tavik_CarControllerV3* from a hitch trigger.
    void OnMessage(std::string_view name, const std::any& argument) override;
};
