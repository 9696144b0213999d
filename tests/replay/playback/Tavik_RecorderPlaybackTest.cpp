#include "damage/Tavik_CarDamage.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Mode = Tavik_RecorderBase::Mode;
constexpr double Frame = 1.0 / 60.0;

// Catalogue cars on the test world, each with the recorder the scene manager gives it, on the
// engine's manual clock.
class RecorderPlaybackTest : public ::testing::Test {
protected:
    ob::Engine engine;
    std::optional<TestWorld> world;

    void SetUp() override {
        ResetVehicleState();
        ob::ComponentRegistry::Reset();
        Tavik_Records::ResetInstance();
        Tavik_ReplayData::ResetRetention();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        world = TestWorld::Build();
        Tavik_SceneManager::Instance();
    }
    void TearDown() override {
        ob::Time::SetTimeScale(1.0f);
        Tavik_Records::ResetInstance();
    }

    // A Sedan on the asphalt, `x` metres across, settled on its wheels, with its recorder listed.
    Tavik_CarControllerV3* Spawn(float x = 0.0f) {
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        if (prefab == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return nullptr;
        }
        Tavik_CarControllerV3* car =
            Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                              world->asphaltStart + ob::Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
        Frames(30);
        return car;
    }
    static Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3* car) {
        Tavik_Recorder* recorder = Tavik_Recorder::FindVehicleRecorder(car);
        if (recorder == nullptr) {
            throw std::runtime_error("the car got no recorder");
        }
        return *recorder;
    }
    void Frames(int count, double dt = Frame) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(dt);
        }
    }
    // A recording with samples at `times` (seconds; no game time passes): `before(t)` runs before
    // each sample after the first, to move the cars. `includeOthers` takes the other cars too.
    static void RecordAt(Tavik_Recorder& recorder, const std::vector<float>& times, bool includeOthers,
                         const std::function<void(float)>& before = {}) {
        recorder.BeginRecording(includeOthers);
        for (float t : times) {
            if (before) {
                before(t);
            }
            recorder.CaptureFrame(t);
        }
        recorder.SaveRecording();
    }
    // The car placed at `position` (body and object), standing still.
    static void Place(Tavik_CarControllerV3& car, const ob::Vector3& position) {
        car.rigid->SetPosition(position);
        car.rigid->SetVelocity(ob::Vector3(0.0f));
        car.rigid->SetAngularVelocity(ob::Vector3(0.0f));
    }
    static std::shared_ptr<ob::AudioClip> Click() {
        return ob::AudioClip::Create("click", std::vector<float>(800, 0.5f), 1, 8000);
    }
    // Every player of every listed recorder is shown.
    static bool AllPlayersVisible(const std::vector<Tavik_Recorder*>& recorders) {
        for (const Tavik_Recorder* recorder : recorders) {
            for (const auto& player : recorder->players) {
                if (!player->IsVisible()) {
                    return false;
                }
            }
        }
        return true;
    }
};

// ---- clocks ----

