#include "core/GameState.h"
#include "core/UnscaledTimeAnimationController.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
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
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Mode = Tavik_RecorderBase::Mode;
using ButtonType = Tavik_UIDashboardButton::ButtonType;
constexpr double Frame = 1.0 / 60.0;
constexpr float Step = 0.015f;

// The test world with its recorders, English messages, and a dashboard whose status box (a canvas
// group faded by the real-time clip "ScreenshotMake") hangs beside the buttons, as on the HUD.
struct RecorderWorld {
    ob::Engine engine;
    std::optional<TestWorld> world;
    ob::CanvasGroup* statusGroup = nullptr;
    ob::Animation* status = nullptr;
    ob::Text* statusText = nullptr;
    ob::Canvas* canvas = nullptr;

    RecorderWorld() {
        ResetVehicleState();
        ob::ComponentRegistry::Reset();
        Tavik_Records::ResetInstance();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        GameState::Settings().Language = "EN";
        world = TestWorld::Build();
        Tavik_SceneManager::Instance();
        ob::GameObject::Create("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
        canvas = ob::DefaultControls::CreateCanvas("HUD");
        ob::Image* box = ob::DefaultControls::CreateImage(canvas->GetTransform(), "ScreenStatus");
        statusGroup = box->GetGameObject()->AddComponent<ob::CanvasGroup>();
        statusGroup->alpha = 0.0f;
        statusText = ob::DefaultControls::CreateText(box->GetTransform(), "");
        auto clip = std::make_shared<ob::AnimationClip>(Tavik_UIDashboardButton::StatusClip);
        clip->SetCurve(
            "", ob::AnimationCurve({{0.0f, 0.0f}, {0.2f, 1.0f}, {1.0f, 1.0f}, {1.4f, 0.0f}}),
            [](ob::GameObject& target, float value) { target.GetComponent<ob::CanvasGroup>()->alpha = value; });
        status = box->GetGameObject()->AddComponent<ob::Animation>();
        status->playAutomatically = false;
        status->AddClip(clip);
    }
    ~RecorderWorld() {
        ob::Time::SetTimeScale(1.0f);
        Tavik_InputManager::ScriptInputs(std::nullopt);
        Tavik_Records::ResetInstance();
        GameState::SetSettings({});
    }

    // A dashboard button of `type`; `withStatus` wires it to the status box.
    Tavik_UIDashboardButton* Button(ButtonType type, bool withStatus = true) {
        ob::Image* image = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Button");
        auto* button = image->GetGameObject()->AddComponent<Tavik_UIDashboardButton>();
        button->SetButtonType(type);
        if (withStatus) {
            button->ScreenStatus = status;
            button->ScreenStatusText = statusText;
        }
        return button;
    }
    // A catalogue car on the asphalt, `x` metres across, with its recorder listed.
    Tavik_CarControllerV3* Spawn(const char* file = "vehicle/cars/Sedan.json", float x = 0.0f) {
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find(file));
        if (prefab == nullptr) {
            return nullptr;
        }
        Tavik_CarControllerV3* car =
            Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                              world->asphaltStart + ob::Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
        // The list takes the new recorder in at the end of the frame after the car announced itself.
        Frames(2);
        return car;
    }
    static Tavik_Recorder* RecorderOf(const Tavik_CarControllerV3* car) {
        for (const ob::Ref<Tavik_RecorderBase>& entry : Tavik_SceneManager::Instance()->allRecorders) {
            auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
            if (recorder != nullptr && recorder->carController.Get() == car) {
                return recorder;
            }
        }
        return nullptr;
    }
    void Frames(int count, double dt = Frame) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(dt);
        }
    }
    // Ticks frames until `done` holds or `limitSeconds` of frames passed; true when it held.
    template <typename Done> bool FramesUntil(Done done, double limitSeconds, double dt = Frame) {
        for (double t = 0.0; t < limitSeconds; t += dt) {
            if (done()) {
                return true;
            }
            engine.Tick(dt);
        }
        return done();
    }
    // Real seconds the status box stays at full strength from now (the time scale does not matter).
    float FullStrengthSeconds() {
        constexpr double RealStep = 0.05;
        double t = 0.0;
        for (; t < 10.0 && statusGroup->alpha < 1.0f; t += RealStep) {
            engine.Tick(RealStep);
        }
        for (; t < 10.0 && statusGroup->alpha >= 1.0f; t += RealStep) {
            engine.Tick(RealStep);
        }
        return static_cast<float>(t);
    }
    static std::vector<std::shared_ptr<Tavik_RecorderRecords::Recorded>> Entries() {
        std::shared_ptr<Tavik_Records> store = Tavik_Records::Instance();
        return store != nullptr ? store->records : std::vector<std::shared_ptr<Tavik_RecorderRecords::Recorded>>{};
    }
};

