/*
 * Spawns a real Sedan, records it and checks what each captured sample holds: the car's cuts and
 * damage boundaries, and the poses, meshes, materials and physics values of its renderers, parts,
 * wheels, colliders, lights and debris. A test first gets its tracks from the fixture's helpers,
 * then changes the live objects, calls Capture with a rising time and reads the newest sample. The
 * helpers work on `track`, which NewRecording points at the newest recording, so tracks must be
 * fetched after that call. Many checks compare Count, the number of samples, with StoredCount,
 * which stays lower when equal samples merge. When the recorder names an active player, samples
 * come from that replay rather than from the live car.
 */
#include "core/PhysicsTransformSync.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_ReplayBooking.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using ob::Quaternion;
using ob::Vector3;
using Data = Tavik_ReplayData;
using PartState = Tavik_DetachablePart::ReplayState;

// Seconds per simulation step. Ticking by less than this moves the drawn poses without completing
// a step, which the physics pose test makes use of.
constexpr double Step = 0.015;

// The recorder of the car under test: its loop state and replay player are set by the test.
class CaptureRecorder : public ob::Component, public IReplayRecorder {
    OB_COMPONENT(CaptureRecorder)
    CaptureRecorder() = default;
    CaptureRecorder(const CaptureRecorder& other) = default;

    ob::Ref<ob::Component> car;
    // Not owned. The player is a local of the test, so this must be null again before a capture or
    // a release could follow the player's end.
    const Data::Player* player = nullptr;
    // Capture compares this and playbackTime with the previous sample's values to detect a loop
    // that has wrapped around.
    std::shared_ptr<Tavik_RecorderRecords::Recorded> looping;
    float playbackTime = 0.0f;

    ob::Component* GetRecordedCar() const override { return car.Get(); }
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override {
        Tavik_RecorderRecords::PlayerInput input;
        input.time = time;
        return input;
    }
    void ForgetVehicle(ob::Component&) override {}
    std::shared_ptr<Tavik_RecorderRecords::Recorded> LoopingRecording() const override { return looping; }
    float PlaybackTime() const override { return playbackTime; }
    const Data::Player* ActivePlayer() const override { return player; }
};

// A replay that shows the car: it answers from the states the test gives it.
class FakePlayer : public Data::Player {
public:
    // A missing entry means that the replay does not know the object. The tests leave entries out
    // on purpose to see where the capture then gets its values.
    std::map<const ob::Renderer*, ob::Renderer*> proxies;
    std::map<const ob::Renderer*, Data::VisualFrame> visualStates;
    std::map<const Tavik_DetachablePart*, PartState> partStates;
    std::map<const Tavik_WheelCollider*, Data::WheelFrame> wheelStates;
    std::map<const ob::Collider*, Data::ColliderFrame> colliderStates;
    std::map<const ob::GameObject*, Data::DebrisFrame> debrisStates;
    std::map<const ob::Light*, ob::Light*> lights;

    // The proxy is set to null on a miss, so the caller does not keep a pointer from an earlier
    // lookup.
    bool TryGetVisual(const ob::Renderer* live, ob::Renderer*& proxy) const override {
        auto it = proxies.find(live);
        proxy = it != proxies.end() ? it->second : nullptr;
        return proxy != nullptr;
    }
    bool TryGetVisualState(const ob::Renderer* live, Data::VisualFrame& state) const override {
        return Find(visualStates, live, state);
    }
    bool TryGetPartState(const Tavik_DetachablePart* part, PartState& state) const override {
        return Find(partStates, part, state);
    }
    bool TryGetWheelState(const Tavik_WheelCollider* wheel, Data::WheelFrame& state) const override {
        return Find(wheelStates, wheel, state);
    }
    bool TryGetColliderState(const ob::Collider* collider, Data::ColliderFrame& state) const override {
        return Find(colliderStates, collider, state);
    }
    bool TryGetDebrisState(const ob::GameObject* object, Data::DebrisFrame& state) const override {
        return Find(debrisStates, object, state);
    }
    // A lamp without an entry answers with itself, so the caller gets the live light back and
    // needs no separate failure case.
    ob::Light* GetLight(ob::Light* live) const override {
        auto it = lights.find(live);
        return it != lights.end() ? it->second : live;
    }

private:
    // Shared lookup of the state maps. On a miss it returns false and leaves `state` as it was, so
    // the caller may use the output only after true.
    template <typename Key, typename Value>
    static bool Find(const std::map<const Key*, Value>& states, const Key* key, Value& state) {
        auto it = states.find(key);
        if (it == states.end()) {
            return false;
        }
        state = it->second;
        return true;
    }
};

