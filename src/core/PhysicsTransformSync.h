#pragma once

#include "platform/core/Math.h"

namespace ob {
class Transform;
}

// Lazy syncing of transforms that code moved directly (doors, replay playback, map preparation,
// rotating props) into the physics world, once, before the next physics query. Main thread only.
class PhysicsTransformSync {
public:
    // Records that transforms of physics objects were moved outside physics.
    static void MarkDirty();
    // Call before a ray cast, sweep or overlap query. With a change pending: clears it and, unless
    // physics syncs transforms by itself (or no engine runs), syncs them all now and returns true.
    // Otherwise false.
    static bool BeforeQuery();
    // Moves and turns `target`, gives every rigid body under it (inactive ones included) the pose of
    // its own transform, and marks a change pending. Moves a whole car at once.
    static void SetHierarchyPose(ob::Transform& target, const ob::Vector3& position, const ob::Quaternion& rotation);
    // Clears the pending change.
    static void ResetSession();
    static bool HasPendingChanges();

    PhysicsTransformSync() = delete;
};
