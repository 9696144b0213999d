#include "app/GameSetup.h"
#include "platform/core/Engine.h"
#include "platform/core/Layers.h"
#include "platform/physics/Physics.h"

#include <gtest/gtest.h>

namespace ob::app {
namespace {

TEST(GameLayersTest, StartUpNamesTheGameLayersAndKeepsFreshDebrisAndCarIgnoringOccupantsOffTheCars) {
    Engine engine;
    InstallEngineModules(engine, nullptr);
    RegisterGame(engine);

    struct Name {
        int layer;
        const char* name;
    };
    for (const Name& n :
         {Name{8, "TavikVehicle"}, Name{12, "TavikDebrisPassingCars"}, Name{14, "TavikPartAwaitingStart"},
          Name{18, "TavikDebrisPassingVehicles"}, Name{15, "Occupant"}, Name{16, "OccupantIgnoringCars"}}) {
        EXPECT_EQ(Layers::LayerToName(n.layer), n.name);
        EXPECT_EQ(Layers::NameToLayer(n.name), n.layer);
    }

    struct Pair {
        int a;
        int b;
        bool collide;
    };
    const Pair pairs[] = {
        {12, 8, false}, {8, 12, false}, {18, 8, false}, {8, 18, false}, // debris passes the cars
        {8, 8, true},   {14, 8, true},  {12, 0, true},  {18, 0, true},  // and still lands on the world
        {12, 12, true}, {18, 18, true}, {12, 18, true}, {14, 0, true},
        {16, 8, false}, {8, 16, false},                                 // an occupant that ignores the cars passes them
        {16, 0, true},  {16, 15, true}, {16, 16, true}, {16, 12, true}, // and still meets the world
        {15, 8, true},  {15, 0, true},  {15, 15, true}, {15, 12, true}, // a seated one collides as the default layer
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::to_string(p.a) + " with " + std::to_string(p.b));
        EXPECT_EQ(!Physics::GetIgnoreLayerCollision(p.a, p.b), p.collide);
    }
    Layers::Reset();
}

// The ground moved off Default onto its own layer and must still meet all that Default meets:
// cars, fresh debris and whatever a scene keeps from Default.
TEST(GameLayersTest, TheGroundLayerIsNamedAndCollidesAsDefaultDoes) {
    Engine engine;
    InstallEngineModules(engine, nullptr);
    Physics::IgnoreLayerCollision(0, 3);
    RegisterGame(engine);
    EXPECT_EQ(Layers::LayerToName(GameLayers::Ground), "TavikGround");
    for (int layer = 0; layer < Layers::Count; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_EQ(Physics::GetIgnoreLayerCollision(GameLayers::Ground, layer),
                  Physics::GetIgnoreLayerCollision(0, layer));
    }
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(GameLayers::Ground, 3));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(GameLayers::Ground, GameLayers::Vehicle));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(GameLayers::Ground, GameLayers::DebrisPassingCars));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(GameLayers::Ground, GameLayers::Ground));
    Layers::Reset();
}

} // namespace
} // namespace ob::app
