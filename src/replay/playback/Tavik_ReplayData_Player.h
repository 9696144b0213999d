#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "replay/playback/Tavik_ReplayData_ContactSparkPlayer.h"
#include "replay/playback/Tavik_ReplayData_LivePaint.h"
#include "replay/playback/Tavik_ReplayRig.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ob {
class Behaviour;
class Collider;
class GameObject;
class LODGroup;
class Light;
class Mesh;
class MeshFilter;
class Projector;
class Renderer;
class Rigidbody;
class SkinnedMeshRenderer;
class Transform;
struct CollisionMesh;
} // namespace ob

class Tavik_CarControllerV3;
class Tavik_CarDamage;
class Tavik_RecorderBase;
class Tavik_ReplaySkidmarks;

// The replay of one car track of a recording (the game's `Tavik_ReplayData::Player`; the store's base
// of that name carries what a capture of a replayed car reads). The recording is shown on hidden
// proxies under one root, "Vehicle replay visuals": one proxy renderer per recorded renderer, one
// proxy light per light track, one proxy LOD group per LOD track and the contact sparks. While the
// player lives the live car is frozen and hidden (kinematic bodies, renderers forced off, scripts,
// lights and animators paused, driver input ignored), and moved along the recorded path so that
// cameras and other systems follow it. Dispose puts everything back as it was before the playback.
//
// Several players may freeze one car at once (its own loop and a group replay); each restores what
// it saved, so they must be disposed in reverse order of creation (asserted in debug builds).
// Main thread only.
class Tavik_ReplayData::VehiclePlayer final : public Tavik_ReplayData::Player {
public:
    // A saved local pose of a live transform.
    struct TransformState {
        ob::Ref<ob::Transform> Transform;
        ob::Vector3 Position{0.0f};
        ob::Vector3 Scale{1.0f};
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    // A saved live rigid body.
    struct BodyState {
        ob::Ref<ob::Rigidbody> Body;
        ob::Vector3 Velocity{0.0f};        // m/s
        ob::Vector3 AngularVelocity{0.0f}; // rad/s
        bool Kinematic = false;
        bool Collisions = true;
        ob::RigidbodyInterpolation Interpolation{};
        ob::CollisionDetectionMode Detection{};
    };
    // A saved live renderer's forced-off flag.
    struct RendererState {
        ob::Ref<ob::Renderer> Renderer;
        bool Hidden = false;
    };
    // A saved live collider: its enabled flag and, for a mesh collider, its mesh.
    struct ColliderState {
        bool Enabled = false;
        std::shared_ptr<const ob::CollisionMesh> Mesh;
    };

    // Seals the track's recording, builds the proxies and, when the recorder has a car, freezes it.
    // `recorder` may be null (nothing of a car is frozen or restored). `interruptible`: the car can be
    // hit and handed over mid-playback (its contacts go to the recorder, its live colliders follow
    // the replay).
    VehiclePlayer(std::shared_ptr<Vehicle> track, Tavik_RecorderBase* recorder, bool interruptible);
    // Disposes without preservation when that was not done.
    ~VehiclePlayer() override;
    VehiclePlayer(const VehiclePlayer&) = delete;
    VehiclePlayer& operator=(const VehiclePlayer&) = delete;

    // ---- teardown ----

    // Dispose(false).
    void Dispose() { Dispose(false); }
    // Restores the live car as it was before the playback. With `preserveHandoffResources` the
    // proxy root stays (inactive) and the deformation players stay, for the hand-over to read;
    // ReleaseHandoffResources frees them. A second non-preserving call only releases them.
    void Dispose(bool preserveHandoffResources);
    // Frees what a preserving disposal kept: the deformation players and the proxy root. Any number
    // of calls; the root is destroyed once.
    void ReleaseHandoffResources();
    // Ends the skidmark replay (the car's live marks show again once no replay hides them); once.
    void ReleaseSkidmarkLease();

    // ---- hand-back to live physics ----

