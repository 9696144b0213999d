/*
 * Switches a seated figure between frozen and simulated bodies, ties it to the car with two belt
 * joints and resists the loss of its seated pose. UpdateStatus freezes the bodies and, for a live
 * figure, calls ActivatePhysics, which sets the poses through RestoreBodyPoses and the speeds
 * through SetVehicleVelocity. SetBelt fastens only after that, since it tests statusApplied.
 * FixedUpdate then checks at intervals whether the figure is still inside the car, and applies the
 * pose torques. While ReplayDriven holds, UpdateStatus and FixedUpdate leave the figure alone.
 */
#include "core/GameState.h"
#include "occupants/SeatPoseResistance.h"
#include "occupants/SeatScript.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>

void SeatScript::UpdateStatus() {
    Initialize();
    if (ReplayDriven()) {
        return;
    }
    const bool wanted = GameState::Scene().StaticRagdolls;
    // statusApplied forces the first pass even when NowStatic already equals the wanted value.
    // Later calls with an unchanged setting stop here, so a live figure is not posed again and
    // keeps its speeds.
    if (statusApplied && wanted == NowStatic) {
        return;
    }
    ConfigureBelts(false);
    NowStatic = wanted;
    statusApplied = true;
    for (const ob::Ref<ob::Rigidbody>& body : allrigid) {
        if (body) {
            // Frozen in both modes; a live figure is released in ActivatePhysics, once its poses
            // are set.
            body->SetIsKinematic(true);
        }
    }
    SetCollidersEnabled(!NowStatic);
    if (!NowStatic) {
        ActivatePhysics();
    }
}

void SeatScript::ActivatePhysics() {
    ResolveVehicle();
    // The car's transform holds its drawn pose, between two physics steps; the figure's transforms
    // were posed in that frame, so they are carried into the simulated one before the bodies start.
    ob::Quaternion offset = ob::Quat::Identity();
    ob::Vector3 carDrawn(0.0f), carSimulated(0.0f);
    if (vehicleBody) {
        const ob::Transform& car = *vehicleBody->GetTransform();
        // The rotation that turns the drawn car into the simulated one. With no turn, a car drawn
        // at x = 10 and simulated at x = 10.3 carries a bone from x = 10.5 to 10.3 + 0.5 = 10.8,
        // so it keeps its place in the seat.
        offset = vehicleBody->GetRotation() * glm::inverse(car.GetRotation());
        carDrawn = car.GetPosition();
        carSimulated = vehicleBody->GetPosition();
    }
    for (size_t i = 0; i < allrigid.size(); ++i) {
        if (!allrigid[i]) {
            continue;
        }
        const ob::Transform& t = *allrigid[i]->GetTransform();
        if (vehicleBody) {
            replayPositions[i] = carSimulated + offset * (t.GetPosition() - carDrawn);
            replayRotations[i] = glm::normalize(offset * t.GetRotation());
        } else {
            replayPositions[i] = t.GetPosition();
            replayRotations[i] = t.GetRotation();
        }
    }
    // The replay arrays hold the result, indexed like allrigid, so they must be at least as long.
    // All poses are gathered before a transform is written, because moving a parent bone would
    // shift children that were not read yet.
    RestoreBodyPoses();
    for (const ob::Ref<ob::Rigidbody>& body : allrigid) {
        if (body) {
            body->SetIsKinematic(false);
            SetVehicleVelocity(*body);
            body->WakeUp();
        }
    }
}

// Writes each stored pose to both the transform and the body, so that the drawn and the simulated
// pose start out equal.
void SeatScript::RestoreBodyPoses() {
    for (size_t i = 0; i < allrigid.size(); ++i) {
        if (allrigid[i]) {
            allrigid[i]->GetTransform()->SetPositionAndRotation(replayPositions[i], replayRotations[i]);
            allrigid[i]->SetPosition(replayPositions[i]);
            allrigid[i]->SetRotation(replayRotations[i]);
        }
    }
}

