/*
 * Turns a stream of input events into state that game code can query during a frame: keys, mouse,
 * touches, controllers, and named axes and buttons. OnFrameStart drives it by clearing the
 * previous frame's edges, applying SDL's pending events, then the queued ones, and finally
 * advancing the key-driven axes. Both kinds of event go through Apply, so injected input follows
 * the same rules as a device. Queries read the resulting state, and an event queued after
 * OnFrameStart shows up in the next frame. Mouse and touch positions come in measured from the
 * top-left and are flipped by FlipY before callers see them.
 */
#include "platform/input/InputSystem.h"

#include "platform/core/Log.h"
#include "platform/core/Time.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ob {

namespace {

// The instance constructed last. It is a plain pointer that owns nothing; the destructor clears
// it.
InputSystem* current = nullptr;

// The raw finger id of the touch the mouse emulates; no device uses it.
constexpr int64_t EmulatedFinger = std::numeric_limits<int64_t>::min();

// Relies on the mouse key codes being consecutive: button 2 becomes Mouse0 + 2. The caller checks
// the range first.
int MouseKeyIndex(int button) { return static_cast<int>(KeyCode::Mouse0) + button; }

bool IsVirtual(int32_t controllerId) { return controllerId >= InputEvent::VirtualControllerBase; }

// Rescales what lies beyond the dead zone so the output grows from 0 at its edge instead of
// jumping. With dead 0.2, a value of -0.6 gives (0.6 - 0.2) / 0.8 = 0.5, returned as -0.5. Axis
// values are clamped to -1..1 when applied, so a dead zone of exactly 1 returns 0 before the
// division.
float DeadZoned(float value, float dead) {
    float magnitude = std::fabs(value);
    if (magnitude <= dead) {
        return 0.0f;
    }
    return std::copysign(std::min(1.0f, (magnitude - dead) / (1.0f - dead)), value);
}

} // namespace

InputSystem::InputSystem() {
    current = this;
    ResetAxes();
}

// Controller handles are closed before the subsystem that issued them is shut down. The subsystem
// is released only if PollSdl started it here, which keeps SDL's reference count balanced.
InputSystem::~InputSystem() {
    for (Controller& c : controllers) {
        if (c.device != nullptr) {
            SDL_GameControllerClose(static_cast<SDL_GameController*>(c.device));
        }
    }
    controllers.clear();
    if (sdlControllersStarted) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // A newer instance may have registered itself since; its pointer must survive this one's
    // destruction.
    if (current == this) {
        current = nullptr;
    }
}

// Creates the system as an engine module on first use. Use Find where a lookup must not create
// anything.
InputSystem& InputSystem::Get() {
    if (current != nullptr) {
        return *current;
    }
    return *Engine::Instance().AddModule(std::make_unique<InputSystem>());
}

// Gives null once the engine is gone, even if an instance is still registered.
InputSystem* InputSystem::Find() { return Engine::HasInstance() ? current : nullptr; }

// Gives the player a free, visible cursor back, and leaves SDL alone if neither setting was
// changed.
void InputSystem::OnShutdown() {
    if (lockMode != CursorLockMode::None || !cursorVisible) {
        lockMode = CursorLockMode::None;
        cursorVisible = true;
        ApplyCursorState();
    }
}

// State does not change here; the event waits for the next OnFrameStart. Only latestMouse moves at
// once, so that several relative moves injected before a frame build on one another.
void InputSystem::Queue(InputEvent event) {
    switch (event.type) {
    case InputEvent::Type::MouseMove:
    case InputEvent::Type::MouseButtonDown:
    case InputEvent::Type::MouseButtonUp:
        // Same condition as in Apply: a touch-made mouse event that will be ignored there must not
        // shift the predicted position either.
        if (!event.fromTouch || simulateMouseWithTouches) {
            latestMouse = event.position;
        }
        break;
    default:
        break;
    }
    queued.push_back(std::move(event));
}

void InputSystem::QueueSdlEvent(const SDL_Event& event) {
    InputEvent translated;
    if (TranslateSdlEvent(event, translated)) {
        Queue(std::move(translated));
    }
}

// A window given here stops FindWindow from searching; passing null turns the search back on. The
// cursor state is applied again because the grab belongs to a window, not to the process.
void InputSystem::SetWindow(SDL_Window* newWindow) {
    window = newWindow;
    windowGiven = newWindow != nullptr;
    ApplyCursorState();
}