// ---- commands ----

// The record command starts a capture and saves it the second time, under the car object's name; a
// new capture throws the previous entry away, so the store never lists two entries of one recorder.
TEST(Tavik_RecorderCaptureTest, RecordTwiceSavesOneEntryNamedAfterTheCarAndANewCaptureDiscardsIt) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->HasRecording());

    recorder->Record();
    EXPECT_EQ(recorder->mode, Mode::Record);
    ASSERT_NE(recorder->capture, nullptr);
    EXPECT_TRUE(recorder->includeOtherVehicles) << "the dashboard's capture takes the other cars";
    w.Frames(30);
    recorder->Record();
    EXPECT_EQ(recorder->mode, Mode::Neutral);
    EXPECT_EQ(recorder->capture, nullptr);
    ASSERT_NE(recorder->recorded, nullptr);
    EXPECT_EQ(recorder->recorded, recorder->ownedRecording);
    EXPECT_EQ(recorder->recorded->recordName, car->GetGameObject()->GetName());
    std::shared_ptr<Tavik_ReplayData> first = recorder->recorded->data;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsSealed());
    EXPECT_EQ(first->References(), 1) << "the entry holds the capture's one reference";
    EXPECT_TRUE(recorder->HasRecording());
    EXPECT_EQ(w.Entries(), std::vector{recorder->recorded});

    recorder->Record();
    EXPECT_EQ(recorder->mode, Mode::Record);
    EXPECT_EQ(recorder->recorded, nullptr) << "a new capture replaces the saved recording";
    EXPECT_FALSE(recorder->HasRecording());
    EXPECT_TRUE(w.Entries().empty());
    EXPECT_EQ(first->References(), 0);
    EXPECT_FALSE(first->IsLive());
    w.Frames(10);
    recorder->Record();
    ASSERT_NE(recorder->recorded, nullptr);
    EXPECT_NE(recorder->recorded->data, first);
    EXPECT_EQ(w.Entries(), std::vector{recorder->recorded});
}

// Taken over by another recorder's group playback, the recorder ignores the commands while that
// recorder lives; one whose car is gone ignores them for good.
TEST(Tavik_RecorderCaptureTest, CommandsAreIgnoredWhileTakenOverAndWithoutACar) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    ASSERT_NE(recorder, nullptr);
    ob::GameObject* ownerObject = ob::GameObject::Create("Owner");
    recorder->priorityOwner = ownerObject->AddComponent<Tavik_Recorder>();
    recorder->Record();
    recorder->BeginRecording(false);
    w.Frames(3);
    EXPECT_EQ(recorder->mode, Mode::Neutral);
    EXPECT_EQ(recorder->capture, nullptr);

    ob::DestroyImmediate(ownerObject);
    recorder->Record();
    EXPECT_EQ(recorder->mode, Mode::Record) << "an owner that is gone holds nothing";
    recorder->Record();
    ASSERT_TRUE(recorder->HasRecording());

    recorder->carController = nullptr;
    recorder->Record();
    recorder->BeginRecording(true);
    EXPECT_EQ(recorder->mode, Mode::Neutral);
    EXPECT_TRUE(recorder->HasRecording()) << "nothing was started, so nothing was discarded";
}

