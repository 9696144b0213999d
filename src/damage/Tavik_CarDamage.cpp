/*
 * Runs a car's collision damage from the engine's callbacks. Each live physics step first applies
 * the impacts still pending and then records the body's velocity and pose, which later serve to
 * measure the contacts of that step. FlushDamageImpacts does the applying; it is also called from
 * LateUpdate and before a replay capture, and a replay depth above zero keeps all three callers
 * from reaching it. The end of the file registers the damage types and their resources.
 */
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"

#include "damage/ContactSparks.h"
#include "damage/SmallDamageComponents.h"
#include "damage/Tavik_RepairStation.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_RecorderBase.h"
#include "vehicle/rotal/VehicleExecutionOrder.h"

// The two bases copy themselves; of this class's own members only those named here carry over, and
// the others start from their initialisers. A new setting has to be added to this list, or copied
// cars lose it without any error.
Tavik_CarDamage::Tavik_CarDamage(const Tavik_CarDamage& other)
    : ob::Behaviour(other), VehicleWheelDamage(other), impactThreshold(other.impactThreshold),
      crushDeceleration(other.crushDeceleration), rigidImpactMultiplier(other.rigidImpactMultiplier),
      bodyCompliance(other.bodyCompliance), maximumCrush(other.maximumCrush), impactRadius(other.impactRadius),
      partDamageScale(other.partDamageScale), debrisVelocityScale(other.debrisVelocityScale),
      maximumDebrisSpeed(other.maximumDebrisSpeed), Doors(other.Doors),
      maximumContactSparkle(other.maximumContactSparkle), damageFilter(other.damageFilter),
      wheelDamageRadius(other.wheelDamageRadius) {}

Tavik_CarControllerV3* Tavik_CarDamage::Car() const {
    return GetGameObject() != nullptr ? GetGameObject()->GetComponent<Tavik_CarControllerV3>() : nullptr;
}

// Derived from the controller's order rather than given as a number of its own, so the two stay
// neighbours when that constant changes.
int Tavik_CarDamage::ExecutionOrder() const { return VehicleExecutionOrder::CarController - 1; }

void Tavik_CarDamage::Awake() {
    Tavik_CarControllerV3* car = Car();
    // Set whether or not useDamage is on; only InitDamage depends on that flag.
    if (car != nullptr) {
        car->SetWheelDamageHandler(this);
    }
    if (car != nullptr && car->useDamage) {
        InitDamage();
    }
}

void Tavik_CarDamage::OnDisable() {
    // Contacts measured against a pose the car has left would dent it wrongly when it comes back;
    // crushing keeps its own clock and stays.
    pendingImpactCount = 0;
    impactPairs.clear();
    impactStep = -1.0;
}

void Tavik_CarDamage::FixedUpdate() {
    Tavik_CarControllerV3* car = Car();
    if (car != nullptr && car->ReplayDepth <= 0) {
        CaptureDamageVelocity();
    }
}

void Tavik_CarDamage::Update() {
    Tavik_CarControllerV3* car = Car();
    if (car != nullptr && car->useDamage) {
        Repair();
    }
}

// Contacts from this frame's physics steps have arrived by now, so their dents show in the same
// frame instead of waiting for the next step.
void Tavik_CarDamage::LateUpdate() {
    Tavik_CarControllerV3* car = Car();
    if (car != nullptr && car->ReplayDepth <= 0) {
        FlushDamageImpacts();
    }
}

void Tavik_CarDamage::OnCollisionEnter(const ob::Collision& collision) {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr) {
        return;
    }
    if (car->ReplayDepth <= 0) {
        ReceiveDamageCollision(collision, false);
        return;
    }
    // A replayed car takes no damage itself: the recorder driving it may end the replay and hand the
    // contact back to the now live car.
    if (Tavik_RecorderBase* recorder = car->recorderNpc.Get()) {
        recorder->InterruptOnCollision(collision);
    }
}

// The flag tells a lasting contact (true) from a fresh one (false, as in OnCollisionEnter).
void Tavik_CarDamage::OnCollisionStay(const ob::Collision& collision) { ReceiveDamageCollision(collision, true); }

void Tavik_CarDamage::CompleteDamageForReplayCapture() {
    Tavik_CarControllerV3* car = Car();
    if (car != nullptr && car->ReplayDepth <= 0) {
        FlushDamageImpacts();
    }
}

void Tavik_CarDamage::CaptureDamageVelocity() {
    // The flush has to come first, because CaptureImpactMotion overwrites the velocity and pose
    // under which the pending impacts were received.
    FlushDamageImpacts();
    CaptureImpactMotion();
}

// Takes position and rotation from the physics body when there is one, as the transform may differ
// from it between steps; the scale can only come from the transform. The inverse rotation is
// handed back as well, for normals, which must not be scaled.
ob::Matrix4x4 Tavik_CarDamage::CurrentWorldToLocal(ob::Quaternion& rotationInverse) const {
    Tavik_CarControllerV3* car = Car();
    ob::Rigidbody* body = car != nullptr ? car->rigid.Get() : nullptr;
    const ob::Transform* transform = GetTransform();
    const ob::Vector3 position = body != nullptr ? body->GetPosition() : transform->GetPosition();
    ob::Quaternion rotation = body != nullptr ? body->GetRotation() : transform->GetRotation();
    const float length = glm::length(rotation);
    // A rotation of almost no length cannot be normalised: the division would put infinities or
    // NaN into the matrix, so identity stands in. Otherwise (2, 0, 0, 0), of length 2, becomes (1,
    // 0, 0, 0).
    rotation = length < std::numeric_limits<float>::epsilon() ? ob::Quat::Identity() : rotation / length;
    rotationInverse = ob::Quat::Inverse(rotation);
    return glm::inverse(ob::TRS(position, rotation, transform->GetLossyScale()));
}

