/*
 * Turns a part's remaining strength into physical results: it hangs loose on its joint, or comes
 * off and flies away as debris. DamageParts is the way in; it updates the look, frees extra meshes
 * and then runs either the detach or the loosen steps. Those share the joint, the rigid body and
 * the flags loosed and broken, and the joint may first have to be built from stored settings. A
 * part can also pull a linked part along with it. Work that has to wait, such as late colliders
 * and temporary layers, runs in the routines at the end.
 */
#include "damage/Tavik_DetachablePart.h"

#include "damage/CloseOpenSysytem.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleImpactMath.h"
#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <algorithm>

namespace {

// Gives zero instead of dividing by a tiny length, which would produce huge or undefined values in
// a velocity. A vector (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8); two equal positions give
// zero and so no push.
ob::Vector3 UnitOrZero(const ob::Vector3& v) {
    const float length = glm::length(v);
    return length < Tavik_DetachablePart::NoDirectionLength ? ob::Vector3(0.0f) : v / length;
}

} // namespace

// ---- joint handling ----

void Tavik_DetachablePart::LockParts() {
    // Store has to come before Lock: it keeps the joint's free settings, which Lock is about to
    // overwrite and UnlockJoint later needs for Restore.
    if (ob::ConfigurableJoint* j = detachableJoint.joint.Get()) {
        detachableJoint.Store(*j);
        DetachableJoint::Lock(*j);
    }
}

void Tavik_DetachablePart::UnlockJoint() {
    // Parts that use a joint only on demand may have none yet. ReturnJoint can also leave without
    // making one, so the pointer is read after it and tested again.
    if (useJointOnlyIfNeed && !detachableJoint.joint) {
        ReturnJoint();
    }
    ob::ConfigurableJoint* j = detachableJoint.joint.Get();
    // A joint with no connected body would hold the part to a fixed point in the world. It is tied
    // to the linked part's body when there is one; the part itself is ruled out as its own
    // partner.
    if (j != nullptr && j->GetConnectedBody() == nullptr && loosehOtherIfthis.Enable) {
        Tavik_DetachablePart* other = loosehOtherIfthis.OtherObject.Get();
        if (other != nullptr && other != this) {
            if (ob::Rigidbody* otherBody = other->GetGameObject()->GetComponent<ob::Rigidbody>()) {
                j->SetConnectedBody(otherBody);
            }
        }
    }
    if (j != nullptr && isBreakable) {
        detachableJoint.Restore(*j);
    }
}

// Builds the body and joint from the stored settings object. If either the object or its joint is
// gone, nothing changes, so callers must test the joint afterwards.
void Tavik_DetachablePart::ReturnJoint() {
    ob::GameObject* settings = tempGameobj.Get();
    ob::ConfigurableJoint* settingsJoint = tempJoint.Get();
    if (settings == nullptr || settingsJoint == nullptr) {
        return;
    }
    ob::GameObject* go = GetGameObject();
    ob::Rigidbody* body = go->GetComponent<ob::Rigidbody>();
    // The body comes first because a joint needs one on its own object. An existing body is
    // reused, and a settings object without a body leads to one with default values.
    if (body == nullptr) {
        if (ob::Rigidbody* settingsBody = settings->GetComponent<ob::Rigidbody>()) {
            body = go->AddComponent<ob::Rigidbody>(*settingsBody);
        } else {
            body = go->AddComponent<ob::Rigidbody>();
        }
    }
    NowRigid = body;
    body->SetIsKinematic(false);
    // The new body starts with the car's velocity at the part's position, rotation included.
    // Starting at rest, it would be jerked along by the joint on a moving car.
    if (Tavik_CarControllerV3* owner = car.Get(); owner != nullptr && owner->rigid) {
        body->SetVelocity(owner->rigid->GetPointVelocity(GetTransform()->GetPosition()));
    }
    ob::ConfigurableJoint* made = go->AddComponent<ob::ConfigurableJoint>(*settingsJoint);
    detachableJoint.joint = made;
    joint = made;
    rigid = body;
    detachableJoint.Restore(*made);
}

// ---- the damage pass ----

