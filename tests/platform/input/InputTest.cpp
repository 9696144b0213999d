/*
 * Feeds made-up input into the input system and checks what the query functions answer after a
 * frame. Events wait in a queue until the engine ticks, so the tests inject, tick and then ask; an
 * edge such as key down or key up lasts for one frame. Tables of frames cover sequences where the
 * result depends on earlier frames. One test passes SDL event structures through the same queue,
 * and the last one asks without any engine.
 */
#include "platform/input/Input.h"
#include "platform/input/Haptics.h"

#include "platform/core/Engine.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ob {
namespace {

// Seconds per tick; at a rate of 3 a second a keyboard axis moves 0.3 per frame.
constexpr double Frame = 0.1;

// The engine is declared first so that it exists before the input system is fetched and the screen
// size is set. The 800 by 600 size matters to tests that flip y, scale finger positions or expect
// the screen centre.
struct InputTest : ::testing::Test {
    Engine engine;
    InputSystem& input = InputSystem::Get();
    InputTest() { Input::SetScreenSize({800.0f, 600.0f}); }
};

struct KeyFrame {
    std::function<void()> inject;
    // Expected answers after the tick that follows `inject`.
    bool down, held, up;
};

TEST_F(InputTest, KeyStateAcrossFrames) {
    // The third row presses a key that is already held: it stays held, but there is no second down
    // edge.
    const KeyFrame frames[] = {
        {[] { Input::InjectKey(KeyCode::Space, true); }, true, true, false},
        {[] {}, false, true, false},
        {[] { Input::InjectKey(KeyCode::Space, true); }, false, true, false},
        {[] { Input::InjectKey(KeyCode::Space, false); }, false, false, true},
        {[] {}, false, false, false},
        // Pressed and released between two frames: both edges are seen, the key is not held.
        {[] {
             Input::InjectKey(KeyCode::Space, true);
             Input::InjectKey(KeyCode::Space, false);
         },
         true, false, true},
        {[] {}, false, false, false},
    };
    int index = 0;
    for (const KeyFrame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        f.inject();
        engine.Tick(Frame);
        EXPECT_EQ(Input::GetKeyDown(KeyCode::Space), f.down);
        EXPECT_EQ(Input::GetKey(KeyCode::Space), f.held);
        EXPECT_EQ(Input::GetKeyUp(KeyCode::Space), f.up);
        // The key's name has to lead to the same state as its code.
        EXPECT_EQ(Input::GetKey("space"), f.held);
        EXPECT_FALSE(Input::GetKey(KeyCode::Return));
    }
}

TEST_F(InputTest, FocusLossReleasesHeldKeysAndButtons) {
    Input::InjectKey(KeyCode::W, true);
    Input::InjectMouseButton(0, true, {10.0f, 10.0f});
    engine.Tick(Frame);
    // No release is injected for the key or the button, so both up edges below come from the focus
    // loss alone.
    Input::InjectFocus(false);
    engine.Tick(Frame);
    EXPECT_FALSE(Input::GetKey(KeyCode::W));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::W));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::AnyKey());
}

TEST_F(InputTest, TypedTextKeepsBackspacesAndReturnsInOrder) {
    Input::InjectText("Пр");
    // Key presses add to the typed text as well: Backspace becomes \b and Return becomes \n,
    // placed where they fell between the pieces of text.
    Input::InjectKey(KeyCode::Backspace, true);
    Input::InjectText("x");
    Input::InjectKey(KeyCode::Return, true);
    engine.Tick(Frame);
    EXPECT_EQ(Input::InputString(), "Пр\bx\n");
    // Typed text belongs to one frame; a tick without input empties it.
    engine.Tick(Frame);
    EXPECT_EQ(Input::InputString(), "");
}

struct TouchFrame {
    std::function<void()> inject;
    // Expected touches: fingerId, phase, position, delta.
    std::vector<Touch> touches;
};

// Builds an expected touch. The delta defaults to zero, which fits every phase here but Moved.
Touch T(int id, TouchPhase phase, Vector2 position, Vector2 delta = {0, 0}) {
    Touch t;
    t.fingerId = id;
    t.phase = phase;
    t.position = position;
    t.deltaPosition = delta;
    return t;
}