void SeatScript::SetVehicleVelocity(ob::Rigidbody& body) {
    // Playback poses a replayed car, so the speeds come from the controller's replay values and
    // not from its body. With neither a replay nor a car body the figure starts at rest.
    const bool replayed = vehicle && vehicle->ReplayActive();
    ob::Vector3 spin(0.0f), velocity(0.0f);
    if (replayed) {
        spin = vehicle->ReplayAngularVelocity;
        velocity = vehicle->ReplayVelocity;
    } else if (vehicleBody) {
        spin = vehicleBody->GetAngularVelocity();
        velocity = vehicleBody->GetVelocity();
    }
    ob::Vector3 centre = GetTransform()->GetPosition();
    if (vehicleBody) {
        const ob::Vector3 scale = vehicleBody->GetTransform()->GetLossyScale();
        centre = vehicleBody->GetPosition() + vehicleBody->GetRotation() * (scale * vehicleBody->GetCenterOfMass());
    }
    // A point on a turning body moves at velocity + spin x offset. With spin (0, 2, 0) and a bone
    // at (1, 0, 0) from the centre, the added velocity is (0, 0, -2). Without this term the bones
    // would start out moving against a spinning car.
    body.SetVelocity(velocity + glm::cross(spin, body.GetWorldCenterOfMass() - centre));
    body.SetAngularVelocity(spin);
}

void SeatScript::SetBelt(bool value) {
    Initialize();
    if (!value) {
        ConfigureBelts(false);
        return;
    }
    // A replayed car is frozen and posed by playback: a belt would tie the live figure to it.
    const bool carReplayed = vehicle && vehicle->ReplayActive();
    // A request to fasten is dropped, not remembered, when one of these conditions fails; opening
    // the belt has no such conditions.
    if (!NowStatic && statusApplied && !ReplayDriven() && !carReplayed && IsInsideVehicle()) {
        ConfigureBelts(true);
    }
}

void SeatScript::ConfigureBelts(bool value) {
    if (value == isBelt) {
        return;
    }
    if (value) {
        // Returning here leaves isBelt false, so a later call can try again once both exist.
        if (!vehicleBody || !beltSpine) {
            return;
        }
        if (!jointPelvis) {
            jointPelvis = GetGameObject()->AddComponent<ob::ConfigurableJoint>();
        }
        if (!jointSpine) {
            jointSpine = beltSpine->GetGameObject()->AddComponent<ob::ConfigurableJoint>();
        }
    }
    ConfigureBeltJoint(jointPelvis.Get(), value, PelvisBeltPlay);
    ConfigureBeltJoint(jointSpine.Get(), value, SpineBeltPlay);
    isBelt = value;
}

void SeatScript::ConfigureBeltJoint(ob::ConfigurableJoint* joint, bool value, float play) {
    if (joint == nullptr) {
        return;
    }
    joint->SetXMotion(ob::JointMotion::Free);
    joint->SetYMotion(ob::JointMotion::Free);
    joint->SetZMotion(ob::JointMotion::Free);
    joint->SetAngularXMotion(ob::JointMotion::Free);
    joint->SetAngularYMotion(ob::JointMotion::Free);
    joint->SetAngularZMotion(ob::JointMotion::Free);
    joint->SetEnableCollision(false);
    joint->SetEnablePreprocessing(false);
    joint->SetProjectionMode(ob::JointProjectionMode::None);
    if (!value) {
        joint->SetConnectedBody(nullptr);
        return;
    }
    ob::Vector3 held(0.0f);
    ob::Rigidbody* own = joint->GetGameObject()->GetComponent<ob::Rigidbody>();
    const ob::Vector3 at = own != nullptr ? own->GetPosition() : joint->GetTransform()->GetPosition();
    // held receives the body's present position in car space, so the belt holds the figure where
    // it sits now instead of pulling it to a preset point. If the conversion fails, the joint
    // stays free.
    if (!ToCarSpace(at, held)) {
        joint->SetConnectedBody(nullptr);
        return;
    }
    joint->SetConnectedBody(vehicleBody.Get());
    joint->SetAutoConfigureConnectedAnchor(false);
    joint->SetAnchor(ob::Vector3(0.0f));
    joint->SetConnectedAnchor(held);
    joint->SetXMotion(ob::JointMotion::Locked);
    joint->SetYMotion(ob::JointMotion::Locked);
    joint->SetZMotion(ob::JointMotion::Locked);
    joint->SetLowAngularXLimit({-play, 0.0f, 0.0f});
    joint->SetHighAngularXLimit({play, 0.0f, 0.0f});
    joint->SetAngularYLimit({play, 0.0f, 0.0f});
    joint->SetAngularZLimit({play, 0.0f, 0.0f});
    joint->SetAngularXMotion(ob::JointMotion::Limited);
    joint->SetAngularYMotion(ob::JointMotion::Limited);
    joint->SetAngularZMotion(ob::JointMotion::Limited);
}