void Tavik_CarDamage::CaptureImpactMotion() {
    Tavik_CarControllerV3* car = Car();
    ob::Rigidbody* body = car != nullptr ? car->rigid.Get() : nullptr;
    if (body == nullptr) {
        return;
    }
    PreImpactVelocity = body->GetVelocity();
    preImpactAngularVelocity = body->GetAngularVelocity();
    contactWorldToLocal = CurrentWorldToLocal(contactNormalToLocal);
    // Stamps the stored pose; DamageWorldToLocal and DamageNormalToLocal use it only while the
    // stamp equals the current fixed time.
    contactPoseTime = ob::Time::FixedTime();
}

ob::Matrix4x4 Tavik_CarDamage::DamageWorldToLocal() const {
    // By the time a contact is reported the solver may have moved the car, so the pose from before
    // the step is preferred. For example, a pose stamped 2.00 serves contacts at fixed time 2.00;
    // at 2.02 it is stale and the current pose is worked out instead.
    if (contactPoseTime == ob::Time::FixedTime()) {
        return contactWorldToLocal;
    }
    ob::Quaternion unused;
    return CurrentWorldToLocal(unused);
}

ob::Quaternion Tavik_CarDamage::DamageNormalToLocal() const {
    if (contactPoseTime == ob::Time::FixedTime()) {
        return contactNormalToLocal;
    }
    ob::Quaternion rotationInverse;
    // Called for its out parameter alone; the matrix is dropped.
    CurrentWorldToLocal(rotationInverse);
    return rotationInverse;
}

void Tavik_CarDamage::FlushDamageImpacts() {
    // Returning here leaves the count alone, so pending impacts wait for the resume frame and are
    // not lost.
    if (ob::Time::FrameCount() < replayDamageResumeFrame) {
        return;
    }
    // Crushing can keep the work going without new impacts, but only at its own pace. With no
    // impacts, a pending depth of 0.05 and nextCrushUpdate at 3.0, a call at 2.98 returns and one
    // at 3.0 goes on.
    if (pendingImpactCount <= 0 && !(pendingCrushDepth > 0.0f && ob::Time::FixedTime() >= nextCrushUpdate)) {
        return;
    }
    // The engine's log offers no level query; diagnostics stay off until it does.
    captureDamageDiagnostics = false;
    // Re-read each time: an application may drop what is pending (a repair, a hand-back).
    for (int i = 0; i < pendingImpactCount && i < static_cast<int>(pendingImpacts.size()); ++i) {
        ApplyDamageImpact(*pendingImpacts[static_cast<size_t>(i)]);
    }
    ApplySourceCrushing();
    if (meshes) {
        // One upload after all impacts and crushing, rather than one for each dent.
        UploadDamageGeometry();
        Tavik_CarControllerV3* car = Car();
        if (car != nullptr && car->SteeringWheel &&
            car->disablemodeSteering2 == Tavik_CarControllerV3::SteeringWheelDisableMode::NewMagnitude) {
            ob::Transform* wheel = car->SteeringWheel.Get();
            for (const auto& geometry : meshes->damageGeometry) {
                ob::Transform* t = geometry->Transform.Get();
                // The wheel's mesh may sit on the wheel object or on a direct child; deeper
                // objects do not count, nor do meshes that only collide. The limit itself is still
                // allowed: at 0.05, a displacement of 0.05 keeps the wheel and 0.06 hides it.
                if (geometry->Filter && t != nullptr && (t == wheel || t->GetParent() == wheel) &&
                    geometry->MaximumDisplacement > car->HowMuchDamageOffSteeringWheelMagnitude) {
                    meshes->HideForDamage(*wheel->GetGameObject());
                    break;
                }
            }
        }
    }
    // Only the count goes back to 0. The entries stay in the vector, which is why the loop above
    // is bounded by the count as well as by the size.
    pendingImpactCount = 0;
}

void RegisterDamageComponents() {
    if (ob::ComponentRegistry::Find("Tavik_CarDamage") == nullptr) {
        using Doors = std::vector<ob::Ref<Tavik_DetachablePart>>;
        using DoorCodec = ob::detail::FieldCodec<ob::Ref<Tavik_DetachablePart>>;
        // The door list, as the ids of the doors' objects (or of their parts).
        ob::ComponentRegistry::Register<Tavik_CarDamage>("Tavik_CarDamage")
            .fields.push_back({"Doors",
                               [](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
                                   // Read into a new list, so loading replaces the doors instead
                                   // of adding to them.
                                   Doors doors;
                                   for (const nlohmann::json& id : value) {
                                       DoorCodec::Read(doors.emplace_back(), id, context);
                                   }
                                   static_cast<Tavik_CarDamage&>(c).Doors = std::move(doors);
                               },
                               [](const ob::Component& c) {
                                   nlohmann::json ids = nlohmann::json::array();
                                   for (const auto& door : static_cast<const Tavik_CarDamage&>(c).Doors) {
                                       ids.push_back(DoorCodec::Write(door));
                                   }
                                   return ids;
                               }});
    }
    if (ob::ComponentRegistry::Find("Tavik_RepairStation") == nullptr) {
        ob::ComponentRegistry::Register<Tavik_RepairStation>("Tavik_RepairStation");
    }
    if (ob::ComponentRegistry::Find("WaitingDestroy") == nullptr) {
        ob::ComponentRegistry::Register<WaitingDestroy>("WaitingDestroy");
    }
    RegisterDetachablePartComponents();
    // This call and the next run every time and do their own checks for what is registered
    // already.
    RegisterSmallDamageComponents();
    ContactSparks::RegisterResource();
}
