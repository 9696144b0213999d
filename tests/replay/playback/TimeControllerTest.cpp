#include "vehicle/RegistryFixture.h"

#include "core/GamePause.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/TimeController.h"
#include "vehicle/TimeControlButton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using Type = TimeControlButton::ButtonType;
// Real seconds of a test frame.
constexpr double Frame = 0.02;

struct TimeFixture : RegistryFixture {
    std::shared_ptr<ob::AudioMixer> mixer;

    explicit TimeFixture(bool withMixer = true) {
        GamePause::ResetSession();
        RegisterPlaybackComponents();
        if (withMixer) {
            mixer = ob::AudioMixer::Create("Game Audio");
            mixer->ExposeParameter("pitch", mixer->Master(), ob::AudioMixerParameter::Pitch);
            ob::Resources::Register<ob::AudioMixer>(std::string(TimeController::MixerResource),
                                                    [m = mixer] { return m; });
        }
        slowMo = Button("SlowMo", Type::SlowMo);
        stopTime = Button("StopTime", Type::StopTime);
    }
    ~TimeFixture() { GamePause::ResetSession(); }

    // A HUD button as the map authors it, idle: its image, the button on the same object, and a
    // hidden shadow image.
    static TimeControlButton* Button(const char* name, Type type) {
        ob::Image* image =
            ob::DefaultControls::CreateImage(nullptr, name, {0.0f, 0.0f, 0.0f, TimeController::IdleAlpha});
        ob::Image* shadow = ob::DefaultControls::CreateImage(nullptr, "Shadow");
        shadow->GetGameObject()->SetActive(false);
        auto* button = image->GetGameObject()->AddComponent<TimeControlButton>();
        button->buttonType = type;
        button->buttonShadow = shadow;
        return button;
    }
    static TimeController& Controller() {
        TimeController* controller = TimeController::Instance();
        EXPECT_NE(controller, nullptr);
        return *controller;
    }
    static bool Shows(const TimeControlButton& button, bool active) {
        const ob::Color c = button.buttonImage->GetColor();
        const float alpha = active ? TimeController::ActiveAlpha : TimeController::IdleAlpha;
        return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f && std::fabs(c.a - alpha) < 1e-6f &&
               button.buttonShadow->GetGameObject()->ActiveSelf() == active;
    }
    float Pitch() const {
        float value = -1.0f;
        EXPECT_TRUE(mixer->GetFloat("pitch", value));
        return value;
    }
    void RealFrames(double seconds) {
        for (double t = 0.0; t < seconds - 1e-9; t += Frame) {
            engine.Tick(Frame);
        }
    }

    TimeControlButton* slowMo = nullptr;
    TimeControlButton* stopTime = nullptr;
};

// The value of an eased transition from `start` to `target` over `seconds`, `elapsed` seconds in.
float Eased(float start, float target, float seconds, float elapsed) {
    const float t = std::min(elapsed / seconds, 1.0f);
    return start + (target - start) * (3.0f * t * t - 2.0f * t * t * t);
}

TEST(TimeControllerTest, OneControllerIsMadeByItsRegisteredNameLoadsTheMixerAndSurvivesSceneLoads) {
    TimeFixture f;
    TimeControllerBase* first = TimeControllerBase::Instance();
    ASSERT_NE(dynamic_cast<TimeController*>(first), nullptr);
    EXPECT_EQ(first->GetGameObject()->GetName(), "TimeController");
    EXPECT_EQ(TimeControllerBase::Instance(), first);
    EXPECT_EQ(f.Controller().audioMixer, f.mixer) << "the mixer resource is loaded at creation";
    // A second one, as a scene might bring, gives way to the first.
    ob::Ref<ob::GameObject> duplicate = ob::GameObject::Create("Another");
    duplicate->AddComponent<TimeController>();
    f.Frames(1);
    EXPECT_FALSE(duplicate);
    EXPECT_EQ(TimeControllerBase::Instance(), first);
}

