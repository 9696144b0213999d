#include "replay/playback/Tavik_Recorder.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "replay/playback/PlaybackSetup.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

namespace {

// The scene manager finds the recorder by its registered name, so the cars never link replay.
TEST(Tavik_RecorderTest, RegisteredRecorderIsAddedForASpawnedCarAndTakesTheDashboardCommands) {
    ob::Engine engine;
    ob::Resources::Reset();
    ob::ComponentRegistry::Reset();
    ob::Prefs::Reset();
    Tavik_Settings::ResetInstance();
    Tavik_GroundMaterials::ResetInstance();
    RegisterTavikSettings();
    RegisterTavikGroundMaterials();
    RegisterPlaybackComponents();
    RegisterPlaybackComponents();
    auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
    ASSERT_NE(prefab, nullptr);
    Tavik_CarControllerV3* car =
        Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(), ob::Vector3(0.0f, 0.7f, 0.0f),
                          ob::Quat::Identity(), true, true, true);
    // The list takes the new recorder in at the end of the frame after the car announced itself.
    engine.Tick(0.015);
    engine.Tick(0.015);
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    ASSERT_EQ(manager->allRecorders.size(), 1u);
    auto* recorder = dynamic_cast<Tavik_Recorder*>(manager->allRecorders[0].Get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->carController.Get(), car);
    Tavik::StartStopRecord();
    Tavik::StartStopReplay();
    Tavik::StopRecordReplay();
    engine.Tick(0.015);
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Neutral);
    EXPECT_EQ(manager->recordMode, Tavik_SceneManager::RecordMode::Neutral);
}

} // namespace
