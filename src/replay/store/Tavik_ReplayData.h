#pragma once

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "replay/store/Tavik_RecorderRecords.h"
#include "replay/store/Tavik_ReplayBooking.h"
#include "replay/store/Tavik_ReplayBuffer.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/ReplayCompare.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace ob {
class Component;
class Material;
class Mesh;
class Renderer;
} // namespace ob

class Tavik_ReplayMannequin;

// One recording, held in memory only: the tracks of one or more cars and of mannequins, and all they
// point at (mesh and material copies, deformation tracks, scene objects kept alive, other recordings
// captured while they played). Reference-counted with Retain and Release on top of the shared
// ownership of the object itself: once the count reaches zero the recording is emptied, and a
// holder that still points at it finds it empty.
//
// The class also keeps the process-wide leases: which scene objects some live recording still
// shows, and which of them are to be destroyed once none does. Code that would destroy a leased
// object asks IsRetained first; code that repaints tells NotifyMaterialsChanged; a car being
// destroyed calls ForgetVehicle. Main thread only.
class Tavik_ReplayData : public std::enable_shared_from_this<Tavik_ReplayData> {
public:
    template <typename T> using Buffer = Tavik_ReplayBuffer<T>;
    struct Frame;
    struct WheelFrame;
    struct DebrisFrame;
    struct ColliderFrame;
    struct LightFrame;
    struct VisualFrame;
    class Vehicle;
    class Visual;
    class Part;
    class Wheel;
    class Debris;
    class ColliderTrack;
    class LightTrack;
    class LodTrack;
    class RigTrack;
    class SkinTrack;
    class Player;
    // Playback's player of a car track and its contact-spark replay (src/replay/playback).
    class VehiclePlayer;
    class ContactSparkPlayer;
    // Playback's link from a proxy renderer to the live car's current paint.
    class LivePaint;
    class StorageScope;

    // Something a recording owns and frees: a mesh or material copy, or a template object.
    using Resource = std::variant<std::shared_ptr<ob::Mesh>, std::shared_ptr<ob::Material>, ob::Ref<ob::GameObject>>;
    struct ResourceHash {
        size_t operator()(const Resource& resource) const noexcept;
    };
    using ResourceSet = std::unordered_set<Resource, ResourceHash>;
    using ObjectSet = std::unordered_set<ob::Ref<ob::GameObject>>;

    // The booking of one car track or mannequin track, so that a track can be dropped with all it
    // holds.
    class CaptureStorage {
    public:
        // Bytes booked through MemoryBytes while this storage was current (never resource bytes).
        int64_t ManagedBytes = 0;
        int64_t DeformationBytes = 0;
        int32_t DeformationOperations = 0;
        // Owned copies and templates the track refers to (also copies owned by other recordings).
        ResourceSet Resources;
        // Scene objects the track keeps alive.
        ObjectSet Leases;
        // Other recordings the track refers to.
        std::vector<std::shared_ptr<Tavik_ReplayData>> Dependencies;
        // Deformation tracks this track made. Samples point at their states by raw pointer, so they
        // live as long as the track does, also after a replaced mesh dropped them from `geometry`.
        std::vector<std::shared_ptr<Tavik_ReplayGeometry>> Geometry;
    };

    // Makes a storage current until it is disposed (or goes out of scope, also on an exception);
    // then the storage that was current before is current again. Scopes nest like a stack.
    class StorageScope {
    public:
        StorageScope(Tavik_ReplayData& data, CaptureStorage& storage);
        ~StorageScope() { Dispose(); }
        StorageScope(const StorageScope&) = delete;
        StorageScope& operator=(const StorageScope&) = delete;
        // Ends the scope early; a second call does nothing.
        void Dispose();

    private:
        Tavik_ReplayData* data;
        CaptureStorage* previous;
        bool open = true;
    };

