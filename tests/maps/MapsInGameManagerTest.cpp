/*
 * Loads maps into a running engine and checks what the preparer makes of them from their object
 * names: lists, components, spawn point, car, water surfaces and global settings. The fixture
 * builds a menu whose scene creates the preparer, then registers a map, from an in-code document
 * or a sample's files, loads it and ticks frames until it is active. Tests read the preparer's
 * public members and look objects up by name. The preparer lives in the persistent scene, so one
 * instance carries over between maps, and what a map leaves behind in it matters to the next one.
 */
#include "maps/MapsInGameManager.h"

#include "content/ContentSetup.h"
#include "content/MapPreparation.h"
#include "content/OblimarLogic.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "environment/EnvironmentSetup.h"
#include "environment/RespawnCol.h"
#include "maps/ParticleMove.h"
#include "maps/ReverbCollider.h"
#include "maps/checkpointCollider.h"
#include "menus/MenuInGame.h"
#include "occupants/OccupantsSetup.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderAssets.h"
#include "platform/render/RenderSettings.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include "support/LogCapture.h"
#include "support/PlayerCar.h"
#include "support/TempDir.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using ob::test::TempDir;

constexpr double Frame = 1.0 / 60.0;

// One object of a map's Scene document.
struct MapObject {
    std::string name;
    std::vector<json> components = {};
    int parent = 0; // index + 1 of an earlier object, 0 at the root
    // Relative to the parent: under "lakes" at x 5, a child with x 1 stands at x 6 in the world.
    ob::Vector3 position{0.0f};
    bool active = true;
};

// The JSON library turns a braced list into an object when each element is a pair that starts with
// a string, hence the nested braces; the three sizes become an array.
json Box(bool trigger = false) {
    return {{"type", "BoxCollider"}, {"fields", {{"size", {4.0, 1.0, 4.0}}, {"isTrigger", trigger}}}};
}
json CameraComponent() { return {{"type", "Camera"}}; }
json Audio() { return {{"type", "AudioSource"}}; }

