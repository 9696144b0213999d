/*
 * Checks scene documents in two stages: loading, which parses and validates the JSON, and
 * building, which creates objects and resolves names and ids against a resource bundle. Most tests
 * start from one small sound document and change a single value, so that the stage and the wording
 * of the failure can be pinned down. Others register a scene with the scene manager and tick the
 * engine to watch a large build proceed in steps and to see who keeps the bundles alive. A failed
 * build must leave the scene empty, which the tests rely on when they reuse it.
 */
#include "platform/bundle/SceneBundle.h"
#include "platform/bundle/BundleLimits.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/render/LODGroup.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderAssets.h"

#include "BundleFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>

namespace ob {
namespace {

using nlohmann::json;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
// Documents are passed to the loader as serialised text, so the tests take the same parsing path
// as raw strings do.
std::vector<uint8_t> Bytes(const json& document) { return Bytes(document.dump()); }

// A road with a kerb child, a lamp, an LOD group over the road's renderer, and a collider.
json SmallScene() {
    // Other tests edit this by position: object 0 is the road, 1 the kerb, 2 the lamp, and the
    // road's components are numbered in the order given. Objects and components share one set of
    // ids, so the LOD group can name the renderer by its id 10. Of the two scene paths, the first
    // gives the scene its name. The last road component has a type that is not registered.
    return {
        {"format", "OblimarScene"},
        {"version", 1},
        {"scenes", {"Assets/Maps/Sample/SampleRoads.scene", "Assets/Maps/Sample/Other.scene"}},
        {"objects",
         {{{"id", 1},
           {"name", "road"},
           {"tag", "Road"},
           {"layer", 19},
           {"position", {1, 2, 3}},
           {"rotation", {0, 0.7071068, 0, 0.7071068}},
           {"components",
            {{{"type", "MeshFilter"}, {"fields", {{"mesh", "block"}}}},
             {{"type", "MeshRenderer"}, {"id", 10}, {"fields", {{"materials", {"road", "kerb"}}}}},
             {{"type", "MeshCollider"}, {"fields", {{"sharedMesh", "block_collider"}}}},
             {{"type", "LODGroup"}, {"fields", {{"size", 12.5}, {"lods", {{{"height", 0.3}, {"renderers", {10}}}}}}}},
             {{"type", "SomeoneElsesScript"}, {"fields", {{"speed", 3}}}}}}},
          {{"id", 2}, {"name", "kerb"}, {"parent", 1}, {"scale", {2, 1, 1}}, {"active", false}},
          {{"id", 3},
           {"name", "lamp"},
           {"parent", 2},
           {"components", {{{"type", "Light"}, {"fields", {{"type", 2}, {"range", 25}, {"color", {1, 0.5, 0}}}}}}}}}}};
}

// Holds an engine whose active scene the tests build into, and the resource bundle that supplies
// the items the scene names.
class SceneBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears types left by earlier tests before registering the render and physics components
        // that the document uses.
        ComponentRegistry::Reset();
        Render::RegisterComponents();
        Physics::RegisterComponents();
        std::string error;
        resources = ResourceBundle::Load(test::SmallResource(), error);
        ASSERT_NE(resources, nullptr) << error;
    }
    void TearDown() override { ComponentRegistry::Reset(); }

    // Parses and validates without creating any object. A failure is recorded but does not stop
    // the test, so the caller has to check the pointer before using it.
    std::shared_ptr<SceneBundle> LoadScene(const json& document) {
        std::string error;
        auto scene = SceneBundle::Load(Bytes(document), error);
        EXPECT_NE(scene, nullptr) << error;
        return scene;
    }

    Engine engine;
    std::shared_ptr<ResourceBundle> resources;
};

