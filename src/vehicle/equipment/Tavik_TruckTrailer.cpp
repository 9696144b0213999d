/*
 * Couples a trailer to a truck through one joint and runs the trailer's wheels. Start saves the
 * joint's motions, then either hooks to the truck already connected or frees the joint; later
 * requests arrive through OnMessage. AttachTrailer and DetachTrailer change the joint, the truck's
 * back reference, the legs and the camera focus together, and both start the timer that Update
 * counts down. FixedUpdate drives or brakes the wheels, and WheelAlign makes the visible ones
 * follow.
 */
#include "vehicle/equipment/Tavik_TruckTrailer.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>

void Tavik_TruckTrailer::TrailerWheel::Torque(float torque) {
    if (Plorin::Rotal::RotalCollider* wheel = wheelCollider.Get()) {
        wheel->motorTorque(torque);
    }
}

void Tavik_TruckTrailer::TrailerWheel::Brake(float torque) {
    if (Plorin::Rotal::RotalCollider* wheel = wheelCollider.Get()) {
        wheel->brakeTorque(torque);
    }
}

void Tavik_TruckTrailer::JointRestrictions::Get(const ob::ConfigurableJoint& j) {
    motionX = j.GetXMotion();
    motionY = j.GetYMotion();
    motionZ = j.GetZMotion();
    angularMotionX = j.GetAngularXMotion();
    angularMotionY = j.GetAngularYMotion();
    angularMotionZ = j.GetAngularZMotion();
}

void Tavik_TruckTrailer::JointRestrictions::Set(ob::ConfigurableJoint& j) const {
    j.SetXMotion(motionX);
    j.SetYMotion(motionY);
    j.SetZMotion(motionZ);
    j.SetAngularXMotion(angularMotionX);
    j.SetAngularYMotion(angularMotionY);
    j.SetAngularZMotion(angularMotionZ);
}

// A default JointRestrictions holds Free in all six motions, so writing one to the joint releases
// it.
void Tavik_TruckTrailer::JointRestrictions::Reset(ob::ConfigurableJoint& j) { JointRestrictions{}.Set(j); }

void Tavik_TruckTrailer::Start() {
    rigid = GetGameObject()->GetComponent<ob::Rigidbody>();
    joint = GetGameObject()->GetComponentInParent<ob::ConfigurableJoint>();
    ob::ConfigurableJoint* j = joint.Get();
    if (j == nullptr) {
        return;
    }
    // The motions must be read before the Reset below frees them, because AttachTrailer later
    // restores what is saved here.
    jointRestrictions.Get(*j);
    if (ob::Rigidbody* body = rigid.Get()) {
        // Off and on again: the interpolation starts from this pose, not from the template's.
        body->SetInterpolation(ob::RigidbodyInterpolation::None);
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
    }
    j->SetConfiguredInWorldSpace(true);
    ob::Rigidbody* connected = j->GetConnectedBody();
    Tavik_CarControllerV3* truck =
        connected != nullptr ? connected->GetGameObject()->GetComponent<Tavik_CarControllerV3>() : nullptr;
    // A trailer that starts out connected takes the same path as one hooked during play. The timer
    // is still 0 from its initial value, so the cool-down does not refuse it.
    if (truck != nullptr) {
        AttachTrailer(truck);
    } else {
        carController = nullptr;
        j->SetConnectedBody(nullptr);
        JointRestrictions::Reset(*j);
    }
}

void Tavik_TruckTrailer::AttachTrailer(Tavik_CarControllerV3* vehicle) {
    ob::ConfigurableJoint* j = joint.Get();
    // A hitch trigger that fires within a second of unhooking is refused here, which leaves the
    // truck time to pull clear. The checks come before any change, so a refused call leaves the
    // joint and the current truck as they were.
    if (timer > 0.0f || vehicle == nullptr || j == nullptr || !vehicle->rigid) {
        return;
    }
    carController = vehicle;
    // The list is rebuilt on each hooking, so no lamp is entered twice.
    lights.clear();
    for (Tavik_Light* lamp : GetGameObject()->GetComponentsInChildren<Tavik_Light>(true)) {
        lights.emplace_back(lamp);
    }
    timer = CoolDownSeconds;
    j->SetConnectedBody(vehicle->rigid.Get());
    // Automatic anchoring is switched off before the anchor is written, so that the value computed
    // below is the one that counts.
    j->SetAutoConfigureConnectedAnchor(false);
    // The connected anchor is where the tongue meets the truck now, in the truck's space (what an
    // automatic anchor would find), centred across the truck. The stored one belongs to the loose
    // trailer: a point in the world, which would fling both bodies to it.
    ob::Vector3 anchor = vehicle->GetTransform()->InverseTransformPoint(GetTransform()->TransformPoint(j->GetAnchor()));
    anchor.x = 0.0f;
    j->SetConnectedAnchor(anchor);
    // The saved motions return only after the body and the anchor are set, so that they hold the
    // trailer about the right point.
    jointRestrictions.Set(*j);
    if (ob::GameObject* l = legs.Get()) {
        l->SetActive(false);
    }
    for (const ob::Ref<Tavik_Light>& ref : lights) {
        if (Tavik_Light* lamp = ref.Get()) {
            // The truck is assigned first so that it is already in place when Init runs.
            lamp->carController = vehicle;
            lamp->Init();
        }
    }
    // This back reference and carController form a pair, and DetachTrailer clears both.
    vehicle->attachedTrailer = this;
    if (Tavik_SceneManager* manager = Tavik_SceneManager::Instance()) {
        if (Tavik_Camera* camera = manager->activePlayerCamera.Get(); camera != nullptr && camera->TPSAutoFocus) {
            camera->AutoFocus(GetTransform(), vehicle->GetTransform());
        }
    }
}