    // Overwrites the live car, after a preserving disposal restored its pre-playback state, with
    // what the replay shows at `time`: pose and velocities, inputs, damage, parts, wheels (torn-off
    // ones included), renderers with their dented meshes and restored materials in the current
    // paint, colliders, debris and lights; then releases the hand-over resources. Nothing when the
    // car is gone or the track is empty; a missing part, wheel, renderer, collider, light or debris
    // object skips that entry.
    void CommitToLive(float time);
    // Whether `data`, or depth first a recording it depends on, holds `snapshot` as its copy of
    // `source` at `revision`.
    static bool HasMeshSnapshot(const Tavik_ReplayData* data, const std::shared_ptr<ob::Mesh>& source, int32_t revision,
                                const std::shared_ptr<ob::Mesh>& snapshot);
    // The live mesh `source` already is the recorded `snapshot` (so nothing is to be restored):
    // never with a deformation state, nor for a missing live mesh.
    bool IsMeshSnapshotCurrent(const std::shared_ptr<ob::Mesh>& source, const std::shared_ptr<ob::Mesh>& snapshot,
                               const Tavik_ReplayGeometry::State* geometry) const;
    // Gives live renderer `source` the recorded material list `snapshots` (padded or cut to its
    // length); a slot keeps its live material when that is the snapshot, a current clean copy's
    // source, or has the snapshot's shader and checksum. `paint` (may be null) is carried over.
    void RestoreMaterials(ob::Renderer& source, const ReplayMaterialList& snapshots, LivePaint* paint);

    // ---- loops the car itself played when the recording was made ----

    // The loop recording of the state sample at `time` and its phase there.
    bool TryGetRecordedLoop(float time, std::shared_ptr<Tavik_RecorderRecords::Recorded>& loop, float& phase) const;
    // The phase of `loop` at `time` (blended between the two samples, across the loop's wrap); false
    // when the deciding sample did not play `loop`.
    bool TryGetLoopTime(float time, const std::shared_ptr<Tavik_RecorderRecords::Recorded>& loop, float& phase) const;
    // Whether the car may go back to looping `loop` after a hand-back at `time`: not when it played
    // that loop earlier in the recording and no longer did at `time`.
    bool CanResumeLoop(float time, const std::shared_ptr<Tavik_RecorderRecords::Recorded>& loop) const;
    bool IsDisposed() const { return disposed; }
    bool HandoffRootRetained() const { return handoffRootRetained; }

    // ---- per frame ----

    // Shows the track at playback time `time` (seconds into the recording); `restarted` on the step
    // in which a loop wrapped. Nothing for a track without samples.
    void Apply(float time, bool restarted);
    // Shows or hides the proxies (another recorder took this one over, or gave it back).
    void SetVisible(bool value);
    bool IsVisible() const { return visible; }
    // Copies the car's current paint onto the proxies again; for frames in which the playback clock
    // stands still (stopped time), so a repaint shows at once.
    void RefreshPaint();
    // The mesh a sample shows: `baseline` without a deformation state, else the deformation player's
    // mesh for that state (players made on first use and kept).
    std::shared_ptr<ob::Mesh> ResolveMesh(const std::shared_ptr<ob::Mesh>& baseline,
                                          const Tavik_ReplayGeometry::State* state);
    void DisposeGeometryPlayers();
    // The recorded car pose at `time`, for the collision look-ahead: false when `time` < `fromTime`,
    // the track is empty or a cut lies after `fromTime` up to `time`; else the car's Active flag.
    bool TryPredictionPose(float fromTime, float time, ob::Vector3& position, ob::Quaternion& rotation) const;

    // ---- sampling (also for the hand-over and the capture queries) ----

    // The car pose between two vehicle samples: position and scale by the clamped blend, rotation by
    // `blend`.
    struct CarPose {
        ob::Vector3 Position{0.0f};
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
        ob::Vector3 Scale{1.0f};
    };
    CarPose SampleCarPose(const PlaybackSample& sample) const;
    VisualFrame SampleVisual(const VisualFrame& from, const VisualFrame& to, const PlaybackSample& sample) const;
    Tavik_DetachablePart::ReplayState SamplePart(const Part& part, const PlaybackSample& sample) const;
    WheelFrame SampleWheel(const Wheel& wheel, const PlaybackSample& sample) const;
    static WheelFrame InterpolateWheel(const WheelFrame& a, const WheelFrame& b, float blend);
    void InterpolateWheels(const PlaybackSample& sample);
    DebrisFrame SampleDebris(const Debris& debris, const PlaybackSample& sample) const;
    void RestorePartWorldPose(Tavik_DetachablePart::ReplayState& state, int32_t index, int32_t next, float blend) const;
    void SampleVisualPose(int32_t visual, const VisualFrame& from, const VisualFrame& to, const PlaybackSample& sample,
                          const CarPose& car, ob::Vector3& position, ob::Quaternion& rotation) const;
    void VisualWorldPose(int32_t visual, const VisualFrame& state, int32_t index, ob::Vector3& position,
                         ob::Quaternion& rotation) const;
    void GetVisualPose(int32_t visual, const VisualFrame& from, const VisualFrame& to, float blend, const CarPose& car,
                       ob::Vector3& position, ob::Quaternion& rotation) const;

