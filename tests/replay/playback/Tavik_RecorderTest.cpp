#include "replay/playback/Tavik_Recorder.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/PlaybackSetup.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

namespace {

// A fresh registry with the cars, their damage and the recorders.
void RegisterRecordedCars() {
    ResetVehicleState();
    ob::ComponentRegistry::Reset();
    RegisterTavikSettings();
    RegisterTavikGroundMaterials();
    RegisterDamageComponents();
    RegisterPlaybackComponents();
}

// A catalogue car from its data file, spawned on the test world's asphalt, `x` metres across.
Tavik_CarControllerV3* SpawnCatalogueCar(const TestWorld& world, const char* file, float x = 0.0f) {
    auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find(file));
    if (prefab == nullptr) {
        return nullptr;
    }
    return Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                             world.asphaltStart + ob::Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
}

// The scene manager finds the recorder by its registered name, so the cars never link replay. The
// record, replay and stop commands reach it and the manager mirrors its mode.
TEST(Tavik_RecorderTest, RegisteredRecorderIsAddedForASpawnedCarAndBoundToIt) {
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
    engine.Tick(0.015);
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Record);
    EXPECT_EQ(manager->recordMode, Tavik_SceneManager::RecordMode::Record);
    // Replay during a capture saves it first and plays it; stop ends the replay and keeps it.
    Tavik::StartStopReplay();
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Play);
    EXPECT_TRUE(car->ReplayActive());
    Tavik::StopRecordReplay();
    engine.Tick(0.015);
    EXPECT_EQ(recorder->mode, Tavik_RecorderBase::Mode::Neutral);
    EXPECT_EQ(manager->recordMode, Tavik_SceneManager::RecordMode::Neutral);
    EXPECT_TRUE(recorder->HasRecording());
}

// A heavy crate falls on the car's roof. A live car is dented; a car a replay drives (as a replay
// player marks it: depth 1, its recorder as recorderNpc) takes no damage of its own, and the real
// contact goes to the recorder driving it; without such a recorder the contact is dropped.
TEST(Tavik_RecorderTest, ContactsOfAReplayedCarGoToTheRecorderDrivingIt) {
    struct Case {
        const char* name;
        bool replayed;
        bool withRecorder;
    };
    for (const Case& c : {Case{"live", false, false}, Case{"replayed with its recorder", true, true},
                          Case{"replayed without a recorder", true, false}}) {
        SCOPED_TRACE(c.name);
        ob::Engine engine;
        RegisterRecordedCars();
        TestWorld world = TestWorld::Build();
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        ASSERT_NE(prefab, nullptr);
        Tavik_CarControllerV3* car = Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                                                       world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f),
                                                       ob::Quat::Identity(), true, true, false);
        auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
        for (int i = 0; i < 40; ++i) {
            engine.Tick(0.015);
        }
        Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
        ASSERT_EQ(manager->allRecorders.size(), 1u);
        auto* recorder = dynamic_cast<Tavik_Recorder*>(manager->allRecorders[0].Get());
        ASSERT_NE(recorder, nullptr);
        if (c.replayed) {
            car->ReplayDepth = 1;
        }
        if (c.withRecorder) {
            car->recorderNpc = recorder;
        }
        engine.Tick(0.015);
        ASSERT_EQ(recorder->offeredCollisions, 0) << "a car standing on its wheels touches nothing";
        ASSERT_EQ(car->allDamage, 0.0f);

        ob::GameObject* crate = ob::GameObject::Create("Crate");
        crate->GetTransform()->SetPosition(car->rigid->GetPosition() + ob::Vector3(0.0f, 2.5f, 0.0f));
        crate->AddComponent<ob::BoxCollider>()->SetSize(ob::Vector3(0.6f));
        auto* body = crate->AddComponent<ob::Rigidbody>();
        body->SetMass(3000.0f);
        body->SetVelocity({0.0f, -12.0f, 0.0f});
        bool landed = false;
        for (int i = 0; i < 40 && !landed; ++i) {
            engine.Tick(0.015);
            landed = body->GetVelocity().y > -6.0f;
        }
        ASSERT_TRUE(landed) << "the crate hits the car";
        engine.Tick(0.015);
        EXPECT_EQ(recorder->offeredCollisions > 0, c.replayed && c.withRecorder);
        EXPECT_EQ(car->allDamage > 0.0f, !c.replayed) << car->allDamage;
        EXPECT_EQ(car->repaired, c.replayed);
        EXPECT_EQ(damage->pendingImpactCount, 0);
    }
}