// A loop of 2.5 s at 2.4 s advanced by 0.3 s shows 0.2 s as a restart: the crash sound recorded at
// 0.1 s plays again, as it does on every pass (a jump back without the restart would skip it).
TEST_F(RecorderPlaybackTest, LoopOfTwoAndAHalfSecondsAtTwoPointFourAdvancedByPointThreeRestartsAtPointTwo) {
    Tavik_CarControllerV3* car = Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder& recorder = RecorderOf(car);
    recorder.BeginRecording(false);
    recorder.CaptureFrame(1.25f);
    recorder.CaptureFrame(2.5f);
    recorder.capture->Vehicles.at(0)->CrashSounds.push_back({0.1f, 1.0f, Click(), false, false});
    recorder.SaveRecording();
    ASSERT_FLOAT_EQ(recorder.recorded->data->Duration(), 2.5f);
    int sounds = 0;
    ob::ScopedConnection counting =
        car->GetGameObject()->GetComponent<Tavik_CarDamage>()->ReplayCrashSound.ConnectScoped(
            [&](const std::shared_ptr<ob::AudioClip>&, float) { ++sounds; });

    recorder.PlayInfinity();
    ASSERT_TRUE(recorder.IsLooping());
    ASSERT_EQ(recorder.players.size(), 1u);
    EXPECT_TRUE(recorder.players[0]->Interruptible()) << "a loop's own car can be hit";
    recorder.playbackTime = 2.4f;
    ASSERT_TRUE(recorder.ApplyPlayback(false));
    ASSERT_EQ(sounds, 1) << "jumping forward plays the sound passed over";

    recorder.AdvancePlayback(recorder.lastPlaybackClock + 0.3);
    EXPECT_NEAR(recorder.playbackTime, 0.2f, 1e-5f);
    EXPECT_NEAR(recorder.players[0]->LastAppliedTime, 0.2f, 1e-5f);
    EXPECT_EQ(sounds, 2) << "the wrap is marked as a restart";
    EXPECT_TRUE(recorder.IsLooping());

    // A one-shot does not wrap: at its end it stops.
    recorder.Stop();
    recorder.Play();
    ASSERT_EQ(recorder.mode, Mode::Play);
    recorder.playbackTime = 2.4f;
    recorder.AdvancePlayback(recorder.lastPlaybackClock + 0.3);
    EXPECT_EQ(recorder.mode, Mode::Neutral);
    EXPECT_TRUE(recorder.players.empty());
    EXPECT_FALSE(car->ReplayActive());
}

// The one-shot moves the frozen car along the recorded path on the frame clock and, at the end,
// gives it back; with time stopped neither a one-shot nor a loop moves, and both go on afterwards.
TEST_F(RecorderPlaybackTest, PlaybackFollowsGameTimeAndStandsStillWhileTimeIsStopped) {
    Tavik_CarControllerV3* car = Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder& recorder = RecorderOf(car);
    const ob::Vector3 start = car->rigid->GetPosition();
    const ob::Vector3 travel(0.0f, 0.0f, 4.0f);
    RecordAt(recorder, {0.0f, 1.0f, 2.0f}, false, [&](float t) { Place(*car, start + travel * (t / 2.0f)); });
    const ob::Vector3 after = car->rigid->GetPosition();

    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "loop" : "one-shot");
        if (repeat) {
            recorder.PlayInfinity();
        } else {
            recorder.Play();
        }
        ASSERT_EQ(recorder.mode, Mode::Play);
        ASSERT_TRUE(car->ReplayActive());
        Frames(30);
        EXPECT_NEAR(recorder.playbackTime, 0.5f, 0.02f);
        EXPECT_NEAR(car->GetTransform()->GetPosition().z, start.z + travel.z * recorder.playbackTime / 2.0f, 1e-3f);

        ob::Time::SetTimeScale(0.0f);
        const float stoodAt = recorder.playbackTime;
        const ob::Vector3 stoodPose = car->GetTransform()->GetPosition();
        Frames(120);
        EXPECT_EQ(recorder.playbackTime, stoodAt);
        EXPECT_EQ(car->GetTransform()->GetPosition(), stoodPose);
        EXPECT_EQ(recorder.mode, Mode::Play);

        ob::Time::SetTimeScale(1.0f);
        Frames(30);
        EXPECT_NEAR(recorder.playbackTime, stoodAt + 0.5f, 0.02f) << "the stopped span is not made up";
        // Either way the car is handed over where the replay shows it.
        ob::Vector3 shown = after;
        if (repeat) {
            Frames(120);
            EXPECT_EQ(recorder.mode, Mode::Play);
            EXPECT_NEAR(recorder.playbackTime, 1.0f, 0.05f) << "wrapped once at the 2 s end";
            shown = car->GetTransform()->GetPosition();
            recorder.Stop();
        } else {
            Frames(90);
            EXPECT_EQ(recorder.mode, Mode::Neutral) << "the one-shot ended at its last sample";
        }
        EXPECT_FALSE(car->ReplayActive());
        EXPECT_TRUE(recorder.players.empty());
        EXPECT_LT(ob::Vec3::Magnitude(car->rigid->GetPosition() - shown), 0.02f) << "live where it was shown";
    }
}

// ---- commands ----

