#include "app/GameSetup.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <memory>

namespace ob::app {
namespace {

// The cars and their damage cannot reach the recording store; the game's own set-up must link them,
// or debris a recording still shows would be destroyed under it.
TEST(GameSetupTest, RegisteringTheGameLinksDebrisRetentionToTheRecordingStore) {
    Tavik_ReplayHooks::IsRetained() = nullptr;
    Tavik_ReplayHooks::DestroyWhenReleased() = nullptr;
    Tavik_ReplayHooks::CancelDeferredDestroy() = nullptr;
    Tavik_ReplayHooks::NotifyMaterialsChanged() = nullptr;
    Tavik_ReplayHooks::NotifyMaterialChanged() = nullptr;
    Tavik_ReplayHooks::DestroyResource() = nullptr;
    Engine engine;
    RegisterGame(engine);
    Tavik_ReplayData::ResetRetention();
    ASSERT_TRUE(Tavik_ReplayHooks::IsRetained());
    ASSERT_TRUE(Tavik_ReplayHooks::DestroyWhenReleased());
    ASSERT_TRUE(Tavik_ReplayHooks::CancelDeferredDestroy());
    // New looks of damaged parts reach running recordings, and what they free goes through the store.
    EXPECT_TRUE(Tavik_ReplayHooks::NotifyMaterialsChanged());
    EXPECT_TRUE(Tavik_ReplayHooks::NotifyMaterialChanged());
    EXPECT_TRUE(Tavik_ReplayHooks::DestroyResource());

    GameObject* part = GameObject::Create("bumper");
    Ref<GameObject> alive(part);
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->RetainObject(part);
    EXPECT_TRUE(Tavik_ReplayHooks::Retained(*part));
    part->SetActive(false);
    ASSERT_TRUE(Tavik_ReplayHooks::DeferDestroy(*part));
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(part));
    Tavik_ReplayHooks::CancelDeferred(*part);
    EXPECT_FALSE(Tavik_ReplayData::IsDestroyDeferred(part));
    Tavik_ReplayHooks::DeferDestroy(*part);
    recording->Release();
    EXPECT_FALSE(Tavik_ReplayHooks::Retained(*part));
    engine.Tick(0.015);
    EXPECT_FALSE(alive);
    SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
}

// The car cannot reach the recording store either: without the game's link a destroyed car would stay
// a track of every recording that holds it, and its recorder would go on recording nothing.
TEST(GameSetupTest, RegisteringTheGameMakesADestroyedCarLeaveItsRecordings) {
    Tavik_ReplayHooks::ForgetVehicle() = nullptr;
    ResetVehicleState();
    Engine engine;
    InstallEngineModules(engine, nullptr);
    RegisterGame(engine);
    Tavik_ReplayData::ResetRetention();
    ASSERT_TRUE(Tavik_ReplayHooks::ForgetVehicle());
    TestWorld world = TestWorld::Build();
    // The scene manager gives each car it sees start its recorder.
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    Tavik_CarControllerV3* doomed = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    Tavik_CarControllerV3* kept = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(6.0f, 0.7f, 0.0f));
    ASSERT_NE(doomed, nullptr);
    ASSERT_NE(kept, nullptr);
    engine.Tick(0.015);
    engine.Tick(0.015);
    Tavik_Recorder* doomedRecorder = nullptr;
    Tavik_Recorder* keptRecorder = nullptr;
    for (const Ref<Tavik_RecorderBase>& entry : manager->allRecorders) {
        auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
        ASSERT_NE(recorder, nullptr);
        (recorder->carController.Get() == doomed ? doomedRecorder : keptRecorder) = recorder;
    }
    ASSERT_NE(doomedRecorder, nullptr);
    ASSERT_NE(keptRecorder, nullptr);
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->CapturePhysicsPose = true;
    recording->AddVehicle(doomedRecorder);
    recording->AddVehicle(keptRecorder);
    doomedRecorder->mode = Tavik_RecorderBase::Mode::Record;
    keptRecorder->mode = Tavik_RecorderBase::Mode::Record;
    for (int i = 0; i < 3; ++i) {
        engine.Tick(0.015);
        recording->Capture(0.015f * float(i));
    }
    ASSERT_EQ(recording->Vehicles.size(), 2u);

    Destroy(doomed->GetGameObject());
    engine.Tick(0.015);
    ASSERT_EQ(recording->Vehicles.size(), 1u);
    EXPECT_EQ(recording->Vehicles[0]->Car, Ref<Component>(kept));
    EXPECT_TRUE(recording->PrimaryVehicleRemoved());
    EXPECT_FALSE(recording->HasFrames()) << "the recorder's own car is gone";
    EXPECT_EQ(doomedRecorder->mode, Tavik_RecorderBase::Mode::Neutral);
    EXPECT_EQ(keptRecorder->mode, Tavik_RecorderBase::Mode::Record);
    recording->Release();
    SetDestroyVeto(nullptr);
    Tavik_ReplayData::ResetRetention();
    Layers::Reset();
}

} // namespace
} // namespace ob::app
