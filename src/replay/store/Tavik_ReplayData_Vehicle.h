#pragma once

#include "damage/DamageContactSpark.h"
#include "damage/VehicleDeformationOperation.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "platform/render/LODGroup.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_RecorderRecords.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace ob {
class AudioClip;
class Component;
class Renderer;
class Transform;
} // namespace ob

// One car sample.
struct Tavik_ReplayData::Frame {
    // Recording time, seconds; non-decreasing along a track.
    float Time = 0.0f;
    // The saved recording the car's recorder was looping at the sample, else null.
    std::shared_ptr<Tavik_RecorderRecords::Recorded> LoopRecording;
    // The recorder's playback time at the sample (0 without a recorder).
    float LoopTime = 0.0f;
    Tavik_RecorderRecords::PlayerInput Input;
    Tavik_RecorderRecords::PlayerTransform Pose;
    Tavik_RecorderRecords::PlayerRigidBody Motion;
    float Speed = 0.0f;
    float RPM = 0.0f;
    // The car's accumulated damage measure.
    float Damage = 0.0f;
    // Recording time at which the current Damage level arose; valid only with HasDamageBoundary,
    // negative infinity when unknown. Both are carried forward while Damage stays equal.
    float DamageBoundaryTime = -INFINITY;
    bool HasDamageBoundary = false;
    // The car's world scale.
    ob::Vector3 Scale{0.0f};
    // The car's object was active in the scene.
    bool Active = false;
    bool EngineRunning = false;
    // Starts a new stretch: playback never blends into it from the previous frame.
    bool Cut = false;
    bool ESPBroken = false;
};

// Everything one recording holds about one car: its per-step car samples (every other track of the
// car keeps exactly one sample per car sample, so a frame index addresses all of them) and the
// time-line queries playback asks of them.
class Tavik_ReplayData::Vehicle {
public:
    // Built by Tavik_ReplayData::AddVehicle only, for the car of `recorder`.
    Vehicle(ob::Component& recorder, ob::Component& car, Tavik_ReplayData& data);
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // A crash sound the car played, with its recording time.
    struct CrashSound {
        float Time = 0.0f;
        float Volume = 0.0f;
        std::shared_ptr<ob::AudioClip> Clip;
        // Time was taken from a replay that was playing the sound, not from the clock.
        bool SampledTime = false;
        // The replay marked the sound as belonging to an impact interval.
        bool ExclusiveTime = false;
    };
    // A contact spark the car showed, Time rewritten as recording time.
    using ContactSpark = DamageContactSpark;

    // The car's root transform.
    ob::Ref<ob::Transform> Transform;
    // World-to-car matrix and inverse world rotation of the car at the latest sample.
    ob::Matrix4x4 WorldToLocal{1.0f};
    ob::Quaternion InverseRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // ---- running: found once per car sample for every track of that sample ----
    // Set while Capture samples the tracks; a renderer track sampled on its own finds these itself.
    bool sampling = false;
    // The replay driving the car (null for none), the live car and its transform (null when gone)
    // and the car's view.
    const Player* samplePlayer = nullptr;
    ob::Component* sampleCar = nullptr;
    ob::Transform* sampleTransform = nullptr;
    ReplayCarView sampleCarView{nullptr};
    CaptureStorage Storage;
    // The recorder (an IReplayRecorder) and the car (a Tavik_CarControllerV3, or for tests any
    // component that implements IReplayCar).
    ob::Ref<ob::Component> Recorder;
    ob::Ref<ob::Component> Car;
    Buffer<Frame> Frames{Tavik_ReplayBooking::FrameChunk};
    std::vector<std::unique_ptr<Visual>> Visuals;
    std::vector<std::unique_ptr<Part>> Parts;
    std::vector<std::unique_ptr<Debris>> DebrisBodies;
    std::vector<std::unique_ptr<Wheel>> Wheels;
    std::vector<std::unique_ptr<ColliderTrack>> Colliders;
    std::vector<std::unique_ptr<LightTrack>> Lights;
    // Level-of-detail groups below the car, made when the track is built (none without a maker).
    std::vector<std::unique_ptr<LodTrack>> Lods;
    // Bone rigs of the car's skinned renderers, one per distinct bone root, made by their skin tracks.
    std::vector<std::unique_ptr<RigTrack>> Rigs;
    // Events in arrival order.
    std::vector<CrashSound> CrashSounds;
    std::vector<ContactSpark> ContactSparks;
    Buffer<Tavik_ReplaySkidmarkSample> Skidmarks{Tavik_ReplayBooking::FrameChunk};
    // The car's marks that already lay on the ground when the track was made.
    std::vector<Tavik_ReplaySkidmarkSurface> InitialSkidmarks;
    // The owning recording.
    Tavik_ReplayData* data;