    // The recorded copies of one source mesh; a new copy per mesh revision.
    class MeshSnapshot {
    public:
        // Every real revision, 0 included, differs from the initial one.
        int32_t Revision = INT32_MIN;
        std::shared_ptr<ob::Mesh> Copy;
    };

    // The recorded copy of one source material, re-checked when it is marked dirty.
    class MaterialSnapshot {
    public:
        // Renderer tracks whose latest material list holds this copy (filled by the renderer capture).
        std::unordered_set<Visual*> Users;
        // The recording's Capture count at the last re-check; -1 before.
        int32_t Sample = -1;
        bool Dirty = false;
        std::shared_ptr<ob::Material> Copy;
        // Shader and content checksum of the source at the last copy.
        std::string Shader;
        uint64_t CRC = 0;
    };

    // Counter snapshot for the recorder's state log.
    struct Diagnostics {
        int32_t Vehicles = 0;
        int32_t Frames = 0;
        int32_t Visuals = 0;
        int32_t Parts = 0;
        int32_t Wheels = 0;
        int32_t DebrisBodies = 0;
        int32_t Colliders = 0;
        int32_t Lights = 0;
        int32_t CrashSounds = 0;
        int32_t ContactSparks = 0;
        int32_t SkidmarkEvents = 0;
        int32_t InitialSkidmarkSections = 0;
        int32_t MeshSnapshots = 0;
        int32_t MaterialSnapshots = 0;
        int32_t RetainedObjects = 0;
        int32_t References = 0;
        int32_t Rigs = 0;
        int32_t Bones = 0;
        int32_t BonePoses = 0;
        int32_t LodGroups = 0;
        // Samples stored (one per run of equal ones) over every renderer and every part track.
        int32_t VisualStates = 0;
        int32_t PartStates = 0;
        int32_t Mannequins = 0;
        int32_t MannequinSamples = 0;
        int32_t DeformationOperations = 0;
        int64_t DeformationBytes = 0;
        int64_t TrackedBytes = 0;
        int64_t NativeMeshBytes = 0;
        int64_t NativeMaterialBytes = 0;
    };

    // A new, empty recording holding one reference, registered as live; recording time 0 is the
    // game time now.
    static std::shared_ptr<Tavik_ReplayData> Create();
    // A recording still live when its last holder lets go is emptied as by its last Release, so
    // that its leases are given back.
    ~Tavik_ReplayData();
    Tavik_ReplayData(const Tavik_ReplayData&) = delete;
    Tavik_ReplayData& operator=(const Tavik_ReplayData&) = delete;

    // ---- tracks and capture ----

    // Adds a car track for the car of `recorder` (a component implementing IReplayRecorder); nothing
    // when the recorder or its car is missing or the recorder already has a track.
    void AddVehicle(ob::Component* recorder);
    // One sample of every car track (in list order, re-read each step) and every mannequin track at
    // recording time `t` seconds; called with increasing t.
    void Capture(float t);
    // Ends capture once: event handlers record nothing more, material changes only mark snapshots.
    void Seal();
    bool IsSealed() const { return sealedCapture; }
    // Offers an object as a mannequin or occupant track (see Tavik_ReplayMannequin::Accepts); its
    // first sample is taken at Duration when `atStart`, else at max(Duration, game time − origin).
    void AddMannequin(ob::GameObject* source, bool atStart);
    // Samples every mannequin track at `t`; nothing when t < 0 or the recording is sealed.
    void CaptureMannequins(float t);
    // Samples, now, every mannequin track whose source is `source`.
    void CaptureMannequinVisibility(ob::GameObject* source);

    // ---- references ----

    // Takes one more reference. A recording once released to zero stays empty: retaining it again
    // brings nothing back, and it takes no copy, lease or track from then on.
    void Retain() { ++references; }
    // Drops one reference; the last one seals, frees every copy, gives back every lease (destroying
    // objects queued with DestroyWhenReleased that no other live recording leases), releases the
    // recordings this one depends on and empties everything. Further calls do nothing harmful.
    void Release();
    int32_t References() const { return references; }
    // Still counted among the live recordings.
    bool IsLive() const;
    // At least one reference, the first car still present and its track holding a sample.
    bool HasFrames() const;

