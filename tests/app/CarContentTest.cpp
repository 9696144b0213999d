/*
 * Checks the catalogue cars' damage content, first as data on the templates and then in motion.
 * Template reads the prefab a car is built from, and the Expect helpers test one pane or one set
 * of parallel lists on it. The other tests build the test world, spawn cars, tick them until they
 * settle, and then damage panels, throw blocks at windows or drive into the wall. The last one
 * compares a car with a twin stripped of its pane colliders. Log captures turn a warning during
 * load or start into a failure.
 */
#include "app/GameSetup.h"

#include "damage/FarDamage.h"
#include "damage/StvorkaAntiRotate.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/TriangleCracker.h"
#include "painting/WindowsColorData.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarGlass.h"
#include "vehicle/templates/CarLooks.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ob::app {
namespace {

// Seconds per engine tick: the usual Run(60) is 0.9 s and Run(200) is 3 s.
constexpr float Step = 0.015f;

// The game as it starts: every library's components registered, the car templates built on load.
class CarContentTest : public ::testing::Test {
protected:
    Engine engine;

    // Leftover vehicle state is cleared before the modules and the game's components go in;
    // templates and spawns rely on both.
    void SetUp() override {
        ResetVehicleState();
        InstallEngineModules(engine, nullptr);
        RegisterGame(engine);
    }
    // Layer settings outlive the fixture's engine, so they are put back for the next test.
    void TearDown() override { Layers::Reset(); }

    // Takes a number of ticks, not seconds.
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
    }
    // Gives the shared template itself and not a spawned copy, so callers should only read it.
    // Null when the resource does not load.
    static GameObject* Template(const char* name) {
        std::shared_ptr<Prefab> prefab = Resources::Load<Prefab>(CarTemplates::ResourcePath(name));
        return prefab ? prefab->Root() : nullptr;
    }
};

// Compares by pointer with the car's one shared glass material, so a copy of that glass, or a
// renderer with a second slot, does not count as a window.
bool UsesGlass(const MeshRenderer& renderer, const std::string& car) {
    const std::shared_ptr<Material> glass = Resources::Load<Material>(CarLooks::GlassMaterial(car));
    const auto& slots = renderer.GetSharedMaterials();
    return slots.size() == 1 && slots[0] == glass;
}

// An ASSERT in a helper leaves only the helper, so the caller goes on to the next pane; the trace
// names the pane that failed.
void ExpectPaneBreaksIntoShards(GameObject& pane) {
    SCOPED_TRACE(pane.GetName());
    auto* cracker = pane.GetComponent<TriangleCracker>();
    ASSERT_NE(cracker, nullptr) << "every window bursts";
    auto* collider = pane.GetComponent<MeshCollider>();
    ASSERT_NE(collider, nullptr) << "a pane has its own collider";
    EXPECT_TRUE(collider->IsConvex());
    EXPECT_TRUE(collider->IsEnabled());
    EXPECT_FALSE(collider->IsTrigger());
    EXPECT_GE(cracker->Parts.size(), static_cast<size_t>(CarGlass::MinShards));
    EXPECT_LE(cracker->Parts.size(), static_cast<size_t>(CarGlass::MaxShards));
    // Catches a shard listed twice: six entries with one repeated leave five in the set, and the
    // sizes at the end differ.
    std::set<Rigidbody*> distinct;
    for (const Ref<Rigidbody>& part : cracker->Parts) {
        ASSERT_TRUE(part);
        distinct.insert(part.Get());
        GameObject* shard = part->GetGameObject();
        // Shards sit under the pane, switched off, until it bursts; the tests with a thrown block
        // check that they are then active.
        EXPECT_FALSE(shard->ActiveSelf()) << shard->GetName() << " waits inactive";
        EXPECT_EQ(shard->GetTransform()->GetParent(), pane.GetTransform());
        EXPECT_TRUE(shard->CompareTag(CarGlass::NoDentTag));
        EXPECT_GE(part->GetMass(), CarGlass::MinShardMass);
        EXPECT_LE(part->GetMass(), CarGlass::MaxShardMass);
        auto* hull = shard->GetComponent<MeshCollider>();
        ASSERT_NE(hull, nullptr);
        EXPECT_TRUE(hull->IsConvex());
        ASSERT_NE(shard->GetComponent<MeshFilter>(), nullptr);
        EXPECT_TRUE(shard->GetComponent<MeshFilter>()->GetSharedMesh());
    }
    EXPECT_EQ(distinct.size(), cracker->Parts.size());
}