// Replay pressed during playback stops it; record pressed during playback ends it first, so the
// new capture starts from the live car. Either way the playing recording's reference goes back.
TEST_F(RecorderPlaybackTest, ReplayOrRecordPressedDuringPlaybackEndsIt) {
    for (bool record : {false, true}) {
        SCOPED_TRACE(record ? "record pressed" : "replay pressed");
        Tavik_CarControllerV3* car = Spawn(record ? 6.0f : 0.0f);
        ASSERT_NE(car, nullptr);
        Tavik_Recorder& recorder = RecorderOf(car);
        const ob::Vector3 live = car->rigid->GetPosition();
        RecordAt(recorder, {0.0f, 1.0f, 2.0f}, false, [&](float t) { Place(*car, live + ob::Vector3(0.0f, 0.0f, t)); });
        Place(*car, live);
        const std::shared_ptr<Tavik_ReplayData> data = recorder.recorded->data;
        const int32_t references = data->References();

        recorder.Play();
        ASSERT_EQ(recorder.mode, Mode::Play);
        EXPECT_EQ(data->References(), references + 1);
        Frames(40);
        ASSERT_TRUE(car->ReplayActive());
        ASSERT_GT(car->GetTransform()->GetPosition().z, live.z + 0.3f);

        if (record) {
            // The playback hands over first, so the capture starts from the car where it was shown.
            const ob::Vector3 shown = car->GetTransform()->GetPosition();
            recorder.Record();
            EXPECT_EQ(recorder.mode, Mode::Record);
            ASSERT_NE(recorder.capture, nullptr);
            const Tavik_ReplayData::Frame& first = recorder.capture->Vehicles.at(0)->Frames.Item(0);
            EXPECT_LT(ob::Vec3::Magnitude(first.Pose.position - shown), 1e-3f) << "captured from the live car";
        } else {
            recorder.Play();
            EXPECT_EQ(recorder.mode, Mode::Neutral);
            EXPECT_EQ(data->References(), references);
            EXPECT_TRUE(recorder.HasRecording()) << "the recording stays for the next replay";
        }
        EXPECT_TRUE(recorder.players.empty());
        EXPECT_EQ(recorder.playbackData, nullptr);
        EXPECT_FALSE(car->ReplayActive());
        EXPECT_EQ(car->recorderNpc.Get(), nullptr);
        recorder.StopAndDelete();
    }
}

// ---- groups ----

// A replays a recording of A and B while B loops its own: B is taken over (its player hidden, its
// clock frozen). Ended without hand-over B resumes its loop where it was held; ended with hand-over
// too, since B never played that loop in the group recording: A is handed over, B loops on.
TEST_F(RecorderPlaybackTest, GroupReplayHidesTakenOverPlayersAndFreezesTheirClocks) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "stopped with hand-over" : "stopped without hand-over");
        Tavik_CarControllerV3* a = Spawn(-4.0f);
        Tavik_CarControllerV3* b = Spawn(4.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Tavik_Recorder& ra = RecorderOf(a);
        Tavik_Recorder& rb = RecorderOf(b);
        RecordAt(ra, {0.0f, 1.0f, 2.0f}, true);
        ASSERT_EQ(ra.recorded->data->Vehicles.size(), 2u);
        RecordAt(rb, {0.0f, 3.0f}, false);
        rb.PlayInfinity();
        Frames(30);
        ASSERT_TRUE(rb.IsLooping());
        ASSERT_TRUE(rb.players[0]->IsVisible());

        ra.Play();
        ASSERT_EQ(ra.players.size(), 2u);
        EXPECT_EQ(rb.priorityOwner.Get(), &ra);
        EXPECT_FALSE(rb.players[0]->IsVisible());
        EXPECT_EQ(b->ReplayDepth, 2);
        const float held = rb.playbackTime;
        Frames(60);
        EXPECT_EQ(rb.playbackTime, held);
        // Taken over, it refuses its own commands.
        rb.Stop();
        rb.Record();
        EXPECT_TRUE(rb.IsLooping());

        ra.StopPlayback(commit);
        EXPECT_FALSE(rb.IsTakenOver());
        EXPECT_TRUE(AllPlayersVisible({&ra, &rb}));
        ASSERT_TRUE(rb.IsLooping());
        EXPECT_EQ(b->ReplayDepth, 1);
        Frames(30);
        EXPECT_NEAR(rb.playbackTime, held + 0.5f, 0.02f) << "the held span is skipped, not caught up";
        rb.Stop();
        EXPECT_EQ(a->ReplayDepth, 0);
        EXPECT_EQ(b->ReplayDepth, 0);
        ob::DestroyImmediate(a->GetGameObject());
        ob::DestroyImmediate(b->GetGameObject());
        Frames(2);
    }
}