// Preset recordings have no captured data: they play when their three arrays are equally long and
// not empty.
TEST(Tavik_RecorderCaptureTest, LegacyEntriesArePlayableOnlyWithEqualNonEmptyArrays) {
    struct Case {
        size_t inputs, transforms, rigids;
        bool playable;
    };
    Tavik_Recorder recorder;
    for (const Case& c : {Case{3, 3, 3, true}, Case{0, 0, 0, false}, Case{3, 2, 3, false}, Case{3, 3, 1, false}}) {
        recorder.recorded = std::make_shared<Tavik_Recorder::Recorded>(
            std::vector<Tavik_Recorder::PlayerInput>(c.inputs),
            std::vector<Tavik_Recorder::PlayerTransform>(c.transforms),
            std::vector<Tavik_Recorder::PlayerRigidBody>(c.rigids), "Preset");
        EXPECT_EQ(recorder.HasRecording(), c.playable) << c.inputs << " " << c.transforms << " " << c.rigids;
        EXPECT_EQ(recorder.recorded->recordName, "Preset");
    }
    EXPECT_EQ(Tavik_Recorder::Recorded().recordName, "New Record");
}

// ---- limits ----

// A capture ends by itself at a limit and says which; the time limit is tested first. One that is
// over the memory limit at its first sample is refused, and the previous recording is gone by then.
// The status box is found on the screenshot button, which stays hidden while "ScreenButton" is 0.
TEST(Tavik_RecorderCaptureTest, LimitsSaveTheCaptureOrRefuseItWithTheirMessage) {
    enum class Kind { Time, Memory, Both, Refused };
    struct Case {
        const char* name;
        Kind kind;
        const char* message;
        float seconds;
        bool kept;
    };
    for (const Case& c : {Case{"time limit", Kind::Time, Tavik_Recorder::TimeLimitTextEn, 3.0f, true},
                          Case{"memory limit", Kind::Memory, Tavik_Recorder::MemoryLimitTextEn, 3.0f, true},
                          Case{"both in one frame", Kind::Both, Tavik_Recorder::TimeLimitTextEn, 3.0f, true},
                          Case{"refused at start", Kind::Refused, Tavik_Recorder::RejectedTextEn, 5.0f, false}}) {
        SCOPED_TRACE(c.name);
        RecorderWorld w;
        ob::Prefs::SetInt(Tavik_UIDashboardButton::ScreenButtonKey, 0);
        w.Button(ButtonType::TakeScreen, false);
        w.Button(ButtonType::Start);
        Tavik_UIDashboardButton* screenshot = w.Button(ButtonType::TakeScreen);
        Tavik_CarControllerV3* car = w.Spawn();
        ASSERT_NE(car, nullptr);
        ASSERT_FALSE(screenshot->GetGameObject()->ActiveSelf()) << "hidden while \"ScreenButton\" is 0";
        Tavik_Recorder* recorder = w.RecorderOf(car);
        ASSERT_NE(recorder, nullptr);
        // A saved recording from before, which every new capture discards.
        recorder->Record();
        w.Frames(5);
        recorder->Record();
        ASSERT_TRUE(recorder->HasRecording());
        std::shared_ptr<Tavik_ReplayData> previous = recorder->recorded->data;

        const auto running = [&] { return recorder->mode == Mode::Record; };
        switch (c.kind) {
        case Kind::Time:
            recorder->maximumDuration = 0.5f;
            recorder->Record();
            ASSERT_TRUE(w.FramesUntil([&] { return !running(); }, 2.0));
            ASSERT_NE(recorder->recorded, nullptr);
            EXPECT_GE(recorder->recorded->data->Duration(), 0.5f);
            EXPECT_LT(recorder->recorded->data->Duration(), 0.5f + Step);
            break;
        case Kind::Memory: {
            // The limit a whole MiB above the first sample's bookings.
            recorder->Record();
            const int64_t first = recorder->capture->MemoryBytes();
            recorder->StopAndDelete();
            recorder->maximumMemoryMB = static_cast<int32_t>(first / Tavik_Recorder::BytesPerMiB) + 1;
            recorder->Record();
            ASSERT_TRUE(w.FramesUntil([&] { return !running(); }, 60.0));
            ASSERT_NE(recorder->recorded, nullptr);
            const int64_t bytes = recorder->recorded->data->MemoryBytes();
            EXPECT_GE(bytes, recorder->MemoryLimitBytes());
            EXPECT_LE(bytes, recorder->MemoryLimitBytes() + recorder->lastSampleBytes)
                << "the limit is tested before each sample, so only the last one crosses it";
            EXPECT_LT(recorder->recorded->data->Duration(), recorder->maximumDuration);
            break;
        }
        case Kind::Both:
            recorder->Record();
            w.Frames(30);
            ASSERT_TRUE(running());
            recorder->maximumDuration = 0.2f;
            recorder->maximumMemoryMB = 0;
            w.Frames(1);
            EXPECT_FALSE(running());
            break;
        case Kind::Refused:
            recorder->maximumMemoryMB = 0;
            recorder->Record();
            EXPECT_FALSE(running());
            EXPECT_EQ(recorder->capture, nullptr);
            break;
        }
        EXPECT_EQ(recorder->HasRecording(), c.kept);
        EXPECT_EQ(w.Entries().size(), c.kept ? 1u : 0u);
        EXPECT_FALSE(previous->IsLive()) << "the previous recording went when the capture started";
        EXPECT_EQ(w.statusText->GetText(), c.message);
        // The message runs in real time, also while time stands.
        ob::Time::SetTimeScale(0.0f);
        const float shown = w.FullStrengthSeconds();
        EXPECT_GT(shown, c.seconds);
        EXPECT_LT(shown, c.seconds + 1.0f);
    }
}

