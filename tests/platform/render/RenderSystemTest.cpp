/*
 * Builds small scenes of cubes, cameras, lights and flares, runs frames over them and checks what
 * the render system planned. Most tests share a fixture: they add objects through the ob::test
 * helpers, call engine.Tick, then read the frame plan and the statistics, which describe the
 * latest frame, so the checks come before the next tick. A plan refers to its draws by index, and
 * a camera pass names its range in the draw order. The adoption tests create their own engine
 * because the render system has to join after the scene exists.
 */
#include "platform/render/RenderSystem.h"
#include "platform/core/Layers.h"
#include "platform/render/LODGroup.h"
#include "platform/render/LensFlare.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/ScreenCapture.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

using namespace ob;

// Counts heap allocations while a test asks; the rest of the program allocates as usual. GCC cannot
// tell that these replacements pair malloc with free.
namespace {

class RenderSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        render = engine.AddModule(std::make_unique<RenderSystem>());
        opaque = std::make_shared<Material>("Standard");
        glass = std::make_shared<Material>("Standard");
        // Both materials use the same shader; this keyword alone is what sends glass to the
        // transparent pass.
        glass->EnableKeyword("_ALPHAPREMULTIPLY_ON");
        cube = Primitives::Cube();
    }

    // Renderers of the camera's draws in order.
    std::vector<std::string> DrawOrder(int camera = 0) {
        // A camera index here is a position among the sorted passes, not creation order; at()
        // throws when no such pass was planned.
        const FramePlan& plan = render->LastFramePlan();
        const CameraPass& pass = plan.cameras.at(static_cast<size_t>(camera));
        std::vector<std::string> names;
        // The transparent draws follow the opaque ones directly in the order array, so one range
        // starting at firstOpaque covers both. The entries are indices into plan.items, which
        // itself need not be sorted.
        for (uint32_t i = 0; i < pass.opaqueCount + pass.transparentCount; ++i) {
            names.push_back(plan.items[plan.order[pass.firstOpaque + i]].renderer->GetName());
        }
        return names;
    }

    Engine engine;
    // Borrowed: the engine received the module as a unique_ptr and owns it, so this pointer is
    // good only as long as the engine is.
    RenderSystem* render = nullptr;
    std::shared_ptr<Material> opaque, glass;
    std::shared_ptr<Mesh> cube;
};

// Pairs one visible cube with one cube for each reason not to draw, then lifts some of the reasons
// and expects those cubes back in the next frame.
TEST_F(RenderSystemTest, CullsByViewLayerAndSwitches) {
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    test::AddMeshObject("InView", cube, opaque, {0, 0, 0});
    test::AddMeshObject("Behind", cube, opaque, {0, 0, -20});
    test::AddMeshObject("FarAside", cube, opaque, {50, 0, 0});
    test::AddMeshObject("BeyondFar", cube, opaque, {0, 0, 2000});
    MeshRenderer* hiddenLayer = test::AddMeshObject("OtherLayer", cube, opaque, {1, 0, 0});
    hiddenLayer->GetGameObject()->SetLayer(5);
    MeshRenderer* off = test::AddMeshObject("Off", cube, opaque, {-1, 0, 0});
    off->SetEnabled(false);
    MeshRenderer* forced = test::AddMeshObject("Forced", cube, opaque, {0, 1, 0});
    forced->forceRenderingOff = true;
    MeshRenderer* inactive = test::AddMeshObject("Inactive", cube, opaque, {0, -1, 0});
    inactive->GetGameObject()->SetActive(false);
    // Clears bit 5 only, so layer 5 is masked out while the other cubes, left on their default
    // layer, still pass.
    Camera::GetMain()->cullingMask = LayerMask{~(1u << 5)};

    engine.Tick(0.016);
    EXPECT_EQ(DrawOrder(), std::vector<std::string>{"InView"});
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
    // Matches the three cubes placed out of view: Behind, FarAside and BeyondFar. Cubes rejected
    // by layer, a disabled component, forceRenderingOff or an inactive object do not add to this
    // count.
    EXPECT_EQ(render->LastFrameStats().culledRenderers, 3);

    off->SetEnabled(true);
    inactive->GetGameObject()->SetActive(true);
    Camera::GetMain()->cullingMask = LayerMask::Everything();
    engine.Tick(0.016);
    // InView, OtherLayer, Off and Inactive. Forced keeps its flag and stays hidden even though its
    // component is enabled.
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 4);
    EXPECT_TRUE(off->IsVisible());
    EXPECT_FALSE(forced->IsVisible());
}