void InputSystem::OnFrameStart() {
    // Has to come before any event is applied, or it would wipe the presses and deltas of the
    // frame that is starting.
    BeginFrame();
    if (ShouldPoll()) {
        PollSdl();
    }
    std::vector<InputEvent> events;
    // The queue is emptied before the loop, so an event queued while these are applied waits for
    // the next frame and cannot invalidate the iteration.
    events.swap(queued);
    for (const InputEvent& event : events) {
        Apply(event);
    }
    // Injections between frames measure their relative moves from here.
    latestMouse = mouseTopLeft;
    // Runs after the events so that a key pressed this frame already moves its axis.
    UpdateAxes(Time::UnscaledDeltaTime());
}

// Clears what lasts a single frame: up and down edges, typed text and deltas. Held flags and
// positions carry over.
void InputSystem::BeginFrame() {
    for (KeyState& k : keys) {
        k.down = false;
        k.up = false;
    }
    anyDown = false;
    inputString.clear();
    mouseDelta = Vector2(0.0f);
    scrollDelta = Vector2(0.0f);
    for (Controller& c : controllers) {
        for (KeyState& b : c.buttons) {
            b.down = false;
            b.up = false;
        }
    }
    // Finished touches have been visible for a frame by now. They are removed before pending ends
    // are promoted below; the other way round, a promoted touch would vanish unseen. A tap that
    // starts and ends within frame 5 shows Began in 5, Ended in 6 and is gone in 7.
    std::erase_if(fingers, [](const TouchState& f) {
        return f.touch.phase == TouchPhase::Ended || f.touch.phase == TouchPhase::Canceled;
    });
    for (TouchState& f : fingers) {
        f.touch.deltaPosition = Vector2(0.0f);
        if (f.endPending) {
            f.touch.phase = f.cancelPending ? TouchPhase::Canceled : TouchPhase::Ended;
            f.endPending = false;
        } else {
            f.touch.phase = TouchPhase::Stationary;
        }
    }
    PublishTouches();
}

// Polling drains SDL's event queue for the whole process, so Auto does it only for a running
// engine that is not headless and has SDL video up.
bool InputSystem::ShouldPoll() const {
    switch (polling) {
    case Polling::Always:
        return true;
    case Polling::Never:
        return false;
    case Polling::Auto:
        break;
    }
    return Engine::HasInstance() && !Engine::Instance().Options().headless && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Prefers the window with keyboard focus, then the one under the mouse, then the first that exists
// among ids 1 to 8. If none is found, window becomes null.
void InputSystem::FindWindow() {
    if (windowGiven) {
        return;
    }
    SDL_Window* found = SDL_GetKeyboardFocus();
    if (found == nullptr) {
        found = SDL_GetMouseFocus();
    }
    for (Uint32 id = 1; found == nullptr && id <= 8; ++id) {
        found = SDL_GetWindowFromID(id);
    }
    // Runs every polled frame, so the cursor calls are made only when the window changes.
    if (found != window) {
        window = found;
        ApplyCursorState();
    }
}

void InputSystem::PollSdl() {
    // Tried once. A failure is remembered, so the warning is not repeated every frame.
    if (!sdlControllersStarted && !controllerInitFailed) {
        // Controllers already plugged in arrive as device-added events once this is up.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
            sdlControllersStarted = true;
        } else {
            controllerInitFailed = true;
            Log::Warning("Input", "game controllers are unavailable: {}", SDL_GetError());
        }
    }
    FindWindow();
    if (window != nullptr) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        // An empty size keeps the last good one. This runs before the events are applied because
        // normalized touches are scaled by screenSize.
        if (w > 0 && h > 0) {
            screenSize = {static_cast<float>(w), static_cast<float>(h)};
        }
    }
    SDL_Event event;
    InputEvent translated;
    while (SDL_PollEvent(&event) != 0) {
        if (TranslateSdlEvent(event, translated)) {
            Apply(translated);
        }
    }
}

