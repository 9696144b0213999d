#pragma once

#include "ReplayStoreTestSupport.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_map>

// Catalogue cars on the test world, each with a recorder of the store's tests, stepped by the
// engine's manual clock; fresh store statics around every test.
class RecordedCarFixture : public ::testing::Test {
protected:
    static constexpr double Step = 0.015;

    struct RecordedCar {
        Tavik_CarControllerV3* car = nullptr;
        Tavik_CarDamage* damage = nullptr;
        replay_test::TestRecorder* recorder = nullptr;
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

    // A Sedan at `offset` from the start of the asphalt, started (its wheels made their loose
    // copies) by one step.
    RecordedCar SpawnSedan(const ob::Vector3& offset = ob::Vector3(0.0f)) {
        RecordedCar rig;
        rig.car = CarTemplates::Spawn("Sedan", world.asphaltStart + offset + ob::Vector3(0.0f, 0.7f, 0.0f));
        if (rig.car == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return rig;
        }
        rig.damage = rig.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        rig.recorder = ob::GameObject::Create("Sedan recorder")->AddComponent<replay_test::TestRecorder>();
        rig.recorder->car = rig.car;
        engine.Tick(Step);
        return rig;
    }

public:
    // Seconds of recording time at the engine's clock now.
    static float Now(const Tavik_ReplayData& data) {
        return static_cast<float>(ob::Time::GameTime() - data.CaptureOrigin());
    }
};

// A replay the tests set up by hand: proxies, part templates and the crash sound it is playing.
class FakePlayer : public Tavik_ReplayData::Player {
public:
    std::unordered_map<ob::Ref<Tavik_DetachablePart>, ob::Ref<ob::GameObject>> templates;
    ob::GameObject* GetPartTemplate(const Tavik_DetachablePart* part) const override {
        auto it = templates.find(ob::Ref<Tavik_DetachablePart>(const_cast<Tavik_DetachablePart*>(part)));
        return it != templates.end() ? it->second.Get() : nullptr;
    }
};