    // ---- queries of a capture that records the replayed car (false before the first apply) ----

    bool TryGetVisual(const ob::Renderer* live, ob::Renderer*& proxy) const override;
    bool TryGetVisualState(const ob::Renderer* live, VisualFrame& state) const override;
    bool TryGetPartState(const Tavik_DetachablePart* part, Tavik_DetachablePart::ReplayState& state) const override;
    bool TryGetWheelState(const Tavik_WheelCollider* wheel, WheelFrame& state) const override;
    bool TryGetDebrisState(const ob::GameObject* object, DebrisFrame& state) const override;
    bool TryGetColliderState(const ob::Collider* collider, ColliderFrame& state) const override;
    ob::Light* GetLight(ob::Light* live) const override;
    ob::GameObject* GetPartTemplate(const Tavik_DetachablePart* part) const override;
    // The proxy LOD group of a live group; the live group when it is not tracked.
    ob::LODGroup* GetLodGroup(ob::LODGroup* live) const;
    // The pose of a live bone as the last apply showed it (in its rig's space), from the first rig
    // of the track that holds it; false when that rig has no sample after the last applied one.
    bool TryGetBonePose(const ob::Transform* bone, Tavik_ReplayRig::Pose& pose) const;
    // The motion of a live bone's body at the last apply: the state sample's kinematic flag and the
    // velocities blended between the last applied sample and the next.
    bool TryGetBoneMotion(const ob::Transform* bone, Tavik_ReplayRig::Motion& motion) const;

    // ---- properties ----

    Tavik_RecorderBase* Recorder() const;
    Tavik_CarControllerV3* Car() const;
    bool HasDamageBoundary() const { return LastDamageBoundaryTime != -INFINITY; }
    ob::GameObject* Root() const;
    const PlaybackSample& LastSample() const { return lastSample; }
    int32_t LastFrame() const { return lastFrame; }
    float LastBlend() const { return lastBlend; }
    bool Interruptible() const { return interruptible; }
    // The last applied wheel samples, one per wheel track.
    const std::vector<WheelFrame>& CurrentWheels() const { return currentWheels; }
    const ContactSparkPlayer& ContactSparks() const { return *contactSparks; }
    // The skidmark replay; null once released.
    const Tavik_ReplaySkidmarks* Skidmarks() const { return skidmarksDisposed ? nullptr : skidmarks.get(); }
    const std::vector<ob::Ref<ob::Light>>& Lights() const { return lights; }
    const std::vector<ob::Ref<ob::LODGroup>>& Lods() const { return lods; }
    // The proxy bones, one player per rig track.
    const std::vector<std::unique_ptr<Tavik_ReplayRig::Player>>& RigPlayers() const { return rigs; }
    // The state of the live car before the playback (inputs, speed, rpm, damage, engine, ESP).
    const Frame& PreviousCar() const { return previousCar; }
    // The current-paint link of each proxy (null where the live renderer is not painted).
    const std::vector<std::shared_ptr<LivePaint>>& LivePaints() const { return livePaint; }

private:
    void BuildProxies();
    void Freeze();
    void GatherFrozenSets();
    void PauseComponents();
    void RestoreTransforms();
    void ApplyCrashSounds(float time, bool active, bool restarted);
    void ApplyVisuals(const PlaybackSample& sample, bool active, const CarPose& carPose, bool& physicsMoved);
    void ApplyColliders(const PlaybackSample& sample);
    void ApplyLights(const PlaybackSample& sample, bool active, const CarPose& carPose);
    void ApplyPaint(size_t index, bool changedMaterials);
    void BuildLivePaint();
    void CommitParts(const PlaybackSample& sample);
    void CommitWheels();
    void CommitVisuals(const PlaybackSample& sample, const CarPose& carPose);
    void CommitColliders(const PlaybackSample& sample);
    void CommitLights(const PlaybackSample& sample);
    std::shared_ptr<const ob::CollisionMesh> CollisionMeshOf(const std::shared_ptr<ob::Mesh>& mesh);
    // The vehicle sample `index`'s pose and scale.
    CarPose FramePose(int32_t index) const;