// The place where events become state. Events naming an unknown controller, finger or key are
// ignored, so late or duplicate reports do no harm to the counts and edges.
void InputSystem::Apply(const InputEvent& e) {
    using Type = InputEvent::Type;
    switch (e.type) {
    case Type::KeyDown:
        // A repeat is not a new press, yet it still reaches the text below, so holding Backspace
        // keeps deleting.
        if (!e.repeat) {
            SetKey(e.key, true);
        }
        // SDL's text events do not carry these keys, so their characters are added by hand.
        if (e.key == KeyCode::Backspace) {
            inputString += '\b';
        } else if (e.key == KeyCode::Return || e.key == KeyCode::KeypadEnter) {
            inputString += '\n';
        }
        break;
    case Type::KeyUp:
        SetKey(e.key, false);
        break;
    case Type::Text:
        inputString += e.text;
        break;
    case Type::MouseMove:
        if (e.fromTouch && !simulateMouseWithTouches) {
            break;
        }
        // While locked the position stays frozen, but the motion below still accumulates.
        if (lockMode != CursorLockMode::Locked) {
            mouseTopLeft = e.position;
        }
        // SDL counts y downwards and mouseDelta upwards: a motion of (3, 5) adds (3, -5). Several
        // moves in a frame add up.
        mouseDelta += Vector2(e.motion.x, -e.motion.y);
        if (emulateTouchWithMouse && !e.fromTouch && KeyHeld(KeyCode::Mouse0)) {
            TouchMoved(EmulatedFinger, e.position, 1.0f);
        }
        break;
    case Type::MouseButtonDown:
    case Type::MouseButtonUp: {
        if (e.fromTouch && !simulateMouseWithTouches) {
            break;
        }
        // Mouse buttons map to seven consecutive key codes, 0 to 6; a larger number would land on
        // an unrelated key.
        if (e.mouseButton < 0 || e.mouseButton > 6) {
            break;
        }
        bool down = e.type == Type::MouseButtonDown;
        if (lockMode != CursorLockMode::Locked) {
            mouseTopLeft = e.position;
        }
        SetKey(static_cast<KeyCode>(MouseKeyIndex(e.mouseButton)), down);
        // Only the left button acts as a finger. Events SDL made from a real touch are left out,
        // since that touch is already reported and would count twice.
        if (emulateTouchWithMouse && !e.fromTouch && e.mouseButton == 0) {
            if (down) {
                TouchBegan(EmulatedFinger, e.position, 1.0f, true);
            } else {
                TouchEnded(EmulatedFinger, e.position, false);
            }
        }
        break;
    }
    case Type::MouseWheel:
        scrollDelta += e.scroll;
        break;
    case Type::TouchDown:
    case Type::TouchMove:
    case Type::TouchUp:
    case Type::TouchCancel: {
        // A fraction of (0.5, 0.25) in an 800 x 600 window becomes (400, 150).
        Vector2 at = e.normalizedPosition ? e.position * screenSize : e.position;
        if (e.type == Type::TouchDown) {
            TouchBegan(e.finger, at, e.pressure, false);
        } else if (e.type == Type::TouchMove) {
            TouchMoved(e.finger, at, e.pressure);
        } else {
            TouchEnded(e.finger, at, e.type == Type::TouchCancel);
        }
        break;
    }
    case Type::ControllerAdded:
        // A controller id appears in the list at most once.
        if (ControllerById(e.controller) != nullptr) {
            if (e.device != nullptr) {
                // SDL reports a device once per open; the extra handle is released.
                SDL_GameControllerClose(static_cast<SDL_GameController*>(e.device));
            }
            break;
        }
        // From here the list owns the device handle; it is closed on removal or in the destructor.
        controllers.push_back(Controller{e.controller, e.device, e.text, {}, {}, e.hasRumble, 0});
        Log::Info("Input", "controller connected: {}", e.text);
        break;
    case Type::ControllerRemoved: {
        auto it = std::find_if(controllers.begin(), controllers.end(),
                               [&](const Controller& c) { return c.id == e.controller; });
        if (it == controllers.end()) {
            break;
        }
        Log::Info("Input", "controller disconnected: {}", it->name);
        if (it->device != nullptr) {
            SDL_GameControllerClose(static_cast<SDL_GameController*>(it->device));
        }
        controllers.erase(it);
        // Acceleration is reset only if the removed controller was the last to report it; another
        // source's reading stays.
        if (accelerationSource == e.controller) {
            acceleration = Vector3(0.0f);
            accelerationSource = -1;
        }
        break;
    }
    case Type::ControllerAxis:
        if (Controller* c = ControllerById(e.controller)) {
            c->axes[static_cast<size_t>(e.axis)] = std::clamp(e.value, -1.0f, 1.0f);
        }
        break;
    case Type::ControllerButtonDown:
    case Type::ControllerButtonUp:
        if (Controller* c = ControllerById(e.controller)) {
            KeyState& b = c->buttons[static_cast<size_t>(e.button)];
            bool down = e.type == Type::ControllerButtonDown;
            // Edges are set only on a real change of state. A press and release in the same frame
            // leave both down and up set with held false.
            if (down && !b.held) {
                b.held = true;
                b.down = true;
            } else if (!down && b.held) {
                b.held = false;
                b.up = true;
            }
        }
        break;
    case Type::Acceleration:
        acceleration = e.vector;
        accelerationSource = e.controller;
        break;
    case Type::WindowResized:
        if (e.vector.x > 0.0f && e.vector.y > 0.0f) {
            screenSize = {e.vector.x, e.vector.y};
        }
        break;
    case Type::FocusLost:
        // Keys released while another window has focus never report; let go of them now.
        ReleaseEverything();
        if (Engine::HasInstance()) {
            Engine::Instance().SetApplicationFocused(false);
        }
        break;
    case Type::FocusGained:
        if (Engine::HasInstance()) {
            Engine::Instance().SetApplicationFocused(true);
        }
        break;
    case Type::Quit:
        if (Engine::HasInstance()) {
            Engine::Instance().RequestQuit();
        }
        break;
    }
}