// A group recording made while B looped its own recording: after the group's hand-over B loops
// again from the phase the group showed, or from 0 when B's recording was replaced since.
TEST_F(RecorderPlaybackTest, GroupHandOverResumesTheLoopTheCarPlayedWhenRecorded) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "B's recording replaced" : "B's own recording");
        Tavik_CarControllerV3* a = Spawn(-4.0f);
        Tavik_CarControllerV3* b = Spawn(4.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Tavik_Recorder& ra = RecorderOf(a);
        Tavik_Recorder& rb = RecorderOf(b);
        RecordAt(rb, {0.0f, 3.0f}, false);
        rb.PlayInfinity();
        Frames(30);
        ASSERT_TRUE(rb.IsLooping());
        const float phase = rb.playbackTime;
        ASSERT_GT(phase, 0.3f);
        RecordAt(ra, {0.0f, 1.0f, 2.0f}, true);
        ASSERT_EQ(ra.recorded->data->Vehicles.size(), 2u);
        rb.Stop();
        ASSERT_EQ(rb.mode, Mode::Neutral);
        if (replaced) {
            RecordAt(rb, {0.0f, 3.0f}, false);
        }

        ra.Play();
        ASSERT_EQ(rb.priorityOwner.Get(), &ra);
        Frames(30);
        ra.Stop();
        EXPECT_EQ(a->ReplayDepth, 0) << "A carries on live";
        EXPECT_FALSE(rb.IsTakenOver());
        ASSERT_TRUE(rb.IsLooping()) << "B loops again";
        EXPECT_EQ(b->ReplayDepth, 1);
        EXPECT_NEAR(rb.playbackTime, replaced ? 0.0f : phase, 1e-3f);
        rb.Stop();
        ob::DestroyImmediate(a->GetGameObject());
        ob::DestroyImmediate(b->GetGameObject());
        Frames(2);
    }
}