// Front lists: a texture for every renderer, slots inside every renderer's material array.
void ExpectTextureListsLineUp(const std::vector<Ref<Renderer>>& renderers, const std::vector<int32_t>& slots,
                              const std::vector<std::shared_ptr<Texture>>& textures) {
    // Entry i of the textures belongs to renderer i, while the slot list is shared by all the
    // renderers. Slot 1 passes on a renderer with two materials and fails on one with a single
    // material, where it would index past the end.
    ASSERT_FALSE(renderers.empty());
    ASSERT_EQ(textures.size(), renderers.size());
    ASSERT_FALSE(slots.empty());
    for (size_t i = 0; i < renderers.size(); ++i) {
        ASSERT_TRUE(renderers[i]);
        EXPECT_TRUE(textures[i]) << "texture " << i;
        for (int32_t slot : slots) {
            EXPECT_GE(slot, 0);
            EXPECT_LT(static_cast<size_t>(slot), renderers[i]->GetSharedMaterials().size());
        }
    }
}

void ExpectMaterialListsLineUp(const std::vector<Ref<Renderer>>& renderers,
                               const std::vector<std::shared_ptr<Material>>& original,
                               const std::vector<std::shared_ptr<Material>>& broken) {
    // These lists run by material slot, not by renderer: entry j stands for slot j of the first
    // renderer, so all three must have the same length. With two slots, both lists need two
    // entries.
    ASSERT_FALSE(renderers.empty());
    ASSERT_TRUE(renderers[0]);
    const auto& slots = renderers[0]->GetSharedMaterials();
    ASSERT_EQ(original.size(), slots.size());
    ASSERT_EQ(broken.size(), slots.size());
    for (size_t j = 0; j < slots.size(); ++j) {
        EXPECT_EQ(original[j], slots[j]) << "slot " << j << " is restored to what it shows intact";
        ASSERT_TRUE(broken[j]) << "slot " << j;
        EXPECT_NE(broken[j], original[j]);
    }
}