// The menu with the game's map preparer, and map scenes made from Scene documents the way a
// downloaded map's bundle is registered.
struct PreparedMap : ::testing::Test {
    // GoogleTest makes a new fixture, and with it a new engine, for each test, but vehicle
    // singletons, game state and stored preferences live outside it. They are put back here,
    // before SetUp registers content and loads the menu.
    PreparedMap() {
        ResetVehicleState();
        Tavik_DemoVehicles::ResetInstance();
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::SetInt("DRP_Controls", 4);
    }
    // Component types are registered before a scene is loaded, because a Scene document names them
    // by text such as "BoxCollider".
    void SetUp() override {
        ob::Physics::World();
        ob::Physics::RegisterComponents();
        ob::Render::RegisterComponents();
        ob::Audio::RegisterComponents();
        RegisterDamageComponents();
        RegisterEnvironmentComponents();
        RegisterOccupantComponents();
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        Content::Register(engine);
        // This builder runs again whenever the menu is entered, so a later return creates a second
        // preparer beside the persistent one, which then has to remove itself.
        engine.Scenes().RegisterScene("menu", [](ob::Scene& scene) {
            scene.CreateGameObject("Menu");
            MapPreparation::AddToMenu(scene);
        });
        ob::Input::SetScreenSize({1280.0f, 720.0f});
        Enter("menu");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a body starts with a
        // preparer in place.
        ASSERT_NE(Preparer(), nullptr);
    }
    // Runs while the engine still exists, since members are destroyed after it. Gravity is reset
    // because an object name such as "setGravity_-1,62" changes it globally.
    void TearDown() override {
        GameplayVehicleServices::Install(nullptr);
        ob::Physics::SetGravity({0.0f, -9.81f, 0.0f});
        Tavik_DemoVehicles::ResetInstance();
        ResetVehicleState();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    // Loads a scene and ticks until it is active. A failed check here leaves this helper and not
    // the calling test, which goes on with whatever scene is active.
    void Enter(const std::string& scene) {
        // The handle is compared rather than the name, because going from menu to menu keeps the
        // name while the scene is a new one.
        const int handle = engine.Scenes().GetActiveScene()->GetHandle();
        engine.Scenes().LoadScene(scene);
        // Loading finishes during later ticks. The limit of 60 frames, one simulated second, keeps
        // a scene that does not arrive from hanging the run.
        for (int i = 0; i < 60 && engine.Scenes().GetActiveScene()->GetHandle() == handle; ++i) {
            Frames(1);
        }
        // The preparation's deferred destructions and the template's first frame.
        Frames(3);
        ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), scene);
    }
    // Registers a map scene of these objects under `name` and enters it.
    void EnterMap(const std::string& name, const std::vector<MapObject>& objects) {
        // The scene is known by the file name in this path: "Assets/Maps/Course.scene" is entered
        // as "Course".
        json document{{"format", "OblimarScene"}, {"version", 1}, {"scenes", {"Assets/Maps/" + name + ".scene"}}};
        json list = json::array();
        // Objects are numbered from 1 and components from 1000, so the two ranges stay apart up to
        // 999 objects.
        int nextId = 1000;
        for (size_t i = 0; i < objects.size(); ++i) {
            const MapObject& o = objects[i];
            json entry{{"id", static_cast<int>(i) + 1},
                       {"name", o.name},
                       {"active", o.active},
                       {"position", {o.position.x, o.position.y, o.position.z}}};
            if (o.parent != 0) {
                entry["parent"] = o.parent;
            }
            json components = json::array();
            for (json c : o.components) {
                c["id"] = nextId++;
                components.push_back(c);
            }
            entry["components"] = components;
            list.push_back(entry);
        }
        document["objects"] = list;
        const std::string text = document.dump();
        std::string error;
        // The document is loaded from its text form, so a row is parsed like a bundle read from
        // memory; the span borrows from `text`, which outlives the call.
        std::shared_ptr<ob::SceneBundle> bundle =
            ob::SceneBundle::Load(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
        ASSERT_NE(bundle, nullptr) << error;
        ASSERT_TRUE(ob::SceneBundle::Register(engine.Scenes(), bundle, nullptr));
        Enter(name);
    }

    // Registers a built map folder's two files (decrypted into `scratch` first with the samples' test
    // key when `protectedMap`) and enters its scene.
    void EnterSample(const char* folder, bool protectedMap, const TempDir& scratch, std::string& sceneName) {
        // `from` ends up at the folder to load: the sample folder itself, or `scratch` once the
        // files are decrypted. The name comes back through `sceneName` because GoogleTest's ASSERT
        // macros need a function that returns void.
        std::filesystem::path from = std::filesystem::path(OBLIMAR_SAMPLE_MAPS) / folder;
        if (protectedMap) {
            std::ifstream keyFile(std::filesystem::path(OBLIMAR_SAMPLE_MAPS) / "test.key");
            std::string keyHex, ivHex;
            // The file holds two hex strings separated by white space, the key first and then the
            // initialisation vector.
            keyFile >> keyHex >> ivHex;
            ob::Crypto::AesKey key{};
            ob::Crypto::AesIv iv{};
            ASSERT_TRUE(ob::Crypto::TryParseHex(keyHex, key) && ob::Crypto::TryParseHex(ivHex, iv));
            // Writes the decrypted copies beside each other in `scratch`, so the sample folder is
            // read from but not changed. The caller owns `scratch` and keeps it until the map is
            // left.
            for (const char* file : {"Resource", "Scene"}) {
                std::string error;
                ASSERT_TRUE(ob::Crypto::AesCbcTransformFile(ob::Crypto::CipherDirection::Decrypt, from / file,
                                                            scratch / file, key, iv, error))
                    << error;
            }
            from = scratch.Path();
        }
        std::string error;
        std::shared_ptr<ob::ResourceBundle> resources = ob::ResourceBundle::LoadFile(from / "Resource", error);
        ASSERT_NE(resources, nullptr) << error;
        std::shared_ptr<ob::SceneBundle> scene = ob::SceneBundle::LoadFile(from / "Scene", error);
        ASSERT_NE(scene, nullptr) << error;
        sceneName = scene->SceneName();
        ASSERT_TRUE(ob::SceneBundle::Register(engine.Scenes(), scene, resources));
        Enter(sceneName);
    }

    static MapsInGameManager* Preparer() { return MapsInGameManager::instance.Get(); }
    // Searches inactive objects too, since many checks are about hidden ones. It returns the first
    // match, so a name looked up this way should be unique; null means the object does not exist
    // or has been destroyed.
    static ob::GameObject* Named(const std::string& name) {
        for (ob::Transform* t : ob::FindObjectsOfType<ob::Transform>(true)) {
            if (t->GetGameObject()->GetName() == name) {
                return t->GetGameObject();
            }
        }
        return nullptr;
    }
    // A destroyed object keeps its slot and reads as "<gone>", so expected lists show both the
    // order and which entries have died.
    static std::vector<std::string> Names(const std::vector<ob::Ref<ob::GameObject>>& objects) {
        std::vector<std::string> names;
        for (const ob::Ref<ob::GameObject>& o : objects) {
            names.push_back(o ? o->GetName() : "<gone>");
        }
        return names;
    }
    static std::vector<std::string> Names(const std::vector<ob::Ref<ob::Transform>>& objects) {
        std::vector<std::string> names;
        for (const ob::Ref<ob::Transform>& o : objects) {
            names.push_back(o ? o->GetGameObject()->GetName() : "<gone>");
        }
        return names;
    }
    static Tavik_CarControllerV3* PlayerCar() { return ob::test::PlayerCar(); }
    static std::string PlayerCarId() { return ob::test::PlayerCarId(); }

    ob::Engine engine;
};