// The camera looks along +Z from z = -10, so the opaque cubes lie 12 and 30 away and the glass
// ones 10 and 25. Opaque draws run 12, 30; glass runs 25, 10. They are added in mixed order so
// that creation order cannot give the expected result.
TEST_F(RenderSystemTest, OpaqueNearToFarThenTransparentFarToNear) {
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    test::AddMeshObject("OpaqueFar", cube, opaque, {0, 0, 20});
    test::AddMeshObject("GlassNear", cube, glass, {0, 0, 0});
    test::AddMeshObject("OpaqueNear", cube, opaque, {0, 0, 2});
    test::AddMeshObject("GlassFar", cube, glass, {0, 0, 15});
    auto overlay = std::make_shared<Material>("Unlit/Color");
    // At distance 40 this cube is the farthest, and sorting by distance alone would put it ahead
    // of the glass. Its queue outranks distance, so it draws last, yet it still counts as part of
    // the transparent pass.
    overlay->SetRenderQueue(RenderQueue::Overlay);
    test::AddMeshObject("Overlay", cube, overlay, {0, 0, 30});
    engine.Tick(0.016);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"OpaqueNear", "OpaqueFar", "GlassFar", "GlassNear", "Overlay"}));
    const CameraPass& pass = render->LastFramePlan().cameras[0];
    EXPECT_EQ(pass.opaqueCount, 2u);
    EXPECT_EQ(pass.transparentCount, 3u);
}

TEST_F(RenderSystemTest, CarGlassDrawsInTheTransparentPassAfterTheOpaqueOnes) {
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    auto pane = std::make_shared<Material>("Custom/CarGlassShader");
    auto inner = std::make_shared<Material>("Custom/CarGlassShader");
    inner->SetFloat("_IsInMaterial", 1.0f);
    test::AddMeshObject("Windscreen", cube, pane, {0, 0, 0});
    // Half a unit behind the outer pane, 10.5 against 10 from the camera, so the inside is
    // expected first and the outer pane blends over it.
    test::AddMeshObject("WindscreenInside", cube, inner, {0, 0, 0.5f});
    test::AddMeshObject("Body", cube, opaque, {0, 0, 3});
    engine.Tick(0.016);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"Body", "WindscreenInside", "Windscreen"}));
    const CameraPass& pass = render->LastFramePlan().cameras[0];
    EXPECT_EQ(pass.opaqueCount, 1u);
    EXPECT_EQ(pass.transparentCount, 2u);
    EXPECT_EQ(render->LastFrameStats().drawCalls, 3);
}

TEST(RenderSystemAdoptionTest, HiddenObjectsStillDraw) {
    Engine engine;
    test::AddCamera({0, 0, -10}, {0, 0, 0})->GetGameObject()->SetHiddenAndUnsaved(true);
    MeshRenderer* shard = test::AddMeshObject("Shard", Primitives::Cube(), std::make_shared<Material>(), {});
    shard->GetGameObject()->SetHiddenAndUnsaved(true);
    // The ordinary search does not report hidden objects, so adoption cannot depend on it: the
    // counts of 1 below need another way of finding them.
    ASSERT_TRUE(FindObjectsOfType<MeshRenderer>().empty());
    // Adoption picks up what was enabled before the render system started; hidden objects included.
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().cameras, 1);
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
}