// A capture whose recorder is taken over by a group replay holds still, and given back it goes on
// without a gap: the held span is cut out of its recording time.
TEST_F(RecorderPlaybackTest, ATakenOverCaptureHoldsAndResumesWithoutAGap) {
    Tavik_CarControllerV3* a = Spawn(-4.0f);
    Tavik_CarControllerV3* b = Spawn(4.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Tavik_Recorder& ra = RecorderOf(a);
    Tavik_Recorder& rb = RecorderOf(b);
    RecordAt(ra, {0.0f, 2.0f}, true);
    rb.BeginRecording(false);
    Frames(30);
    ASSERT_EQ(rb.mode, Mode::Record);
    ra.Play();
    ASSERT_EQ(rb.priorityOwner.Get(), &ra);
    const float held = rb.lastCaptureTime;
    const int32_t heldSamples = rb.capture->SampleCount();
    Frames(60);
    EXPECT_EQ(rb.lastCaptureTime, held);
    EXPECT_EQ(rb.capture->SampleCount(), heldSamples);

    ra.StopPlayback(false);
    ASSERT_FALSE(rb.IsTakenOver());
    Frames(30);
    EXPECT_EQ(rb.mode, Mode::Record);
    EXPECT_NEAR(rb.lastCaptureTime, held + 0.5f, 0.02f) << "one second was held, none of it recorded";
    rb.SaveRecording();
}

// Recording A holds cars A, X and C while X plays a recording that holds C: A's replay takes over X
// and C (C's earlier owner X being itself taken over), and its end leaves every recorder given back
// and no player hidden, whichever way it ends.
TEST_F(RecorderPlaybackTest, ChainedTakeOverLeavesNoHiddenPlayerBehind) {
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "stopped with hand-over" : "stopped without hand-over");
        Tavik_CarControllerV3* a = Spawn(-6.0f);
        Tavik_CarControllerV3* x = Spawn(0.0f);
        Tavik_CarControllerV3* c = Spawn(6.0f);
        ASSERT_TRUE(a != nullptr && x != nullptr && c != nullptr);
        Tavik_Recorder& ra = RecorderOf(a);
        Tavik_Recorder& rx = RecorderOf(x);
        Tavik_Recorder& rc = RecorderOf(c);
        RecordAt(ra, {0.0f, 2.0f}, true);
        ASSERT_EQ(ra.recorded->data->Vehicles.size(), 3u);
        // X's recording of X and C only: A's car stays out of it for the time.
        a->GetGameObject()->SetActive(false);
        RecordAt(rx, {0.0f, 4.0f}, true);
        a->GetGameObject()->SetActive(true);
        ASSERT_EQ(rx.recorded->data->Vehicles.size(), 2u);

        rx.Play();
        ASSERT_EQ(rc.priorityOwner.Get(), &rx);
        Frames(10);
        ra.Play();
        EXPECT_EQ(rx.priorityOwner.Get(), &ra);
        EXPECT_EQ(rc.priorityOwner.Get(), &ra);
        EXPECT_FALSE(AllPlayersVisible({&rx}));
        Frames(10);

        ra.StopPlayback(commit);
        for (Tavik_Recorder* recorder : {&ra, &rx, &rc}) {
            EXPECT_FALSE(recorder->IsTakenOver());
        }
        EXPECT_TRUE(AllPlayersVisible({&ra, &rx, &rc}));
        EXPECT_EQ(a->ReplayDepth, 0);
        EXPECT_EQ(x->ReplayDepth, static_cast<int>(rx.players.size() > 0));
        EXPECT_EQ(c->ReplayDepth, static_cast<int>(rx.players.size() > 1));
        rx.Stop();
        EXPECT_EQ(x->ReplayDepth, 0);
        EXPECT_EQ(c->ReplayDepth, 0);
        for (Tavik_CarControllerV3* car : {a, x, c}) {
            ob::DestroyImmediate(car->GetGameObject());
        }
        Frames(2);
    }
}

// ---- failures and bad data ----

// A throwing listener of the car's replayed crash sounds makes Apply fail: the playback stops
// without hand-over, the car is live again where it stood, and the failure is in the log.
TEST_F(RecorderPlaybackTest, AnExceptionInApplyStopsWithoutCommitAndIsLogged) {
    Tavik_CarControllerV3* car = Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder& recorder = RecorderOf(car);
    const ob::Vector3 live = car->rigid->GetPosition();
    recorder.BeginRecording(false);
    Place(*car, live + ob::Vector3(0.0f, 0.0f, 3.0f));
    recorder.CaptureFrame(1.0f);
    recorder.capture->Vehicles.at(0)->CrashSounds.push_back({0.5f, 1.0f, Click(), false, false});
    recorder.SaveRecording();
    Place(*car, live);
    ob::ScopedConnection failing =
        car->GetGameObject()->GetComponent<Tavik_CarDamage>()->ReplayCrashSound.ConnectScoped(
            [](const std::shared_ptr<ob::AudioClip>&, float) { throw std::runtime_error("listener broke"); });
    std::vector<std::string> errors;
    const int sink = ob::Log::AddSink([&](ob::LogLevel level, std::string_view category, std::string_view message) {
        if (level == ob::LogLevel::Error && category == "Replay") {
            errors.emplace_back(message);
        }
    });

    recorder.Play();
    ASSERT_EQ(recorder.mode, Mode::Play);
    Frames(60);
    ob::Log::RemoveSink(sink);
    EXPECT_EQ(recorder.mode, Mode::Neutral);
    EXPECT_TRUE(recorder.players.empty());
    EXPECT_EQ(recorder.playbackData, nullptr);
    EXPECT_FALSE(car->ReplayActive());
    EXPECT_LT(ob::Vec3::Magnitude(car->rigid->GetPosition() - live), 0.02f) << "not handed over";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("listener broke"), std::string::npos);
    EXPECT_TRUE(recorder.HasRecording());
}

