/*
 * Checks how a car and its paint records work together: which roles mark the records as a spawned
 * car's, how wheels hand their loose copies to the wheel paint, and that the records can be added
 * by type name. Staged puts the records on the shared template, and each car is made from it still
 * inactive, so a test can prepare the car before waking it.
 */
#include "vehicle/RegistryFixture.h"

#include "painting/ColorData.h"
#include "painting/PaintingSetup.h"
#include "painting/WheelColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/VehicleSpawner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Role = Tavik_CarControllerV3::VehicleRole;

struct PaintFixture : RegistryFixture {
    // A staged car of `role` carrying the three paint records, not yet woken.
    Tavik_CarControllerV3* Staged(Role role) {
        ob::GameObject* root = Template()->GetGameObject();
        // The template may be staged more than once; finding ColorData stands for all three
        // records, which are added together.
        if (root->GetComponent<ColorData>() == nullptr) {
            root->AddComponent<ColorData>();
            root->AddComponent<WindowsColorData>();
            root->AddComponent<WheelColorData>();
        }
        return VehicleSpawner::Create(Template(), ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity(), role);
    }
};

// The car marks its paint records through the vehicle's own paint types.
TEST(PaintRecordsTest, EveryRoleButThePlayersMarksTheBodyAndWindowPaintAsASpawnedCars) {
    for (Role role : {Role::Player, Role::Spawned, Role::Traffic}) {
        SCOPED_TRACE(static_cast<int>(role));
        // A new fixture for each role, so no mark from the role before can remain on the template.
        PaintFixture f;
        Tavik_CarControllerV3* car = f.Staged(role);
        EXPECT_EQ(car->GetGameObject()->GetComponent<ColorData>()->SpawnedCar, role != Role::Player);
        EXPECT_EQ(car->GetGameObject()->GetComponent<WindowsColorData>()->SpawnedCar, role != Role::Player);
    }
}

TEST(PaintRecordsTest, WheelsRegisterTheirLooseWheelCopiesWithTheCarsWheelPaintWhenTheyStart) {
    PaintFixture f;
    Tavik_CarControllerV3* car = f.Staged(Role::Spawned);
    std::vector<ob::GameObject*> copies;
    // Passing true includes inactive objects, which is needed because the car has not been woken
    // yet.
    for (Tavik_WheelCollider* wheel : car->GetGameObject()->GetComponentsInChildren<Tavik_WheelCollider>(true)) {
        ob::GameObject* copy = ob::GameObject::Create("LooseWheel");
        copy->SetActive(false);
        wheel->clonedWheel = copy;
        copies.push_back(copy);
    }
    // Guards the checks below, which would hold trivially if no wheel had been found.
    ASSERT_EQ(copies.size(), 4u);
    car->GetGameObject()->SetActive(true);
    // The wheels register when they start, which takes a frame after activation.
    f.Frames(1);
    auto* paint = car->GetGameObject()->GetComponent<WheelColorData>();
    ASSERT_EQ(paint->registeredWheels.size(), copies.size());
    for (ob::GameObject* copy : copies) {
        EXPECT_NE(std::find(paint->registeredWheels.begin(), paint->registeredWheels.end(), copy),
                  paint->registeredWheels.end());
    }
    paint->RegisterWheel(nullptr);
    EXPECT_EQ(paint->registeredWheels.size(), copies.size()) << "a missing object registers nothing";
}

TEST(PaintRecordsTest, PaintRecordsAreRegisteredByTheirTypeNames) {
    PaintFixture f;
    RegisterPaintingComponents();
    // Registered a second time on purpose: repeating it must leave the names usable.
    RegisterPaintingComponents();
    ob::GameObject* holder = ob::GameObject::Create("Holder");
    // The cast gives null both for an unknown name and for a component of another type, so one
    // check covers both.
    EXPECT_NE(dynamic_cast<ColorDataBase*>(holder->AddComponentByName("ColorData")), nullptr);
    EXPECT_NE(dynamic_cast<WindowsColorDataBase*>(holder->AddComponentByName("WindowsColorData")), nullptr);
    EXPECT_NE(dynamic_cast<WheelColorDataBase*>(holder->AddComponentByName("WheelColorData")), nullptr);
}

} // namespace