TEST_F(RenderSystemTest, CamerasDrawInDepthOrderAndMainIsTagged) {
    Camera* hud = test::AddCamera({0, 0, -10}, {0, 0, 0}, "Untagged");
    hud->depth = 5;
    // Takes the helper's default tag, which makes it the main camera; the other two are tagged
    // otherwise.
    Camera* world = test::AddCamera({0, 0, -10}, {0, 0, 0});
    world->depth = -1;
    auto mirrorTarget = std::make_shared<RenderTexture>(64, 32);
    Camera* mirror = test::AddCamera({0, 0, -10}, {0, 0, 0}, "Untagged");
    mirror->depth = -1;
    mirror->targetTexture = mirrorTarget;
    engine.Tick(0.016);
    const auto& passes = render->LastFramePlan().cameras;
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].camera, world);
    // World and mirror tie at depth -1 and come out in the order they were created, ahead of hud
    // at 5.
    EXPECT_EQ(passes[1].camera, mirror);
    EXPECT_EQ(passes[2].camera, hud);
    // The pass takes its size from the target texture, not from the screen.
    EXPECT_EQ(passes[1].width, 64);
    EXPECT_EQ(Camera::GetMain(), world);
    world->SetEnabled(false);
    // With the tagged camera disabled there is no fallback to another enabled camera, so callers
    // have to expect null.
    EXPECT_EQ(Camera::GetMain(), nullptr);
}

TEST_F(RenderSystemTest, ShadowCastersNeedAShadowingSun) {
    test::AddCamera({0, 5, -10}, {0, 0, 0});
    test::AddMeshObject("Ground", Primitives::Plane(20), opaque, {0, 0, 0})->shadowCastingMode = ShadowCastingMode::Off;
    test::AddMeshObject("Box", cube, opaque, {0, 1, 0});
    MeshRenderer* ghost = test::AddMeshObject("ShadowOnly", cube, opaque, {2, 1, 0});
    ghost->shadowCastingMode = ShadowCastingMode::ShadowsOnly;
    Light* sun = test::AddLight(LightType::Directional, {0, 10, 0}, {0.3f, -1, 0.2f});
    engine.Tick(0.016);
    // A new light casts no shadows until told to, so a directional light alone does not turn the
    // shadow pass on.
    EXPECT_FALSE(render->LastFramePlan().cameras[0].shadows);
    EXPECT_EQ(render->LastFrameStats().shadowCasters, 0);

    sun->shadows = LightShadows::Soft;
    engine.Tick(0.016);
    const CameraPass& pass = render->LastFramePlan().cameras[0];
    EXPECT_TRUE(pass.shadows);
    EXPECT_EQ(pass.mainLight, 0);
    // Box and ShadowOnly; Ground opted out. ShadowOnly is counted here but missing from the draw
    // order below, where Box precedes Ground because its centre is slightly nearer the camera,
    // about 10.8 against 11.2.
    EXPECT_EQ(render->LastFrameStats().shadowCasters, 2);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"Box", "Ground"}));
}

TEST_F(RenderSystemTest, EachDrawGetsItsNearestLights) {
    test::AddCamera({0, 5, -30}, {0, 0, 0});
    MeshRenderer* box = test::AddMeshObject("Box", cube, opaque, {0, 0, 0});
    test::AddLight(LightType::Directional, {0, 10, 0}, {0, -1, 0});
    // Twelve point lights around the box, the nearest ones brightest on it; one out of reach.
    std::vector<Light*> points;
    for (int i = 0; i < 12; ++i) {
        Light* l = test::AddLight(LightType::Point, {static_cast<float>(i + 1), 0, 0}, {0, 0, 1});
        l->range = 30.0f;
        points.push_back(l);
    }
    // Reaches only from x = 95 to 105, so it never touches the box at the origin.
    test::AddLight(LightType::Point, {100, 0, 0}, {0, 0, 1})->range = 5.0f;
    engine.Tick(0.016);
    const FramePlan& plan = render->LastFramePlan();
    const DrawItem& item = plan.items.at(0);
    ASSERT_EQ(item.renderer, box);
    // Twelve lights reach the box but a draw keeps at most eight. The directional light takes none
    // of these places.
    ASSERT_EQ(item.lightCount, 8);
    for (int i = 0; i < 8; ++i) {
        // Two steps of indirection: firstLight is the start of the draw's run in lightIndices, and
        // the entries there index plan.lights. The run is ordered nearest first, so entry i is the
        // light at x = i + 1.
        const LightData& l = plan.lights[plan.lightIndices[item.firstLight + static_cast<uint32_t>(i)]];
        EXPECT_EQ(l.position.x, static_cast<float>(i + 1));
    }
    // Lights skip objects on layers they do not light.
    for (Light* l : points) {
        l->cullingMask = LayerMask::Of(3);
    }
    engine.Tick(0.016);
    // The directional light still has its own mask, so zero also shows that it is not listed per
    // draw.
    EXPECT_EQ(render->LastFramePlan().items.at(0).lightCount, 0);
}

