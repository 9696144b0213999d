/*
 * Drives content bundles from file to freed asset inside a running engine. The fixture writes a
 * resource file and a scene file to a temporary directory, and the tests load them through
 * asynchronous requests that finish only while the engine is ticked. The scene draws a mesh it
 * names but does not contain, so the resource bundle has to be loaded before the scene is built.
 * Component types and the list of loaded bundles are shared state, so setup and teardown reset the
 * registry, and several tests check that no bundle stays listed.
 */
#include "platform/bundle/ContentBundle.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/RenderAssets.h"

#include "BundleFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace ob {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A road object drawing the fixture's "block" mesh, in a scene named "Roads".
json RoadScene(std::string_view scenePath = "Assets/Maps/Test/Roads.scene") {
    // The scene is registered under the file name of its path without the extension, so
    // "Assets/Maps/Test/Roads.scene" becomes "Roads". The second object has no components.
    return {
        {"format", "OblimarScene"},
        {"version", 1},
        {"scenes", {std::string(scenePath)}},
        {"objects",
         {{{"id", 1}, {"name", "road"}, {"components", {{{"type", "MeshFilter"}, {"fields", {{"mesh", "block"}}}}}}},
          {{"id", 2}, {"name", "spawn_point"}}}}};
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Serialises the document and hands the bytes to the overload above.
void Write(const fs::path& path, const json& document) {
    const std::string text = document.dump();
    Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Gives each test a fresh engine with a "menu" scene of its own, which serves as the place to
// return to and as the name a bundle must not take.
class ContentBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from an empty registry, so types left by another test cannot be registered twice
        // or hide a missing registration.
        ComponentRegistry::Reset();
        Render::RegisterComponents();
        Physics::RegisterComponents();
        engine = std::make_unique<Engine>();
        engine->Scenes().RegisterScene("menu", [](Scene& scene) { GameObject::Create("menu_root", scene); });
        Write(dir / "Resource", test::SmallResource());
        Write(dir / "Scene", RoadScene());
    }
    void TearDown() override {
        // The engine goes first, while the component types its objects were made from are still
        // registered.
        engine.reset();
        ComponentRegistry::Reset();
    }

    // Frames until `done` holds; bounded by real time, since a worker does the reading.
    template <typename Done> bool TickUntil(Done done) {
        // Twenty seconds is a limit for a stuck request, not an expected duration: the loop ends
        // as soon as the condition holds.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            engine->Tick(0.02);
        }
        // Asks once more, so a condition met by the last tick counts. The condition is therefore
        // called again after it first holds, and must bear that.
        return done();
    }
    // Ticks until the request ends and returns its bundle, which is null when loading failed; the
    // reason goes to the optional error string.
    std::shared_ptr<ContentBundle> Load(const fs::path& path, std::string* error = nullptr) {
        auto request = ContentBundle::LoadFromFileAsync(path);
        EXPECT_TRUE(TickUntil([&] { return request->IsDone(); }));
        if (error != nullptr) {
            *error = request->Error();
        }
        return request->Bundle();
    }

    test::TempDir dir;
    std::unique_ptr<Engine> engine;
};

