/*
 * Checks the built-in map as a loaded scene: its objects, road surfaces, layers, collider
 * overlaps, crash dummies and the control mode it is entered with. LoadedMap resets the globals in
 * its constructor and loads the map in SetUp. The derived fixtures use the gap between the two,
 * storing preferences or registering resources first and then calling LoadedMap::SetUp, so the map
 * is built with them in place. Most geometry checks cast rays straight down or compare shared
 * materials by pointer, and ignore colliders that belong to a rigidbody, since the spawner may
 * have placed a car.
 */
#include "content/OblimarMap.h"
#include "content/ContentSetup.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/GoMenu.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "menus/MenuInGame.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Canvas.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/InGameCheckKeyboard.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ob::Vector3;

constexpr double Frame = 1.0 / 60.0;

// The map loaded the way Play loads it: in the background, held at 90 %, then activated.
struct LoadedMap : ::testing::Test {
    // The resets belong here and not in SetUp: a derived SetUp stores its preferences before
    // calling the base, and a reset there would erase them.
    LoadedMap() {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
    }
    void SetUp() override {
        ob::Physics::World();
        // The vehicle content the game registers, so the spawner has its car to place.
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);
        std::shared_ptr<ob::AsyncOperation> load = engine.Scenes().LoadSceneAsync(OblimarMap::SceneName);
        ASSERT_NE(load, nullptr);
        // Set before the first tick, so that the scene cannot activate while the loop is still
        // sampling its progress.
        load->SetAllowSceneActivation(false);
        // Progress is noted before each tick, so the values show every stage short of 0.9. The
        // limit of 30 ticks ends the loop if the load stalls.
        for (int i = 0; i < 30 && load->Progress() < 0.9f; ++i) {
            progress.push_back(load->Progress());
            engine.Tick(Frame);
        }
        load->SetAllowSceneActivation(true);
        // A few frames for the activated objects to wake and start before a test looks at them.
        for (int i = 0; i < 3; ++i) {
            engine.Tick(Frame);
        }
    }
    // The engine is a member and is destroyed only after this, so the scene is still alive while
    // the services are removed.
    void TearDown() override {
        GameplayVehicleServices::Install(nullptr);
        ob::Prefs::Reset();
    }

    // The first static collider below `from` (a car standing there is looked through).
    static ob::RaycastHit Below(const Vector3& from, float reach = 60.0f) {
        // Takes the first hit without a rigidbody in the order RaycastAll gives them. With nothing
        // below, the failure is recorded but the test goes on with an empty hit, which IsGround
        // answers with false.
        for (const ob::RaycastHit& hit : ob::Physics::RaycastAll(from, {0.0f, -1.0f, 0.0f}, reach)) {
            if (!hit.rigidbody) {
                return hit;
            }
        }
        ADD_FAILURE() << "no ground below " << from.x << ", " << from.z;
        return {};
    }
    static bool IsGround(const ob::RaycastHit& hit, const char* ground) {
        return hit.collider && hit.collider->GetSharedMaterial() == Tavik_GroundMaterials::Material(ground);
    }

    ob::Engine engine;
    std::vector<float> progress;
};

TEST_F(LoadedMap, BuildsInStepsWithTheGameplayObjects) {
    EXPECT_EQ(engine.Scenes().GetActiveScene()->GetName(), "OblimarMap");
    // A map built in a single step would jump from 0 to 0.9 and leave no value in between.
    EXPECT_GE(std::count_if(progress.begin(), progress.end(), [](float p) { return p > 0.0f && p < 0.9f; }), 2)
        << "the load reports progress while the map builds";

    ob::GameObject* controller = ob::GameObject::FindWithTag("GameController");
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(controller->GetComponent<GoMenu>(), nullptr);
    EXPECT_NE(controller->GetComponent<MenuInGame>(), nullptr);
    EXPECT_TRUE(GameState::Scene().IsGameplay) << "the bootstrap has woken";

    ob::GameObject* spawn = ob::GameObject::Find("spawn_point");
    ASSERT_NE(spawn, nullptr);
    EXPECT_NE(ob::FindObjectOfType<Tavik_Camera>(), nullptr);
    EXPECT_NE(ob::FindObjectOfType<ob::Canvas>(), nullptr);

    ob::Light* sun = ob::FindObjectOfType<ob::Light>();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->type, ob::LightType::Directional);
    EXPECT_NE(sun->shadows, ob::LightShadows::None);

    // Static geometry is merged by material: a dozen meshes draw the whole map (a spawned car brings
    // its own, not counted here).
    int mapRenderers = 0;
    // Looks only at components on the root objects themselves. More than 16 would suggest that
    // pieces are no longer merged by material, fewer than 8 that surfaces are absent.
    for (ob::GameObject* root : engine.Scenes().GetActiveScene()->GetRootGameObjects()) {
        mapRenderers += root->GetComponent<ob::MeshRenderer>() != nullptr ? 1 : 0;
    }
    EXPECT_GE(mapRenderers, 8);
    EXPECT_LE(mapRenderers, 16);
}