// Without a screenshot button that has the status box, a limit is reached silently; the capture is
// saved all the same. The Russian texts show in the Russian game.
TEST(Tavik_RecorderCaptureTest, LimitMessagesNeedTheStatusBoxAndSpeakTheGamesLanguage) {
    RecorderWorld w;
    w.Button(ButtonType::Record);
    w.Button(ButtonType::TakeScreen, false);
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    recorder->maximumDuration = 0.2f;
    recorder->Record();
    ASSERT_TRUE(w.FramesUntil([&] { return recorder->mode != Mode::Record; }, 1.0));
    EXPECT_TRUE(recorder->HasRecording());
    EXPECT_EQ(w.statusText->GetText(), "");

    w.Button(ButtonType::TakeScreen);
    GameState::Settings().Language = "RU";
    Tavik_Recorder::ShowRecordingLimit(true, false);
    EXPECT_EQ(w.statusText->GetText(), Tavik_Recorder::TimeLimitTextRu);
    Tavik_Recorder::ShowRecordingLimit(false, false);
    EXPECT_EQ(w.statusText->GetText(), Tavik_Recorder::MemoryLimitTextRu);
    Tavik_Recorder::ShowRecordingLimit(true, true);
    EXPECT_EQ(w.statusText->GetText(), Tavik_Recorder::RejectedTextRu);
}

// The byte limit is computed in 64 bits: from 2048 MiB on, 32 bits would wrap to a negative limit
// that every capture is over at once.
TEST(Tavik_RecorderCaptureTest, LargeMemoryLimitsStayPositiveAndLetTheCaptureRun) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    for (int32_t megabytes : {2047, 2048, 4096, INT32_MAX}) {
        recorder->maximumMemoryMB = megabytes;
        EXPECT_EQ(recorder->MemoryLimitBytes(), int64_t(megabytes) * 1048576) << megabytes;
    }
    recorder->maximumMemoryMB = 2048;
    recorder->Record();
    w.Frames(10);
    EXPECT_EQ(recorder->mode, Mode::Record);
    EXPECT_EQ(w.statusText->GetText(), "");
}

// ---- clock ----