// Index 0 and codes out of range give a shared state that is never pressed, so callers can test an
// unassigned binding without checking it.
const InputSystem::KeyState& InputSystem::Key(KeyCode key) const {
    static const KeyState none;
    int index = static_cast<int>(key);
    return index > 0 && index < KeyCodeCount ? keys[static_cast<size_t>(index)] : none;
}

// A repeated press or release changes nothing, which keeps heldCount equal to the number of keys
// held. Mouse buttons pass through here too and count as keys.
void InputSystem::SetKey(KeyCode key, bool down) {
    int index = static_cast<int>(key);
    if (index <= 0 || index >= KeyCodeCount) {
        return;
    }
    KeyState& k = keys[static_cast<size_t>(index)];
    if (down && !k.held) {
        k.held = true;
        k.down = true;
        anyDown = true;
        ++heldCount;
    } else if (!down && k.held) {
        k.held = false;
        k.up = true;
        --heldCount;
    }
}

// Goes through the normal release paths, so held keys and buttons report an up edge and live
// touches end as canceled.
void InputSystem::ReleaseEverything() {
    for (int i = 1; i < KeyCodeCount; ++i) {
        SetKey(static_cast<KeyCode>(i), false);
    }
    for (Controller& c : controllers) {
        for (KeyState& b : c.buttons) {
            if (b.held) {
                b.held = false;
                b.up = true;
            }
        }
    }
    std::vector<int64_t> down;
    for (const TouchState& f : fingers) {
        down.push_back(f.finger);
    }
    for (int64_t finger : down) {
        if (TouchState* f = FindFinger(finger)) {
            // Stored positions are already flipped and TouchEnded flips its argument, so this one
            // is flipped back first. The touch then ends where it was.
            Vector2 topLeft = FlipY(f->touch.position);
            TouchEnded(finger, topLeft, true);
        }
    }
}

Vector2 InputSystem::MousePosition() const {
    // A locked cursor has no useful position, so the centre of the window is reported.
    if (lockMode == CursorLockMode::Locked) {
        return screenSize * 0.5f;
    }
    return FlipY(mouseTopLeft);
}

// ---- touches ----

InputSystem::TouchState* InputSystem::FindFinger(int64_t finger) {
    // Finds live touches only. An ended touch stays listed for a while, and a device may reuse its
    // finger id at once; the new contact must then get its own entry.
    for (TouchState& f : fingers) {
        if (f.finger == finger && !f.endPending && f.touch.phase != TouchPhase::Ended &&
            f.touch.phase != TouchPhase::Canceled) {
            return &f;
        }
    }
    return nullptr;
}

