/*
 * Draws a textured ground plane in a real window and checks when a texture gives up its CPU
 * pixels. Each step renders one frame, saves it as a picture and reads back the centre pixel, so
 * the checks cover both the texture's state and what reached the screen. The fixture owns the
 * window and the engine, and the engine's RenderSystem works on a raw pointer to that window.
 */
#include "platform/core/Engine.h"
#include "platform/render/Material.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/TempDir.h"

#include "RenderTestScene.h"
#include "support/DisplaySupport.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

using namespace ob;

namespace {

class TextureUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        window = test::OpenTestWindow("Oblimar texture test", 160, 120, why);
        if (!window) {
            OB_NO_DISPLAY(why);
        }
        engine = std::make_unique<Engine>();
        engine->AddModule(std::make_unique<RenderSystem>(window.get()));
    }
    void TearDown() override {
        // The engine goes first: its RenderSystem holds a plain pointer to the window, which must
        // outlive it.
        engine.reset();
        window.reset();
    }

    Color CentreAfterFrame(const test::TempDir& dir, const char* name) {
        // The screenshot is asked for before the tick and read after it, since the frame drawn in
        // between supplies the picture. Callers pass a new file name each time, so a capture that
        // fails can't be mistaken for an earlier one.
        ScreenCapture::CaptureScreenshot(dir / name);
        engine->Tick(0.016);
        std::string error;
        auto shot = Texture2D::FromFile(dir / name, error);
        EXPECT_NE(shot, nullptr) << error;
        return shot ? shot->GetPixel(shot->Width() / 2, shot->Height() / 2) : Color::Clear();
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<Engine> engine;
};

// A preview is drawn, never read: once on the GPU its pixels leave the CPU, and it keeps drawing.
TEST_F(TextureUploadTest, UnreadableTextureDropsItsPixelsOnceUploadedAndStillDraws) {
    RenderSettings::Current().ambientMode = AmbientMode::Flat;
    RenderSettings::Current().ambientLight = {1, 1, 1, 1};
    Camera* camera = test::AddCamera({0, 5, 0.01f}, {0, 0, 0});
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = Color::Black();
    auto texture = std::make_shared<Texture2D>(8, 8);
    texture->Fill(230, 20, 20, 255);
    texture->MakeNoLongerReadable();
    // Dropping the pixels here would leave the first frame nothing to upload.
    EXPECT_TRUE(texture->HasCpuPixels()); // nothing uploaded yet
    auto material = std::make_shared<Material>("Standard");
    material->SetTexture("_MainTex", texture);
    material->SetFloat("_Glossiness", 0.0f);
    test::AddMeshObject("Ground", Primitives::Plane(40.0f, 1), material, {0, 0, 0});

    test::TempDir dir;
    const Color first = CentreAfterFrame(dir, "first.png");
    EXPECT_FALSE(texture->HasCpuPixels());
    EXPECT_TRUE(texture->Pixels().empty());
    EXPECT_EQ(texture->Width(), 8);
    // The fill is about 0.90 red against 0.08 green, so a margin of 0.2 leaves room for shading.
    EXPECT_GT(first.r, first.g + 0.2f);
    // Later frames draw the GPU copy; a version change with no pixels sends nothing.
    texture->Apply();
    const Color second = CentreAfterFrame(dir, "second.png");
    EXPECT_NEAR(second.r, first.r, 0.02f);
    EXPECT_NEAR(second.g, first.g, 0.02f);

    // A readable texture keeps its pixels.
    auto kept = std::make_shared<Texture2D>(8, 8);
    material->SetTexture("_MainTex", kept);
    CentreAfterFrame(dir, "third.png");
    EXPECT_TRUE(kept->HasCpuPixels());
}

} // namespace