// Every step of the modes' table: the flags and the buttons change at the click, the scale and the
// pitch follow k = 3t² − 2t³ of real time from where they were to the mode's targets.
TEST(TimeControllerTest, ClicksSwitchOneModeAtATimeAndEaseScaleAndPitchOnRealTime) {
    struct Step {
        Type click;
        bool slowMo, stopped;
        float scale, scaleSeconds, pitch, pitchSeconds;
    };
    const Step steps[] = {
        {Type::SlowMo, true, false, 0.2f, 0.4f, 0.4f, 0.6f},    // normal → slow motion
        {Type::SlowMo, false, false, 1.0f, 0.4f, 1.0f, 0.6f},   // slow motion → normal
        {Type::StopTime, false, true, 0.0f, 0.8f, 0.2f, 0.8f},  // normal → stopped
        {Type::StopTime, false, false, 1.0f, 0.8f, 1.0f, 0.8f}, // stopped → normal over 0.8 s
        {Type::SlowMo, true, false, 0.2f, 0.4f, 0.4f, 0.6f},    // normal → slow motion
        {Type::StopTime, false, true, 0.0f, 0.8f, 0.2f, 0.8f},  // slow motion → stopped, slow motion off
        {Type::SlowMo, true, false, 0.2f, 0.4f, 0.4f, 0.6f},    // stopped → slow motion: eases to 0.2 over 0.4 s
        {Type::StopTime, false, true, 0.0f, 0.8f, 0.2f, 0.8f},  // slow motion → stopped
        {Type::StopTime, false, false, 1.0f, 0.8f, 1.0f, 0.8f}, // stopped → normal
    };
    TimeFixture f;
    TimeController& controller = f.Controller();
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << index++);
        const float scaleFrom = GamePause::GameplayScale();
        const float pitchFrom = f.Pitch();
        controller.HandleButtonClick(step.click == Type::SlowMo ? *f.slowMo : *f.stopTime);
        EXPECT_EQ(controller.isSlowMo, step.slowMo);
        EXPECT_EQ(controller.isStopped, step.stopped);
        EXPECT_EQ(GameState::Scene().TimeStopped, step.stopped);
        EXPECT_TRUE(f.Shows(*f.slowMo, step.slowMo));
        EXPECT_TRUE(f.Shows(*f.stopTime, step.stopped));
        EXPECT_FLOAT_EQ(controller.currentTargetTimeScale, step.scale);
        EXPECT_FLOAT_EQ(GamePause::GameplayScale(), scaleFrom) << "nothing moves before the first frame";

        float elapsed = 0.0f;
        for (int frame = 0; elapsed < step.pitchSeconds + 0.1f; ++frame) {
            f.engine.Tick(Frame);
            elapsed += static_cast<float>(Frame);
            ASSERT_NEAR(GamePause::GameplayScale(), Eased(scaleFrom, step.scale, step.scaleSeconds, elapsed), 1e-4f)
                << elapsed << " s in";
            ASSERT_FLOAT_EQ(ob::Time::TimeScale(), GamePause::GameplayScale());
            ASSERT_NEAR(f.Pitch(), Eased(pitchFrom, step.pitch, step.pitchSeconds, elapsed), 1e-4f) << elapsed;
        }
        EXPECT_EQ(GamePause::GameplayScale(), step.scale) << "the target is set exactly at the end";
        EXPECT_EQ(f.Pitch(), step.pitch);
    }
}

// A click during a transition turns back from the scale reached, toward the new target.
TEST(TimeControllerTest, AClickDuringATransitionRestartsFromTheCurrentScale) {
    TimeFixture f;
    TimeController& controller = f.Controller();
    controller.HandleButtonClick(*f.slowMo);
    f.RealFrames(0.2);
    const float reached = GamePause::GameplayScale();
    EXPECT_NEAR(reached, 0.6f, 1e-4f);
    controller.HandleButtonClick(*f.slowMo);
    f.RealFrames(0.2);
    EXPECT_NEAR(GamePause::GameplayScale(), Eased(reached, 1.0f, 0.4f, 0.2f), 1e-4f);
    f.RealFrames(0.3);
    EXPECT_EQ(GamePause::GameplayScale(), 1.0f);
}

