// The skidmark replay of a car on a real Sedan and the scene's real skidmark layers: the marks a
// recording holds drawn up to the playback time, the car's live marks hidden meanwhile, the
// hand-back that makes the replayed marks the car's own, and a capture of a replayed car.

#include "ReplayPlayerFixture.h"

#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <map>
#include <utility>

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;
using Sample = Tavik_ReplaySkidmarks::Sample;
using Surface = Tavik_ReplaySkidmarks::Surface;
using Section = Tavik_Skidmarks::Section;
using ob::Vector3;

const Vector3 Up{0.0f, 1.0f, 0.0f};
constexpr int Asphalt = 0;
constexpr int Grass = 1;
constexpr int Sand = 2;
constexpr int Ice = 3;
// Marks of one strip lie this far apart: above the layers' shortest step, below their longest.
constexpr float StripStep = 0.5f;

// What a layer shows, per (ground), as sections: positions, edges, strip links and wheels.
using Shown = std::map<int, std::vector<Section>>;

void ExpectSameSections(const std::vector<Section>& actual, const std::vector<Section>& expected,
                        const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(what + ", section " + std::to_string(i));
        EXPECT_EQ(actual[i].Position, expected[i].Position);
        EXPECT_EQ(actual[i].Left, expected[i].Left);
        EXPECT_EQ(actual[i].Right, expected[i].Right);
        EXPECT_EQ(actual[i].Tangent, expected[i].Tangent);
        EXPECT_EQ(actual[i].Intensity, expected[i].Intensity);
        EXPECT_EQ(actual[i].Previous, expected[i].Previous);
        EXPECT_EQ(actual[i].Wheel.Get(), expected[i].Wheel.Get());
    }
}

void ExpectSameShown(const Shown& actual, const Shown& expected, const std::string& what) {
    for (int ground : {Asphalt, Grass, Sand, Ice}) {
        const auto a = actual.find(ground);
        const auto e = expected.find(ground);
        ExpectSameSections(a != actual.end() ? a->second : std::vector<Section>{},
                           e != expected.end() ? e->second : std::vector<Section>{},
                           what + ", ground " + std::to_string(ground));
    }
}

