/*
 * Sets up a ragdoll figure in a car seat and manages its place there. Enabling runs the one-time
 * set-up, which collects bodies, colliders and joints, assigns masses, limits and rest poses, and
 * then finds the car and its bounds. The figure next joins the shared list of active seats and
 * follows the mode signal, unless the car is in a replay that does not drive it; then it gives up
 * its seat instead. The inside test, which decides whether a belt can be used, carries the root
 * body's position into the car body's frame.
 */
#include "occupants/SeatScript.h"

#include "occupants/OccupantModeEvents.h"
#include "occupants/SeatPoseResistance.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* LogCategory = "occupants";

std::vector<ob::Ref<SeatScript>>& Seats() {
    static std::vector<ob::Ref<SeatScript>> seats;
    return seats;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 gives max x, min y, max z.
ob::Vector3 Corner(int i, const ob::Vector3& min, const ob::Vector3& max) {
    return {(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
}

// The eight corners of a local box carried to world space by `t`.
void AddCorners(const ob::Transform& t, const ob::Vector3& min, const ob::Vector3& max,
                std::vector<ob::Vector3>& corners) {
    for (int i = 0; i < 8; ++i) {
        corners.push_back(t.TransformPoint(Corner(i, min, max)));
    }
}

// The world corners that enclose a collider: its own shape where it says it (a mesh's local
// bounds, a box), else its world box as the physics world holds it.
std::vector<ob::Vector3> ColliderCorners(ob::Collider& collider) {
    std::vector<ob::Vector3> corners;
    const ob::Transform& t = *collider.GetTransform();
    if (auto* mesh = dynamic_cast<ob::MeshCollider*>(&collider);
        mesh != nullptr && mesh->GetMesh() && !mesh->GetMesh()->positions.empty()) {
        // Starting inverted lets the first vertex set both ends, so the box never includes a point
        // the mesh lacks.
        ob::Vector3 min(INFINITY), max(-INFINITY);
        for (const ob::Vector3& p : mesh->GetMesh()->positions) {
            min = glm::min(min, p);
            max = glm::max(max, p);
        }
        AddCorners(t, min, max, corners);
    } else if (auto* box = dynamic_cast<ob::BoxCollider*>(&collider)) {
        const ob::Vector3 half = box->GetSize() * 0.5f;
        AddCorners(t, box->GetCenter() - half, box->GetCenter() + half, corners);
    } else {
        // The world box is only as fresh as the last sync of transforms moved by code.
        ob::Physics::SyncTransforms();
        // This box is aligned to the world axes, so for a turned collider its corners enclose more
        // than the shape itself.
        const ob::Bounds world = collider.GetBounds();
        for (int i = 0; i < 8; ++i) {
            corners.push_back(Corner(i, world.Min(), world.Max()));
        }
    }
    return corners;
}

} // namespace

const std::vector<ob::Ref<SeatScript>>& SeatScript::ActiveSeats() { return Seats(); }

void SeatScript::ResetSeats() { Seats().clear(); }

float SeatScript::GetBodyMass(std::string_view name, float templateMass) {
    if (name == "Spine 1") {
        return 22.0f;
    }
    if (name == "Head") {
        return 6.0f;
    }
    if (name == "Left Thigh" || name == "Right Thigh") {
        return 7.5f;
    }
    if (name == "Left Leg" || name == "Right Leg") {
        return 4.5f;
    }
    if (name == "Left Arm" || name == "Right Arm") {
        return 2.5f;
    }
    if (name == "Left Forearm" || name == "Right Forearm") {
        return 1.5f;
    }
    return templateMass;
}

float SeatScript::GetPoseTorque(std::string_view name) {
    if (name == "Spine 1") {
        return 125.0f;
    }
    if (name == "Head") {
        return 22.0f;
    }
    if (EndsWith(name, "Forearm")) {
        return 2.0f;
    }
    // The match is case-sensitive and "Forearm" ends in lower-case "arm", so this catches the
    // upper arms alone, whichever test comes first.
    if (EndsWith(name, "Arm")) {
        return 8.0f;
    }
    // Thighs and lower legs get this value, and so does a name that none of the tests recognise.
    return 56.0f;
}

float SeatScript::InverseInertia(const ob::Rigidbody& body, const ob::Vector3& axis) {
    return SeatPoseResistance::InverseInertia(
        {body.GetRotation(), body.GetInertiaTensorRotation(), body.GetInertiaTensor()}, axis);
}

// The lists are gathered once: a body, joint or collider added to the figure later is not picked
// up. Later calls return at once, so methods that depend on the lists can call this freely.
void SeatScript::Initialize() {
    if (initialized) {
        return;
    }
    initialized = true;
    ob::GameObject* go = GetGameObject();
    allrigid.clear();
    allcol.clear();
    allJoints.clear();
    poseJoints.clear();
    for (ob::Rigidbody* body : go->GetComponentsInChildren<ob::Rigidbody>(true)) {
        allrigid.emplace_back(body);
    }
    for (ob::Collider* collider : go->GetComponentsInChildren<ob::Collider>(true)) {
        allcol.emplace_back(collider);
    }
    for (ob::CharacterJoint* joint : go->GetComponentsInChildren<ob::CharacterJoint>(true)) {
        allJoints.emplace_back(joint);
    }
    // Sized to match allrigid, so the same index means the same body in all three lists.
    replayPositions.assign(allrigid.size(), ob::Vector3(0.0f));
    replayRotations.assign(allrigid.size(), ob::Quat::Identity());

    // The root keeps the root's share whatever its object is called.
    float sum = 0.0f;
    std::vector<float> masses;
    for (const ob::Ref<ob::Rigidbody>& body : allrigid) {
        const bool root = body->GetGameObject() == go;
        const float mass = root ? 15.0f : GetBodyMass(body->GetGameObject()->GetName(), body->GetMass());
        masses.push_back(mass);
        sum += mass;
    }
    // The standard figure sums to 15 + 22 + 6 + 15 + 9 + 5 + 3 = 75, so a totalMass of 90 scales
    // each body by 1.2 and the root becomes 18 kg. The floor of 1 avoids dividing by zero when
    // there are no bodies.
    const float scale = totalMass / std::max(sum, 1.0f);
    for (size_t i = 0; i < allrigid.size(); ++i) {
        ob::Rigidbody& body = *allrigid[i];
        body.SetMass(masses[i] * scale);
        body.SetSolverIterations(SolverIterations);
        body.SetSolverVelocityIterations(SolverVelocityIterations);
        body.SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        body.SetCollisionDetectionMode(ob::CollisionDetectionMode::Discrete);
    }

    for (const ob::Ref<ob::CharacterJoint>& ref : allJoints) {
        ob::CharacterJoint& joint = *ref;
        const std::string& name = joint.GetGameObject()->GetName();
        // Joined bodies usually overlap around their joint; contacts between them would work
        // against it.
        joint.SetEnableCollision(false);
        joint.SetEnablePreprocessing(false);
        joint.SetEnableProjection(true);
        joint.SetProjectionDistance(JointProjectionDistance);
        joint.SetProjectionAngle(JointProjectionAngle);
        ob::SoftJointLimit twist = joint.GetHighTwistLimit();
        ob::SoftJointLimit swing = joint.GetSwing2Limit();
        // Thigh twist is only tightened and arm limits are only widened: an authored thigh twist
        // of 30 stays 30 while 70 becomes 45, and an arm swing of 20 becomes 35 while 50 stays.
        // Forearms match neither test and keep their authored limits.
        if (EndsWith(name, "Thigh")) {
            twist.limit = std::min(twist.limit, SeatedThighTwist);
            joint.SetHighTwistLimit(twist);
        } else if (EndsWith(name, "Arm")) {
            swing.limit = std::max(swing.limit, ArmSwing);
            twist.limit = std::max(twist.limit, ArmTwist);
            joint.SetSwing2Limit(swing);
            joint.SetHighTwistLimit(twist);
        }
        PoseJoint pose;
        pose.Joint = &joint;
        pose.Body = joint.GetGameObject()->GetComponent<ob::Rigidbody>();
        pose.Connected = joint.GetConnectedBody();
        // The rest pose is read from the transforms as they stand now, so the figure must already
        // be in its seated pose when set-up runs. If the connected body is turned 90° and this one
        // 120° about the same axis, the rest rotation is 30°.
        if (pose.Body && pose.Connected) {
            pose.RestRotation =
                glm::inverse(pose.Connected->GetTransform()->GetRotation()) * pose.Body->GetTransform()->GetRotation();
        } else {
            ob::Log::Warning(LogCategory, "occupant '{}': joint '{}' has no {}; it gets no pose resistance",
                             go->GetName(), name, pose.Body ? "connected body" : "body");
        }
        pose.Torque = GetPoseTorque(name);
        // Both endings are needed, because "Forearm" does not match "Arm".
        pose.IsArm = EndsWith(name, "Arm") || EndsWith(name, "Forearm");
        pose.IsHip = EndsWith(name, "Thigh");
        // Read back after the adjustments above, so these hold the seated limits and not the
        // authored ones. The entry is stored even when a body is missing, which keeps poseJoints
        // in step with allJoints.
        pose.SeatedHipTwist = joint.GetHighTwistLimit().limit;
        pose.SeatedHipSwing = joint.GetSwing2Limit().limit;
        poseJoints.push_back(pose);
    }
    for (const ob::Ref<ob::Rigidbody>& body : allrigid) {
        if (body->GetGameObject() != go && body->GetGameObject()->GetComponent<ob::CharacterJoint>() == nullptr) {
            ob::Log::Warning(LogCategory, "occupant '{}': body '{}' has no joint; it gets no pose resistance",
                             go->GetName(), body->GetGameObject()->GetName());
        }
    }

    for (const ob::Ref<ob::Collider>& collider : allcol) {
        collider->SetContactOffset(ContactOffset);
    }
    // These two come last because they use the lists filled above: FindBelt searches allrigid, and
    // ResolveVehicle switches off collisions for allcol.
    FindBelt();
    ResolveVehicle();
}

void SeatScript::FindBelt() {
    for (const ob::Ref<ob::Rigidbody>& body : allrigid) {
        if (body->GetGameObject()->GetName() == "Spine 1") {
            beltSpine = body->GetTransform();
            return;
        }
    }
    ob::Log::Warning(LogCategory, "occupant '{}' has no body named \"Spine 1\": it cannot be belted",
                     GetGameObject()->GetName());
}

// Runs at set-up and again before each inside test, so a car that was not found at first can still
// be picked up later. References already found are kept, which lets a vehCol set beforehand win
// over the carrier's.
void SeatScript::ResolveVehicle() {
    ob::GameObject* go = GetGameObject();
    if (!vehicle) {
        vehicle = go->GetComponentInParent<Tavik_CarControllerV3>(true);
    }
    VechileDataRagDoll* carrier = go->GetComponentInParent<VechileDataRagDoll>(true);
    if (!vehCol && carrier != nullptr) {
        vehCol = carrier->RagDollSett.vehCollider;
    }
    ob::Rigidbody* body = nullptr;
    // The collider's own body comes first, then one among its parents; the controller's body is
    // used only when there is no collider.
    if (vehCol) {
        body = vehCol->GetAttachedRigidbody();
        if (body == nullptr) {
            body = vehCol->GetGameObject()->GetComponentInParent<ob::Rigidbody>(true);
        }
    } else if (vehicle) {
        body = vehicle->rigid ? vehicle->rigid.Get() : vehicle->GetGameObject()->GetComponent<ob::Rigidbody>();
    }
    // Bounds and ignored pairs are built once per car body. A body whose bounds could not be built
    // is tried again on the next call.
    if (body == nullptr || (body == vehicleBody.Get() && hasBounds)) {
        return;
    }
    vehicleBody = body;
    // Without a collider there is nothing to measure: the car body is known, but no bounds are
    // built here.
    if (!vehCol) {
        return;
    }
    const ob::Transform& carFrame = *body->GetTransform();
    bool first = true;
    for (const ob::Vector3& corner : ColliderCorners(*vehCol)) {
        const ob::Vector3 local = carFrame.InverseTransformPoint(corner);
        if (first) {
            // The first corner replaces the old box; growing from a default one would pull the
            // car's origin, or the previous car's bounds, into the result.
            vehicleBounds = {local, ob::Vector3(0.0f)};
            first = false;
        } else {
            vehicleBounds.Encapsulate(local);
        }
    }
    vehicleBounds.Expand(BoundsMargin);
    // A car scaled to nothing on an axis has no local space to test in.
    hasBounds = !first && std::isfinite(vehicleBounds.center.x + vehicleBounds.center.y + vehicleBounds.center.z +
                                        vehicleBounds.extents.x + vehicleBounds.extents.y + vehicleBounds.extents.z);

    // The figure sits within these shapes, and contacts with them would push it out of its seat.
    // Each of its colliders is paired with each car collider, so 11 against 3 gives 33 ignored
    // pairs. The first entry is not null, as the return above guarantees.
    std::vector<ob::Collider*> ignored{vehCol.Get()};
    if (carrier != nullptr) {
        for (const ob::Ref<ob::Collider>& enclosing : carrier->RagDollSett.enclosingColliders) {
            if (enclosing) {
                ignored.push_back(enclosing.Get());
            }
        }
    }
    for (const ob::Ref<ob::Collider>& own : allcol) {
        for (ob::Collider* car : ignored) {
            ob::Physics::IgnoreCollision(own.Get(), car, true);
        }
    }
}

// Undoes the car's position, then its rotation, then its scale: with an unturned car at x = 10 and
// scale 2, world x = 13 becomes 1.5. When it returns false, `local` is left untouched.
bool SeatScript::ToCarSpace(const ob::Vector3& world, ob::Vector3& local) const {
    if (!vehicleBody) {
        return false;
    }
    const ob::Vector3 scale = vehicleBody->GetTransform()->GetLossyScale();
    // Testing the magnitude lets a mirrored car with a negative scale through; only values near
    // zero would break the division.
    if (std::fabs(scale.x) < MinCarScale || std::fabs(scale.y) < MinCarScale || std::fabs(scale.z) < MinCarScale) {
        return false;
    }
    local = (glm::inverse(vehicleBody->GetRotation()) * (world - vehicleBody->GetPosition())) / scale;
    return true;
}

bool SeatScript::IsInsideVehicle() {
    ResolveVehicle();
    if (!vehicleBody || !hasBounds) {
        return false;
    }
    // The root body stands for the whole figure, so a head or an arm outside the bounds does not
    // count as leaving the car. The transform serves when there is no root body.
    const ob::Vector3 point =
        !allrigid.empty() && allrigid[0] ? allrigid[0]->GetPosition() : GetTransform()->GetPosition();
    ob::Vector3 local(0.0f);
    return ToCarSpace(point, local) && vehicleBounds.Contains(local);
}

Tavik_CarControllerV3* SeatScript::OwnerVehicle() const { return vehicle.Get(); }

ob::Component* SeatScript::GetSeatCar() const { return vehicle.Get(); }

bool SeatScript::ReplayDriven() const { return Tavik_ReplayMannequin::IsPlaying(GetGameObject()); }

bool SeatScript::CanUseBelt() { return !NowStatic && IsInsideVehicle(); }

void SeatScript::IgnoreCar(bool status) {
    // Until set-up has run allcol is empty, and the loop would change no layer.
    Initialize();
    for (const ob::Ref<ob::Collider>& collider : allcol) {
        if (collider) {
            collider->GetGameObject()->SetLayer(status ? OccupantIgnoringCarLayer : OccupantLayer);
        }
    }
}

void SeatScript::OnEnable() {
    Initialize();
    // Tested before the figure is listed, subscribed or announced, so an occupant that has to
    // leave does not appear among the active seats.
    if (vehicle && vehicle->ReplayActive() && !ReplayDriven()) {
        RemoveForReplay();
        return;
    }
    RestoreSeatReference();
    Seats().emplace_back(this);
    Tavik_ReplayMannequin::JoinSeats(*this);
    // Applied by hand once, since the signal connected below only reports changes that come later.
    UpdateStatus();
    // The handler captures a Ref and tests it instead of capturing `this`, so a signal that
    // arrives after the component is gone does nothing.
    ob::Ref<SeatScript> self(this);
    modeSubscription.id = OccupantModeEvents::statsChanged().Connect([self] {
        if (self) {
            self->UpdateStatus();
        }
    });
    Tavik_ReplayMannequin::NotifySpawn(GetGameObject());
}

void SeatScript::OnDisable() {
    OccupantModeEvents::statsChanged().Disconnect(modeSubscription.id);
    modeSubscription.id = {};
    // Also clears out entries whose seat has already been destroyed.
    std::erase_if(Seats(), [this](const ob::Ref<SeatScript>& seat) { return !seat || seat.Get() == this; });
    Tavik_ReplayMannequin::LeaveSeats(*this);
}

void SeatScript::RestoreSeatReference() {
    if (removedSeat != 0 && seatOwner) {
        // The slot is refilled only if it is still empty, so a figure that took the seat in the
        // meantime keeps it. removedSeat is cleared either way, which makes this a single attempt.
        if (ob::Ref<ob::GameObject>* slot = seatOwner->Slot(removedSeat); slot != nullptr && !*slot) {
            *slot = GetGameObject();
        }
    }
    removedSeat = 0;
}

void SeatScript::RemoveForReplay() {
    ob::GameObject* go = GetGameObject();
    // The carrier is looked for among the parents first, then on the car controller's own object.
    seatOwner = go->GetComponentInParent<VechileDataRagDoll>(true);
    if (!seatOwner && vehicle) {
        seatOwner = vehicle->GetGameObject()->GetComponent<VechileDataRagDoll>();
    }
    if (seatOwner) {
        for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
            ob::Ref<ob::GameObject>* slot = seatOwner->Slot(seat);
            if (slot->Get() == go) {
                *slot = nullptr;
                // Noted before the figure is deactivated, so that enabling it again can put it
                // back in the same seat.
                removedSeat = seat;
            }
        }
    }
    go->SetActive(false);
    // A retained figure stays alive but inactive for the recordings that still use it, and it can
    // be enabled again until they release it.
    if (Tavik_ReplayData::IsRetained(go)) {
        Tavik_ReplayData::DestroyWhenReleased(go);
    } else {
        Tavik_ReplayData::DestroyResource(ob::Ref<ob::GameObject>(go));
    }
}

void SeatScript::SuspendRecordedBelts() {
    Initialize();
    ConfigureBelts(false);
}

// Belts are released first, so the outcome does not depend on how the replay left them. A recorded
// belt is fastened again only in movable mode and with the root inside the car: a figure that
// ended the replay thrown out stays unbelted.
void SeatScript::RestoreRecordedState(bool wasStatic, bool belt) {
    Initialize();
    NowStatic = wasStatic;
    statusApplied = true;
    SetCollidersEnabled(!wasStatic);
    ConfigureBelts(false);
    if (belt && !wasStatic && IsInsideVehicle()) {
        ConfigureBelts(true);
    }
}

void SeatScript::SetCollidersEnabled(bool value) {
    for (const ob::Ref<ob::Collider>& collider : allcol) {
        // The list dates from set-up, so a collider destroyed since then shows up as an empty Ref
        // and is skipped.
        if (collider) {
            collider->SetEnabled(value);
        }
    }
}