// One map per row: what its objects are named, the stored switches, and what the preparation must
// have made of them. Rows run one after the other in one run, so each also shows that the previous
// map's lists are gone.
struct Row {
    const char* scene;
    std::vector<MapObject> objects;
    // With 1 the objects named "object_off_if_low" are shown, with 0 they are hidden.
    int waterEnable;
    // With 1 a map object named "effect_snow_soft" gets the manager a ParticleMove; with 0 it does
    // not.
    int fire;
    // Called while the map is still the active scene and before the return to the menu clears the
    // lists.
    std::function<void(PreparedMap&, MapsInGameManager&)> check;
};

TEST_F(PreparedMap, ATableOfNamedObjectsBecomesListsComponentsAndEffects) {
    using Lists = MapsInGameManager::ClassListsObjects;
    const std::vector<Row> rows = {
        {"WaterLow",
         {{"lakes", {}, 0, {5.0f, 0.0f, 0.0f}},
          {"lake_water_object_off_if_low_med", {}, 1, {1.0f, 2.0f, 3.0f}},
          {"rocks_waterfall", {Box()}},
          {"river_water_brown", {}, 0, {-20.0f, 1.0f, 7.0f}},
          {"tree_object_off_if_low"},
          {"spawn_point"}},
         0,
         0,
         [](PreparedMap&, MapsInGameManager& p) {
             const Lists& l = p.ListsObjects;
             // The lake: replaced by a clear surface under its parent with its local pose, the clone in
             // both quality lists, hidden (WaterEnable 0), and the placeholder destroyed.
             EXPECT_EQ(Names(l.water), (std::vector<std::string>{"<gone>", "rocks_waterfall", "river_water_brown"}));
             // Names match by substring, so "lake_water_object_off_if_low_med" is in the water
             // list and both quality lists, and reads "<gone>" in each. Its clone is appended
             // behind the scanned names of the quality lists, and does not enter the water list.
             EXPECT_EQ(Names(l.object_off_if_low),
                       (std::vector<std::string>{"<gone>", "tree_object_off_if_low", "Lake Surface(Clone)"}));
             EXPECT_EQ(Names(l.object_off_if_low_med), (std::vector<std::string>{"<gone>", "Lake Surface(Clone)"}));
             ob::GameObject* lake = l.object_off_if_low_med[1].Get();
             ASSERT_NE(lake, nullptr);
             EXPECT_EQ(lake->GetTransform()->GetParent(), Named("lakes")->GetTransform());
             // A clone placed by world position would fail here: with the parent at (5, 0, 0),
             // world (1, 2, 3) is local (-4, 2, 3).
             EXPECT_EQ(lake->GetTransform()->GetLocalPosition(), ob::Vector3(1.0f, 2.0f, 3.0f));
             EXPECT_FALSE(lake->ActiveSelf());
             // Anything named with "water" is water: the waterfall's rocks are hidden behind a surface.
             EXPECT_FALSE(Named("rocks_waterfall")->ActiveSelf());
             // A brown placeholder at the scene root: a brown clone at the root with its world pose.
             ob::GameObject* river = Named("Muddy Surface(Clone)");
             ASSERT_NE(river, nullptr);
             EXPECT_EQ(river->GetTransform()->GetParent(), nullptr);
             // The clone has to belong to the map's scene and not to the preparer's persistent
             // one, or it would outlive the map.
             EXPECT_EQ(river->GetScene(), Named("river_water_brown")->GetScene());
             EXPECT_EQ(river->GetTransform()->GetPosition(), ob::Vector3(-20.0f, 1.0f, 7.0f));
             // WaterEnable governs quality objects in general: this one has no "water" in its name
             // and is hidden all the same.
             EXPECT_FALSE(Named("tree_object_off_if_low")->ActiveSelf());
         }},
        {"WaterHigh",
         {{"lake_water_object_off_if_low_med"}, {"tree_object_off_if_low"}, {"spawn_point"}},
         1,
         0,
         [](PreparedMap&, MapsInGameManager& p) {
             const Lists& l = p.ListsObjects;
             ASSERT_EQ(l.object_off_if_low_med.size(), 2u);
             ASSERT_TRUE(l.object_off_if_low_med[1]);
             EXPECT_TRUE(l.object_off_if_low_med[1]->ActiveSelf()) << "shown when WaterEnable is 1";
             EXPECT_TRUE(Named("tree_object_off_if_low")->ActiveSelf());
             EXPECT_EQ(Named("lake_water_object_off_if_low_med"), nullptr) << "the placeholder is destroyed";
         }},
        {"Course",
         {{"Main Camera", {CameraComponent(), Audio()}},
          {"Spare Camera", {CameraComponent()}, 0, {}, false},
          {"ground_grass_effect_field", {Box()}},
          {"ground_sand_effect", {Box()}},
          {"ground_zerofriction_effect", {Box()}},
          {"ground_ice_effect_lake", {Box()}},
          {"ground_snow_effect", {Box()}},
          {"ground_snowroad_effect", {Box()}},
          {"ground_ice_effect_without_collider"},
          {"zone_reverb_tunnel_stay", {Box(true)}},
          {"zone_reverb_pit", {Box(true)}},
          {"respawn_collider_sea", {Box(true)}},
          {"respawn_point_a"},
          {"spawn_point_car_X_hatchback", {}, 0, {40.0f, 1.0f, 0.0f}},
          {"respawn_point_b"},
          {"spawn_point_car_sedan", {}, 0, {0.0f, 1.0f, 30.0f}},
          {"customFarCamera_600"},
          {"setGravity_-1,62"},
          {"effect_snow_soft"},
          {"birds", {Audio()}}},
         0,
         1,
         [](PreparedMap&, MapsInGameManager& p) {
             const Lists& l = p.ListsObjects;
             // The whole object goes, not just its Camera component, so its AudioSource goes with
             // it.
             EXPECT_EQ(Named("Main Camera"), nullptr);
             EXPECT_EQ(Named("Spare Camera"), nullptr) << "inactive cameras go too";
             const MapsInGameManager::ClassMaterialsGround& m = p.MaterialsGround;
             // Some of these names are close, but "ground_snowroad_effect" does not contain
             // "ground_snow_effect", so a substring match keeps the two apart.
             const std::pair<const char*, std::shared_ptr<ob::PhysicMaterial>> grounds[] = {
                 {"ground_grass_effect_field", m.grass},
                 {"ground_sand_effect", m.sand},
                 {"ground_zerofriction_effect", m.zerofriction},
                 {"ground_ice_effect_lake", m.ice},
                 {"ground_snow_effect", m.snow},
                 {"ground_snowroad_effect", m.snowRoad}};
             for (const auto& [name, material] : grounds) {
                 // Without this a missing material could pass, since a collider that has none may
                 // compare equal to a null pointer.
                 ASSERT_NE(material, nullptr) << name;
                 EXPECT_EQ(Named(name)->GetComponent<ob::Collider>()->GetSharedMaterial(), material) << name;
             }
             // The object without a collider is still listed, although there is nothing to put the
             // ice material on.
             EXPECT_EQ(Names(l.ice_effect),
                       (std::vector<std::string>{"ground_ice_effect_lake", "ground_ice_effect_without_collider"}));
             EXPECT_TRUE(Named("zone_reverb_tunnel_stay")->GetComponent<ReverbCollider>()->Stay);
             EXPECT_FALSE(Named("zone_reverb_pit")->GetComponent<ReverbCollider>()->Stay);
             // The later spawn point wins; "respawn_point" names never make one.
             ASSERT_TRUE(p.MainObjects.SpawnPoint);
             // "respawn_point_a" contains "spawn_point" as well, so a plain substring search would
             // mistake it for one.
             EXPECT_EQ(p.MainObjects.SpawnPoint->GetGameObject()->GetName(), "spawn_point_car_sedan");
             // The chosen spawn point is appended last, as one more place to respawn; the
             // hatchback's, which lost, is not listed.
             EXPECT_EQ(Names(l.respawn_point),
                       (std::vector<std::string>{"respawn_point_a", "respawn_point_b", "spawn_point_car_sedan"}));
             auto* volume = Named("respawn_collider_sea")->GetComponent<RespawnCol>();
             ASSERT_NE(volume, nullptr);
             EXPECT_EQ(Names(volume->SpawnPoints), Names(l.respawn_point));
             EXPECT_FALSE(volume->CheckpointSystem);
             // The car its spawn point names, there.
             ASSERT_NE(PlayerCar(), nullptr);
             // The car id is the fourth token: "spawn_point_car_sedan" splits at "_" into spawn,
             // point, car and sedan.
             EXPECT_EQ(PlayerCarId(), "sedan");
             const ob::Vector3 at = PlayerCar()->GetTransform()->GetPosition();
             // Height is not compared, and x and z have half a unit of play, because physics has
             // been running since the car appeared.
             EXPECT_NEAR(at.x, 0.0f, 0.5f);
             EXPECT_NEAR(at.z, 30.0f, 0.5f);
             EXPECT_EQ(GameState::Settings().ViewDistance, 600);
             ob::Camera* main = ob::Camera::GetMain();
             ASSERT_NE(main, nullptr);
             EXPECT_FLOAT_EQ(main->farClipPlane, 600.0f);
             // The menu's own reset to Earth ran when the template woke, before the scan.
             EXPECT_NEAR(ob::Physics::GetGravity().y, -1.62f, 1e-4f);
             ASSERT_TRUE(p.manager);
             EXPECT_EQ(p.manager->GetComponents<ParticleMove>().size(), 1u);
             std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
             ASSERT_NE(settings, nullptr);
             ASSERT_NE(settings->audioMixer, nullptr);
             EXPECT_EQ(Named("birds")->GetComponent<ob::AudioSource>()->outputAudioMixerGroup, settings->audioMixer);
             EXPECT_FALSE(p.checkpointSystem);
             EXPECT_EQ(ob::RenderSettings::Current().skybox, MapPreparation::Skybox()) << "a map without a sky";
         }},
        {"Circuit",
         {{"checkpoint_root"},
          {"checkpoint_1", {Box(true)}, 1},
          {"marker", {}, 1},
          {"checkpoint_2", {Box(true)}, 1},
          {"respawn_collider", {Box(true)}},
          {"spawn_point_car", {}, 0, {0.0f, 1.0f, -12.0f}},
          {"customFarCamera_x"},
          {"setGravity_"},
          {"effect_snow_soft"}},
         0,
         0,
         [](PreparedMap&, MapsInGameManager& p) {
             // "checkpoint_root" switches the map to checkpoints. Its children are listed by name,
             // so "marker" is left out, and the root itself does not count as one.
             EXPECT_TRUE(p.checkpointSystem);
             EXPECT_EQ(Names(p.ListsObjects.checkpoints), (std::vector<std::string>{"checkpoint_1", "checkpoint_2"}));
             auto* volume = Named("respawn_collider")->GetComponent<RespawnCol>();
             ASSERT_NE(volume, nullptr);
             EXPECT_TRUE(volume->SpawnPoints.empty()) << "with checkpoints the volume respawns at them";
             EXPECT_TRUE(volume->CheckpointSystem);
             EXPECT_NE(Named("checkpoint_1")->GetComponent<checkpointCollider>(), nullptr);
             EXPECT_NE(Named("checkpoint_2")->GetComponent<checkpointCollider>(), nullptr);
             EXPECT_EQ(Named("marker")->GetComponent<checkpointCollider>(), nullptr);
             // Three tokens name no car: the first of the catalogue.
             EXPECT_EQ(PlayerCarId(), Tavik_DemoVehicles::Instance()->TavikDemoVehicles.front().individualId);
             // The previous map's 600 holds for the rest of the run.
             EXPECT_EQ(GameState::Settings().ViewDistance, 600);
             EXPECT_NEAR(ob::Physics::GetGravity().y, -9.81f, 1e-4f) << "an empty gravity token is ignored";
             EXPECT_TRUE(p.manager->GetComponents<ParticleMove>().empty()) << "no snow while \"Fire\" is 0";
         }},
        {"RootWithoutVolume",
         {{"checkpoint_root"}, {"checkpoint_1", {Box(true)}, 1}, {"customFarCamera_999999"}},
         0,
         0,
         [](PreparedMap&, MapsInGameManager& p) {
             EXPECT_TRUE(p.checkpointSystem);
             EXPECT_EQ(Named("checkpoint_1")->GetComponent<checkpointCollider>(), nullptr)
                 << "no respawn volume, no checkpoint triggers";
             // No spawn point: one at the origin, and the respawn list is never empty.
             ASSERT_TRUE(p.MainObjects.SpawnPoint);
             EXPECT_EQ(p.MainObjects.SpawnPoint->GetGameObject()->GetName(), "spawn_point");
             EXPECT_EQ(p.MainObjects.SpawnPoint->GetPosition(), ob::Vector3(0.0f));
             EXPECT_EQ(Names(p.ListsObjects.respawn_point), (std::vector<std::string>{"spawn_point"}));
             // A number outside the range is clamped, 999999 to the maximum here and -5 to the
             // minimum in the next row, while text such as "x" is ignored.
             EXPECT_EQ(GameState::Settings().ViewDistance, MapsInGameManager::MaxViewDistance);
         }},
        {"RootWithoutCheckpoints",
         {{"checkpoint_root"},
          {"gate", {}, 1},
          {"respawn_collider", {Box(true)}},
          {"respawn_point"},
          {"customFarCamera_-5"}},
         0,
         0,
         [](PreparedMap&, MapsInGameManager&) {
             auto* volume = Named("respawn_collider")->GetComponent<RespawnCol>();
             ASSERT_NE(volume, nullptr);
             // The root alone keeps "respawn_point" out of the volume, while the volume's flag
             // also needs a listed checkpoint, and "gate" is not one by its name.
             EXPECT_TRUE(volume->SpawnPoints.empty());
             EXPECT_FALSE(volume->CheckpointSystem);
             EXPECT_EQ(GameState::Settings().ViewDistance, MapsInGameManager::MinViewDistance);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        // The switches go in before EnterMap, because the preparation runs while the map is being
        // entered.
        ob::Prefs::SetInt(MapsInGameManager::WaterEnableKey, row.waterEnable);
        ob::Prefs::SetInt(MapsInGameManager::FireKey, row.fire);
        // Starting from Earth's value means the -1.62 in the Course row can only come from its
        // "setGravity_-1,62", where the comma is the decimal point.
        ob::Physics::SetGravity({0.0f, -9.81f, 0.0f});
        EnterMap(row.scene, row.objects);
        MapsInGameManager* preparer = Preparer();
        ASSERT_NE(preparer, nullptr);
        row.check(*this, *preparer);
        // Going through the menu between rows clears the preparer's lists, so the next row starts
        // from none.
        Enter("menu");
    }
}

// The two sample maps the development server offers, as the game plays them.
TEST_F(PreparedMap, TheSampleMapsArePreparedAsTheirNamesSay) {
    {
        TempDir scratch;
        std::string scene;
        EnterSample("sample_plain", false, scratch, scene);
        MapsInGameManager* p = Preparer();
        ASSERT_NE(p, nullptr);
        // Holds the handle of the map it prepared; 0 means that none is.
        EXPECT_EQ(p->preparedScene, engine.Scenes().GetActiveScene()->GetHandle());
        EXPECT_EQ(Named("flyby_camera"), nullptr) << "the map's own camera is gone";
        ASSERT_NE(ob::Camera::GetMain(), nullptr);
        // Walks up from the camera that draws to the vehicle camera and compares it with the one
        // in the scene, so a leftover map camera would fail.
        EXPECT_EQ(ob::Camera::GetMain()->GetGameObject()->GetComponentInParent<Tavik_Camera>(),
                  ob::FindObjectOfType<Tavik_Camera>())
            << "the template's vehicle camera draws";
        EXPECT_EQ(ob::Camera::GetMain()->farClipPlane, 600.0f);
        ob::GameObject* spawn = Named("spawn_point");
        ASSERT_NE(spawn, nullptr);
        ASSERT_NE(PlayerCar(), nullptr);
        const ob::Vector3 offset = PlayerCar()->GetTransform()->GetPosition() - spawn->GetTransform()->GetPosition();
        EXPECT_LT(std::hypot(offset.x, offset.z), 0.5f) << "the car stands at the spawn point";
        EXPECT_EQ(Named("ground_grass_effect_field")->GetComponent<ob::Collider>()->GetSharedMaterial(),
                  p->MaterialsGround.grass);
        EXPECT_TRUE(Named("zone_reverb_tunnel_stay")->GetComponent<ReverbCollider>()->Stay);
        EXPECT_EQ(Names(Named("respawn_collider_below")->GetComponent<RespawnCol>()->SpawnPoints),
                  (std::vector<std::string>{"respawn_point_east", "spawn_point"}));
        ob::GameObject* pond = Named("Lake Surface(Clone)");
        ASSERT_NE(pond, nullptr);
        // "water_pond" has no quality suffix, so its surface is shown even with WaterEnable at 0,
        // and the placeholder itself stays.
        EXPECT_TRUE(pond->ActiveSelf());
        EXPECT_EQ(pond->GetTransform()->GetPosition(), Named("water_pond")->GetTransform()->GetPosition());
        // With a quality suffix the placeholder is destroyed once its clone exists.
        EXPECT_EQ(Named("water_brown_object_off_if_low_med"), nullptr);
        ASSERT_NE(Named("Muddy Surface(Clone)"), nullptr);
        EXPECT_FALSE(Named("Muddy Surface(Clone)")->ActiveSelf()) << "a quality object while WaterEnable is 0";
        EXPECT_FALSE(Named("trees_object_off_if_low")->ActiveSelf());
        Enter("menu");
    }
    {
        TempDir scratch;
        std::string scene;
        EnterSample("sample_protected", true, scratch, scene);
        MapsInGameManager* p = Preparer();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PlayerCarId(), "sedan");
        // The circuit under "static_parent" draws from batches one frame on.
        ob::GameObject* circuit = Named("static_parent");
        ASSERT_NE(circuit, nullptr);
        int batches = 0;
        for (ob::Transform* child : circuit->GetTransform()->Children()) {
            batches += child->GetGameObject()->GetName().rfind("Combined Mesh (", 0) == 0 ? 1 : 0;
        }
        EXPECT_GE(batches, 1);
        // The single road piece stops drawing once the batch contains it, or it would be drawn
        // twice.
        EXPECT_FALSE(Named("road_straight_0")->GetComponent<ob::MeshRenderer>()->IsEnabled());
        auto* volume = Named("respawn_collider_moat")->GetComponent<RespawnCol>();
        ASSERT_NE(volume, nullptr);
        EXPECT_TRUE(volume->CheckpointSystem);
        EXPECT_TRUE(volume->SpawnPoints.empty());
        EXPECT_EQ(Names(p->ListsObjects.checkpoints),
                  (std::vector<std::string>{"checkpoint_1", "checkpoint_2", "checkpoint_3", "checkpoint_4"}));

        // The player's car reaching a checkpoint makes it the last one.
        ob::Rigidbody* body = PlayerCar()->GetGameObject()->GetComponent<ob::Rigidbody>();
        ASSERT_NE(body, nullptr);
        // Puts the body inside the trigger. The overlap is noticed by a physics step, hence the
        // frames before the check.
        body->SetPosition(Named("checkpoint_2")->GetTransform()->GetPosition());
        Frames(3);
        ASSERT_TRUE(p->lastCheckpoint);
        EXPECT_EQ(p->lastCheckpoint->GetName(), "checkpoint_2");
        Enter("menu");
    }
}

// The menu and the built-in map prepare nothing, and every load forgets the last checkpoint.
TEST_F(PreparedMap, MenuAndTheBuiltInMapPrepareNothing) {
    EnterMap("Small", {{"spawn_point"}, {"checkpoint_root"}, {"checkpoint_1", {Box(true)}, 2}});
    MapsInGameManager* preparer = Preparer();
    ASSERT_NE(preparer, nullptr);
    // Set by hand instead of driving there; the load of the next scene has to clear it.
    preparer->lastCheckpoint = Named("checkpoint_1");
    Enter("menu");
    EXPECT_EQ(preparer->preparedScene, 0);
    EXPECT_FALSE(preparer->lastCheckpoint);
    EXPECT_FALSE(preparer->MainObjects.SpawnPoint);
    EXPECT_FALSE(preparer->checkpointSystem);
    EXPECT_EQ(Named(OblimarLogic::RootName + std::string("(Clone)")), nullptr);

    // The wait below goes by name, which works because the menu and this scene are named
    // differently; 30 frames are half a simulated second.
    engine.Scenes().LoadScene("OblimarMap");
    for (int i = 0; i < 30 && engine.Scenes().GetActiveScene()->GetName() != "OblimarMap"; ++i) {
        Frames(1);
    }
    Frames(2);
    EXPECT_EQ(Preparer(), preparer) << "one preparer across scene changes";
    // This scene does hold a "spawn_point", as the last check confirms, so the empty field shows
    // that the preparer skipped it rather than found nothing.
    EXPECT_FALSE(preparer->MainObjects.SpawnPoint);
    EXPECT_FALSE(preparer->manager);
    EXPECT_EQ(ob::GameObject::FindGameObjectsWithTag("GameController").size(), 1u) << "no second template";
    EXPECT_NE(Named("spawn_point"), nullptr);
}

// Without its game-logic template a map cannot be prepared: an error line says so, the map's
// cameras still go and nothing else is touched; the next map with the template is prepared again.
TEST_F(PreparedMap, WithoutTheLogicTemplateTheMapIsLeftWithAnErrorLine) {
    MapsInGameManager* preparer = Preparer();
    // Takes the template out and leaves null in its place; the pointer kept here goes back further
    // down.
    std::shared_ptr<ob::Prefab> logic = std::exchange(preparer->LogicTemplate, nullptr);
    {
        ob::test::LogCapture log;
        EnterMap("NoLogic", {{"Main Camera", {CameraComponent()}}, {"respawn_collider", {Box(true)}}});
        EXPECT_TRUE(log.Contains("cannot be prepared", ob::LogLevel::Error));
    }
    // Cameras are removed before the template is needed, so they go even when the preparation
    // stops.
    EXPECT_EQ(Named("Main Camera"), nullptr);
    EXPECT_EQ(Named("respawn_collider")->GetComponent<RespawnCol>(), nullptr);
    EXPECT_EQ(PlayerCar(), nullptr);
    EXPECT_EQ(preparer->preparedScene, 0);
    preparer->LogicTemplate = logic;
    // Loads the menu in between with the same persistent preparer, showing that the failure leaves
    // nothing in it that blocks the next map.
    Enter("menu");
    EnterMap("WithLogic", {{"spawn_point"}});
    EXPECT_NE(PlayerCar(), nullptr);
}

// A second preparer (the menu built again) destroys itself; the first keeps preparing.
TEST_F(PreparedMap, ASecondPreparerDestroysItself) {
    MapsInGameManager* first = Preparer();
    // The menu's builder adds another preparer, and the frames that Enter runs afterwards give its
    // deferred destruction time to happen.
    Enter("menu");
    EXPECT_EQ(ob::FindObjectsOfType<MapsInGameManager>(true).size(), 1u);
    EXPECT_EQ(Preparer(), first);
    // Were it not persistent, the first preparer would be destroyed together with the menu scene
    // that made it.
    EXPECT_TRUE(first->GetGameObject()->GetScene()->IsPersistent());
}

// No object of the game-logic template and no persistent object matches a row of the naming
// contract, so the template cannot prepare itself; and no catalogue id holds a "_", which would cut
// it short as a spawn point's fourth token.
TEST_F(PreparedMap, TheGameLogicAndPersistentObjectsMatchNoRowOfTheNamingContract) {
    EnterMap("Bare", {{"spawn_point"}});
    // Searched as substrings, since that is how the preparation matches names: an object called
    // "underwater" would already count as water.
    const char* rows[] = {"ground_grass_effect", "ground_sand_effect", "ground_zerofriction_effect",
                          "ground_ice_effect",   "ground_snow_effect", "ground_snowroad_effect",
                          "object_off_if_low",   "zone_reverb",        "water",
                          "respawn_collider",    "respawn_point",      "spawn_point",
                          "customFarCamera_",    "setGravity_",        "effect_snow_soft",
                          "checkpoint"};
    ob::GameObject* logic = Named(OblimarLogic::RootName + std::string("(Clone)"));
    ASSERT_NE(logic, nullptr);
    std::vector<ob::GameObject*> checked;
    // A lambda held in an auto variable cannot name itself in its own initialiser, so the
    // recursion goes through a std::function captured by reference.
    std::function<void(ob::GameObject*)> walk = [&](ob::GameObject* object) {
        checked.push_back(object);
        for (ob::Transform* child : object->GetTransform()->Children()) {
            walk(child->GetGameObject());
        }
    };
    walk(logic);
    // Persistent objects stay loaded while a map is prepared, so their names matter as much as the
    // template's.
    for (ob::GameObject* root : engine.Scenes().PersistentScene()->GetRootGameObjects()) {
        walk(root);
    }
    // Guards against a walk that found almost nothing, in which case the loops below would pass
    // without proving much.
    EXPECT_GT(checked.size(), 50u);
    for (ob::GameObject* object : checked) {
        for (const char* row : rows) {
            EXPECT_EQ(object->GetName().find(row), std::string::npos) << object->GetName() << " matches " << row;
        }
        EXPECT_NE(object->GetName(), "static_parent");
    }
    for (const Tavik_DemoVehicles::Tavik_DemoVehicle& entry : Tavik_DemoVehicles::Instance()->TavikDemoVehicles) {
        // For example, "spawn_point_car_big_truck" would yield "big" as the car id and not
        // "big_truck".
        EXPECT_EQ(entry.individualId.find('_'), std::string::npos) << entry.individualId;
    }
}

// The engine's default sky gives way to the game's; a stylized sky keeps its colours but gets the
// gradient sky shader; a sky of the map's own stays.
TEST_F(PreparedMap, SkyboxRules) {
    struct SkyCase {
        const char* scene;
        std::function<std::shared_ptr<ob::Material>()> sky;
        // Gets the sky the scene was built with and the one in force after the preparation;
        // comparing the pointers tells a replaced sky from one changed in place.
        std::function<void(const std::shared_ptr<ob::Material>& before, const std::shared_ptr<ob::Material>& after)>
            check;
    };
    const std::vector<SkyCase> cases = {
        {"EngineSky", [] { return ob::RenderSettings::DefaultSkybox(); },
         [](const auto&, const auto& after) { EXPECT_EQ(after, MapPreparation::Skybox()); }},
        {"StylizedSky",
         [] {
             auto sky = std::make_shared<ob::Material>("Stylized/Sky");
             sky->name = "Dusk";
             return sky;
         },
         [](const auto& before, const auto& after) {
             // The same material object stays, which keeps its colours, and just its shader is
             // exchanged.
             EXPECT_EQ(after, before);
             EXPECT_EQ(after->GetShaderName(), MapPreparation::SkyShader);
         }},
        {"OwnSky",
         [] {
             auto sky = std::make_shared<ob::Material>("Skybox/Gradient");
             sky->name = "Noon";
             return sky;
         },
         [](const auto& before, const auto& after) {
             EXPECT_EQ(after, before);
             EXPECT_EQ(after->GetShaderName(), "Skybox/Gradient");
         }},
    };
    for (const SkyCase& c : cases) {
        SCOPED_TRACE(c.scene);
        std::shared_ptr<ob::Material> sky = c.sky();
        // The scene's sky as its own builder leaves it: a map sets it while it is built.
        engine.Scenes().RegisterScene(c.scene, [sky](ob::Scene& scene) {
            scene.CreateGameObject("spawn_point");
            ob::RenderSettings::Current().skybox = sky;
        });
        Enter(c.scene);
        c.check(sky, ob::RenderSettings::Current().skybox);
        Enter("menu");
    }
}

} // namespace