// A Sedan on the test world's asphalt with a recording of it. The track's lists are filled by the
// test with the objects it looks at (reusing a track the recording found itself).
class VehicleCaptureTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the list of recordings, declared last, is gone
    // before the engine that holds the objects they refer to.
    ob::Engine engine;
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;
    CaptureRecorder* recorder = nullptr;
    std::shared_ptr<Data> data;
    // Points into the newest recording and is owned by it. The shared pointers in `recordings`
    // keep it valid until the fixture ends.
    Data::Vehicle* track = nullptr;

    // The store's static state is reset before anything is created, so retained recordings of an
    // earlier test cannot count here. The car then gets 20 steps, 0.3 s, on the asphalt before the
    // recorder and the first recording exist, so those steps are not part of a recording.
    void SetUp() override {
        ResetVehicleState();
        Data::ResetRetention();
        RegisterDamageComponents();
        world = TestWorld::Build();
        car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        Run(20);
        recorder = ob::GameObject::Create("Recorder")->AddComponent<CaptureRecorder>();
        recorder->car = car;
        data = NewRecording();
    }
    // The player is unhooked first, since the test's local is already destroyed. Then the
    // reference that each recording got on creation is given back, and only after that is the
    // retention state reset.
    void TearDown() override {
        recorder->player = nullptr;
        for (const std::shared_ptr<Data>& recording : recordings) {
            recording->Release();
        }
        Data::ResetRetention();
    }

    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
    }
    // Also moves `track` to the new recording. References obtained earlier from VisualOf or
    // PartTrack still belong to the previous one and receive no samples from this one, which is
    // why loops over several cases call this first.
    std::shared_ptr<Data> NewRecording() {
        std::shared_ptr<Data> recording = Data::Create();
        recording->AddVehicle(recorder);
        recordings.push_back(recording);
        track = recording->Vehicles.at(0).get();
        return recording;
    }

    // EXPECT is used because ASSERT cannot return from a function with a result. The helpers below
    // dereference the child at once, so a path has to exist in the Sedan's hierarchy.
    ob::Transform* Child(const std::string& path) const {
        ob::Transform* found = car->GetTransform()->Find(path);
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    ob::MeshRenderer* RendererAt(const std::string& path) const {
        return Child(path)->GetGameObject()->GetComponent<ob::MeshRenderer>();
    }
    Tavik_DetachablePart* PartAt(const std::string& path) const {
        return Child(path)->GetGameObject()->GetComponent<Tavik_DetachablePart>();
    }
    Tavik_WheelCollider* WheelAt(const std::string& name) const {
        return Child("Wheel Colliders/" + name)->GetGameObject()->GetComponent<Tavik_WheelCollider>();
    }

    // Finds the renderer's track or makes one. AddVisual is tried first, and if it declines, the
    // track is appended directly, so a test can watch any renderer it likes. The filter supplies
    // the mesh, and the part decides whether the sample is in car space, so both are filled in if
    // they are still missing.
    Data::Visual& VisualOf(ob::Renderer* renderer) {
        Data::Visual* visual = nullptr;
        for (const std::unique_ptr<Data::Visual>& each : track->Visuals) {
            if (each->Source == renderer) {
                visual = each.get();
            }
        }
        if (visual == nullptr) {
            visual = track->AddVisual(renderer, renderer);
        }
        if (visual == nullptr) {
            track->Visuals.push_back(std::make_unique<Data::Visual>(renderer, *renderer));
            visual = track->Visuals.back().get();
        }
        if (!visual->filter) {
            visual->filter = renderer->GetGameObject()->GetComponent<ob::MeshFilter>();
        }
        if (!visual->part) {
            visual->part = renderer->GetGameObject()->GetComponentInParent<Tavik_DetachablePart>(true);
        }
        return *visual;
    }
    template <typename TrackType, typename Source>
    TrackType& TrackOf(std::vector<std::unique_ptr<TrackType>>& list, Source* source) {
        for (const std::unique_ptr<TrackType>& each : list) {
            if (each->Source == source) {
                return *each;
            }
        }
        list.push_back(std::make_unique<TrackType>(*source));
        return *list.back();
    }
    Data::Part& PartTrack(Tavik_DetachablePart* part) { return TrackOf(track->Parts, part); }
    Data::Wheel& WheelTrack(Tavik_WheelCollider* wheel) { return TrackOf(track->Wheels, wheel); }
    Data::LightTrack& LightTrack(ob::Light* light) { return TrackOf(track->Lights, light); }
    Data::ColliderTrack& ColliderTrack(ob::Collider* collider) { return TrackOf(track->Colliders, collider); }
    Data::Debris& DebrisTrack(ob::GameObject* object) { return TrackOf(track->DebrisBodies, object); }
    // The position in track->Wheels is what a renderer track stores as its WheelIndex. The first
    // call makes sure the wheel is in the list, so the search finds it.
    int32_t WheelIndex(Tavik_WheelCollider* wheel) {
        WheelTrack(wheel);
        for (size_t i = 0; i < track->Wheels.size(); ++i) {
            if (track->Wheels[i]->Source == wheel) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    // The lamp hangs under Body and therefore rides with the car, which is what puts its samples
    // in car space.
    ob::Light* AddLamp() {
        ob::GameObject* lamp = ob::GameObject::Create("Lamp", Child("Body"));
        lamp->GetTransform()->SetLocalPosition({0.5f, 0.6f, 2.0f});
        auto* light = lamp->AddComponent<ob::Light>();
        light->type = ob::LightType::Spot;
        light->intensity = 2.0f;
        light->range = 25.0f;
        light->color = ob::Color(1.0f, 0.9f, 0.7f, 1.0f);
        return light;
    }

    // Needs at least one sample. Count includes merged samples, so the last index is right even
    // when a whole run is stored once.
    template <typename T> static T Last(const Data::Buffer<T>& frames) { return frames.Item(frames.Count() - 1); }
    Data::Frame LastCar() const { return Last(track->Frames); }

    // Uses the car's pose at the moment of the call, so an expected value must be worked out
    // before the car moves on from the captured pose. The parameter hides the fixture's `world`
    // member here.
    Vector3 CarPoint(const Vector3& world) const { return car->GetTransform()->InverseTransformPoint(world); }
    Quaternion CarRotation(const Quaternion& world) const {
        return glm::inverse(car->GetTransform()->GetRotation()) * world;
    }

private:
    std::vector<std::shared_ptr<Data>> recordings;
};

// On failure both points are printed, since a distance alone would not show which axis is off.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_LT(glm::distance(a, b), tolerance)
        << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
}
// The absolute value makes q and -q equal, as they are the same rotation. A dot product of 1 -
// 1e-6 corresponds to a turn of about 0.16 degrees, so smaller differences pass.
void ExpectNear(const Quaternion& a, const Quaternion& b) { EXPECT_GT(std::fabs(glm::dot(a, b)), 1.0f - 1e-6f); }

// ---- the car sample ----

TEST_F(VehicleCaptureTest, AJumpIsACutOnlyWhenTheCarsOwnMotionCannotExplainIt) {
    // The cases sit closely around the limit: 1.9 m and 2.1 m around the 2 m floor, 3.2 m and 3.3
    // m around 3.25 m. In 0.015 s a car at 20 m/s covers 0.3 m, which leaves the floor in force,
    // while at 50 m/s it covers 0.75 m and the limit rises above it.
    struct Case {
        const char* name;
        float speed; // m/s at the first sample
        float move;  // m moved sideways before the second sample
        float step;  // s between the samples
        bool cut;
    };
    const Case cases[] = {
        {"at rest, 1.5 m is within the 2 m floor", 0.0f, 1.5f, 0.015f, false},
        {"at rest, 3 m is a jump", 0.0f, 3.0f, 0.015f, true},
        {"20 m/s: the limit is still 2 m", 20.0f, 2.1f, 0.015f, true},
        {"20 m/s, 1.9 m", 20.0f, 1.9f, 0.015f, false},
        {"50 m/s: the limit grows to 3.25 m", 50.0f, 3.2f, 0.015f, false},
        {"50 m/s, 3.3 m", 50.0f, 3.3f, 0.015f, true},
    };
    ob::Transform* pose = car->GetTransform();
    const Vector3 start = pose->GetPosition();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recording per case, so the first sample has no predecessor and cannot be judged
        // against the last case's position.
        std::shared_ptr<Data> recording = NewRecording();
        pose->SetPosition(start);
        // The speed must be set before the first capture, as that sample's motion is what the jump
        // is measured against. No step runs between the two captures, so the sideways move is the
        // only change of place.
        car->rigid->SetVelocity({0.0f, 0.0f, c.speed});
        recording->Capture(1.0f);
        const Data::Frame first = track->Frames.Item(0);
        ASSERT_NEAR(first.Motion.velocity.z, c.speed, 1e-3f);
        EXPECT_FALSE(first.Cut) << "a first sample never starts a stretch";
        EXPECT_FALSE(first.HasDamageBoundary);
        EXPECT_EQ(first.DamageBoundaryTime, -INFINITY);
        pose->SetPosition(start + Vector3(c.move, 0.0f, 0.0f));
        recording->Capture(1.0f + c.step);
        EXPECT_EQ(LastCar().Cut, c.cut);
    }
    // Puts the car back at its start and at rest, so it does not carry the last case's jump and
    // speed into teardown.
    pose->SetPosition(start);
    car->rigid->SetVelocity(Vector3(0.0f));
}

TEST_F(VehicleCaptureTest, ADeactivatedCarIsCutWhenItVanishesAndWhenItComesBack) {
    struct Sample {
        bool active;
        bool cut;
    };
    // A cut appears exactly where `active` differs from the sample before: at the second and the
    // fourth. The third stays hidden and belongs to the hidden stretch, and the first has nothing
    // to differ from.
    const Sample samples[] = {{true, false}, {false, true}, {false, false}, {true, true}, {true, false}};
    float t = 0.0f;
    for (const Sample& s : samples) {
        car->GetGameObject()->SetActive(s.active);
        data->Capture(t += 0.015f);
        EXPECT_EQ(LastCar().Active, s.active) << "t " << t;
        EXPECT_EQ(LastCar().Cut, s.cut) << "t " << t;
    }
}

TEST_F(VehicleCaptureTest, ALoopThatWrapsAroundIsACutEvenForACarStandingStill) {
    auto entry = std::make_shared<Tavik_RecorderRecords::Recorded>();
    auto other = std::make_shared<Tavik_RecorderRecords::Recorded>();
    struct Case {
        const char* name;
        std::shared_ptr<Tavik_RecorderRecords::Recorded> before, after;
        float timeBefore, timeAfter;
        bool cut;
    };
    // A wrap needs the same recording in both samples and a falling playback time. From 9.9 to 0.1
    // with one entry is a cut; the same fall without a loop, or into another recording, is not.
    // The car stands still throughout, so its position cannot cause the cut.
    const Case cases[] = {
        {"the loop wraps from 9.9 s to 0.1 s", entry, entry, 9.9f, 0.1f, true},
        {"the loop plays on", entry, entry, 9.9f, 9.915f, false},
        {"not looping, the playback time falls", nullptr, nullptr, 9.9f, 0.1f, false},
        {"another recording starts looping", entry, other, 9.9f, 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Data> recording = NewRecording();
        recorder->looping = c.before;
        recorder->playbackTime = c.timeBefore;
        // Both samples are 0.015 s apart on the recording's own clock; only the loop's clock
        // jumps.
        recording->Capture(2.0f);
        recorder->looping = c.after;
        recorder->playbackTime = c.timeAfter;
        recording->Capture(2.015f);
        EXPECT_EQ(LastCar().LoopRecording, c.after);
        EXPECT_EQ(LastCar().LoopTime, c.timeAfter);
        EXPECT_EQ(LastCar().Cut, c.cut);
    }
    // The recorder is shared by the recordings of this test, so the loop state is cleared when the
    // cases are done.
    recorder->looping = nullptr;
}

TEST_F(VehicleCaptureTest, DamageRisesMarkTheirBoundaryOnlyWithinAStretch) {
    struct Sample {
        const char* name;
        float damage;
        float jump;        // m teleported before the sample (a cut when over 2 m)
        bool boundary;     // HasDamageBoundary
        int boundaryFrame; // index of the frame whose time is the boundary; -1 for negative infinity
    };
    // A rise takes the time of the sample before it as its boundary, since the damage arose
    // somewhere after that sample. Sample 1 therefore points to frame 0, at 0.515 s, and sample 5
    // to frame 4, at 0.575 s. The 5 m jump of sample 3 exceeds the 2 m limit, so its rise falls on
    // a cut and has no boundary, and sample 4 with equal damage inherits that lack.
    const Sample samples[] = {
        {"undamaged", 0.0f, 0.0f, false, -1},
        {"a rise without a cut", 10.0f, 0.0f, true, 0},
        {"equal damage carries the boundary", 10.0f, 0.5f, true, 0},
        {"a rise across a cut", 25.0f, 5.0f, false, -1},
        {"equal damage carries no boundary", 25.0f, 0.0f, false, -1},
        {"another rise", 30.0f, 0.0f, true, 4},
        {"a repair clears it", 0.0f, 0.0f, false, -1},
        {"and nothing carries over", 0.0f, 0.0f, false, -1},
    };
    float t = 0.5f;
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        car->allDamage = s.damage;
        // Damage and jump are both applied before the capture, so one sample sees them together;
        // the order of the two does not matter.
        car->GetTransform()->SetPosition(car->GetTransform()->GetPosition() + Vector3(s.jump, 0.0f, 0.0f));
        data->Capture(t += 0.015f);
        const Data::Frame f = LastCar();
        EXPECT_EQ(f.Damage, s.damage);
        EXPECT_EQ(f.HasDamageBoundary, s.boundary);
        // The comparison is exact because a boundary is a copy of an earlier sample's time, not a
        // computed value.
        EXPECT_EQ(f.DamageBoundaryTime, s.boundaryFrame < 0 ? -INFINITY : track->Frames.Item(s.boundaryFrame).Time);
    }
    car->allDamage = 0.0f;
}

