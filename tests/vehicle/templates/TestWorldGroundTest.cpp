/*
 * Builds the test world and checks its drivable surfaces twice, first by layer and then by
 * standing a car on them. The layer part compares the ground layer's collision row with that of
 * layer 0 and looks at the direct children of the world's root. The driving part drops a sedan at
 * four start points and expects its wheels to be grounded. Layer names outlive the world, so they
 * are reset at the end.
 */
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"

#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

namespace {

// Every surface a car drives on lies on the ground layer, which collides as Default does (the
// world is built without the game's start-up), and the wheels still find it.
TEST(TestWorldGroundTest, TheDrivableSurfacesLieOnTheGroundLayerAndCarsStandOnThem) {
    ob::Engine engine;
    ResetVehicleState();
    // Set before the build so that layer 0 has an ignored pair to carry over.
    ob::Physics::IgnoreLayerCollision(0, 5);
    TestWorld world = TestWorld::Build();
    EXPECT_EQ(ob::Layers::LayerToName(TestWorld::GroundLayer), TestWorld::GroundLayerName);
    for (int layer = 0; layer < ob::Layers::Count; ++layer) {
        EXPECT_EQ(ob::Physics::GetIgnoreLayerCollision(TestWorld::GroundLayer, layer),
                  ob::Physics::GetIgnoreLayerCollision(0, layer))
            << layer;
    }
    int ground = 0;
    for (ob::Transform* slab : world.root->GetTransform()->Children()) {
        const bool wall = slab->GetGameObject()->GetName() == "Wall";
        EXPECT_EQ(slab->GetGameObject()->GetLayer(), wall ? 0 : TestWorld::GroundLayer)
            << slab->GetGameObject()->GetName();
        ground += wall ? 0 : 1;
    }
    // Keeps the loop above from passing on a world with few or no slabs.
    EXPECT_GT(ground, 100);

    for (const ob::Vector3& start : {world.asphaltStart, world.iceStart, world.slopeStart, world.kerbStart}) {
        Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", start + ob::Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        // 80 ticks of 0.015 s give the car 1.2 s to drop and settle.
        for (int i = 0; i < 80; ++i) {
            engine.Tick(0.015f);
        }
        for (auto* wheel : car->GetGameObject()->GetComponentsInChildren<Plorin::Rotal::RotalCollider>()) {
            EXPECT_TRUE(wheel->isGrounded()) << wheel->GetGameObject()->GetName() << " at " << start.x;
        }
        ob::DestroyImmediate(car->GetGameObject());
    }
    ob::Layers::Reset();
}

} // namespace
