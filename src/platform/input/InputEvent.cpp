/*
 * Turns one SDL event into the engine's InputEvent, or reports that it is of no interest.
 * TranslateSdlEvent switches on the SDL type and fills only the fields which that type needs,
 * using small helpers to convert keys, mouse buttons and stick values. Positions keep SDL's
 * top-left origin, but stick Y is flipped to +1 up. It mostly just copies data; the exception is a
 * newly attached controller, which it opens, and whose accelerometer it switches on.
 */
#include "platform/input/InputEvent.h"

#include <SDL.h>

namespace ob {

namespace {

// Maps a key by its physical place on the keyboard, whatever the layout prints on it. It covers
// letters, the digit row and the Android back key; other keys give None.
KeyCode FromScancode(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        // SDL numbers the letter scancodes consecutively from A to Z, so W, 22 places after A,
        // becomes KeyCode::A + 22.
        return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (code - SDL_SCANCODE_A));
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (code - SDL_SCANCODE_1));
    }
    // SDL places 0 after 9 in its scancodes, as on the keyboard, so it cannot join the range
    // above.
    if (code == SDL_SCANCODE_0) {
        return KeyCode::Alpha0;
    }
    if (code == SDL_SCANCODE_AC_BACK) {
        return KeyCode::Escape;
    }
    return KeyCode::None;
}

// The symbol is tried first, so Latin layouts follow the printed letter: on AZERTY the key in the
// QWERTY Q position gives A. A symbol without a case, such as the '&' on the AZERTY 1 key, falls
// through to the scancode and gives Alpha1.
KeyCode FromSdlKey(SDL_Keycode sym, SDL_Scancode code) {
    if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) {
        // SDL's symbols for these keys are their ASCII codes, so the cast needs KeyCode to use the
        // same values for letters and digits.
        return static_cast<KeyCode>(sym);
    }
    switch (sym) {
    case SDLK_BACKSPACE:
        return KeyCode::Backspace;
    case SDLK_TAB:
        return KeyCode::Tab;
    case SDLK_CLEAR:
        return KeyCode::Clear;
    case SDLK_RETURN:
        return KeyCode::Return;
    case SDLK_PAUSE:
        return KeyCode::Pause;
    case SDLK_ESCAPE:
        return KeyCode::Escape;
    // Android's back button shares Escape, which is what Input::BackKey expects.
    case SDLK_AC_BACK:
        return KeyCode::Escape;
    case SDLK_SPACE:
        return KeyCode::Space;
    case SDLK_QUOTE:
        return KeyCode::Quote;
    case SDLK_COMMA:
        return KeyCode::Comma;
    case SDLK_MINUS:
        return KeyCode::Minus;
    case SDLK_PERIOD:
        return KeyCode::Period;
    case SDLK_SLASH:
        return KeyCode::Slash;
    case SDLK_SEMICOLON:
        return KeyCode::Semicolon;
    case SDLK_EQUALS:
        return KeyCode::Equals;
    case SDLK_LEFTBRACKET:
        return KeyCode::LeftBracket;
    case SDLK_BACKSLASH:
        return KeyCode::Backslash;
    case SDLK_RIGHTBRACKET:
        return KeyCode::RightBracket;
    case SDLK_BACKQUOTE:
        return KeyCode::BackQuote;
    case SDLK_DELETE:
        return KeyCode::Delete;
    case SDLK_KP_0:
        return KeyCode::Keypad0;
    case SDLK_KP_1:
        return KeyCode::Keypad1;
    case SDLK_KP_2:
        return KeyCode::Keypad2;
    case SDLK_KP_3:
        return KeyCode::Keypad3;
    case SDLK_KP_4:
        return KeyCode::Keypad4;
    case SDLK_KP_5:
        return KeyCode::Keypad5;
    case SDLK_KP_6:
        return KeyCode::Keypad6;
    case SDLK_KP_7:
        return KeyCode::Keypad7;
    case SDLK_KP_8:
        return KeyCode::Keypad8;
    case SDLK_KP_9:
        return KeyCode::Keypad9;
    case SDLK_KP_PERIOD:
        return KeyCode::KeypadPeriod;
    case SDLK_KP_DIVIDE:
        return KeyCode::KeypadDivide;
    case SDLK_KP_MULTIPLY:
        return KeyCode::KeypadMultiply;
    case SDLK_KP_MINUS:
        return KeyCode::KeypadMinus;
    case SDLK_KP_PLUS:
        return KeyCode::KeypadPlus;
    case SDLK_KP_ENTER:
        return KeyCode::KeypadEnter;
    case SDLK_KP_EQUALS:
        return KeyCode::KeypadEquals;
    case SDLK_UP:
        return KeyCode::UpArrow;
    case SDLK_DOWN:
        return KeyCode::DownArrow;
    case SDLK_RIGHT:
        return KeyCode::RightArrow;
    case SDLK_LEFT:
        return KeyCode::LeftArrow;
    case SDLK_INSERT:
        return KeyCode::Insert;
    case SDLK_HOME:
        return KeyCode::Home;
    case SDLK_END:
        return KeyCode::End;
    case SDLK_PAGEUP:
        return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
        return KeyCode::PageDown;
    case SDLK_F1:
        return KeyCode::F1;
    case SDLK_F2:
        return KeyCode::F2;
    case SDLK_F3:
        return KeyCode::F3;
    case SDLK_F4:
        return KeyCode::F4;
    case SDLK_F5:
        return KeyCode::F5;
    case SDLK_F6:
        return KeyCode::F6;
    case SDLK_F7:
        return KeyCode::F7;
    case SDLK_F8:
        return KeyCode::F8;
    case SDLK_F9:
        return KeyCode::F9;
    case SDLK_F10:
        return KeyCode::F10;
    case SDLK_F11:
        return KeyCode::F11;
    case SDLK_F12:
        return KeyCode::F12;
    case SDLK_F13:
        return KeyCode::F13;
    case SDLK_F14:
        return KeyCode::F14;
    case SDLK_F15:
        return KeyCode::F15;
    case SDLK_NUMLOCKCLEAR:
        return KeyCode::Numlock;
    case SDLK_CAPSLOCK:
        return KeyCode::CapsLock;
    case SDLK_SCROLLLOCK:
        return KeyCode::ScrollLock;
    case SDLK_RSHIFT:
        return KeyCode::RightShift;
    case SDLK_LSHIFT:
        return KeyCode::LeftShift;
    case SDLK_RCTRL:
        return KeyCode::RightControl;
    case SDLK_LCTRL:
        return KeyCode::LeftControl;
    case SDLK_RALT:
        return KeyCode::RightAlt;
    case SDLK_LALT:
        return KeyCode::LeftAlt;
    case SDLK_RGUI:
        return KeyCode::RightCommand;
    case SDLK_LGUI:
        return KeyCode::LeftCommand;
    case SDLK_PRINTSCREEN:
        return KeyCode::Print;
    case SDLK_MENU:
        return KeyCode::Menu;
    default:
        break;
    }
    // A non-Latin layout (Cyrillic, say) gives letter keys symbols of its own; the game's key
    // bindings still mean the physical WASD, so fall back to the key's position.
    return FromScancode(code);
}

