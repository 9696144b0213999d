#pragma once

#include "damage/Tavik_DetachablePart.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"
#include "replay/store/ReplayMeshSample.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/rotal/RotalCollider.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace ob {
class Collider;
class Material;
class Mesh;
class MeshFilter;
class Rigidbody;
class SkinnedMeshRenderer;
class Transform;
} // namespace ob

class Tavik_WheelCollider;

// The per-object tracks of a recorded car and their samples. Every track keeps exactly one sample
// per car sample (merging tracks store a run of equal samples once), so a car frame index
// addresses all of them. Record sizes stay within the bytes a recording books per stored sample,
// so that its memory limit never under-counts.

// A material list as a renderer sample holds it: shared by every sample that repeats it.
using ReplayMaterialList = std::vector<std::shared_ptr<ob::Material>>;

// One wheel sample: damage, local poses of the wheel and its model, the wheel physics and the
// loose-wheel copy.
struct Tavik_ReplayData::WheelFrame {
    float Health = 0.0f;
    // Damage-induced wheel geometry (degrees).
    float Camber = 0.0f;
    float Caster = 0.0f;
    float Toe = 0.0f;
    // The wheel's local pose.
    ob::Vector3 Position{0.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The wheel model's local pose and its pose in car space.
    ob::Quaternion ModelRotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Vector3 ModelPosition{0.0f};
    ob::Vector3 ModelCarPosition{0.0f};
    ob::Quaternion ModelCarRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The wheel's body-deformation offsets (m).
    ob::Vector3 BodyDeformation{0.0f};
    ob::Vector3 AppliedBodyDeformation{0.0f};
    Plorin::Rotal::RotalCollider::ReplayState Physics;
    // The loose-wheel copy: its parent, world pose and motion.
    ob::Ref<ob::Transform> DebrisParent;
    ob::Vector3 DebrisPosition{0.0f};
    ob::Vector3 DebrisVelocity{0.0f};
    ob::Vector3 DebrisAngularVelocity{0.0f};
    ob::Quaternion DebrisRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // Own active flags of the wheel object, its model and the loose copy.
    bool Active = false;
    bool ModelActive = false;
    bool DebrisActive = false;
};

// One collider sample. The geometry state is kept alive by its deformation track, which the
// storage that made it holds.
struct Tavik_ReplayData::ColliderFrame {
    // The recorded copy of a mesh collider's mesh, or null.
    std::shared_ptr<ob::Mesh> Mesh;
    const Tavik_ReplayGeometry::State* Geometry = nullptr;
    bool Enabled = false;

    bool operator==(const ColliderFrame& other) const = default;
    static bool Same(const ColliderFrame& a, const ColliderFrame& b) { return a == b; }
};

// One light sample; the pose in car space when CarSpace.
struct Tavik_ReplayData::LightFrame {
    ob::Vector3 Position{0.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Color Color{0.0f, 0.0f, 0.0f, 0.0f};
    float Intensity = 0.0f;
    float Range = 0.0f;
    float SpotAngle = 0.0f;
    bool Active = false;
    bool CarSpace = false;

    static bool Same(const LightFrame& a, const LightFrame& b);
};

// One renderer sample. The pose is in world space, car space (CarSpace) or the space of a wheel
// model (WheelSpace: WheelOffset and WheelRotation carry it, Position and Rotation are zero).
struct Tavik_ReplayData::VisualFrame {
    ob::Vector3 Position{0.0f};
    // World scale.
    ob::Vector3 Scale{0.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Vector3 LocalPosition{0.0f};
    ob::Quaternion LocalRotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Vector3 WheelOffset{0.0f};
    ob::Quaternion WheelRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool WheelSpace = false;
    bool CarSpace = false;
    // Shown, renderer enabled, and its object's own active flag.
    bool Active = false;
    bool Enabled = false;
    bool ActiveSelf = false;
    // The recorded mesh copy (the live shared mesh of a skinned renderer).
    std::shared_ptr<ob::Mesh> Mesh;
    const Tavik_ReplayGeometry::State* Geometry = nullptr;
    // The recorded material copies, shared by the samples that repeat them; null when none.
    std::shared_ptr<const ReplayMaterialList> Materials;
    ob::Ref<ob::Transform> Parent;
};

// The track of one detachable part. Its template holds copies of the part's body and joint
// settings, so that a part that came off can be put back on its joint at hand-back.
class Tavik_ReplayData::Part {
public:
    explicit Part(Tavik_DetachablePart& source);
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    ob::Ref<Tavik_DetachablePart> Source;
    // Hidden inactive object "Recorded joint settings", owned by the recording.
    ob::Ref<ob::GameObject> Template;
    Buffer<Tavik_DetachablePart::ReplayState> Frames;
};

// The track of one wheel.
class Tavik_ReplayData::Wheel {
public:
    explicit Wheel(Tavik_WheelCollider& source);
    Wheel(const Wheel&) = delete;
    Wheel& operator=(const Wheel&) = delete;

    ob::Ref<Tavik_WheelCollider> Source;
    Buffer<WheelFrame> Frames;
};

class Tavik_ReplayData::ColliderTrack {
public:
    explicit ColliderTrack(ob::Collider& source);
    ColliderTrack(const ColliderTrack&) = delete;
    ColliderTrack& operator=(const ColliderTrack&) = delete;