class ReplaySkidmarksTest : public replay_player_test::ReplayPlayerFixture {
protected:
    RecordedCar rig;
    Tavik_SkidmarksManager* manager = nullptr;
    Tavik_WheelCollider* front = nullptr;
    Tavik_WheelCollider* rear = nullptr;
    Vector3 start{0.0f};

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        // Installs the capture of the marks a new car track starts with.
        RegisterPlaybackComponents();
        rig = SpawnSedan();
        ASSERT_NE(rig.car, nullptr);
        engine.Tick(Step);
        start = rig.car->GetTransform()->GetPosition();
        front = rig.car->allWheelColliders.at(0).Get();
        rear = rig.car->allWheelColliders.at(2).Get();
        manager = front->SkidmarksManager();
        ASSERT_NE(manager, nullptr) << "the Sedan's wheels made the scene's skidmark manager";
        ASSERT_EQ(manager->skidmarks.size(), 7u);
        // Every other test of the binary may find a car that has no marks.
        manager->CleanSkidMark();
    }

    // A live mark of `wheel` laid as the wheel lays it: continuing its trail on the same ground,
    // owned by the car, announced to the recordings capturing the car.
    void Lay(Tavik_WheelCollider* wheel, int ground, const Vector3& at, float intensity = 0.5f) {
        const int previous = wheel->lastSkidGround == ground ? wheel->lastSkidmark : -1;
        const int mark = manager->AddSkidMark(at, Up, intensity, previous, ground, wheel->width, rig.car, wheel);
        ASSERT_GE(mark, 0);
        wheel->lastSkidmark = mark;
        wheel->lastSkidGround = ground;
        Sample sample;
        sample.Intensity = intensity;
        sample.Width = wheel->width;
        sample.Position = at;
        sample.Normal = Up;
        sample.Ground = ground;
        sample.Continues = previous >= 0;
        sample.Wheel = wheel;
        sample.Manager = manager;
        wheel->EmitReplaySkidmark(sample);
    }

    Sample Mark(float time, Tavik_WheelCollider* wheel, int ground, const Vector3& at, bool continues) const {
        Sample sample;
        sample.Time = time;
        sample.Intensity = 0.6f;
        sample.Width = 0.3f;
        sample.Position = at;
        sample.Normal = Up;
        sample.Ground = ground;
        sample.Continues = continues;
        sample.Wheel = wheel;
        sample.Manager = manager;
        return sample;
    }
    Vector3 Along(float x, int step) const { return start + Vector3(x, 0.0f, StripStep * static_cast<float>(step)); }

    // A recording of the Sedan written by hand: the front wheel's live strip of three marks on
    // asphalt lies behind the car when the track is made; car samples every 0.1 s from 0.1 s to
    // 2 s; then the marks below. `extra` adds more samples in time order.
    std::shared_ptr<Data> HandWritten(const std::vector<Sample>& extra = {}) {
        for (int i = 0; i < 3; ++i) {
            Lay(front, Asphalt, Along(0.0f, i - 3));
        }
        auto data = Data::Create();
        data->AddVehicle(rig.recorder);
        data->Seal();
        Data::Vehicle& track = *data->Vehicles.at(0);
        for (int i = 1; i <= 20; ++i) {
            Data::Frame frame;
            frame.Time = 0.1f * static_cast<float>(i);
            frame.Pose.position = start;
            frame.Pose.rotation = rig.car->GetTransform()->GetRotation();
            frame.Scale = Vector3(1.0f);
            frame.Active = true;
            track.Frames.Add(frame);
        }
        std::vector<Sample> samples = {
            // Laid before the first car sample: shown with the initial marks, never before them.
            Mark(0.05f, rear, Asphalt, Along(1.5f, 0), false),
            // The front strip goes on from the initial marks.
            Mark(0.3f, front, Asphalt, Along(0.0f, 0), true),
            Mark(0.35f, rear, Grass, Along(1.5f, 2), false),
            Mark(0.4f, front, Asphalt, Along(0.0f, 1), true),
            Mark(0.45f, rear, Grass, Along(1.5f, 3), true),
            Mark(0.5f, front, Asphalt, Along(0.0f, 2), true),
            // Recorded as continuing, but the front strip lies on asphalt: a new strip on grass.
            Mark(0.6f, front, Grass, Along(0.0f, 3), true),
            Mark(0.7f, front, Grass, Along(0.0f, 4), true),
            Mark(0.8f, front, Grass, Along(0.0f, 5), true),
        };
        samples.insert(samples.end(), extra.begin(), extra.end());
        for (const Sample& sample : samples) {
            track.Skidmarks.Add(sample);
        }
        return data;
    }

    static Shown ShownBy(const Tavik_ReplaySkidmarks& replay, const Tavik_SkidmarksManager* of) {
        Shown shown;
        for (int ground : {Asphalt, Grass, Sand, Ice}) {
            if (const Tavik_Skidmarks* layer = replay.FindLayer(of, ground)) {
                if (std::vector<Section> sections = layer->CaptureSections(nullptr); !sections.empty()) {
                    shown[ground] = std::move(sections);
                }
            }
        }
        return shown;
    }
    Shown LiveMarksOf(const Tavik_CarControllerV3* car) const {
        Shown shown;
        for (int ground : {Asphalt, Grass, Sand, Ice}) {
            if (std::vector<Section> sections = manager->skidmarks[ground]->CaptureSections(car); !sections.empty()) {
                shown[ground] = std::move(sections);
            }
        }
        return shown;
    }
    // Quads the live layers draw.
    int LiveQuads() const {
        int quads = 0;
        for (const auto& layer : manager->skidmarks) {
            quads += layer->visibleCount;
        }
        return quads;
    }
    // A replay without a car (nothing hidden or announced) played forward to `time` in steps.
    Shown PlayedForward(const std::shared_ptr<Data>& data, float time) {
        Player reference(data->Vehicles.at(0), nullptr, false);
        for (float t = 0.0f; t < time; t += static_cast<float>(Step)) {
            reference.Apply(t, false);
        }
        reference.Apply(time, false);
        Shown shown = ShownBy(*reference.Skidmarks(), manager);
        reference.Dispose();
        return shown;
    }
};

