/*
 * Draws small scenes in a real window and judges them by the colours of single pixels. Each test
 * sets up a camera and objects with plain colours, runs one or more ticks and reads the picture
 * back from a screenshot or a render texture. World points are turned into pixels through the same
 * camera that drew them, so the checks follow the scene and not fixed coordinates. Shadows, glass,
 * skinning, particles, post-processing and the interface are each covered this way.
 */
#include "platform/render/LensFlare.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/Window.h"
#include "support/TempDir.h"

#include "RenderTestScene.h"
#include "support/DisplaySupport.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

using namespace ob;

namespace {

// Plain mean of the three channels, enough to compare neutral greys; alpha is left out.
float Brightness(const Color& c) { return (c.r + c.g + c.b) / 3.0f; }

// A window and an engine drawing into it with OpenGL.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        window = test::OpenTestWindow("Oblimar render test", 320, 240, why);
        if (!window) {
            OB_NO_DISPLAY(why);
        }
        engine = std::make_unique<Engine>();
        render = engine->AddModule(std::make_unique<RenderSystem>(window.get()));
        ASSERT_FALSE(render->IsHeadless());
    }

    void TearDown() override {
        // The render system draws into the window through a plain pointer, so the engine is torn
        // down while the window still exists.
        engine.reset();
        window.reset();
    }

    // Colour of the screen at a world point seen by the camera (pixels from the image's top-left).
    static Color At(const Texture2D& image, const Camera& camera, const Vector3& world) {
        Vector3 p = camera.WorldToScreenPoint(world);
        // Screen points count y upwards from the bottom, while image rows count down from the top.
        // In a picture 240 rows high, a y of 0 becomes row 239.
        return image.GetPixel(static_cast<int>(p.x), image.Height() - 1 - static_cast<int>(p.y));
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<Engine> engine;
    RenderSystem* render = nullptr;
};

TEST_F(DisplayTest, LitSceneShowsShadowAndShadedSides) {
    RenderSettings& settings = RenderSettings::Current();
    settings.ambientMode = AmbientMode::Flat;
    settings.ambientLight = {0.15f, 0.15f, 0.15f, 1};
    Camera* camera = test::AddCamera({-6, 6, -10}, {0, 0.5f, 0});
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = Color::Black();
    auto matte = std::make_shared<Material>("Standard");
    matte->SetMainColor({0.9f, 0.9f, 0.9f, 1});
    matte->SetFloat("_Glossiness", 0.0f);
    test::AddMeshObject("Ground", Primitives::Plane(30.0f, 4), matte, {0, 0, 0});
    test::AddMeshObject("Box", Primitives::Cube(2.0f), matte, {0, 1, 0});
    // Shines towards +X, down and -Z: the box's shadow falls on the ground towards the camera.
    Light* sun = test::AddLight(LightType::Directional, {0, 10, 0}, {1, -2, -1});
    sun->shadows = LightShadows::Hard;

    test::TempDir dir;
    // The request comes before the tick because the file is written as part of the frame. The
    // temporary folder has to last until the picture has been read back.
    ScreenCapture::CaptureScreenshot(dir / "scene.png");
    engine->Tick(0.016);
    std::string error;
    auto shot = Texture2D::FromFile(dir / "scene.png", error);
    ASSERT_NE(shot, nullptr) << error;
    ASSERT_EQ(shot->Width(), window->Width());

    Color litGround = At(*shot, *camera, {-3, 0, -3});
    // Going back from this point against the light, (-1, 2, 1) at a time, reaches (1, 1, -1) after
    // half a step, on the box's edge, and then runs on through the box. The lit sample at (-3, 0,
    // -3) starts left of the box and moves further away from it.
    Color shadowedGround = At(*shot, *camera, {1.5f, 0, -1.5f});
    Color litSide = At(*shot, *camera, {-1, 1, 0.3f});  // -X face, turned to the light
    Color darkSide = At(*shot, *camera, {0.3f, 1, -1}); // -Z face, turned away
    EXPECT_GT(Brightness(litGround), 0.55f);
    EXPECT_LT(Brightness(shadowedGround), Brightness(litGround) - 0.3f);
    EXPECT_GT(Brightness(litSide), Brightness(darkSide) + 0.2f);
    // The light comes from behind this face, so the ambient term is all it gets: 0.9 times 0.15,
    // or 0.135.
    EXPECT_NEAR(Brightness(darkSide), 0.9f * 0.15f, 0.08f);

    // Without the shadow map the same ground is lit.
    sun->shadows = LightShadows::None;
    engine->Tick(0.016);
    auto unshadowed = ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(unshadowed, nullptr);
    // A directional light strikes flat ground at the same angle everywhere, so without the shadow
    // this point should match the lit sample.
    EXPECT_NEAR(Brightness(At(*unshadowed, *camera, {1.5f, 0, -1.5f})), Brightness(litGround), 0.08f);
}

