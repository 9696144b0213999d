#pragma once

#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/input/Gamepad.h"
#include "platform/input/InputEvent.h"
#include "platform/input/KeyCode.h"
#include "platform/input/Touch.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace ob {

enum class CursorLockMode : uint8_t {
    // The cursor moves freely.
    None,
    // Hidden and held in the window centre; only mouse deltas move (SDL relative mode).
    Locked,
    // Kept inside the window.
    Confined,
};

// A named axis read by Input::GetAxis: a key pair (with alternates) smoothed towards -1/0/+1, a
// controller stick or trigger, or a mouse movement. Smoothing: while a key is held the value moves
// towards its target at `sensitivity` units a second (from 0 first if `snap` and it points the
// other way); with no key it returns to 0 at `gravity` units a second; values under `dead` read 0.
// Controller values past `dead` are rescaled to 0..1 and not smoothed. Mouse axes are the frame's
// movement in pixels times `sensitivity`. The axis reads whichever source is largest.
struct InputAxis {
    enum class Source : uint8_t { Keys, MouseX, MouseY, MouseWheel };

    std::string name;
    Source source = Source::Keys;
    KeyCode negative = KeyCode::None;
    KeyCode positive = KeyCode::None;
    KeyCode altNegative = KeyCode::None;
    KeyCode altPositive = KeyCode::None;
    float gravity = 3.0f;
    float sensitivity = 3.0f;
    float dead = 0.001f;
    bool snap = true;
    bool invert = false;
    bool useGamepadAxis = false;
    GamepadAxis gamepadAxis = GamepadAxis::LeftX;
    float gamepadDead = 0.19f;
};

// A named button read by Input::GetButton: any of its keys or controller buttons.
struct InputButton {
    std::string name;
    KeyCode key = KeyCode::None;
    KeyCode altKey = KeyCode::None;
    KeyCode mouseKey = KeyCode::None;
    bool useGamepadButton = false;
    GamepadButton gamepadButton = GamepadButton::South;
};

// The input service: reads SDL's events at the start of each frame (when there is a window; in
// headless runs only queued events arrive) and keeps the state the static Input API answers.
// Per-frame flags (key down/up, deltas, typed text) describe the events applied at this frame's
// start. Game code reads it through Input; window code and tests feed it through Queue.
class InputSystem final : public EngineModule {
public:
    enum class Polling : uint8_t {
        // Poll SDL when the engine is not headless and SDL's video subsystem is up.
        Auto,
        Always,
        Never,
    };

    InputSystem();
    ~InputSystem() override;
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // The running engine's input system, added to it on first use; throws without a running engine.
    static InputSystem& Get();
    // The input system of the running engine, or null.
    static InputSystem* Find();

    void OnFrameStart() override;
    void OnShutdown() override;

    // Applied at the next frame start, after the events polled from SDL, in queue order.
    void Queue(InputEvent event);
    // For a window loop that empties SDL's queue itself: translates the event and queues it.
    void QueueSdlEvent(const SDL_Event& event);
    void SetPolling(Polling mode) { polling = mode; }
    // The window whose size, cursor grab and relative mode input manages; found by itself when
    // not set (the window with focus, else SDL's first window).
    void SetWindow(SDL_Window* window);

    // ---- state, as the static Input API reports it ----
    bool KeyHeld(KeyCode key) const { return Key(key).held; }
    bool KeyDown(KeyCode key) const { return Key(key).down; }
    bool KeyUp(KeyCode key) const { return Key(key).up; }
    bool AnyKeyHeld() const { return heldCount > 0; }
    bool AnyKeyDown() const { return anyDown; }
    // The frame's typed text, UTF-8, with '\b' for each backspace and '\n' for each return.
    const std::string& InputString() const { return inputString; }

    // Window pixels, origin bottom-left; the window centre while the cursor is locked.
    Vector2 MousePosition() const;
    // The frame's mouse movement in pixels, +y up.
    Vector2 MouseDelta() const { return mouseDelta; }
    Vector2 MouseScrollDelta() const { return scrollDelta; }
    bool MousePresent() const { return true; }

    const std::vector<Touch>& Touches() const { return touches; }
    // Emulated touches from the mouse excluded.
    int RealTouchCount() const;
    void SetMouseTouchEmulation(bool on);
    bool MouseTouchEmulation() const { return emulateTouchWithMouse; }
    // Real touches also move the mouse and press its left button (SDL's synthesized mouse events).
    void SetSimulateMouseWithTouches(bool on) { simulateMouseWithTouches = on; }
    bool SimulateMouseWithTouches() const { return simulateMouseWithTouches; }

    float GetAxis(std::string_view name) const;
    float GetAxisRaw(std::string_view name) const;
    // An axis of that name is defined.
    bool HasAxis(std::string_view name) const;
    bool GetButton(std::string_view name) const;
    bool GetButtonDown(std::string_view name) const;
    bool GetButtonUp(std::string_view name) const;
    // Adds an axis or replaces the one of the same name; several definitions per name are not kept.
    void DefineAxis(InputAxis axis);
    void DefineButton(InputButton button);
    // Back to the built-in axes and buttons ("Horizontal", "Vertical", "Mouse X", "Mouse Y",
    // "Mouse ScrollWheel"; "Fire1", "Fire2", "Fire3", "Jump", "Submit", "Cancel").
    void ResetAxes();