// Plays one row per tick and compares the touches by index, so their order counts as well as their
// values. State carries over from row to row, as the same engine runs them all.
void RunTouchFrames(Engine& engine, const std::vector<TouchFrame>& frames) {
    int index = 0;
    for (const TouchFrame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        f.inject();
        engine.Tick(Frame);
        // Asserted, so a wrong count leaves this helper before an index without a matching touch
        // is read.
        ASSERT_EQ(Input::TouchCount(), static_cast<int>(f.touches.size()));
        for (size_t i = 0; i < f.touches.size(); ++i) {
            Touch got = Input::GetTouch(static_cast<int>(i));
            EXPECT_EQ(got.fingerId, f.touches[i].fingerId);
            EXPECT_EQ(got.phase, f.touches[i].phase);
            EXPECT_EQ(got.position, f.touches[i].position);
            EXPECT_EQ(got.deltaPosition, f.touches[i].deltaPosition);
        }
    }
}

TEST_F(InputTest, TouchPhasesAcrossFrames) {
    using P = TouchPhase;
    RunTouchFrames(engine, {
                               {[] {
                                    // The device's own id, 501, is not passed on; the touch gets
                                    // the small id 0.
                                    Input::InjectTouch(501, P::Began, {100, 100});
                                },
                                {T(0, P::Began, {100, 100})}},
                               {[] {}, {T(0, P::Stationary, {100, 100})}},
                               {[] {
                                    // Two moves in one frame become one touch with the last
                                    // position and the whole delta: (120, 90) minus (100, 100) is
                                    // (20, -10).
                                    Input::InjectTouch(501, P::Moved, {110, 100});
                                    Input::InjectTouch(501, P::Moved, {120, 90});
                                    Input::InjectTouch(777, P::Began, {300, 300});
                                },
                                {T(0, P::Moved, {120, 90}, {20, -10}), T(1, P::Began, {300, 300})}},
                               {[] {
                                    // An ended touch is still listed in the frame of its end; its
                                    // id becomes free only after that.
                                    Input::InjectTouch(501, P::Ended, {120, 90});
                                },
                                {T(0, P::Ended, {120, 90}), T(1, P::Stationary, {300, 300})}},
                               // The lowest free id goes to the next finger.
                               {[] {
                                    // The new touch reuses id 0 but is listed after id 1, so the
                                    // list follows arrival and not the ids.
                                    Input::InjectTouch(9, P::Began, {5, 5});
                                },
                                {T(1, P::Stationary, {300, 300}), T(0, P::Began, {5, 5})}},
                               {[] {
                                    Input::InjectTouch(777, P::Canceled, {300, 300});
                                    Input::InjectTouch(9, P::Ended, {5, 5});
                                },
                                {T(1, P::Canceled, {300, 300}), T(0, P::Ended, {5, 5})}},
                               {[] {}, {}},
                               // A tap within one frame: Began this frame, Ended the next.
                               {[] {
                                    // Showing both events at once would hide the start of the tap,
                                    // so the end is held back by a frame.
                                    Input::InjectTouch(3, P::Began, {50, 60});
                                    Input::InjectTouch(3, P::Ended, {50, 60});
                                },
                                {T(0, P::Began, {50, 60})}},
                               {[] {}, {T(0, P::Ended, {50, 60})}},
                               {[] {}, {}},
                           });
}

TEST_F(InputTest, MouseEmulatesOneTouchWhenAsked) {
    using P = TouchPhase;
    // Emulation is still off, so a full click produces no touch.
    Input::InjectMouseButton(0, true, {40, 30});
    Input::InjectMouseButton(0, false);
    engine.Tick(Frame);
    EXPECT_EQ(Input::TouchCount(), 0);

    Input::SetMouseTouchEmulation(true);
    RunTouchFrames(engine, {
                               {[] {
                                    Input::InjectMouseButton(0, true, {40, 30});
                                },
                                {T(0, P::Began, {40, 30})}},
                               {[] {
                                    // Moving with the button held acts as a dragging finger: (60,
                                    // 35) minus (40, 30) gives the delta (20, 5).
                                    Input::InjectMouseMove({60, 35});
                                },
                                {T(0, P::Moved, {60, 35}, {20, 5})}},
                               {[] { Input::InjectMouseButton(1, true); }, {T(0, P::Stationary, {60, 35})}},
                               {[] { Input::InjectMouseButton(0, false); }, {T(0, P::Ended, {60, 35})}},
                               {[] {
                                    // The button is up, so moving the mouse makes no touch.
                                    Input::InjectMouseMove({70, 35});
                                },
                                {}},
                           });
    // No touch is left, so index 0 is past the end; the query still has to return a touch, with
    // finger id 0.
    EXPECT_TRUE(Input::GetTouch(0).fingerId == 0);
    EXPECT_EQ(input.RealTouchCount(), 0);
}