TEST_F(DisplayTest, CarGlassTintsWhatIsBehindAndShowsItsInnerSideFromBehind) {
    RenderSettings& settings = RenderSettings::Current();
    settings.ambientMode = AmbientMode::Flat;
    settings.ambientLight = {1, 1, 1, 1};
    Camera* camera = test::AddCamera({0, 0, -10}, {0, 0, 0});
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = Color::Black();
    auto wall = std::make_shared<Material>("Standard");
    wall->SetFloat("_Glossiness", 0.0f);
    test::AddMeshObject("Wall", Primitives::Cube(20.0f), wall, {0, 0, 12});
    auto blue = std::make_shared<Material>("Custom/CarGlassShader");
    blue->SetColor("_BackgroundColor", {0, 0, 1, 0.5f});
    blue->SetFloat("_Glossiness", 0.0f);
    // Copying the material carries over the zero glossiness, so the variants differ from the blue
    // one in a single property each.
    auto clear = std::make_shared<Material>(*blue);
    clear->SetColor("_BackgroundColor", {0, 0, 1, 0});
    auto inner = std::make_shared<Material>(*blue);
    inner->SetFloat("_IsInMaterial", 1.0f);
    test::AddMeshObject("Tinted", Primitives::Quad(2.0f), blue, {-2, 1.5f, 0});
    test::AddMeshObject("Clear", Primitives::Quad(2.0f), clear, {2, 1.5f, 0});
    // Both turned away from the camera: only the inner side shows its back face.
    MeshRenderer* innerPane = test::AddMeshObject("Inner", Primitives::Quad(2.0f), inner, {-2, -1.5f, 0});
    innerPane->GetTransform()->SetRotation(Quat::Euler(0, 180, 0));
    MeshRenderer* outerPane = test::AddMeshObject("OuterBack", Primitives::Quad(2.0f), blue, {2, -1.5f, 0});
    outerPane->GetTransform()->SetRotation(Quat::Euler(0, 180, 0));

    engine->Tick(0.016);
    auto shot = ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(shot, nullptr);
    // The wall is 20 wide and centred at z = 12, so its near face lies at z = 2. This point on it
    // shows between and above the panes and gives the colour of the bare wall.
    Color behind = At(*shot, *camera, {0, 4, 2});
    ASSERT_GT(Brightness(behind), 0.5f);
    ASSERT_NEAR(behind.r, behind.b, 0.05f);
    Color tinted = At(*shot, *camera, {-2, 1.5f, 0});
    EXPECT_GT(tinted.b, tinted.r + 0.2f) << "the pane tints the wall behind blue";
    // The glass colour has no red, so at opacity 0.5 the red that is left is half of the wall's.
    EXPECT_NEAR(tinted.r, behind.r * 0.5f, 0.1f) << "half the wall shows through at opacity 0.5";
    Color clearPixel = At(*shot, *camera, {2, 1.5f, 0});
    EXPECT_NEAR(clearPixel.r, behind.r, 0.03f) << "an opacity of 0 leaves the view untouched";
    EXPECT_NEAR(clearPixel.b, behind.b, 0.03f);
    Color innerPixel = At(*shot, *camera, {-2, -1.5f, 0});
    EXPECT_GT(innerPixel.b, innerPixel.r + 0.2f);
    Color outerPixel = At(*shot, *camera, {2, -1.5f, 0});
    EXPECT_NEAR(outerPixel.r, behind.r, 0.03f) << "an outer side is culled from behind";
    EXPECT_NEAR(outerPixel.b, behind.b, 0.03f);
}

