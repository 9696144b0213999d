#pragma once

#include "platform/core/Math.h"
#include "platform/input/Gamepad.h"
#include "platform/input/InputSystem.h"
#include "platform/input/KeyCode.h"
#include "platform/input/Touch.h"

#include <string>
#include <string_view>
#include <vector>

namespace ob {

// The game's view of the input devices, as the running engine's InputSystem saw them at the start
// of this frame. Without a running engine every query answers "nothing pressed". Positions are
// window pixels with the origin at the bottom-left corner and +y up (SDL's top-left origin is
// flipped here), the convention the interface's pointer events use too.
namespace Input {

// Held this frame.
bool GetKey(KeyCode key);
// Went down during the events of this frame (auto-repeats excluded).
bool GetKeyDown(KeyCode key);
bool GetKeyUp(KeyCode key);
// By KeyCodeName ("space", "left shift", "a"); false for an unknown name.
bool GetKey(std::string_view name);
bool AnyKey();
bool AnyKeyDown();
// Text typed this frame (UTF-8); '\b' is a backspace and '\n' a return.
std::string InputString();

// 0 left, 1 right, 2 middle.
bool GetMouseButton(int button);
bool GetMouseButtonDown(int button);
bool GetMouseButtonUp(int button);
// z is always 0.
Vector3 MousePosition();
// Pixels moved this frame, +y up; also while the cursor is locked.
Vector2 MouseDelta();
// Wheel steps this frame: +y away from the player.
Vector2 MouseScrollDelta();
bool MousePresent();

// Smoothed value of a named axis in -1..1 (mouse axes: pixels × sensitivity); 0 for an unknown
// name, with one log line. See InputAxis for the smoothing.
float GetAxis(std::string_view name);
// Unsmoothed: -1, 0 or 1 from keys, the dead-zoned stick value, or the mouse value.
float GetAxisRaw(std::string_view name);
// An axis of that name is defined (false without an input system).
bool HasAxis(std::string_view name);
bool GetButton(std::string_view name);
bool GetButtonDown(std::string_view name);
bool GetButtonUp(std::string_view name);

int TouchCount();
// The i-th touch of this frame (0 ≤ i < TouchCount()); a default touch for a bad index.
Touch GetTouch(int index);
std::vector<Touch> Touches();
bool TouchSupported();
bool MultiTouchEnabled();
// The left mouse button acts as one finger (fingerId as any touch), for touch-driven code on a
// desktop. Off by default.
void SetMouseTouchEmulation(bool on);
bool MouseTouchEmulation();
// Real touches also drive the mouse position and left button. On by default.
void SetSimulateMouseWithTouches(bool on);
bool SimulateMouseWithTouches();

// Names of the connected game controllers, in connection order.
std::vector<std::string> GetJoystickNames();
float GetGamepadAxis(GamepadAxis axis, int controller = 0);
bool GetGamepadButton(GamepadButton button, int controller = 0);
bool GetGamepadButtonDown(GamepadButton button, int controller = 0);
bool GetGamepadButtonUp(GamepadButton button, int controller = 0);
// By SDL's mapping names ("leftx", "a", "start"); 0/false for an unknown name.
float GetGamepadAxis(std::string_view name, int controller = 0);
bool GetGamepadButton(std::string_view name, int controller = 0);

// The accelerometer stand-in, in g: a controller's accelerometer when one reports, else zero.
Vector3 Acceleration();

void SetCursorLockState(CursorLockMode mode);
CursorLockMode GetCursorLockState();
void SetCursorVisible(bool visible);
bool CursorVisible();

// The desktop build has a keyboard and is not a phone.
bool IsKeyboardConnected();
bool IsMobilePlatform();
// The Android back button arrives as Escape.
inline constexpr KeyCode BackKey = KeyCode::Escape;

// ---- injection for tests and tools: events applied at the next frame start, through the same
// path as the events of real devices. Positions as MousePosition (bottom-left origin). ----
void InjectKey(KeyCode key, bool down);
void InjectText(std::string_view utf8);
// At the current mouse position.
void InjectMouseButton(int button, bool down);
void InjectMouseButton(int button, bool down, Vector2 position);
void InjectMouseMove(Vector2 position);
// Relative motion (+y up) without moving the position, as a locked cursor reports it.
void InjectMouseDelta(Vector2 delta);
void InjectMouseScroll(Vector2 delta);
// `finger` is the device's own id; phase Began, Moved, Ended or Canceled (Stationary does nothing).
void InjectTouch(int64_t finger, TouchPhase phase, Vector2 position);
// Connects an injected controller; returns its instance id.
int32_t InjectControllerConnected(std::string name);
void InjectControllerDisconnected(int32_t instanceId);
// A controller axis (sticks +1 right/up); connects an injected controller first when none is.
void InjectAxis(GamepadAxis axis, float value, int controller = 0);
void InjectGamepadButton(GamepadButton button, bool down, int controller = 0);
// In g.
void InjectAcceleration(Vector3 acceleration);
void InjectFocus(bool focused);
// The window's size in pixels (headless runs: the size touch and mouse positions refer to).
void SetScreenSize(Vector2 size);
Vector2 ScreenSize();

} // namespace Input

} // namespace ob