TEST_F(LoadedMap, TheStraightAheadOfTheSpawnIsClearAsphalt) {
    ob::GameObject* spawn = ob::GameObject::Find("spawn_point");
    ASSERT_NE(spawn, nullptr);
    const Vector3 start = spawn->GetTransform()->GetPosition();
    const Vector3 forward = spawn->GetTransform()->Forward();
    // A cosine of 0.999 allows about 2.6 degrees off the z axis.
    EXPECT_GT(ob::Vec3::Dot(forward, {0.0f, 0.0f, 1.0f}), 0.999f) << "facing along the straight";

    // The short reach of 5 m makes a spawn point floating high above the road fail here.
    ob::RaycastHit under = Below(start, 5.0f);
    EXPECT_TRUE(IsGround(under, "Asphalt"));
    EXPECT_GT(start.y - under.point.y, 0.2f) << "the car is placed above the road, not in it";
    EXPECT_LT(start.y - under.point.y, 1.5f);

    // Asphalt at road height for 400 m and more, in both lanes.
    for (float along = 0.0f; along <= 480.0f; along += 10.0f) {
        // Lanes are plain x positions, as the straight is centred on x = 0. Steps of 10 m from 0
        // to 480 give 49 places, so 98 rays.
        for (float lane : {-3.0f, 3.0f}) {
            SCOPED_TRACE(along);
            ob::RaycastHit hit = Below({lane, 30.0f, start.z + along});
            EXPECT_TRUE(IsGround(hit, "Asphalt")) << (hit.collider ? hit.collider->GetName() : "nothing");
            EXPECT_NEAR(hit.point.y, OblimarMap::SurfaceHeight, 0.01f);
        }
    }
    // Nothing stands on it: a ray at bumper height meets only a car (a body), if the spawner placed one.
    for (float height : {0.5f, 1.5f}) {
        // The heights are added to the spawn point, which itself lies 0.2 to 1.5 m above the road,
        // so the lower ray runs 0.7 to 2 m above the asphalt and the upper one 1.7 to 3 m.
        for (const ob::RaycastHit& hit :
             ob::Physics::RaycastAll(start + Vector3(0.0f, height, 0.0f), forward, 480.0f)) {
            EXPECT_TRUE(hit.rigidbody) << "an obstacle on the straight: " << hit.collider->GetName() << " at "
                                       << hit.point.z;
        }
    }
}

TEST_F(LoadedMap, SurfacesCarryTheirGroundMaterials) {
    // Only x and z of the place select the spot; the ray starts 30 m above it. minHeight is a
    // lower bound: 11 proves that the hill rises, and -0.01 lets the grass lie a centimetre below
    // zero.
    struct Probe {
        Vector3 at;
        const char* ground;
        float minHeight;
    };
    for (const Probe& probe : std::vector<Probe>{
             {{-90.0f, 0.0f, -110.0f}, "Sand", 0.0f},
             {{100.0f, 0.0f, 130.0f}, "Sand", 0.0f},
             {{-400.0f, 0.0f, 400.0f}, "Grass", -0.01f},
             {{-180.0f, 0.0f, 130.0f}, "Grass", 11.0f}, // the top of the hill
             {{200.0f, 0.0f, 100.0f}, "Asphalt", 0.0f}, // the back straight
             {{-150.0f, 0.0f, 0.0f}, "Asphalt", 0.0f},  // the crossing road
         }) {
        SCOPED_TRACE(probe.ground);
        ob::RaycastHit hit = Below(probe.at + Vector3(0.0f, 30.0f, 0.0f));
        EXPECT_TRUE(IsGround(hit, probe.ground)) << (hit.collider ? hit.collider->GetName() : "nothing");
        EXPECT_GE(hit.point.y, probe.minHeight);
    }
}