TEST_F(DisplayTest, SkinnedParticlesLinesFlaresAndSkyDraw) {
    Camera* camera = test::AddCamera({0, 0, -10}, {0, 0, 0});
    RenderSettings::Current().skyMode = SkyMode::Gradient;
    RenderSettings::Current().skyTopColor = {0, 0, 1, 1};

    // A quad skinned on the GPU to a bone 3 m to the left of it.
    GameObject* body = GameObject::Create("Body");
    GameObject* bone = GameObject::Create("Bone", body->GetTransform());
    auto quad = Primitives::Quad(1.5f);
    // All vertices hang wholly on the single bone, with an identity bind pose. Whatever the bone
    // moves by, the drawn quad moves by too, so the shift of -3 below puts it at x = -3.
    quad->boneWeights.assign(quad->vertices.size(), BoneWeight{1, 0, 0, 0, 0, 0, 0, 0});
    quad->bindposes = {Matrix4x4(1.0f)};
    auto* skin = body->AddComponent<SkinnedMeshRenderer>();
    skin->sharedMesh = quad;
    skin->bones = {bone->GetTransform()};
    skin->skinningMode = SkinningMode::Gpu;
    // The bounds are set by hand, wider than the 1.5 quad, to allow for the distance the bone
    // carries it.
    skin->localBounds = Bounds{{0, 0, 0}, {5, 5, 5}};
    auto red = std::make_shared<Material>("Unlit/Color");
    red->SetMainColor({1, 0, 0, 1});
    skin->SetSharedMaterial(red);
    bone->GetTransform()->SetLocalPosition({-3, 0, 0});

    GameObject* sparks = GameObject::Create("Sparks");
    sparks->GetTransform()->SetPosition({3, 0, 0});
    auto* ps = sparks->AddComponent<ParticleSystem>();
    ps->main.playOnAwake = false;
    ps->main.startSpeed = 0.0f;
    ps->main.startSize = 1.0f;
    ps->main.startColor = Color{0, 1, 0, 1};
    // With no shape and no speed the particle stays exactly on its object, where the pixel is
    // read.
    ps->shape.enabled = false;
    auto additive = std::make_shared<Material>("Particles/Additive");
    additive->SetColor("_TintColor", Color::White());
    ps->SetSharedMaterial(additive);
    ps->Emit(1);

    auto* line = GameObject::Create("Line")->AddComponent<LineRenderer>();
    line->SetPositions({{-4, -3, 0}, {4, -3, 0}});
    line->startWidth = line->endWidth = 0.5f;
    auto yellow = std::make_shared<Material>("Unlit/Color");
    yellow->SetMainColor({1, 1, 0, 1});
    line->SetSharedMaterial(yellow);

    Light* lamp = test::AddLight(LightType::Point, {0, 2.5f, 0}, {0, 0, 1});
    // The tiny range keeps the lamp from lighting anything; it is there to carry the flare. A fade
    // speed of 0 is used since the flare has to be at full strength in the one frame drawn.
    lamp->range = 0.1f;
    auto* flare = lamp->GetGameObject()->AddComponent<LensFlare>();
    flare->fadeSpeed = 0.0f;
    flare->size = 0.1f;

    engine->Tick(0.016);
    auto shot = ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(At(*shot, *camera, {-3, 0, 0}), (Color{1, 0, 0, 1}));
    // Red here would mean the quad was drawn at its unskinned place, without the bone's movement.
    EXPECT_NE(At(*shot, *camera, {0, 0, 0}).r, 1.0f);
    Color spark = At(*shot, *camera, {3, 0, 0});
    EXPECT_GT(spark.g, 0.95f);
    // Additive drawing adds green to the sky behind it, so the red seen here is the sky's own
    // share and must stay below the green.
    EXPECT_LT(spark.r, spark.g);
    EXPECT_EQ(At(*shot, *camera, {0, -3, 0}), (Color{1, 1, 0, 1}));
    EXPECT_GT(Brightness(At(*shot, *camera, {0, 2.5f, 0})), 0.9f);
    // A pixel in the top corner looks at the highest part of the sky, where the gradient comes
    // closest to its blue top colour.
    Color sky = shot->GetPixel(5, 2);
    EXPECT_GT(sky.b, sky.r + 0.3f);
}

TEST_F(DisplayTest, RenderTextureHoldsTopRowFirstThroughPostProcess) {
    auto target = std::make_shared<RenderTexture>(64, 64);
    Camera* camera = test::AddCamera({0, 0, -5}, {0, 0, 0}, "Untagged");
    camera->targetTexture = target;
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0, 0, 1, 1};
    auto red = std::make_shared<Material>("Unlit/Color");
    red->SetMainColor({1, 0, 0, 1});
    // A wide red quad over the upper half of the view.
    MeshRenderer* quad = test::AddMeshObject("Banner", Primitives::Quad(20.0f), red, {0, 10.5f, 0});
    (void)quad;

    engine->Tick(0.016);
    Texture2D pixels(1, 1);
    ASSERT_TRUE(render->ReadRenderTexture(*target, pixels));
    // The quad spans y from 0.5 to 20.5, so it fills the top of the view. Red in row 4 and blue in
    // row 60 show that row 0 is the top one.
    EXPECT_EQ(pixels.GetPixel(32, 4), (Color{1, 0, 0, 1}));
    EXPECT_EQ(pixels.GetPixel(32, 60), (Color{0, 0, 1, 1}));

    auto tint = std::make_shared<Material>("PostProcess/Tint");
    tint->SetMainColor({0.5f, 0.5f, 0.5f, 1});
    tint->SetFloat("_Strength", 1.0f);
    auto blur = std::make_shared<Material>("PostProcess/Blur");
    blur->SetFloat("_Radius", 1.0f);
    // The tint at full strength halves the colours, and the blur leaves the inside of a flat area
    // unchanged. Both sample rows lie far from the red edge, so 0.5 is expected after two passes,
    // with the top row still first.
    camera->postProcess = {{tint, true}, {blur, true}};
    engine->Tick(0.016);
    ASSERT_TRUE(render->ReadRenderTexture(*target, pixels));
    Color top = pixels.GetPixel(32, 4);
    Color bottom = pixels.GetPixel(32, 60);
    EXPECT_NEAR(top.r, 0.5f, 0.02f);
    EXPECT_NEAR(top.b, 0.0f, 0.02f);
    EXPECT_NEAR(bottom.b, 0.5f, 0.02f);
    EXPECT_EQ(render->LastFrameStats().postProcessPasses, 2);
}

