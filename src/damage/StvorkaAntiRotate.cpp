/*
 * Probes below a loose door leaf and closes the door when ground comes within reach. Start finds
 * the leaf's part and its partner and tags the leaves. FixedUpdate reads the part's loosed and
 * broken flags, so the probe runs only between working loose and coming off.
 */
#include "damage/StvorkaAntiRotate.h"

#include "damage/Tavik_DetachablePart.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"

void StvorkaAntiRotate::Start() {
    ob::GameObject* go = GetGameObject();
    detach = go->GetComponent<Tavik_DetachablePart>();
    if (!detach) {
        // Nothing tells this leaf when it hangs loose.
        SetEnabled(false);
        return;
    }
    if (Tavik_DetachablePart* other = detach->loosehOtherIfthis.OtherObject.Get()) {
        otherRotate = other->GetGameObject();
        otherRotate->SetTag(DoorTag);
    }
    go->SetTag(DoorTag);
}

void StvorkaAntiRotate::FixedUpdate() {
    const Tavik_DetachablePart* part = detach.Get();
    if (part == nullptr || !part->loosed || part->broken) {
        return;
    }
    PhysicsTransformSync::BeforeQuery();
    ob::Transform* t = GetTransform();
    const ob::Vector3 origin = t->GetPosition() - t->Forward() * ProbeBehind;
    ob::RaycastHit hit;
    // With the default 1.2 m, ground 1.1 m below the start of the ray triggers the guard and
    // ground at 1.3 m does not.
    if (!ob::Physics::Raycast(origin, ob::Vector3(0.0f, -1.0f, 0.0f), hit, raycastDistance,
                              ob::LayerMask::Of(GroundLayer))) {
        return;
    }
    ob::Transform* hitTransform = hit.GetTransform();
    if (hitTransform != nullptr && hitTransform->GetGameObject()->CompareTag(DoorTag)) {
        return;
    }
    if (ob::GameObject* other = otherRotate.Get()) {
        other->GetTransform()->SetLocalRotation(ob::Quat::Identity());
    }
    // The pose is relative to the parent, so the car's heading does not matter.
    t->SetLocalRotation(ob::Quat::Identity());
    PhysicsTransformSync::MarkDirty();
}
