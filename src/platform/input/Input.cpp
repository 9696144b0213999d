/*
 * Free functions that forward to the one InputSystem. Queries use Find and fall back to a neutral
 * value when it returns null; setters and injections use Get, which gives a reference and so has
 * no such fallback here. Injections build an InputEvent and queue it, so a query sees their effect
 * only once the system has applied the queue. Events carry window positions with a top-left
 * origin, while callers of this interface pass bottom-left ones, and the injection functions
 * convert between the two.
 */
#include "platform/input/Input.h"

#include <algorithm>

namespace ob::Input {

namespace {

InputEvent Event(InputEvent::Type type) {
    InputEvent e;
    e.type = type;
    return e;
}

// With a screen 720 high, y = 100 from the bottom becomes 620 from the top. The result depends on
// the screen size at the time of the call, so set the size before injecting positions.
Vector2 TopLeft(InputSystem& system, Vector2 bottomLeft) {
    return {bottomLeft.x, system.ScreenSize().y - bottomLeft.y};
}

} // namespace

bool GetKey(KeyCode key) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->KeyHeld(key);
}

bool GetKeyDown(KeyCode key) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->KeyDown(key);
}

bool GetKeyUp(KeyCode key) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->KeyUp(key);
}

bool GetKey(std::string_view name) {
    KeyCode key = KeyCodeFromName(name);
    // None means that the name matched no key, so it is turned down before the state is queried.
    return key != KeyCode::None && GetKey(key);
}

bool AnyKey() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->AnyKeyHeld();
}

bool AnyKeyDown() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->AnyKeyDown();
}

std::string InputString() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->InputString() : std::string();
}

// Mouse buttons are stored as key codes, so button 2 becomes Mouse0 + 2. This relies on Mouse0 to
// Mouse6 being consecutive; a number outside 0 to 6 becomes None instead of running into
// neighbouring codes.
static KeyCode MouseKey(int button) {
    return button >= 0 && button <= 6 ? static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button)
                                      : KeyCode::None;
}

bool GetMouseButton(int button) { return GetKey(MouseKey(button)); }
bool GetMouseButtonDown(int button) { return GetKeyDown(MouseKey(button)); }
bool GetMouseButtonUp(int button) { return GetKeyUp(MouseKey(button)); }

Vector3 MousePosition() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? Vector3(s->MousePosition(), 0.0f) : Vector3(0.0f);
}

Vector2 MouseDelta() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->MouseDelta() : Vector2(0.0f);
}

Vector2 MouseScrollDelta() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->MouseScrollDelta() : Vector2(0.0f);
}

bool MousePresent() { return true; }

float GetAxis(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->GetAxis(name) : 0.0f;
}

float GetAxisRaw(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->GetAxisRaw(name) : 0.0f;
}

bool HasAxis(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->HasAxis(name);
}

bool GetButton(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GetButton(name);
}

bool GetButtonDown(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GetButtonDown(name);
}

bool GetButtonUp(std::string_view name) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GetButtonUp(name);
}

int TouchCount() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? static_cast<int>(s->Touches().size()) : 0;
}

Touch GetTouch(int index) {
    const InputSystem* s = InputSystem::Find();
    // The size is cast to int so that the comparison with `index` is signed. The negative check
    // has to come before the cast to size_t below, which would turn -1 into a huge index.
    if (s == nullptr || index < 0 || index >= static_cast<int>(s->Touches().size())) {
        return Touch{};
    }
    return s->Touches()[static_cast<size_t>(index)];
}

// Returns a copy, so the caller may keep it or change it without touching the system's own list.
std::vector<Touch> Touches() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->Touches() : std::vector<Touch>();
}

bool TouchSupported() { return true; }
bool MultiTouchEnabled() { return true; }

void SetMouseTouchEmulation(bool on) { InputSystem::Get().SetMouseTouchEmulation(on); }

bool MouseTouchEmulation() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->MouseTouchEmulation();
}

