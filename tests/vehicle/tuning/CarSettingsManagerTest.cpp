/*
 * Drives the tuning panel as a player would: text goes into its fields, the panel saves or is
 * closed by its button, and the results are read from the car, the preference store and the
 * session's vehicle state. The fixture supplies a world, a panel and a notice text, and a car has
 * to be spawned before its settings can be edited. Field edits change the panel's own values,
 * while SaveValues carries them to the car and the store. Ride height is the exception, since it
 * moves the wheels as soon as it is typed. Notices are taken after a step, so that the next check
 * sees a fresh one.
 */
#include "vehicle/tuning/TuningFixture.h"

#include "platform/core/Log.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/tuning/TuningPanelButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using tuning_test::Tuning;

namespace {

// Reads the left front wheel as the sample for the axle. The value is the local height of the
// wheel collider's centre, which is 0 at the neutral ride height.
float FrontCentre(Tavik_CarControllerV3& car) { return car.FrontLeftWheelCollider->wheelCollider()->center.y; }

} // namespace

TEST(CarSettingsManagerTest, NumberFieldsClampAndShowEachLimitNoticeOnce) {
    Tuning t;
    t.Player("Sedan");
    using Handler = void (CarSettingsManager::*)(const std::string&);
    // Member pointers let one table drive three different fields through the same loop.
    struct Row {
        Handler field;
        const char* typed;
        int CarSettingsManager::*value;
        int expected;
        const char* notice;
    };
    // The rows run in order on one panel, so a row's notice depends on those before it: 5000 is
    // silent because 3000 has already shown the motor maximum. Text that does not read as a whole
    // number ends at the minimum, as does a number too large for an int, so the twenty nines give
    // 100 and not 6000. The brake field still shows its minimum notice after the motor field
    // showed the same text, so the notices are counted per field.
    const Row rows[] = {
        {&CarSettingsManager::MotorChange, "3000", &CarSettingsManager::NowMotorForce, 2000,
         "The maximum number is 2 000. Please try again."},
        {&CarSettingsManager::MotorChange, "5000", &CarSettingsManager::NowMotorForce, 2000, ""},
        {&CarSettingsManager::MotorChange, "750", &CarSettingsManager::NowMotorForce, 750, ""},
        {&CarSettingsManager::MotorChange, "2.5", &CarSettingsManager::NowMotorForce, 100,
         "The minimum number is 100. Try again."},
        {&CarSettingsManager::maxSpeed, "abc", &CarSettingsManager::NowMaxSpeed, 1,
         "The minimum number is 1. Try again."},
        {&CarSettingsManager::maxSpeed, "", &CarSettingsManager::NowMaxSpeed, 1, ""},
        {&CarSettingsManager::maxSpeed, "401", &CarSettingsManager::NowMaxSpeed, 400,
         "The maximum number is 400. Please try again."},
        {&CarSettingsManager::brakeForce, "99999999999999999999", &CarSettingsManager::NowBrakeForce, 100,
         "The minimum number is 100. Try again."},
        {&CarSettingsManager::brakeForce, "7000", &CarSettingsManager::NowBrakeForce, 6000,
         "The maximum number is 6 000. Please try again."},
        {&CarSettingsManager::brakeForce, " 4500 ", &CarSettingsManager::NowBrakeForce, 4500, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        (t.panel->*row.field)(row.typed);
        EXPECT_EQ(t.panel->*row.value, row.expected);
        EXPECT_EQ(t.TakeNotice(), row.notice);
    }
    // Typed values wait for the panel to close: the car still has its factory force.
    EXPECT_FLOAT_EQ(t.panel->nowCar->maxEngineTorque, 320.0f);
}

TEST(CarSettingsManagerTest, ATopSpeedAboveTheFactoryOneShowsTheArcadeHintOnceEver) {
    Tuning t;
    t.Player("Sedan");
    t.panel->maxSpeed("300");
    EXPECT_NE(t.TakeNotice().find("arcade mode"), std::string::npos);
    // The hint is remembered in the preference store and not in the panel, which is why it stays
    // away after the panel is replaced below.
    EXPECT_EQ(ob::Prefs::GetInt(CarSettingsManager::HelperArkadaKey), 1);
    // A new panel (another scene) does not show it again.
    t.MakePanel(t.standard);
    t.Player("Sedan");
    t.panel->maxSpeed("300");
    EXPECT_EQ(t.TakeNotice(), "");
}

TEST(CarSettingsManagerTest, SuspensionTakesEitherSeparatorAndIgnoresTextThatIsNoNumber) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    struct Row {
        const char* typed;
        float expected;
        const char* notice;
    };
    // The order matters here too. The row with 1 moves the value away from 2.75, so the comma row
    // passes only if its text is really read. The unreadable rows then expect 2.75 again, which
    // shows that the last good value is kept and not the factory 2.5.
    const Row rows[] = {
        {"2.75", 2.75f, ""},
        {"1", 1.0f, ""},
        {"2,75", 2.75f, ""},
        {"abc", 2.75f, ""},
        {"nan", 2.75f, ""},
        {"inf", 2.75f, ""},
        {"", 2.75f, ""},
        {"9", 6.0f, "The maximum number is 6. Please try again."},
        {"-1", 0.0f, "The minimum number is 0. Please try again."},
        {"-2", 0.0f, ""}, // the limit notices are once per panel, shared by both axles
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        t.panel->FrontChange(row.typed);
        EXPECT_FLOAT_EQ(t.panel->NowFrontSuspension, row.expected);
        EXPECT_EQ(t.TakeNotice(), row.notice);
    }
    t.panel->BackChange("7");
    EXPECT_FLOAT_EQ(t.panel->NowBackSuspension, 6.0f);
    EXPECT_EQ(t.TakeNotice(), "") << "the maximum notice was shown for the front already";
    // Neither "nan" nor "inf" from the table may have reached the wheel position.
    EXPECT_TRUE(std::isfinite(FrontCentre(*car)));
}