void Tavik_DetachablePart::DamageParts() {
    // A detached part takes no further damage steps, which also keeps DetachSteps from launching
    // it a second time.
    if (broken) {
        return;
    }
    if (changerTexture.isChangeTexture) {
        CheckTextures();
    }
    if (changerMaterials.ChangerMaterial) {
        MaterialChange();
    }
    if (otherMeshs.isOtherRigidIfBreak) {
        BreakOtherMeshes();
    }
    // The detach point is tested first, so it wins where both thresholds are met. With loosePoint
    // 50 and detachPoint 20, a strength of 60 does neither, 35 loosens and 20 detaches. One hard
    // hit from 60 to 10 goes straight to detaching, and loosed stays false.
    if (strength <= static_cast<float>(detachPoint)) {
        DetachSteps();
    } else if (strength <= static_cast<float>(loosePoint)) {
        LoosenSteps();
    }
}

// Enables the collider that was held back until needed. With ChangeBoxColTOMesh that is the box,
// which DetachSteps later exchanges for the mesh collider.
void Tavik_DetachablePart::EnableHeldCollider() {
    if (ChangeBoxColTOMesh) {
        if (tempBoxCol) {
            tempBoxCol->SetEnabled(true);
        }
    } else if (tempMeshCol) {
        tempMeshCol->SetEnabled(true);
    }
}

void Tavik_DetachablePart::LoosenSteps() {
    if (useJointOnlyIfNeed && !detachableJoint.joint) {
        ReturnJoint();
    }
    if (useMeshOnlyIfNeed && isBreakable) {
        EnableHeldCollider();
    }
    UnlockJoint();
    // The door is told after UnlockJoint, so the limits it receives are those of the freed joint
    // and not the locked ones.
    if (CloseOpenSysytem* door = openSystem.Get()) {
        if (ob::ConfigurableJoint* j = detachableJoint.joint.Get()) {
            door->BeenOpen(j->GetLowAngularXLimit(), j->GetHighAngularXLimit(), j);
        }
    }
    // The steps above repeat at each damage pass in the loose range; what follows happens once.
    if (loosed) {
        return;
    }
    // Set before the linked part is damaged, because two parts may name each other. A loosens B, B
    // then finds A already loosed and stops, where a later assignment would let the calls go round
    // without end.
    loosed = true;
    Tavik_DetachablePart* other = loosehOtherIfthis.Enable ? loosehOtherIfthis.OtherObject.Get() : nullptr;
    if (other != nullptr && other != this && !other->loosed && !other->broken &&
        glm::distance(ImpactPosition(), other->ImpactPosition()) <= VehicleImpactMath::AttachmentRadius) {
        // The linked part is brought exactly to its own loosePoint, which its DamageParts counts
        // as reached. It is left alone when its impact position lies beyond AttachmentRadius.
        other->strength = static_cast<float>(other->loosePoint);
        other->DamageParts();
    }
}