// Recording time is game time since the start: stopped time takes no samples and neither grows nor
// ends the capture, slow motion stretches it, and every physics step stores exactly one sample,
// whatever the number of steps a frame runs.
TEST(Tavik_RecorderCaptureTest, RecordingTimeFollowsGameTimeWithOneSamplePerPhysicsStep) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    recorder->maximumDuration = 1.0f;
    recorder->Record();
    ASSERT_NE(recorder->capture, nullptr);
    Tavik_ReplayData& capture = *recorder->capture;

    // Frames of 40 ms run two or three steps each.
    const uint64_t steps = ob::Time::FixedStepCount();
    const int32_t samples = capture.SampleCount();
    w.Frames(10, 0.04);
    EXPECT_EQ(capture.SampleCount() - samples, static_cast<int32_t>(ob::Time::FixedStepCount() - steps));
    const Tavik_ReplayData::Vehicle& track = *capture.Vehicles.at(0);
    ASSERT_GT(track.Frames.Count(), 2);
    EXPECT_EQ(track.Frames.Item(0).Time, 0.0f);
    for (int32_t i = 2; i < track.Frames.Count(); ++i) {
        EXPECT_NEAR(track.Frames.Item(i).Time - track.Frames.Item(i - 1).Time, Step, 1e-4f) << i;
    }

    ob::Time::SetTimeScale(0.0f);
    const int32_t stoppedSamples = capture.SampleCount();
    const int64_t stoppedBytes = capture.MemoryBytes();
    const float stoppedAt = capture.Duration();
    w.Frames(180);
    EXPECT_EQ(capture.SampleCount(), stoppedSamples);
    EXPECT_EQ(capture.MemoryBytes(), stoppedBytes);
    EXPECT_EQ(capture.Duration(), stoppedAt);
    EXPECT_EQ(recorder->mode, Mode::Record) << "three seconds of stopped time do not reach the 1 s limit";

    ob::Time::SetTimeScale(0.2f);
    w.Frames(120);
    EXPECT_NEAR(capture.Duration() - stoppedAt, 0.2f * 2.0f, Step);
    EXPECT_EQ(recorder->mode, Mode::Record);

    // Disabling stops the recorder's routines; enabled again, the capture samples on.
    ob::Time::SetTimeScale(1.0f);
    recorder->SetEnabled(false);
    w.Frames(2);
    recorder->SetEnabled(true);
    const int32_t resumed = capture.SampleCount();
    w.Frames(10);
    EXPECT_GT(capture.SampleCount(), resumed);
}

// ---- targets ----

// Cars that appear during a capture join it at the next end-of-frame check, their track starting
// with the sample stored there; traffic cars and inactive cars never join, and a capture without
// others takes only its own car.
TEST(Tavik_RecorderCaptureTest, CarsSpawnedMidCaptureJoinButTrafficAndInactiveCarsNever) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    Tavik_CarControllerV3* traffic = w.Spawn("vehicle/cars/Sedan.json", 6.0f);
    Tavik_CarControllerV3* parked = w.Spawn("vehicle/cars/Sedan.json", 12.0f);
    ASSERT_TRUE(car != nullptr && traffic != nullptr && parked != nullptr);
    traffic->vehicleRole = Tavik_CarControllerV3::VehicleRole::Traffic;
    parked->GetGameObject()->SetActive(false);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    Tavik_Recorder* solo = w.RecorderOf(parked);
    ASSERT_TRUE(recorder != nullptr && solo != nullptr);
    recorder->Record();
    ASSERT_NE(recorder->capture, nullptr);
    Tavik_ReplayData& capture = *recorder->capture;
    EXPECT_EQ(capture.Vehicles.size(), 1u);

    Tavik_CarControllerV3* late = w.Spawn("vehicle/cars/Sedan.json", -6.0f);
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(w.FramesUntil([&] { return w.RecorderOf(late) != nullptr; }, 0.1));
    if (capture.Vehicles.size() < 2u) {
        // The scene manager listed the recorder after this frame's check had run.
        w.Frames(1);
    }
    ASSERT_EQ(capture.Vehicles.size(), 2u);
    const Tavik_ReplayData::Vehicle& joined = *capture.Vehicles[1];
    EXPECT_EQ(joined.Car.Get(), late);
    EXPECT_EQ(joined.Frames.Count(), 0) << "its track starts with the next sample";
    const Tavik_ReplayData::Vehicle& primary = *capture.Vehicles[0];
    const int32_t primaryAt = primary.Frames.Count();
    w.Frames(20);
    ASSERT_GT(joined.Frames.Count(), 0);
    EXPECT_EQ(joined.Frames.Count(), primary.Frames.Count() - primaryAt) << "and takes every later one";
    EXPECT_EQ(joined.Frames.Item(joined.Frames.Count() - 1).Time, primary.Frames.Item(primary.Frames.Count() - 1).Time);
    EXPECT_EQ(capture.Vehicles.size(), 2u) << "neither the traffic car nor the inactive one";

    recorder->Record();
    parked->GetGameObject()->SetActive(true);
    w.Frames(2);
    solo->BeginRecording(false);
    w.Frames(10);
    ASSERT_NE(solo->capture, nullptr);
    EXPECT_EQ(solo->capture->Vehicles.size(), 1u) << "the route panel's capture takes its own car only";
    EXPECT_EQ(solo->capture->Vehicles[0]->Car.Get(), parked);
}

