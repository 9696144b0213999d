#include "core/GamePause.h"
#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/playback/TimeController.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/templates/CarSounds.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr double Frame = 1.0 / 60.0;

// The test world with the real recorders, time controller and audio (the null device keeps the
// play positions), the cars' mixer under the name the controller loads, and one car on the asphalt.
struct CaptureWorld {
    ob::Engine engine;
    std::optional<TestWorld> world;
    Tavik_CarControllerV3* car = nullptr;

    CaptureWorld() {
        ResetVehicleState();
        ob::ComponentRegistry::Reset();
        Tavik_Records::ResetInstance();
        GamePause::ResetSession();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        ob::Resources::Register<ob::AudioMixer>(std::string(TimeController::MixerResource), [] {
            return ob::Resources::Load<ob::AudioMixer>(CarSounds::MixerPath);
        });
        ob::AudioSettings audio;
        audio.device = ob::AudioDeviceKind::Null;
        engine.AddModule(std::make_unique<ob::AudioSystem>(audio));
        world = TestWorld::Build();
        Tavik_SceneManager::Instance();
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        car = Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                                world->asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity(), true, true,
                                true);
        Frames(2);
    }
    ~CaptureWorld() {
        GamePause::ResetSession();
        Tavik_Records::ResetInstance();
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
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
};

// Capture runs on game time: with time stopped it stores no sample and its clock stands still,
// and it goes on where it stood once time runs again; in slow motion it stores a fifth as many.
TEST(TimeControllerCaptureTest, ACaptureHaltsWhileTimeIsStoppedAndSlowsInSlowMotion) {
    CaptureWorld w;
    ASSERT_NE(w.car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(w.car);
    ASSERT_NE(recorder, nullptr);
    auto* stop =
        ob::DefaultControls::CreateImage(nullptr, "StopTime")->GetGameObject()->AddComponent<TimeControlButton>();
    stop->buttonType = TimeControlButton::ButtonType::StopTime;
    auto* slow =
        ob::DefaultControls::CreateImage(nullptr, "SlowMo")->GetGameObject()->AddComponent<TimeControlButton>();
    TimeController* controller = TimeController::Instance();
    ASSERT_NE(controller, nullptr);

    recorder->Record();
    ASSERT_NE(recorder->capture, nullptr);
    w.Frames(30);
    const int32_t running = recorder->capture->SampleCount();
    EXPECT_GT(running, 20);

    controller->HandleButtonClick(*stop);
    w.Frames(60); // past the 0.8 s transition
    ASSERT_EQ(ob::Time::TimeScale(), 0.0f);
    const int32_t held = recorder->capture->SampleCount();
    const double heldTime = ob::Time::GameTime();
    w.Frames(120);
    EXPECT_EQ(recorder->capture->SampleCount(), held) << "no sample while time is stopped";
    EXPECT_EQ(ob::Time::GameTime(), heldTime);
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Record) << "the capture waits, it is not ended";

    controller->HandleButtonClick(*slow);
    w.Frames(60); // past the 0.4 s transition into slow motion
    ASSERT_FLOAT_EQ(ob::Time::TimeScale(), TimeController::SlowMoScale);
    const int32_t slowStart = recorder->capture->SampleCount();
    w.Frames(300); // 5 s of real time: 1 s of game time, about 67 physics steps
    const int32_t slowSamples = recorder->capture->SampleCount() - slowStart;
    EXPECT_GE(slowSamples, 64);
    EXPECT_LE(slowSamples, 70);
}

// The mixer's "pitch" follows the modes, and a running engine layer of the car plays at that
// factor of its own pitch: 0.4 in slow motion, 0.2 with time stopped, 1 after.
TEST(TimeControllerCaptureTest, TheCarsEngineSoundPlaysAtTheMixersPitchInEachMode) {
    CaptureWorld w;
    ASSERT_NE(w.car, nullptr);
    ob::AudioSource* idle = w.car->engineSoundIdle.Get();
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(idle->IsPlaying());
    ASSERT_EQ(idle->outputAudioMixerGroup->Mixer(), TimeController::Instance()->audioMixer)
        << "the controller eases the mixer the car plays through";
    auto* stop =
        ob::DefaultControls::CreateImage(nullptr, "StopTime")->GetGameObject()->AddComponent<TimeControlButton>();
    stop->buttonType = TimeControlButton::ButtonType::StopTime;
    auto* slow =
        ob::DefaultControls::CreateImage(nullptr, "SlowMo")->GetGameObject()->AddComponent<TimeControlButton>();
    // The factor of its own pitch the idle layer plays at in one frame of real time.
    auto played = [&] {
        const float before = idle->GetTime();
        w.Frames(1);
        float moved = idle->GetTime() - before;
        if (moved < 0.0f) {
            moved += idle->GetClip()->Length();
        }
        return moved / (static_cast<float>(Frame) * idle->pitch);
    };
    struct Step {
        TimeControlButton* click;
        float pitch;
    };
    const Step steps[] = {{slow, 0.4f}, {stop, 0.2f}, {stop, 1.0f}};
    for (const Step& step : steps) {
        TimeController::Instance()->HandleButtonClick(*step.click);
        w.Frames(60);
        float pitch = 0.0f;
        ASSERT_TRUE(TimeController::Instance()->audioMixer->GetFloat("pitch", pitch));
        EXPECT_FLOAT_EQ(pitch, step.pitch);
        EXPECT_NEAR(played(), step.pitch, 0.01f);
    }
}

// A replay runs on game time too: with time stopped its playback time stands still and the replay
// keeps playing; once time runs again it goes on from there.
TEST(TimeControllerCaptureTest, AReplayHaltsWhileTimeIsStopped) {
    CaptureWorld w;
    ASSERT_NE(w.car, nullptr);
    Tavik_Recorder* recorder = w.RecorderOf(w.car);
    ASSERT_NE(recorder, nullptr);
    auto* stop =
        ob::DefaultControls::CreateImage(nullptr, "StopTime")->GetGameObject()->AddComponent<TimeControlButton>();
    stop->buttonType = TimeControlButton::ButtonType::StopTime;
    recorder->Record();
    w.Frames(180);
    recorder->Record();
    ASSERT_TRUE(recorder->HasRecording());
    recorder->Play();
    ASSERT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Play);
    w.Frames(20);
    TimeController::Instance()->HandleButtonClick(*stop);
    w.Frames(60);
    const float held = recorder->playbackTime;
    w.Frames(120);
    EXPECT_EQ(recorder->playbackTime, held) << "no playback while time is stopped";
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Play);
    TimeController::Instance()->HandleButtonClick(*stop);
    w.Frames(60);
    EXPECT_GT(recorder->playbackTime, held);
}

} // namespace