TEST(CarSettingsManagerTest, ACustomSuspensionRangeClampsWithItsOwnNumbers) {
    Tuning t;
    t.Player("Sedan");
    // With the custom range switched on, 4 is the maximum and 1 the minimum, in place of the usual
    // 6 and 0.
    t.Data()->wheelsSupsensionCustom = {true, 4, 1};
    t.panel->BackChange("5");
    EXPECT_FLOAT_EQ(t.panel->NowBackSuspension, 4.0f);
    EXPECT_EQ(t.TakeNotice(), "The maximum number is 4. Please try again.");
    // The comma text has to be read as 0.5 and raised to 1. Had it been ignored as no number, the
    // value would have stayed at 4.
    t.panel->BackChange("0,5");
    EXPECT_FLOAT_EQ(t.panel->NowBackSuspension, 1.0f);
    EXPECT_EQ(t.TakeNotice(), "The minimum number is 1. Please try again.");
}

TEST(CarSettingsManagerTest, RideHeightMovesTheWheelCentresOverOneSecond) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    EXPECT_FLOAT_EQ(FrontCentre(*car), 0.0f);
    t.panel->FrontChange("4");
    // The movement lasts one second, so 1.2 s is enough to complete it.
    t.Run(1.2f);
    // The centre moves by the distance from the neutral 2.5 divided by 12.8, so a value of 4 gives
    // -1.5 / 12.8, about -0.117.
    const float raised = (2.5f - 4.0f) / 12.8f;
    EXPECT_FLOAT_EQ(FrontCentre(*car), raised) << "higher values lower the centre, raising the body";
    EXPECT_FLOAT_EQ(car->FrontRightWheelCollider->wheelCollider()->center.y, raised);
    EXPECT_FLOAT_EQ(car->RearLeftWheelCollider->wheelCollider()->center.y, 0.0f);
    t.panel->FrontChange("2.5");
    // Stops in the middle of the way back, where the centre must lie strictly between the two end
    // positions. A jump to the target would fail here.
    t.Run(0.5f);
    const float half = FrontCentre(*car);
    EXPECT_GT(half, raised);
    EXPECT_LT(half, 0.0f);
    t.Run(0.6f);
    // Compared exactly, because the movement has to end on its target and not merely close to it.
    // The two runs add up to 1.1 s.
    EXPECT_EQ(FrontCentre(*car), 0.0f);
}

