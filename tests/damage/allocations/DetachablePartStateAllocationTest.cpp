// The part state is captured for every part of every recorded car in every physics step; this
// program counts the heap allocations of that capture (the counter replaces the global operator
// new, so it lives in its own test program).
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "support/AllocationCounter.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DetachablePartStateAllocationTest, CapturingAndComparingPartStatesAllocatesNothing) {
    ob::Engine engine;
    ResetVehicleState();
    RegisterDamageComponents();
    TestWorld world = TestWorld::Build();
    std::vector<Tavik_DetachablePart*> parts;
    float x = 0.0f;
    for (const char* name : CarTemplates::BuiltInCars) {
        Tavik_CarControllerV3* car = CarTemplates::Spawn(name, world.asphaltStart + ob::Vector3(x, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr) << name;
        x += 6.0f;
        engine.Tick(0.015);
        for (Tavik_DetachablePart* part : car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
            parts.push_back(part);
        }
    }
    // A third of them attached, a third loose and a third broken off.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i % 3 != 0) {
            parts[i]->strength = i % 3 == 1 ? static_cast<float>(parts[i]->loosePoint) : 0.0f;
            parts[i]->DamageParts();
        }
    }
    for (int i = 0; i < 5; ++i) {
        engine.Tick(0.015);
    }
    ASSERT_GT(parts.size(), 40u);
    std::vector<Tavik_DetachablePart::ReplayState> previous(parts.size());
    int same = 0;
    const long allocations = ob::test::CountAllocations([&] {
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < parts.size(); ++i) {
                const Tavik_DetachablePart::ReplayState s = parts[i]->CaptureReplayState(round % 2 == 0);
                same += Tavik_DetachablePart::SameReplayState(s, previous[i]) ? 1 : 0;
                previous[i] = s;
            }
        }
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(same, 0);
}

} // namespace