void Tavik_DetachablePart::DetachSteps() {
    ob::GameObject* go = GetGameObject();
    if (useJointOnlyIfNeed) {
        if (!detachableJoint.joint) {
            ReturnJoint();
        }
    } else if (ob::Rigidbody* body = rigid.Get(); body != nullptr && startRigidMass != 0.0f) {
        // The starting mass is put back first, and changeRigidMassDetach replaces it below if
        // positive. With 12 and 5 the part ends at 5; with 12 and 0 it stays at 12.
        body->SetMass(startRigidMass);
    }
    if (useMeshOnlyIfNeed && isDetachable) {
        EnableHeldCollider();
    }
    if (otherMeshs.useMeshOnlyIfNeed) {
        // Stops at the shorter of the two lists, so meshes without a held collider are passed
        // over.
        for (size_t i = 0; i < otherMeshs.MeshList.size() && i < tempMeshColOther.size(); ++i) {
            if (tempMeshColOther[i]) {
                tempMeshColOther[i]->SetEnabled(true);
            }
        }
    }
    if (UpdateMeshIfDetach) {
        StartRoutine(UpdateMesh(MeshRefreshDelay, go->GetComponent<ob::MeshCollider>()));
    }
    if (DetachOtherIfthis.Enable) {
        Tavik_DetachablePart* other = DetachOtherIfthis.OtherObject.Get();
        if (other != nullptr && other != this) {
            // Only the values are set. The linked part comes off when its own DamageParts next
            // runs, not inside this call.
            other->strength = 0.0f;
            other->lastDamage = lastDamage;
        }
    }
    if (CloseOpenSysytem* door = openSystem.Get()) {
        // The door component goes, not the part: the part is about to fly off as debris.
        if (Tavik_ReplayHooks::Retained(*go)) {
            door->SetEnabled(false);
        } else {
            ob::Destroy(door);
            openSystem = nullptr;
        }
    }
    // Read only now, since ReturnJoint above may have just created the body.
    ob::Rigidbody* body = Body();
    if (body != nullptr && changeRigidMassDetach > 0.0f) {
        body->SetMass(changeRigidMassDetach);
    }
    // Both flags together free the ignored pairs at once (below), so the half-second routine that
    // would free them later has nothing left to do.
    if (DisableIgnoreColliderWhenDetach && !IgnoreOnlyThisCol03f && !IgnoreCollider.empty()) {
        StartRoutine(DisableWhenDetachColliders(IgnoreColliderDelay));
    }
    if (IgnoreAllTavikLayerAfterDetachSec > 0.0f) {
        StartRoutine(WaitForLayer(IgnoreAllTavikLayerAfterDetachSec));
    }
    if (changelayerAfretDetach >= 0) {
        go->SetLayer(changelayerAfretDetach);
    }
    if (IgnoreOnlyThisCol03f) {
        IgnoreColliders(meshcol.Get(), false);
    }
    if (body != nullptr) {
        body->SetUseGravity(true);
    }
    // This block needs both a joint and isDetachable. Without them broken stays false, and the
    // part keeps its parent and gets no launch.
    if (ob::ConfigurableJoint* j = detachableJoint.joint.Get(); j != nullptr && isDetachable) {
        broken = true;
        // At once: a deferred removal would hold the debris to the car for the rest of the frame.
        ob::DestroyImmediate(j);
        detachableJoint.joint = nullptr;
        // The world position is kept while the parent is dropped, so the part does not jump.
        // DebrisLaunch relies on that position to find the direction away from the car.
        GetTransform()->SetParent(nullptr, true);
        Tavik_CarControllerV3* owner = car.Get();
        if (owner != nullptr) {
            owner->RefreshWheelCollisionPairs(*go);
        }
        auto* lifetime = go->GetComponent<WaitingDestroy>();
        if (lifetime == nullptr) {
            lifetime = go->AddComponent<WaitingDestroy>();
        }
        lifetime->DestroyDetachedPart(owner);
        // The box gives way to the mesh collider before ResetCenterOfMass, because the centre is
        // worked out from the colliders in use.
        if (ChangeBoxColTOMesh) {
            if (box) {
                box->SetEnabled(false);
            }
            if (meshcol) {
                meshcol->SetEnabled(true);
            }
        }
        if (body != nullptr) {
            body->ResetCenterOfMass();
        }
        if (onMeshAfter1sec) {
            StartRoutine(WaitForOnColider(MeshRefreshDelay, meshcol.Get()));
        }
        if (IgnoreCollisionOtherCars1Sec) {
            StartRoutine(IngoreCollisionAllCars(nullptr));
        }
        DebrisLaunch();
        // With UpdateMeshIfDetach the routine started above rebuilds the collider after its delay,
        // so it is not rebuilt here as well.
        if (!UpdateMeshIfDetach) {
            RefreshCollider(meshcol.Get());
        }
    }
    ApplyDetachedBackFaces();
    // Emitted last, so listeners find the joint, parent, velocity and look already changed.
    onDetach.Emit();
}