void SetSimulateMouseWithTouches(bool on) { InputSystem::Get().SetSimulateMouseWithTouches(on); }

bool SimulateMouseWithTouches() {
    const InputSystem* s = InputSystem::Find();
    // True without a system, in line with the setting being on by default.
    return s == nullptr || s->SimulateMouseWithTouches();
}

std::vector<std::string> GetJoystickNames() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->ControllerNames() : std::vector<std::string>();
}

float GetGamepadAxis(GamepadAxis axis, int controller) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->GamepadAxisValue(axis, controller) : 0.0f;
}

bool GetGamepadButton(GamepadButton button, int controller) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GamepadButtonHeld(button, controller);
}

bool GetGamepadButtonDown(GamepadButton button, int controller) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GamepadButtonDown(button, controller);
}

bool GetGamepadButtonUp(GamepadButton button, int controller) {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr && s->GamepadButtonUp(button, controller);
}

float GetGamepadAxis(std::string_view name, int controller) {
    GamepadAxis axis;
    // `axis` is uninitialized until the name lookup succeeds, so it is read only in the true
    // branch.
    return GamepadAxisFromName(name, axis) ? GetGamepadAxis(axis, controller) : 0.0f;
}

bool GetGamepadButton(std::string_view name, int controller) {
    GamepadButton button;
    // The order matters: && stops at an unknown name, before the unset `button` could be read.
    return GamepadButtonFromName(name, button) && GetGamepadButton(button, controller);
}

Vector3 Acceleration() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->Acceleration() : Vector3(0.0f);
}

void SetCursorLockState(CursorLockMode mode) { InputSystem::Get().SetCursorLockState(mode); }

CursorLockMode GetCursorLockState() {
    const InputSystem* s = InputSystem::Find();
    return s != nullptr ? s->GetCursorLockState() : CursorLockMode::None;
}

void SetCursorVisible(bool visible) { InputSystem::Get().SetCursorVisible(visible); }

bool CursorVisible() {
    const InputSystem* s = InputSystem::Find();
    // With no system to have hidden it, the cursor counts as visible.
    return s == nullptr || s->CursorVisible();
}

bool IsKeyboardConnected() { return true; }
bool IsMobilePlatform() { return false; }

// ---- injection ----

void InjectKey(KeyCode key, bool down) {
    int index = static_cast<int>(key);
    // Mouse codes are sent on as button events, which also carry a position. Mouse2, for instance,
    // becomes button 2.
    if (index >= static_cast<int>(KeyCode::Mouse0) && index <= static_cast<int>(KeyCode::Mouse6)) {
        InjectMouseButton(index - static_cast<int>(KeyCode::Mouse0), down);
        return;
    }
    InputEvent e = Event(down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp);
    e.key = key;
    InputSystem::Get().Queue(e);
}

void InjectText(std::string_view utf8) {
    InputEvent e = Event(InputEvent::Type::Text);
    // The event waits in the queue after this call returns, so it needs its own copy of the viewed
    // text.
    e.text = std::string(utf8);
    InputSystem::Get().Queue(e);
}

void InjectMouseButton(int button, bool down) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(down ? InputEvent::Type::MouseButtonDown : InputEvent::Type::MouseButtonUp);
    e.mouseButton = button;
    // This position already has a top-left origin, as events do, so it is not flipped.
    e.position = system.LatestMousePosition();
    system.Queue(e);
}

void InjectMouseButton(int button, bool down, Vector2 position) {
    // The move goes into the queue ahead of the button event, so the pointer is in place when the
    // press or release is applied.
    InjectMouseMove(position);
    InjectMouseButton(button, down);
}

void InjectMouseMove(Vector2 position) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(InputEvent::Type::MouseMove);
    e.position = TopLeft(system, position);
    // Both positions have a top-left origin here, so the motion is +y down like SDL's. Going from
    // (100, 620) to (110, 600) gives (10, -20), which is a move up on the screen.
    e.motion = e.position - system.LatestMousePosition();
    system.Queue(e);
}