TEST_F(InputTest, MousePositionHasItsOriginBottomLeft) {
    // This first frame only sets the starting point; the next delta is measured from it, (130, 10)
    // minus (100, 50) = (30, -40). The mouse axes report a tenth of that.
    Input::InjectMouseMove({100, 50});
    engine.Tick(Frame);
    Input::InjectMouseMove({130, 10});
    engine.Tick(Frame);
    EXPECT_EQ(Input::MousePosition(), Vector3(130, 10, 0));
    EXPECT_EQ(Input::MouseDelta(), Vector2(30, -40));
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 3.0f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -4.0f);

    Input::SetCursorLockState(CursorLockMode::Locked);
    // While locked the position stays at the centre of the 800 by 600 screen, and the movement
    // shows only in the delta.
    Input::InjectMouseDelta({5, 7});
    engine.Tick(Frame);
    EXPECT_EQ(Input::MousePosition(), Vector3(400, 300, 0));
    EXPECT_EQ(Input::MouseDelta(), Vector2(5, 7));

    // Nothing moved in this frame, so the earlier delta of (5, 7) must be gone.
    Input::InjectMouseScroll({0, -2});
    engine.Tick(Frame);
    EXPECT_EQ(Input::MouseScrollDelta(), Vector2(0, -2));
    EXPECT_EQ(Input::MouseDelta(), Vector2(0, 0));
}

TEST_F(InputTest, KeyboardAxesMoveBySensitivityAndGravity) {
    struct Step {
        std::function<void()> inject;
        // The smoothed value, which creeps towards the raw one by at most 0.3 a frame and stops at
        // 1. D and the right arrow drive the same direction, so holding both gives 0.9 in the
        // third frame and not a double step.
        float axis;
        // The unsmoothed value, which follows the keys at once; opposite keys held together cancel
        // to 0.
        float raw;
    };
    // Sensitivity and gravity 3 a second, frames of 0.1 s.
    const Step steps[] = {
        {[] { Input::InjectKey(KeyCode::RightArrow, true); }, 0.3f, 1.0f},
        {[] {}, 0.6f, 1.0f},
        {[] { Input::InjectKey(KeyCode::D, true); }, 0.9f, 1.0f},
        {[] {}, 1.0f, 1.0f},
        {[] {
             // Both keys must go up, as either one alone would keep the axis at 1. Gravity then
             // takes it from 1.0 to 0.7.
             Input::InjectKey(KeyCode::RightArrow, false);
             Input::InjectKey(KeyCode::D, false);
         },
         0.7f, 0.0f},
        // Snap: pressing the other way starts from zero.
        {[] { Input::InjectKey(KeyCode::A, true); }, -0.3f, -1.0f},
        {[] { Input::InjectKey(KeyCode::D, true); }, 0.0f, 0.0f},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        s.inject();
        engine.Tick(Frame);
        EXPECT_NEAR(Input::GetAxis("Horizontal"), s.axis, 1e-5f);
        EXPECT_EQ(Input::GetAxisRaw("Horizontal"), s.raw);
    }
    EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
}

TEST_F(InputTest, ControllerStickDrivesAxesAndHotPlugIsSeen) {
    // No controller was connected before this; injecting an axis value is enough to make one
    // appear under a default name.
    Input::InjectAxis(GamepadAxis::LeftY, 0.1f);
    engine.Tick(Frame);
    ASSERT_EQ(Input::GetJoystickNames(), std::vector<std::string>{"Injected Controller"});
    EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f) << "inside the dead zone";

    // The expected 0.5 fits a dead zone of 0.19 with the rest stretched to the full range: (0.595
    // - 0.19) / (1 - 0.19) = 0.5. GetGamepadAxis returns the value without this.
    Input::InjectAxis(GamepadAxis::LeftY, 0.595f);
    Input::InjectGamepadButton(GamepadButton::South, true);
    engine.Tick(Frame);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0.5f, 1e-4f);
    EXPECT_NEAR(Input::GetGamepadAxis("lefty"), 0.595f, 1e-6f);
    EXPECT_TRUE(Input::GetGamepadButtonDown(GamepadButton::South));
    EXPECT_TRUE(Input::GetButton("Submit"));

    int32_t second = Input::InjectControllerConnected("Wheel");
    // The last argument picks the second controller. The first still holds 0.595, so two sources
    // feed the axis and the larger size, -1.0 against 0.5, decides.
    Input::InjectAxis(GamepadAxis::LeftY, -1.0f, 1);
    engine.Tick(Frame);
    EXPECT_EQ(Input::GetJoystickNames(), (std::vector<std::string>{"Injected Controller", "Wheel"}));
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), -1.0f) << "the largest source wins";

    // Unplugging takes the second source away, and the first stick's value, not injected again,
    // returns.
    Input::InjectControllerDisconnected(second);
    engine.Tick(Frame);
    EXPECT_EQ(Input::GetJoystickNames().size(), 1u);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0.5f, 1e-4f);
}