// ---- a car that goes ----

// A car destroyed during its capture discards it: nothing saved, no entry, and every byte booked for
// it given back. The same holds when the car goes without telling the recordings, which the
// end-of-frame check finds. A destroyed recorder gives back its saved recording, also while taken
// over (else the store's index would keep it for the rest of the run).
TEST(Tavik_RecorderCaptureTest, ACarOrRecorderThatGoesMidCaptureLeavesNothingBehind) {
    enum class Gone { CarDestroyed, CarUntold, RecorderTakenOver };
    for (Gone gone : {Gone::CarDestroyed, Gone::CarUntold, Gone::RecorderTakenOver}) {
        SCOPED_TRACE(static_cast<int>(gone));
        RecorderWorld w;
        Tavik_CarControllerV3* car = w.Spawn();
        ASSERT_NE(car, nullptr);
        Tavik_Recorder* recorder = w.RecorderOf(car);
        const int64_t before = Tavik_ReplayData::TotalTrackedMemoryBytes();
        recorder->Record();
        w.Frames(30);
        if (gone == Gone::RecorderTakenOver) {
            // The saved entry, which only the recorder would ever take out of the store again.
            recorder->Record();
            ASSERT_EQ(w.Entries().size(), 1u);
        } else {
            ASSERT_NE(recorder->capture, nullptr);
        }
        ASSERT_GT(Tavik_ReplayData::TotalTrackedMemoryBytes(), before);
        const ob::Ref<Tavik_Recorder> held(recorder);
        switch (gone) {
        case Gone::CarDestroyed:
            ob::Destroy(car->GetGameObject());
            break;
        case Gone::CarUntold:
            recorder->carController = nullptr;
            break;
        case Gone::RecorderTakenOver:
            recorder->priorityOwner = w.RecorderOf(w.Spawn("vehicle/cars/Sedan.json", 6.0f));
            ASSERT_TRUE(recorder->priorityOwner);
            ob::Destroy(recorder);
            break;
        }
        w.Frames(3);
        if (Tavik_Recorder* still = held.Get()) {
            EXPECT_EQ(still->mode, Mode::Neutral);
            EXPECT_EQ(still->capture, nullptr);
            EXPECT_EQ(still->recorded, nullptr);
        }
        EXPECT_TRUE(w.Entries().empty());
        EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), before);
    }
}

// ---- input snapshot ----

