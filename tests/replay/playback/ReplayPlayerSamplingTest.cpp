#include "ReplayPlayerFixture.h"

#include "damage/Tavik_DetachablePart.h"
#include "platform/audio/AudioClip.h"
#include "platform/render/Light.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "replay/store/IReplayCar.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <cmath>
#include <string>

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;
using ob::Quaternion;
using ob::Vector3;

// A car as the store sees it, for tracks the test writes by hand.
class BareCar : public ob::Component, public IReplayCar {
    OB_COMPONENT(BareCar)
    BareCar() = default;
    BareCar(const BareCar& other) = default;
    std::shared_ptr<ob::Mesh> GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const override { return mesh; }
    int32_t GetReplayMeshRevision(const std::shared_ptr<ob::Mesh>&) const override { return 0; }
    ReplayState ReadReplayState() const override { return {}; }
};

class BareRecorder : public ob::Component, public IReplayRecorder {
    OB_COMPONENT(BareRecorder)
    BareRecorder() = default;
    BareRecorder(const BareRecorder& other) = default;
    ob::Ref<ob::Component> car;
    ob::Component* GetRecordedCar() const override { return car.Get(); }
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override {
        Tavik_RecorderRecords::PlayerInput input;
        input.time = time;
        return input;
    }
    void ForgetVehicle(ob::Component&) override {}
};

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) { return glm::distance(a, b) < tolerance; }
bool Near(const Quaternion& a, const Quaternion& b) { return std::abs(glm::dot(a, b)) > 1.0f - 1e-5f; }

// A recording written by hand: car samples at 0, 0.1 and 0.2 s moving along +X at 10 m/s; the car
// crashes between the first two (damage 0 → 5, impact moment 0.04 s) and the third starts a new
// stretch (a cut) 10 m further on.
class ReplayPlayerSamplingTest : public replay_player_test::ReplayPlayerFixture {
protected:
    std::shared_ptr<Data> data;
    std::shared_ptr<Data::Vehicle> track;
    std::shared_ptr<ob::Mesh> intact = std::make_shared<ob::Mesh>("intact");
    std::shared_ptr<ob::Mesh> dented = std::make_shared<ob::Mesh>("dented");

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        auto* car = ob::GameObject::Create("bare car")->AddComponent<BareCar>();
        auto* recorder = ob::GameObject::Create("bare recorder")->AddComponent<BareRecorder>();
        recorder->car = car;
        data = Data::Create();
        data->AddVehicle(recorder);
        data->Seal();
        track = data->Vehicles.at(0);
        AddFrame(0.0f, Vector3(0.0f), 0.0f, false);
        AddFrame(0.1f, Vector3(1.0f, 0.0f, 0.0f), 5.0f, false, 0.04f);
        // The impact moment is carried forward while the damage stays.
        AddFrame(0.2f, Vector3(11.0f, 0.0f, 0.0f), 5.0f, true, 0.04f);
    }

    void AddFrame(float time, const Vector3& position, float damage, bool cut, float boundary = -INFINITY) {
        Data::Frame frame;
        frame.Time = time;
        frame.Pose.position = position;
        frame.Pose.rotation = ob::Quat::Identity();
        frame.Motion.velocity = Vector3(10.0f, 0.0f, 0.0f);
        frame.Scale = Vector3(1.0f);
        frame.Active = true;
        frame.Damage = damage;
        frame.Cut = cut;
        if (boundary != -INFINITY) {
            frame.HasDamageBoundary = true;
            frame.DamageBoundaryTime = boundary;
        }
        track->Frames.Add(frame);
    }

    // A renderer track of a panel riding in car space at (0, 1, 0), intact before the crash and
    // dented from it on.
    Data::Visual& AddPanel() {
        ob::GameObject* object = ob::GameObject::Create("panel");
        object->AddComponent<ob::MeshFilter>();
        auto* renderer = object->AddComponent<ob::MeshRenderer>();
        track->Visuals.push_back(std::make_unique<Data::Visual>(renderer, *renderer));
        Data::Visual& visual = *track->Visuals.back();
        for (int i = 0; i < 3; ++i) {
            Data::VisualFrame frame;
            frame.CarSpace = true;
            frame.Position = Vector3(0.0f, 1.0f, 0.0f);
            frame.Scale = Vector3(1.0f);
            frame.Active = frame.Enabled = frame.ActiveSelf = true;
            frame.Mesh = i == 0 ? intact : dented;
            visual.Frames.Add(frame);
        }
        return visual;
    }

    // A wheel track; `frames` gives its three samples.
    Data::Wheel& AddWheel(const std::vector<Data::WheelFrame>& frames) {
        ob::GameObject* object = ob::GameObject::Create("wheel");
        object->SetActive(false);
        auto* wheel = object->AddComponent<Tavik_WheelCollider>();
        track->Wheels.push_back(std::make_unique<Data::Wheel>(*wheel));
        for (const Data::WheelFrame& frame : frames) {
            track->Wheels.back()->Frames.Add(frame);
        }
        return *track->Wheels.back();
    }
};