// A pause holds the game at 0 while the transition goes on in real time; its release resumes at
// the transition's latest gameplay scale, mid-way or at the end.
TEST(TimeControllerTest, APauseDuringATransitionHoldsScaleZeroAndResumesAtTheLatestGameplayScale) {
    TimeFixture f;
    TimeController& controller = f.Controller();
    controller.HandleButtonClick(*f.slowMo);
    f.RealFrames(0.1);
    {
        GamePause::Token pause = GamePause::Acquire();
        f.RealFrames(0.1);
        EXPECT_EQ(ob::Time::TimeScale(), 0.0f);
        EXPECT_NEAR(GamePause::GameplayScale(), 0.6f, 1e-4f) << "the transition runs on";
    }
    EXPECT_NEAR(ob::Time::TimeScale(), 0.6f, 1e-4f);
    {
        GamePause::Token pause = GamePause::Acquire();
        f.RealFrames(0.5);
        EXPECT_EQ(ob::Time::TimeScale(), 0.0f);
    }
    EXPECT_EQ(ob::Time::TimeScale(), 0.2f);
    EXPECT_TRUE(controller.isSlowMo);
}

// The rating prompt finishes a transition before it pauses, so the scale restored is the final one.
TEST(TimeControllerTest, FastApplyTimeScaleEndsTheTransitionAtItsTarget) {
    TimeFixture f;
    TimeController& controller = f.Controller();
    GamePause::SetGameplayScale(0.7f);
    controller.FastApplyTimeScale();
    EXPECT_EQ(GamePause::GameplayScale(), 0.7f) << "nothing before the first transition";

    GamePause::SetGameplayScale(1.0f);
    controller.HandleButtonClick(*f.stopTime);
    f.RealFrames(0.2);
    ASSERT_GT(GamePause::GameplayScale(), 0.5f);
    controller.FastApplyTimeScale();
    EXPECT_EQ(GamePause::GameplayScale(), 0.0f);
    {
        GamePause::Token pause = GamePause::Acquire();
        f.RealFrames(1.0);
    }
    EXPECT_EQ(ob::Time::TimeScale(), 0.0f) << "the stopped transition does not move the scale again";
    EXPECT_TRUE(controller.isStopped);
}

// A scene load returns to normal speed and pitch at once, with both buttons idle; the buttons of
// the old scene are gone, and a surviving one shows idle.
TEST(TimeControllerTest, ASceneLoadResetsAtOnceWithBothButtonsIdle) {
    TimeFixture f;
    TimeController& controller = f.Controller();
    ob::DontDestroyOnLoad(f.stopTime->GetGameObject());
    ob::DontDestroyOnLoad(f.stopTime->buttonShadow->GetGameObject());
    ob::Ref<TimeControlButton> slowButton = f.slowMo;
    controller.HandleButtonClick(*f.slowMo);
    f.RealFrames(0.2);
    controller.HandleButtonClick(*f.stopTime);
    f.RealFrames(0.2);
    ASSERT_TRUE(f.Shows(*f.stopTime, true));
    f.engine.Scenes().RegisterScene("next", [](ob::Scene&) {});
    f.engine.Scenes().LoadScene("next");
    for (int i = 0; i < 100 && ob::SceneManager::Instance().GetActiveScene()->GetName() != "next"; ++i) {
        f.engine.Tick(Frame);
    }
    ASSERT_EQ(ob::SceneManager::Instance().GetActiveScene()->GetName(), "next");
    EXPECT_EQ(TimeController::Instance(), &controller) << "kept across the load";
    EXPECT_FALSE(slowButton) << "the old scene's button is gone";
    EXPECT_FALSE(controller.isSlowMo);
    EXPECT_FALSE(controller.isStopped);
    EXPECT_FALSE(GameState::Scene().TimeStopped);
    EXPECT_EQ(GamePause::GameplayScale(), 1.0f);
    EXPECT_EQ(ob::Time::TimeScale(), 1.0f);
    EXPECT_EQ(f.Pitch(), 1.0f);
    EXPECT_TRUE(f.Shows(*f.stopTime, false));
    EXPECT_FALSE(controller.currentSlowMoButton);
    EXPECT_FALSE(controller.currentStopTimeButton);
    f.RealFrames(1.0);
    EXPECT_EQ(GamePause::GameplayScale(), 1.0f) << "no transition survives the reset";
    EXPECT_EQ(f.Pitch(), 1.0f);
}