// Car and wheel samples are booked in chunks of 128, the other tracks in runs of 8 slots. Samples
// that merge use no further slot, so at rest only the chunked tracks grow.
TEST_F(VehicleCaptureTest, EachTrackBooksItsFirstChunkOnceAndACarAtRestNothingMore) {
    for (const char* path : {"Body", "Hood", "MirrorLeft", "Wheel Models/Pivot_RR/RR"}) {
        VisualOf(RendererAt(path));
    }
    for (const char* path : {"Hood", "DoorFrontLeft"}) {
        PartTrack(PartAt(path));
    }
    for (const ob::Ref<Tavik_WheelCollider>& wheel : car->allWheelColliders) {
        WheelTrack(wheel.Get());
    }
    ColliderTrack(Child("Body/BodyCollider")->GetGameObject()->GetComponent<ob::Collider>());
    LightTrack(AddLamp());
    using namespace Tavik_ReplayBooking;
    // Each renderer books one material list for its first sample, sized by its number of
    // materials.
    int64_t materialLists = 0;
    for (const std::unique_ptr<Data::Visual>& visual : track->Visuals) {
        materialLists += MaterialListBytes(visual->Source->MaterialCount());
    }
    const int64_t perChunk = CarChunkBytes + int64_t(track->Wheels.size()) * WheelChunkBytes;
    // The sums use the real list sizes, because the recording may have found tracks of its own
    // besides those added above.
    const int64_t firstRuns =
        8 * (RendererSlotBytes * int64_t(track->Visuals.size()) + PartSlotBytes * int64_t(track->Parts.size()) +
             DebrisSlotBytes * int64_t(track->DebrisBodies.size()) +
             ColliderSlotBytes * int64_t(track->Colliders.size()) + LightSlotBytes * int64_t(track->Lights.size()));
    // Read after the tracks were made, so whatever their creation booked is left out of the
    // differences below.
    const int64_t start = track->Storage.ManagedBytes;
    data->Capture(0.0f);
    EXPECT_EQ(track->Storage.ManagedBytes - start, perChunk + firstRuns + materialLists);
    // With the sample above this makes 128, which just fills the first chunk, so the booking must
    // not have moved.
    for (int i = 1; i < 128; ++i) {
        data->Capture(float(i) * 0.015f);
    }
    EXPECT_EQ(track->Storage.ManagedBytes - start, perChunk + firstRuns + materialLists) << "a car at rest merges";
    // The 129th sample opens a second chunk for the car and each wheel. The merged tracks still
    // hold one stored run out of their 8 slots and add nothing.
    data->Capture(128 * 0.015f);
    EXPECT_EQ(track->Storage.ManagedBytes - start, 2 * perChunk + firstRuns + materialLists) << "the 129th sample";
    for (const std::unique_ptr<Data::Visual>& visual : track->Visuals) {
        EXPECT_EQ(visual->Frames.StoredCount(), 1);
    }
    for (const std::unique_ptr<Data::Part>& part : track->Parts) {
        EXPECT_EQ(part->Frames.StoredCount(), 1);
    }
}

// ---- spaces ----

