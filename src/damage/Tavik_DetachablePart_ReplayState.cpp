// The part's replay snapshot: what the recording store captures every physics step, how two
// snapshots compare for merging, the hidden template that keeps the joint and body settings for a
// recording, and how a snapshot goes back into the live part when a replay hands the car back.
#include "damage/Tavik_DetachablePart.h"

#include "damage/CloseOpenSysytem.h"
#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/ReplayCompare.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <algorithm>
#include <cmath>

namespace {

// Squared difference under which two tilings are one (1e-5 each way, single precision).
constexpr float SameTilingSquared = 1e-10f;

// A difference of 6e-6 on both axes gives 7.2e-11 and counts as the same tiling, while 1e-5 on one
// axis alone is already about at the limit. A NaN in either tiling makes the test false, so such
// snapshots never compare as equal.
bool SameTiling(const ob::Vector2& a, const ob::Vector2& b) { return glm::length2(a - b) < SameTilingSquared; }

bool Finite(const ob::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const ob::Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The object's component of type T, unless it is already on its way out (a destroy waits for the
// frame's end, and a snapshot taken right after a restore must not see what the restore dropped).
template <typename T> T* Live(const ob::GameObject& go) {
    T* component = go.GetComponent<T>();
    return component != nullptr && !component->IsDestroyRequested() ? component : nullptr;
}

// Only the six motions are kept per snapshot, because they change while a part works loose. The
// other joint settings come from the template through CopyJointSettings, so this has to run after
// that copy.
void SetMotions(ob::ConfigurableJoint& joint, const Tavik_DetachablePart::ReplayState& state) {
    joint.SetXMotion(state.X);
    joint.SetYMotion(state.Y);
    joint.SetZMotion(state.Z);
    joint.SetAngularXMotion(state.AngularX);
    joint.SetAngularYMotion(state.AngularY);
    joint.SetAngularZMotion(state.AngularZ);
}

} // namespace

// ---- snapshot ----

Tavik_DetachablePart::ReplayState Tavik_DetachablePart::CaptureReplayState(bool physicsPose) const {
    const ob::GameObject* go = GetGameObject();
    const ob::Transform* t = GetTransform();
    const ob::Rigidbody* body = Live<ob::Rigidbody>(*go);
    // A broken part is recorded without a joint even while its handle still points at one, so
    // Broken and HasJoint are never both true in a snapshot taken here.
    const ob::ConfigurableJoint* j = broken ? nullptr : detachableJoint.joint.Get();
    if (j != nullptr && j->IsDestroyRequested()) {
        j = nullptr;
    }
    ReplayState s;
    s.Parent = t->GetParent();
    // The body's own pose is used only when the caller asks for it and the part is broken with a
    // live body. In every other case the transform decides, which also covers attached parts that
    // have no body.
    if (physicsPose && broken && body != nullptr) {
        s.Position = body->GetPosition();
        s.Rotation = body->GetRotation();
    } else {
        s.Position = t->GetPosition();
        s.Rotation = t->GetRotation();
    }
    s.Strength = strength;
    s.LastDamage = lastDamage;
    s.Broken = broken;
    s.Loosed = loosed;
    s.OtherBroken = brakeOtherMesh;
    s.MaterialChanged = changerMaterials.tempChangeTexture;
    s.MaterialStarted = _SetMaterialStart;
    s.HasTiling = Tilling;
    s.TilingSize = changerMaterials.RandTillingSize;
    s.TilingOffset = changerMaterials.RandTilling;
    s.Active = go->ActiveSelf();
    s.Enabled = IsEnabled();
    const CloseOpenSysytem* door = go->GetComponent<CloseOpenSysytem>();
    s.DoorEnabled = door != nullptr && door->IsEnabled();
    s.Layer = go->GetLayer();
    s.HasBody = body != nullptr;
    // Without a live body these fields stay as ReplayState initialises them. SameReplayState
    // compares them all the same and does not look at HasBody first.
    if (body != nullptr) {
        s.Mass = body->GetMass();
        s.Gravity = body->UseGravity();
        s.Kinematic = body->IsKinematic();
        s.Velocity = body->GetVelocity();
        s.AngularVelocity = body->GetAngularVelocity();
    }
    s.HasJoint = j != nullptr;
    if (j != nullptr) {
        // The connected transform counts when snapshots are compared. A restore does not read it:
        // there the connected body comes from the template's joint.
        if (const ob::Rigidbody* connected = j->GetConnectedBody()) {
            s.ConnectedTransform = connected->GetTransform();
        }
        s.X = j->GetXMotion();
        s.Y = j->GetYMotion();
        s.Z = j->GetZMotion();
        s.AngularX = j->GetAngularXMotion();
        s.AngularY = j->GetAngularYMotion();
        s.AngularZ = j->GetAngularZMotion();
    }
    // SameReplayState compares this flag, so a snapshot that has it set never merges with one
    // taken here. RestoreReplayState does not read it and applies the pose as it stands.
    s.CarSpace = false;
    return s;
}

bool Tavik_DetachablePart::SameReplayState(const ReplayState& a, const ReplayState& b) {
    // Every field that CaptureReplayState fills has to appear here. A field left out would let two
    // snapshots that differ only in it pass as equal, and the change would be lost in merging.
    // Pose, velocities and tilings are compared through helpers, while strength, mass, last
    // damage, flags, layer and motions must match exactly. Both velocities go through the same
    // comparison as positions.
    return a.Parent == b.Parent && a.ConnectedTransform == b.ConnectedTransform &&
           ReplayCompare::SamePosition(a.Position, b.Position) && ReplayCompare::SamePosition(a.Velocity, b.Velocity) &&
           ReplayCompare::SamePosition(a.AngularVelocity, b.AngularVelocity) &&
           ReplayCompare::SameRotation(a.Rotation, b.Rotation) && a.Strength == b.Strength && a.Mass == b.Mass &&
           a.LastDamage == b.LastDamage && SameTiling(a.TilingSize, b.TilingSize) &&
           SameTiling(a.TilingOffset, b.TilingOffset) && a.Broken == b.Broken && a.Loosed == b.Loosed &&
           a.Active == b.Active && a.HasBody == b.HasBody && a.HasJoint == b.HasJoint && a.Enabled == b.Enabled &&
           a.CarSpace == b.CarSpace && a.OtherBroken == b.OtherBroken && a.MaterialChanged == b.MaterialChanged &&
           a.MaterialStarted == b.MaterialStarted && a.HasTiling == b.HasTiling && a.DoorEnabled == b.DoorEnabled &&
           a.Gravity == b.Gravity && a.Kinematic == b.Kinematic && a.Layer == b.Layer && a.X == b.X && a.Y == b.Y &&
           a.Z == b.Z && a.AngularX == b.AngularX && a.AngularY == b.AngularY && a.AngularZ == b.AngularZ;
}

// ---- settings copies and the template ----

void Tavik_DetachablePart::CopyBodySettings(const ob::Rigidbody& source, ob::Rigidbody& target) {
    // Pose, velocities and the kinematic flag are not copied, since they belong to a moment and
    // not to the settings. RestoreReplayState sets them from the snapshot, and it also overrides
    // the mass and gravity written here.
    target.SetMass(source.GetMass());
    target.SetDrag(source.GetDrag());
    target.SetAngularDrag(source.GetAngularDrag());
    target.SetUseGravity(source.UseGravity());
    target.SetInterpolation(source.GetInterpolation());
    target.SetCollisionDetectionMode(source.GetCollisionDetectionMode());
    target.SetConstraints(source.GetConstraints());
    // An automatic centre is reset on the target instead of being copied as a value, because an
    // explicitly set centre would no longer follow the target's own colliders and mass.
    if (source.IsCenterOfMassAutomatic()) {
        target.ResetCenterOfMass();
    } else {
        target.SetCenterOfMass(source.GetCenterOfMass());
    }
}

void Tavik_DetachablePart::CopyJointSettings(const ob::ConfigurableJoint& source, ob::ConfigurableJoint& target) {
    // The connected body is copied as a reference, so the template's joint names the same body as
    // the source joint, and a restored joint is tied to that body again.
    target.SetConnectedBody(source.GetConnectedBody());
    target.SetAnchor(source.GetAnchor());
    target.SetAxis(source.GetAxis());
    target.SetSecondaryAxis(source.GetSecondaryAxis());
    // The flag goes before the anchor. While it is on, the platform works out the connected anchor
    // itself, so an explicit anchor has to be written once the flag already has its final value.
    target.SetAutoConfigureConnectedAnchor(source.GetAutoConfigureConnectedAnchor());
    target.SetConnectedAnchor(source.GetConnectedAnchor());
    target.SetXMotion(source.GetXMotion());
    target.SetYMotion(source.GetYMotion());
    target.SetZMotion(source.GetZMotion());
    target.SetAngularXMotion(source.GetAngularXMotion());
    target.SetAngularYMotion(source.GetAngularYMotion());
    target.SetAngularZMotion(source.GetAngularZMotion());
    target.SetLinearLimit(source.GetLinearLimit());
    target.SetLinearLimitSpring(source.GetLinearLimitSpring());
    target.SetLowAngularXLimit(source.GetLowAngularXLimit());
    target.SetHighAngularXLimit(source.GetHighAngularXLimit());
    target.SetAngularYLimit(source.GetAngularYLimit());
    target.SetAngularZLimit(source.GetAngularZLimit());
    target.SetAngularXLimitSpring(source.GetAngularXLimitSpring());
    target.SetAngularYZLimitSpring(source.GetAngularYZLimitSpring());
    target.SetTargetPosition(source.GetTargetPosition());
    target.SetTargetVelocity(source.GetTargetVelocity());
    target.SetTargetRotation(source.GetTargetRotation());
    target.SetTargetAngularVelocity(source.GetTargetAngularVelocity());
    target.SetXDrive(source.GetXDrive());
    target.SetYDrive(source.GetYDrive());
    target.SetZDrive(source.GetZDrive());
    target.SetAngularXDrive(source.GetAngularXDrive());
    target.SetAngularYZDrive(source.GetAngularYZDrive());
    target.SetSlerpDrive(source.GetSlerpDrive());
    target.SetRotationDriveMode(source.GetRotationDriveMode());
    target.SetProjectionMode(source.GetProjectionMode());
    target.SetProjectionDistance(source.GetProjectionDistance());
    target.SetProjectionAngle(source.GetProjectionAngle());
    target.SetConfiguredInWorldSpace(source.GetConfiguredInWorldSpace());
    target.SetSwapBodies(source.GetSwapBodies());
    target.SetEnableCollision(source.GetEnableCollision());
    target.SetEnablePreprocessing(source.GetEnablePreprocessing());
    target.SetMassScale(source.GetMassScale());
    target.SetConnectedMassScale(source.GetConnectedMassScale());
    target.SetBreakForce(source.GetBreakForce());
    target.SetBreakTorque(source.GetBreakTorque());
}

ob::GameObject* Tavik_DetachablePart::CaptureReplayTemplate(ob::GameObject* recordedTemplate) {
    ob::GameObject* go = GetGameObject();
    // In the part's scene, so that it goes when that scene unloads; hidden from scene-wide look-ups.
    ob::Scene* scene = go->GetScene();
    ob::GameObject* settings = scene != nullptr ? ob::GameObject::Create("Recorded joint settings", *scene)
                                                : ob::GameObject::Create("Recorded joint settings");
    settings->SetHiddenAndUnsaved(true);
    // Inactive before anything is added: the copies must never wake into the simulation.
    settings->SetActive(false);
    // With a recorded template given, its components are the source and not the live part's, whose
    // joint may be gone or changed by now.
    const ob::Rigidbody* bodySource = recordedTemplate != nullptr ? recordedTemplate->GetComponent<ob::Rigidbody>()
                                                                  : go->GetComponent<ob::Rigidbody>();
    const ob::ConfigurableJoint* jointSource = recordedTemplate != nullptr
                                                   ? recordedTemplate->GetComponent<ob::ConfigurableJoint>()
                                                   : detachableJoint.joint.Get();
    // A joint-on-demand part keeps its settings on its hidden settings object until it works loose.
    if (ob::GameObject* hidden = tempGameobj.Get()) {
        // Each source falls back on its own. A part with a live body but no joint yet takes the
        // body settings from itself and the joint settings from the hidden object. If neither
        // place has a component, the template goes without it, and a restore then skips that copy.
        if (bodySource == nullptr) {
            bodySource = hidden->GetComponent<ob::Rigidbody>();
        }
        if (jointSource == nullptr) {
            jointSource = hidden->GetComponent<ob::ConfigurableJoint>();
        }
    }
    if (bodySource != nullptr) {
        CopyBodySettings(*bodySource, *settings->AddComponent<ob::Rigidbody>());
    }
    if (jointSource != nullptr) {
        CopyJointSettings(*jointSource, *settings->AddComponent<ob::ConfigurableJoint>());
    }
    // The part keeps no pointer to this object, so the caller has to hold it in order to pass it
    // to RestoreReplayState later.
    return settings;
}

// ---- restore ----

void Tavik_DetachablePart::RestoreReplayState(const ReplayState& state, ob::GameObject* replayTemplate) {
    ob::GameObject* go = GetGameObject();
    ob::Transform* t = GetTransform();
    // Pose and motion are judged separately, so a NaN velocity does not keep a good position from
    // being restored. The mass has its own test further down.
    const bool poseFinite = Finite(state.Position) && Finite(state.Rotation);
    const bool motionFinite = Finite(state.Velocity) && Finite(state.AngularVelocity);
    // The flag keeps a bad recording from filling the log, as restores after the first bad one
    // stay silent.
    if ((!poseFinite || !motionFinite || !std::isfinite(state.Mass)) && !restoreProblemLogged) {
        restoreProblemLogged = true;
        ob::Log::Warning("Damage",
                         "detachable part '{}': a replay state with a non-finite pose, velocity or mass; "
                         "those values are left as they are",
                         go->GetName());
    }

    // Routines started before the restore must not carry on and change the values written below.
    StopAllRoutines();
    auto* lifetime = go->GetComponent<WaitingDestroy>();
    if (lifetime != nullptr) {
        // A part that had come off may already be counting down to its removal. Without the
        // cancel, a part restored to the car would still vanish. The countdown starts again at the
        // end if the restored state is broken.
        lifetime->CancelDestroy();
    }

    // The parent goes first and the world pose is kept through the change, so a part whose
    // recorded pose is rejected stays where it is under its restored parent.
    t->SetParent(state.Parent.Get(), true);
    if (poseFinite) {
        t->SetPositionAndRotation(state.Position, state.Rotation);
    }

    strength = state.Strength;
    broken = state.Broken;
    loosed = state.Loosed;
    SetEnabled(state.Enabled);
    brakeOtherMesh = state.OtherBroken;
    changerMaterials.tempChangeTexture = state.MaterialChanged;
    changerMaterials.RandTillingSize = state.TilingSize;
    changerMaterials.RandTilling = state.TilingOffset;
    _SetMaterialStart = state.MaterialStarted;
    Tilling = state.HasTiling;
    lastDamage = state.LastDamage;
    go->SetLayer(state.Layer);
    // The cached door pointer is refreshed along with the flag. On an object without a door, the
    // recorded DoorEnabled has no effect.
    if (auto* door = go->GetComponent<CloseOpenSysytem>()) {
        door->SetEnabled(state.DoorEnabled);
        openSystem = door;
    }
    if (useMeshOnlyIfNeed && !ChangeBoxColTOMesh) {
        // The held collider is off until the part works loose or comes off; left on under a part
        // restored to attached (and bodiless), it would join the car body's own shape.
        if (ob::MeshCollider* held = tempMeshCol.Get()) {
            // For example, a loosed part with isBreakable set gets the collider on, and so does a
            // broken one with isDetachable set. A part neither loosed nor broken gets it off
            // whatever its settings.
            held->SetEnabled((state.Loosed && isBreakable) || (state.Broken && isDetachable));
        }
    }
    go->SetActive(state.Active);

    // Live passes over a body already marked for destruction, so a restore soon after another does
    // not build on a body about to disappear.
    ob::Rigidbody* body = Live<ob::Rigidbody>(*go);
    // A joint needs its body on the object before it is made.
    if (state.HasBody && body == nullptr) {
        body = go->AddComponent<ob::Rigidbody>();
    }
    ob::ConfigurableJoint* j = Live<ob::ConfigurableJoint>(*go);
    // Broken wins over HasJoint: a state carrying both still ends up without a joint.
    if (state.HasJoint && !state.Broken) {
        if (j == nullptr) {
            j = go->AddComponent<ob::ConfigurableJoint>();
        }
        // Without a template joint, an existing joint keeps its current settings and a new one has
        // the platform's defaults. Only the motions are then set from the snapshot.
        if (const ob::ConfigurableJoint* settings =
                replayTemplate != nullptr ? replayTemplate->GetComponent<ob::ConfigurableJoint>() : nullptr) {
            CopyJointSettings(*settings, *j);
        }
        // This has to follow the copy, which writes the template's motions. With X locked in the
        // template and limited in the snapshot, the joint ends up limited.
        SetMotions(*j, state);
        // Both handles must name the same joint: CaptureReplayState reads detachableJoint.joint,
        // while UnittJointBreakUpdater reads joint.
        detachableJoint.joint = j;
        joint = j;
    } else {
        if (j != nullptr) {
            // The destruction may wait for the frame's end: a disconnected joint would pin the part
            // to the world until then, a joint with every motion free holds nothing.
            j->SetConnectedBody(nullptr);
            j->SetXMotion(ob::JointMotion::Free);
            j->SetYMotion(ob::JointMotion::Free);
            j->SetZMotion(ob::JointMotion::Free);
            j->SetAngularXMotion(ob::JointMotion::Free);
            j->SetAngularYMotion(ob::JointMotion::Free);
            j->SetAngularZMotion(ob::JointMotion::Free);
            Tavik_ReplayHooks::Destroy(*j);
        }
        detachableJoint.joint = nullptr;
        joint = nullptr;
    }

    if (body != nullptr) {
        if (state.HasBody) {
            if (poseFinite) {
                // The body gets the pose directly as well as through the transform, so the physics
                // side does not go on from where the part was before the restore.
                body->SetPosition(state.Position);
                body->SetRotation(state.Rotation);
            }
            if (const ob::Rigidbody* settings =
                    replayTemplate != nullptr ? replayTemplate->GetComponent<ob::Rigidbody>() : nullptr) {
                // The template's settings go in first, and the snapshot's mass, gravity and
                // kinematic flag are laid over them.
                CopyBodySettings(*settings, *body);
            }
            // The template may hold a fixed centre of mass, so a broken part is put back to the
            // automatic one after the copy.
            if (state.Broken) {
                body->ResetCenterOfMass();
            }
            if (std::isfinite(state.Mass)) {
                // Zero, negative or very small masses are raised to MinimumRestoredMass. A NaN or
                // infinite mass is skipped, which leaves the template's mass or the one the body
                // already had.
                body->SetMass(state.Mass > MinimumRestoredMass ? state.Mass : MinimumRestoredMass);
            }
            body->SetUseGravity(state.Gravity);
            body->SetIsKinematic(state.Kinematic);
            // The kinematic flag is set before this point because velocities only mean something
            // on a body that the simulation moves.
            if (!state.Kinematic && motionFinite) {
                body->SetVelocity(state.Velocity);
                body->SetAngularVelocity(state.AngularVelocity);
            }
            NowRigid = body;
            rigid = body;
        } else {
            // The destruction may be delayed, and until then a kinematic body neither falls nor
            // gets pushed. The joint was dealt with earlier because it depends on this body.
            body->SetIsKinematic(true);
            Tavik_ReplayHooks::Destroy(*body);
            NowRigid = nullptr;
            rigid = nullptr;
        }
    }

    // The countdown cancelled at the start begins anew for a part that is still off the car. A
    // part that is inactive, itself or through a parent, gets none.
    if (state.Broken && go->ActiveInHierarchy()) {
        if (lifetime == nullptr) {
            lifetime = go->AddComponent<WaitingDestroy>();
        }
        lifetime->DestroyDetachedPart(car.Get());
    }
}