void SeatScript::FixedUpdate() {
    if (ReplayDriven()) {
        return;
    }
    const double now = ob::Time::FixedTime();
    // The bounds test runs at intervals, so insideVehicle can lag behind the real position; the
    // pose resistance below is applied on every step.
    if (now >= nextBoundsCheck) {
        nextBoundsCheck = now + BoundsCheckInterval;
        const bool inside = IsInsideVehicle();
        if (inside != insideVehicle) {
            insideVehicle = inside;
            UpdateHipLimits();
        }
        // Once thrown clear, the belt stays open: coming back inside does not fasten it again.
        if (isBelt && !inside) {
            ConfigureBelts(false);
        }
    }
    ApplyPoseResistance();
}

void SeatScript::UpdateHipLimits() {
    for (const PoseJoint& pose : poseJoints) {
        if (!pose.IsHip || !pose.Joint) {
            continue;
        }
        ob::SoftJointLimit twist = pose.Joint->GetHighTwistLimit();
        ob::SoftJointLimit swing = pose.Joint->GetSwing2Limit();
        // std::max keeps a loose hip from being tighter than a seated one: a seated limit of 30
        // against a loose value of 20 stays 30. Coming back inside restores the seated limits.
        twist.limit = insideVehicle ? pose.SeatedHipTwist : std::max(pose.SeatedHipTwist, LooseHipTwist);
        swing.limit = insideVehicle ? pose.SeatedHipSwing : std::max(pose.SeatedHipSwing, LooseHipSwing);
        pose.Joint->SetHighTwistLimit(twist);
        pose.Joint->SetSwing2Limit(swing);
        if (pose.Body && !pose.Body->IsKinematic()) {
            pose.Body->WakeUp();
        }
    }
}

void SeatScript::ApplyPoseResistance() {
    // The negated comparison also rejects a NaN strength, which a test for <= 0 would let through.
    if (NowStatic || !statusApplied || !insideVehicle || !(poseStrength > 0.0f) || ReplayDriven()) {
        return;
    }
    const float dt = ob::Time::FixedDeltaTime();
    for (const PoseJoint& pose : poseJoints) {
        if (!pose.Joint || !pose.Body || !pose.Connected) {
            continue;
        }
        ob::Rigidbody& body = *pose.Body;
        ob::Rigidbody& connected = *pose.Connected;
        // A pair is skipped for sleep only when both bodies sleep, so a settled figure can stay at
        // rest.
        if (body.IsKinematic() || connected.IsKinematic() || (body.IsSleeping() && connected.IsSleeping())) {
            continue;
        }
        SeatPoseResistance::Input input;
        input.bodyRotation = body.GetRotation();
        input.connectedRotation = connected.GetRotation();
        input.restRotation = pose.RestRotation;
        input.bodySpin = body.GetAngularVelocity();
        input.connectedSpin = connected.GetAngularVelocity();
        input.bodyInertia = {body.GetRotation(), body.GetInertiaTensorRotation(), body.GetInertiaTensor()};
        input.connectedInertia = {connected.GetRotation(), connected.GetInertiaTensorRotation(),
                                  connected.GetInertiaTensor()};
        input.isArm = pose.IsArm;
        input.torque = pose.Torque;
        input.poseStrength = poseStrength;
        input.totalMass = totalMass;
        input.dt = dt;
        const ob::Vector3 impulse = SeatPoseResistance::Compute(input).impulse;
        // Equal and opposite impulses leave the pair's total angular momentum unchanged, so the
        // resistance works on the joint without spinning the figure as a whole.
        if (glm::length2(impulse) > 0.0f) {
            body.AddTorque(impulse, ob::ForceMode::Impulse);
            connected.AddTorque(-impulse, ob::ForceMode::Impulse);
        }
    }
}
