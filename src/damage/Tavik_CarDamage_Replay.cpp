// The car's side of replay: sparks shown by a replay, the hand-back to live physics and the restore
// of recorded meshes onto the live car.

#include "damage/Tavik_CarDamage.h"

#include "damage/VehicleRuntimeMeshOwner.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/ParticleSystem.h"

#include <algorithm>

namespace {

constexpr const char* LogCategory = "Damage";

// The weak handle names the same object as the strong one. Compared by control block, so an
// expired state is never taken for a new object that happens to reuse its address.
bool SameState(const std::weak_ptr<const void>& kept, const std::shared_ptr<const void>& state) {
    return state != nullptr && !kept.owner_before(state) && !state.owner_before(kept);
}

// The mesh a non-damage target shows for a recorded mesh: the copy made for it earlier when it came
// from the same snapshot, else a new copy owned by the target's object.
std::shared_ptr<ob::Mesh> RestoredCopy(const ob::Component& target, const std::shared_ptr<ob::Mesh>& snapshot,
                                       const std::shared_ptr<const void>& snapshotState) {
    VehicleRuntimeMeshOwner& owner = VehicleRuntimeMeshOwner::On(*target.GetGameObject());
    // A geometry state names a mesh that its player keeps rebuilding in place, so the mesh object
    // says nothing about its content then: such a copy is never reused.
    const std::shared_ptr<ob::Mesh> source =
        snapshotState == nullptr || snapshotState.get() == snapshot.get() ? snapshot : nullptr;
    std::shared_ptr<ob::Mesh> mesh;
    if (source != nullptr && owner.TryGetReplayMesh(target, source, mesh)) {
        return mesh;
    }
    mesh = std::make_shared<ob::Mesh>(*snapshot);
    owner.ReplaceReplayMesh(target, mesh, source);
    return mesh;
}

} // namespace

void Tavik_CarDamage::NotifyReplayContactSpark(const DamageContactSpark& spark) {
    // The record usually lives in a recording's spark list, and a handler appending to that list
    // would move it under its own reference.
    const DamageContactSpark copy = spark;
    ReplayContactSpark.Emit(copy);
}

void Tavik_CarDamage::ClearContactSparks() {
    for (const ob::Ref<ob::ParticleSystem>& spark : contactSparkeList) {
        if (ob::ParticleSystem* particles = spark.Get()) {
            particles->Stop(ob::ParticleStopBehavior::StopEmittingAndClear);
            particles->Clear();
        }
    }
}

void Tavik_CarDamage::PrepareReplayHandoff() {
    pendingCrushDepth = 0.0f;
    impactStep = -1.0;
    pendingImpactCount = 0;
    impactPairs.clear();
    CaptureImpactMotion();
    replayDamageResumeFrame = ob::Time::FrameCount() + 1;
}