// The player drives with scripted pedals and steering, the gearbox and engine do their own work, and
// the switches are set the way the dashboard sets them: every field of the input sample is the live
// car's value at the call, under the time it was asked for.
TEST(Tavik_RecorderTest, ReadInputTakesEveryFieldFromTheLiveCar) {
    ob::Engine engine;
    RegisterRecordedCars();
    TestWorld world = TestWorld::Build();
    auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
    ASSERT_NE(prefab, nullptr);
    Tavik_CarControllerV3* car =
        Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                          world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
    Tavik_Inputs pedals;
    pedals.SetInput(0.8f, 0.0f, -0.5f, 0.0f, 0.25f);
    Tavik_InputManager::ScriptInputs(pedals);
    for (int i = 0; i < 120; ++i) {
        engine.Tick(0.015);
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    ASSERT_EQ(manager->allRecorders.size(), 1u);
    auto* recorder = dynamic_cast<Tavik_Recorder*>(manager->allRecorders[0].Get());
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->GetRecordedCar(), car);
    car->lowBeamHeadLightsOn = true;
    car->highBeamHeadLightsOn = false;
    car->indicatorsOn = Tavik_CarControllerV3::IndicatorsOn::Left;
    car->PoliceSoundActive = true;
    engine.Tick(0.015);

    const Tavik_Recorder::PlayerInput input = recorder->ReadInput(2.5f);
    EXPECT_EQ(input.time, 2.5f);
    EXPECT_GT(input.throttleInput, 0.0f) << "the scripted throttle reached the car";
    EXPECT_LT(input.steerInput, 0.0f) << "the scripted steering reached the car";
    EXPECT_EQ(input.throttleInput, car->throttleInput);
    EXPECT_EQ(input.brakeInput, car->brakeInput);
    EXPECT_EQ(input.steerInput, car->steerInput);
    EXPECT_EQ(input.handbrakeInput, car->handbrakeInput);
    EXPECT_EQ(input.clutchInput, car->clutchInput);
    EXPECT_EQ(input.boostInput, car->boostInput);
    EXPECT_EQ(input.fuelInput, car->fuelInput);
    EXPECT_EQ(input.direction, car->direction);
    EXPECT_EQ(input.currentGear, car->currentGear);
    EXPECT_EQ(input.canGoReverse, car->canGoReverseNow);
    EXPECT_EQ(input.changingGear, car->changingGear);
    EXPECT_TRUE(input.lowBeamHeadLightsOn);
    EXPECT_FALSE(input.highBeamHeadLightsOn);
    EXPECT_TRUE(input.PoliceSoundActive);
    EXPECT_EQ(input.indicatorsOn, static_cast<int32_t>(Tavik_CarControllerV3::IndicatorsOn::Left));
    // The Sedan has neither a light bar nor bus doors.
    EXPECT_FALSE(input.FlareActive);
    EXPECT_EQ(input.PublicDoorAction, Tavik_Recorder::DoorTypeClick::None);

    // Reverse, as the gearbox reports it, and the main beam held.
    car->direction = -1;
    car->canGoReverseNow = true;
    car->highBeamHeadLightsOn = true;
    car->lowBeamHeadLightsOn = false;
    const Tavik_Recorder::PlayerInput reversing = recorder->ReadInput(2.515f);
    EXPECT_EQ(reversing.direction, -1);
    EXPECT_TRUE(reversing.canGoReverse);
    EXPECT_TRUE(reversing.highBeamHeadLightsOn);
    EXPECT_FALSE(reversing.lowBeamHeadLightsOn);

    // Without a car there is nothing to read but the time.
    recorder->carController = nullptr;
    const Tavik_Recorder::PlayerInput none = recorder->ReadInput(3.0f);
    EXPECT_EQ(none.time, 3.0f);
    EXPECT_EQ(none.throttleInput, 0.0f);
    EXPECT_EQ(none.currentGear, 0);
    EXPECT_FALSE(none.lowBeamHeadLightsOn);
    Tavik_InputManager::ScriptInputs(std::nullopt);
}

// A police car records its light bar as it is switched, a bus its doors as open or shut.
TEST(Tavik_RecorderTest, ReadInputTakesTheLightBarAndTheBusDoorsFromTheCarsThatHaveThem) {
    ob::Engine engine;
    RegisterRecordedCars();
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* police = SpawnCatalogueCar(world, "vehicle/cars/PoliceSedan.json");
    Tavik_CarControllerV3* bus = SpawnCatalogueCar(world, "vehicle/cars/Paz32054.json", 8.0f);
    ASSERT_NE(police, nullptr);
    ASSERT_NE(bus, nullptr);
    engine.Tick(0.015);
    ASSERT_NE(police->flareman.Get(), nullptr);
    ASSERT_NE(bus->bussys.Get(), nullptr);
    Tavik_Recorder recorder;
    recorder.carController = police;
    EXPECT_FALSE(recorder.ReadInput(0.0f).FlareActive);
    police->flareman->Active = true;
    EXPECT_TRUE(recorder.ReadInput(0.0f).FlareActive);
    EXPECT_EQ(recorder.ReadInput(0.0f).PublicDoorAction, Tavik_Recorder::DoorTypeClick::None);
    recorder.carController = bus;
    bus->bussys->open = false;
    EXPECT_EQ(recorder.ReadInput(0.0f).PublicDoorAction, Tavik_Recorder::DoorTypeClick::Close);
    bus->bussys->open = true;
    EXPECT_EQ(recorder.ReadInput(0.0f).PublicDoorAction, Tavik_Recorder::DoorTypeClick::Open);
    EXPECT_FALSE(recorder.ReadInput(0.0f).FlareActive);
}

} // namespace
