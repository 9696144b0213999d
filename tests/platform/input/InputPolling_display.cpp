#include "support/DisplaySupport.h"

#include "platform/core/Engine.h"
#include "platform/input/Input.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace ob {
namespace {

// With a window, the input system reads SDL's own queue: events pushed there arrive like a
// device's, positions flip against the window's real size, and closing the window quits.
TEST(InputPollingDisplayTest, ReadsSdlsQueueWhenThereIsAWindow) {
    std::string why = test::EnsureDisplay();
    if (!why.empty()) {
        OB_NO_DISPLAY(why);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        OB_NO_DISPLAY(std::string("SDL video: ") + SDL_GetError());
    }
    SDL_Window* window = SDL_CreateWindow("Oblimar input test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320,
                                          240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        EngineOptions options;
        options.headless = false;
        Engine engine(options);
        InputSystem& input = InputSystem::Get();
        engine.Tick(0.016);
        EXPECT_EQ(input.ScreenSize(), Vector2(320, 240));

        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_a;
        key.key.keysym.scancode = SDL_SCANCODE_A;
        SDL_PushEvent(&key);
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = 20;
        motion.motion.y = 40;
        motion.motion.xrel = 2;
        motion.motion.yrel = 2;
        SDL_PushEvent(&motion);
        engine.Tick(0.016);
        EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
        EXPECT_EQ(Input::MousePosition(), Vector3(20, 200, 0));

        // Injected events still come, after the device's.
        Input::InjectKey(KeyCode::A, false);
        engine.Tick(0.016);
        EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));

        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        engine.Tick(0.016);
        EXPECT_TRUE(engine.QuitRequested());
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
} // namespace ob