void InjectMouseDelta(Vector2 delta) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(InputEvent::Type::MouseMove);
    e.position = system.LatestMousePosition();
    // Only the sign of y changes, since a relative motion has no origin to shift: (5, 3) up
    // becomes (5, -3).
    e.motion = {delta.x, -delta.y};
    system.Queue(e);
}

void InjectMouseScroll(Vector2 delta) {
    InputEvent e = Event(InputEvent::Type::MouseWheel);
    e.scroll = delta;
    InputSystem::Get().Queue(e);
}

void InjectTouch(int64_t finger, TouchPhase phase, Vector2 position) {
    // Left unset because each case below either assigns it or returns.
    InputEvent::Type type;
    switch (phase) {
    case TouchPhase::Began:
        type = InputEvent::Type::TouchDown;
        break;
    case TouchPhase::Moved:
        type = InputEvent::Type::TouchMove;
        break;
    case TouchPhase::Ended:
        type = InputEvent::Type::TouchUp;
        break;
    case TouchPhase::Canceled:
        type = InputEvent::Type::TouchCancel;
        break;
    // Stationary ends up here and queues nothing, as there is no event type for a finger that
    // rests.
    default:
        return;
    }
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(type);
    e.finger = finger;
    // The position is in pixels, unlike SDL's touch events, so normalizedPosition is not set.
    e.position = TopLeft(system, position);
    system.Queue(e);
}

int32_t InjectControllerConnected(std::string name) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(InputEvent::Type::ControllerAdded);
    // The id is reserved now, not when the event is applied, so it can be returned at once and
    // passed to InjectControllerDisconnected.
    e.controller = system.NextVirtualControllerId();
    e.text = std::move(name);
    e.hasRumble = true;
    system.Queue(e);
    return e.controller;
}

void InjectControllerDisconnected(int32_t instanceId) {
    InputEvent e = Event(InputEvent::Type::ControllerRemoved);
    e.controller = instanceId;
    InputSystem::Get().Queue(e);
}

void InjectAxis(GamepadAxis axis, float value, int controller) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(InputEvent::Type::ControllerAxis);
    // `controller` is a position in the list of controllers, while events name a controller by
    // instance id. The id is resolved before this event is queued, because the lookup may first
    // have to connect an injected controller.
    e.controller = system.ControllerIdForInjection(controller);
    e.axis = axis;
    // Taken as given, with no sign change for Y: the caller already passes +1 for up.
    e.value = value;
    system.Queue(e);
}

void InjectGamepadButton(GamepadButton button, bool down, int controller) {
    InputSystem& system = InputSystem::Get();
    InputEvent e = Event(down ? InputEvent::Type::ControllerButtonDown : InputEvent::Type::ControllerButtonUp);
    // Resolved in the same way as for InjectAxis, so a button can also be the first thing
    // injected.
    e.controller = system.ControllerIdForInjection(controller);
    e.button = button;
    system.Queue(e);
}

void InjectAcceleration(Vector3 value) {
    InputEvent e = Event(InputEvent::Type::Acceleration);
    // SDL's instance ids are not negative, so -1 cannot be mistaken for a real controller.
    e.controller = -1;
    e.vector = value;
    InputSystem::Get().Queue(e);
}

void InjectFocus(bool focused) {
    InputSystem::Get().Queue(Event(focused ? InputEvent::Type::FocusGained : InputEvent::Type::FocusLost));
}

void SetScreenSize(Vector2 size) { InputSystem::Get().SetScreenSize(size); }

Vector2 ScreenSize() {
    const InputSystem* s = InputSystem::Find();
    // A fixed size stands in until there is a system, so callers that divide by it do not meet
    // zero.
    return s != nullptr ? s->ScreenSize() : Vector2(1280.0f, 720.0f);
}

} // namespace ob::Input