// Scrubbing to any time shows what playing forward to it shows; before the first car sample nothing
// shows, not even the marks that lay behind the car; a mark recorded as continuing on another ground
// than its wheel's strip starts a strip of its own; and the car's live marks hide meanwhile.
TEST_F(ReplaySkidmarksTest, ScrubbingShowsWhatPlayingForwardShows) {
    const std::shared_ptr<Data> data = HandWritten();
    const Data::Vehicle& track = *data->Vehicles.at(0);
    ASSERT_EQ(track.InitialSkidmarks.size(), 1u) << "the live strip behind the car";
    ASSERT_EQ(track.InitialSkidmarks[0].Sections.size(), 3u);
    ASSERT_EQ(LiveQuads(), 2);

    std::vector<Sample> announced;
    std::vector<ob::ScopedConnection> listening;
    for (Tavik_WheelCollider* wheel : {front, rear}) {
        listening.push_back(
            wheel->SkidmarkRecorded.ConnectScoped([&](const Sample& sample) { announced.push_back(sample); }));
    }
    Player player(data->Vehicles.at(0), rig.recorder, false);
    EXPECT_EQ(LiveQuads(), 0) << "the car's live marks hide while it is replayed";

    struct Case {
        float time;
        size_t asphalt; // sections shown on asphalt
        size_t grass;
    };
    const std::vector<Case> cases = {
        {0.05f, 0, 0}, {0.1f, 4, 0}, {0.42f, 6, 1}, {0.6f, 7, 3}, {2.0f, 7, 5}, {0.3f, 5, 0}, {0.09f, 0, 0},
    };
    // Forward first, then backwards and forwards over the cases.
    for (float t = 0.0f; t < 2.0f; t += static_cast<float>(Step)) {
        player.Apply(t, false);
    }
    for (const Case& test : cases) {
        SCOPED_TRACE("at " + std::to_string(test.time));
        player.Apply(test.time, false);
        const Shown shown = ShownBy(*player.Skidmarks(), manager);
        ExpectSameShown(shown, PlayedForward(data, test.time), "scrubbed");
        EXPECT_EQ(shown.count(Asphalt) ? shown.at(Asphalt).size() : 0u, test.asphalt);
        EXPECT_EQ(shown.count(Grass) ? shown.at(Grass).size() : 0u, test.grass);
    }

    player.Apply(2.0f, false);
    const Shown end = ShownBy(*player.Skidmarks(), manager);
    // Initial strip, the mark before the first sample, then the front strip on.
    ASSERT_EQ(end.at(Asphalt).size(), 7u);
    EXPECT_EQ(end.at(Asphalt)[3].Wheel.Get(), rear);
    EXPECT_EQ(end.at(Asphalt)[4].Previous, 2) << "the recording's first front mark continues the initial strip";
    EXPECT_EQ(end.at(Grass)[2].Wheel.Get(), front);
    EXPECT_EQ(end.at(Grass)[2].Previous, -1) << "a continuing mark on another ground starts a new strip";
    EXPECT_EQ(end.at(Grass)[3].Previous, 2);

    // Every pass announces the reset to the initial marks, then each mark it draws.
    ASSERT_FALSE(announced.empty());
    ASSERT_TRUE(announced.front().ResetTo);
    EXPECT_EQ(announced.front().ResetTo->size(), 1u);
    const auto grassStart = std::find_if(announced.begin(), announced.end(), [&](const Sample& s) {
        return s.Wheel.Get() == front && s.Ground == Grass && s.ResetTo == nullptr;
    });
    ASSERT_NE(grassStart, announced.end());
    EXPECT_FALSE(grassStart->Continues) << "announced as the strip start it became";
    EXPECT_FLOAT_EQ(grassStart->Time, 0.6f);

    player.Dispose();
    EXPECT_EQ(LiveQuads(), 2) << "the live marks show again";
    data->Release();
}