TEST_F(DisplayTest, InterfaceRectanglesDrawOverTheView) {
    auto checker = std::make_shared<Texture2D>(2, 2);
    // Point filtering keeps the four texels as hard blocks of 40 by 20 pixels on the stretched
    // rectangle, with no blending between them.
    checker->filterMode = FilterMode::Point;
    checker->SetPixel(0, 0, 255, 0, 0, 255);
    checker->SetPixel(1, 0, 0, 255, 0, 255);
    checker->SetPixel(0, 1, 0, 0, 255, 255);
    checker->SetPixel(1, 1, 255, 255, 255, 255);
    UIDrawList list;
    auto rect = [&](float x, float y, float w, float h, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                    std::shared_ptr<const Texture2D> texture, bool clipped = false, UIRect clip = {}) {
        // Both offsets are read before anything is added, since indices refer to the whole shared
        // vertex list. The second rectangle thus starts at vertex 4 and index 6 and uses the
        // indices 4, 5, 6, 4, 6, 7.
        auto base = static_cast<uint32_t>(list.vertices.size());
        auto first = static_cast<uint32_t>(list.indices.size());
        list.vertices.push_back({{x, y}, {0, 0}, r, g, b, a});
        list.vertices.push_back({{x + w, y}, {1, 0}, r, g, b, a});
        list.vertices.push_back({{x + w, y + h}, {1, 1}, r, g, b, a});
        list.vertices.push_back({{x, y + h}, {0, 1}, r, g, b, a});
        list.indices.insert(list.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        list.commands.push_back({std::move(texture), first, 6, clipped, clip});
    };
    rect(10, 10, 40, 40, 255, 0, 0, 255, nullptr);
    rect(60, 10, 40, 40, 255, 255, 255, 128, nullptr);
    rect(10, 60, 80, 40, 255, 255, 255, 255, checker);
    rect(110, 60, 40, 40, 255, 255, 0, 255, nullptr, true, {110, 60, 20, 40});
    render->SetUIDrawList(list);
    // A camera clears to dark grey underneath; the interface sits on top of its view.
    Camera* camera = test::AddCamera({0, 0, -5}, {0, 0, 0});
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0.2f, 0.2f, 0.2f, 1};
    engine->Tick(0.016);
    auto shot = ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(shot, nullptr);

    auto expectNear = [&](int x, int y, const Color& want, const char* what) {
        Color got = shot->GetPixel(x, y);
        EXPECT_NEAR(got.r, want.r, 0.02f) << what;
        EXPECT_NEAR(got.g, want.g, 0.02f) << what;
        EXPECT_NEAR(got.b, want.b, 0.02f) << what;
    };
    expectNear(30, 30, {1, 0, 0, 1}, "opaque red");
    // An alpha of 128 is about 0.502, so white over the 0.2 grey gives 0.502 + 0.498 * 0.2, close
    // to 0.6.
    expectNear(80, 30, {0.6f, 0.6f, 0.6f, 1}, "half white over grey");
    expectNear(30, 70, {1, 0, 0, 1}, "texture top-left");
    expectNear(70, 70, {0, 1, 0, 1}, "texture top-right");
    expectNear(30, 90, {0, 0, 1, 1}, "texture bottom-left");
    expectNear(70, 90, {1, 1, 1, 1}, "texture bottom-right");
    expectNear(120, 80, {1, 1, 0, 1}, "inside the clip");
    // The rectangle runs from x = 110 to 150, but its clip is 20 wide and ends at 130. Column 120
    // is therefore drawn, and column 140 shows the camera's grey.
    expectNear(140, 80, {0.2f, 0.2f, 0.2f, 1}, "clipped away");
    expectNear(200, 200, {0.2f, 0.2f, 0.2f, 1}, "the view");
    EXPECT_EQ(render->LastFrameStats().uiCommands, 4);
}

} // namespace