TEST(CarSettingsManagerTest, ScaleFactorOverOriginalAndModifiedForce) {
    struct Row {
        float o, m, expected;
    };
    // Above the factory force the expected factor rises in a straight line from 1 to 3 at 2000:
    // for 300 to 1150 it is 1 + 2 * 850 / 1700 = 2. Below it the factor is the plain quotient, as
    // in 150 / 300 = 0.5. An unchanged force gives 1, also at 2000, where the distance to the
    // limit is zero and must not be divided by, and at 2500, which lies above the limit.
    const Row rows[] = {
        {300.0f, 300.0f, 1.0f},   {300.0f, 2000.0f, 3.0f},       {300.0f, 1150.0f, 2.0f},
        {300.0f, 150.0f, 0.5f},   {300.0f, 100.0f, 1.0f / 3.0f}, {1999.0f, 2000.0f, 3.0f},
        {2000.0f, 2000.0f, 1.0f}, {2500.0f, 2500.0f, 1.0f},      {2500.0f, 2000.0f, 0.8f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.o << " -> " << row.m);
        const float f = CarSettingsManager::GetScaleFactor(row.o, row.m);
        ASSERT_TRUE(std::isfinite(f));
        EXPECT_NEAR(f, row.expected, 1e-5f);
    }
}

TEST(CarSettingsManagerTest, AFactoryForceOf2000KeepsTheGearRatiosWhenSaved) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    // The factory values are replaced before the menu opens, so that the panel starts from a force
    // that already sits at its upper limit.
    t.Data()->defualtMotorForce = 2000;
    t.Data()->ChangeRatioGear = true;
    t.panel->OpenMenu();
    const std::vector<float> before = t.Data()->originalGearsRatio;
    t.panel->SaveValues();
    ASSERT_EQ(car->gears.size(), before.size());
    // With an unchanged force the scale factor has to be 1, so the gears must come out equal to
    // the original ratios. A factor that was not finite would show up here.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_FLOAT_EQ(car->gears[i].maxRatio, before[i]) << "gear " << i;
    }
}

TEST(CarSettingsManagerTest, ARaisedTopSpeedCapsTheLastGearOfARearDrivenCar) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Pickup"); // rear-driven, 180 km/h from the factory
    ASSERT_EQ(t.Data()->defualtMaxSpeed, 180);
    t.Data()->ChangeRatioGear = true;
    const std::vector<float> original = t.Data()->originalGearsRatio;
    t.panel->OpenMenu();
    t.panel->maxSpeed("300");
    t.panel->SaveValues();
    const float radius = car->RearLeftWheelCollider->wheelCollider()->radius();
    // The engine speed the last gear may reach at top speed: 95 percent of the maximum with a rev
    // limiter, or 500 rpm above the maximum without one.
    const float target = car->useRevLimiter ? 0.95f * car->maxEngineRPM : car->maxEngineRPM + 500.0f;
    // 300 km/h is 83.3 m/s or 5000 m per minute. Divided by the tyre's circumference this gives
    // wheel turns per minute, and the 1.05 adds five percent, which makes the cap slightly lower.
    const float wheelRpm = 300.0f / 3.6f * 60.0f / (2.0f * std::numbers::pi_v<float> * radius) * 1.05f;
    // Engine speed is wheel speed times the final ratio times the gear ratio, so solving for the
    // gear ratio gives the highest one that still reaches the wanted speed.
    const float cap = target / (car->finalRatio * wheelRpm);
    ASSERT_LT(cap, original.back()) << "the case must be one where the cap bites";
    EXPECT_NEAR(car->gears.back().maxRatio, cap, 1e-5f);
    EXPECT_EQ(car->gears.back().maxSpeed, 300);
    EXPECT_FLOAT_EQ(car->maxspeed, 300.0f);
    // Stops before the last gear, because the cap must leave the lower ones alone.
    for (size_t i = 0; i + 1 < original.size(); ++i) {
        EXPECT_FLOAT_EQ(car->gears[i].maxRatio, original[i]);
    }

    // Lowered below the factory top speed: no cap, the last gear tops out there.
    t.panel->maxSpeed("150");
    t.panel->MotorChange("220"); // 440 from the factory: half, so every ratio halves
    t.panel->SaveValues();
    EXPECT_EQ(car->gears.back().maxSpeed, 150);
    // The last gear was capped by the save above, yet it is expected at half its original ratio.
    // Saving therefore has to start from the original ratios and not from those currently on the
    // car.
    for (size_t i = 0; i < original.size(); ++i) {
        EXPECT_NEAR(car->gears[i].maxRatio, 0.5f * original[i], 1e-5f);
    }
}