// Follows a resource and a scene through their whole life: load, build, draw, leave, unload.
TEST_F(ContentBundleTest, ASceneBundleDrawsTheResourceItemsAndLeavingItFreesEveryOne) {
    auto request = ContentBundle::LoadFromFileAsync(dir / "Resource");
    std::vector<float> progress;
    ASSERT_TRUE(TickUntil([&] {
        // Recorded at every check, so the later sort test shows that progress never went backwards
        // between frames.
        progress.push_back(request->Progress());
        return request->IsDone();
    }));
    ASSERT_NE(request->Bundle(), nullptr) << request->Error();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(request->Progress(), 1.0f);
    std::shared_ptr<ContentBundle> resource = request->Bundle();
    EXPECT_EQ(resource->GetKind(), ContentBundle::Kind::Resource);
    EXPECT_TRUE(resource->GetAllScenePaths().empty());

    std::shared_ptr<ContentBundle> scene = Load(dir / "Scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetKind(), ContentBundle::Kind::Scene);
    EXPECT_EQ(scene->GetAllScenePaths(), std::vector<std::string>{"Assets/Maps/Test/Roads.scene"});
    EXPECT_EQ(scene->RegisteredScene(), "Roads");
    EXPECT_EQ(ContentBundle::GetAllLoadedAssetBundles().size(), 2u);

    auto load = engine->Scenes().LoadSceneAsync("Roads");
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(TickUntil([&] { return load->IsDone(); }));
    GameObject* road = GameObject::Find("road");
    ASSERT_NE(road, nullptr);
    // Held weakly, so that the test itself does not keep the mesh alive and the expiry check at
    // the end means something.
    std::weak_ptr<Mesh> drawn = road->GetComponent<MeshFilter>()->GetSharedMesh();
    ASSERT_FALSE(drawn.expired());
    // The scene draws the very mesh object the resource bundle owns, not a copy.
    EXPECT_EQ(drawn.lock(), resource->Resources()->FindMesh("block"));

    // Back to the menu, then both bundles go with everything made from them.
    engine->Scenes().LoadScene("menu");
    engine->Tick(0.02);
    ASSERT_EQ(engine->Scenes().GetActiveScene()->GetName(), "menu");
    // The three requests are started together and awaited together, so they must finish whichever
    // completes first.
    auto unloadResource = resource->UnloadAsync(true);
    auto unloadScene = scene->UnloadAsync(true);
    auto unused = ContentBundle::UnloadUnusedAssetsAsync();
    ASSERT_TRUE(TickUntil([&] { return unloadResource->IsDone() && unloadScene->IsDone() && unused->IsDone(); }));
    EXPECT_FALSE(engine->Scenes().HasScene("Roads"));
    EXPECT_TRUE(ContentBundle::GetAllLoadedAssetBundles().empty());
    // The bundle objects are still held here, so they can be asked for their counts after
    // unloading.
    EXPECT_EQ(resource->LiveAssetCount(), 0u);
    EXPECT_EQ(scene->LiveAssetCount(), 0u);
    EXPECT_TRUE(drawn.expired());
    EXPECT_FALSE(resource->IsLoaded());
}

// Runs once with Unload(false) and once with Unload(true). Both drop the bundle from the loaded
// list, but only the second empties the mesh and shrinks the texture to a width of 1, although
// this test still holds them.
TEST_F(ContentBundleTest, UnloadingWithAllObjectsEmptiesItemsStillHeldElsewhere) {
    for (bool all : {false, true}) {
        std::shared_ptr<ContentBundle> resource = Load(dir / "Resource");
        ASSERT_NE(resource, nullptr);
        std::shared_ptr<Mesh> kept = resource->Resources()->FindMesh("block");
        std::shared_ptr<Texture2D> texture = resource->Resources()->FindTexture("checker");
        ASSERT_FALSE(kept->vertices.empty());
        resource->Unload(all);
        resource->Unload(all); // a second unload does nothing
        EXPECT_EQ(kept->vertices.empty(), all) << all;
        EXPECT_EQ(texture->Width() == 1, all) << all;
        EXPECT_EQ(resource->LiveAssetCount(), 2u) << all; // the mesh and the texture held here
        EXPECT_TRUE(ContentBundle::GetAllLoadedAssetBundles().empty());
    }
}

// Each broken file must give a null bundle, an error text and a log entry naming the file.
TEST_F(ContentBundleTest, UnsoundFilesAndScenesNamedLikeTheGamesGiveNoBundle) {
    std::vector<uint8_t> resource = test::SmallResource();
    std::vector<uint8_t> truncated(resource.begin(),
                                   resource.begin() + static_cast<std::ptrdiff_t>(resource.size() / 2));
    Write(dir / "truncated", truncated);
    Write(dir / "garbage", std::vector<uint8_t>{'{', 'x', 0xFF});
    // This document is sound, but its scene would be called "menu", which the fixture has already
    // registered.
    Write(dir / "menu", RoadScene("Assets/Scenes/menu.unity"));
    Write(dir / "empty", std::vector<uint8_t>{});
    struct Case {
        const char* file;
        const char* errorPart;
    };
    // The half GLB is expected to be reported as a Resource, the garbage and the empty file as a
    // Scene, although no file name says which kind it is.
    for (const Case& c : {Case{"missing", "cannot be read"}, Case{"truncated", "Resource"}, Case{"garbage", "Scene"},
                          Case{"menu", "bears the name"}, Case{"empty", "Scene"}}) {
        // A new capture for each case, so an entry logged for an earlier file cannot satisfy this
        // one.
        test::LogCapture log;
        std::string error;
        EXPECT_EQ(Load(dir / c.file, &error), nullptr) << c.file;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.file << ": " << error;
        EXPECT_TRUE(log.Contains(c.file, LogLevel::Error)) << c.file;
    }
    EXPECT_TRUE(ContentBundle::GetAllLoadedAssetBundles().empty());
    // The game's own scene is still the one registered under its name.
    engine->Scenes().LoadScene("menu");
    engine->Tick(0.02);
    EXPECT_NE(GameObject::Find("menu_root"), nullptr);
}

TEST_F(ContentBundleTest, ASceneUnloadedWhileItsLoadBuildsIsUnregisteredOnceBuilt) {
    ASSERT_NE(Load(dir / "Resource"), nullptr);
    std::shared_ptr<ContentBundle> scene = Load(dir / "Scene");
    ASSERT_NE(scene, nullptr);
    auto load = engine->Scenes().LoadSceneAsync("Roads");
    // Activation stays off to the end of the test, so the scene is built but never entered.
    load->SetAllowSceneActivation(false);
    auto unload = scene->UnloadAsync(true);
    // The unload has to wait, since the load is still using the bundle's document.
    EXPECT_FALSE(unload->IsDone());
    // A load with held activation reaches 0.9 once it is built; the unload can then finish without
    // the scene being activated.
    ASSERT_TRUE(TickUntil([&] { return load->Progress() >= 0.9f; }));
    ASSERT_TRUE(TickUntil([&] { return unload->IsDone(); }));
    EXPECT_FALSE(engine->Scenes().HasScene("Roads"));
}

TEST_F(ContentBundleTest, QuittingHandlersRunWhileTheBundlesAndScenesStillExist) {
    std::shared_ptr<ContentBundle> resource = Load(dir / "Resource");
    ASSERT_NE(resource, nullptr);
    std::shared_ptr<Mesh> kept = resource->Resources()->FindMesh("block");
    // Starts at 0, so a handler that is never called fails the check for 1.
    size_t seen = 0;
    engine->quitting.Connect([&] {
        seen = ContentBundle::GetAllLoadedAssetBundles().size();
        ContentBundle::UnloadAllAssetBundles(true);
    });
    // Destroying the engine fires the signal. It happens here, while the locals captured by
    // reference still exist; the reset in TearDown then finds an empty pointer.
    engine.reset();
    EXPECT_EQ(seen, 1u);
    EXPECT_TRUE(kept->vertices.empty());
    EXPECT_FALSE(resource->IsLoaded());
}

} // namespace
} // namespace ob
