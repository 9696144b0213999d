/*
 * Draws one red quad through a mirrored camera into a 64 by 64 texture and reads pixels back to
 * see on which side it appears. The same scene is drawn three times: plain, with a flipped
 * projection, and with the flip plus inverted culling. The three steps build on each other, as
 * camera changes stay in place between ticks. A real window is needed for the graphics context,
 * though the pixels come from the render texture.
 */
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"

#include "RenderTestScene.h"
#include "support/DisplaySupport.h"
#include "support/TestWindow.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace ob;

namespace {

class MirrorCameraDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        window = test::OpenTestWindow("Oblimar mirror test", 160, 120, why);
        if (!window) {
            // No window means nothing to draw with, so the reason goes to the macro instead of
            // being treated as a wrong picture.
            OB_NO_DISPLAY(why);
        }
        engine = std::make_unique<Engine>();
        render = engine->AddModule(std::make_unique<RenderSystem>(window.get()));
        ASSERT_FALSE(render->IsHeadless());
    }
    void TearDown() override {
        // The render system was given a plain pointer to the window, so the engine that owns it
        // has to go first.
        engine.reset();
        window.reset();
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<Engine> engine;
    RenderSystem* render = nullptr;
};

// A one-sided red quad on the left of a mirror camera's view: mirrored, it shows on the right, and
// only because the camera culls the other faces for its own draw.
TEST_F(MirrorCameraDisplayTest, AMirroredCameraShowsTheViewFlippedAndKeepsOneSidedFaces) {
    auto target = std::make_shared<RenderTexture>(64, 64);
    Camera* camera = test::AddCamera({0, 0, -5}, {0, 0, 0}, "Untagged");
    camera->targetTexture = target;
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0, 0, 1, 1};
    auto red = std::make_shared<Material>("Unlit/Color");
    red->SetMainColor({1, 0, 0, 1});
    // The quad reaches from x = -3 to x = -1, wholly left of the centre, so its mirror image
    // cannot overlap it.
    test::AddMeshObject("Left", Primitives::Quad(2.0f), red, {-2, 0, 0});

    Texture2D pixels(1, 1);
    engine->Tick(0.016);
    ASSERT_TRUE(render->ReadRenderTexture(*target, pixels));
    // Columns 12 and 52 lie 20 pixels either side of the middle of the 64-pixel row, so a flip
    // swaps what they show.
    EXPECT_EQ(pixels.GetPixel(12, 32), (Color{1, 0, 0, 1})) << "plain: on the left";
    EXPECT_EQ(pixels.GetPixel(52, 32), (Color{0, 0, 1, 1}));

    // Negating x reverses the order in which the corners run on screen, so a front face now looks
    // like a back face and is culled. The right side therefore stays blue until culling is
    // inverted too.
    camera->SetProjectionMatrix(camera->ProjectionMatrix() * glm::scale(Matrix4x4(1.0f), {-1.0f, 1.0f, 1.0f}));
    engine->Tick(0.016);
    ASSERT_TRUE(render->ReadRenderTexture(*target, pixels));
    EXPECT_EQ(pixels.GetPixel(52, 32), (Color{0, 0, 1, 1})) << "the flip alone turns the quad's back to the camera";

    camera->invertCulling = true;
    engine->Tick(0.016);
    ASSERT_TRUE(render->ReadRenderTexture(*target, pixels));
    EXPECT_EQ(pixels.GetPixel(52, 32), (Color{1, 0, 0, 1})) << "mirrored: on the right";
    EXPECT_EQ(pixels.GetPixel(12, 32), (Color{0, 0, 1, 1}));
}

} // namespace