void Tavik_TruckTrailer::DetachTrailer() {
    // The truck's back reference has to be cleared while carController still names the truck.
    if (Tavik_CarControllerV3* truck = carController.Get()) {
        truck->attachedTrailer = nullptr;
    }
    carController = nullptr;
    lights.clear();
    timer = CoolDownSeconds;
    if (ob::ConfigurableJoint* j = joint.Get()) {
        j->SetConnectedBody(nullptr);
        JointRestrictions::Reset(*j);
    }
    if (ob::GameObject* l = legs.Get()) {
        l->SetActive(true);
    }
    if (Tavik_SceneManager* manager = Tavik_SceneManager::Instance()) {
        if (Tavik_Camera* camera = manager->activePlayerCamera.Get(); camera != nullptr && camera->TPSAutoFocus) {
            camera->AutoFocus();
        }
    }
}

void Tavik_TruckTrailer::FixedUpdate() {
    ob::ConfigurableJoint* j = joint.Get();
    // The joint is asked rather than carController, because it can lose its body while
    // carController still names the truck. That is the case in which the wheels below are braked.
    attached = j != nullptr && j->GetConnectedBody() != nullptr;
    ob::Rigidbody* body = rigid.Get();
    if (body != nullptr && COM) {
        // The marker's world position is converted to the trailer's space on each physics step, so
        // a marker that moves shifts the centre of mass with it.
        body->SetCenterOfMass(GetTransform()->InverseTransformPoint(COM->GetPosition()));
    }
    Tavik_CarControllerV3* truck = carController.Get();
    if (truck == nullptr) {
        return;
    }
    for (TrailerWheel& wheel : trailerWheels) {
        // Torque and brake are both written on each step, so neither keeps a value from the other
        // state: a hooked wheel gets the throttle value and no brake, an unhooked one no torque
        // and the full brake.
        wheel.Torque(attached ? truck->throttleInput : 0.0f);
        wheel.Brake(attached ? 0.0f : LostConnectionBrake);
    }
}

void Tavik_TruckTrailer::Update() {
    if (ob::Rigidbody* body = rigid.Get()) {
        // Both limits must hold, so a trailer that turns on the spot still counts as moving.
        isSleeping = glm::length(body->GetVelocity()) < SleepThreshold &&
                     glm::length(body->GetAngularVelocity()) < SleepThreshold;
    }
    // The clamp ends the countdown at exactly 0, the value AttachTrailer needs: 0.01 s left minus
    // a 0.02 s frame gives 0, not -0.01.
    timer = std::clamp(timer - ob::Time::DeltaTime(), 0.0f, CoolDownSeconds);
    // This follows the isSleeping update, so the wheels are posed again in the very frame the
    // trailer starts to move.
    WheelAlign();
}

void Tavik_TruckTrailer::WheelAlign() {
    if (isSleeping) {
        return;
    }
    for (TrailerWheel& wheel : trailerWheels) {
        Plorin::Rotal::RotalCollider* collider = wheel.wheelCollider.Get();
        ob::Transform* model = wheel.wheelModel.Get();
        // One missing model disables the whole component and leaves the wheels after it unposed,
        // whereas a missing collider skips just its own wheel.
        if (model == nullptr) {
            SetEnabled(false);
            return;
        }
        if (collider != nullptr) {
            ob::Vector3 position;
            ob::Quaternion rotation;
            collider->GetWorldPose(position, rotation);
            model->SetPositionAndRotation(position, rotation);
        }
    }
}

void Tavik_TruckTrailer::OnMessage(std::string_view name, const std::any& argument) {
    if (name != "AttachTrailer") {
        return;
    }
    // The pointer form of any_cast yields null for another type instead of throwing, so a message
    // with the wrong argument is dropped.
    if (auto* const* vehicle = std::any_cast<Tavik_CarControllerV3*>(&argument)) {
        AttachTrailer(*vehicle);
    }
}