TEST_F(InputTest, AccelerationAndRumbleNeedADevice) {
    // Before any device reports, acceleration reads as zero and a rumble request is turned down.
    EXPECT_EQ(Input::Acceleration(), Vector3(0.0f));
    EXPECT_FALSE(Haptics::Vibrate(200));
    Input::InjectAcceleration({0.0f, -1.0f, 0.25f});
    int32_t pad = Input::InjectControllerConnected("Pad");
    engine.Tick(Frame);
    EXPECT_EQ(Input::Acceleration(), Vector3(0.0f, -1.0f, 0.25f));
    EXPECT_TRUE(Haptics::IsSupported());
    EXPECT_TRUE(Haptics::Vibrate(200));
    // The duration is recorded for the controller at index 0, which shows that the request reached
    // it.
    EXPECT_EQ(input.LastRumbleMs(0), 200u);
    Input::InjectControllerDisconnected(pad);
    engine.Tick(Frame);
    EXPECT_FALSE(Haptics::Vibrate(200));
}

// SDL's own event structures go through the translation the polling loop uses.
TEST_F(InputTest, SdlEventsAreTranslated) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    // No scancode is set, so the key must be found by its symbol.
    key.key.keysym.sym = SDLK_LSHIFT;
    input.QueueSdlEvent(key);
    // A Cyrillic layout's letter still reads as the key in that place.
    SDL_Event cyrillic{};
    cyrillic.type = SDL_KEYDOWN;
    cyrillic.key.keysym.sym = 0x0446;
    // The symbol leads to no key here, so the scancode decides, and the result is KeyCode::W.
    cyrillic.key.keysym.scancode = SDL_SCANCODE_W;
    input.QueueSdlEvent(cyrillic);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // SDL counts y downwards from the top, so 100 becomes 600 - 100 = 500 and the relative 3
    // becomes -3.
    motion.motion.x = 200;
    motion.motion.y = 100;
    motion.motion.xrel = 4;
    motion.motion.yrel = 3;
    input.QueueSdlEvent(motion);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.touchId = 1;
    finger.tfinger.fingerId = 42;
    // Finger positions are fractions of the window: x is 0.25 * 800 = 200, and y is 600 - 0.25 *
    // 600 = 450.
    finger.tfinger.x = 0.25f;
    finger.tfinger.y = 0.25f;
    input.QueueSdlEvent(finger);
    // SDL's touch made up from the mouse is not a second finger.
    finger.tfinger.touchId = SDL_MOUSE_TOUCHID;
    input.QueueSdlEvent(finger);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    input.QueueSdlEvent(quit);
    engine.Tick(Frame);

    EXPECT_TRUE(Input::GetKeyDown(KeyCode::LeftShift));
    EXPECT_TRUE(Input::GetKey(KeyCode::W));
    EXPECT_EQ(Input::MousePosition(), Vector3(200, 500, 0));
    EXPECT_EQ(Input::MouseDelta(), Vector2(4, -3));
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(200, 450));
    EXPECT_TRUE(engine.QuitRequested());
}

// Uses plain TEST because the fixture would create an engine. Queries then return defaults, and
// the keyboard counts as connected.
TEST(InputWithoutEngineTest, QueriesAnswerNothingPressed) {
    EXPECT_FALSE(Input::GetKey(KeyCode::A));
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
    EXPECT_TRUE(Input::IsKeyboardConnected());
    EXPECT_FALSE(Input::IsMobilePlatform());
}

} // namespace
} // namespace ob