bool Tavik_CarDamage::RestoreReplayGeometry(DamageGeometry& geometry, const std::shared_ptr<ob::Mesh>& snapshot,
                                            const std::shared_ptr<const void>& snapshotState) {
    if (snapshot == nullptr || geometry.Mesh == nullptr || !meshes) {
        return false;
    }
    const std::shared_ptr<const void> identity =
        snapshotState != nullptr ? snapshotState : std::shared_ptr<const void>(snapshot);
    ob::Mesh& mesh = *geometry.Mesh;
    const int32_t revision = meshes->GetReplayMeshRevision(&mesh);
    if (revision == geometry.ReplayRevision && SameState(geometry.ReplayState, identity)) {
        return true;
    }
    const size_t count = geometry.Original.size();
    if (snapshot->vertices.size() != count) {
        ob::Log::Warning(LogCategory, "recorded mesh '{}' has {} vertices, damage mesh '{}' has {}: not restored",
                         snapshot->name, snapshot->vertices.size(), mesh.name, count);
        return false;
    }
    ReplayGeometryReplaced.Emit(geometry.Mesh);

    // Equal lengths: both copies reuse their arrays.
    geometry.Vertices = snapshot->vertices;
    mesh.vertices = geometry.Vertices;
    if (geometry.Filter) {
        if (snapshot->normals.size() == count) {
            mesh.normals = snapshot->normals;
        } else {
            mesh.RecalculateNormals();
        }
    }
    mesh.MarkVerticesDirty(0, static_cast<int>(count));

    // Displacement in metres, as the dents measure it, so that the dashboard and steering-wheel
    // limits read a restored mesh as they read a dented one.
    const ob::Transform* transform = geometry.Transform.Get();
    const ob::Matrix4x4 toWorld = transform != nullptr ? transform->LocalToWorldMatrix() : ob::Matrix4x4(1.0f);
    float displacement = 0.0f;
    ob::Vector3 lo(0.0f), hi(0.0f);
    for (size_t i = 0; i < count; ++i) {
        const ob::Vector3& v = geometry.Vertices[i];
        displacement =
            std::max(displacement, glm::length(ob::Vector3(toWorld * ob::Vector4(v - geometry.Original[i], 0.0f))));
        lo = i == 0 ? v : glm::min(lo, v);
        hi = i == 0 ? v : glm::max(hi, v);
    }
    // The box of the vertices themselves: a snapshot's stored bounds may predate its last steps, and
    // both culling and the reach test of the next dent need the shape as it is.
    mesh.bounds.SetMinMax(lo, hi);
    geometry.LocalBounds = mesh.bounds;
    geometry.MaximumDisplacement = displacement;
    geometry.Damaged = displacement > 0.0f;
    geometry.Dirty = false;

    geometry.ReplayRevision = revision + 1;
    geometry.ReplayState = identity;
    meshes->replayMeshRevisions[&mesh] = revision + 1;
    return true;
}

bool Tavik_CarDamage::RestoreReplayMesh(ob::MeshFilter& filter, const std::shared_ptr<ob::Mesh>& snapshot,
                                        const std::shared_ptr<const void>& snapshotState) {
    if (snapshot == nullptr) {
        return false;
    }
    if (DamageGeometry* geometry = meshes ? meshes->FindVisual(filter) : nullptr) {
        if (!RestoreReplayGeometry(*geometry, snapshot, snapshotState)) {
            return false;
        }
        if (filter.GetSharedMesh() != geometry->Mesh) {
            filter.SetMesh(geometry->Mesh);
        }
        return true;
    }
    filter.SetMesh(RestoredCopy(filter, snapshot, snapshotState));
    return true;
}

bool Tavik_CarDamage::RestoreReplayCollider(ob::MeshCollider& collider, const std::shared_ptr<ob::Mesh>& snapshot,
                                            const std::shared_ptr<const void>& snapshotState) {
    if (snapshot == nullptr) {
        return false;
    }
    if (DamageGeometry* geometry = meshes ? meshes->FindCollider(collider) : nullptr) {
        if (!RestoreReplayGeometry(*geometry, snapshot, snapshotState)) {
            return false;
        }
        const int32_t revision = meshes->GetReplayMeshRevision(geometry->Mesh.get());
        if (collider.GetMesh() == nullptr || collider.GetMesh() != geometry->ColliderMesh ||
            revision != geometry->ColliderRevision) {
            meshes->UploadCollider(*geometry, revision);
        }
        return true;
    }
    const std::shared_ptr<ob::Mesh> mesh = RestoredCopy(collider, snapshot, snapshotState);
    // Cooking is the costly part: a collider that already collides with this copy's shape keeps it.
    const std::shared_ptr<const ob::CollisionMesh>& shape = collider.GetMesh();
    if (shape == nullptr || shape->positions != mesh->vertices) {
        collider.SetMesh(VehicleDamageMeshes::CollisionMeshOf(*mesh));
    }
    return true;
}