    // ---- memory ----

    // The recording's booked bytes; setting it moves the difference into the process total and
    // into the current storage.
    int64_t MemoryBytes() const { return memoryBytes; }
    void SetMemoryBytes(int64_t value);
    void ReserveMemory(int64_t bytes) { SetMemoryBytes(memoryBytes + bytes); }
    // Sum of the bookings of every recording.
    static int64_t TotalTrackedMemoryBytes();
    // Appends to a per-frame track, first booking `chunkBytes` whenever the track's count is a
    // multiple of 128 (0 included).
    template <typename T> void AddFrame(Buffer<T>& buffer, const T& sample, int64_t chunkBytes) {
        if (buffer.Count() % Tavik_ReplayBooking::FrameChunk == 0) {
            ReserveMemory(chunkBytes);
        }
        buffer.Add(sample);
    }
    // Appends to a merging track and books its capacity growth × `slotBytes`.
    template <typename T> void AddMerged(Buffer<T>& buffer, const T& sample, int64_t slotBytes) {
        int32_t before = buffer.Capacity();
        buffer.Add(sample);
        ReserveMemory(int64_t(buffer.Capacity() - before) * slotBytes);
    }
    // Books a track that joined late, once its padding samples are in: capacity × `slotBytes`.
    template <typename T> void BookPadded(const Buffer<T>& buffer, int64_t slotBytes) {
        ReserveMemory(int64_t(buffer.Capacity()) * slotBytes);
    }
    // Makes `storage` current for the life of the returned scope.
    [[nodiscard]] StorageScope UseStorage(CaptureStorage& storage) { return StorageScope(*this, storage); }
    CaptureStorage* CurrentStorage() const { return currentStorage; }
    // Takes one track's booking out of the recording's totals.
    void RemoveStorage(const CaptureStorage& storage);
    // Frees the copies no track in `used` refers to, drops their snapshots and deformation tracks,
    // and gives back leases and dependencies that no remaining track of this recording needs.
    void ReleaseUnusedStorage(const ResourceSet& used);

    // ---- owned objects, leases, dependencies ----

    // Takes ownership of a copy or template and books `bytes` for it (not into the current storage:
    // resource bytes are given back object by object). Nothing for a null or dead value. Called
    // inside a track's storage scope only, so that the track which uses the value owns it.
    void AddResource(const Resource& value, int64_t bytes);
    // Records that the current storage refers to `value`; outside every scope the recording itself
    // does, and keeps it until its last release whatever tracks are dropped.
    void OwnResource(const Resource& value);
    // Keeps a scene object alive while this recording lives (one lease per recording); a lease taken
    // outside every scope is kept until the last release, as owned values are.
    void RetainObject(ob::GameObject* target);
    // Keeps the recording that `player` plays alive while this one lives: this recording points at
    // its copies.
    void RetainPlayback(const Player& player);
    // The recordings this one keeps alive because it points at their copies.
    const std::vector<std::shared_ptr<Tavik_ReplayData>>& Dependencies() const { return dependencies; }

    // ---- snapshots ----

