#pragma once

#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {

// What every interface event carries.
class BaseEventData {
public:
    virtual ~BaseEventData() = default;
    // A handler took the event; later handlers may look at it.
    void Use() { used = true; }
    bool Used() const { return used; }
    void Reset() { used = false; }

private:
    bool used = false;
};

enum class PointerButton : uint8_t { Left, Right, Middle };

// The topmost graphic under a pointer, and where.
struct RaycastResult {
    Ref<GameObject> gameObject;
    Vector2 screenPosition{0.0f};
    // Of the canvas drawing it.
    int sortingOrder = 0;
    // Place in the drawing order of its canvas (higher is drawn later, on top).
    int depth = 0;

    bool IsValid() const { return static_cast<bool>(gameObject); }
};

// One pointer (the mouse's left, right or middle button, or a finger) as the event system tracks
// it from press to release. Positions are window pixels, origin bottom-left (Input::MousePosition).
// Pointer ids: -1 left mouse button, -2 right, -3 middle; fingers use their Touch::fingerId.
class PointerEventData : public BaseEventData {
public:
    int pointerId = -1;
    PointerButton button = PointerButton::Left;
    Vector2 position{0.0f};
    // Movement since the last frame.
    Vector2 delta{0.0f};
    Vector2 pressPosition{0.0f};
    // Wheel steps this frame (+y away from the player).
    Vector2 scrollDelta{0.0f};

    // The object the pointer is over (for enter/exit), the one that took the press, the graphic hit
    // at the press, the last pressed one (for click counting), and the one being dragged.
    Ref<GameObject> pointerEnter;
    Ref<GameObject> pointerPress;
    Ref<GameObject> rawPointerPress;
    Ref<GameObject> lastPress;
    Ref<GameObject> pointerDrag;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    // Every object that got an enter and no exit yet.
    std::vector<Ref<GameObject>> hovered;

    // Still a click when released (false once a drag took the pointer away).
    bool eligibleForClick = false;
    bool dragging = false;
    // Begin a drag only past the event system's pixel threshold (handlers may turn it off in
    // OnInitializePotentialDrag).
    bool useDragThreshold = true;
    // 2 for a double click (presses within 0.3 s on the same object), and so on.
    int clickCount = 0;
    // Unscaled time of the last press.
    double clickTime = 0.0;

    bool IsPointerMoving() const { return delta.x != 0.0f || delta.y != 0.0f; }
    bool IsScrolling() const { return scrollDelta.x != 0.0f || scrollDelta.y != 0.0f; }
};

} // namespace ob