// The bus door guard casts against the ground layer alone: everything a car drives on lies there,
// nothing it crashes into does.
TEST_F(LoadedMap, DrivableSurfacesLieOnTheGroundLayerAndObstaclesDoNot) {
    int ground = 0;
    int obstacles = 0;
    for (ob::Collider* collider : ob::FindObjectsOfType<ob::Collider>()) {
        // Bodies such as a spawned car, and triggers, are neither road nor obstacle.
        if (collider->GetAttachedRigidbody() != nullptr || collider->IsTrigger()) {
            continue;
        }
        // The null check comes first so that a collider without a material cannot match a lookup
        // that yields null; it counts as an obstacle.
        const bool drivable = collider->GetSharedMaterial() != nullptr &&
                              (collider->GetSharedMaterial() == Tavik_GroundMaterials::Material("Asphalt") ||
                               collider->GetSharedMaterial() == Tavik_GroundMaterials::Material("Grass") ||
                               collider->GetSharedMaterial() == Tavik_GroundMaterials::Material("Sand"));
        SCOPED_TRACE(collider->GetName());
        EXPECT_EQ(collider->GetGameObject()->GetLayer(), drivable ? OblimarMap::GroundLayer : 0);
        ++(drivable ? ground : obstacles);
    }
    // The minimum counts keep the loop from passing on a map with hardly any colliders.
    EXPECT_GT(ground, 50);
    EXPECT_GT(obstacles, 10);
    // The straight ahead of the spawn point answers on the ground layer alone.
    ob::RaycastHit hit;
    // The ray starts 2 m up and reaches 5 m, and the mask lets it meet nothing but the ground
    // layer.
    EXPECT_TRUE(ob::Physics::Raycast(OblimarMap::StraightStart + Vector3(0.0f, 2.0f, 0.0f), {0.0f, -1.0f, 0.0f}, hit,
                                     5.0f, ob::LayerMask::Of(OblimarMap::GroundLayer)));
}

TEST_F(LoadedMap, NoTwoStaticCollidersOverlap) {
    std::vector<ob::Collider*> statics;
    for (ob::Collider* collider : ob::FindObjectsOfType<ob::Collider>()) {
        if (collider->GetAttachedRigidbody() == nullptr && !collider->IsTrigger()) {
            statics.push_back(collider);
        }
    }
    // With few colliders the pair loop below would prove little.
    ASSERT_GT(statics.size(), 100u);
    // Surfaces laid on one another touch; a few millimetres is the solver's business, more is a
    // build mistake that makes cars jitter or hit hidden edges.
    constexpr float Tolerance = 0.01f;
    int checked = 0;
    for (size_t i = 0; i < statics.size(); ++i) {
        // Starting at i + 1 visits each pair once and never pairs a collider with itself; 100
        // colliders make 4950 pairs.
        for (size_t j = i + 1; j < statics.size(); ++j) {
            ob::Collider& a = *statics[i];
            ob::Collider& b = *statics[j];
            ob::Bounds ba = a.GetBounds();
            ob::Bounds bb = b.GetBounds();
            // A cheap rejection before the exact test: boxes more than 1 cm apart on any axis
            // cannot overlap. If one ends at x = 5.00 and the other starts at 5.02, then 5.00 <
            // 5.01 and the pair is skipped; a start at 5.005 is still compared.
            if (glm::any(glm::lessThan(ba.Max(), bb.Min() - Tolerance)) ||
                glm::any(glm::lessThan(bb.Max(), ba.Min() - Tolerance))) {
                continue;
            }
            Vector3 direction;
            float depth = 0.0f;
            ob::Transform* ta = a.GetTransform();
            ob::Transform* tb = b.GetTransform();
            // Bounds are axis-aligned and may overlap where rotated shapes do not, so the real
            // shapes decide, and only a depth above the tolerance fails.
            if (ob::Physics::ComputePenetration(a, ta->GetPosition(), ta->GetRotation(), b, tb->GetPosition(),
                                                tb->GetRotation(), direction, depth)) {
                EXPECT_LE(depth, Tolerance)
                    << a.GetName() << " at " << ta->GetPosition().x << ", " << ta->GetPosition().z << " and "
                    << b.GetName() << " at " << tb->GetPosition().x << ", " << tb->GetPosition().z;
            }
            // Counts only pairs that got past the bounds check, so the final expectation shows
            // that the exact test really ran.
            ++checked;
        }
    }
    EXPECT_GT(checked, 100) << "neighbours were compared";
}