TEST_F(VehicleCaptureTest, PartsRideInCarSpaceUntilTheyBreakOff) {
    // A hinged part with a body of its own that has not worked loose.
    ob::GameObject* hinged = ob::GameObject::Create("Hinged", car->GetTransform());
    // Built while inactive and switched on only when collider, body, joint and part are all in
    // place, so the part does not come alive half assembled.
    hinged->SetActive(false);
    hinged->GetTransform()->SetLocalPosition({1.2f, 0.6f, 0.0f});
    hinged->AddComponent<ob::BoxCollider>()->SetSize({0.1f, 0.6f, 1.0f});
    hinged->AddComponent<ob::Rigidbody>()->SetMass(20.0f);
    auto* joint = hinged->AddComponent<ob::ConfigurableJoint>();
    joint->SetConnectedBody(car->rigid.Get());
    joint->SetXMotion(ob::JointMotion::Locked);
    joint->SetYMotion(ob::JointMotion::Locked);
    joint->SetZMotion(ob::JointMotion::Locked);
    Tavik_DetachablePart* hingedPart = hinged->AddComponent<Tavik_DetachablePart>();
    hinged->SetActive(true);

    Tavik_DetachablePart* attached = PartAt("DoorFrontLeft");
    Tavik_DetachablePart* loose = PartAt("DoorFrontRight");
    Tavik_DetachablePart* broken = PartAt("DoorRearLeft");
    // A strength of 30 only loosens the door, while a strength of 0 breaks it off. The two asserts
    // after the steps confirm these states, as the expectations below mean nothing without them.
    loose->strength = 30.0f;
    loose->DamageParts();
    broken->strength = 0.0f;
    broken->DamageParts();
    Run(5);
    ASSERT_TRUE(loose->loosed && !loose->broken);
    ASSERT_TRUE(broken->broken);
    for (Tavik_DetachablePart* part : {hingedPart, attached, loose, broken}) {
        PartTrack(part);
        // An attached door may have no body of its own, hence the check. The velocities are set
        // after the last step and captured before another, so the live state read later still has
        // the same values.
        if (auto* body = part->GetGameObject()->GetComponent<ob::Rigidbody>()) {
            body->SetVelocity({0.0f, 1.0f, 2.0f});
            body->SetAngularVelocity({0.5f, 0.0f, 0.0f});
        }
    }
    data->Capture(1.0f);

    struct Case {
        const char* name;
        Tavik_DetachablePart* part;
        bool carSpace;
        bool keepsVelocity;
    };
    // Two rules are told apart here. A part stays in car space until it has broken off, but it
    // keeps its velocity as soon as it hangs loose, so the loose door is in car space and still
    // has a speed.
    const Case cases[] = {
        {"a hinged part still on", hingedPart, true, false},
        {"an attached door", attached, true, false},
        {"a door hanging loose", loose, true, true},
        {"a door that broke off", broken, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PartState s = Last(PartTrack(c.part).Frames);
        // Read from the live part without a step in between, so kept velocities can be compared
        // exactly.
        const PartState live = c.part->CaptureReplayState(false);
        EXPECT_EQ(s.CarSpace, c.carSpace);
        const ob::Transform* t = c.part->GetTransform();
        ExpectNear(s.Position, c.carSpace ? CarPoint(t->GetPosition()) : t->GetPosition());
        ExpectNear(s.Rotation, c.carSpace ? CarRotation(t->GetRotation()) : t->GetRotation());
        if (c.keepsVelocity) {
            EXPECT_EQ(s.Velocity, live.Velocity);
            EXPECT_EQ(s.AngularVelocity, live.AngularVelocity);
            EXPECT_NE(s.Velocity, Vector3(0.0f));
        } else {
            EXPECT_EQ(s.Velocity, Vector3(0.0f));
            EXPECT_EQ(s.AngularVelocity, Vector3(0.0f));
        }
    }
    // Shows that the zero stored for the hinged part comes from the rule for attached parts and
    // not from a body at rest.
    EXPECT_NE(hingedPart->CaptureReplayState(false).Velocity, Vector3(0.0f)) << "the body moved with its own velocity";

    // The car drives on: what rides with it is the same sample, and merges.
    car->GetTransform()->SetPosition(car->GetTransform()->GetPosition() + Vector3(0.0f, 0.0f, 0.4f));
    // The car moved 0.4 m in the world, but the door's place in the car did not change, so two
    // samples share one stored run.
    data->Capture(1.015f);
    EXPECT_EQ(PartTrack(attached).Frames.StoredCount(), 1);
    EXPECT_EQ(PartTrack(attached).Frames.Count(), 2);
}

// Between 4096 m and 8192 m neighbouring floats are about 0.49 mm apart, while samples merge only
// within 0.1 mm. A car-space pose worked out from two world positions would jitter by more than
// that and start a new run again and again, so attached things need a pose that does not pass
// through world coordinates.
TEST_F(VehicleCaptureTest, FarFromTheOriginWhatIsAttachedStaysOneRunWhileTheCarDrives) {
    // Beside the wall, 4.9 km out, where a world position holds only a fraction of a millimetre.
    PhysicsTransformSync::SetHierarchyPose(*car->GetTransform(), world.wallFace + Vector3(0.0f, 0.7f, -120.0f),
                                           ob::Quat::Identity());
    // The car is stopped after being moved and gets 40 steps, 0.6 s, at its new place before the
    // tracks are made.
    car->rigid->SetVelocity(Vector3(0.0f));
    Run(40);
    ASSERT_GT(glm::length(car->GetTransform()->GetPosition()), 4000.0f);
    Data::Visual& body = VisualOf(RendererAt("Body"));
    Data::Part& hood = PartTrack(PartAt("Hood"));
    Data::LightTrack& lamp = LightTrack(AddLamp());
    Data::Wheel& wheel = WheelTrack(WheelAt("FL"));
    data->CapturePhysicsPose = true;
    for (int i = 0; i < 500; ++i) {
        // Rolling on at 8 m/s and swaying: every world pose changes every step.
        car->rigid->SetVelocity(car->GetTransform()->Forward() * 8.0f);
        // The turn changes sign every 20 steps, so the car sways instead of driving a circle. At 8
        // m/s each step covers 0.12 m, about 60 m over the whole loop, half of the 120 m it was
        // set back from the wall.
        car->rigid->SetAngularVelocity({0.0f, i % 40 < 20 ? 0.05f : -0.05f, 0.0f});
        // One step before each capture, so each sample sees a newly simulated pose.
        Run(1);
        data->Capture(float(i) * float(Step));
    }
    EXPECT_EQ(body.Frames.Count(), 500);
    // All 500 samples must fit in one run; a single jump beyond the tolerance would already make
    // it more.
    EXPECT_EQ(body.Frames.StoredCount(), 1) << "the body shell";
    EXPECT_EQ(hood.Frames.StoredCount(), 1) << "an attached part";
    EXPECT_EQ(lamp.Frames.StoredCount(), 1) << "a lamp";
    EXPECT_TRUE(Last(body.Frames).CarSpace && Last(hood.Frames).CarSpace && Last(lamp.Frames).CarSpace);
    // Still the car-space pose that the world pose gives, to within what that pose holds.
    const ob::Transform* model = WheelAt("FL")->wheelModel.Get();
    // The expected value here is itself derived from world positions and carries their rounding,
    // so 2 mm is allowed.
    ExpectNear(Last(body.Frames).Position, CarPoint(RendererAt("Body")->GetTransform()->GetPosition()), 2e-3f);
    ExpectNear(Last(hood.Frames).Position, CarPoint(PartAt("Hood")->GetTransform()->GetPosition()), 2e-3f);
    ExpectNear(Last(wheel.Frames).ModelCarPosition, CarPoint(model->GetPosition()), 2e-3f);
    // The same pose built up from local poses only, pivot first and then model, has no large
    // coordinates in it and is held to 0.01 mm.
    ExpectNear(Last(wheel.Frames).ModelCarPosition,
               model->GetParent()->GetLocalPosition() +
                   model->GetParent()->GetLocalRotation() * model->GetLocalPosition(),
               1e-5f);
}

// A turning wheel changes the world and car poses of its renderers at each sample. Stored relative
// to the wheel model they stand still, so only the wheel track has to record the motion.
TEST_F(VehicleCaptureTest, WheelRenderersAreStoredInTheSpaceOfTheirWheelModel) {
    Tavik_WheelCollider* wheel = WheelAt("FL");
    ob::Transform* model = wheel->wheelModel.Get();
    ASSERT_NE(model, nullptr);
    ob::MeshRenderer* tyre = RendererAt("Wheel Models/Pivot_FL/FL");
    ASSERT_EQ(tyre->GetTransform()->GetParent(), model);
    // The model's own renderer.
    model->GetGameObject()->AddComponent<ob::MeshFilter>()->SetSharedMesh(
        tyre->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh());
    // The model normally carries its renderer on a child, so one is added to the model itself to
    // cover a renderer whose transform is the wheel model.
    auto* hub = model->GetGameObject()->AddComponent<ob::MeshRenderer>();
    hub->SetSharedMaterials(tyre->GetSharedMaterials());
    int32_t index = WheelIndex(wheel);
    Data::Visual& tyreTrack = VisualOf(tyre);
    Data::Visual& hubTrack = VisualOf(hub);
    Data::Visual& bodyTrack = VisualOf(RendererAt("Body"));
    // The index links a renderer track to its wheel. It is set by hand because the tracks were
    // made by the test's helpers.
    tyreTrack.WheelIndex = index;
    hubTrack.WheelIndex = index;
    data->Capture(1.0f);

    const Quaternion inverse = glm::inverse(model->GetRotation());
    const Data::VisualFrame t = Last(tyreTrack.Frames);
    EXPECT_TRUE(t.WheelSpace);
    EXPECT_FALSE(t.CarSpace);
    // Position and Rotation stay neutral in wheel space, and WheelOffset and WheelRotation hold
    // the pose instead.
    EXPECT_EQ(t.Position, Vector3(0.0f));
    EXPECT_EQ(t.Rotation, ob::Quat::Identity());
    ExpectNear(t.WheelOffset, inverse * (tyre->GetTransform()->GetPosition() - model->GetPosition()));
    ExpectNear(t.WheelRotation, inverse * tyre->GetTransform()->GetRotation());
    EXPECT_EQ(t.LocalPosition, tyre->GetTransform()->GetLocalPosition());
    EXPECT_TRUE(t.Active);

    const Data::VisualFrame h = Last(hubTrack.Frames);
    EXPECT_TRUE(h.WheelSpace);
    EXPECT_EQ(h.Position, Vector3(0.0f));
    // The hub's own local pose is that of the turning model, so storing it would end the run at
    // each turn. Zero and identity are stored in its place.
    EXPECT_EQ(h.LocalPosition, Vector3(0.0f));
    EXPECT_EQ(h.LocalRotation, ob::Quat::Identity());
    ExpectNear(h.WheelOffset, Vector3(0.0f));

    // The body has no wheel index and shows the ordinary case beside the two wheel renderers.
    const Data::VisualFrame b = Last(bodyTrack.Frames);
    EXPECT_TRUE(b.CarSpace);
    EXPECT_FALSE(b.WheelSpace);
    ExpectNear(b.Position, CarPoint(RendererAt("Body")->GetTransform()->GetPosition()));
    EXPECT_NE(b.Mesh, nullptr);
    EXPECT_NE(b.Materials, nullptr);

    // The wheel turns: its renderers stand still in its space and merge.
    model->SetLocalRotation(model->GetLocalRotation() * ob::Quat::Euler(40.0f, 0.0f, 0.0f));
    // After a turn of 40 degrees the tyre still gives an equal sample, which joins the first run.
    data->Capture(1.015f);
    EXPECT_EQ(tyreTrack.Frames.StoredCount(), 1);
    EXPECT_EQ(tyreTrack.Frames.Count(), 2);
}

// While hidden, a changing pose does not start new runs, as nobody sees it. The last hidden pose
// still matters, because the wheel sets off from there once it shows.
TEST_F(VehicleCaptureTest, AHiddenLooseWheelCopyIsOneRunUntilItShowsAndStartsFromItsLastPlace) {
    Tavik_WheelCollider* wheel = WheelAt("FL");
    ob::GameObject* copy = wheel->clonedWheel.Get();
    ASSERT_NE(copy, nullptr);
    ASSERT_FALSE(copy->ActiveSelf()) << "the loose copy waits hidden";
    auto* renderer = copy->GetComponentInChildren<ob::MeshRenderer>(true);
    ASSERT_NE(renderer, nullptr);
    ob::Transform* pivot = copy->GetTransform()->GetParent();
    ASSERT_NE(pivot, nullptr);
    Data::Visual& visual = VisualOf(renderer);

    // The pivot it hangs on steers every step; hidden, the copy's place is not shown.
    float t = 1.0f;
    Vector3 lastPosition{0.0f};
    Quaternion lastRotation = ob::Quat::Identity();
    for (int i = 0; i < 20; ++i) {
        // The pivot turns by 1.5 degrees per sample, up to 28.5, far beyond the rotation
        // tolerance. A visible renderer would therefore need a new run each time.
        pivot->SetLocalRotation(ob::Quat::Euler(0.0f, 1.5f * float(i), 0.0f));
        data->Capture(t += float(Step));
        // The newest sample is readable in full although it was merged, so the loop can remember
        // the last hidden pose.
        const Data::VisualFrame latest = Last(visual.Frames);
        ASSERT_FALSE(latest.Active);
        lastPosition = latest.Position;
        lastRotation = latest.Rotation;
    }
    EXPECT_EQ(visual.Frames.StoredCount(), 1);
    EXPECT_EQ(visual.Frames.Count(), 20);
    // The remembered pose is the current one, not that of the run's first sample.
    ExpectNear(lastPosition, CarPoint(renderer->GetTransform()->GetPosition()));

    // Shown: the hidden stretch ends with its last sample as captured, where the loose wheel sets
    // off from.
    copy->SetActive(true);
    data->Capture(t += float(Step));
    // Three stored entries: the hidden run, its last sample with the pose it really had, and the
    // first visible sample. Without the middle one, playback would start the loose wheel from the
    // pose at the beginning of the hidden stretch.
    ASSERT_EQ(visual.Frames.StoredCount(), 3);
    // Index 19 is the last of the 20 hidden samples.
    const Data::VisualFrame before = visual.Frames.Item(19);
    EXPECT_FALSE(before.Active);
    EXPECT_EQ(before.Position, lastPosition);
    EXPECT_EQ(before.Rotation, lastRotation);
    EXPECT_TRUE(Last(visual.Frames).Active);
}

// A body's pose is that of the last physics step, while its transform may be drawn between two
// steps. Only a renderer in world space switches to the body's pose; those in car or wheel space
// are stored relative to what they ride on and come out the same in both modes.
TEST_F(VehicleCaptureTest, OnlyAFreeFlyingRendererTakesItsBodysPhysicsPose) {
    ob::MeshRenderer* tyre = RendererAt("Wheel Models/Pivot_FL/FL");
    ob::MeshRenderer* body = RendererAt("Body");
    // A piece of debris flying free of the car.
    ob::GameObject* piece = ob::GameObject::Create("Fender");
    piece->GetTransform()->SetPosition(world.asphaltStart + Vector3(4.0f, 30.0f, 0.0f));
    auto* pieceBody = piece->AddComponent<ob::Rigidbody>();
    // Interpolation is what makes the drawn pose differ from the stepped one. At 20 m/s a step
    // covers 0.3 m, so the gap is easy to measure.
    pieceBody->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
    piece->AddComponent<ob::BoxCollider>();
    ob::GameObject* shell = ob::GameObject::Create("Fender shell", piece->GetTransform());
    // The renderer sits 0.3 m off the body's origin on a child, so the body's pose has to be
    // carried over to it instead of simply being copied.
    shell->GetTransform()->SetLocalPosition({0.3f, 0.0f, 0.0f});
    shell->AddComponent<ob::MeshFilter>()->SetSharedMesh(
        body->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh());
    auto* debris = shell->AddComponent<ob::MeshRenderer>();
    pieceBody->SetVelocity({0.0f, 0.0f, 20.0f});
    // The car falls too, so that its drawn pose lies between two steps as well.
    car->GetTransform()->SetPosition(car->GetTransform()->GetPosition() + Vector3(0.0f, 20.0f, 0.0f));
    Run(3);

    for (bool physicsPose : {false, true}) {
        SCOPED_TRACE(physicsPose ? "physics poses" : "drawn poses");
        // One recording per mode, with the tracks fetched anew, because the mode belongs to the
        // recording and the earlier tracks to the other one.
        std::shared_ptr<Data> recording = NewRecording();
        recording->CapturePhysicsPose = physicsPose;
        Data::Visual& debrisTrack = VisualOf(debris);
        Data::Visual& bodyTrack = VisualOf(body);
        Data::Visual& tyreTrack = VisualOf(tyre);
        tyreTrack.WheelIndex = WheelIndex(WheelAt("FL"));
        // Half a step into the frame: transforms show the drawn pose, bodies the step's.
        engine.Tick(Step * 0.3);
        const Vector3 drawn = shell->GetTransform()->GetPosition();
        // The turn from the drawn to the stepped rotation. It is applied to the shell's drawn
        // offset from the body, and the stepped position is then added, which gives the place the
        // shell would have at the step.
        const Quaternion bodyTurn = pieceBody->GetRotation() * glm::inverse(piece->GetTransform()->GetRotation());
        const Vector3 stepped = pieceBody->GetPosition() + bodyTurn * (drawn - piece->GetTransform()->GetPosition());
        // Both asserts demand a gap of more than 1 mm. If drawn and stepped poses coincided,
        // either mode would pass and the test would prove nothing.
        ASSERT_GT(glm::distance(drawn, stepped), 1e-3f);
        ASSERT_GT(glm::distance(car->GetTransform()->GetPosition(), car->rigid->GetPosition()), 1e-3f);
        // Taken from the drawn pose in both modes, since the body shell's place in the car must
        // not depend on the mode.
        const Vector3 bodyInCar = CarPoint(body->GetTransform()->GetPosition());
        recording->Capture(1.0f);

        const Data::VisualFrame d = Last(debrisTrack.Frames);
        EXPECT_FALSE(d.CarSpace || d.WheelSpace);
        ExpectNear(d.Position, physicsPose ? stepped : drawn);
        const Data::VisualFrame b = Last(bodyTrack.Frames);
        EXPECT_TRUE(b.CarSpace);
        ExpectNear(b.Position, bodyInCar);
        const Data::VisualFrame w = Last(tyreTrack.Frames);
        EXPECT_TRUE(w.WheelSpace);
        EXPECT_EQ(w.Position, Vector3(0.0f));
        // Set only once a world-space renderer has looked for its body, so it stays false in drawn
        // mode and for the body shell in both modes.
        EXPECT_EQ(debrisTrack.worldBodyResolved, physicsPose);
        EXPECT_FALSE(bodyTrack.worldBodyResolved);
    }
}

TEST_F(VehicleCaptureTest, ASkinnedRendererSampleHoldsItsLiveMeshNeverACopy) {
    ob::GameObject* figure = ob::GameObject::Create("Figure", Child("Body"));
    auto* skinned = figure->AddComponent<ob::SkinnedMeshRenderer>();
    // The figure gets a mesh object of its own, so a snapshot taken of the hood's mesh cannot be
    // mistaken for one of this mesh.
    skinned->sharedMesh = std::make_shared<ob::Mesh>(
        *RendererAt("Hood")->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh());
    skinned->SetSharedMaterials(RendererAt("Hood")->GetSharedMaterials());
    Data::Visual& visual = VisualOf(skinned);
    data->Capture(1.0f);
    EXPECT_EQ(Last(visual.Frames).Mesh, skinned->sharedMesh);
    // No snapshot exists for the mesh, which confirms that the sample's pointer is the live mesh
    // and that no copy was made on the side.
    EXPECT_EQ(data->FindMeshSnapshot(skinned->sharedMesh), nullptr);
    EXPECT_NE(Last(visual.Frames).Materials, nullptr);
}

// ---- materials ----

TEST_F(VehicleCaptureTest, MaterialsAreCopiedAgainOnlyWhenTheirContentChanged) {
    ob::MeshRenderer* renderer = RendererAt("Body");
    const std::vector<std::shared_ptr<ob::Material>> materials = renderer->GetSharedMaterials();
    ASSERT_EQ(materials.size(), 2u);
    Data::Visual& visual = VisualOf(renderer);
    // The renderer track is captured directly here, so the test opens the scope itself to have the
    // bytes booked on this car's storage.
    Data::StorageScope scope(*data, track->Storage);
    // Returns only what this one sample added to the booking, so each expectation stands on its
    // own.
    auto sample = [&] {
        int64_t before = track->Storage.ManagedBytes;
        visual.Capture(*data, *track, true);
        return track->Storage.ManagedBytes - before;
    };
    const int64_t listBytes = Tavik_ReplayBooking::MaterialListBytes(2);
    // Spelled out, a list of two materials is 2 * 8 + 24 = 40 bytes.
    ASSERT_EQ(listBytes, 2 * 8 + 24);

    // The first sample pays for a run of 8 slots and one material list. Later samples that fit
    // into those slots add only new lists.
    EXPECT_EQ(sample(), 8 * Tavik_ReplayBooking::RendererSlotBytes + listBytes) << "first sample";
    const auto firstList = Last(visual.Frames).Materials;
    ASSERT_NE(firstList, nullptr);
    ASSERT_EQ(firstList->size(), 2u);
    const int32_t copies = data->GetDiagnostics().MaterialSnapshots;
    EXPECT_EQ(sample(), 0) << "unchanged materials are not read";

    // Repainted with the same content: the hook makes the track look, but nothing is copied.
    Data::NotifyMaterialsChanged(renderer, materials);
    // The notice only sets the mark; the comparison waits for the next sample, which clears it
    // again.
    EXPECT_TRUE(visual.MaterialsDirty);
    EXPECT_EQ(sample(), 0);
    EXPECT_FALSE(visual.MaterialsDirty);
    EXPECT_EQ(Last(visual.Frames).Materials, firstList);
    EXPECT_EQ(data->GetDiagnostics().MaterialSnapshots, copies);
    EXPECT_EQ(visual.Frames.StoredCount(), 1);

    // Really repainted: one new copy, one new list booked once.
    materials[0]->SetColor("_Color", ob::Color(0.2f, 0.8f, 0.1f, 1.0f));
    // This notice names a material, not a renderer, so the store has to find the tracks that use
    // it.
    Data::NotifyMaterialChanged(materials[0]);
    EXPECT_TRUE(visual.MaterialsDirty) << "the track uses that material";
    EXPECT_EQ(sample(), listBytes);
    const auto secondList = Last(visual.Frames).Materials;
    ASSERT_NE(secondList, firstList);
    // Only the repainted material is copied. The second entry of the new list is the same copy as
    // before, so lists share what did not change.
    EXPECT_EQ(data->GetDiagnostics().MaterialSnapshots, copies + 1);
    EXPECT_NE((*secondList)[0], (*firstList)[0]);
    EXPECT_EQ((*secondList)[1], (*firstList)[1]);
    EXPECT_EQ(sample(), 0);
    // The new list ended the first run, and the samples since then share the second.
    EXPECT_EQ(visual.Frames.StoredCount(), 2);
}

// ---- a car that is itself being replayed ----

TEST_F(VehicleCaptureTest, AReplayedCarIsCapturedFromWhatItsReplayShows) {
    FakePlayer player;
    std::shared_ptr<Data> played = Data::Create();
    player.recording = played;
    // The replay stands at 3.0 and its impact was at 2.5, half a second earlier. The capture at
    // 1.0 below must keep that distance and so place its boundary at 0.5.
    player.LastAppliedTime = 3.0f;
    player.LastDamageBoundaryTime = 2.5f;

    ob::MeshRenderer* body = RendererAt("Body");
    const std::shared_ptr<ob::Mesh> bodyMesh = body->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh();
    ob::GameObject* proxyObject = ob::GameObject::Create("Proxy body");
    // The proxy is set off from the live body, so a position read from the wrong one of the two
    // would show.
    proxyObject->GetTransform()->SetPosition(car->GetTransform()->GetPosition() + Vector3(0.0f, 0.3f, 0.2f));
    proxyObject->AddComponent<ob::MeshFilter>()->SetSharedMesh(bodyMesh);
    auto* proxy = proxyObject->AddComponent<ob::MeshRenderer>();
    proxy->SetSharedMaterials(body->GetSharedMaterials());
    Data::VisualFrame shown;
    shown.Parent = car->GetTransform();
    // Values that occur nowhere on the live car, so finding them in the sample proves that they
    // came from the replay.
    shown.LocalPosition = {1.0f, 2.0f, 3.0f};
    shown.CarSpace = true;
    shown.Enabled = true;
    shown.ActiveSelf = true;
    // Mesh and materials are copies held by the played recording, as a real replay would show. The
    // new recording should refer to these instead of copying them again.
    shown.Mesh = played->CaptureMesh(bodyMesh, 0, nullptr);
    auto playedMaterials = std::make_shared<ReplayMaterialList>();
    for (const std::shared_ptr<ob::Material>& material : body->GetSharedMaterials()) {
        playedMaterials->push_back(played->CaptureMaterial(material));
    }
    shown.Materials = playedMaterials;
    player.proxies[body] = proxy;
    player.visualStates[body] = shown;

    Tavik_DetachablePart* door = PartAt("DoorFrontLeft");
    // Starts from the live state and changes only position and velocity, so the part still counts
    // as attached.
    PartState doorShown = door->CaptureReplayState(false);
    doorShown.Position += Vector3(0.0f, 0.1f, 0.0f);
    doorShown.Velocity = {0.0f, 0.0f, 3.0f};
    player.partStates[door] = doorShown;

    Tavik_WheelCollider* wheel = WheelAt("FL");
    Data::WheelFrame wheelShown;
    wheelShown.Health = 42.0f;
    wheelShown.Camber = 3.0f;
    wheelShown.Active = true;
    player.wheelStates[wheel] = wheelShown;

    ob::Collider* collider = Child("Body/BodyCollider")->GetGameObject()->GetComponent<ob::Collider>();
    Data::ColliderFrame colliderShown;
    // Captured under revision 1, unlike the renderer's copy of the same mesh under revision 0.
    colliderShown.Mesh = played->CaptureMesh(bodyMesh, 1, nullptr);
    colliderShown.Enabled = true;
    player.colliderStates[collider] = colliderShown;

    ob::Light* lamp = AddLamp();
    // The proxy lamp has no parent, so it is not under the car. Whether the sample is in car space
    // must follow from the live lamp.
    ob::GameObject* proxyLampObject = ob::GameObject::Create("Proxy lamp");
    auto* proxyLamp = proxyLampObject->AddComponent<ob::Light>();
    proxyLamp->intensity = 7.0f;
    player.lights[lamp] = proxyLamp;

    Data::Visual& bodyTrack = VisualOf(body);
    PartTrack(door);
    WheelTrack(wheel);
    ColliderTrack(collider);
    LightTrack(lamp);
    // Set once all states are in place; from here on, captures read from the replay. Physics poses
    // are asked for as well, to show that they are not used while a replay drives the car.
    recorder->player = &player;
    data->CapturePhysicsPose = true;
    data->Capture(1.0f);

    // One reference is the test's own from Create, the other is taken by the capturing recording,
    // because its samples now point into the played one.
    EXPECT_EQ(played->References(), 2) << "the replayed recording is kept alive";
    const Data::Frame f = LastCar();
    EXPECT_TRUE(f.HasDamageBoundary);
    EXPECT_FLOAT_EQ(f.DamageBoundaryTime, 0.5f) << "the replayed impact keeps its place";

    const Data::VisualFrame v = Last(bodyTrack.Frames);
    EXPECT_TRUE(v.CarSpace);
    ExpectNear(v.Position, CarPoint(proxyObject->GetTransform()->GetPosition()));
    EXPECT_EQ(v.LocalPosition, shown.LocalPosition);
    EXPECT_EQ(v.Parent, shown.Parent);
    EXPECT_EQ(v.Mesh, shown.Mesh);
    EXPECT_EQ(v.Materials, shown.Materials);
    EXPECT_FALSE(bodyTrack.worldBodyResolved) << "no physics pose while a replay drives the car";
    // The new recording lists the borrowed copies among its own resources, so it can account for
    // what its samples use.
    const Data::ResourceSet& owned = track->Storage.Resources;
    EXPECT_TRUE(owned.contains(shown.Mesh));
    EXPECT_TRUE(owned.contains((*playedMaterials)[0]));
    EXPECT_TRUE(owned.contains((*playedMaterials)[1]));
    EXPECT_TRUE(owned.contains(colliderShown.Mesh));

    const PartState p = Last(PartTrack(door).Frames);
    EXPECT_TRUE(p.CarSpace);
    ExpectNear(p.Position, CarPoint(doorShown.Position));
    // The replay gave the door a speed of 3 m/s, but the rule for attached parts applies to
    // replayed states too.
    EXPECT_EQ(p.Velocity, Vector3(0.0f)) << "an attached part stands still in the car";
    const Data::WheelFrame w = Last(WheelTrack(wheel).Frames);
    EXPECT_EQ(w.Health, 42.0f);
    EXPECT_EQ(w.Camber, 3.0f);
    // The state given by the test leaves ModelActive false, while a live wheel model would be
    // shown, so false proves that the live wheel was not read.
    EXPECT_EQ(w.ModelActive, false) << "stored as the replay gave it";
    EXPECT_EQ(Last(ColliderTrack(collider).Frames), colliderShown);
    const Data::LightFrame l = Last(LightTrack(lamp).Frames);
    EXPECT_EQ(l.Intensity, 7.0f);
    EXPECT_TRUE(l.CarSpace) << "its source lies under the car";
    ExpectNear(l.Position, CarPoint(proxyLampObject->GetTransform()->GetPosition()));

    // The replay switches the renderer to other copies: they are referred to, never booked here.
    Data::StorageScope scope(*data, track->Storage);
    // The same two copies in reverse order make a list that differs in identity and in content, so
    // the sample has to take it over, yet it costs no bytes here.
    auto swapped = std::make_shared<ReplayMaterialList>(playedMaterials->rbegin(), playedMaterials->rend());
    player.visualStates[body].Materials = swapped;
    int64_t before = track->Storage.ManagedBytes;
    bodyTrack.Capture(*data, *track, true);
    EXPECT_EQ(track->Storage.ManagedBytes - before, 0);
    EXPECT_EQ(Last(bodyTrack.Frames).Materials, swapped);

    // A renderer the replay has no sample for reads its proxy: copies of the proxy's materials.
    player.visualStates.clear();
    before = track->Storage.ManagedBytes;
    bodyTrack.Capture(*data, *track, true);
    EXPECT_EQ(track->Storage.ManagedBytes - before, Tavik_ReplayBooking::MaterialListBytes(2));
    EXPECT_FALSE(Last(bodyTrack.Frames).CarSpace);
    EXPECT_NE(Last(bodyTrack.Frames).Mesh, shown.Mesh);
    // The player is about to go out of scope, so the recorder lets go of it before the test gives
    // up its own reference to the played recording.
    recorder->player = nullptr;
    played->Release();
}

// ---- what a renderer sample keeps between samples ----

TEST_F(VehicleCaptureTest, ARendererSampleFollowsItsMeshItsDentsAndItsPart) {
    ob::MeshRenderer* hoodRenderer = RendererAt("Hood");
    ob::MeshFilter* filter = hoodRenderer->GetGameObject()->GetComponent<ob::MeshFilter>();
    Tavik_DetachablePart* doorPart = PartAt("DoorRearLeft");
    Data::Visual& hood = VisualOf(hoodRenderer);
    ob::MeshRenderer* doorRenderer = doorPart->GetGameObject()->GetComponent<ob::MeshRenderer>();
    ASSERT_NE(doorRenderer, nullptr);
    Data::Visual& door = VisualOf(doorRenderer);
    float t = 1.0f;
    // Moves the time on after each capture, so that samples never share a time.
    auto capture = [&] {
        data->Capture(t);
        t += float(Step);
    };
    capture();
    capture();
    const std::shared_ptr<ob::Mesh> first = Last(hood.Frames).Mesh;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Last(hood.Frames).Geometry, nullptr);
    // Two equal samples of the undented hood form the first of the three runs counted further
    // down.
    EXPECT_EQ(hood.Frames.StoredCount(), 1);

    // A dent: the recording starts a deformation track for the mesh at once, and the upload raises
    // its revision later; the samples show the track's baseline and each step's state.
    const std::shared_ptr<ob::Mesh> live = filter->GetSharedMesh();
    DamageGeometry* geometry = car->GetGameObject()->GetComponent<Tavik_CarDamage>()->meshes->FindVisual(*filter);
    ASSERT_NE(geometry, nullptr);
    // Presses from a point 0.2 m above the middle of the hood, straight down, with a radius of 0.6
    // m so that it reaches the surface. The request only views `point` and `normal`, which live
    // until the call has returned. With `upload` false the geometry changes but the mesh revision
    // does not.
    auto dent = [&](float depth, bool upload) {
        const Vector3 point = hoodRenderer->GetTransform()->TransformPoint(live->bounds.center) + Vector3(0, 0.2f, 0);
        const Vector3 normal(0.0f, -1.0f, 0.0f);
        DamageDeformationRequest request;
        request.points = std::span<const Vector3>(&point, 1);
        request.normals = std::span<const Vector3>(&normal, 1);
        request.count = 1;
        request.radius = 0.6f;
        request.depth = depth;
        request.firstBodyPoint = car->GetTransform()->InverseTransformPoint(point);
        auto& meshes = *car->GetGameObject()->GetComponent<Tavik_CarDamage>()->meshes;
        ASSERT_TRUE(meshes.DeformGeometry(*geometry, request, false).Changed);
        if (upload) {
            meshes.UploadDamageGeometry();
        }
    };
    // Kept to show that the first dent is recorded although the revision has not moved, so a
    // capture that watched only the revision would miss it.
    const int32_t revision = ReplayCarView(car).GetReplayMeshRevision(live);
    dent(0.05f, false);
    capture();
    ASSERT_EQ(ReplayCarView(car).GetReplayMeshRevision(live), revision) << "not uploaded yet";
    const Tavik_ReplayGeometry* dented = data->FindGeometryTrack(live);
    ASSERT_NE(dented, nullptr);
    const Tavik_ReplayGeometry::State* firstStep = Last(hood.Frames).Geometry;
    // A sample holds the baseline mesh and the state reached so far, so a dent needs no full copy
    // of the mesh.
    EXPECT_EQ(firstStep, dented->Current().get());
    EXPECT_NE(firstStep, nullptr);
    EXPECT_EQ(Last(hood.Frames).Mesh, dented->Baseline);
    dent(0.05f, true);
    capture();
    EXPECT_EQ(Last(hood.Frames).Geometry, dented->Current().get());
    EXPECT_NE(Last(hood.Frames).Geometry, firstStep) << "the second step";
    capture();
    // The runs are the undented hood, the first dent and the second. The repeated capture joins
    // the last one.
    EXPECT_EQ(hood.Frames.StoredCount(), 3) << "unchanged again: one run per step";

    // Another mesh on the same filter: its own copy.
    auto other = std::make_shared<ob::Mesh>(*live);
    // The copy looks the same but is another object without a deformation track, so it gets a
    // snapshot of its own and no geometry state.
    filter->SetSharedMesh(other);
    capture();
    const Data::MeshSnapshot* otherCopy = data->FindMeshSnapshot(other);
    ASSERT_NE(otherCopy, nullptr);
    EXPECT_EQ(Last(hood.Frames).Mesh, otherCopy->Copy);
    EXPECT_EQ(Last(hood.Frames).Geometry, nullptr);
    // And back: the dented mesh's track again.
    filter->SetSharedMesh(live);
    // Returning to the first mesh must find its existing track again, with the dents still in it,
    // and not begin a new one.
    capture();
    EXPECT_EQ(Last(hood.Frames).Mesh, dented->Baseline);
    EXPECT_EQ(Last(hood.Frames).Geometry, dented->Current().get());
    // A filter without a mesh gives a sample with neither mesh nor geometry; the values of the
    // sample before must not linger.
    filter->SetSharedMesh(nullptr);
    capture();
    EXPECT_EQ(Last(hood.Frames).Mesh, nullptr);
    EXPECT_EQ(Last(hood.Frames).Geometry, nullptr);

    // The door's renderer rides in car space until its part breaks off.
    EXPECT_TRUE(Last(door.Frames).CarSpace);
    doorPart->strength = 0.0f;
    doorPart->DamageParts();
    // Breaking is completed over the following steps, and the assert makes sure of it before the
    // space is checked.
    Run(5);
    ASSERT_TRUE(doorPart->broken);
    capture();
    EXPECT_FALSE(Last(door.Frames).CarSpace);
    // Off the car, the stored position is the world position of the door, so it can be compared
    // without converting it.
    ExpectNear(Last(door.Frames).Position, doorPart->GetTransform()->GetPosition());
}