// Needs the body, the car and its damage component; without one of them the velocity is left as it
// is. The part first takes the car's speed from before the impact, and the extra push is optional.
void Tavik_DetachablePart::DebrisLaunch() {
    ob::Rigidbody* body = Body();
    Tavik_CarControllerV3* owner = car.Get();
    Tavik_CarDamage* damage = CarDamage();
    if (body == nullptr || owner == nullptr || damage == nullptr) {
        return;
    }
    body->SetIsKinematic(false);
    body->SetVelocity(damage->PreImpactVelocity);
    const ob::Vector3 away = UnitOrZero(GetTransform()->GetPosition() - owner->GetTransform()->GetPosition());
    // The direction out from the car is bent towards the impact by ImpactDirectionShare and
    // brought back to length one, so the mix changes the direction and not the speed. If the two
    // cancel out, the push is zero.
    const ob::Vector3 push = UnitOrZero(away + ImpactDirectionShare * impactDirection);
    if (addForceAfterDam) {
        // Grows with the car's speed up to a ceiling: 30 metres per second with a scale of 0.5
        // gives 15, and a maximumDebrisSpeed of 10 cuts that to 10. VelocityChange applies it
        // regardless of mass.
        const float speed = std::min(damage->maximumDebrisSpeed,
                                     speedcar / Tavik_CarDamage::KmhPerMetrePerSecond * damage->debrisVelocityScale);
        body->AddForce(push * speed, ob::ForceMode::VelocityChange);
        // The spin axis is at right angles to both up and the push, so the piece tumbles along its
        // path. A push straight up or down gives no spin.
        body->AddTorque(glm::cross(ob::Vec3::Up(), push) * speed * SpinPerPush, ob::ForceMode::VelocityChange);
    }
}

// Frees the extra meshes once, at the loose or the detach threshold as whenOtherBrake chooses. It
// runs before the part's own steps in DamageParts, so the pieces can leave while the part still
// holds.
void Tavik_DetachablePart::BreakOtherMeshes() {
    const float point = otherMeshs.whenOtherBrake == WhenOtherMeshBrake::Breakable ? static_cast<float>(loosePoint)
                                                                                   : static_cast<float>(detachPoint);
    if (brakeOtherMesh || strength > point) {
        return;
    }
    Tavik_CarControllerV3* owner = car.Get();
    Tavik_CarDamage* damage = CarDamage();
    for (const auto& renderer : otherMeshs.MeshList) {
        if (!renderer) {
            continue;
        }
        // Set at the first live renderer and not before the loop, so a list with none leaves the
        // method free to try again.
        brakeOtherMesh = true;
        ob::GameObject* piece = renderer->GetGameObject();
        ob::Rigidbody* body = piece->GetComponent<ob::Rigidbody>();
        if (body == nullptr) {
            body = piece->AddComponent<ob::Rigidbody>();
        }
        auto* pieceCollider = piece->GetComponent<ob::MeshCollider>();
        if (otherMeshs.useIgnoreMesh && !IgnoreCollider.empty()) {
            meshcol = pieceCollider;
            IgnoreColliders(pieceCollider, true);
        }
        if (body == nullptr) {
            continue;
        }
        body->SetMass(OtherMeshMass);
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        body->SetCollisionDetectionMode(ob::CollisionDetectionMode::ContinuousDynamic);
        body->SetDrag(OtherMeshDamping);
        body->SetAngularDrag(OtherMeshDamping);
        piece->GetTransform()->SetParent(nullptr, true);
        if (owner != nullptr) {
            // Asked for after the piece has left its parent, so the car works out its wheel pairs
            // with the piece already off.
            owner->RefreshWheelCollisionPairs();
            if (damage != nullptr) {
                body->SetVelocity(damage->PreImpactVelocity);
                const float speed =
                    std::min(damage->maximumDebrisSpeed,
                             speedcar / Tavik_CarDamage::KmhPerMetrePerSecond * damage->debrisVelocityScale);
                // Pieces fly straight out from the car under the same speed ceiling as the part,
                // but without a share of the impact direction and without spin.
                const ob::Vector3 away =
                    UnitOrZero(piece->GetTransform()->GetPosition() - owner->GetTransform()->GetPosition());
                body->AddForce(away * speed, ob::ForceMode::VelocityChange);
            }
        }
        if (changelayerAfretDetach >= 0) {
            piece->SetLayer(changelayerAfretDetach);
        }
        RefreshCollider(pieceCollider);
        auto* lifetime = piece->GetComponent<WaitingDestroy>();
        if (lifetime == nullptr) {
            lifetime = piece->AddComponent<WaitingDestroy>();
        }
        lifetime->DestroyDetachedPart(owner);
        if (pieceCollider != nullptr) {
            if (otherMeshs.onMeshAfter1sec) {
                // The collider stays off for the set time, which lets the piece get clear of the
                // car before it can touch anything.
                pieceCollider->SetEnabled(false);
                StartRoutine(WaitForOnColider(otherMeshs.time, pieceCollider));
            } else {
                pieceCollider->SetEnabled(true);
            }
        }
        if (IgnoreCollisionOtherCars1Sec) {
            StartRoutine(IngoreCollisionAllCars(piece));
        }
        if (otherMeshs.DestroyScriptAfterDam) {
            StartRoutine(DestroyScript(ScriptRemovalDelay));
        }
    }
}