// A stand-in for the crash-test dummy template: a capsule standing on its origin.
struct LoadedWithDummies : LoadedMap {
    void SetUp() override {
        // Registered before the base SetUp, because the map looks for the template while it is
        // being built.
        ob::Resources::Register<ob::Prefab>(OblimarMap::CrashTestDummyPath, [] {
            auto prefab = std::make_shared<ob::Prefab>("CrashTestDummy");
            auto* capsule = prefab->Root()->AddComponent<ob::CapsuleCollider>();
            // Half of 1.75 is 0.875, so a centre at that height puts the capsule's lowest point at
            // the prefab's origin.
            capsule->SetHeight(1.75f);
            capsule->SetRadius(0.2f);
            capsule->SetCenter({0.0f, 0.875f, 0.0f});
            return prefab;
        });
        LoadedMap::SetUp();
    }
    // The registered template is global and has to go, or the test for a map without dummies could
    // find it.
    void TearDown() override {
        LoadedMap::TearDown();
        ob::Resources::Reset();
    }
};

TEST_F(LoadedWithDummies, DummiesStandOnTheGroundBeforeTheWallFacingTheStraight) {
    ob::GameObject* group = ob::GameObject::Find("CrashDummies");
    ASSERT_NE(group, nullptr);
    ob::Transform* t = group->GetTransform();
    ASSERT_EQ(t->ChildCount(), 5);
    for (int i = 0; i < t->ChildCount(); ++i) {
        ob::Transform* dummy = t->GetChild(i);
        const Vector3 at = dummy->GetPosition();
        SCOPED_TRACE(at.x);
        // The ray starts 1 m above the soles, inside the dummy's own capsule; the layer check
        // confirms that the ground answered and not the dummy.
        const ob::RaycastHit ground = Below(at + Vector3(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(ground.collider->GetGameObject()->GetLayer(), OblimarMap::GroundLayer);
        // Together with the next line this allows a gap above zero and up to 5 cm: standing close
        // to the ground, never sunk into it.
        EXPECT_NEAR(at.y, ground.point.y, 0.05f) << "soles on the ground";
        EXPECT_GT(at.y, ground.point.y);
        // The straight runs towards +z, so facing -z means looking at the oncoming cars.
        EXPECT_LT(glm::length(dummy->Forward() - Vector3(0.0f, 0.0f, -1.0f)), 1e-3f);
        EXPECT_LT(glm::length(dummy->Up() - Vector3(0.0f, 1.0f, 0.0f)), 1e-3f);
        // Before the wall across the straight, in the cars' way.
        EXPECT_GT(at.z, 290.0f);
        EXPECT_LT(at.z, 300.0f);
        EXPECT_LT(std::fabs(at.x), 10.0f);
    }
}

// The parent object is built either way; only its children depend on the template.
TEST_F(LoadedMap, WithoutTheDummyTemplateTheMapHasNoDummies) {
    ob::GameObject* group = ob::GameObject::Find("CrashDummies");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetTransform()->ChildCount(), 0);
}

// A stand-in for the free camera's manager, which the environment library registers under this name.
struct StandInFreeCam final : FreeCamManagerBase {
    OB_COMPONENT(StandInFreeCam)
    void EnableFreeCam() override { Enable = true; }
    void DisableFreeCam() override { Enable = false; }
};

struct LoadedWithCarPicking : LoadedMap {
    void SetUp() override {
        // Must precede the load, since the map can only add the component by a name that is
        // already registered.
        ob::ComponentRegistry::Register<StandInFreeCam>("FreeCamManager");
        LoadedMap::SetUp();
    }
};

// The occupant panel picks cars through the free camera's manager; the vehicle camera, which looks
// for it beside the scene manager, must not take it for a free camera that is not there yet.
TEST_F(LoadedWithCarPicking, TheOccupantPanelsCarPickingStandsApartFromTheSceneManager) {
    auto* picking = ob::FindObjectOfType<FreeCamManagerBase>(true);
    ASSERT_NE(picking, nullptr);
    EXPECT_EQ(picking->GetGameObject()->GetName(), "Car Picking");
    const auto* manager = ob::FindObjectOfType<Tavik_SceneManager>(true);
    ASSERT_NE(manager, nullptr);
    // The lookup is by base class, so any kind of free camera manager on the scene manager's
    // object would fail this.
    EXPECT_EQ(manager->GetGameObject()->GetComponent<FreeCamManagerBase>(), nullptr);
}

// The stored control mode reaches the car settings through the installed services.
struct LoadedWithJoystick : LoadedMap {
    void SetUp() override {
        ob::Prefs::SetInt("DRP_Controls", 1);
        LoadedMap::SetUp();
    }
};

// Follows the stored 1 along its way: first the game's own setting, then the car settings, which
// need both the joystick and the mobile controller type.
TEST_F(LoadedWithJoystick, TheStoredControlModeReachesTheCarSettings) {
    EXPECT_EQ(GameState::Settings().Controls, Data::Control::Joystick);
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->mobileController, Tavik_Settings::MobileController::Joystick);
    EXPECT_EQ(settings->controllerType, Tavik_Settings::ControllerType::Mobile);
}