// ---- loose debris ----

TEST_F(VehicleCaptureTest, DebrisIsSampledFromItsBodyOrFromTheReplayThatKnowsIt) {
    // Both pieces start at the same place, which does no harm because no step runs in this test.
    // For the same reason their velocity is still exactly what was set.
    auto piece = [&](const char* name, float mass) {
        ob::GameObject* object = ob::GameObject::Create(name);
        object->GetTransform()->SetPosition(world.asphaltStart + Vector3(5.0f, 2.0f, 0.0f));
        object->AddComponent<ob::BoxCollider>();
        auto* body = object->AddComponent<ob::Rigidbody>();
        body->SetMass(mass);
        body->SetVelocity({1.0f, 2.0f, 3.0f});
        return object;
    };
    ob::GameObject* known = piece("Trim", 3.0f);
    ob::GameObject* unknown = piece("Grille", 4.0f);
    Data::Debris& knownTrack = DebrisTrack(known);
    Data::Debris& unknownTrack = DebrisTrack(unknown);
    data->Capture(1.0f);
    EXPECT_TRUE(Last(knownTrack.Frames).HasBody);
    EXPECT_EQ(Last(knownTrack.Frames).Mass, 3.0f);
    EXPECT_EQ(Last(knownTrack.Frames).Velocity, Vector3(1.0f, 2.0f, 3.0f));

    FakePlayer player;
    Data::DebrisFrame shown;
    shown.HasBody = true;
    shown.Kinematic = true;
    shown.Mass = 9.0f;
    // Only one of the two pieces is known to the replay. A kinematic body with mass 9 cannot be
    // mistaken for the live piece with mass 3.
    player.debrisStates[known] = shown;
    recorder->player = &player;
    data->Capture(1.015f);
    EXPECT_TRUE(Data::DebrisFrame::Same(Last(knownTrack.Frames), shown));
    EXPECT_EQ(Last(unknownTrack.Frames).Mass, 4.0f) << "what the replay does not know is read live";
    recorder->player = nullptr;

    ob::DestroyImmediate(known);
    ob::DestroyImmediate(unknown);
    // Destroyed pieces give a default record instead of their last values, so a replay does not go
    // on showing a body that is gone.
    data->Capture(1.03f);
    EXPECT_TRUE(Data::DebrisFrame::Same(Last(knownTrack.Frames), Data::DebrisFrame{}));
    EXPECT_TRUE(Data::DebrisFrame::Same(Last(unknownTrack.Frames), Data::DebrisFrame{}));
    // A track still receives a sample when its object is gone. Otherwise index i would no longer
    // mean the same moment in the track and in the car's frames.
    EXPECT_EQ(knownTrack.Frames.Count(), track->Frames.Count());
}