    // The recorded copy of `source` at mesh revision `revision` ("<name> (recorded)"); a new copy
    // per revision, earlier ones stay owned. A live `car` (IReplayCar) maps a pristine damage clone
    // to its asset mesh first, so undamaged cars share one copy; a mesh with a deformation track
    // gives the track's baseline. Null for a null source.
    std::shared_ptr<ob::Mesh> CaptureMesh(const std::shared_ptr<ob::Mesh>& source, int32_t revision,
                                          ob::Component* car);
    // The recorded copy of `source`; copied again only when it was marked dirty and its shader or
    // content checksum changed. Null for a null source.
    std::shared_ptr<ob::Material> CaptureMaterial(const std::shared_ptr<ob::Material>& source);
    // The snapshot of `source`, or null; the renderer capture adds itself to its Users.
    MaterialSnapshot* FindMaterialSnapshot(const std::shared_ptr<ob::Material>& source);
    const MeshSnapshot* FindMeshSnapshot(const std::shared_ptr<ob::Mesh>& source) const;
    // The current state of the deformation track of live mesh `mesh`, or null when it has none.
    std::shared_ptr<const Tavik_ReplayGeometry::State> GetGeometry(const std::shared_ptr<ob::Mesh>& mesh) const;
    Tavik_ReplayGeometry* FindGeometryTrack(const std::shared_ptr<ob::Mesh>& mesh) const;
    // Registers the deformation track of live mesh `mesh` (the deformation capture makes it and
    // owns its baseline copy with AddResource).
    void SetGeometryTrack(const std::shared_ptr<ob::Mesh>& mesh, std::shared_ptr<Tavik_ReplayGeometry> track);
    // Books one recorded deformation step of `bytes` into the memory and into the deformation
    // counters of the recording and of the current storage.
    void AddDeformationStep(int64_t bytes);
    // Raised whenever a mesh copy is made, a deformation track is registered, replaced, dropped or
    // given a step: a renderer whose mesh, revision and epoch are those of its previous sample may
    // reuse that sample's copy and state without asking the maps again.
    uint64_t SnapshotEpoch() const { return snapshotEpoch; }

    // ---- properties ----

    int32_t DiagnosticId() const { return diagnosticId; }
    // Recording time of the latest sample, seconds.
    float Duration() const { return duration; }
    // Game time at creation: recording time t is game time CaptureOrigin() + t.
    double CaptureOrigin() const { return captureOrigin; }
    int32_t SampleCount() const { return sample; }
    bool PrimaryVehicleRemoved() const { return primaryVehicleRemoved; }
    Diagnostics GetDiagnostics() const;

    // Take poses from rigid bodies instead of interpolated transforms (live captures).
    bool CapturePhysicsPose = false;
    // Car tracks; index 0 is the car of the recorder that made the recording.
    std::vector<std::shared_ptr<Vehicle>> Vehicles;
    std::vector<std::shared_ptr<Tavik_ReplayMannequin>> Mannequins;

    // ---- process-wide hooks ----