    // Finds occupants and renderers that have no track yet; again whenever the car's visual
    // revision changed.
    void DiscoverVisuals();
    // Adds one renderer track for `source` (shown like `templateRenderer`), aligned with the samples
    // already taken; null when it gets none (see the discovery rules) or already has one.
    Visual* AddVisual(ob::Renderer* source, ob::Renderer* templateRenderer);

    // Handlers of the car's events; nothing once the recording is sealed.
    void CaptureCrashSound(const std::shared_ptr<ob::AudioClip>& clip, float volume);
    void CaptureContactSpark(const ContactSpark& spark);
    void CaptureSkidmark(const Tavik_ReplaySkidmarkSample& sample);
    void CaptureDeformation(const std::shared_ptr<ob::Mesh>& mesh, const std::vector<ob::Vector3>& original,
                            const VehicleDeformationOperation& operation, bool recalculateNormals);
    void ForgetGeometry(const std::shared_ptr<ob::Mesh>& mesh);

    // One sample of the car and all its tracks at recording time `t` inside this track's storage
    // scope.
    void Capture(Tavik_ReplayData& recording, float t);
    // Ends every subscription: event handlers record nothing more and the renderer tracks stop
    // watching materials.
    void StopCapture();
    bool IsCapturing() const { return capturing; }
    // The car's visual revision at the last discovery; -1 before the first.
    int32_t HierarchyRevision() const { return hierarchyRevision; }

    // Fills InitialSkidmarks of a track being made; the track books what it adds. Playback's
    // skidmark replay installs it; without one a track starts with no initial marks.
    using InitialSkidmarkCapture = std::function<void(Vehicle& track)>;
    static void SetInitialSkidmarkCapture(InitialSkidmarkCapture capture);

    // ---- time line (every query needs at least one frame unless it says otherwise) ----

    // The last frame whose Time is at or before `time`; 0 before the second frame and for an empty
    // track.
    int32_t FindFrame(float time) const;
    // Both frames active, damage rising strictly from `index` to `next`, and `next` not a cut.
    bool IsImpactInterval(int32_t index, int32_t next) const;
    // The moment at which the damage shown by frame `index` arose; negative infinity when unknown.
    float DamageBoundary(int32_t index) const;
    // The playback moment an event recorded at `time` is shown: inside an impact interval the
    // interval's damage boundary (or its start), else `time`. `impact` tells which (may be null).
    // With fewer than two frames, `time` and no impact.
    float EffectiveEventTime(float time, bool* impact) const;
    // `time` for an event sampled from a replay, else the form above.
    float EffectiveEventTime(float time, bool sampled) const;
    bool EventIsExclusive(float recordedTime, bool sampled, bool exclusive) const;
    // Whether playback at `time` has reached an event recorded at `recordedTime`: strictly past an
    // impact moment (or an exclusive sampled time), at or past any other.
    bool EventIsDue(float recordedTime, float time, bool sampled, bool exclusive) const;

    // The player replaying this car now (the recorder's active player), or null.
    const Player* ActivePlayer() const;

private:
    // The parts of the track set that are fixed when it is built.
    void SubscribeToCar();
    void AddPartTracks(const Player* player);
    void AddWheelTracks();
    void AddColliderTracks();
    void AddLightTracks();
    void AddLodTracks();
    void AddInitialSkidmarks();

    bool capturing = true;
    // Renderers already offered to AddVisual that passed its type tests (tracked or not).
    std::unordered_set<ob::Ref<ob::Renderer>> knownRenderers;
    // Skidmark reset lists already booked; each stays alive in the samples that hold it.
    std::unordered_set<const std::vector<Tavik_ReplaySkidmarkSurface>*> skidmarkResets;
    // The car's visual revision at the last discovery; -1 before the first.
    int32_t hierarchyRevision = -1;
    // The car's four damage events and each wheel's skidmarks; StopCapture ends them all.
    std::vector<ob::ScopedConnection> subscriptions;
};