// A recording whose first track has no sample, or legacy arrays of unequal length, is not playable:
// Play does nothing. Equal legacy arrays play through a converted recording that the stop frees.
TEST_F(RecorderPlaybackTest, OnlyPlayableRecordingsPlayAndLegacyEntriesPlayConverted) {
    Tavik_CarControllerV3* car = Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder& recorder = RecorderOf(car);
    using Records = Tavik_RecorderRecords;
    Records::PlayerTransform pose;
    pose.position = car->rigid->GetPosition();
    pose.rotation = car->rigid->GetRotation();
    Records::PlayerTransform moved = pose;
    moved.position += ob::Vector3(0.0f, 0.0f, 2.0f);
    Records::PlayerInput input;
    input.time = 0.5f;
    // Legacy data may hold any number here; only the four indicator states exist.
    input.indicatorsOn = 9;

    auto empty = std::make_shared<Records::Recorded>();
    empty->data = Tavik_ReplayData::Create();
    empty->data->AddVehicle(&recorder);
    auto uneven = std::make_shared<Records::Recorded>(std::vector<Records::PlayerInput>{input, input},
                                                      std::vector<Records::PlayerTransform>{pose},
                                                      std::vector<Records::PlayerRigidBody>{{}}, "uneven");
    for (const auto& entry : {empty, uneven}) {
        SCOPED_TRACE(entry->recordName);
        recorder.recorded = entry;
        EXPECT_FALSE(recorder.HasRecording());
        recorder.Play();
        recorder.PlayInfinity();
        EXPECT_EQ(recorder.mode, Mode::Neutral);
        EXPECT_TRUE(recorder.players.empty());
        EXPECT_FALSE(car->ReplayActive());
    }
    empty->data->Release();

    auto legacy = std::make_shared<Records::Recorded>(std::vector<Records::PlayerInput>{input, input, input},
                                                      std::vector<Records::PlayerTransform>{pose, moved, moved},
                                                      std::vector<Records::PlayerRigidBody>{{}, {}, {}}, "legacy");
    recorder.recorded = legacy;
    recorder.Play();
    ASSERT_EQ(recorder.mode, Mode::Play);
    ASSERT_TRUE(recorder.ownsPlaybackData);
    ASSERT_EQ(recorder.players.size(), 1u);
    const std::weak_ptr<Tavik_ReplayData> converted = recorder.playbackData;
    ASSERT_EQ(converted.lock()->References(), 2);
    Frames(30);
    EXPECT_GT(car->GetTransform()->GetPosition().z, pose.position.z + 0.5f);
    EXPECT_EQ(car->indicatorsOn, Tavik_CarControllerV3::IndicatorsOn::All) << "out-of-range indicators clamp";
    recorder.Stop();
    EXPECT_FALSE(recorder.ownsPlaybackData);
    EXPECT_TRUE(converted.expired()) << "the converted recording has no owner left";
    EXPECT_FALSE(car->ReplayActive());
    recorder.recorded.reset();
}

// A car destroyed during a group replay leaves it: its player goes, its recorder is no longer taken
// over, and the replay of the other car plays on and stops cleanly.
TEST_F(RecorderPlaybackTest, ACarDestroyedDuringAGroupReplayIsSkipped) {
    Tavik_CarControllerV3* a = Spawn(-4.0f);
    Tavik_CarControllerV3* b = Spawn(4.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Tavik_Recorder& ra = RecorderOf(a);
    const ob::Vector3 start = a->rigid->GetPosition();
    RecordAt(ra, {0.0f, 1.0f, 3.0f}, true, [&](float t) { Place(*a, start + ob::Vector3(0.0f, 0.0f, t)); });
    ra.Play();
    ASSERT_EQ(ra.players.size(), 2u);
    Frames(20);

    ob::DestroyImmediate(b->GetGameObject());
    EXPECT_EQ(ra.players.size(), 1u);
    EXPECT_EQ(ra.mode, Mode::Play);
    Frames(30);
    EXPECT_EQ(ra.mode, Mode::Play);
    EXPECT_GT(a->GetTransform()->GetPosition().z, start.z + 0.5f);
    for (const ob::Ref<Tavik_RecorderBase>& entry : Tavik_SceneManager::Instance()->allRecorders) {
        if (auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get())) {
            EXPECT_FALSE(recorder->IsTakenOver());
        }
    }
    ra.Stop();
    EXPECT_FALSE(a->ReplayActive());
}

