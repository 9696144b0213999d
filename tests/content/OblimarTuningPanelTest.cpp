/*
 * Follows one editing session of the tuning panel on the built-in map, from the spawned car's
 * registration to the saved values. The HUD button opens the panel, which shows the car's figures;
 * an out-of-range torque and a changed drive toggle are then entered. A second click closes the
 * panel, and the results are read from the car itself and from the preferences. The fixture has to
 * choose the language before the scene loads, because the test compares English texts.
 */
#include "content/ContentSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/physics/Physics.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/DataSettings.h"
#include "vehicle/tuning/TuningPanelButton.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr double Frame = 1.0 / 60.0;

// The built-in map loaded in English, its first car spawned.
struct TuningOnTheMap : ::testing::Test {
    // The language is set after InitializeApplication and the resets, so that none of them can
    // replace it.
    TuningOnTheMap() {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        GameState::Settings().Language = "EN";
    }
    void SetUp() override {
        ob::Physics::World();
        CarTemplates::RegisterBuiltIn();
        // Drops a catalogue instance left by an earlier test, so the next access goes to the
        // resource registered below.
        Tavik_DemoVehicles::ResetInstance();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        // Forty ticks, two thirds of a second, let the car spawn and register with the panel.
        for (int i = 0; i < 40; ++i) {
            engine.Tick(Frame);
        }
    }
    void TearDown() override {
        GameplayVehicleServices::Install(nullptr);
        ob::Prefs::Reset();
    }
    ob::Engine engine;
};

TEST_F(TuningOnTheMap, TheHudButtonOpensThePanelOnThePlayersCarAndClosingSavesIt) {
    ob::GameObject* controller = ob::GameObject::FindWithTag("GameController");
    ASSERT_NE(controller, nullptr);
    auto* panel = controller->GetComponent<CarSettingsManager>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->nowCar) << "the spawned car registered with the panel";
    ASSERT_TRUE(panel->nowCarSettings);
    EXPECT_EQ(panel->nowCarSettings->carName, "sedan");
    EXPECT_EQ(panel->ListStandartForward.size(), Tavik_GroundMaterials::instance()->frictions.size());
    ASSERT_TRUE(panel->AnimationMassage);
    EXPECT_NE(panel->AnimationMassage->GetState(CarSettingsManager::NoticeClip), nullptr);

    auto* button = ob::FindObjectOfType<TuningPanelButton>();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsOpen());
    // The handler is called directly, without pointer input. The same call opens a closed panel
    // and, further down, closes an open one.
    button->OnClicked();
    ASSERT_TRUE(button->IsOpen());
    EXPECT_EQ(panel->forceMotorText->GetText(), "320");
    EXPECT_EQ(panel->maxSpeedText->GetText(), "225");
    EXPECT_EQ(panel->supsensionFront->GetText(), "2.5");
    EXPECT_EQ(panel->tipMotor->GetText(), "(100 to 2000)");
    EXPECT_EQ(panel->tipSuspensionBack->GetText(), "0 to 6");
    // Back on and front off is the starting state; switching the front on as well is what yields
    // AWD after closing.
    EXPECT_TRUE(panel->BackToggle->GetIsOn());
    EXPECT_FALSE(panel->FrontToggle->GetIsOn());

    // The field's end of edit reaches the panel; the front toggle's click drives both axles.
    panel->forceMotorText->SetTextWithoutNotify("3000");
    // SetTextWithoutNotify calls no listeners, so the end of edit is emitted by hand. 3000 lies
    // above the 100 to 2000 range: the panel keeps 2000, writes it back into the field and shows
    // the notice.
    panel->forceMotorText->onEndEdit.Emit(panel->forceMotorText->GetText());
    EXPECT_EQ(panel->NowMotorForce, 2000);
    EXPECT_EQ(panel->forceMotorText->GetText(), "2000");
    EXPECT_TRUE(panel->MassageObj->ActiveSelf());
    EXPECT_EQ(panel->MessageText->GetText(), "The maximum number is 2 000. Please try again.");
    panel->FrontToggle->SetIsOn(true);
    EXPECT_TRUE(panel->Front);

    button->OnClicked();
    EXPECT_FALSE(button->IsOpen());
    // The car is checked only after closing, with the limited 2000 and not the typed 3000.
    EXPECT_FLOAT_EQ(panel->nowCar->maxEngineTorque, 2000.0f);
    EXPECT_EQ(panel->nowCar->wheelTypeChoise, Tavik_CarControllerV3::WheelType::AWD);
    // The key ends in the car name seen above, "sedan", and the switch is stored as the text
    // "True".
    EXPECT_EQ(ob::Prefs::GetString("Frontsedan"), "True");
    // The notice is dismissed by its own call, separately from closing the panel.
    panel->ExitMassage();
    EXPECT_FALSE(panel->MassageObj->ActiveSelf());
}

} // namespace