    // ---- proxies, one slot per track entry ----
    std::vector<ob::Ref<ob::Transform>> rendererTransforms;
    std::vector<ob::Ref<ob::Transform>> sourceTransforms;
    std::vector<ob::Ref<ob::MeshFilter>> filters;
    // The proxy skinned renderer of a skinned visual (null for the others).
    std::vector<ob::Ref<ob::SkinnedMeshRenderer>> skins;
    std::vector<std::unique_ptr<Tavik_ReplayRig::Player>> rigs;
    std::vector<std::shared_ptr<const ReplayMaterialList>> assignedMaterials;
    std::vector<std::shared_ptr<LivePaint>> livePaint;
    // Reused for every paint write onto a proxy slot.
    ob::MaterialPropertyBlock paintBlock;
    // Scratch list of RestoreMaterials.
    std::vector<std::shared_ptr<ob::Material>> handoffMaterials;
    std::vector<bool> visualHasColliders;
    std::vector<ob::Ref<ob::LODGroup>> lods;
    std::unordered_map<const ob::LODGroup*, int32_t> lodIndices;
    std::vector<ob::Ref<ob::Light>> lights;
    std::vector<ob::Ref<ob::Transform>> lightTransforms;
    std::unique_ptr<ContactSparkPlayer> contactSparks;
    std::unique_ptr<Tavik_ReplaySkidmarks> skidmarks;
    bool skidmarksDisposed = false;
    std::vector<WheelFrame> currentWheels;
    // Per renderer track, the stored runs of the last applied Index and Next samples (-1 before the
    // first): playback moves a frame at a time, so the next look-up mostly finds the same run.
    std::vector<int32_t> visualRuns;
    std::unordered_map<const ob::Renderer*, int32_t> visualIndices;
    std::unordered_map<const Tavik_DetachablePart*, int32_t> partIndices;
    std::unordered_map<const Tavik_WheelCollider*, int32_t> wheelIndices;
    std::unordered_map<const ob::Collider*, int32_t> colliderIndices;
    std::unordered_map<const ob::Light*, int32_t> lightIndices;
    std::unordered_map<const Tavik_ReplayGeometry*, std::unique_ptr<Tavik_ReplayGeometry::Player>> geometryPlayers;
    // Collision shapes cooked from shown meshes, by mesh.
    std::unordered_map<const ob::Mesh*, std::pair<std::weak_ptr<ob::Mesh>, std::shared_ptr<const ob::CollisionMesh>>>
        collisionMeshes;
    ob::Ref<ob::GameObject> root;

    // ---- the frozen live car ----
    ob::Ref<Tavik_RecorderBase> recorder;
    ob::Ref<Tavik_CarControllerV3> car;
    ob::Ref<ob::Transform> carTransform;
    // The car's damage: it plays the recorded crash sounds.
    ob::Ref<Tavik_CarDamage> carDamage;
    std::vector<BodyState> bodies;
    std::vector<RendererState> hidden;
    std::vector<ob::Ref<ob::Behaviour>> paused;
    std::vector<ob::Ref<ob::Light>> pausedLights;
    std::vector<ob::Ref<ob::Projector>> pausedProjectors;
    std::vector<TransformState> transforms;
    Frame previousCar;
    bool previousExternal = false;
    ob::Ref<Tavik_RecorderBase> previousNpcRecorder;
    bool interruptible = false;
    std::vector<ColliderState> previousColliders;
    // The car was frozen by this player (its ReplayDepth raised).
    bool frozeCar = false;
    // previousCar.Input was read from the recorder.
    bool inputSaved = false;
    // Position of this player among the players that froze the car (ReplayDepth after raising).
    int32_t freezeDepth = 0;

    // ---- state ----
    bool handoffRootRetained = false;
    bool disposed = false;
    bool visible = true;
    PlaybackSample lastSample;
    int32_t nextCrashSound = 0;
    float lastCrashSoundTime = -1.0f;
    int32_t lastFrame = -1;
    float lastBlend = 0.0f;
};
