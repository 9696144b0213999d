#include "vehicle/RegistryFixture.h"

#include "core/GamePause.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/TimeController.h"
#include "vehicle/TimeControlButton.h"

#include <gtest/gtest.h>

namespace {

using Type = TimeControlButton::ButtonType;

struct TimeFixture : RegistryFixture {
    TimeFixture() {
        GamePause::ResetSession();
        RegisterPlaybackComponents();
        slowMo = Button("SlowMo", Type::SlowMo);
        stopTime = Button("StopTime", Type::StopTime);
    }
    ~TimeFixture() { GamePause::ResetSession(); }

    static TimeControlButton* Button(const char* name, Type type) {
        auto* button = ob::GameObject::Create(name)->AddComponent<TimeControlButton>();
        button->type = type;
        return button;
    }
    static TimeController& Controller() {
        auto* controller = dynamic_cast<TimeController*>(TimeControllerBase::Instance());
        EXPECT_NE(controller, nullptr);
        return *controller;
    }

    TimeControlButton* slowMo = nullptr;
    TimeControlButton* stopTime = nullptr;
};

TEST(TimeControllerTest, OneControllerIsMadeByItsRegisteredNameAndSurvivesSceneLoads) {
    TimeFixture f;
    TimeControllerBase* first = TimeControllerBase::Instance();
    ASSERT_NE(dynamic_cast<TimeController*>(first), nullptr);
    EXPECT_EQ(first->GetGameObject()->GetName(), "TimeController");
    EXPECT_EQ(TimeControllerBase::Instance(), first);
    // A second one, as a scene might bring, gives way to the first.
    ob::Ref<ob::GameObject> duplicate = ob::GameObject::Create("Another");
    duplicate->AddComponent<TimeController>();
    f.Frames(1);
    EXPECT_FALSE(duplicate);
    EXPECT_EQ(TimeControllerBase::Instance(), first);

    first->HandleButtonClick(*f.slowMo);
    f.engine.Scenes().RegisterScene("next", [](ob::Scene&) {});
    f.engine.Scenes().LoadScene("next");
    f.Frames(2);
    ASSERT_EQ(ob::SceneManager::Instance().GetActiveScene()->GetName(), "next");
    EXPECT_EQ(TimeControllerBase::Instance(), first) << "kept across the load";
    EXPECT_FALSE(f.Controller().isSlowMo) << "a scene load returns to normal speed";
    EXPECT_FLOAT_EQ(GamePause::GameplayScale(), 1.0f);
}

TEST(TimeControllerTest, ClicksToggleOneModeAtATime) {
    struct Step {
        const char* click;
        bool slowMo, stopped;
        float scale;
    };
    const Step steps[] = {
        {"SlowMo", true, false, 0.2f},    {"SlowMo", false, false, 1.0f},  {"StopTime", false, true, 0.0f},
        {"StopTime", false, false, 1.0f}, {"SlowMo", true, false, 0.2f},   {"StopTime", false, true, 0.0f},
        {"SlowMo", true, false, 0.2f},    {"StopTime", false, true, 0.0f}, {"StopTime", false, false, 1.0f},
    };
    TimeFixture f;
    TimeController& controller = f.Controller();
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "click " << index++ << ": " << step.click);
        controller.HandleButtonClick(std::string(step.click) == "SlowMo" ? *f.slowMo : *f.stopTime);
        EXPECT_EQ(controller.isSlowMo, step.slowMo);
        EXPECT_EQ(controller.isStopped, step.stopped);
        EXPECT_EQ(GameState::Scene().TimeStopped, step.stopped);
        EXPECT_FLOAT_EQ(GamePause::GameplayScale(), step.scale);
        EXPECT_FLOAT_EQ(ob::Time::TimeScale(), step.scale);
    }
}

TEST(TimeControllerTest, APauseDuringSlowMotionHoldsTheGameAndSlowMotionResumesAfter) {
    TimeFixture f;
    f.Controller().HandleButtonClick(*f.slowMo);
    {
        GamePause::Token pause = GamePause::Acquire();
        EXPECT_FLOAT_EQ(ob::Time::TimeScale(), 0.0f);
    }
    EXPECT_FLOAT_EQ(ob::Time::TimeScale(), 0.2f);
    f.Controller().Reset();
    EXPECT_FLOAT_EQ(ob::Time::TimeScale(), 1.0f);
    EXPECT_FALSE(f.Controller().isSlowMo);
}

// The scene manager's keys reach the controller through the cars' own time-control type.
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
    press(settings->stopTimeKB);
    EXPECT_TRUE(f.Controller().isStopped);
    EXPECT_FALSE(f.Controller().isSlowMo);
    EXPECT_FLOAT_EQ(GamePause::GameplayScale(), 0.0f);
}

} // namespace