// A replay layer looks like the live layer of its ground and keeps its settings, but is hidden from
// scene searches and lives under the player's root.
TEST_F(ReplaySkidmarksTest, ReplayLayersCopyTheLiveLayersLookAndSettings) {
    Tavik_Skidmarks* live = manager->skidmarks[Grass].Get();
    live->maxMarks = 300;
    live->groundOffset = 0.05f;
    live->minDistance = 0.2f;
    live->minimumOpacity = 0.3f;
    live->maximumOpacity = 0.9f;
    live->GetGameObject()->SetLayer(5);
    auto* liveRenderer = live->GetGameObject()->GetComponent<ob::Renderer>();
    ASSERT_NE(liveRenderer, nullptr);
    ASSERT_FALSE(liveRenderer->GetSharedMaterials().empty());
    liveRenderer->shadowCastingMode = ob::ShadowCastingMode::Off;
    liveRenderer->receiveShadows = false;
    const std::shared_ptr<Data> data = HandWritten();

    Player player(data->Vehicles.at(0), rig.recorder, false);
    player.Apply(0.4f, false);
    const Tavik_Skidmarks* copy = player.Skidmarks()->FindLayer(manager, Grass);
    ASSERT_NE(copy, nullptr);
    const ob::GameObject* object = copy->GetGameObject();
    EXPECT_EQ(object->GetName(), "Recorded skidmarks");
    EXPECT_TRUE(object->IsHiddenAndUnsaved());
    EXPECT_EQ(object->GetTransform()->GetParent(), player.Root()->GetTransform());
    EXPECT_EQ(object->GetLayer(), 5);
    const auto* renderer = object->GetComponent<ob::Renderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetSharedMaterials(), liveRenderer->GetSharedMaterials());
    EXPECT_EQ(renderer->shadowCastingMode, ob::ShadowCastingMode::Off);
    EXPECT_FALSE(renderer->receiveShadows);
    EXPECT_EQ(copy->skidmarks.size(), 300u) << "the ring of the live layer's size";
    EXPECT_EQ(copy->groundOffset, 0.05f);
    EXPECT_EQ(copy->minDistance, 0.2f);
    EXPECT_EQ(copy->minimumOpacity, 0.3f);
    EXPECT_EQ(copy->maximumOpacity, 0.9f);
    EXPECT_EQ(copy->mesh, copy->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh())
        << "a mesh of its own";
    EXPECT_NE(copy->mesh, live->mesh);
    player.Dispose();
    data->Release();
}

// A handbrake turn recorded from the wheels as they skid replays, at its end, as exactly the marks the
// wheels left, the ones already behind the car at the start included.
TEST_F(ReplaySkidmarksTest, ARecordedHandbrakeTurnReplaysTheMarksTheWheelsLeft) {
    rig.car->externalController = true;
    rig.car->throttleInput = 1.0f;
    for (int i = 0; i < 200; ++i) {
        engine.Tick(Step);
    }
    // Marks laid before the recording starts: the turn begins a little before it.
    rig.car->throttleInput = 0.3f;
    rig.car->steerInput = 1.0f;
    rig.car->handbrakeInput = 1.0f;
    for (int i = 0; i < 10; ++i) {
        engine.Tick(Step);
    }
    const Shown before = LiveMarksOf(rig.car);
    ASSERT_FALSE(before.empty()) << "the turn left marks before the recording";
    const std::shared_ptr<Data> data = Record({rig}, 1.2);
    const Data::Vehicle& track = *data->Vehicles.at(0);
    ASSERT_FALSE(track.InitialSkidmarks.empty());
    ASSERT_GT(track.Skidmarks.Count(), 40) << "the wheels went on skidding";
    const Shown left = LiveMarksOf(rig.car);

    Player player(data->Vehicles.at(0), rig.recorder, false);
    for (float t = 0.0f; t < data->Duration(); t += static_cast<float>(Step)) {
        player.Apply(t, false);
    }
    player.Apply(data->Duration(), false);
    ExpectSameShown(ShownBy(*player.Skidmarks(), manager), left, "the replay's end");
    player.Dispose();
    data->Release();
}