void InputSystem::TouchBegan(int64_t finger, Vector2 topLeft, float pressure, bool emulated) {
    // A second press of a finger that is already down counts as a move, so no touch is duplicated.
    if (FindFinger(finger) != nullptr) {
        TouchMoved(finger, topLeft, pressure);
        return;
    }
    int id = 0;
    // Takes the lowest id not in use: with 0 and 2 listed, the new touch gets 1. Touches that
    // ended but are still listed keep their ids reserved.
    while (std::any_of(fingers.begin(), fingers.end(), [&](const TouchState& f) { return f.touch.fingerId == id; })) {
        ++id;
    }
    TouchState state;
    state.finger = finger;
    state.touch.fingerId = id;
    state.touch.position = FlipY(topLeft);
    state.touch.rawPosition = state.touch.position;
    state.touch.phase = TouchPhase::Began;
    state.touch.pressure = pressure;
    state.touch.emulated = emulated;
    state.lastChange = Time::RealtimeSinceStartup();
    fingers.push_back(state);
    PublishTouches();
}

void InputSystem::TouchMoved(int64_t finger, Vector2 topLeft, float pressure) {
    TouchState* f = FindFinger(finger);
    if (f == nullptr) {
        return;
    }
    Vector2 at = FlipY(topLeft);
    // Adds up over the frame: moves of 3 and 4 pixels report 7. BeginFrame sets it back to zero.
    f->touch.deltaPosition += at - f->touch.position;
    f->touch.position = at;
    f->touch.pressure = pressure;
    // A touch that starts and moves within one frame must still be seen as Began.
    if (f->touch.phase != TouchPhase::Began) {
        f->touch.phase = TouchPhase::Moved;
    }
    double now = Time::RealtimeSinceStartup();
    // The time since this touch last changed, not the frame time. With several moves in a frame,
    // the last one counts.
    f->touch.deltaTime = static_cast<float>(now - f->lastChange);
    f->lastChange = now;
    PublishTouches();
}

// The last stretch of movement is added before the phase changes. The entry stays in the list
// until a later BeginFrame removes it.
void InputSystem::TouchEnded(int64_t finger, Vector2 topLeft, bool canceled) {
    TouchState* f = FindFinger(finger);
    if (f == nullptr) {
        return;
    }
    Vector2 at = FlipY(topLeft);
    f->touch.deltaPosition += at - f->touch.position;
    f->touch.position = at;
    if (f->touch.phase == TouchPhase::Began) {
        // A tap shorter than a frame still shows Began for one frame and its end the next.
        f->endPending = true;
        f->cancelPending = canceled;
    } else {
        f->touch.phase = canceled ? TouchPhase::Canceled : TouchPhase::Ended;
    }
    PublishTouches();
}

// Rebuilds the public list from the internal one. Whatever changes fingers must call this
// afterwards, or queries see old touches.
void InputSystem::PublishTouches() {
    touches.clear();
    for (const TouchState& f : fingers) {
        touches.push_back(f.touch);
    }
}

int InputSystem::RealTouchCount() const {
    return static_cast<int>(std::count_if(touches.begin(), touches.end(), [](const Touch& t) { return !t.emulated; }));
}

void InputSystem::SetMouseTouchEmulation(bool on) {
    if (emulateTouchWithMouse == on) {
        return;
    }
    if (!on) {
        // Once emulation is off, Apply no longer passes on the mouse release, so a touch in
        // progress has to be ended here.
        TouchEnded(EmulatedFinger, mouseTopLeft, true);
    }
    emulateTouchWithMouse = on;
}

// ---- axes and buttons ----