// A collider without a mesh is passed over, so callers may hand in whatever they hold, null
// included.
void Tavik_DetachablePart::RefreshCollider(ob::MeshCollider* meshCollider) {
    if (meshCollider != nullptr && meshCollider->GetMesh()) {
        meshCollider->RebuildMesh();
    }
}

// ---- routines ----

ob::Routine Tavik_DetachablePart::UpdateForceAfterFrame() {
    // The break force is updated after the next physics step, not in the frame that starts the
    // routine.
    co_await ob::WaitFixedStep{};
    UpdateBreakForce();
}

// The collider is held as a Ref, taken by value, because it may be destroyed during the wait; Get
// then gives null and nothing is rebuilt. The routines below use the same pattern.
ob::Routine Tavik_DetachablePart::UpdateMesh(float wait, ob::Ref<ob::MeshCollider> meshCollider) {
    co_await ob::WaitSeconds{wait};
    RefreshCollider(meshCollider.Get());
}

ob::Routine Tavik_DetachablePart::WaitForOnColider(float wait, ob::Ref<ob::Collider> collider) {
    co_await ob::WaitSeconds{wait};
    if (ob::Collider* c = collider.Get()) {
        c->SetEnabled(true);
    }
}

ob::Routine Tavik_DetachablePart::IngoreCollisionAllCars(ob::Ref<ob::GameObject> object) {
    // A null object stands for the part itself. The target is settled before the wait and looked
    // up again after it, so an object destroyed in between is left alone.
    ob::Ref<ob::GameObject> target = object ? object : ob::Ref<ob::GameObject>(GetGameObject());
    if (ob::GameObject* go = target.Get()) {
        go->SetLayer(NoCarContactLayer);
    }
    co_await ob::WaitSeconds{NoCarContactSeconds};
    if (ob::GameObject* go = target.Get()) {
        go->SetLayer(PartLayer);
    }
}

ob::Routine Tavik_DetachablePart::WaitForLayer(float wait) {
    ob::Ref<ob::GameObject> target = meshcol ? ob::Ref<ob::GameObject>(meshcol->GetGameObject()) : nullptr;
    if (ob::GameObject* go = target.Get()) {
        go->SetLayer(NoVehicleLayer);
    }
    // A wait of KeepLayerSeconds or more means for good: the routine ends here and the layer is
    // not changed back.
    if (wait >= KeepLayerSeconds) {
        co_return;
    }
    co_await ob::WaitSeconds{wait};
    if (ob::GameObject* go = target.Get()) {
        // The layer set is PartLayer, whatever the object had before the wait.
        go->SetLayer(PartLayer);
    }
}

// Contacts with the listed colliders are ignored for the wait and then allowed again. meshcol is
// read anew after the wait, so the second call works on the collider held at that time.
ob::Routine Tavik_DetachablePart::DisableWhenDetachColliders(float wait) {
    IgnoreColliders(meshcol.Get(), true);
    co_await ob::WaitSeconds{wait};
    IgnoreColliders(meshcol.Get(), false);
}

ob::Routine Tavik_DetachablePart::DestroyScript(float wait) {
    co_await ob::WaitSeconds{wait};
    // Removes this component and leaves its object in the scene. If the replay store retains the
    // object, the component is only switched off, so that it is still there for a replay.
    if (Tavik_ReplayHooks::Retained(*GetGameObject())) {
        SetEnabled(false);
    } else {
        ob::Destroy(this);
    }
}
