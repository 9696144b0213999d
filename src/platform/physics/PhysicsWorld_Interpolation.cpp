/*
 * Writes a pose blended between the last two physics poses onto the transforms of smoothed bodies,
 * and puts the physics poses back before OnAfterFixedSteps flushes. OnAfterFixedSteps drives it:
 * restore, flush, then blend again in FixedUpdate mode. Both passes call TrackSyncedTransforms
 * before they write a transform and KeepTrackedInSync afterwards; the two share scratch lists, so
 * that these writes are not taken for moves by game code. interpolatedAny tells whether blended
 * poses are on the transforms.
 */
#include "platform/core/Transform.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

namespace ob {

using namespace detail;

namespace {

bool Smooths(const BodyRecord& body) {
    return body.rb->GetInterpolation() == RigidbodyInterpolation::Interpolate && !body.kinematicInWorld &&
           body.body->getActivationState() != ISLAND_SLEEPING;
}

} // namespace

void PhysicsWorld::OnAfterFixedSteps() {
    RestoreTransforms();
    Flush();
    if (simulationMode == SimulationMode::FixedUpdate) {
        InterpolateTransforms();
    }
}

void PhysicsWorld::TrackSyncedTransforms() {
    syncedScratch.clear();
    bodySyncedScratch.assign(bodyOrder.size(), 0);
    auto track = [this](uint64_t& version, const Transform* transform) {
        if (transform->PoseVersion() != version) {
            return false;
        }
        // Keeps a pointer into the record, so no listed record may be freed or moved until
        // KeepTrackedInSync has written through it.
        syncedScratch.emplace_back(&version, transform);
        return true;
    };
    for (size_t i = 0; i < bodyOrder.size(); ++i) {
        BodyRecord& body = *bodyOrder[i];
        if (!body.inWorld || body.rb == nullptr) {
            continue;
        }
        bodySyncedScratch[i] = track(body.poseVersion, body.transform) ? 1 : 0;
        // Removed colliders wait for the next flush; their transforms may be gone.
        for (ColliderRecord* collider : body.solids) {
            if (collider->collider != nullptr) {
                track(collider->poseVersion, collider->transform);
            }
        }
        for (ColliderRecord* collider : body.triggers) {
            if (collider->collider != nullptr) {
                track(collider->poseVersion, collider->transform);
            }
        }
    }
}

// Only transforms that were in sync before the writes are listed, so one that game code moved
// keeps its old version and still reads as changed afterwards.
void PhysicsWorld::KeepTrackedInSync() {
    for (auto& [version, transform] : syncedScratch) {
        *version = transform->PoseVersion();
    }
    syncedScratch.clear();
}

void PhysicsWorld::InterpolateTransforms() {
    if (interpolatedAny || delivering || stepping) {
        return;
    }
    bool wanted = false;
    for (const BodyRecord* body : bodyOrder) {
        if (body->inWorld && body->rb != nullptr && Smooths(*body)) {
            wanted = true;
            break;
        }
    }
    if (!wanted) {
        return;
    }
    float alpha = InterpolationAlpha();
    TrackSyncedTransforms();
    // Parents first (bodyOrder), so that a nested body is placed in its parent's smoothed frame.
    for (size_t i = 0; i < bodyOrder.size(); ++i) {
        BodyRecord& body = *bodyOrder[i];
        // A transform out of sync was moved by code since the last step: that move waits for the sync.
        if (bodySyncedScratch[i] == 0 || !Smooths(body)) {
            continue;
        }
        const Pose& before = body.previousPose;
        const Pose& last = body.currentPose;
        // With alpha 0.25, an x of 2 before and 4 last is shown at 2.5; previousPose and
        // currentPose stay as they are.
        body.renderPose = {glm::mix(before.position, last.position, alpha),
                           Quat::Slerp(before.rotation, last.rotation, alpha)};
        body.transform->SetPositionAndRotation(body.renderPose.position, body.renderPose.rotation);
        body.interpolated = true;
        interpolatedAny = true;
    }
    KeepTrackedInSync();
}

void PhysicsWorld::RestoreTransforms() {
    if (!interpolatedAny) {
        return;
    }
    interpolatedAny = false;
    TrackSyncedTransforms();
    for (size_t i = 0; i < bodyOrder.size(); ++i) {
        BodyRecord& body = *bodyOrder[i];
        if (!body.interpolated) {
            continue;
        }
        // The flag, not Smooths, picks the bodies to restore, so a body that fell asleep or had
        // smoothing switched off since the blend still gets its physics pose back.
        body.interpolated = false;
        // Out of sync: game code moved it after the render write, and that pose wins.
        if (bodySyncedScratch[i] == 0) {
            continue;
        }
        Pose pose = BodyObjectPose(body);
        body.transform->SetPositionAndRotation(pose.position, pose.rotation);
    }
    KeepTrackedInSync();
}

} // namespace ob