// Every catalogue car, as the game builds it, carries the whole damage content without a single
// error line: breakable glass, two mirrors, window tint, panel looks that line up, and the bus its
// door guards.
TEST_F(CarContentTest, EveryCatalogueCarCarriesItsDamageContentWithoutAnError) {
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        // Made before the template loads, so that what the load logs is caught, and made anew for
        // each car so that a message is reported under its own name.
        test::LogCapture log;
        GameObject* root = Template(name);
        ASSERT_NE(root, nullptr);
        for (const test::LogCapture::Line& line : log.Lines()) {
            // Levels are ordered by severity; anything from Warning up fails and prints its text.
            EXPECT_LT(line.level, LogLevel::Warning) << line.category << ": " << line.message;
        }
        const std::string car = CarTemplates::ResourcePath(name);

        // Glass: every window of the body, the doors' included, bursts into its own shards.
        int panes = 0;
        for (MeshRenderer* renderer : root->GetComponentsInChildren<MeshRenderer>(true)) {
            if (UsesGlass(*renderer, car)) {
                ExpectPaneBreaksIntoShards(*renderer->GetGameObject());
                EXPECT_EQ(renderer->GetSharedMaterials()[0]->GetShaderName(), CarLooks::GlassShader);
                ++panes;
            }
        }
        EXPECT_GE(panes, 4) << "windscreen, two sides and the rear at least";
        ASSERT_NE(root->GetTransform()->Find("Windscreen"), nullptr);
        EXPECT_NE(root->GetTransform()->Find("Windscreen")->GetGameObject()->GetComponent<TriangleCracker>(), nullptr);
        // With the check on each pane above, equal counts mean that no cracker sits on an object
        // without the car's glass.
        EXPECT_EQ(static_cast<int>(root->GetComponentsInChildren<TriangleCracker>(true).size()), panes);

        // Mirrors: two, each its own body on a joint to the car's body, locked once the car starts.
        const std::vector<FarDamage*> mirrors = root->GetComponentsInChildren<FarDamage>(true);
        // The size must hold before the two are compared by index further down.
        ASSERT_EQ(mirrors.size(), 2u);
        for (FarDamage* mirror : mirrors) {
            GameObject* object = mirror->GetGameObject();
            SCOPED_TRACE(object->GetName());
            EXPECT_TRUE(mirror->lockAtStart);
            ASSERT_TRUE(mirror->COM);
            // The centre of mass marker has to be the mirror's own child, so that it moves with
            // the mirror and not with the car.
            EXPECT_EQ(mirror->COM->GetParent(), object->GetTransform());
            auto* body = object->GetComponent<Rigidbody>();
            ASSERT_NE(body, nullptr);
            EXPECT_LE(body->GetMass(), 2.0f);
            auto* joint = object->GetComponent<ConfigurableJoint>();
            ASSERT_NE(joint, nullptr);
            // The joint must hold on to the root's body; joined to anything else the mirror would
            // not follow the car.
            EXPECT_EQ(joint->GetConnectedBody(), root->GetComponent<Rigidbody>());
            EXPECT_NE(object->GetComponent<BoxCollider>(), nullptr);
            EXPECT_EQ(object->GetLayer(), root->GetLayer());
        }
        // Opposite signs of x give a negative product, for example -0.9 times 0.9 is -0.81. Two
        // mirrors on one side give a positive one, and a mirror on the centre line gives zero;
        // both fail.
        EXPECT_LT(mirrors[0]->GetTransform()->GetLocalPosition().x * mirrors[1]->GetTransform()->GetLocalPosition().x,
                  0.0f)
            << "one each side";

        // Window tint, until the car is painted.
        EXPECT_NE(root->GetComponent<WindowsColorData>(), nullptr);

        // The bus's doorway leaves and nothing else carry the door guard and the leaves' tag.
        std::set<std::string> guarded;
        // Names go into a set, so the comparison below does not depend on the order in which the
        // children are found.
        for (StvorkaAntiRotate* guard : root->GetComponentsInChildren<StvorkaAntiRotate>(true)) {
            guarded.insert(guard->GetGameObject()->GetName());
            EXPECT_TRUE(guard->GetGameObject()->CompareTag("DoorBus"));
            EXPECT_NE(guard->GetGameObject()->GetComponent<Tavik_DetachablePart>(), nullptr);
        }
        // Made a string because comparing two char pointers would compare addresses and not the
        // text.
        if (std::string(name) == "Paz32054") {
            EXPECT_EQ(guarded,
                      (std::set<std::string>{"DoorFrontRight", "DoorFrontRight2", "DoorRearRight", "DoorRearRight2"}));
        } else {
            EXPECT_TRUE(guarded.empty());
        }
        // Panel looks.
        for (Tavik_DetachablePart* part : root->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
            GameObject* object = part->GetGameObject();
            SCOPED_TRACE(object->GetName());
            // With start position 0, rfind can match only at the very beginning, so this is a
            // prefix test: BumperFront counts, RearBumper would not.
            const bool bumper = object->GetName().rfind("Bumper", 0) == 0;
            bool carriesWindow = false;
            // Looks at direct children only; a window nested any deeper would not make this a
            // panel with a window.
            for (Transform* child : object->GetTransform()->Children()) {
                carriesWindow = carriesWindow || child->GetGameObject()->GetComponent<TriangleCracker>() != nullptr;
            }
            const auto& textures = part->changerTexture;
            const auto& materials = part->changerMaterials;
            // Unequal flags mean exactly one of them is set: a panel with both ways, or with
            // neither, fails.
            EXPECT_NE(textures.isChangeTexture, materials.ChangerMaterial) << "one way to show damage";
            EXPECT_EQ(materials.ChangerMaterial, carriesWindow) << "a panel with a window swaps materials";
            if (textures.isChangeTexture) {
                ExpectTextureListsLineUp(textures.MeshList, textures.NumbersMat, textures.BrakeTexture);
                ExpectTextureListsLineUp(textures.MeshList, textures.NumbersMat, textures.NormalTexture);
                EXPECT_EQ(textures.MeshList[0]->GetGameObject(), object);
                const int slot = textures.NumbersMat[0];
                // Repair puts the normal texture back, so it has to be the one the untouched panel
                // shows in that same slot.
                EXPECT_EQ(textures.MeshList[0]->GetSharedMaterials()[static_cast<size_t>(slot)]->GetMainTexture(),
                          textures.NormalTexture[0])
                    << "the intact texture is the one it shows";
                EXPECT_NE(textures.BrakeTexture[0], textures.NormalTexture[0]);
            }
            if (materials.ChangerMaterial) {
                ExpectMaterialListsLineUp(materials.MeshList, materials.MaterialOriginal, materials.MaterialBrake);
                EXPECT_EQ(materials.MeshList[0]->GetGameObject(), object);
                // The panel's second set of lists drives its window, so the first renderer there
                // must be a pane with a cracker.
                const auto& window = materials.backsMaterials;
                ASSERT_TRUE(window.BackFaceTexture);
                ExpectMaterialListsLineUp(window.MeshList, window.MaterialOriginal, window.MaterialBrake);
                EXPECT_NE(window.MeshList[0]->GetGameObject()->GetComponent<TriangleCracker>(), nullptr);
                EXPECT_EQ(window.MaterialBrake[0]->GetShaderName(), CarLooks::GlassShader) << "cracked glass";
            }
            // Opening panels show a primer inner side, damaged once they come off.
            const auto& back = textures.backTexture;
            // A bumper has no inner side, so for it this flag must be off and the checks below are
            // skipped.
            EXPECT_EQ(back.BackFaceTexture, !bumper);
            if (back.BackFaceTexture) {
                ExpectTextureListsLineUp(back.MeshList, back.NumbersMat, back.BrakeTexture);
                Renderer* inner = back.MeshList[0].Get();
                EXPECT_EQ(inner->GetTransform()->GetParent(), object->GetTransform());
                const auto panelMesh = object->GetComponent<MeshFilter>()->GetSharedMesh();
                const auto innerMesh = inner->GetGameObject()->GetComponent<MeshFilter>()->GetSharedMesh();
                ASSERT_TRUE(panelMesh && innerMesh);
                // The inner side is the panel's own surface turned round, so it has as many
                // indices and normals as the panel.
                EXPECT_EQ(innerMesh->GetAllIndices().size(), panelMesh->GetAllIndices().size());
                ASSERT_EQ(innerMesh->normals.size(), panelMesh->normals.size());
                ASSERT_FALSE(innerMesh->normals.empty());
                // Unit normals that point opposite ways have a dot product of -1. The first vertex
                // is taken as the sample.
                EXPECT_NEAR(glm::dot(innerMesh->normals[0], panelMesh->normals[0]), -1.0f, 1e-5f) << "faces inwards";
            }
        }
    }
}

