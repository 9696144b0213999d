/*
 * Loads the built-in map without a window and checks that the HUD's two time buttons and the game
 * mixer are wired to the objects that use them. The fixture resets shared state, registers a
 * listing controller where none is registered, loads the map and runs it. Clicks then travel as
 * injected mouse input through engine ticks to that controller, whose list is compared at the end.
 * The mixer test instead follows one shared object through resources, settings and installed
 * services.
 */
#include "content/ContentSetup.h"
#include "content/GameplayServices.h"
#include "content/OblimarHud.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneManager.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/TimeControllerBase.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double Frame = 1.0 / 60.0;
using Type = TimeControlButton::ButtonType;

// Stands in for replay playback's time controller under its registered name and lists the clicks.
class ClickListingTimeController : public TimeControllerBase {
    OB_COMPONENT(ClickListingTimeController)
    ClickListingTimeController() = default;
    // The click is only written down: neither the button nor the time scale is touched, so one
    // click cannot influence the next.
    void HandleButtonClick(TimeControlButton& button) override { clicks.push_back(button.buttonType); }
    void Reset() override {}
    void FastApplyTimeScale() override {}
    std::vector<Type> clicks;
};

// The built-in map at the HUD's reference resolution, loaded and run for a second.
struct TimeButtonsMap : ::testing::Test {
    // The test framework builds a new fixture for each test, so each gets its own engine, already
    // constructed when SetUp starts.
    ob::Engine engine;

    void SetUp() override {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        ob::Physics::World();
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        // The registry is static and can already hold this name, for example from an earlier test
        // in the same process. An existing entry is left alone; if it were another class, the cast
        // in the click test would yield null and fail there.
        if (ob::ComponentRegistry::Find(TimeControllerBase::TypeName) == nullptr) {
            ob::ComponentRegistry::Register<ClickListingTimeController>(std::string(TimeControllerBase::TypeName));
        }
        Content::Register(engine);
        // Set before the load, so the HUD is built and clicked at one and the same screen size.
        ob::Input::SetScreenSize({1920.0f, 1080.0f});
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        Frames(60);
    }
    // Input, installed services and preferences are global and would otherwise reach the next
    // test. This runs while the engine member still exists.
    void TearDown() override {
        Tavik_InputManager::Reset();
        GameplayVehicleServices::Install(nullptr);
        ob::Prefs::Reset();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    // Returns the first button of the type, or null when there is none. It cannot reveal
    // duplicates, which is why the test also counts the buttons.
    static TimeControlButton* ButtonOf(Type type) {
        for (TimeControlButton* button : ob::FindObjectsOfType<TimeControlButton>(true)) {
            if (button->buttonType == type) {
                return button;
            }
        }
        return nullptr;
    }
    // Press and release each get a tick of their own, so the UI sees a frame with the button down
    // and one with it up. The centre is taken once, before the press, so both land on the same
    // point. The button's object must have a RectTransform.
    void Click(const TimeControlButton& button) {
        const ob::Vector2 at = ob::RectTransform::Find(button.GetGameObject())->WorldBounds().Center();
        ob::Input::InjectMouseButton(0, true, at);
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(1);
    }
};

// Both buttons stand on the HUD, idle, each with its hidden shadow, and the scene manager has them
// for its keys; a click on each reaches the time controller with that button.
TEST_F(TimeButtonsMap, TheHudCarriesASlowMotionAndAStopTimeButtonThatReachTheController) {
    TimeControlButton* slowMo = ButtonOf(Type::SlowMo);
    TimeControlButton* stopTime = ButtonOf(Type::StopTime);
    ASSERT_NE(slowMo, nullptr);
    ASSERT_NE(stopTime, nullptr);
    // With one button of each type found above, a total of two rules out a duplicate of either.
    EXPECT_EQ(ob::FindObjectsOfType<TimeControlButton>(true).size(), 2u);
    for (TimeControlButton* button : {slowMo, stopTime}) {
        EXPECT_TRUE(button->GetGameObject()->ActiveInHierarchy());
        ASSERT_TRUE(button->buttonImage) << "found on its own object";
        EXPECT_EQ(button->buttonImage->GetGameObject(), button->GetGameObject());
        EXPECT_NEAR(button->buttonImage->GetColor().a, OblimarHud::TimeButtonIdleAlpha, 1e-6f);
        ASSERT_TRUE(button->buttonShadow);
        EXPECT_NE(button->buttonShadow->GetGameObject(), button->GetGameObject());
        // ActiveSelf reads the shadow's own switch, so a hidden parent could not make this pass.
        EXPECT_FALSE(button->buttonShadow->GetGameObject()->ActiveSelf()) << "shown only while the mode is on";
        EXPECT_TRUE(button->buttonImage->GetSprite() != nullptr);
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    EXPECT_EQ(manager->ButtonSlowMotion.Get(), slowMo);
    EXPECT_EQ(manager->ButtonStopTime.Get(), stopTime);

    // The clicks below are aimed at screen positions, which needs a free cursor.
    ASSERT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::None) << "the HUD takes the mouse";
    Click(*slowMo);
    Click(*stopTime);
    // Instance() gives the base type; the cast proves that the listing controller is the one
    // living in the scene.
    auto* controller = dynamic_cast<ClickListingTimeController*>(TimeControllerBase::Instance());
    ASSERT_NE(controller, nullptr);
    // Comparing the whole list also catches a repeated click, a missing one or a swapped order.
    EXPECT_EQ(controller->clicks, (std::vector<Type>{Type::SlowMo, Type::StopTime}));
}

// The time controller's mixer is the cars' mixer: setting its "pitch" reaches every car sound, and
// it is the mixer the menu's return sets back to 1.
TEST_F(TimeButtonsMap, TheGameMixerIsTheOneTheCarsAndTheMenuUse) {
    std::shared_ptr<ob::AudioMixer> mixer = ob::Resources::Load<ob::AudioMixer>(Content::GameMixerPath);
    ASSERT_NE(mixer, nullptr);
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_TRUE(settings && settings->audioMixer);
    // Comparing shared pointers compares addresses, so an equal copy of the mixer would fail here.
    EXPECT_EQ(settings->audioMixer->Mixer(), mixer);
    EXPECT_EQ(GameplayVehicleServices::Installed().VehicleMixer(), mixer);
    // The value is set on the mixer and read back through the settings' audioMixer, which proves
    // the link between them. It is cleared afterwards because the mixer is shared and could carry
    // 0.4 into later tests.
    ASSERT_TRUE(mixer->SetFloat("pitch", 0.4f));
    EXPECT_FLOAT_EQ(settings->audioMixer->EffectivePitch(), 0.4f);
    mixer->ClearFloat("pitch");
}

} // namespace