    // Whether some live recording leases the object.
    static bool IsRetained(const ob::GameObject* target);
    // Queues a leased object for destruction when its last lease ends (the caller deactivates it).
    // An object no recording leases is destroyed at once instead, so it is never left behind.
    static void DestroyWhenReleased(ob::GameObject* target);
    // Takes an object out of that queue when it comes back to life; it stays leased.
    static void CancelDeferredDestroy(ob::GameObject* target);
    // Whether the object waits in that queue.
    static bool IsDestroyDeferred(const ob::GameObject* target);
    // The destroy veto of the engine: a leased object that any path is about to destroy is
    // deactivated and queued instead (true: keep it). Unleased objects are not touched (false).
    static bool InterceptDestroy(ob::GameObject& target);
    // Empties the leases, the queue and the live set; runs once at load, before any scene object.
    static void ResetRetention();
    // NotifyMaterialChanged for each listed material in order, then NotifyMaterialAssignment.
    static void NotifyMaterialsChanged(ob::Renderer* renderer, const std::vector<std::shared_ptr<ob::Material>>& list);
    // Marks every snapshot of the material dirty; unsealed recordings also make its users re-read.
    static void NotifyMaterialChanged(const std::shared_ptr<ob::Material>& material);
    // Unsealed recordings that track the renderer re-read its materials at their next sample.
    static void NotifyMaterialAssignment(ob::Renderer* renderer);
    // Whether some live recording holds a clean snapshot of `source` whose copy is `copy`.
    static bool IsMaterialSnapshotCurrent(const std::shared_ptr<ob::Material>& source,
                                          const std::shared_ptr<ob::Material>& copy);
    // A car being destroyed leaves every live recording: its recorders are told, its car and
    // mannequin tracks go, and copies, leases and dependencies no remaining track uses are freed.
    static void ForgetVehicle(ob::Component* car);
    // A one-car recording for playback from the legacy arrays of `recorded`; `recorder` must have a
    // live car, else null. Sample times add the legacy steps (each at least 1e-4 s, the first at 0).
    static std::shared_ptr<Tavik_ReplayData> FromLegacy(const Tavik_RecorderRecords::Recorded& recorded,
                                                        ob::Component* recorder);
    // Frees an owned copy or template: a dead one is ignored; an object goes at the end of the frame
    // while the engine runs, at once otherwise.
    static void DestroyResource(const Resource& value);
    // The shared "unchanged" tests of merging tracks (ReplayCompare).
    static bool SamePosition(const ob::Vector3& a, const ob::Vector3& b) { return ReplayCompare::SamePosition(a, b); }
    static bool SameRotation(const ob::Quaternion& a, const ob::Quaternion& b) {
        return ReplayCompare::SameRotation(a, b);
    }
    // Colours and 2- or 3-vectors compared component-wise.
    static bool FineEqual(const ob::Color& a, const ob::Color& b);
    static bool FineEqual(const ob::Vector3& a, const ob::Vector3& b) { return glm::length2(a - b) < 9.99999944e-11f; }
    static bool FineEqual(const ob::Vector2& a, const ob::Vector2& b) { return glm::length2(a - b) < 9.99999944e-11f; }

private:
    friend class StorageScope;
    Tavik_ReplayData();
    // The live recordings in creation order; hooks that only set flags walk it directly.
    static const std::vector<Tavik_ReplayData*>& LiveRecordingsView();
    void TearDown();
    // Released to zero once: empty for good, so it takes nothing more, whatever the count says now.
    bool IsReleased() const { return tornDown; }
    // Where what is owned, leased or depended on now is noted: the open scope's storage, else the
    // recording's own.
    CaptureStorage& HoldingStorage() { return currentStorage != nullptr ? *currentStorage : ownStorage; }
    void ReturnLease(const ob::Ref<ob::GameObject>& target);
    void DropVehicleTrack(size_t index);

    template <typename Key, typename Value> using AssetMap = std::map<std::weak_ptr<Key>, Value, std::owner_less<>>;

    ObjectSet leases;
    std::unordered_map<Resource, int64_t, ResourceHash> resourceSizes;
    CaptureStorage* currentStorage = nullptr;
    // What was owned, leased or depended on outside every storage scope: it belongs to no track, so
    // no dropped track frees it; it goes with the last release.
    CaptureStorage ownStorage;
    bool primaryVehicleRemoved = false;
    ObjectSet mannequinObjects;
    std::unordered_map<ob::Ref<ob::Component>, Vehicle*> vehiclesByRecorder;
    std::unordered_map<ob::Ref<ob::Renderer>, Visual*> visualsByRenderer;
    // Keyed by the source asset; weak keys never answer for a later asset at the same address.
    AssetMap<ob::Mesh, MeshSnapshot> meshes;
    AssetMap<ob::Mesh, std::shared_ptr<Tavik_ReplayGeometry>> geometry;
    std::vector<std::shared_ptr<Tavik_ReplayData>> dependencies;
    AssetMap<ob::Material, std::unique_ptr<MaterialSnapshot>> materials;
    std::vector<Resource> resources;
    int64_t memoryBytes = 0;
    int64_t nativeMeshBytes = 0;
    int64_t nativeMaterialBytes = 0;
    int32_t meshSnapshotCount = 0;
    uint64_t snapshotEpoch = 0;
    int32_t materialSnapshotCount = 0;
    int32_t deformationOperations = 0;
    int64_t deformationBytes = 0;
    int32_t references = 1;
    int32_t sample = 0;
    double captureOrigin = 0.0;
    bool sealedCapture = false;
    bool tornDown = false;
    int32_t diagnosticId = 0;
    float duration = 0.0f;
};