TEST_F(RenderSystemTest, InterfaceListComesFromProviderOrCopy) {
    UIDrawList list;
    list.vertices.resize(4);
    list.indices = {0, 1, 2, 0, 2, 3};
    list.commands.push_back({nullptr, 0, 6, false, {}});
    render->SetUIDrawList(list);
    // Appended after the hand-over: the frame still shows one command, which proves that the
    // render system kept a copy.
    list.commands.push_back({nullptr, 0, 3, false, {}});
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().uiCommands, 1);
    int asked = 0;
    render->SetUIDrawListProvider([&]() -> const UIDrawList* {
        ++asked;
        return &list;
    });
    engine.Tick(0.016);
    engine.Tick(0.016);
    // Asked once per tick. The provider hands out a pointer to the live list, so both commands are
    // seen this time.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(render->LastFrameStats().uiCommands, 2);
    // Clearing also drops the provider; otherwise the next frame would ask it again and report two
    // commands.
    render->ClearUIDrawList();
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().uiCommands, 0);
}

TEST_F(RenderSystemTest, FlaresFadeWithViewAndOcclusion) {
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    Light* lamp = test::AddLight(LightType::Point, {0, 0, 5}, {0, 0, 1});
    auto* flare = lamp->GetGameObject()->AddComponent<LensFlare>();
    // The step per frame is fadeSpeed times the frame time, 5 * 0.05 = 0.25, so the fade reaches 1
    // in the fourth frame and is held there in the fifth.
    flare->fadeSpeed = 5.0f;
    bool blocked = false;
    // Captures the flag by reference, so flipping it below takes effect in the next frame without
    // setting the test again.
    render->SetFlareOcclusionTest([&](const Vector3&, const Vector3&) { return blocked; });
    // 0.05 s frames: a quarter of the way in each frame, then a quarter out each frame once hidden.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float fade : expected) {
        engine.Tick(0.05);
        EXPECT_NEAR(flare->CurrentFade(), fade, 1e-4f);
    }
    ASSERT_EQ(render->LastFramePlan().flares.size(), 1u);
    // The lamp lies on the camera's axis, so its flare is centred horizontally on the default
    // screen.
    EXPECT_NEAR(render->LastFramePlan().flares[0].center.x, 640.0f, 0.5f);
    blocked = true;
    engine.Tick(0.05);
    EXPECT_NEAR(flare->CurrentFade(), 0.75f, 1e-4f);
    ASSERT_EQ(render->LastFramePlan().flares.size(), 1u);
    EXPECT_NEAR(render->LastFramePlan().flares[0].color.a, 0.75f, 1e-3f);
    blocked = false;
    // Behind the camera at z = -10. The ray is unblocked again, so the fall from 0.75 to 0.5 comes
    // from the view alone, and the flare is left out of the plan although its fade is not yet
    // zero.
    lamp->GetTransform()->SetPosition({0, 0, -20});
    engine.Tick(0.05);
    EXPECT_NEAR(flare->CurrentFade(), 0.5f, 1e-4f);
    EXPECT_TRUE(render->LastFramePlan().flares.empty());
}

TEST(RenderSystemAdoptionTest, PicksUpComponentsEnabledBeforeItStarted) {
    Engine engine;
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    test::AddMeshObject("Early", Primitives::Cube(), std::make_shared<Material>(), {});
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().cameras, 1);
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
}