void InputSystem::ResetAxes() {
    // Discards every custom definition along with the current axis values, then installs the
    // defaults.
    axes.clear();
    buttons.clear();
    InputAxis horizontal;
    horizontal.name = "Horizontal";
    horizontal.negative = KeyCode::LeftArrow;
    horizontal.positive = KeyCode::RightArrow;
    horizontal.altNegative = KeyCode::A;
    horizontal.altPositive = KeyCode::D;
    horizontal.useGamepadAxis = true;
    horizontal.gamepadAxis = GamepadAxis::LeftX;
    DefineAxis(horizontal);

    // Starts as a copy, so the source and the gamepad settings match the horizontal axis.
    InputAxis vertical = horizontal;
    vertical.name = "Vertical";
    vertical.negative = KeyCode::DownArrow;
    vertical.positive = KeyCode::UpArrow;
    vertical.altNegative = KeyCode::S;
    vertical.altPositive = KeyCode::W;
    vertical.gamepadAxis = GamepadAxis::LeftY;
    DefineAxis(vertical);

    auto mouseAxis = [this](const char* name, InputAxis::Source source) {
        InputAxis axis;
        axis.name = name;
        axis.source = source;
        // Turns pixels into axis units: a move of 20 pixels in a frame reads as 2. The result is
        // not limited to -1..1.
        axis.sensitivity = 0.1f;
        axis.dead = 0.0f;
        DefineAxis(axis);
    };
    mouseAxis("Mouse X", InputAxis::Source::MouseX);
    mouseAxis("Mouse Y", InputAxis::Source::MouseY);
    mouseAxis("Mouse ScrollWheel", InputAxis::Source::MouseWheel);

    // Some defaults share a gamepad button: South triggers both Fire1 and Submit, East both Fire2
    // and Cancel.
    DefineButton({"Fire1", KeyCode::LeftControl, KeyCode::None, KeyCode::Mouse0, true, GamepadButton::South});
    DefineButton({"Fire2", KeyCode::LeftAlt, KeyCode::None, KeyCode::Mouse1, true, GamepadButton::East});
    DefineButton({"Fire3", KeyCode::LeftShift, KeyCode::None, KeyCode::Mouse2, true, GamepadButton::West});
    DefineButton({"Jump", KeyCode::Space, KeyCode::None, KeyCode::None, true, GamepadButton::North});
    DefineButton({"Submit", KeyCode::Return, KeyCode::KeypadEnter, KeyCode::None, true, GamepadButton::South});
    DefineButton({"Cancel", KeyCode::Escape, KeyCode::None, KeyCode::None, true, GamepadButton::East});
}

// Names are unique. Redefining an axis replaces its settings in place and restarts its value at 0.
void InputSystem::DefineAxis(InputAxis axis) {
    for (AxisState& existing : axes) {
        if (existing.settings.name == axis.name) {
            existing.settings = std::move(axis);
            existing.value = 0.0f;
            return;
        }
    }
    axes.push_back({std::move(axis), 0.0f});
}

void InputSystem::DefineButton(InputButton button) {
    for (InputButton& existing : buttons) {
        if (existing.name == button.name) {
            existing = std::move(button);
            return;
        }
    }
    buttons.push_back(std::move(button));
}

// Moves each key axis towards -1, 0 or 1. Mouse and wheel axes are skipped because AxisValue reads
// them straight from the frame's deltas.
void InputSystem::UpdateAxes(float dt) {
    for (AxisState& axis : axes) {
        const InputAxis& s = axis.settings;
        if (s.source != InputAxis::Source::Keys) {
            continue;
        }
        // Opposite keys held together cancel to 0, and the axis then falls back at the gravity
        // rate as if nothing were pressed.
        float target = 0.0f;
        if (KeyHeld(s.positive) || KeyHeld(s.altPositive)) {
            target += 1.0f;
        }
        if (KeyHeld(s.negative) || KeyHeld(s.altNegative)) {
            target -= 1.0f;
        }
        if (target != 0.0f) {
            // Snap drops the old direction at once. At -0.8, with the positive key pressed,
            // sensitivity 3 and dt 0.1, the axis becomes 0.3; without snap it would be -0.5.
            if (s.snap && axis.value != 0.0f && (axis.value > 0.0f) != (target > 0.0f)) {
                axis.value = 0.0f;
            }
            axis.value = Mathf::MoveTowards(axis.value, target, s.sensitivity * dt);
        } else {
            axis.value = Mathf::MoveTowards(axis.value, 0.0f, s.gravity * dt);
        }
    }
}

// Asks quietly, whereas FindAxis logs a warning for an unknown name.
bool InputSystem::HasAxis(std::string_view name) const {
    return std::any_of(axes.begin(), axes.end(), [&](const AxisState& axis) { return axis.settings.name == name; });
}

const InputSystem::AxisState* InputSystem::FindAxis(std::string_view name) const {
    for (const AxisState& axis : axes) {
        if (axis.settings.name == name) {
            return &axis;
        }
    }
    // Warns once per name, since lookups may run every frame. FindButton shares this list, so a
    // name reported by one is not reported by the other.
    if (std::find(warnedNames.begin(), warnedNames.end(), name) == warnedNames.end()) {
        warnedNames.emplace_back(name);
        Log::Warning("Input", "no input axis or button named '{}'", name);
    }
    return nullptr;
}