// A reset sample (recorded from a replay that restarted) wipes every replay layer and draws its
// surfaces; the wheels' strips go on from the reset marks.
TEST_F(ReplaySkidmarksTest, AResetSampleWipesTheLayersAndDrawsItsSurfaces) {
    Section first;
    first.Position = Along(3.0f, 0);
    first.Left = first.Position + Vector3(0.15f, 0.0f, 0.0f);
    first.Right = first.Position - Vector3(0.15f, 0.0f, 0.0f);
    first.Normal = Up;
    first.Intensity = 0.4f;
    first.Wheel = rear;
    Section second = first;
    second.Position = Along(3.0f, 1);
    second.Previous = 0;
    Sample reset;
    reset.Time = 1.0f;
    reset.Wheel = front;
    reset.ResetTo = std::make_shared<const std::vector<Surface>>(
        std::vector<Surface>{{manager, Sand, {first, second}}, {manager, 7, {first}}});
    const std::shared_ptr<Data> data = HandWritten({
        reset,
        Mark(1.1f, rear, Sand, Along(3.0f, 2), true),
        Mark(1.2f, front, Grass, Along(0.0f, 6), true),
    });
    Player player(data->Vehicles.at(0), nullptr, false);

    player.Apply(0.95f, false);
    Shown before = ShownBy(*player.Skidmarks(), manager);
    EXPECT_EQ(before[Asphalt].size(), 7u);
    EXPECT_EQ(before[Grass].size(), 5u);
    player.Apply(1.05f, false);
    const Shown atReset = ShownBy(*player.Skidmarks(), manager);
    EXPECT_EQ(atReset.count(Asphalt), 0u);
    EXPECT_EQ(atReset.count(Grass), 0u);
    ASSERT_EQ(atReset.count(Sand), 1u) << "a surface beyond the manager's grounds is skipped";
    ExpectSameSections(atReset.at(Sand), {first, second}, "the reset surface");
    player.Apply(1.25f, false);
    const Shown after = ShownBy(*player.Skidmarks(), manager);
    ASSERT_EQ(after.at(Sand).size(), 3u);
    EXPECT_EQ(after.at(Sand)[2].Previous, 1) << "the rear strip goes on from the reset marks";
    ASSERT_EQ(after.at(Grass).size(), 1u);
    EXPECT_EQ(after.at(Grass)[0].Previous, -1) << "the front trail was wiped with the layers";
    ExpectSameShown(after, PlayedForward(data, 1.25f), "played forward");
    player.Apply(0.95f, false);
    ExpectSameShown(ShownBy(*player.Skidmarks(), manager), before, "scrubbed back before the reset");
    player.Dispose();
    data->Release();
}