    ob::Ref<ob::Collider> Source;
    // The source is a mesh collider, the only kind whose mesh a sample copies (read once: a
    // component never changes its type).
    bool MeshSource = false;
    Buffer<ColliderFrame> Frames;
    // ---- running ----
    // The mesh copy and state of the latest sample read from the live collider.
    ReplayMeshSample sampledMesh;
    // The sample being built, kept from step to step: its mesh reference is then mostly already
    // the one to store, and re-assigning it costs no reference counting.
    ColliderFrame sample;
};

class Tavik_ReplayData::LightTrack {
public:
    // Reads the light's type, shadow mode and culling mask once.
    explicit LightTrack(ob::Light& source);
    LightTrack(const LightTrack&) = delete;
    LightTrack& operator=(const LightTrack&) = delete;

    ob::Ref<ob::Light> Source;
    ob::LightType Type = ob::LightType::Point;
    ob::LightShadows Shadows = ob::LightShadows::None;
    uint32_t CullingMask = 0;
    Buffer<LightFrame> Frames;
};

// The bone rig of a car's skinned renderers: the poses of their bones and the motions of bones that
// carry bodies. What a rig holds is playback's (`Tavik_ReplayRig`), made through the skin tracks.
class Tavik_ReplayData::RigTrack {
public:
    RigTrack() = default;
    virtual ~RigTrack() = default;
    RigTrack(const RigTrack&) = delete;
    RigTrack& operator=(const RigTrack&) = delete;

    // One sample at every car sample, in the car track's storage scope; `player` is the replay
    // showing the car, or null.
    virtual void Capture(Tavik_ReplayData& data, const Player* player) = 0;
    // Bones of the rig, and the pose records they store together.
    virtual int32_t NodeCount() const = 0;
    virtual int32_t StoredPoseCount() const = 0;
};

// How one skinned renderer of a car is bound to a rig of the car track's Rigs. Playback's
// (`Tavik_ReplaySkin`) installs the maker; without one a skinned renderer records no bones.
class Tavik_ReplayData::SkinTrack {
public:
    SkinTrack() = default;
    virtual ~SkinTrack() = default;
    SkinTrack(const SkinTrack&) = delete;
    SkinTrack& operator=(const SkinTrack&) = delete;

    // Binds `renderer` to the rigs of `vehicle` (adding rigs and bones as needed, aligned with the
    // car samples already stored), in the car track's storage scope.
    using Factory = std::function<std::unique_ptr<SkinTrack>(ob::SkinnedMeshRenderer& renderer, Vehicle& vehicle)>;
    static void SetFactory(Factory factory);
    static std::unique_ptr<SkinTrack> Make(ob::SkinnedMeshRenderer& renderer, Vehicle& vehicle);
};

// The track of one renderer of a car. `source` is the live renderer (it may be null or go away);
// `template` gives the layer and shadow settings a replay proxy copies.
class Tavik_ReplayData::Visual {
public:
    Visual(ob::Renderer* source, ob::Renderer& templateRenderer);
    Visual(const Visual&) = delete;
    Visual& operator=(const Visual&) = delete;

    ob::Ref<ob::Renderer> Source;
    Buffer<VisualFrame> Frames;
    // The template renderer's object layer and shadow settings.
    int32_t Layer = 0;
    ob::ShadowCastingMode Shadows = ob::ShadowCastingMode::On;
    bool ReceiveShadows = true;
    // Index into the car track's Wheels of the wheel whose model, or whose loose copy, carries the
    // renderer; -1 for none.
    int32_t WheelIndex = -1;
    int32_t DebrisWheelIndex = -1;
    // The next sample re-reads the renderer's material list (set at creation and by material hooks).
    bool MaterialsDirty = true;
    // The bone binding of a skinned source, else null.
    std::unique_ptr<SkinTrack> Skin;

    // Finds the wheel that carries the renderer: a loose copy first, then the wheel model.
    void BindWheel(const std::vector<std::unique_ptr<Wheel>>& wheels);
    // One renderer sample of the car track's sample (`active`: the car is active in the scene).
    void Capture(Tavik_ReplayData& recording, Vehicle& vehicle, bool active);
    // Moves a world-space pose onto the physics pose of the renderer's rigid body.
    void CaptureWorldPhysicsPose(VisualFrame& frame, ob::Transform& sourceTransform);
    // Leaves the users of the snapshots of the materials last read.
    void StopWatchingMaterials(Tavik_ReplayData& recording);
    // The merging test of renderer tracks.
    static bool SameFrame(const VisualFrame& a, const VisualFrame& b);
    // The looser test of renderer samples whose object is switched off in both: nothing shows them,
    // so where they stand may differ (a hidden loose-wheel copy or glass shard follows the moving
    // part it hangs on); all the rest must be the same.
    static bool SameHiddenFrame(const VisualFrame& a, const VisualFrame& b);

    // ---- running: per-sample state ----
    ob::Ref<ob::MeshFilter> filter;
    ReplayMaterialList materialBuffer;
    ReplayMaterialList capturedMaterials;
    std::shared_ptr<const ReplayMaterialList> previousMaterials;
    ob::Ref<ob::Renderer> materialSource;
    // The detachable part on the source's object or its nearest parent, or null.
    ob::Ref<Tavik_DetachablePart> part;
    // The rigid body whose physics pose a world-space sample takes, its transform and the source's
    // parent when it was looked up.
    ob::Ref<ob::Rigidbody> worldBody;
    ob::Ref<ob::Transform> worldBodyTransform;
    ob::Ref<ob::Transform> worldBodyParent;
    bool worldBodyResolved = false;
    // The source is a skinned renderer (read once: a component never changes its type).
    bool sourceSkinned = false;
    // The mesh copy and state of the latest sample read from the source itself.
    ReplayMeshSample sampledMesh;
    // The sample being built, kept from step to step (see ColliderTrack::sample).
    VisualFrame sample;
};
