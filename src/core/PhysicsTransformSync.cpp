/*
 * Gathers direct transform moves behind one flag: MarkDirty raises it, and the next BeforeQuery
 * lowers it and syncs at most once, however many moves came before.
 */
#include "core/PhysicsTransformSync.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

namespace {
bool pendingChanges = false;
} // namespace

void PhysicsTransformSync::MarkDirty() { pendingChanges = true; }

bool PhysicsTransformSync::BeforeQuery() {
    if (!pendingChanges) {
        return false;
    }
    // Cleared ahead of the checks below, so the mark is used up even when no sync follows.
    pendingChanges = false;
    // Without a running engine there is no physics world to push the transforms into.
    if (!ob::Engine::HasInstance() || ob::Physics::AutoSyncTransforms()) {
        return false;
    }
    ob::Physics::SyncTransforms();
    return true;
}

void PhysicsTransformSync::SetHierarchyPose(ob::Transform& target, const ob::Vector3& position,
                                            const ob::Quaternion& rotation) {
    target.SetPositionAndRotation(position, rotation);
    // Runs after the target has moved, because each body copies the world pose its transform has
    // under the new parent pose.
    for (ob::Rigidbody* body : target.GetGameObject()->GetComponentsInChildren<ob::Rigidbody>(true)) {
        body->SetPosition(body->GetTransform()->GetPosition());
        body->SetRotation(body->GetTransform()->GetRotation());
    }
    MarkDirty();
}

void PhysicsTransformSync::ResetSession() { pendingChanges = false; }

bool PhysicsTransformSync::HasPendingChanges() { return pendingChanges; }