// Once a panel is down to its texture point it shows its damage: the bonnet a damaged paint
// texture (tinted, tiled at random), the driver's door damaged paint and a cracked window in the
// car's window tint; its inner side stays primer until it comes off.
TEST_F(CarContentTest, DamagedPanelsShowDamagedPaintAndCrackedTintedGlass) {
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    Run(60);
    const std::string path = CarTemplates::ResourcePath("Sedan");
    auto* tint = car->GetGameObject()->GetComponent<WindowsColorData>();
    ASSERT_NE(tint, nullptr);
    // Set before any damage is done, since the cracked glass is expected to carry this colour when
    // it is swapped in below.
    tint->windowColor = {0.1f, 0.4f, 0.2f, 0.6f};

    auto* hood = car->GetTransform()->Find("Hood")->GetGameObject()->GetComponent<Tavik_DetachablePart>();
    ASSERT_NE(hood, nullptr);
    auto* hoodRenderer = hood->GetGameObject()->GetComponent<MeshRenderer>();
    EXPECT_EQ(hoodRenderer->GetSharedMaterials()[0]->GetMainTexture(),
              Resources::Load<Texture>(CarLooks::PaintTexture(path)));
    // Swaps the bonnet's look directly; its strength is not lowered first, as the door's is
    // further down.
    hood->MaterialBrakeTest();
    // Fetched from the renderer again, because the slot's material may be another object after the
    // swap.
    const std::shared_ptr<Material> dented = hoodRenderer->GetSharedMaterials()[0];
    EXPECT_EQ(dented->GetMainTexture(), hood->changerTexture.BrakeTexture[0]);
    EXPECT_NE(dented->GetMainTexture(), Resources::Load<Texture>(CarLooks::PaintTexture(path)));
    // The scale is random, so only its lower bound can be checked.
    EXPECT_GE(dented->GetTextureScale("_MainTex").x, 1.5f) << "tiled at random";

    auto* door = car->GetTransform()->Find("DoorFrontLeft")->GetGameObject()->GetComponent<Tavik_DetachablePart>();
    ASSERT_NE(door, nullptr);
    auto* doorRenderer = door->GetGameObject()->GetComponent<MeshRenderer>();
    auto* window =
        car->GetTransform()->Find("DoorFrontLeft/WindowFrontLeft")->GetGameObject()->GetComponent<MeshRenderer>();
    EXPECT_EQ(window->GetSharedMaterials()[0], Resources::Load<Material>(CarLooks::GlassMaterial(path)));
    // A damage pass of a panel that swaps materials.
    door->strength = static_cast<float>(door->TexturePoint - 1);
    door->MaterialChange();
    EXPECT_TRUE(door->changerMaterials.tempChangeTexture);
    const std::shared_ptr<Material> paint = doorRenderer->GetSharedMaterials()[0];
    // Compares textures and not materials, because the slot holds a copy and the pointers would
    // differ.
    EXPECT_EQ(paint->GetMainTexture(), door->changerMaterials.MaterialBrake[0]->GetMainTexture())
        << "a copy of a damaged paint";
    EXPECT_NE(paint->GetMainTexture(), Resources::Load<Texture>(CarLooks::PaintTexture(path)));
    const std::shared_ptr<Material> cracked = window->GetSharedMaterials()[0];
    EXPECT_EQ(cracked->GetShaderName(), CarLooks::GlassShader);
    EXPECT_EQ(cracked->GetMainTexture(),
              Resources::Load<Material>(CarLooks::CrackedGlassMaterial(path))->GetMainTexture());
    // The tint was changed on this one car after it spawned, so a match shows the colour comes
    // from the car and not from the shared cracked glass.
    EXPECT_EQ(cracked->GetColor("_BackgroundColor"), tint->windowColor) << "in the car's window tint";
    auto* inner =
        car->GetTransform()->Find("DoorFrontLeft/DoorFrontLeftInside")->GetGameObject()->GetComponent<MeshRenderer>();
    // The door is damaged but still on its hinges, so its inner side must not have changed yet.
    EXPECT_EQ(inner->GetSharedMaterials()[0]->GetMainTexture(), Resources::Load<Texture>(path + "/Primer"));
}