TEST(CarSettingsManagerTest, ExtraForceRaisesEveryGroundsForwardStiffness) {
    Tuning t;
    t.Player("Sedan"); // 320 N·m
    auto grounds = Tavik_GroundMaterials::instance();
    // At least two grounds are needed to show that the change reaches more than the first entry.
    ASSERT_GE(grounds->frictions.size(), 2u);
    t.panel->OpenMenu();
    t.panel->MotorChange("620");
    t.panel->SaveValues();
    for (size_t i = 0; i < grounds->frictions.size(); ++i) {
        // 300 N·m above the factory 320 adds a third, which is one unit of stiffness for 900 N·m.
        EXPECT_NEAR(grounds->frictions[i].forwardStiffness, t.standard[i] + 1.0f / 3.0f, 1e-5f) << "ground " << i;
    }
    // Going back to the factory force must restore the standard values, so the addition is worked
    // out from the standard list and does not pile up from save to save.
    t.panel->MotorChange("320");
    t.panel->SaveValues();
    for (size_t i = 0; i < grounds->frictions.size(); ++i) {
        EXPECT_FLOAT_EQ(grounds->frictions[i].forwardStiffness, t.standard[i]) << "ground " << i;
    }
}

TEST(CarSettingsManagerTest, AShortStandardListIsFilledFromTheTableWithALogLine) {
    Tuning t;
    auto grounds = Tavik_GroundMaterials::instance();
    ASSERT_GE(grounds->frictions.size(), 2u);
    // The capture has to exist before the panel is made, because the warning is logged while the
    // panel wakes.
    ob::test::LogCapture log;
    // Hands over the first ground's value alone. The remaining ones must be filled from the ground
    // table, which still holds its standard values at this point.
    CarSettingsManager* panel = t.MakePanel({t.standard[0]});
    EXPECT_TRUE(log.Contains("standard forward stiffness", ob::LogLevel::Warning));
    ASSERT_EQ(panel->ListStandartForward.size(), grounds->frictions.size());
    t.Player("Sedan");
    panel->OpenMenu();
    panel->MotorChange("1220"); // +900: one more on every ground
    panel->SaveValues();
    for (size_t i = 0; i < grounds->frictions.size(); ++i) {
        EXPECT_NEAR(grounds->frictions[i].forwardStiffness, t.standard[i] + 1.0f, 1e-5f) << "ground " << i;
    }
}

TEST(CarSettingsManagerTest, DriftRefusesTheAxleTogglesAndMakesAWakingCarRearDriven) {
    Tuning t;
    // Chosen before the car is spawned, because a car takes the behaviour while it wakes.
    Tuning::SelectBehaviour("Drift");
    Tavik_CarControllerV3* car = t.Player("Hatchback"); // front-driven
    EXPECT_EQ(car->wheelTypeChoise, Tavik_CarControllerV3::WheelType::RWD);
    EXPECT_TRUE(t.panel->Rear);
    EXPECT_FALSE(t.panel->Front);
    // The forced drive is also written to the store, as text, without a save from the panel.
    EXPECT_EQ(ob::Prefs::GetString("Rear" + t.Data()->carName), "True");
    EXPECT_EQ(ob::Prefs::GetString("Front" + t.Data()->carName), "False");
    // Drops whatever waking the car may have shown, so that the next notice belongs to the toggle.
    t.TakeNotice();

    t.panel->PressFrontToggle(true);
    EXPECT_EQ(t.TakeNotice(), "You cannot change the drive in drift mode. Change the mode in the general settings.");
    t.panel->PressRearToggle(false);
    // The refusal is shown again on a second attempt, unlike the limit notices, which appear once.
    EXPECT_NE(t.TakeNotice(), "");
    EXPECT_TRUE(t.panel->Rear);
    EXPECT_FALSE(t.panel->Front);
    t.panel->OpenMenu();
    EXPECT_TRUE(t.panel->Rear);
    EXPECT_FALSE(t.panel->Front) << "without saved values the drift drive is rear only";
}