// The replaying recorder's own car destroyed mid-replay: the playback ends without hand-over, the
// recording goes with the car, and the other car is live and given back.
TEST_F(RecorderPlaybackTest, TheOwnCarDestroyedDuringItsReplayEndsIt) {
    Tavik_CarControllerV3* a = Spawn(-4.0f);
    Tavik_CarControllerV3* b = Spawn(4.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Tavik_Recorder& ra = RecorderOf(a);
    Tavik_Recorder& rb = RecorderOf(b);
    RecordAt(ra, {0.0f, 3.0f}, true);
    ra.Play();
    ASSERT_EQ(ra.players.size(), 2u);
    Frames(20);

    ob::DestroyImmediate(a->GetGameObject());
    EXPECT_EQ(ra.mode, Mode::Neutral);
    EXPECT_TRUE(ra.players.empty());
    EXPECT_EQ(ra.playbackData, nullptr);
    EXPECT_FALSE(ra.HasRecording());
    EXPECT_FALSE(rb.IsTakenOver());
    EXPECT_FALSE(b->ReplayActive());
    Frames(10);
    rb.Play();
    EXPECT_EQ(rb.mode, Mode::Neutral) << "B has no recording of its own";
}

// A disabled recorder ends its playback without hand-over; a disabled taken-over recorder ends its
// owner's group playback too, so nothing stays frozen or taken over.
TEST_F(RecorderPlaybackTest, DisablingARecorderEndsThePlaybackThatHoldsIt) {
    for (bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "the taken-over recorder" : "the playing recorder");
        Tavik_CarControllerV3* a = Spawn(-4.0f);
        Tavik_CarControllerV3* b = Spawn(4.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Tavik_Recorder& ra = RecorderOf(a);
        Tavik_Recorder& rb = RecorderOf(b);
        RecordAt(ra, {0.0f, 2.0f}, true);
        ra.Play();
        ASSERT_EQ(rb.priorityOwner.Get(), &ra);
        Frames(10);

        (takenOver ? rb : ra).SetEnabled(false);
        EXPECT_EQ(ra.mode, Mode::Neutral);
        EXPECT_TRUE(ra.players.empty());
        EXPECT_FALSE(rb.IsTakenOver());
        EXPECT_FALSE(a->ReplayActive());
        EXPECT_FALSE(b->ReplayActive());
        (takenOver ? rb : ra).SetEnabled(true);
        EXPECT_TRUE(ra.HasRecording()) << "the recording stays";
        ob::DestroyImmediate(a->GetGameObject());
        ob::DestroyImmediate(b->GetGameObject());
        Frames(2);
    }
}

// ---- collisions ----

// Which cars the replayed car may hit: live cars with a body; inside one group only when a side
// loops; never itself, a missing or inactive car.
TEST_F(RecorderPlaybackTest, CanCollideWithFollowsGroupsAndLoops) {
    Tavik_CarControllerV3* a = Spawn(-6.0f);
    Tavik_CarControllerV3* b = Spawn(0.0f);
    Tavik_CarControllerV3* live = Spawn(6.0f);
    Tavik_CarControllerV3* parked = Spawn(12.0f);
    ASSERT_TRUE(a != nullptr && b != nullptr && live != nullptr && parked != nullptr);
    Tavik_Recorder& ra = RecorderOf(a);
    live->GetGameObject()->SetActive(false);
    parked->GetGameObject()->SetActive(false);
    RecordAt(ra, {0.0f, 2.0f}, true);
    live->GetGameObject()->SetActive(true);
    ASSERT_EQ(ra.recorded->data->Vehicles.size(), 2u);

    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "loop" : "one-shot");
        repeat ? ra.PlayInfinity() : ra.Play();
        ASSERT_EQ(ra.mode, Mode::Play);
        EXPECT_FALSE(ra.CanCollideWith(nullptr));
        EXPECT_FALSE(ra.CanCollideWith(a));
        EXPECT_FALSE(ra.CanCollideWith(parked));
        EXPECT_TRUE(ra.CanCollideWith(live));
        EXPECT_EQ(ra.CanCollideWith(b), repeat) << "the group's own cars crashed as recorded";
        EXPECT_EQ(RecorderOf(b).CanCollideWith(a), repeat);
        ra.StopPlayback(false);
    }
}