// Marks of a destroyed wheel, of a ground whose live layer is gone and of grounds the manager does not
// have are skipped; the rest still draw.
TEST_F(ReplaySkidmarksTest, MarksWithoutWheelLayerOrGroundAreSkipped) {
    // A wheel of a car that no longer exists.
    ob::GameObject* lost = ob::GameObject::Create("lost wheel");
    lost->SetActive(false);
    Tavik_WheelCollider* gone = lost->AddComponent<Tavik_WheelCollider>();
    const std::shared_ptr<Data> data = HandWritten({
        Mark(0.9f, gone, Asphalt, Along(-2.0f, 0), false),
        Mark(0.9f, rear, Ice, Along(-2.0f, 1), false),
        Mark(0.9f, rear, -1, Along(-2.0f, 2), false),
        Mark(0.9f, rear, 9, Along(-2.0f, 3), false),
        Mark(1.0f, rear, Sand, Along(-2.0f, 4), false),
    });
    ob::Destroy(lost);
    ob::GameObject* ice = manager->skidmarks[Ice]->GetGameObject();
    ob::Destroy(ice);
    engine.Tick(Step);
    ASSERT_EQ(manager->skidmarks[Ice].Get(), nullptr);

    Player player(data->Vehicles.at(0), nullptr, false);
    player.Apply(2.0f, false);
    const Tavik_ReplaySkidmarks& replay = *player.Skidmarks();
    EXPECT_EQ(replay.FindLayer(manager, Ice), nullptr) << "no replay layer without the live one";
    const Shown shown = ShownBy(replay, manager);
    EXPECT_EQ(shown.at(Asphalt).size(), 7u) << "nothing of the destroyed wheel";
    EXPECT_EQ(shown.at(Sand).size(), 1u);
    EXPECT_EQ(replay.Layers().size(), 3u);
    player.Dispose();
    data->Release();
}

// On a hand-back the car owns exactly the replayed marks on every ground (what it laid after the
// recording is gone, another car's marks stay), they show, and each wheel's next mark starts a strip.
TEST_F(ReplaySkidmarksTest, AHandBackGivesTheCarExactlyTheReplayedMarks) {
    const std::shared_ptr<Data> data = HandWritten();
    // After the recording: more of the car's marks, and another car's.
    Lay(front, Ice, Along(4.0f, 0));
    Lay(front, Ice, Along(4.0f, 1));
    Lay(rear, Asphalt, Along(4.0f, 2));
    Tavik_CarControllerV3* other =
        CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(8.0f, 0.7f, 0.0f), ob::Quat::Identity());
    ASSERT_NE(other, nullptr);
    manager->AddSkidMark(Along(6.0f, 0), Up, 0.5f, -1, Grass, 0.3f, other, nullptr);
    const int otherMark = manager->AddSkidMark(Along(6.0f, 1), Up, 0.5f, 0, Grass, 0.3f, other, nullptr);
    ASSERT_GE(otherMark, 0);
    const Shown otherBefore = LiveMarksOf(other);

    const float handback = 0.65f;
    const Shown expected = PlayedForward(data, handback);
    {
        Player player(data->Vehicles.at(0), rig.recorder, false);
        for (float t = 0.0f; t < 0.5f; t += static_cast<float>(Step)) {
            player.Apply(t, false);
        }
        // The hand-back applies its own time first when the replay stands elsewhere.
        player.Dispose(true);
        player.CommitToLive(handback);
        EXPECT_EQ(player.Skidmarks(), nullptr) << "released with the hand-over resources";
    }
    ExpectSameShown(LiveMarksOf(rig.car), expected, "the car's live marks");
    ExpectSameShown(LiveMarksOf(other), otherBefore, "the other car's marks");
    EXPECT_TRUE(manager->replayOwners.empty());
    // Every replayed quad draws, and the other car's one.
    int expectedQuads = 1;
    for (const auto& [ground, sections] : expected) {
        for (const Section& section : sections) {
            expectedQuads += section.Previous >= 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(LiveQuads(), expectedQuads);
    for (const auto& wheel : rig.car->allWheelColliders) {
        EXPECT_EQ(wheel->lastSkidmark, -1);
        EXPECT_EQ(wheel->lastSkidGround, -1);
    }
    // The front wheel's next mark where its replayed strip ended is a strip of its own.
    const int before = LiveQuads();
    Lay(front, Grass, Along(0.0f, 4));
    EXPECT_EQ(LiveQuads(), before) << "a new strip draws no quad with its first mark";
    data->Release();
}

// Two replays of one car at once keep its live marks hidden until both have ended.
TEST_F(ReplaySkidmarksTest, TwoReplaysOfOneCarHideItsMarksUntilBothEnd) {
    const std::shared_ptr<Data> first = HandWritten();
    const std::shared_ptr<Data> second = Data::Create();
    second->AddVehicle(rig.recorder);
    engine.Tick(Step);
    second->Capture(0.0f);
    ASSERT_EQ(LiveQuads(), 2) << "the strip of three marks behind the car";
    {
        Player outer(first->Vehicles.at(0), rig.recorder, false);
        EXPECT_EQ(LiveQuads(), 0);
        {
            Player inner(second->Vehicles.at(0), rig.recorder, false);
            inner.Apply(0.0f, false);
            EXPECT_EQ(LiveQuads(), 0);
            inner.Dispose();
            EXPECT_EQ(LiveQuads(), 0) << "the outer replay still hides them";
        }
        outer.Dispose();
    }
    EXPECT_EQ(LiveQuads(), 2);
    first->Release();
    second->Release();
}

// A car destroyed while it is replayed leaves its marks on the ground, showing, as any destroyed car
// does; the manager no longer counts a replay of it.
TEST_F(ReplaySkidmarksTest, ACarDestroyedWhileReplayedLeavesItsMarksShowing) {
    const std::shared_ptr<Data> data = HandWritten();
    Tavik_CarControllerV3* other =
        CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(8.0f, 0.7f, 0.0f), ob::Quat::Identity());
    ASSERT_NE(other, nullptr);
    // Another car's replay goes on meanwhile.
    manager->BeginReplay(other);
    const ob::Ref<Tavik_CarControllerV3> car(rig.car);
    {
        Player player(data->Vehicles.at(0), rig.recorder, false);
        player.Apply(0.5f, false);
        ASSERT_EQ(LiveQuads(), 0);
        ob::Destroy(rig.car->GetGameObject());
        engine.Tick(Step);
        ASSERT_EQ(car.Get(), nullptr);
        player.Dispose();
    }
    EXPECT_EQ(LiveQuads(), 2);
    ASSERT_EQ(manager->replayOwners.size(), 1u) << "only the other car's replay is left";
    EXPECT_EQ(manager->replayOwners.begin()->second, 1);
    manager->EndReplay(other);
    data->Release();
}