TEST(CarSettingsManagerTest, SavingStoresTheKeysUnderTheCarsIdAndTheDriveAsText) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    ASSERT_EQ(t.Data()->carName, "sedan");
    t.panel->OpenMenu();
    t.panel->MotorChange("900");
    t.panel->maxSpeed("260");
    t.panel->brakeForce("3100");
    t.panel->FrontChange("3");
    t.panel->BackChange("2");
    t.panel->PressFrontToggle(true);
    t.panel->SaveValues();
    // A key is the value's name followed directly by the car's id, with no separator between them.
    EXPECT_EQ(ob::Prefs::GetInt("NowMotorForcesedan"), 900);
    EXPECT_EQ(ob::Prefs::GetInt("NowMaxSpeedsedan"), 260);
    EXPECT_EQ(ob::Prefs::GetInt("NowBrakeForcesedan"), 3100);
    EXPECT_FLOAT_EQ(ob::Prefs::GetFloat("NowFrontSuspensionsedan"), 3.0f);
    EXPECT_FLOAT_EQ(ob::Prefs::GetFloat("NowBackSuspensionsedan"), 2.0f);
    EXPECT_EQ(ob::Prefs::GetString("Rearsedan"), "True");
    EXPECT_EQ(ob::Prefs::GetString("Frontsedan"), "True");
    EXPECT_TRUE(GameState::Vehicles().HasValues("sedan"));
    // The id is compared with its case, so the template name "Sedan" does not find the values of
    // "sedan".
    EXPECT_FALSE(GameState::Vehicles().HasValues("Sedan"));
    EXPECT_FLOAT_EQ(car->maxEngineTorque, 900.0f);
    EXPECT_FLOAT_EQ(car->brakeTorque, 3100.0f);
    // The rear axle was driven from the start, so switching on the front one gives all-wheel
    // drive.
    EXPECT_EQ(car->wheelTypeChoise, Tavik_CarControllerV3::WheelType::AWD);
    t.panel->PressRearToggle(false);
    // Stores and applies the axles without a full SaveValues. With the rear one switched off, the
    // front axle alone is left.
    t.panel->FastApplyRide();
    EXPECT_EQ(ob::Prefs::GetString("Rearsedan"), "False");
    EXPECT_EQ(car->wheelTypeChoise, Tavik_CarControllerV3::WheelType::FWD);
}

TEST(CarSettingsManagerTest, ARespawnInTheSceneKeepsTheTuningARestartDoesNot) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Pickup");
    t.panel->OpenMenu();
    t.panel->MotorChange("1000");
    t.panel->maxSpeed("210");
    t.panel->BackChange("4");
    t.panel->SaveValues();
    // The panel stays alive while the car goes, and so does the session's record that this car has
    // saved values.
    ob::DestroyImmediate(car->GetGameObject());

    Tavik_CarControllerV3* respawned = t.Player("Pickup");
    EXPECT_FLOAT_EQ(respawned->maxEngineTorque, 1000.0f);
    EXPECT_FLOAT_EQ(respawned->maxspeed, 210.0f);
    EXPECT_EQ(respawned->gears.back().maxSpeed, 210);
    // The respawned car also moves to its saved ride height over one second, so the check has to
    // wait for it.
    t.Run(1.2f);
    EXPECT_FLOAT_EQ(respawned->RearLeftWheelCollider->wheelCollider()->center.y, (2.5f - 4.0f) / 12.8f);
    ob::DestroyImmediate(respawned->GetGameObject());

    // A restart wakes the panel again: the keys stay in the store, but the session forgets them.
    t.MakePanel(t.standard);
    Tavik_CarControllerV3* restarted = t.Player("Pickup");
    EXPECT_EQ(ob::Prefs::GetInt("NowMotorForcepickup"), 1000);
    // The stored 1000 is not applied, because a car takes its stored values only while the session
    // has it marked as modified.
    EXPECT_FLOAT_EQ(restarted->maxEngineTorque, 440.0f);
    EXPECT_FLOAT_EQ(restarted->maxspeed, 180.0f);
    t.panel->OpenMenu();
    EXPECT_EQ(t.panel->NowMotorForce, 440);
    EXPECT_FLOAT_EQ(t.panel->NowBackSuspension, 2.5f);
}

TEST(CarSettingsManagerTest, ValuesReadBackFromTheStoreAreHeldToThePanelsRanges) {
    Tuning t;
    // The values go into the store before the car is spawned, since they are read when it
    // registers with the panel.
    ob::Prefs::SetInt("NowMotorForcesedan", 99999);
    ob::Prefs::SetInt("NowMaxSpeedsedan", -5);
    ob::Prefs::SetInt("NowBrakeForcesedan", 1000000);
    // A NaN compares false with both limits, so clamping alone could let it through. It needs the
    // fallback expected below.
    ob::Prefs::SetFloat("NowFrontSuspensionsedan", std::nanf(""));
    ob::Prefs::SetFloat("NowBackSuspensionsedan", 40.0f);
    ob::Prefs::SetString("Rearsedan", "maybe");
    // Without this mark the stored values would be left unread and the car would keep its factory
    // tuning.
    GameState::Vehicles().SetHasValues("sedan", true);
    Tavik_CarControllerV3* car = t.Player("Sedan");
    EXPECT_FLOAT_EQ(car->maxEngineTorque, 2000.0f);
    EXPECT_FLOAT_EQ(car->maxspeed, 1.0f);
    EXPECT_FLOAT_EQ(car->brakeTorque, 6000.0f);
    EXPECT_FLOAT_EQ(t.panel->NowFrontSuspension, 2.5f) << "a stored NaN falls back to the factory value";
    EXPECT_FLOAT_EQ(t.panel->NowBackSuspension, 6.0f);
    EXPECT_TRUE(t.panel->Rear) << "unreadable axle text keeps the factory axle";
    t.Run(1.2f);
    EXPECT_TRUE(std::isfinite(FrontCentre(*car)));
    for (const auto& gear : car->gears) {
        EXPECT_TRUE(std::isfinite(gear.maxRatio));
    }
}