// Without the mixer the scale still eases and the pitch is left alone.
TEST(TimeControllerTest, WithoutTheMixerTheScaleStillEases) {
    TimeFixture f(false);
    TimeController& controller = f.Controller();
    EXPECT_EQ(controller.audioMixer, nullptr);
    controller.HandleButtonClick(*f.slowMo);
    EXPECT_FALSE(controller.pitchTransition);
    f.RealFrames(0.2);
    EXPECT_NEAR(GamePause::GameplayScale(), 0.6f, 1e-4f);
    f.RealFrames(0.3);
    EXPECT_EQ(GamePause::GameplayScale(), 0.2f);
    controller.SetAudioPitch(0.5f);
    controller.Reset();
    EXPECT_EQ(GamePause::GameplayScale(), 1.0f);
}

// One mode at a time also when the other mode's button has been destroyed since.
TEST(TimeControllerTest, TheOtherModeEndsAlsoWhenItsButtonIsGone) {
    TimeFixture f;
    TimeController& controller = f.Controller();
    controller.HandleButtonClick(*f.slowMo);
    ob::DestroyImmediate(f.slowMo->GetGameObject());
    controller.HandleButtonClick(*f.stopTime);
    EXPECT_FALSE(controller.isSlowMo);
    EXPECT_TRUE(controller.isStopped);
    TimeControlButton* another = f.Button("SlowMo 2", Type::SlowMo);
    ob::DestroyImmediate(f.stopTime->GetGameObject());
    controller.HandleButtonClick(*another);
    EXPECT_TRUE(controller.isSlowMo);
    EXPECT_FALSE(controller.isStopped);
    EXPECT_FALSE(GameState::Scene().TimeStopped);
    f.RealFrames(0.5);
    EXPECT_EQ(GamePause::GameplayScale(), 0.2f);
}

// A left click (or a touch) on the button toggles its mode; other mouse buttons do not.
TEST(TimeControllerTest, ALeftClickOnTheButtonTogglesItsMode) {
    TimeFixture f;
    ob::PointerEventData right;
    right.button = ob::PointerButton::Right;
    f.stopTime->OnPointerClick(right);
    EXPECT_FALSE(f.Controller().isStopped);
    ob::PointerEventData left;
    f.stopTime->OnPointerClick(left);
    EXPECT_TRUE(f.Controller().isStopped);
    EXPECT_TRUE(f.Shows(*f.stopTime, true));
    f.slowMo->OnPointerClick(left);
    EXPECT_TRUE(f.Controller().isSlowMo);
    EXPECT_TRUE(f.Shows(*f.stopTime, false));
    EXPECT_TRUE(f.Shows(*f.slowMo, true));
}

// The scene manager's keys reach the controller with the scene's two buttons.
TEST(TimeControllerTest, SceneManagerKeysToggleTheModesOfTheScenesButtons) {
    TimeFixture f;
    GameState::Settings().Controls = Data::Control::Keyboard;
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    f.Frames(1);
    ASSERT_EQ(manager->ButtonSlowMotion.Get(), f.slowMo);
    ASSERT_EQ(manager->ButtonStopTime.Get(), f.stopTime);
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    auto press = [&](ob::KeyCode key) {
        ob::Input::InjectKey(key, true);
        f.Frames(1);
        ob::Input::InjectKey(key, false);
        f.Frames(1);
    };
    press(settings->slowMotionKB);
    EXPECT_TRUE(f.Controller().isSlowMo);
    EXPECT_TRUE(f.Shows(*f.slowMo, true));
    press(settings->stopTimeKB);
    EXPECT_TRUE(f.Controller().isStopped);
    EXPECT_FALSE(f.Controller().isSlowMo);
    f.RealFrames(1.0);
    EXPECT_EQ(GamePause::GameplayScale(), 0.0f);
}

} // namespace