TEST_F(RenderSystemTest, PreparingAFrameAllocatesNothingOnceWarm) {
    test::AddCamera({0, 20, -60}, {0, 0, 0});
    Light* sun = test::AddLight(LightType::Directional, {0, 10, 0}, {0.3f, -1, 0.2f});
    sun->shadows = LightShadows::Hard;
    for (int i = 0; i < 10; ++i) {
        test::AddLight(LightType::Point, {static_cast<float>(i * 4 - 20), 2, 0}, {0, 0, 1})->range = 15.0f;
    }
    GameObject* lodRoot = GameObject::Create("Lod");
    LODGroup* group = lodRoot->AddComponent<LODGroup>();
    group->SetLODs({{0.5f, {test::AddMeshObject("Near", cube, opaque, {})}},
                    {0.01f, {test::AddMeshObject("Far", cube, opaque, {})}}});
    auto measure = [&](int count) {
        for (int i = 0; i < count; ++i) {
            test::AddMeshObject("Box", cube, i % 3 == 0 ? glass : opaque,
                                {static_cast<float>(i % 40 - 20), 0, static_cast<float>(i / 40)});
        }
        // Two uncounted calls let the reused buffers grow to the new scene size; only the third is
        // measured. Calling PrepareFrame directly keeps the rest of a tick out of the count.
        render->PrepareFrame();
        render->PrepareFrame();
        return test::CountAllocations([&] { render->PrepareFrame(); });
    };
    EXPECT_EQ(measure(50), 0);
    // Adds to the 50 boxes already there, making 550, so the buffers have to grow and settle a
    // second time.
    EXPECT_EQ(measure(500), 0);
    // Guards against an empty success: a frame that culled nearly everything would allocate
    // nothing too.
    EXPECT_GT(render->LastFrameStats().visibleRenderers, 500);
}

TEST_F(RenderSystemTest, ScreenshotsAreWrittenAsPng) {
    test::TempDir dir;
    render->SetScreenSize(320, 200);
    test::AddCamera({0, 0, -10}, {0, 0, 0});
    ScreenCapture::CaptureScreenshot(dir / "shot.png");
    // The request is only queued here; the file appears during the next tick.
    // CaptureScreenshotAsTexture below returns its image at once.
    EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
    engine.Tick(0.016);
    std::string error;
    auto image = Texture2D::FromFile(dir / "shot.png", error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->Width(), 320);
    EXPECT_EQ(image->Height(), 200);
    auto now = ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Width(), 320);
}

// The counter replaces every form of operator new: a form it missed would neither be counted nor be
// freed by the same allocator that made it.
TEST(AllocationCounterTest, CountsEveryFormOfNewAndFreesEachWithItsDelete) {
    // An alignment of 64 exceeds what plain operator new guarantees on common platforms, so the
    // compiler picks the overloads that take an alignment.
    struct alignas(64) Wide {
        char bytes[64];
    };
    static void* volatile kept = nullptr; // keeps the compiler from folding a new into its delete
    bool aligned = true;
    const auto alignedTo64 = [&](void* p) { aligned = aligned && reinterpret_cast<std::uintptr_t>(p) % 64 == 0; };
    const long count = test::CountAllocations([&] {
        int* one = new int(1);
        kept = one;
        delete one;
        int* many = new int[4];
        kept = many;
        delete[] many;
        int* quiet = new (std::nothrow) int(2);
        kept = quiet;
        delete quiet;
        int* quietMany = new (std::nothrow) int[4];
        kept = quietMany;
        delete[] quietMany;
        Wide* wide = new Wide;
        kept = wide;
        alignedTo64(wide);
        delete wide;
        Wide* wides = new Wide[3];
        kept = wides;
        alignedTo64(wides);
        delete[] wides;
        Wide* quietWide = new (std::nothrow) Wide;
        kept = quietWide;
        alignedTo64(quietWide);
        delete quietWide;
        Wide* quietWides = new (std::nothrow) Wide[3];
        kept = quietWides;
        alignedTo64(quietWides);
        delete[] quietWides;
    });
    // Single, array, and the nothrow version of both, for int and again for Wide: 4 * 2 = 8.
    // Deletes are not counted.
    EXPECT_EQ(count, 8);
    EXPECT_NE(kept, nullptr);
    EXPECT_TRUE(aligned) << "aligned forms keep their alignment";
}

} // namespace