// Builds the small document and compares each object with the values in it, from the root down to
// the lamp.
TEST_F(SceneBundleTest, BuildsObjectsComponentsAndReferencesFromTheDocument) {
    auto document = LoadScene(SmallScene());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->SceneName(), "SampleRoads");
    Scene* scene = engine.Scenes().GetActiveScene();
    // Has to exist before the build, which is when the warning about the unknown component is
    // logged. That component is skipped and the build still succeeds.
    test::LogCapture log;
    std::string error;
    ASSERT_TRUE(document->Build(*scene, resources.get(), error)) << error;
    EXPECT_TRUE(log.Contains("no component type \"SomeoneElsesScript\", skipped", LogLevel::Warning));

    // Three objects but one root, since the kerb hangs under the road and the lamp under the kerb.
    ASSERT_EQ(scene->RootCount(), 1);
    GameObject* road = scene->GetRootGameObjects()[0];
    EXPECT_EQ(road->GetName(), "road");
    EXPECT_EQ(road->GetTag(), "Road");
    EXPECT_EQ(road->GetLayer(), 19);
    EXPECT_TRUE(road->ActiveInHierarchy());
    EXPECT_EQ(road->GetTransform()->GetLocalPosition(), Vector3(1, 2, 3));
    // The component shares the bundle's mesh object instead of holding a copy.
    EXPECT_EQ(road->GetComponent<MeshFilter>()->GetSharedMesh(), resources->FindMesh("block"));
    auto* renderer = road->GetComponent<MeshRenderer>();
    ASSERT_EQ(renderer->MaterialCount(), 2);
    EXPECT_EQ(renderer->GetSharedMaterials()[1], resources->FindMaterial("kerb"));
    EXPECT_EQ(road->GetComponent<MeshCollider>()->GetMesh(), resources->FindCollisionMesh("block_collider"));
    auto* lod = road->GetComponent<LODGroup>();
    ASSERT_EQ(lod->LODCount(), 1);
    // The document gave the number 10; after the build the reference leads to the renderer
    // component that has this id.
    EXPECT_EQ(lod->GetLODs()[0].renderers[0].Get(), renderer);
    EXPECT_FLOAT_EQ(lod->size, 12.5f);

    Transform* kerb = road->GetTransform()->GetChild(0);
    EXPECT_EQ(kerb->GetGameObject()->GetName(), "kerb");
    // Switched off in the document, which leaves its parent, checked above, active.
    EXPECT_FALSE(kerb->GetGameObject()->ActiveSelf());
    EXPECT_EQ(kerb->GetLocalScale(), Vector3(2, 1, 1));
    Light* lamp = kerb->GetChild(0)->GetGameObject()->GetComponent<Light>();
    ASSERT_NE(lamp, nullptr);
    // Type 2 in the document stands for a spot light.
    EXPECT_EQ(lamp->type, LightType::Spot);
    EXPECT_FLOAT_EQ(lamp->range, 25.0f);
    // The document gives three numbers, and the missing alpha becomes 1.
    EXPECT_EQ(lamp->color, (Color{1, 0.5f, 0, 1}));
}

