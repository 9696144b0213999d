#pragma once

#include "damage/Tavik_CarDamage.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collision.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_RecorderBase.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace replay_player_test {

// A car's recorder as the player sees it: it names the car, reads its inputs and notes the
// contacts a replay of the car offers it.
class PlayerRecorder : public Tavik_RecorderBase, public IReplayRecorder {
    OB_COMPONENT(PlayerRecorder)
    PlayerRecorder() = default;
    PlayerRecorder(const PlayerRecorder& other) = default;

    // The bodies of the frozen car that offered a contact.
    std::vector<ob::Ref<ob::Rigidbody>> offeredBodies;
    const Tavik_ReplayData::Player* player = nullptr;

    bool InterruptOnCollision(const ob::Collision& collision) override {
        offeredBodies.emplace_back(collision.thisRigidbody);
        return false;
    }
    ob::Component* GetRecordedCar() const override { return carController.Get(); }
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override {
        return Tavik_Recorder::ReadCarInput(carController.Get(), time);
    }
    void ForgetVehicle(ob::Component&) override {}
    const Tavik_ReplayData::Player* ActivePlayer() const override { return player; }
};

// Samples a recording once per physics step, as the recorder's capture does.
class Sampler : public ob::Behaviour {
    OB_COMPONENT(Sampler)
    Sampler() = default;
    Sampler(const Sampler& other) = default;
    std::shared_ptr<Tavik_ReplayData> data;
    void FixedUpdate() override {
        if (data != nullptr) {
            data->Capture(static_cast<float>(ob::Time::GameTime() - data->CaptureOrigin()));
        }
    }
};

// Catalogue cars on the test world with recorders, stepped by the engine's manual clock.
class ReplayPlayerFixture : public ::testing::Test {
protected:
    static constexpr double Step = 0.015;

    struct RecordedCar {
        Tavik_CarControllerV3* car = nullptr;
        Tavik_CarDamage* damage = nullptr;
        PlayerRecorder* recorder = nullptr;
    };

    ob::Engine engine;
    TestWorld world;

    void SetUp() override {
        ResetVehicleState();
        Tavik_ReplayData::ResetRetention();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        CarTemplates::RegisterBuiltIn();
        RegisterDamageComponents();
        world = TestWorld::Build();
    }
    void TearDown() override {
        Tavik_ReplayHooks::ForgetVehicle() = nullptr;
        Tavik_ReplayData::ResetRetention();
    }

    // A Sedan at `offset` from the start of the asphalt, started by one step.
    RecordedCar SpawnSedan(const ob::Vector3& offset = ob::Vector3(0.0f),
                           const ob::Quaternion& rotation = ob::Quat::Identity()) {
        RecordedCar rig;
        rig.car = CarTemplates::Spawn("Sedan", world.asphaltStart + offset + ob::Vector3(0.0f, 0.7f, 0.0f), rotation);
        if (rig.car == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return rig;
        }
        rig.damage = rig.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        rig.recorder = ob::GameObject::Create("Sedan recorder")->AddComponent<PlayerRecorder>();
        rig.recorder->carController = rig.car;
        engine.Tick(Step);
        return rig;
    }

    // Records `cars` for `seconds` while the test's `drive` runs before each frame.
    template <typename Drive>
    std::shared_ptr<Tavik_ReplayData> Record(const std::vector<RecordedCar>& cars, double seconds, Drive&& drive) {
        auto data = Tavik_ReplayData::Create();
        for (const RecordedCar& rig : cars) {
            data->AddVehicle(rig.recorder);
        }
        auto* sampler = ob::GameObject::Create("sampler")->AddComponent<Sampler>();
        sampler->data = data;
        const int frames = static_cast<int>(seconds / Step + 0.5);
        for (int i = 0; i < frames; ++i) {
            drive(i);
            engine.Tick(Step);
        }
        sampler->data = nullptr;
        return data;
    }
    std::shared_ptr<Tavik_ReplayData> Record(const std::vector<RecordedCar>& cars, double seconds) {
        return Record(cars, seconds, [](int) {});
    }
};

} // namespace replay_player_test