// Around the impact moment: the intact mesh and part until it, the dented ones from it on, and a
// path that never jumps; across the cut no blending at all.
TEST_F(ReplayPlayerSamplingTest, ImpactBoundaryAndCutTable) {
    AddPanel();
    ob::GameObject* partObject = ob::GameObject::Create("door");
    partObject->SetActive(false);
    auto* door = partObject->AddComponent<Tavik_DetachablePart>();
    track->Parts.push_back(std::make_unique<Data::Part>(*door));
    for (int i = 0; i < 3; ++i) {
        Tavik_DetachablePart::ReplayState state;
        state.CarSpace = true;
        state.Position = Vector3(0.9f, 0.5f, 0.0f);
        state.Broken = i > 0;
        track->Parts.back()->Frames.Add(state);
    }
    Player player(track, nullptr, false);

    struct Case {
        float time;
        bool dented;
        float x; // the car's position along the path
    };
    const Case cases[] = {
        {0.0f, false, 0.0f}, {0.02f, false, 0.2f}, {0.04f, false, 0.4f}, {0.041f, true, 0.41f},
        {0.07f, true, 0.7f}, {0.1f, true, 1.0f},   {0.15f, true, 1.0f},  {0.2f, true, 11.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        player.Apply(c.time, false);
        auto* filter = player.renderers[0]->GetGameObject()->GetComponent<ob::MeshFilter>();
        EXPECT_EQ(filter->GetSharedMesh(), c.dented ? dented : intact);
        EXPECT_TRUE(player.renderers[0]->IsEnabled());
        EXPECT_TRUE(Near(player.renderers[0]->GetTransform()->GetPosition(), Vector3(c.x, 1.0f, 0.0f)));
        Tavik_DetachablePart::ReplayState part;
        ASSERT_TRUE(player.TryGetPartState(door, part));
        EXPECT_EQ(part.Broken, c.dented);
        EXPECT_FALSE(part.CarSpace) << "the query answers in world space";
        EXPECT_TRUE(Near(part.Position, Vector3(c.x + 0.9f, 0.5f, 0.0f)));
        EXPECT_EQ(player.HasDamageBoundary(), c.dented);
    }
}

// A wheel that turned more than half a turn between two samples is shown turning forwards.
TEST_F(ReplayPlayerSamplingTest, FastWheelTurnsForwardsBetweenSamples) {
    std::vector<Data::WheelFrame> frames(3);
    const double angles[] = {0.0, 4.0, 8.0};
    for (int i = 0; i < 3; ++i) {
        frames[i].Active = frames[i].ModelActive = true;
        frames[i].Physics.Angle = angles[i];
        frames[i].ModelRotation = frames[i].Physics.SpinRotation();
        frames[i].ModelCarRotation = frames[i].Physics.SpinRotation();
    }
    AddWheel(frames);
    Player player(track, nullptr, false);
    for (float blend : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(blend);
        const Data::WheelFrame wheel = Player::InterpolateWheel(frames[0], frames[1], blend);
        Plorin::Rotal::RotalCollider::ReplayState expected;
        expected.Angle = 4.0 * blend;
        EXPECT_NEAR(wheel.Physics.Angle, 4.0 * blend, 1e-6);
        EXPECT_TRUE(Near(wheel.ModelRotation, expected.SpinRotation()));
        EXPECT_TRUE(Near(wheel.ModelCarRotation, expected.SpinRotation()));
        // Plain blending of the two rotations would go the short way, backwards.
        EXPECT_FALSE(
            Near(ob::Quat::Slerp(frames[0].ModelRotation, frames[1].ModelRotation, blend), expected.SpinRotation()));
    }
}

// A wheel torn off in the crash moves from its seat on the car to its recorded debris pose.
TEST_F(ReplayPlayerSamplingTest, DetachingWheelMovesFromItsSeatToItsDebrisPose) {
    std::vector<Data::WheelFrame> frames(3);
    for (int i = 0; i < 3; ++i) {
        frames[i].Active = true;
        frames[i].ModelCarPosition = Vector3(0.8f, 0.3f, 1.2f);
        frames[i].DebrisActive = i > 0;
        frames[i].DebrisPosition = i > 0 ? Vector3(4.0f, 0.3f, 3.0f) : Vector3(0.0f);
        frames[i].DebrisRotation = i > 0 ? ob::Quat::Euler(0.0f, 90.0f, 0.0f) : ob::Quat::Identity();
    }
    Data::Wheel& wheel = AddWheel(frames);
    Player player(track, nullptr, false);
    const Vector3 seat(0.8f, 0.3f, 1.2f); // the car is at the origin at the first sample
    for (float time : {0.041f, 0.05f, 0.075f, 0.099f}) {
        SCOPED_TRACE(time);
        const Data::Player::PlaybackSample sample(*track, time);
        ASSERT_TRUE(sample.Impact());
        const Data::WheelFrame shown = player.SampleWheel(wheel, sample);
        EXPECT_TRUE(shown.DebrisActive);
        EXPECT_TRUE(Near(shown.DebrisPosition, seat + (Vector3(4.0f, 0.3f, 3.0f) - seat) * sample.Blend));
    }
    const Data::WheelFrame justAfter = player.SampleWheel(wheel, Data::Player::PlaybackSample(*track, 0.041f));
    EXPECT_LT(glm::distance(justAfter.DebrisPosition, seat), 2.0f) << "no pop to the debris place";
}

// A lamp recorded relative to the car follows the replayed car's pose and scale.
TEST_F(ReplayPlayerSamplingTest, CarSpaceLightFollowsTheCarPoseAndScale) {
    ob::GameObject* lamp = ob::GameObject::Create("lamp");
    auto* light = lamp->AddComponent<ob::Light>();
    light->type = ob::LightType::Spot;
    track->Lights.push_back(std::make_unique<Data::LightTrack>(*light));
    for (int i = 0; i < 3; ++i) {
        Data::LightFrame frame;
        frame.Position = Vector3(0.0f, 0.5f, 2.0f);
        frame.Active = true;
        frame.CarSpace = true;
        frame.Intensity = 1.0f + static_cast<float>(i);
        frame.Color = ob::Color(1.0f, 0.5f, 0.25f, 1.0f);
        track->Lights.back()->Frames.Add(frame);
    }
    // The car turned and grew by the second sample.
    auto& second = const_cast<Data::Frame&>(track->Frames.Item(1));
    second.Pose.rotation = ob::Quat::Euler(0.0f, 90.0f, 0.0f);
    second.Scale = Vector3(2.0f);
    Player player(track, nullptr, false);
    player.Apply(0.1f, false);
    ob::Light* proxy = player.GetLight(light);
    ASSERT_NE(proxy, light);
    EXPECT_EQ(proxy->type, ob::LightType::Spot);
    EXPECT_TRUE(proxy->IsEnabled());
    EXPECT_TRUE(Near(proxy->GetTransform()->GetPosition(),
                     Vector3(1.0f, 0.0f, 0.0f) + ob::Quat::Euler(0.0f, 90.0f, 0.0f) * Vector3(0.0f, 1.0f, 4.0f)));
    EXPECT_TRUE(Near(proxy->GetTransform()->GetRotation(), ob::Quat::Euler(0.0f, 90.0f, 0.0f)));
    EXPECT_FLOAT_EQ(proxy->intensity, 2.0f);
    player.Apply(0.05f, false);
    EXPECT_FLOAT_EQ(proxy->intensity, 1.5f);
}

// The collision look-ahead's pose: interpolated between samples, refused backwards in time and
// across a cut.
TEST_F(ReplayPlayerSamplingTest, PredictionPoseTable) {
    Player player(track, nullptr, false);
    struct Case {
        float from, time;
        bool result;
        float x;
    };
    const Case cases[] = {
        {0.0f, 0.05f, true, 0.5f},  {0.02f, 0.1f, true, 1.0f}, {0.05f, 0.02f, false, 0.0f},
        {0.05f, 0.2f, false, 0.0f}, {0.2f, 0.3f, true, 11.0f}, {0.12f, 0.18f, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.time);
        Vector3 position;
        Quaternion rotation;
        EXPECT_EQ(player.TryPredictionPose(c.from, c.time, position, rotation), c.result);
        EXPECT_TRUE(Near(position, Vector3(c.x, 0.0f, 0.0f)));
    }
}

class ReplayCrashSoundTest : public replay_player_test::ReplayPlayerFixture {};

// The crash-sound cursor: a jump into the recording skips the sounds before it, a wrapped loop plays
// them again, and an exclusive sound is due strictly after its time.
TEST_F(ReplayCrashSoundTest, CursorSkipsOnAJumpReplaysOnAWrapAndHoldsExclusiveSounds) {
    RecordedCar rig = SpawnSedan();
    auto data = Record({rig}, 1.2);
    Data::Vehicle& track = *data->Vehicles[0];
    auto clip = ob::AudioClip::Create("crash", std::vector<float>(4410, 0.1f), 1, 44100);
    track.CrashSounds.push_back({0.3f, 1.0f, clip, false, false});
    track.CrashSounds.push_back({0.6f, 1.0f, clip, false, false});
    track.CrashSounds.push_back({0.9f, 1.0f, clip, true, true});
    std::vector<float> played;
    auto player = std::make_unique<Player>(data->Vehicles[0], rig.recorder, false);
    ob::ScopedConnection heard = rig.damage->ReplayCrashSound.ConnectScoped(
        [&](const std::shared_ptr<ob::AudioClip>&, float) { played.push_back(player->EmittedCrashSoundTime); });

    struct Step {
        float time;
        bool restarted;
        std::vector<float> heard; // effective times of the sounds this apply plays
    };
    const Step steps[] = {
        {0.7f, false, {}},                                                 // jumping in skips 0.3 and 0.6
        {0.8f, false, {}},      {0.9f, false, {}},                         // the exclusive one waits past its time
        {0.91f, false, {0.9f}}, {0.1f, true, {}},                          // a wrapped loop starts over
        {0.3f, false, {0.3f}},  {0.65f, false, {0.6f}}, {0.4f, false, {}}, // a jump back skips what lies before it
        {0.65f, false, {0.6f}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        played.clear();
        player->Apply(step.time, step.restarted);
        EXPECT_EQ(played, step.heard);
        EXPECT_FALSE(player->EmittingCrashSound);
    }
    player->Dispose(false);
}

} // namespace
