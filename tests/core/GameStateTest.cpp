/*
 * Checks how long each GameState record lives: which ones are renewed by program start, by
 * entering the menu and by a gameplay scene's wake. Marks are written into the records, one event
 * is run, and the marks still there tell what was kept. Further tests pin down the defaults, the
 * mapping from an index to a control mode and the ids of the vehicle session. The records are
 * static and there is no fixture, so the tests that use them call InitializeApplication
 * themselves.
 */
#include "core/GameState.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Leaves a mark on every record, so that afterwards each one tells whether it was kept or renewed.
void MarkAllRecords() {
    // A mark has to differ from the record's default, here 350, or a renewed record would look
    // kept.
    GameState::Settings().ViewDistance = 1234;
    GameState::Application().WinterPreload = "winter";
    GameState::Scene().MouseLocked = true;
    GameState::MapSession().TrafficEnabled = true;
    GameState::MapSession().Restart = MapRestartState{"OblimarMap", "sedan", {}, {{1, true}}, true};
    GameState::Vehicles().SetHasValues("sedan", true);
    GameState::Advertising().Session.AdStartAndExitCount = 3;
}

struct Kept {
    bool settings, application, scene, mapSession, vehicles, advertising;
};

Kept WhatWasKept() {
    // Compares with the values that MarkAllRecords writes, in the order of Kept's fields, which
    // are filled by position.
    return {GameState::Settings().ViewDistance == 1234,
            GameState::Application().WinterPreload == "winter",
            GameState::Scene().MouseLocked,
            GameState::MapSession().TrafficEnabled,
            GameState::Vehicles().HasValues("sedan"),
            GameState::Advertising().Session.AdStartAndExitCount == 3};
}

TEST(GameStateTest, RecordLifetimes) {
    struct Case {
        const char* event;
        // Runs ahead of the marks and brings the state to where the event would find it, so the
        // marks are not affected by it.
        std::function<void()> before;
        std::function<void()> happen;
        Kept kept;
        bool isGameplay;
    };
    // Settings, application, vehicles and advertising are lost only at program start. The map
    // session ends with the menu but outlasts a gameplay wake, and the scene record is renewed in
    // each case.
    const std::vector<Case> cases = {
        {"program start", [] {}, &GameState::InitializeApplication, {false, false, false, false, false, false}, false},
        {"enter menu", [] {}, &GameState::EnterMenu, {true, true, false, false, true, true}, false},
        {"gameplay wake", [] {}, &GameState::BeginGameplayScene, {true, true, false, true, true, true}, true},
        // A map restart reloads the scene: the new scene's bootstrap wakes while the visit goes on.
        {"restart",
         &GameState::BeginGameplayScene,
         &GameState::BeginGameplayScene,
         {true, true, false, true, true, true},
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.event);
        // The state outlives a case, so each one begins from program start.
        GameState::InitializeApplication();
        test.before();
        MarkAllRecords();
        test.happen();
        Kept kept = WhatWasKept();
        EXPECT_EQ(kept.settings, test.kept.settings);
        EXPECT_EQ(kept.application, test.kept.application);
        EXPECT_EQ(kept.scene, test.kept.scene);
        EXPECT_EQ(kept.mapSession, test.kept.mapSession);
        EXPECT_EQ(kept.mapSession, GameState::MapSession().Restart.has_value()) << "the snapshot goes with its visit";
        EXPECT_EQ(kept.vehicles, test.kept.vehicles);
        EXPECT_EQ(kept.advertising, test.kept.advertising);
        EXPECT_EQ(GameState::Scene().IsGameplay, test.isGameplay);
        // Not touched by the marks: it has to be on whether the map session was kept or renewed.
        EXPECT_TRUE(GameState::MapSession().TrafficPolicePursuitEnabled);
    }
}

TEST(GameStateTest, FreshRecordsHoldTheirDefaults) {
    // Changed first, so that the defaults checked below show that InitializeApplication really
    // renewed the records.
    GameState::Settings().Language = "EN";
    GameState::Advertising().Configuration.AdStart = false;
    GameState::InitializeApplication();
    const PlayerSettingsState& settings = GameState::Settings();
    EXPECT_EQ(settings.Language, "RU");
    EXPECT_EQ(settings.ViewDistance, 350);
    EXPECT_EQ(static_cast<int>(settings.Controls), 0) << "no control mode before the first gameplay scene";
    EXPECT_EQ(settings.EngineSoundMultiplier, -1.0f);
    EXPECT_EQ(settings.RecorderMode, Data::RecorderModeEnum::Smooth);
    EXPECT_EQ(GameState::Application().WinterPreload, "None");
    const AdvertisingConfiguration& ads = GameState::Advertising().Configuration;
    EXPECT_TRUE(ads.AdStart && ads.AdBackButton && ads.CISprotection && !ads.AdModeFixed);
    EXPECT_EQ(ads.StartTimeAdsNonFixed, 120);
    EXPECT_EQ(ads.AdStartAndExitLimit, 4);
    EXPECT_EQ(GameState::Advertising().Session.AdStartAndExitCount, 0);
}

TEST(GameStateTest, SetControlByIndex) {
    struct Case {
        int index;
        Data::Control expected;
    };
    // 0 and 1 both give Buttons, 2 to 5 each have a mode of their own, and the out-of-range -3 and
    // 6 fall back to Buttons.
    const std::vector<Case> cases = {
        {-3, Data::Control::Buttons}, {0, Data::Control::Buttons},       {1, Data::Control::Buttons},
        {2, Data::Control::Joystick}, {3, Data::Control::SteeringWheel}, {4, Data::Control::Accelerometer},
        {5, Data::Control::Keyboard}, {6, Data::Control::Buttons},
    };
    for (const Case& test : cases) {
        PlayerSettingsState settings;
        settings.SetControlByIndex(test.index);
        EXPECT_EQ(settings.Controls, test.expected) << test.index;
    }
}

TEST(GameStateTest, VehicleSessionNeedsAnId) {
    VehicleSettingsSession session;
    // Only writing rejects the empty id; asking for it, as below, just answers false.
    EXPECT_THROW(session.SetHasValues("", true), std::invalid_argument);
    session.SetHasValues("Sedan", true);
    EXPECT_TRUE(session.HasValues("Sedan"));
    EXPECT_FALSE(session.HasValues("sedan")) << "ids compare exactly";
    EXPECT_FALSE(session.HasValues(""));
    // Storing false makes HasValues answer as it does for an id that was not set.
    session.SetHasValues("Sedan", false);
    EXPECT_FALSE(session.HasValues("Sedan"));
}

} // namespace