// ---- gone objects ----

TEST_F(VehicleCaptureTest, GoneObjectsGiveEmptySamplesAndAGoneCarKeepsItsLastState) {
    Tavik_DetachablePart* door = PartAt("DoorFrontLeft");
    Tavik_WheelCollider* wheel = WheelAt("FR");
    ob::MeshRenderer* renderer = RendererAt("MirrorLeft");
    ob::Collider* collider = Child("Body/BodyCollider")->GetGameObject()->GetComponent<ob::Collider>();
    ob::Light* lamp = AddLamp();
    Data::Part& partTrack = PartTrack(door);
    Data::Wheel& wheelTrack = WheelTrack(wheel);
    Data::Visual& visualTrack = VisualOf(renderer);
    Data::ColliderTrack& colliderTrack = ColliderTrack(collider);
    Data::LightTrack& lightTrack = LightTrack(lamp);
    // A value other than the default, so that keeping the last state can later be told from
    // resetting it.
    car->allDamage = 12.0f;
    data->Capture(1.0f);
    // Confirms that the samples are filled while the objects live; without this, the empty samples
    // below could pass for the wrong reason.
    EXPECT_TRUE(Last(partTrack.Frames).Active);
    EXPECT_TRUE(Last(wheelTrack.Frames).Active);
    EXPECT_NE(Last(visualTrack.Frames).Mesh, nullptr);
    EXPECT_NE(Last(colliderTrack.Frames).Mesh, nullptr) << "the body collider has a damage mesh";
    EXPECT_TRUE(Last(colliderTrack.Frames).Enabled);
    EXPECT_TRUE(Last(lightTrack.Frames).Active);

    ob::DestroyImmediate(door->GetGameObject());
    ob::DestroyImmediate(wheel->GetGameObject());
    // Here only the component is destroyed and its object stays, as with the collider below. The
    // door, the wheel and the lamp lose their whole object, so both ways of vanishing are covered.
    ob::DestroyImmediate(renderer);
    ob::DestroyImmediate(collider);
    ob::DestroyImmediate(lamp->GetGameObject());
    data->Capture(1.015f);
    // Each kind falls back to its default record, compared with its own predicate where it has
    // one.
    EXPECT_TRUE(Tavik_DetachablePart::SameReplayState(Last(partTrack.Frames), PartState{}));
    EXPECT_FALSE(Last(partTrack.Frames).CarSpace);
    const Data::WheelFrame w = Last(wheelTrack.Frames);
    EXPECT_FALSE(w.Active || w.ModelActive || w.DebrisActive);
    EXPECT_EQ(w.Health, 0.0f);
    EXPECT_EQ(w.Position, Vector3(0.0f));
    EXPECT_TRUE(Data::Visual::SameFrame(Last(visualTrack.Frames), Data::VisualFrame{}));
    EXPECT_EQ(Last(colliderTrack.Frames), Data::ColliderFrame{});
    EXPECT_TRUE(Data::LightFrame::Same(Last(lightTrack.Frames), Data::LightFrame{}));

    // The car itself goes: its sample keeps the last state but for the time and its presence.
    const Data::Frame before = LastCar();
    // Unlike its parts, the car keeps pose, damage and input from the last sample. Only the time
    // moves on, and the loss of presence makes the sample a cut.
    ob::DestroyImmediate(car->GetGameObject());
    car = nullptr;
    data->Capture(1.03f);
    const Data::Frame f = LastCar();
    EXPECT_EQ(f.Time, 1.03f);
    EXPECT_FALSE(f.Active);
    EXPECT_TRUE(f.Cut);
    EXPECT_EQ(f.Damage, before.Damage);
    EXPECT_EQ(f.Pose.position, before.Pose.position);
    // The input holds the time at which it was read, so an unchanged value shows that no new input
    // was taken for the missing car.
    EXPECT_EQ(f.Input.time, before.Input.time);
    // Frames are matched by index across the tracks, so tracks of destroyed objects must keep
    // growing along with the car's.
    for (int32_t count : {partTrack.Frames.Count(), wheelTrack.Frames.Count(), visualTrack.Frames.Count(),
                          colliderTrack.Frames.Count(), lightTrack.Frames.Count()}) {
        EXPECT_EQ(count, track->Frames.Count()) << "every track keeps one sample per car sample";
    }
    EXPECT_TRUE(Data::LightFrame::Same(Last(lightTrack.Frames), Data::LightFrame{}));
}

