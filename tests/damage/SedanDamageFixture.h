#pragma once

#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

// A Sedan with its damage standing at the start of the test world's asphalt, woken but not yet
// stepped; fixtures that need more extend SetUp after calling this one.
class SedanDamageFixture : public ::testing::Test {
protected:
    ob::Engine engine;
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;
    Tavik_CarDamage* damage = nullptr;

    void SetUp() override {
        ResetVehicleState();
        RegisterDamageComponents();
        world = TestWorld::Build();
        car = CarTemplates::Spawn("Sedan", world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
    }
};