// SDL counts left, middle, right, while this engine counts left, right, middle, so the numbers
// cannot simply be shifted by one. Buttons past X2 give -1, which makes the caller drop the event.
int FromSdlMouseButton(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

float AxisValue(Sint16 raw) {
    float v = static_cast<float>(raw) / 32767.0f;
    // The 16-bit range is lopsided: 32767 gives exactly 1, but -32768 gives about -1.00003 and is
    // cut to -1.
    return v < -1.0f ? -1.0f : v;
}

} // namespace

// Returns true when `out` holds a usable event. On false `out` may be partly filled, as with an
// unmapped key, so the caller must not use it.
bool TranslateSdlEvent(const SDL_Event& sdl, InputEvent& out) {
    // Clears what an earlier event left behind when the caller reuses `out`, since the cases below
    // set only their own fields.
    out = InputEvent{};
    switch (sdl.type) {
    case SDL_QUIT:
        out.type = InputEvent::Type::Quit;
        return true;
    case SDL_WINDOWEVENT:
        switch (sdl.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL sends SIZE_CHANGED for every change and adds RESIZED when the change came from
        // outside, so one drag of the window edge can yield two events of equal size.
        case SDL_WINDOWEVENT_RESIZED:
            out.type = InputEvent::Type::WindowResized;
            out.vector = {static_cast<float>(sdl.window.data1), static_cast<float>(sdl.window.data2), 0.0f};
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = InputEvent::Type::FocusLost;
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = InputEvent::Type::FocusGained;
            return true;
        default:
            return false;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out.type = sdl.type == SDL_KEYDOWN ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp;
        out.key = FromSdlKey(sdl.key.keysym.sym, sdl.key.keysym.scancode);
        // Auto-repeats are passed on with this flag set, so that the receiver can tell them from a
        // fresh press.
        out.repeat = sdl.key.repeat != 0;
        return out.key != KeyCode::None;
    case SDL_TEXTINPUT:
        out.type = InputEvent::Type::Text;
        out.text = sdl.text.text;
        return true;
    case SDL_MOUSEMOTION:
        out.type = InputEvent::Type::MouseMove;
        out.position = {static_cast<float>(sdl.motion.x), static_cast<float>(sdl.motion.y)};
        // Relative motion keeps SDL's sign, +y down, and still arrives when a locked cursor holds
        // the position still.
        out.motion = {static_cast<float>(sdl.motion.xrel), static_cast<float>(sdl.motion.yrel)};
        // SDL also makes mouse events out of touches. The flag lets the receiver tell them from a
        // real mouse.
        out.fromTouch = sdl.motion.which == SDL_TOUCH_MOUSEID;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.type =
            sdl.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseButtonDown : InputEvent::Type::MouseButtonUp;
        out.mouseButton = FromSdlMouseButton(sdl.button.button);
        out.position = {static_cast<float>(sdl.button.x), static_cast<float>(sdl.button.y)};
        out.fromTouch = sdl.button.which == SDL_TOUCH_MOUSEID;
        return out.mouseButton >= 0;
    case SDL_MOUSEWHEEL: {
        out.type = InputEvent::Type::MouseWheel;
        // With reversed ("natural") scrolling SDL reports the opposite sign. A preciseY of 1
        // marked FLIPPED becomes -1, so the direction means the same on either setting.
        float flip = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.scroll = {sdl.wheel.preciseX * flip, sdl.wheel.preciseY * flip};
        out.fromTouch = sdl.wheel.which == SDL_TOUCH_MOUSEID;
        return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        // SDL's touches made up from the mouse; the input system emulates its own.
        if (sdl.tfinger.touchId == SDL_MOUSE_TOUCHID) {
            return false;
        }
        out.type = sdl.type == SDL_FINGERDOWN ? InputEvent::Type::TouchDown
                   : sdl.type == SDL_FINGERUP ? InputEvent::Type::TouchUp
                                              : InputEvent::Type::TouchMove;
        out.position = {sdl.tfinger.x, sdl.tfinger.y};
        // SDL gives finger positions as fractions of the window, 0 to 1. The flag tells the
        // receiver to scale them by the window size: x = 0.5 in a window 1280 wide is pixel 640.
        out.normalizedPosition = true;
        out.finger = static_cast<int64_t>(sdl.tfinger.fingerId);
        out.pressure = sdl.tfinger.pressure;
        return true;
    case SDL_CONTROLLERDEVICEADDED: {
        // For an added device `which` is a device index, valid only for now, whereas the removal
        // event carries an instance id. The controller must be opened before SDL reports its axes
        // and buttons.
        SDL_GameController* controller = SDL_GameControllerOpen(sdl.cdevice.which);
        if (controller == nullptr) {
            return false;
        }
        out.type = InputEvent::Type::ControllerAdded;
        // The open handle travels with the event, so responsibility for closing it passes to the
        // receiver.
        out.device = controller;
        // This id stays the same while the controller is connected, and later axis, button and
        // removal events refer to it.
        out.controller = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
        const char* name = SDL_GameControllerName(controller);
        // SDL may have no name for the device, and building a string from a null pointer is
        // undefined.
        out.text = name != nullptr ? name : "Controller";
        out.hasRumble = SDL_GameControllerHasRumble(controller) == SDL_TRUE;
        if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL) == SDL_TRUE) {
            // SDL sends no sensor updates until the sensor is enabled, so without this no
            // acceleration event would arrive.
            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE);
        }
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        out.type = InputEvent::Type::ControllerRemoved;
        out.controller = sdl.cdevice.which;
        return true;
    case SDL_CONTROLLERAXISMOTION: {
        // Keeps the cast below within the enum, whose order matches SDL's axis numbers.
        if (sdl.caxis.axis >= GamepadAxisCount) {
            return false;
        }
        out.type = InputEvent::Type::ControllerAxis;
        out.controller = sdl.caxis.which;
        out.axis = static_cast<GamepadAxis>(sdl.caxis.axis);
        float v = AxisValue(sdl.caxis.value);
        // Our sticks read +1 up.
        if (out.axis == GamepadAxis::LeftY || out.axis == GamepadAxis::RightY) {
            // Done after the clamp, so a stick pushed fully up, raw -32768, gives exactly +1.
            // Triggers and X axes keep their sign.
            v = -v;
        }
        out.value = v;
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        // SDL can report buttons beyond these 15, such as paddles or a touchpad click. They have
        // no enumerator and are dropped.
        if (sdl.cbutton.button >= GamepadButtonCount) {
            return false;
        }
        out.type = sdl.type == SDL_CONTROLLERBUTTONDOWN ? InputEvent::Type::ControllerButtonDown
                                                        : InputEvent::Type::ControllerButtonUp;
        out.controller = sdl.cbutton.which;
        out.button = static_cast<GamepadButton>(sdl.cbutton.button);
        return true;
    case SDL_CONTROLLERSENSORUPDATE:
        // A sensor event may also come from a gyroscope, which has no event type here.
        if (sdl.csensor.sensor != SDL_SENSOR_ACCEL) {
            return false;
        }
        out.type = InputEvent::Type::Acceleration;
        out.controller = sdl.csensor.which;
        // SDL reports metres per second squared, so the division gives g: a controller at rest
        // reads a length of about 1.
        out.vector = Vector3(sdl.csensor.data[0], sdl.csensor.data[1], sdl.csensor.data[2]) / SDL_STANDARD_GRAVITY;
        return true;
    default:
        return false;
    }
}

} // namespace ob