    // Controllers in the order they connected; index 0 is the first still connected.
    int ControllerCount() const { return static_cast<int>(controllers.size()); }
    std::vector<std::string> ControllerNames() const;
    float GamepadAxisValue(GamepadAxis axis, int controller) const;
    bool GamepadButtonHeld(GamepadButton button, int controller) const;
    bool GamepadButtonDown(GamepadButton button, int controller) const;
    bool GamepadButtonUp(GamepadButton button, int controller) const;
    // Starts a rumble of `durationMs` on the controller (0..1 strengths); false when it has none.
    bool Rumble(int controller, float lowStrength, float highStrength, uint32_t durationMs);
    bool CanRumble(int controller) const {
        const Controller* c = ControllerAt(controller);
        return c != nullptr && c->hasRumble;
    }
    // The duration of the last rumble asked of the controller, 0 if none (tests).
    uint32_t LastRumbleMs(int controller) const;

    // In g (9.80665 m/s²): x right, y up, z towards the player, as SDL reports a controller's
    // accelerometer; zero without one.
    Vector3 Acceleration() const { return acceleration; }

    void SetCursorLockState(CursorLockMode mode);
    CursorLockMode GetCursorLockState() const { return lockMode; }
    void SetCursorVisible(bool visible);
    bool CursorVisible() const { return cursorVisible; }
    // Asks SDL for text events (the input field does while it has focus).
    void SetTextInputActive(bool active);

    // Window size in pixels; 1280×720 in headless runs until set.
    Vector2 ScreenSize() const { return screenSize; }
    void SetScreenSize(Vector2 size) { screenSize = size; }

    // Applies one event now (the frame-start path calls it for every event).
    void Apply(const InputEvent& event);
    // Where the mouse is after every queued event (top-left origin), for injected relative moves.
    Vector2 LatestMousePosition() const { return latestMouse; }
    // The instance id of the index-th controller once the queued events are applied; queues the
    // connection of an injected controller when there is none at that index.
    int32_t ControllerIdForInjection(int index);
    // A fresh id for an injected controller.
    int32_t NextVirtualControllerId() { return nextVirtualController++; }

private:
    struct KeyState {
        bool held = false;
        bool down = false;
        bool up = false;
    };
    struct TouchState {
        Touch touch;
        int64_t finger = 0;
        bool endPending = false;
        bool cancelPending = false;
        double lastChange = 0.0;
    };
    struct Controller {
        int32_t id = 0;
        void* device = nullptr;
        std::string name;
        std::array<float, GamepadAxisCount> axes{};
        std::array<KeyState, GamepadButtonCount> buttons{};
        bool hasRumble = false;
        uint32_t lastRumbleMs = 0;
    };
    struct AxisState {
        InputAxis settings;
        float value = 0.0f;
    };

    const KeyState& Key(KeyCode key) const;
    void SetKey(KeyCode key, bool down);
    void BeginFrame();
    void PollSdl();
    bool ShouldPoll() const;
    void FindWindow();
    void ApplyCursorState();
    void ReleaseEverything();
    void TouchBegan(int64_t finger, Vector2 topLeft, float pressure, bool emulated);
    void TouchMoved(int64_t finger, Vector2 topLeft, float pressure);
    void TouchEnded(int64_t finger, Vector2 topLeft, bool canceled);
    TouchState* FindFinger(int64_t finger);
    void PublishTouches();
    void UpdateAxes(float deltaSeconds);
    float AxisValue(const AxisState& axis, bool raw) const;
    const AxisState* FindAxis(std::string_view name) const;
    const InputButton* FindButton(std::string_view name) const;
    template <typename Test> bool ButtonMatches(std::string_view name, Test test) const;
    const Controller* ControllerAt(int index) const;
    Controller* ControllerById(int32_t id);
    // Between top-left and bottom-left origins (either way).
    Vector2 FlipY(Vector2 p) const { return {p.x, screenSize.y - p.y}; }

    Polling polling = Polling::Auto;
    bool sdlControllersStarted = false;
    SDL_Window* window = nullptr;
    bool windowGiven = false;
    std::vector<InputEvent> queued;
    Vector2 latestMouse{0.0f};
    int32_t nextVirtualController = InputEvent::VirtualControllerBase;
    bool controllerInitFailed = false;
    int32_t accelerationSource = -1;

    std::array<KeyState, KeyCodeCount> keys{};
    int heldCount = 0;
    bool anyDown = false;
    std::string inputString;
    Vector2 mouseTopLeft{0.0f};
    Vector2 mouseDelta{0.0f};
    Vector2 scrollDelta{0.0f};
    std::vector<TouchState> fingers;
    std::vector<Touch> touches;
    bool emulateTouchWithMouse = false;
    bool simulateMouseWithTouches = true;
    std::vector<Controller> controllers;
    std::vector<AxisState> axes;
    std::vector<InputButton> buttons;
    mutable std::vector<std::string> warnedNames;
    Vector3 acceleration{0.0f};
    CursorLockMode lockMode = CursorLockMode::None;
    bool cursorVisible = true;
    Vector2 screenSize{1280.0f, 720.0f};
};

} // namespace ob