// Raw skips the smoothing and key dead zone and gives exactly -1, 0 or 1 from the keys. The
// stick's dead zone applies either way, and inversion comes last.
float InputSystem::AxisValue(const AxisState& axis, bool raw) const {
    const InputAxis& s = axis.settings;
    float value = 0.0f;
    switch (s.source) {
    case InputAxis::Source::MouseX:
        value = mouseDelta.x * s.sensitivity;
        break;
    case InputAxis::Source::MouseY:
        value = mouseDelta.y * s.sensitivity;
        break;
    case InputAxis::Source::MouseWheel:
        value = scrollDelta.y * s.sensitivity;
        break;
    case InputAxis::Source::Keys: {
        if (raw) {
            bool pos = KeyHeld(s.positive) || KeyHeld(s.altPositive);
            bool neg = KeyHeld(s.negative) || KeyHeld(s.altNegative);
            value = (pos ? 1.0f : 0.0f) - (neg ? 1.0f : 0.0f);
        } else {
            value = std::fabs(axis.value) < s.dead ? 0.0f : axis.value;
        }
        if (s.useGamepadAxis) {
            for (const Controller& c : controllers) {
                float stick = DeadZoned(c.axes[static_cast<size_t>(s.gamepadAxis)], s.gamepadDead);
                // The strongest input wins rather than the sum: keys at 0.3 and a stick at -0.5
                // give -0.5. On a tie the value found first stays.
                if (std::fabs(stick) > std::fabs(value)) {
                    value = stick;
                }
            }
        }
        break;
    }
    }
    return s.invert ? -value : value;
}

float InputSystem::GetAxis(std::string_view name) const {
    const AxisState* axis = FindAxis(name);
    return axis != nullptr ? AxisValue(*axis, false) : 0.0f;
}

float InputSystem::GetAxisRaw(std::string_view name) const {
    const AxisState* axis = FindAxis(name);
    return axis != nullptr ? AxisValue(*axis, true) : 0.0f;
}

const InputButton* InputSystem::FindButton(std::string_view name) const {
    for (const InputButton& button : buttons) {
        if (button.name == name) {
            return &button;
        }
    }
    if (std::find(warnedNames.begin(), warnedNames.end(), name) == warnedNames.end()) {
        warnedNames.emplace_back(name);
        Log::Warning("Input", "no input button named '{}'", name);
    }
    return nullptr;
}

// True if any binding, on the keyboard, mouse or any controller, passes the test. Bindings are
// tested separately, so GetButtonUp reports one being released even while another is still held.
template <typename Test> bool InputSystem::ButtonMatches(std::string_view name, Test test) const {
    const InputButton* button = FindButton(name);
    if (button == nullptr) {
        return false;
    }
    for (KeyCode key : {button->key, button->altKey, button->mouseKey}) {
        if (key != KeyCode::None && test(Key(key))) {
            return true;
        }
    }
    if (button->useGamepadButton) {
        for (const Controller& c : controllers) {
            if (test(c.buttons[static_cast<size_t>(button->gamepadButton)])) {
                return true;
            }
        }
    }
    return false;
}

bool InputSystem::GetButton(std::string_view name) const {
    return ButtonMatches(name, [](const KeyState& k) { return k.held; });
}

bool InputSystem::GetButtonDown(std::string_view name) const {
    return ButtonMatches(name, [](const KeyState& k) { return k.down; });
}

bool InputSystem::GetButtonUp(std::string_view name) const {
    return ButtonMatches(name, [](const KeyState& k) { return k.up; });
}

// ---- controllers ----

const InputSystem::Controller* InputSystem::ControllerAt(int index) const {
    // The index is a place in the list, not the controller's id. Removing a controller moves the
    // later ones down by one.
    if (index < 0 || index >= static_cast<int>(controllers.size())) {
        return nullptr;
    }
    return &controllers[static_cast<size_t>(index)];
}