// ---- wheels ----

TEST_F(VehicleCaptureTest, AWheelSampleReadsTheAdapterItsModelAndItsLooseCopy) {
    Tavik_WheelCollider* wheel = WheelAt("RL");
    // Values that an undamaged wheel would not have, so each one is seen to reach its own field.
    wheel->heal = 60.0f;
    wheel->damagedCamber = 1.5f;
    wheel->damagedToe = -0.5f;
    Data::Wheel& wheelTrack = WheelTrack(wheel);
    data->Capture(1.0f);
    const Data::WheelFrame w = Last(wheelTrack.Frames);
    const ob::Transform* model = wheel->wheelModel.Get();
    EXPECT_EQ(w.Health, 60.0f);
    EXPECT_EQ(w.Camber, 1.5f);
    EXPECT_EQ(w.Toe, -0.5f);
    // The wheel's own place is stored relative to its parent, while the model below is stored both
    // locally and in car space.
    EXPECT_EQ(w.Position, wheel->GetTransform()->GetLocalPosition());
    EXPECT_TRUE(w.Active && w.ModelActive);
    EXPECT_EQ(w.ModelPosition, model->GetLocalPosition());
    ExpectNear(w.ModelCarPosition, CarPoint(model->GetPosition()));
    ExpectNear(w.ModelCarRotation, CarRotation(model->GetRotation()));
    EXPECT_EQ(w.Physics.Compression, wheel->wheelCollider()->CaptureReplayState().Compression);
    EXPECT_FALSE(w.DebrisActive) << "the loose copy waits hidden";
    EXPECT_EQ(w.DebrisParent, ob::Ref<ob::Transform>(wheel->clonedWheel->GetTransform()->GetParent()));
    // The loose copy is stored with its parent and a world position even while hidden, so the
    // place it would set off from is known.
    EXPECT_EQ(w.DebrisPosition, wheel->clonedWheel->GetTransform()->GetPosition());
}

TEST_F(VehicleCaptureTest, PhysicsPosesAlignTheWheelModelsFirst) {
    Tavik_WheelCollider* wheel = WheelAt("FR");
    ob::Transform* model = wheel->wheelModel.Get();
    // Taken before anything is moved, as the place to which the model should return. No step runs
    // in this test, so only a capture can put it back.
    const Vector3 aligned = model->GetLocalPosition();
    for (bool physicsPose : {false, true}) {
        SCOPED_TRACE(physicsPose ? "physics poses" : "drawn poses");
        std::shared_ptr<Data> recording = NewRecording();
        recording->CapturePhysicsPose = physicsPose;
        Data::Wheel& wheelTrack = WheelTrack(wheel);
        // Set from `aligned` and not from the current place, so the second pass starts 0.3 m too
        // high as well, and not 0.6 m. With drawn poses the capture stores that raised place, with
        // physics poses it first puts the model back.
        model->SetLocalPosition(aligned + Vector3(0.0f, 0.3f, 0.0f));
        recording->Capture(1.0f);
        ExpectNear(Last(wheelTrack.Frames).ModelPosition, physicsPose ? aligned : aligned + Vector3(0.0f, 0.3f, 0.0f),
                   1e-3f);
    }
}

} // namespace