// Every catalogue car starts and settles on the road, its parts set up, without a warning.
TEST_F(CarContentTest, EveryCatalogueCarStartsWithoutAWarning) {
    TestWorld world = TestWorld::Build();
    // Cars stand in a row 12 m apart, at -150, -138, -126 and so on, which leaves room between
    // them as they settle.
    float x = -150.0f;
    // One capture covers the spawning and the settling of all the cars, so a failure shows the
    // message but not the car's name.
    test::LogCapture log;
    for (const char* name : CarTemplates::BuiltInCars) {
        ASSERT_NE(CarTemplates::Spawn(name, world.asphaltStart + Vector3(x, 0.7f, 0.0f)), nullptr) << name;
        x += 12.0f;
    }
    Run(60);
    for (const test::LogCapture::Line& line : log.Lines()) {
        EXPECT_LT(line.level, LogLevel::Warning) << line.category << ": " << line.message;
    }
}

// A bus's door guard probes from a leaf's hinge to a little below its bottom edge: standing on the
// road with its leaves hanging square it finds nothing, a leaf sagging towards the road finds it.
TEST_F(CarContentTest, TheBusDoorGuardsReachTheRoadOnlyBelowTheirLeaves) {
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* bus = CarTemplates::Spawn("Paz32054", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(bus, nullptr);
    // 1.2 s to settle on the wheels; the heights below are measured from the road and would be too
    // large while the bus still drops.
    Run(80);
    const std::vector<StvorkaAntiRotate*> guards = bus->GetGameObject()->GetComponentsInChildren<StvorkaAntiRotate>();
    // One guard for each of the four doorway leaves.
    ASSERT_EQ(guards.size(), 4u);
    for (StvorkaAntiRotate* guard : guards) {
        Transform* leaf = guard->GetTransform();
        SCOPED_TRACE(leaf->GetGameObject()->GetName());
        const Bounds bounds = leaf->GetGameObject()->GetComponent<MeshRenderer>()->GetBounds();
        // Both limits are measured from the hinge. Say it is 2.0 m above the road and the leaf
        // ends 1.7 m below it: a probe of 1.8 m passes, 1.6 m stops short of the leaf's edge, and
        // 2.1 m would find the road with the door hanging square.
        const float hingeHeight = leaf->GetPosition().y - world.asphaltStart.y;
        const float leafBottom = leaf->GetPosition().y - bounds.Min().y;
        EXPECT_GT(guard->raycastDistance, leafBottom) << "reaches below the leaf";
        EXPECT_LT(guard->raycastDistance, hingeHeight) << "not down to the road while the leaf hangs square";
    }
}

// A hit on a window reaches the pane's own collider through the car's body, the cabin's collider
// over it notwithstanding, and bursts it into free shards: a heavy block thrown at the driver's
// door window.
TEST_F(CarContentTest, AHardHitOnADoorWindowBurstsItIntoShards) {
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    Run(60);
    Transform* window = car->GetTransform()->Find("DoorFrontLeft/WindowFrontLeft");
    ASSERT_NE(window, nullptr);
    auto* cracker = window->GetGameObject()->GetComponent<TriangleCracker>();
    ASSERT_NE(cracker, nullptr);
    // Copied before the hit, because the cracker may go together with its pane while the shards
    // live on.
    std::vector<Ref<Rigidbody>> shards = cracker->Parts;
    // The pane may be destroyed or only switched off when it bursts; the reference lets the loop
    // and the check accept either.
    Ref<GameObject> pane(window->GetGameObject());
    const Bounds bounds = window->GetGameObject()->GetComponent<MeshCollider>()->GetBounds();

    GameObject* block = GameObject::Create("Block");
    // The block starts 1.5 m out from the driver's side and flies along +x. At 12 m/s it covers
    // 0.18 m a tick, so it needs about 8 ticks to arrive and the 40 allowed are ample.
    block->GetTransform()->SetPosition(bounds.center + Vector3(-1.5f, 0.0f, 0.0f));
    block->AddComponent<BoxCollider>()->SetSize({0.3f, 0.3f, 0.3f});
    auto* body = block->AddComponent<Rigidbody>();
    body->SetMass(200.0f);
    // Without gravity the block stays at the height of the window it is aimed at.
    body->SetUseGravity(false);
    body->SetVelocity({12.0f, 0.0f, 0.0f});
    for (int i = 0; i < 40 && pane && pane->ActiveSelf(); ++i) {
        engine.Tick(Step);
    }
    EXPECT_TRUE(!pane || !pane->ActiveSelf()) << "the pane went";
    ASSERT_FALSE(shards.empty());
    for (const Ref<Rigidbody>& shard : shards) {
        ASSERT_TRUE(shard);
        EXPECT_TRUE(shard->GetGameObject()->ActiveSelf());
        // No parent any more: a shard still under the door would be carried along by the car.
        EXPECT_EQ(shard->GetTransform()->GetParent(), nullptr) << "loose in the world";
    }
    // The car keeps its other panes.
    EXPECT_NE(car->GetTransform()->Find("Windscreen"), nullptr);
}

// A saloon's cabin collider is a box over most of its sloping windscreen: a heavy block thrown at
// the cabin's front above the bonnet meets the box's face, and the windscreen just inside it bursts.
TEST_F(CarContentTest, AHitOnTheCabinsFrontBurstsTheWindscreenBehindIt) {
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    Run(60);
    Transform* windscreen = car->GetTransform()->Find("Windscreen");
    ASSERT_NE(windscreen, nullptr);
    // As in the door test, the list is copied while the windscreen still exists.
    std::vector<Ref<Rigidbody>> shards = windscreen->GetGameObject()->GetComponent<TriangleCracker>()->Parts;
    Ref<GameObject> pane(windscreen->GetGameObject());
    GameObject* block = GameObject::Create("Block");
    // Given in the car's own space, 2.5 m ahead of its origin and 0.78 m up, so the aim holds
    // however the car has settled.
    block->GetTransform()->SetPosition(car->GetTransform()->TransformPoint({0.0f, 0.78f, 2.5f}));
    block->AddComponent<BoxCollider>()->SetSize({0.6f, 0.25f, 0.3f});
    auto* body = block->AddComponent<Rigidbody>();
    body->SetMass(200.0f);
    body->SetUseGravity(false);
    // Against the car's forward direction, so the block flies from the front towards the cabin.
    body->SetVelocity(car->GetTransform()->Forward() * -12.0f);
    for (int i = 0; i < 40 && pane && pane->ActiveSelf(); ++i) {
        engine.Tick(Step);
    }
    EXPECT_TRUE(!pane || !pane->ActiveSelf()) << "the windscreen burst";
    for (const Ref<Rigidbody>& shard : shards) {
        ASSERT_TRUE(shard);
        EXPECT_TRUE(shard->GetGameObject()->ActiveSelf());
    }
}

// Contacts the pane's own collider meets, for the wall-crash test below.
class PaneContacts : public Behaviour {
    OB_COMPONENT(PaneContacts)
public:
    // Enter and stay both count, so the number grows with every callback of a lasting touch and is
    // not a number of separate hits. The test only asks whether it is above zero.
    void OnCollisionEnter(const Collision& collision) override { Note(collision); }
    void OnCollisionStay(const Collision& collision) override { Note(collision); }
    int contacts = 0;

private:
    void Note(const Collision& collision) {
        // A pane shares the car's body, so a contact may belong to another of its colliders; only
        // those met by this object's own collider are counted.
        if (collision.thisCollider != nullptr && collision.thisCollider->GetGameObject() == GetGameObject()) {
            ++contacts;
        }
    }
};

// Head-on into the wall at 70 km/h, a cab-forward van's windscreen meets the wall itself: the pane's
// collider is where the glass is, not buried in the cabin's. (A car with a bonnet stops with the
// wall more than a metre ahead of its windscreen.)
TEST_F(CarContentTest, AWallCrashAt70ReachesACabForwardWindscreen) {
    TestWorld world = TestWorld::Build();
    for (const char* name : {"Uaz3962Ambulance"}) {
        SCOPED_TRACE(name);
        // The van starts 14 m short of the wall's face, 0.7 m above the road.
        Tavik_CarControllerV3* car =
            CarTemplates::Spawn(name, world.wallFace - Vector3(0.0f, 0.0f, 14.0f) + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        Run(60);
        Transform* windscreen = car->GetTransform()->Find("Windscreen");
        ASSERT_NE(windscreen, nullptr);
        auto* probe = windscreen->GetGameObject()->AddComponent<PaneContacts>();
        Transform* root = car->GetTransform();
        // The first damage marks the impact. The 400 ticks, 6 s, are only a stop in case the van
        // never arrives.
        for (int i = 0; i < 400 && car->allDamage == 0.0f; ++i) {
            // Speed is renewed only while the origin is more than 3.5 m from the wall; nearer than
            // that the van runs free, so the crash itself is not forced. 70 / 3.6 is 19.4 m/s,
            // about 0.29 m a tick, so the 10.5 m of held speed take some 36 ticks.
            if (world.wallFace.z - root->GetPosition().z > 3.5f) {
                car->rigid->SetVelocity(root->Forward() * (70.0f / 3.6f));
                // Cancels any turning, so that the van meets the wall head-on.
                car->rigid->SetAngularVelocity(Vector3(0.0f));
            }
            engine.Tick(Step);
        }
        ASSERT_GT(car->allDamage, 0.0f) << "the car hit the wall";
        Ref<PaneContacts> alive(probe);
        // The bodywork may take damage before the glass gets there, so the pane has another 20
        // ticks, 0.3 s, to touch.
        for (int i = 0; i < 20 && alive && alive->contacts == 0; ++i) {
            engine.Tick(Step);
        }
        // A pane that burst takes its probe with it, so a reference that has gone empty counts as
        // a hit too.
        EXPECT_TRUE(!alive || alive->contacts > 0) << "the windscreen met the wall (or burst)";
        // Clears the place in front of the wall for the next name in the list.
        DestroyImmediate(car->GetGameObject());
    }
}

// The panes ride in the car's body for their contacts only: an intact car weighs, turns and drives
// exactly as the same car without them.
TEST_F(CarContentTest, ThePanesLeaveAnIntactCarsDrivingAsItWas) {
    TestWorld world = TestWorld::Build();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(-20.0f, 0.7f, 0.0f));
    Tavik_CarControllerV3* bare = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(20.0f, 0.7f, 0.0f));
    ASSERT_TRUE(car && bare);
    // Only the colliders go; the panes and their crackers stay, so the two cars differ in nothing
    // else. They are removed at once, before the first tick.
    for (TriangleCracker* pane : bare->GetGameObject()->GetComponentsInChildren<TriangleCracker>(true)) {
        DestroyImmediate(pane->GetGameObject()->GetComponent<MeshCollider>());
    }
    // One tick lets both cars wake and set up their bodies before these are compared.
    Run(1);
    // Exact equality on purpose: a pane that added even a little to mass, inertia or centre of
    // mass would show here.
    EXPECT_EQ(car->rigid->GetMass(), bare->rigid->GetMass());
    EXPECT_EQ(car->rigid->GetInertiaTensor(), bare->rigid->GetInertiaTensor());
    EXPECT_EQ(car->rigid->GetInertiaTensorRotation(), bare->rigid->GetInertiaTensorRotation());
    EXPECT_EQ(car->rigid->GetCenterOfMass(), bare->rigid->GetCenterOfMass());
    // Both get the same push along their own forward direction, 20 m/s, and then roll for 3 s.
    for (Tavik_CarControllerV3* c : {car, bare}) {
        c->rigid->SetVelocity(c->GetTransform()->Forward() * 20.0f);
    }
    Run(200);
    // The cars started at x -20 and +20, so the first one's position is moved by 40 m before the
    // two are compared.
    const Vector3 offset(40.0f, 0.0f, 0.0f);
    // A millimetre of drift is allowed after the drive, where the body values above had to match
    // exactly.
    EXPECT_LT(Vec3::Distance(car->GetTransform()->GetPosition() + offset, bare->GetTransform()->GetPosition()), 1e-3f);
    EXPECT_LT(Vec3::Distance(car->rigid->GetVelocity(), bare->rigid->GetVelocity()), 1e-3f);
}

} // namespace
} // namespace ob::app