// All of these must be refused while loading, before any object is made. The errors identify an
// object by its position in the list together with its name or id.
TEST_F(SceneBundleTest, HostileDocumentsFailWithAnErrorNamingTheObject) {
    // Applies one edit to a new copy of the small document and returns it as text.
    auto with = [](const std::function<void(json&)>& edit) {
        json document = SmallScene();
        edit(document);
        return document.dump();
    };
    // Makes a line of objects, each the child of the one before. With the cycle flag the first
    // becomes a child of the last: for a count of 3 the parents of 1, 2 and 3 are 3, 1 and 2.
    auto chain = [](int count, bool cycle) {
        json document = SmallScene();
        document["objects"] = json::array();
        for (int i = 1; i <= count; ++i) {
            json object = {{"id", i}};
            if (i > 1 || cycle) {
                object["parent"] = i > 1 ? i - 1 : count;
            }
            document["objects"].push_back(object);
        }
        return document.dump();
    };
    std::string tooMany = "{\"format\":\"OblimarScene\",\"version\":1,\"objects\":[";
    // Runs up to and including the cap, so the list is one object too long: ids 0 to 100000 make
    // 100001 objects.
    for (size_t i = 0; i <= BundleLimits::MaxObjects; ++i) {
        tooMany += (i > 0 ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
    }
    tooMany += "]}";
    const std::pair<std::string, const char*> cases[] = {
        {with([](json& d) { d["objects"][2]["parent"] = 3; }), "object 2 (id 3) is its own ancestor"},
        {chain(5, true), "is its own ancestor (a parent cycle)"},
        {chain(BundleLimits::MaxHierarchyDepth + 2, false), "lies deeper than 128 levels"},
        {with([](json& d) { d["objects"][1]["parent"] = 99; }), "object 1 (id 2): parent 99 is not an object"},
        {with([](json& d) { d["objects"][2]["id"] = 1; }), "object 2 (\"lamp\"): id 1 is used twice"},
        {with([](json& d) { d["objects"][0]["components"][0]["id"] = 3; }), "id 3 is used twice"},
        {with([](json& d) { d["objects"][0]["layer"] = 40; }), "object 0 (\"road\"): \"layer\" is not a whole number"},
        {with([](json& d) {
             // Valid JSON and a valid double, but too large for a float coordinate.
             d["objects"][0]["position"] = {1, 1e300, 0};
         }),
         "not finite or beyond"},
        {with([](json& d) {
             // A quaternion of length zero describes no rotation and cannot be normalised.
             d["objects"][0]["rotation"] = {0, 0, 0, 0};
         }),
         "\"rotation\" is not a rotation"},
        {with([](json& d) { d["objects"][1].erase("id"); }), "object 1 (\"kerb\"): \"id\" is missing"},
        {with([](json& d) { d["format"] = "AssetBundle"; }), "\"format\" is not \"OblimarScene\""},
        {with([](json& d) { d["version"] = 2; }), "version 2 is newer than this game reads (1)"},
        {"{\"format\":\"OblimarScene\",\"version\":1,\"objects\":" + test::Nested(100000) + "}",
         "JSON nested deeper than 64"},
        {"{\"format\":\"OblimarScene\",\"version\":1,\"objects\":[{\"id\":1,\"position\":[1e999,0,0]}]}",
         "not valid JSON"},
        {tooMany, "100001 objects, more than 100000"},
        {"{\"format\":\"OblimarScene\"", "not valid JSON"},
    };
    for (const auto& [text, expected] : cases) {
        std::string error;
        auto scene = SceneBundle::Load(Bytes(text), error);
        EXPECT_EQ(scene, nullptr) << expected;
        // Compares only a part of the message, so the text around it can change without breaking
        // the test.
        EXPECT_NE(error.find(expected), std::string::npos) << expected << " / " << error;
    }
    // Exactly at the depth cap still loads.
    std::string error;
    // The root counts as level 0, so 129 objects in a line reach level 128 and are allowed, while
    // the 130 in the table above are not.
    json deepest = json::parse(chain(BundleLimits::MaxHierarchyDepth + 1, false));
    EXPECT_NE(SceneBundle::Load(Bytes(deepest), error), nullptr) << error;
}

// These documents pass loading and fail only in the build, where item names, ids and field values
// are matched against real items and component types. Here the error names the object by its id:
// the road is "object 1" although it is first in the list.
TEST_F(SceneBundleTest, BadReferencesFailTheBuildAndLeaveNothingBehind) {
    const std::pair<std::function<void(json&)>, const char*> cases[] = {
        {[](json& d) { d["objects"][0]["components"][0]["fields"]["mesh"] = "road"; },
         "object 1 (\"road\"), MeshFilter, field \"mesh\": item \"road\" is a Material, not a Mesh"},
        {[](json& d) {
             // The first material exists, so the failure comes when the list is already partly
             // resolved.
             d["objects"][0]["components"][1]["fields"]["materials"] = {"road", "missing"};
         },
         "field \"materials\": no item named \"missing\""},
        {[](json& d) { d["objects"][0]["components"][2]["fields"]["sharedMesh"] = "block"; },
         "item \"block\" is a Mesh, not a CollisionMesh"},
        // An object where a renderer is wanted.
        {[](json& d) { d["objects"][0]["components"][3]["fields"]["lods"][0]["renderers"] = {2}; },
         "field \"lods\": the object referred to has the wrong type"},
        {[](json& d) { d["objects"][2]["components"][0]["fields"]["type"] = 7; }, "value 7 is not 0 to 2"},
        {[](json& d) { d["objects"][2]["components"][0]["fields"]["range"] = -1; }, "range must be above 0"},
        {[](json& d) { d["objects"][2]["components"][0]["fields"]["intensity"] = "bright"; }, "field \"intensity\""},
        // Numbers the field's type cannot hold are refused, not converted (that would be undefined).
        {[](json& d) { d["objects"][0]["components"][1]["fields"]["sortingOrder"] = 1e30; },
         "field \"sortingOrder\": not a whole number in range"},
        {[](json& d) { d["objects"][0]["components"][1]["fields"]["sortingOrder"] = 2.5; },
         "field \"sortingOrder\": not a whole number in range"},
        {[](json& d) { d["objects"][2]["components"][0]["fields"]["cullingMask"] = 5000000000u; },
         "field \"cullingMask\": a whole number out of range"},
        {[](json& d) { d["objects"][0]["components"][2]["fields"]["contactOffset"] = true; },
         "field \"contactOffset\": not a number"},
    };
    // The cases share one scene, so anything left behind by a failed build would show up in the
    // checks that follow.
    Scene* scene = engine.Scenes().GetActiveScene();
    for (const auto& [edit, expected] : cases) {
        json document = SmallScene();
        edit(document);
        auto bundle = LoadScene(document);
        // The load must succeed, or the error would come from the wrong stage.
        ASSERT_NE(bundle, nullptr);
        std::string error;
        EXPECT_FALSE(bundle->Build(*scene, resources.get(), error)) << expected;
        EXPECT_NE(error.find(expected), std::string::npos) << expected << " / " << error;
        // The build creates objects before it can meet some of these errors, and it has to remove
        // them again.
        EXPECT_EQ(scene->RootCount(), 0) << expected;
    }
}

// Follows a large scene from registration through a stepwise load to the release of its bundles.
TEST_F(SceneBundleTest, ARegisteredSceneLoadsInStepsWithHeldActivation) {
    json document = SmallScene();
    // Enough objects for several build steps.
    for (int i = 0; i < 9000; ++i) {
        // Ids from 100 to 9099 stay clear of 1, 2, 3 and 10, which the small document already
        // uses.
        document["objects"].push_back({{"id", 100 + i}, {"name", "post"}, {"parent", 1}});
    }
    auto bundle = LoadScene(document);
    ASSERT_NE(bundle, nullptr);
    ASSERT_TRUE(SceneBundle::Register(engine.Scenes(), bundle, resources));
    ASSERT_TRUE(engine.Scenes().HasScene("SampleRoads"));
    // A bundle without a scene path has no scene to register.
    json nameless = SmallScene();
    nameless.erase("scenes");
    auto unnamed = LoadScene(nameless);
    // Without a path the document still loads; only its name is empty, and registration returns
    // false.
    EXPECT_EQ(unnamed->SceneName(), "");
    EXPECT_FALSE(SceneBundle::Register(engine.Scenes(), unnamed, resources));
    auto load = engine.Scenes().LoadSceneAsync("SampleRoads");
    ASSERT_NE(load, nullptr);
    // Holds the scene back when it is built, so progress stops at 0.9 and the new scene does not
    // become active yet.
    load->SetAllowSceneActivation(false);
    std::vector<float> progress;
    // Ends when the build is complete; the limit of 60 frames keeps a stalled load from hanging
    // the test.
    for (int frame = 0; frame < 60 && load->Progress() < 0.9f; ++frame) {
        engine.Tick(0.02f);
        progress.push_back(load->Progress());
    }
    // More than three frames were needed, which shows that the work is spread out and not done in
    // one tick.
    EXPECT_GT(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Built but not activated, so the load may not report itself as done.
    EXPECT_FALSE(load->IsDone());
    load->SetAllowSceneActivation(true);
    for (int frame = 0; frame < 5 && !load->IsDone(); ++frame) {
        engine.Tick(0.02f);
    }
    ASSERT_TRUE(load->IsDone());
    Scene* active = engine.Scenes().GetActiveScene();
    EXPECT_EQ(active->GetName(), "SampleRoads");
    ASSERT_EQ(active->RootCount(), 1);
    // The 9000 posts and the kerb. The lamp is the kerb's child and does not count here.
    EXPECT_EQ(active->GetRootGameObjects()[0]->GetTransform()->ChildCount(), 9001);

    // Unregistering the scene lets its bundles go; the scene's objects keep the meshes they draw.
    std::weak_ptr<const SceneBundle> held = bundle;
    std::weak_ptr<ResourceBundle> items = resources;
    bundle.reset();
    resources.reset();
    EXPECT_FALSE(held.expired());
    EXPECT_TRUE(engine.Scenes().UnregisterScene("SampleRoads"));
    EXPECT_FALSE(engine.Scenes().HasScene("SampleRoads"));
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(items.expired());
    // The active scene outlives its registration, and its mesh filter owns a share of the mesh,
    // which therefore survives the bundle.
    EXPECT_NE(active->GetRootGameObjects()[0]->GetComponent<MeshFilter>()->GetSharedMesh(), nullptr);
}

// Tries to unregister a scene in the middle of its build, which must be refused until the load is
// done.
TEST_F(SceneBundleTest, AScenesBundlesStayWhileItsLoadIsBuilding) {
    json document = SmallScene();
    for (int i = 0; i < 9000; ++i) {
        document["objects"].push_back({{"id", 100 + i}, {"parent", 1}});
    }
    // No pointer to the scene bundle is kept here, so the load depends on the registration keeping
    // it alive.
    ASSERT_TRUE(SceneBundle::Register(engine.Scenes(), LoadScene(document), resources));
    auto load = engine.Scenes().LoadSceneAsync("SampleRoads");
    engine.Tick(0.02f);
    // With more than 9000 objects a single tick does not finish the build, which is what the
    // refusal below needs.
    ASSERT_FALSE(load->IsDone());
    EXPECT_FALSE(engine.Scenes().UnregisterScene("SampleRoads"));
    for (int frame = 0; frame < 60 && !load->IsDone(); ++frame) {
        engine.Tick(0.02f);
    }
    ASSERT_TRUE(load->IsDone());
    EXPECT_EQ(engine.Scenes().GetActiveScene()->RootCount(), 1);
    // The same call succeeds now that nothing is building from the document.
    EXPECT_TRUE(engine.Scenes().UnregisterScene("SampleRoads"));
}

// Changes the document's text at random 3000 times. Each round must end in a refused load, a
// failed build or a built scene, and both kinds of failure must give a reason.
TEST_F(SceneBundleTest, SeededMutationsLoadOrFailCleanly) {
    const std::string original = SmallScene().dump();
    // The fixed seed repeats the same mutations on each run, so the printed round number
    // identifies a failing text.
    std::mt19937 random(1227);
    Scene* scene = engine.Scenes().GetActiveScene();
    int built = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                // Overwrites one character with one that has a meaning in JSON, which gives a
                // better chance of text that still parses.
                text[at] = "0123456789[]{}\",:-e.tn"[random() % 22];
                break;
            case 1:
                // Removes one to four characters; near the end of the text it removes only what is
                // left.
                text.erase(at, 1 + random() % 4);
                break;
            default:
                text.insert(at, 1, "0123456789,]}-"[random() % 14]);
                break;
            }
            // A later edit takes a remainder by the text's size, so the text may not become empty.
            if (text.empty()) {
                text = "{";
            }
        }
        std::string error;
        auto document = SceneBundle::Load(Bytes(text), error);
        if (document == nullptr) {
            EXPECT_FALSE(error.empty()) << round;
            continue;
        }
        if (document->Build(*scene, resources.get(), error)) {
            ++built;
            // Walks a copy of the list, because destroying a root changes the scene's own. The
            // scene has to be empty again, or the root count of a later failed build would not be
            // 0.
            for (GameObject* root : std::vector<GameObject*>(scene->GetRootGameObjects())) {
                DestroyImmediate(root);
            }
        } else {
            EXPECT_FALSE(error.empty()) << round;
            // A build that fails halfway must take back the objects it had already made.
            EXPECT_EQ(scene->RootCount(), 0) << round;
        }
    }
    // Guards the test itself: if no mutated document were ever built, the build stage would have
    // gone untested.
    EXPECT_GT(built, 0);
}

} // namespace
} // namespace ob
