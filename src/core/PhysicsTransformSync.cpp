#include "core/PhysicsTransformSync.h"

#include "core/PhysicsBridge.h"
#include "platform/core/Transform.h"

namespace {
bool pendingChanges = false;
} // namespace

void PhysicsTransformSync::MarkDirty() { pendingChanges = true; }

bool PhysicsTransformSync::BeforeQuery() {
    if (!pendingChanges) {
        return false;
    }
    pendingChanges = false;
    const PhysicsBridge& physics = PhysicsBridge::Current();
    if (physics.autoSyncTransforms && physics.autoSyncTransforms()) {
        return false;
    }
    if (physics.syncTransforms) {
        physics.syncTransforms();
    }
    return true;
}

void PhysicsTransformSync::SetHierarchyPose(ob::Transform& target, const ob::Vector3& position,
                                            const ob::Quaternion& rotation) {
    target.SetPositionAndRotation(position, rotation);
    if (const auto& place = PhysicsBridge::Current().placeBodies) {
        place(target);
    }
    MarkDirty();
}

void PhysicsTransformSync::ResetSession() { pendingChanges = false; }

bool PhysicsTransformSync::HasPendingChanges() { return pendingChanges; }