// A recording made of a car while it is replayed starts with the marks the replay shows and takes
// every mark the replay draws, the resets it passes and its own restarts: played back, it shows what
// the replay showed.
TEST_F(ReplaySkidmarksTest, ACaptureOfAReplayedCarRecordsTheMarksTheReplayShows) {
    Section mark;
    mark.Position = Along(3.0f, 0);
    mark.Normal = Up;
    mark.Intensity = 0.4f;
    mark.Wheel = rear;
    Sample reset;
    reset.Time = 0.9f;
    reset.Wheel = rear;
    reset.ResetTo = std::make_shared<const std::vector<Surface>>(std::vector<Surface>{{manager, Sand, {mark}}});
    const std::shared_ptr<Data> played = HandWritten({reset, Mark(0.95f, rear, Sand, Along(3.0f, 1), true)});
    auto player = std::make_unique<Player>(played->Vehicles.at(0), rig.recorder, false);
    rig.recorder->player = player.get();
    player->Apply(0.42f, false);

    const std::shared_ptr<Data> copy = Data::Create();
    copy->AddVehicle(rig.recorder);
    const Data::Vehicle& copyTrack = *copy->Vehicles.at(0);
    ASSERT_EQ(copyTrack.InitialSkidmarks.size(), 2u) << "the replay's asphalt and grass marks";
    EXPECT_EQ(copy->GetDiagnostics().InitialSkidmarkSections, 7);
    auto* sampler = ob::GameObject::Create("copy sampler")->AddComponent<replay_player_test::Sampler>();
    sampler->data = copy;
    float t = 0.42f;
    for (; t < 1.0f; t += static_cast<float>(Step)) {
        player->Apply(t, false);
        engine.Tick(Step);
    }
    // A loop wrap: the replay starts again from its initial marks.
    bool restart = true;
    for (t = 0.0f; t < 0.55f; t += static_cast<float>(Step)) {
        player->Apply(t, restart);
        restart = false;
        engine.Tick(Step);
    }
    sampler->data = nullptr;
    const Shown shown = ShownBy(*player->Skidmarks(), manager);
    rig.recorder->player = nullptr;
    player->Dispose();
    player.reset();

    int resets = 0;
    for (int32_t i = 0; i < copyTrack.Skidmarks.Count(); ++i) {
        resets += copyTrack.Skidmarks.Item(i).ResetTo != nullptr ? 1 : 0;
    }
    EXPECT_EQ(resets, 2) << "the recorded reset and the restart's";
    Player replay(copy->Vehicles.at(0), nullptr, false);
    replay.Apply(copy->Duration(), false);
    ExpectSameShown(ShownBy(*replay.Skidmarks(), manager), shown, "the copy played back");
    replay.Dispose();
    copy->Release();
    played->Release();
}