// A wheel takes its grip from the ground table, not from the collider's friction: every ground a
// map can name has its own row there, so a snow or zero-friction road does not grip like asphalt.
TEST(MapGrounds, EveryMapGroundHasARowInTheWheelsGroundTable) {
    ob::Engine engine;
    RegisterTavikGroundMaterials();
    const std::shared_ptr<Tavik_GroundMaterials> table = Tavik_GroundMaterials::instance();
    ASSERT_FALSE(table->frictions.empty());
    // Relies on the first row of the table being asphalt; the grounds below are measured against
    // it.
    const float asphalt = table->frictions.front().forwardStiffness;
    for (const char* name :
         {MapPreparation::GrassGround, MapPreparation::SandGround, MapPreparation::IceGround,
          MapPreparation::ZeroFrictionGround, MapPreparation::SnowGround, MapPreparation::SnowRoadGround}) {
        const std::shared_ptr<ob::PhysicMaterial> material = Tavik_GroundMaterials::Material(name);
        // Rows are matched by the material object itself and not by name, so the table has to hold
        // the same shared instance.
        const auto row = std::find_if(table->frictions.begin(), table->frictions.end(),
                                      [&](const auto& entry) { return entry.groundMaterial == material; });
        ASSERT_NE(row, table->frictions.end()) << name;
        EXPECT_LT(row->forwardStiffness, asphalt) << name << " grips less than asphalt";
    }
    // The table is shared between tests and is dropped so that a later one builds its own.
    Tavik_GroundMaterials::ResetInstance();
}
