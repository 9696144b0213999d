/*
 * Checks that destroying a car removes its track from a recording still in progress and that the
 * recorders in that recording are told to forget it. Two cars are recorded through stub recorders,
 * one car is destroyed, and after a tick the recording and both stubs are inspected.
 */
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the recorder of one car as the store knows it; it notes the cars it is told to
// forget.
class NotingRecorder : public ob::Component, public IReplayRecorder {
    OB_COMPONENT(NotingRecorder)
    NotingRecorder() = default;

    ob::Component* GetRecordedCar() const override { return car.Get(); }
    // Only the requested time is filled in; the other inputs keep their defaults, as the test
    // never looks at them.
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override {
        Tavik_RecorderRecords::PlayerInput input;
        input.time = time;
        return input;
    }
    // The name is copied instead of the reference, so it can still be compared once the car is
    // gone.
    void ForgetVehicle(ob::Component& forgottenCar) override { forgotten.push_back(forgottenCar.GetName()); }

    ob::Ref<ob::Component> car;
    std::vector<std::string> forgotten;
};

// A destroyed car must leave the recordings that hold it: the cars cannot reach the store, so replay
// playback installs the link when it registers.
TEST(ReplayHooksTest, DestroyingACarDropsItFromALiveRecording) {
    ob::Engine engine;
    ResetVehicleState();
    ob::ComponentRegistry::Reset();
    Tavik_ReplayData::ResetRetention();
    RegisterTavikSettings();
    RegisterTavikGroundMaterials();
    CarTemplates::RegisterBuiltIn();
    // This has to run before the destruction below, because it installs the link that carries the
    // news to the store.
    RegisterPlaybackComponents();
    Tavik_CarControllerV3* doomed = CarTemplates::Spawn("Sedan", {0.0f, 0.7f, 0.0f});
    Tavik_CarControllerV3* kept = CarTemplates::Spawn("Sedan", {5.0f, 0.7f, 0.0f});
    ASSERT_NE(doomed, nullptr);
    ASSERT_NE(kept, nullptr);
    doomed->GetGameObject()->SetName("doomed");
    // Each recorder sits on an object of its own, so it outlives the car and can be read
    // afterwards.
    auto* doomedRecorder = ob::GameObject::Create("doomed recorder")->AddComponent<NotingRecorder>();
    doomedRecorder->car = doomed;
    auto* keptRecorder = ob::GameObject::Create("kept recorder")->AddComponent<NotingRecorder>();
    keptRecorder->car = kept;
    std::shared_ptr<Tavik_ReplayData> recording = Tavik_ReplayData::Create();
    recording->AddVehicle(doomedRecorder);
    recording->AddVehicle(keptRecorder);
    recording->Capture(0.0f);
    engine.Tick(0.015);
    // Both tracks survive an ordinary tick, so the later drop to one comes from the destruction.
    ASSERT_EQ(recording->Vehicles.size(), 2u);

    ob::Destroy(doomed->GetGameObject());
    // The removal is checked after a tick, which lets the engine process the requested
    // destruction.
    engine.Tick(0.015);
    ASSERT_EQ(recording->Vehicles.size(), 1u);
    EXPECT_EQ(recording->Vehicles[0]->Car, ob::Ref<ob::Component>(kept));
    EXPECT_EQ(doomedRecorder->forgotten, std::vector<std::string>{"doomed"});
    // The recorder of the surviving car is told as well, not just the one whose car went.
    EXPECT_EQ(keptRecorder->forgotten, std::vector<std::string>{"doomed"});
    Tavik_ReplayData::ResetRetention();
}

} // namespace