// A track starts with the car's live marks on each ground as one surface each, booked by their
// sections; a reset list a replay announces is booked once however often it comes.
TEST_F(ReplaySkidmarksTest, InitialMarksAndResetListsAreBookedOnce) {
    Lay(front, Asphalt, Along(0.0f, 0));
    Lay(front, Asphalt, Along(0.0f, 1));
    Lay(rear, Sand, Along(1.5f, 0));
    Tavik_CarControllerV3* other =
        CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(8.0f, 0.7f, 0.0f), ob::Quat::Identity());
    ASSERT_NE(other, nullptr);
    manager->AddSkidMark(Along(6.0f, 0), Up, 0.5f, -1, Grass, 0.3f, other, nullptr);

    auto data = Data::Create();
    const int64_t empty = data->MemoryBytes();
    data->AddVehicle(rig.recorder);
    const Data::Vehicle& track = *data->Vehicles.at(0);
    ASSERT_EQ(track.InitialSkidmarks.size(), 2u) << "not the other car's grass mark";
    EXPECT_EQ(track.InitialSkidmarks[0].Ground, Asphalt);
    EXPECT_EQ(track.InitialSkidmarks[0].Sections.size(), 2u);
    EXPECT_EQ(track.InitialSkidmarks[1].Ground, Sand);
    EXPECT_EQ(track.InitialSkidmarks[0].Manager.Get(), manager);
    const int64_t afterTrack = data->MemoryBytes();

    // The same track without marks books exactly the two surfaces less.
    manager->ClearCarMarks(rig.car);
    auto bare = Data::Create();
    bare->AddVehicle(rig.recorder);
    EXPECT_TRUE(bare->Vehicles.at(0)->InitialSkidmarks.empty());
    EXPECT_EQ((afterTrack - empty) - (bare->MemoryBytes() - empty), (2 * 96 + 24) + (1 * 96 + 24));

    auto list = std::make_shared<const std::vector<Surface>>(track.InitialSkidmarks);
    Sample reset;
    reset.ResetTo = list;
    const int64_t beforeResets = data->MemoryBytes();
    front->EmitReplaySkidmark(reset);
    const int64_t oneReset = data->MemoryBytes() - beforeResets;
    EXPECT_EQ(oneReset, 10240 + (int64_t(list->capacity()) * 32 + 32) + (2 * 96 + 24) + (1 * 96 + 24));
    front->EmitReplaySkidmark(reset);
    EXPECT_EQ(data->MemoryBytes() - beforeResets, oneReset) << "the second time only the sample";
    bare->Release();
    data->Release();
}

} // namespace