TEST(CarSettingsManagerTest, ACarWithoutAnIdIsNeverStoredButThePanelStillCloses) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    // Cleared after the car has registered, so the panel holds a car whose id is empty.
    t.Data()->carName.clear();
    ob::GameObject* widgets = ob::GameObject::Create("Tuning Panel");
    auto* button = t.controller->AddComponent<TuningPanelButton>();
    button->panel = widgets;
    button->settings = t.panel;
    // The widgets start hidden, so the first click opens the panel and the second one closes and
    // saves it.
    widgets->SetActive(false);
    button->OnClicked();
    ASSERT_TRUE(button->IsOpen());
    t.panel->MotorChange("1500");
    ob::test::LogCapture log;
    button->OnClicked();
    EXPECT_FALSE(button->IsOpen());
    EXPECT_TRUE(log.Contains(CarSettingsManager::StableIdRequired, ob::LogLevel::Error));
    EXPECT_EQ(t.TakeNotice(), CarSettingsManager::StableIdRequired);
    // With an empty id the key would shrink to the bare value name and be shared by any car
    // without one, so it must not be written.
    EXPECT_FALSE(ob::Prefs::HasKey("NowMotorForce"));
    EXPECT_TRUE(GameState::Vehicles().modifiedVehicles.empty());
    EXPECT_FLOAT_EQ(car->maxEngineTorque, 320.0f) << "nothing is applied either";
}

TEST(CarSettingsManagerTest, ClosingWithNoAxleDrivenIsRefusedAndTheFactoryAxlesReturn) {
    Tuning t;
    Tavik_CarControllerV3* car = t.Player("Sedan");
    ob::GameObject* widgets = ob::GameObject::Create("Tuning Panel");
    auto* button = t.controller->AddComponent<TuningPanelButton>();
    button->panel = widgets;
    button->settings = t.panel;
    widgets->SetActive(false);
    button->OnClicked();
    t.panel->PressRearToggle(false);
    // The toggle raises this flag on the menu as soon as neither axle is driven, and the button
    // reads the result when it is asked to close.
    EXPECT_TRUE(t.panel->menuManager->noRearAndNoFront);
    button->OnClicked();
    EXPECT_TRUE(button->IsOpen());
    EXPECT_EQ(t.TakeNotice(), TuningPanelButton::NoDriveEn);
    // The refusal puts the factory axles back and lowers the flag, which is what lets the next
    // click close the panel.
    EXPECT_TRUE(t.panel->Rear);
    EXPECT_FALSE(t.panel->menuManager->noRearAndNoFront);
    EXPECT_FALSE(GameState::Vehicles().HasValues("sedan")) << "a refused close saves nothing";
    button->OnClicked();
    EXPECT_FALSE(button->IsOpen());
    EXPECT_TRUE(GameState::Vehicles().HasValues("sedan"));
    EXPECT_EQ(car->wheelTypeChoise, Tavik_CarControllerV3::WheelType::RWD);
}

TEST(CarSettingsManagerTest, SpawnedCarsDoNotRegisterWithThePanel) {
    Tuning t;
    Tavik_CarControllerV3* player = t.Player("Sedan");
    auto prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Pickup"));
    ob::GameObject* staged =
        ob::Instantiate(prefab->Root(), t.world.asphaltStart + ob::Vector3(6.0f, 0.7f, 0.0f), ob::Quat::Identity());
    // The role is set while the car is inactive, so that it wakes as traffic and not as the
    // player's car.
    staged->SetActive(false);
    staged->GetComponent<Tavik_CarControllerV3>()->ConfigureRole(Tavik_CarControllerV3::VehicleRole::Traffic);
    staged->SetActive(true);
    // One step lets the traffic car wake before the panel is asked which car it holds.
    t.Run(vehicle_test::Step);
    EXPECT_EQ(t.panel->nowCar.Get(), player);
}