// The pointer is good only until a controller is added or removed, as either can move the list's
// elements.
InputSystem::Controller* InputSystem::ControllerById(int32_t id) {
    for (Controller& c : controllers) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

// Names come in the order of the indices the gamepad queries take.
std::vector<std::string> InputSystem::ControllerNames() const {
    std::vector<std::string> names;
    for (const Controller& c : controllers) {
        names.push_back(c.name);
    }
    return names;
}

// The value as reported, without a dead zone; 0 if there is no such controller.
float InputSystem::GamepadAxisValue(GamepadAxis axis, int controller) const {
    const Controller* c = ControllerAt(controller);
    return c != nullptr ? c->axes[static_cast<size_t>(axis)] : 0.0f;
}

bool InputSystem::GamepadButtonHeld(GamepadButton button, int controller) const {
    const Controller* c = ControllerAt(controller);
    return c != nullptr && c->buttons[static_cast<size_t>(button)].held;
}

bool InputSystem::GamepadButtonDown(GamepadButton button, int controller) const {
    const Controller* c = ControllerAt(controller);
    return c != nullptr && c->buttons[static_cast<size_t>(button)].down;
}

bool InputSystem::GamepadButtonUp(GamepadButton button, int controller) const {
    const Controller* c = ControllerAt(controller);
    return c != nullptr && c->buttons[static_cast<size_t>(button)].up;
}

bool InputSystem::Rumble(int controller, float lowStrength, float highStrength, uint32_t durationMs) {
    if (controller < 0 || controller >= static_cast<int>(controllers.size())) {
        return false;
    }
    Controller& c = controllers[static_cast<size_t>(controller)];
    if (!c.hasRumble) {
        return false;
    }
    // Recorded before the device is asked, so LastRumbleMs reports the request even if SDL refuses
    // it.
    c.lastRumbleMs = durationMs;
    if (c.device == nullptr) {
        // An injected controller has nothing to shake, so the request counts as a success.
        return IsVirtual(c.id);
    }
    // Clamped first because SDL takes 16-bit strengths: 0.5 becomes 32767, and anything above 1
    // becomes 65535.
    auto strength = [](float s) { return static_cast<Uint16>(std::clamp(s, 0.0f, 1.0f) * 65535.0f); };
    return SDL_GameControllerRumble(static_cast<SDL_GameController*>(c.device), strength(lowStrength),
                                    strength(highStrength), durationMs) == 0;
}

uint32_t InputSystem::LastRumbleMs(int controller) const {
    const Controller* c = ControllerAt(controller);
    return c != nullptr ? c->lastRumbleMs : 0;
}

// Works out which controllers will exist once the queue is applied by replaying its additions and
// removals on a copy of the ids. Otherwise two injections before the same frame would each add a
// controller. An index that matches none queues a new virtual controller and returns its id.
int32_t InputSystem::ControllerIdForInjection(int index) {
    std::vector<int32_t> ids;
    for (const Controller& c : controllers) {
        ids.push_back(c.id);
    }
    for (const InputEvent& e : queued) {
        if (e.type == InputEvent::Type::ControllerAdded) {
            if (std::find(ids.begin(), ids.end(), e.controller) == ids.end()) {
                ids.push_back(e.controller);
            }
        } else if (e.type == InputEvent::Type::ControllerRemoved) {
            std::erase(ids, e.controller);
        }
    }
    if (index >= 0 && index < static_cast<int>(ids.size())) {
        return ids[static_cast<size_t>(index)];
    }
    InputEvent added;
    added.type = InputEvent::Type::ControllerAdded;
    added.controller = NextVirtualControllerId();
    added.text = "Injected Controller";
    added.hasRumble = true;
    Queue(added);
    return added.controller;
}

// ---- cursor and text ----

void InputSystem::SetCursorLockState(CursorLockMode mode) {
    lockMode = mode;
    ApplyCursorState();
}

void InputSystem::SetCursorVisible(bool visible) {
    cursorVisible = visible;
    ApplyCursorState();
}

// Does nothing before SDL video is up. The wanted state stays in lockMode and cursorVisible and is
// applied when the window is set or found.
void InputSystem::ApplyCursorState() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    SDL_SetRelativeMouseMode(lockMode == CursorLockMode::Locked ? SDL_TRUE : SDL_FALSE);
    if (window != nullptr) {
        SDL_SetWindowGrab(window, lockMode == CursorLockMode::Confined ? SDL_TRUE : SDL_FALSE);
    }
    // A lock hides the cursor whatever cursorVisible says; the setting is kept and takes effect
    // again on unlocking.
    SDL_ShowCursor(cursorVisible && lockMode != CursorLockMode::Locked ? SDL_ENABLE : SDL_DISABLE);
}

// Governs whether SDL sends text events. Backspace and Return reach inputString regardless, as
// Apply takes them from key events.
void InputSystem::SetTextInputActive(bool active) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return;
    }
    if (active) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

} // namespace ob
