/*
 * Checks the hand-over between the vehicle camera's switch cycle and the free camera. Each
 * scenario builds its own CameraWorld, adds a FreeCamManager to the scene manager's object, then
 * steps the cycle with ChangeCamera or calls EnableFreeCam directly. The two sides share a slot
 * number, held as cameraSwitchCount on one and IndexCameraWhenEnter on the other.
 */
#include "vehicle/camera/CameraWorld.h"

#include "core/GameState.h"
#include "environment/FreeCamManager.h"
#include "vehicle/input/InputManager.h"

#include <gtest/gtest.h>

namespace {

using Mode = Tavik_Camera::CameraMode;

TEST(FreeCamManagerTest, FreeCameraSlot) {
    struct Case {
        const char* name;
        bool useFree, routePanelOpen;
        bool enters;
    };
    const Case cases[] = {{"free camera on", true, false, true},
                          {"switched off", false, false, false},
                          {"route panel open", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraWorld w;
        auto* free = Tavik_SceneManager::Instance()->GetGameObject()->AddComponent<FreeCamManager>();
        w.camera->useFreeCameraMode = c.useFree;
        GameState::Scene().RecorderOpen = c.routePanelOpen;
        // From slot 4 a press moves on to 5, which is kept when the free camera takes over and
        // becomes 0 when the setting or the open panel rules it out. The mode is TPS either way,
        // so Enable and the count tell the outcomes apart.
        w.camera->cameraSwitchCount = 4;
        w.camera->ChangeCamera(false);
        EXPECT_EQ(free->Enable, c.enters);
        EXPECT_EQ(w.camera->cameraMode, Mode::TPS);
        EXPECT_EQ(w.camera->cameraSwitchCount, c.enters ? 5 : 0);
        if (c.enters) {
            EXPECT_EQ(free->IndexCameraWhenEnter, 5);
        }
    }
    // A press while the free camera is on leaves it for the third-person view, whatever the slot.
    CameraWorld w;
    auto* free = Tavik_SceneManager::Instance()->GetGameObject()->AddComponent<FreeCamManager>();
    // Starting from WHEEL keeps the TPS check below from passing just because the mode was never
    // changed.
    w.camera->ChangeCamera(Mode::WHEEL);
    w.camera->cameraSwitchCount = 1;
    free->EnableFreeCam();
    w.camera->ChangeCamera(false);
    EXPECT_FALSE(free->Enable);
    EXPECT_EQ(w.camera->cameraMode, Mode::TPS);
    EXPECT_EQ(w.camera->cameraSwitchCount, 0);
}

TEST(FreeCamManagerTest, EnteringWritesTheCameraSlotBackAndFreesACapturedMouseOnlyWithKeyboardControls) {
    for (bool keyboard : {true, false}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "touch");
        CameraWorld w;
        auto* free = Tavik_SceneManager::Instance()->GetGameObject()->AddComponent<FreeCamManager>();
        GameState::Settings().Controls = keyboard ? Data::Control::Keyboard : Data::Control::Buttons;
        InputManager::LockMouse(true, true);
        ASSERT_TRUE(GameState::Scene().MouseLocked);
        // Filled in by hand because no ChangeCamera step precedes; EnableFreeCam copies it into
        // cameraSwitchCount.
        free->IndexCameraWhenEnter = 3;
        free->EnableFreeCam();
        EXPECT_TRUE(free->Enable);
        EXPECT_EQ(w.camera->cameraSwitchCount, 3);
        EXPECT_EQ(GameState::Scene().MouseLocked, !keyboard);
        free->DisableFreeCam();
        EXPECT_FALSE(free->Enable);
    }
}

} // namespace