// What ApplyInput writes into a car, ReadInput reads back (everything but the time); the light bar
// and the bus doors only on the cars that have them, and a door action of None leaves the doors.
TEST(Tavik_RecorderCaptureTest, ApplyInputAndReadInputRoundTripOverTheCarsFields) {
    using Door = Tavik_Recorder::DoorTypeClick;
    RecorderWorld w;
    Tavik_CarControllerV3* sedan = w.Spawn();
    Tavik_CarControllerV3* police = w.Spawn("vehicle/cars/PoliceSedan.json", 6.0f);
    Tavik_CarControllerV3* bus = w.Spawn("vehicle/cars/Paz32054.json", 14.0f);
    ASSERT_TRUE(sedan != nullptr && police != nullptr && bus != nullptr);
    ASSERT_NE(police->flareman.Get(), nullptr);
    ASSERT_NE(bus->bussys.Get(), nullptr);

    Tavik_Recorder::PlayerInput driving;
    driving.throttleInput = 0.75f;
    driving.brakeInput = 0.1f;
    driving.steerInput = -0.4f;
    driving.handbrakeInput = 1.0f;
    driving.clutchInput = 0.3f;
    driving.boostInput = 0.5f;
    driving.fuelInput = 0.9f;
    driving.direction = -1;
    driving.currentGear = 3;
    driving.canGoReverse = true;
    driving.changingGear = true;
    driving.lowBeamHeadLightsOn = true;
    driving.highBeamHeadLightsOn = true;
    driving.PoliceSoundActive = true;
    driving.indicatorsOn = static_cast<int32_t>(Tavik_CarControllerV3::IndicatorsOn::All);
    Tavik_Recorder::PlayerInput idle;

    struct Case {
        const char* name;
        Tavik_CarControllerV3* car;
        Tavik_Recorder::PlayerInput input;
        bool flare;
        Door door;
        bool flareRead;
        Door doorRead;
    };
    const std::vector<Case> cases{
        {"sedan driving", sedan, driving, true, Door::Open, false, Door::None},
        {"sedan idle", sedan, idle, false, Door::None, false, Door::None},
        {"police bar on", police, driving, true, Door::None, true, Door::None},
        {"police bar off", police, idle, false, Door::None, false, Door::None},
        {"bus opens", bus, driving, false, Door::Open, false, Door::Open},
        {"bus keeps open", bus, idle, false, Door::None, false, Door::Open},
        {"bus closes", bus, driving, false, Door::Close, false, Door::Close},
        {"bus keeps closed", bus, idle, true, Door::None, false, Door::Close},
    };
    Tavik_Recorder reader;
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.input.FlareActive = c.flare;
        c.input.PublicDoorAction = c.door;
        c.input.time = 7.0f;
        Tavik_Recorder::ApplyInput(*c.car, c.input);
        reader.carController = c.car;
        const Tavik_Recorder::PlayerInput read = reader.ReadInput(1.5f);
        EXPECT_EQ(read.time, 1.5f);
        EXPECT_EQ(read.throttleInput, c.input.throttleInput);
        EXPECT_EQ(read.brakeInput, c.input.brakeInput);
        EXPECT_EQ(read.steerInput, c.input.steerInput);
        EXPECT_EQ(read.handbrakeInput, c.input.handbrakeInput);
        EXPECT_EQ(read.clutchInput, c.input.clutchInput);
        EXPECT_EQ(read.boostInput, c.input.boostInput);
        EXPECT_EQ(read.fuelInput, c.input.fuelInput);
        EXPECT_EQ(read.direction, c.input.direction);
        EXPECT_EQ(read.currentGear, c.input.currentGear);
        EXPECT_EQ(read.canGoReverse, c.input.canGoReverse);
        EXPECT_EQ(read.changingGear, c.input.changingGear);
        EXPECT_EQ(read.lowBeamHeadLightsOn, c.input.lowBeamHeadLightsOn);
        EXPECT_EQ(read.highBeamHeadLightsOn, c.input.highBeamHeadLightsOn);
        EXPECT_EQ(read.PoliceSoundActive, c.input.PoliceSoundActive);
        EXPECT_EQ(read.indicatorsOn, c.input.indicatorsOn);
        EXPECT_EQ(read.FlareActive, c.flareRead);
        EXPECT_EQ(read.PublicDoorAction, c.doorRead);
    }
    // A preset's indicator value outside the four states blinks all of them, not an unknown state.
    Tavik_Recorder::PlayerInput odd;
    odd.indicatorsOn = 9;
    Tavik_Recorder::ApplyInput(*sedan, odd);
    EXPECT_EQ(sedan->indicatorsOn, Tavik_CarControllerV3::IndicatorsOn::All);
}

// The index asset is loaded once; while it is missing the entry is only left out, and the next save
// finds it again once it is there.
TEST(Tavik_RecorderCaptureTest, AMissingRecordsAssetOnlyLeavesTheEntryOut) {
    RecorderWorld w;
    Tavik_CarControllerV3* car = w.Spawn();
    ASSERT_NE(car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(car);
    std::shared_ptr<Tavik_Records> loaded = Tavik_Records::Instance();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->records.empty()) << "shipped empty";
    EXPECT_EQ(Tavik_Records::Instance(), loaded) << "loaded once";

    ob::Resources::Reset();
    Tavik_Records::ResetInstance();
    recorder->Record();
    w.Frames(5);
    recorder->Record();
    EXPECT_TRUE(recorder->HasRecording());
    EXPECT_EQ(recorder->recordingStore, nullptr);
    EXPECT_EQ(Tavik_Records::Instance(), nullptr);

    RegisterTavikRecords();
    recorder->Record();
    w.Frames(5);
    recorder->Record();
    ASSERT_NE(Tavik_Records::Instance(), nullptr);
    EXPECT_EQ(w.Entries(), std::vector{recorder->recorded});
}

} // namespace