// The track of one level-of-detail group of a car. What a sample holds is playback's
// (`Tavik_ReplayLod`), which installs the maker; without one a car records no groups.
class Tavik_ReplayData::LodTrack {
public:
    explicit LodTrack(ob::LODGroup& source) : Source(&source) {}
    virtual ~LodTrack() = default;
    LodTrack(const LodTrack&) = delete;
    LodTrack& operator=(const LodTrack&) = delete;

    ob::Ref<ob::LODGroup> Source;
    // One sample, in the car track's storage scope: `player` is the replay showing the car (or null),
    // `owner` the car's transform (or null when gone).
    virtual void Capture(Tavik_ReplayData& data, const Player* player, const ob::Transform* owner) = 0;
    virtual int32_t FrameCount() const = 0;

    // Makes the track of `source` for a car whose renderer tracks are `visuals`.
    using Factory = std::function<std::unique_ptr<LodTrack>(ob::LODGroup& source,
                                                            const std::vector<std::unique_ptr<Visual>>& visuals)>;
    static void SetFactory(Factory factory);
    static std::unique_ptr<LodTrack> Make(ob::LODGroup& source, const std::vector<std::unique_ptr<Visual>>& visuals);
};

// The replay of one car track. Playback derives its player from this; the store reads the fields
// below when it captures a car that is being replayed.
class Tavik_ReplayData::Player {
public:
    // What playback shows of a track at one time: the two frames to blend between, the weight of
    // the later one, and the frame whose discrete state (damage, parts, renderers) is shown.
    struct PlaybackSample {
        PlaybackSample() = default;
        // The sample of `track` at playback time `time`; all zero for a track without frames.
        PlaybackSample(const Vehicle& track, float time);
        // Frame at or before the time.
        int32_t Index = 0;
        // The frame after it, clamped to the last.
        int32_t Next = 0;
        // Index or Next: Next once playback passed the impact moment inside an impact interval.
        int32_t StateIndex = 0;
        // 0 to 1; 0 across a cut and at the last frame.
        float Blend = 0.0f;
        bool Impact() const { return StateIndex != Index; }
    };

    virtual ~Player() = default;

    // What a capture of a replayed car reads of its replay. The base knows nothing (every query
    // false, lights and templates as given); playback's player answers from its last applied time.
    // The proxy renderer that shows `live`.
    virtual bool TryGetVisual(const ob::Renderer* live, ob::Renderer*& proxy) const;
    // The renderer sample computed for the last applied time (world pose, spaces, mesh, materials).
    virtual bool TryGetVisualState(const ob::Renderer* live, VisualFrame& state) const;
    // The part's state at the last applied time, in world space.
    virtual bool TryGetPartState(const Tavik_DetachablePart* part, Tavik_DetachablePart::ReplayState& state) const;
    virtual bool TryGetWheelState(const Tavik_WheelCollider* wheel, WheelFrame& state) const;
    virtual bool TryGetDebrisState(const ob::GameObject* object, DebrisFrame& state) const;
    virtual bool TryGetColliderState(const ob::Collider* collider, ColliderFrame& state) const;
    // The proxy light of `live`'s track, else `live`.
    virtual ob::Light* GetLight(ob::Light* live) const { return live; }
    // The template object of the part's track in the played recording, else null.
    virtual ob::GameObject* GetPartTemplate(const Tavik_DetachablePart* part) const;

    // Proxy renderers, one per renderer track of `track`, in the same order.
    std::vector<ob::Ref<ob::Renderer>> renderers;

    // The played recording (kept allocated while the player lives) and the played car track.
    std::shared_ptr<Tavik_ReplayData> recording;
    std::shared_ptr<Vehicle> track;
    // The playback time last applied, and the damage boundary of that sample (negative infinity
    // when none).
    float LastAppliedTime = 0.0f;
    float LastDamageBoundaryTime = -INFINITY;
    // Set only while the player makes the car play one of its recorded crash sounds.
    bool EmittingCrashSound = false;
    float EmittedCrashSoundTime = 0.0f;
    bool EmittedCrashSoundExclusive = false;
};