// A live car pushed into a replayed car ends the replay with hand-over (the look-ahead sees it
// coming, for a one-shot too), and the now live car takes the contact's damage.
TEST_F(RecorderPlaybackTest, ALiveCarHittingALoopEndsItAndTheCarTakesTheDamage) {
    for (bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "loop" : "one-shot");
        Tavik_CarControllerV3* standing = Spawn(0.0f);
        ASSERT_NE(standing, nullptr);
        Tavik_Recorder& recorder = RecorderOf(standing);
        RecordAt(recorder, {0.0f, 5.0f}, false);
        repeat ? recorder.PlayInfinity() : recorder.Play();
        ASSERT_EQ(recorder.mode, Mode::Play);
        const ob::Vector3 target = standing->rigid->GetPosition();

        Tavik_CarControllerV3* ramming = Spawn(12.0f);
        ASSERT_EQ(recorder.mode, Mode::Play);
        ASSERT_NE(ramming, nullptr);
        Place(*ramming, target - ob::Vector3(0.0f, 0.0f, 8.0f));
        ramming->rigid->SetVelocity(ob::Vector3(0.0f, 0.0f, 12.0f));
        const bool hit = [&] {
            for (int i = 0; i < 120; ++i) {
                Frames(1);
                if (recorder.mode != Mode::Play) {
                    return true;
                }
            }
            return false;
        }();
        EXPECT_TRUE(hit);
        EXPECT_FALSE(standing->ReplayActive());
        Frames(3);
        EXPECT_GT(standing->allDamage, 0.0f) << "the contact dented the handed-over car";
        ob::DestroyImmediate(standing->GetGameObject());
        ob::DestroyImmediate(ramming->GetGameObject());
        Frames(2);
    }
}

// A capture that takes a car of another recorder's one-shot replay first moves that replay to the
// capture's instant, so the car is captured as its replay shows it then.
TEST_F(RecorderPlaybackTest, ACaptureAdvancesOtherOneShotReplaysToItsInstant) {
    Tavik_CarControllerV3* a = Spawn(-4.0f);
    Tavik_CarControllerV3* b = Spawn(4.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Tavik_Recorder& ra = RecorderOf(a);
    Tavik_Recorder& rb = RecorderOf(b);
    const ob::Vector3 start = a->rigid->GetPosition();
    b->GetGameObject()->SetActive(false);
    RecordAt(ra, {0.0f, 1.0f, 2.0f}, false, [&](float t) { Place(*a, start + ob::Vector3(0.0f, 0.0f, t)); });
    b->GetGameObject()->SetActive(true);
    ra.Play();
    ASSERT_EQ(ra.mode, Mode::Play);

    rb.BeginRecording(true);
    ASSERT_EQ(rb.capture->Vehicles.size(), 2u);
    const float clockBefore = static_cast<float>(ra.lastPlaybackClock);
    rb.CaptureFrame(0.5f);
    EXPECT_DOUBLE_EQ(ra.lastPlaybackClock, rb.captureStart + 0.5);
    EXPECT_NEAR(ra.playbackTime, 0.5f - (clockBefore - static_cast<float>(rb.captureStart)), 1e-4f);
    const auto& tracks = rb.capture->Vehicles;
    const auto found =
        std::find_if(tracks.begin(), tracks.end(), [&](const auto& track) { return track->Car.Get() == a; });
    ASSERT_NE(found, tracks.end());
    const Tavik_ReplayData::Vehicle& track = **found;
    EXPECT_NEAR(track.Frames.Item(track.Frames.Count() - 1).Pose.position.z, start.z + ra.playbackTime, 1e-3f);
    rb.SaveRecording();
    ra.Stop();
}

} // namespace
