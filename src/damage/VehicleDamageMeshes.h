#pragma once

#include "damage/DamageGeometry.h"
#include "damage/VehicleDeformationOperation.h"
#include "platform/core/Signal.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace ob {
class GameObject;
class MeshCollider;
class MeshFilter;
} // namespace ob

// What one impact (or one bite of crushing) asks of every damage mesh of a car.
struct DamageDeformationRequest {
    // Contact points and push directions, world space; the first `count` are used.
    std::span<const ob::Vector3> points;
    std::span<const ob::Vector3> normals;
    int count = 0;
    float radius = 0.0f;
    float depth = 0.0f;
    // End-compression share of the impact (0 for most); a mesh is always reached when above 0.
    float deepCompression = 0.0f;
    // The car's largest vertex displacement (m), raised by end compression.
    float maximumCrush = 1.5f;
    // The player's damage setting, -30..30.
    int damageSetting = 0;
    // The impact's first point in body space: it tells the front from the rear.
    ob::Vector3 firstBodyPoint{0.0f};
};

// The deformable meshes of one car: run-time copies of its shown and colliding meshes, deformed by
// impacts, uploaded to the renderer and the collision shapes, and repaired back to the original.
// The car's root transform gives body space. Main thread only; not copyable (it hands out pointers
// to its geometry).
class VehicleDamageMeshes {
public:
    // A dashboard piece whose mesh moved further than this (m) is crumpled past showing.
    static constexpr float DashboardHideDisplacement = 0.2f;

    explicit VehicleDamageMeshes(ob::Transform& carRoot);
    VehicleDamageMeshes(const VehicleDamageMeshes&) = delete;
    VehicleDamageMeshes& operator=(const VehicleDamageMeshes&) = delete;

    // Every damage mesh, in creation order.
    std::vector<std::unique_ptr<DamageGeometry>> damageGeometry;
    // The undeformed body's bounds in body space (MeasureBodyBounds).
    ob::Bounds originalBodyBounds;
    // Change revision per damage mesh (0 until its first upload, +1 per upload) and the asset mesh
    // each copy was made from.
    std::unordered_map<const ob::Mesh*, int32_t> replayMeshRevisions;
    std::unordered_map<const ob::Mesh*, std::shared_ptr<ob::Mesh>> replayMeshSources;
    // Collision-mesh rebuilds so far.
    int32_t ColliderRebuildCount = 0;
    // Objects a crash hid (dashboard pieces, the steering wheel), in the order hidden; a repair
    // shows them again.
    std::vector<ob::Ref<ob::GameObject>> HiddenByDamage;

    // Raised after every deformation step that changed a damage mesh, and for every mesh a repair
    // restores (with a reset step): the damage mesh, its original vertices, the step as applied, and
    // whether the mesh is shown (its normals follow). The step is a value a subscriber may keep.
    ob::Signal<const std::shared_ptr<ob::Mesh>&, const std::vector<ob::Vector3>&, const VehicleDeformationOperation&,
               bool>
        ReplayDeformed;

    // A new damage mesh for `target`: a dynamic copy of `source` named "<source> (vehicle damage)",
    // registered with the target's VehicleRuntimeMeshOwner (added when missing).
    DamageGeometry& CreateDamageGeometry(ob::Transform& target, const std::shared_ptr<ob::Mesh>& source);
    // Makes the filter's mesh a damage mesh and has the filter show the copy; the existing geometry
    // when the filter already has one; null for a filter without a mesh.
    DamageGeometry* AddMeshFilter(ob::MeshFilter& filter);
    // Makes the collider's mesh a damage mesh: it joins the geometry of a filter on the same object
    // made from the same shape, else gets one of its own. Null for triggers, objects tagged
    // "NoDeformate" and colliders without triangles; the existing geometry for a known collider.
    DamageGeometry* AddMeshCollider(ob::MeshCollider& collider);
    DamageGeometry* FindVisual(const ob::MeshFilter& filter) const;
    DamageGeometry* FindCollider(const ob::MeshCollider& collider) const;

    // Sets originalBodyBounds to the box, in body space, around every geometry's LocalBounds.
    void MeasureBodyBounds();
    // The largest vertex count of the damage meshes (for scratch arrays that copy one).
    size_t LargestVertexCount() const;

    // The geometry can still be deformed: its object and mesh exist, it is inside the car and its
    // detachable part (if any) has not come off.
    bool IsLive(const DamageGeometry& geometry) const;
    // The geometry belongs to a detachable part that came off.
    static bool PartBroken(const DamageGeometry& geometry);
    // Some point lies within `radius` of the geometry's bounds.
    bool Reaches(const DamageGeometry& geometry, std::span<const ob::Vector3> points, int count, float radius) const;
    // The deformation step of one mesh for a request, with the car's and the mesh's current poses.
    VehicleDeformationOperation BuildOperation(const DamageGeometry& geometry,
                                               const DamageDeformationRequest& request) const;
    // Deforms one live mesh the request reaches: applies its step to the working vertices and, when
    // something moved, raises ReplayDeformed and marks the geometry dirty and damaged. The result is
    // empty (not Changed) for a mesh skipped or not reached.
    VehicleDeformationOperation::Result DeformGeometry(DamageGeometry& geometry,
                                                       const DamageDeformationRequest& request, bool measure);
    // Gives every dirty mesh its working vertices: changed positions, the normals around them (shown
    // meshes), bounds and a partial GPU upload of the changed vertex ranges; a colliding mesh's
    // collision shape is rebuilt from the dented vertices. Dashboard objects ("DashboardObj") whose
    // mesh moved more than 0.2 m are hidden until a repair. Returns the number of collider rebuilds.
    int UploadDamageGeometry();
    // Puts every damaged live mesh back to its original vertices (raising a reset step for each) and
    // marks it for upload; returns how many were restored. Call UploadDamageGeometry after.
    int RestoreOriginalGeometry();
    // Hides an object because a crash wrecked it, to be shown again by the next repair; an object
    // already hidden is left alone (and not shown by the repair).
    void HideForDamage(ob::GameObject& object);
    // Shows again every object a crash hid that still exists; returns how many.
    int ShowHiddenByDamage();

    // The mesh's change revision; 0 for a mesh without one.
    int32_t GetReplayMeshRevision(const ob::Mesh* mesh) const;
    // For a damage mesh never uploaded, the asset mesh it was copied from; otherwise the mesh itself.
    std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const;
    // Gives a colliding geometry's collider the working vertices (cooked into the geometry's own
    // collision mesh, made on first use) and notes `revision` as the one it now shows.
    void UploadCollider(DamageGeometry& geometry, int32_t revision);
    // A collision mesh of the mesh's vertices and the triangles of its triangle submeshes.
    static std::shared_ptr<ob::CollisionMesh> CollisionMeshOf(const ob::Mesh& mesh);

private:
    void UploadMesh(DamageGeometry& geometry);

    ob::Ref<ob::Transform> root;
    std::unordered_map<uint64_t, DamageGeometry*> visualGeometry;
    std::unordered_map<uint64_t, DamageGeometry*> colliderGeometry;
};