// A computer whose keyboard a test can unplug.
struct UnpluggableKeyboard final : ob::DevicePlatform {
    std::vector<std::string> names{"Keyboard", "Mouse"};
    // Returns the current list on each call, so a test unplugs the keyboard simply by changing
    // names.
    std::vector<std::string> InputDeviceNames() override { return names; }
};

// The map entered with keyboard controls stored.
struct LoadedWithKeyboard : LoadedMap {
    // The device goes in before the map loads, so the keyboard is already present when the stored
    // mode 4, keyboard control, takes effect. The raw pointer stays usable until TearDown replaces
    // the platform.
    void SetUp() override {
        auto device = std::make_unique<UnpluggableKeyboard>();
        computer = device.get();
        ob::DevicePlatform::Install(std::move(device));
        InputManager::Reset();
        ob::Prefs::SetInt("DRP_Controls", 4);
        LoadedMap::SetUp();
    }
    void TearDown() override {
        LoadedMap::TearDown();
        ob::DevicePlatform::Install(nullptr);
        InputManager::Reset();
    }
    void Run(double seconds) {
        // The 1e-9 absorbs the rounding error of the summed steps, which could otherwise add a
        // tick: 0.3 s gives 18 ticks and Run(Frame) exactly one.
        for (double t = 0.0; t + 1e-9 < seconds; t += Frame) {
            engine.Tick(Frame);
        }
    }

    UnpluggableKeyboard* computer = nullptr;
};

// With the preferences cleared the map starts in a mode other than keyboard, and the watch has to
// be gone by the end of SetUp.
TEST_F(LoadedMap, WithTouchControlsTheKeyboardWatchRemovesItself) {
    EXPECT_NE(GameState::Settings().Controls, Data::Control::Keyboard);
    EXPECT_EQ(ob::FindObjectOfType<InGameCheckKeyboard>(), nullptr);
}

TEST_F(LoadedWithKeyboard, ARightClickFreesTheLockedMouse) {
    ASSERT_EQ(GameState::Settings().Controls, Data::Control::Keyboard);
    ASSERT_NE(ob::FindObjectOfType<InGameCheckKeyboard>(), nullptr) << "the map carries the keyboard watch";
    Run(0.3);
    // As the camera drag area's right click does.
    InputManager::LockMouse(true, true);
    Run(0.3);
    ASSERT_TRUE(GameState::Scene().MouseLocked);
    // Press and release each get a tick of their own; sent within one frame, the click might not
    // be noticed.
    ob::Input::InjectMouseButton(1, true);
    Run(Frame);
    ob::Input::InjectMouseButton(1, false);
    Run(Frame);
    EXPECT_FALSE(GameState::Scene().MouseLocked) << "Escape is not the only way out";
    EXPECT_EQ(ob::Input::GetCursorLockState(), ob::CursorLockMode::None);
}

TEST_F(LoadedWithKeyboard, AnUnpluggedKeyboardFallsBackToTouchWithinFiveSecondsEvenWhilePaused) {
    Run(1.0);
    // At scale 0 game time stands still while the engine goes on ticking, so the watch has to
    // count unscaled time to notice the loss.
    ob::Time::SetTimeScale(0.0f);
    computer->names = {"Mouse"};
    // 5.05 s is 303 ticks, just past the five second limit.
    Run(5.05);
    // Restored before the checks, because a failing ASSERT returns at once and would leave time
    // stopped for the tests that follow.
    ob::Time::SetTimeScale(1.0f);
    EXPECT_EQ(GameState::Settings().Controls, Data::Control::Buttons);
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->controllerType, Tavik_Settings::ControllerType::Mobile);
    // The default of -1 tells a stored 0, the touch buttons, from a key that was never written.
    EXPECT_EQ(ob::Prefs::GetInt("DRP_Controls", -1), 0);
    Run(0.1);
    EXPECT_EQ(ob::FindObjectOfType<InGameCheckKeyboard>(), nullptr) << "out of keyboard mode it goes";
}

} // namespace
