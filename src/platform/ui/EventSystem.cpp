/*
 * Turns the state of the mouse and fingers into calls on interface handlers, once per call of
 * Process. Each pointer has its own PointerEventData, kept between frames, which carries the
 * press, hover and drag from one step to the next. For a pointer the order is raycast, press or
 * release, hover, then drag, and each step reads what the earlier ones stored. Handlers can
 * destroy or move objects, so targets are held as Refs and fetched again after calls.
 */
#include "platform/ui/EventSystem.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/ExecuteEvents.h"
#include "platform/ui/UISystem.h"

#include <algorithm>

namespace ob {

namespace {

constexpr float DoubleClickSeconds = 0.3f;
// The place in this array is also the offset from KeyCode::Mouse0 in ProcessMouse, so the order
// must match the key codes: index 1 is pointer -2, the right button.
constexpr int MousePointers[3] = {-1, -2, -3};

// The nearest object that is at or above both. An object counts as its own ancestor, so for a
// panel and a button inside it the answer is the panel. Null when either is null or they share no
// parent.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    for (Transform* t = a->GetTransform(); t != nullptr; t = t->GetParent()) {
        for (Transform* u = b->GetTransform(); u != nullptr; u = u->GetParent()) {
            if (t == u) {
                return t->GetGameObject();
            }
        }
    }
    return nullptr;
}

bool ShouldStartDrag(Vector2 press, Vector2 current, float threshold, bool useThreshold) {
    if (!useThreshold) {
        return true;
    }
    // Squares are compared to avoid a root. With a threshold of 10, a move of (6, 8) gives 100
    // against 100 and starts the drag, as reaching the limit is enough.
    return glm::length2(press - current) >= threshold * threshold;
}

} // namespace

EventSystem::EventSystem(UISystem& owner) : ui(owner) {}

EventSystem* EventSystem::Current() {
    UISystem* system = UISystem::Find();
    return system != nullptr ? &system->Events() : nullptr;
}

const PointerEventData* EventSystem::GetPointerData(int pointerId) const {
    auto it = pointers.find(pointerId);
    return it != pointers.end() ? &it->second : nullptr;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    const PointerEventData* data = GetPointerData(pointerId);
    // pointerEnter dates from the last hover update, so this tells what was under the pointer
    // then. The right and middle buttons have no hover of their own and give false.
    return data != nullptr && data->pointerEnter;
}

// Adds the pointer at first use, unlike GetPointerData, which only looks it up.
PointerEventData& EventSystem::Pointer(int id) {
    auto [it, created] = pointers.try_emplace(id);
    if (created) {
        it->second.pointerId = id;
    }
    return it->second;
}

void EventSystem::SetSelectedGameObject(GameObject* object) {
    // While OnDeselect or OnSelect runs, any further request to change the selection is dropped,
    // so two handlers cannot keep calling each other through here.
    if (selecting || selected.Get() == object) {
        return;
    }
    selecting = true;
    BaseEventData data;
    if (GameObject* old = selected.Get()) {
        ExecuteEvents::Execute<IDeselectHandler>(old, data, &IDeselectHandler::OnDeselect);
    }
    selected = object;
    if (object != nullptr) {
        // The same event object goes to both handlers, so a Use by the old one must not show up at
        // the new one.
        data.Reset();
        ExecuteEvents::Execute<ISelectHandler>(object, data, &ISelectHandler::OnSelect);
    }
    selecting = false;
}

void EventSystem::DeselectIfSelectionChanged(GameObject* current) {
    // A press on the selected object or on a child such as its label finds the same handler and
    // keeps the selection. A press elsewhere clears it; selecting something new is left to the
    // handlers.
    GameObject* handler = ExecuteEvents::GetEventHandler<ISelectHandler>(current);
    if (handler != selected.Get()) {
        SetSelectedGameObject(nullptr);
    }
}

void EventSystem::Reset() {
    for (auto& [id, data] : pointers) {
        // Hovered objects must hear their exit before the pointers are forgotten, or they would
        // stay highlighted.
        HandlePointerExitAndEnter(data, nullptr);
    }
    pointers.clear();
    SetSelectedGameObject(nullptr);
    mouseSeen = false;
}

void EventSystem::Raycast(PointerEventData& data) {
    ui.RaycastAll(data.position, hits);
    // An empty result clears the old hit, so the later steps see a null object over bare
    // background.
    data.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
}

void EventSystem::Process() {
    // Done first, so an object hidden since the last frame is deselected and gets no
    // OnUpdateSelected below.
    if (GameObject* current = selected.Get(); current != nullptr && !current->ActiveInHierarchy()) {
        SetSelectedGameObject(nullptr);
    }
    InputSystem* input = InputSystem::Find();
    if (input != nullptr) {
        // A finger still in `pointers` keeps the touch path going even with no touches left, so
        // that ProcessTouches can clear it away. The mouse is not processed in such a frame.
        bool fingers = input->RealTouchCount() > 0 ||
                       std::any_of(pointers.begin(), pointers.end(), [](const auto& p) { return p.first >= 0; });
        if (fingers) {
            ProcessTouches();
        } else {
            ProcessMouse();
        }
    }
    // Fetched again because the presses just handled may have changed the selection.
    if (GameObject* current = selected.Get()) {
        BaseEventData data;
        ExecuteEvents::Execute<IUpdateSelectedHandler>(current, data, &IUpdateSelectedHandler::OnUpdateSelected);
    }
}

void EventSystem::ProcessMouse() {
    const InputSystem& input = *InputSystem::Find();
    Vector2 position = input.MousePosition();
    PointerEventData& left = Pointer(-1);
    // The first time there is no earlier position to compare with; without this test the pointer
    // would seem to jump from the origin.
    left.delta = mouseSeen ? position - left.position : Vector2(0.0f);
    left.position = position;
    left.scrollDelta = input.MouseScrollDelta();
    left.button = PointerButton::Left;
    mouseSeen = true;
    left.Reset();
    Raycast(left);
    for (int i = 0; i < 3; ++i) {
        PointerEventData& data = Pointer(MousePointers[i]);
        // There is one mouse, so the other buttons take position, movement and hit from the left
        // pointer instead of casting again.
        if (i > 0) {
            data.position = left.position;
            data.delta = left.delta;
            data.button = i == 1 ? PointerButton::Right : PointerButton::Middle;
            data.pointerCurrentRaycast = left.pointerCurrentRaycast;
            data.Reset();
        }
        KeyCode key = static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + i);
        // The count of handler calls shows whether any ran for this button; if none did, the hit
        // is still good and a second raycast is spared.
        uint64_t callsBefore = detail::eventHandlerCalls;
        ProcessPress(data, input.KeyDown(key), input.KeyUp(key));
        // Hover belongs to the left pointer only, otherwise each object would get enter and exit
        // three times.
        if (i == 0) {
            ProcessMove(data);
        }
        ProcessDrag(data);
        if (detail::eventHandlerCalls != callsBefore) {
            // Handlers may have changed the interface: look again for the other buttons.
            Raycast(left);
        }
    }
    if (left.IsScrolling()) {
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(left.pointerCurrentRaycast.gameObject.Get(), left,
                                                        &IScrollHandler::OnScroll);
    }
}

void EventSystem::ProcessTouches() {
    const InputSystem& input = *InputSystem::Find();
    std::vector<int> seen;
    for (const Touch& touch : input.Touches()) {
        if (touch.emulated) {
            continue;
        }
        seen.push_back(touch.fingerId);
        bool pressed = touch.phase == TouchPhase::Began;
        bool released = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
        PointerEventData& data = Pointer(touch.fingerId);
        // On the first contact the stored position is not this finger's: one landing at (300, 200)
        // in a new entry would otherwise report that whole distance as movement.
        data.delta = pressed ? Vector2(0.0f) : touch.position - data.position;
        data.position = touch.position;
        data.button = PointerButton::Left;
        data.scrollDelta = Vector2(0.0f);
        data.Reset();
        Raycast(data);
        ProcessPress(data, pressed, released);
        if (!released) {
            ProcessMove(data);
            ProcessDrag(data);
        } else {
            // A lifted finger hovers over nothing, so its objects get their exit before the entry
            // is erased.
            HandlePointerExitAndEnter(data, nullptr);
            pointers.erase(touch.fingerId);
        }
    }
    // Fingers that vanished without an end (focus loss handled elsewhere) leave their objects.
    for (auto it = pointers.begin(); it != pointers.end();) {
        // Mouse pointers have negative ids and stay. erase returns the next entry, so the loop
        // advances by itself only when nothing was removed.
        if (it->first >= 0 && std::find(seen.begin(), seen.end(), it->first) == seen.end()) {
            HandlePointerExitAndEnter(it->second, nullptr);
            it = pointers.erase(it);
        } else {
            ++it;
        }
    }
}

// Press and release can both be true in one call, when a tap begins and ends within a frame; the
// press part runs first and fills in what the release part reads.
void EventSystem::ProcessPress(PointerEventData& data, bool pressed, bool released) {
    if (pressed) {
        GameObject* current = data.pointerCurrentRaycast.gameObject.Get();
        data.eligibleForClick = true;
        data.delta = Vector2(0.0f);
        data.dragging = false;
        data.useDragThreshold = true;
        data.pressPosition = data.position;
        data.pointerPressRaycast = data.pointerCurrentRaycast;
        DeselectIfSelectionChanged(current);
        // A finger has no hover before it touches, so the enter is sent here to come ahead of
        // OnPointerDown.
        if (data.pointerId >= 0 && data.pointerEnter.Get() != current) {
            HandlePointerExitAndEnter(data, current);
        }
        GameObject* pressedObject =
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(current, data, &IPointerDownHandler::OnPointerDown);
        // An object may handle clicks without handling presses. Recording it as pressed lets the
        // release below still recognise the click.
        if (pressedObject == nullptr) {
            pressedObject = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
        }
        double now = Time::UnscaledTime();
        // Presses on one object at 1.0, 1.2 and 1.6 s count 1, 2 and 1: the last gap of 0.4 s
        // starts over.
        if (pressedObject != nullptr && data.lastPress.Get() == pressedObject &&
            now - data.clickTime < DoubleClickSeconds) {
            ++data.clickCount;
        } else {
            data.clickCount = 1;
        }
        data.clickTime = now;
        data.pointerPress = pressedObject;
        data.lastPress = pressedObject;
        data.rawPointerPress = current;
        data.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(current);
        if (GameObject* drag = data.pointerDrag.Get()) {
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                drag, data, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
        }
    }
    if (released) {
        GameObject* current = data.pointerCurrentRaycast.gameObject.Get();
        ExecuteEvents::Execute<IPointerUpHandler>(data.pointerPress.Get(), data, &IPointerUpHandler::OnPointerUp);
        GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
        // Read after OnPointerUp, which may have destroyed the pressed object; the click is then
        // left out.
        GameObject* press = data.pointerPress.Get();
        // The click handler under the release must be the one pressed, so sliding from one button
        // to another clicks neither. A drop is tried only when there was no click.
        if (press != nullptr && press == clickHandler && data.eligibleForClick) {
            ExecuteEvents::Execute<IPointerClickHandler>(press, data, &IPointerClickHandler::OnPointerClick);
        } else if (data.pointerDrag && data.dragging) {
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(current, data, &IDropHandler::OnDrop);
        }
        data.eligibleForClick = false;
        data.pointerPress = nullptr;
        data.rawPointerPress = nullptr;
        // The dragged object hears the end after the drop target has had OnDrop, and only if the
        // drag really began.
        if (GameObject* drag = data.pointerDrag.Get(); drag != nullptr && data.dragging) {
            ExecuteEvents::Execute<IEndDragHandler>(drag, data, &IEndDragHandler::OnEndDrag);
        }
        data.dragging = false;
        data.pointerDrag = nullptr;
        if (data.pointerId == -1 && current != data.pointerEnter.Get()) {
            // The press held the hover on the pressed object; the pointer is elsewhere now.
            HandlePointerExitAndEnter(data, nullptr);
            HandlePointerExitAndEnter(data, current);
        }
    }
}

void EventSystem::ProcessMove(PointerEventData& data) {
    HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.gameObject.Get());
}

void EventSystem::ProcessDrag(PointerEventData& data) {
    GameObject* drag = data.pointerDrag.Get();
    // A pointer at rest sends no drag events. After a release pointerDrag is already null, so
    // nothing is dragged in that frame.
    if (drag == nullptr || !data.IsPointerMoving()) {
        return;
    }
    if (!data.dragging && ShouldStartDrag(data.pressPosition, data.position, static_cast<float>(pixelDragThreshold),
                                          data.useDragThreshold)) {
        // OnBeginDrag runs before `dragging` is set, so its handler still reads false there.
        ExecuteEvents::Execute<IBeginDragHandler>(drag, data, &IBeginDragHandler::OnBeginDrag);
        data.dragging = true;
    }
    if (!data.dragging) {
        return;
    }
    // When a button inside a scrolling area was pressed and the area takes the drag, the button
    // gets its release now and loses the click. If one object has both roles, its press stays and
    // can still end in a click.
    if (GameObject* press = data.pointerPress.Get(); press != drag) {
        ExecuteEvents::Execute<IPointerUpHandler>(press, data, &IPointerUpHandler::OnPointerUp);
        data.eligibleForClick = false;
        data.pointerPress = nullptr;
        data.rawPointerPress = nullptr;
    }
    // The handlers above may have destroyed the dragged object or cleared the drag, so it is
    // fetched again.
    if (GameObject* still = data.pointerDrag.Get()) {
        ExecuteEvents::Execute<IDragHandler>(still, data, &IDragHandler::OnDrag);
    }
}

// Moves the hover to newEnter, with null meaning nowhere. Only objects below the common ancestor
// are told: going from one button to its neighbour in a panel, the first gets exit and the second
// enter, while the panel hears nothing.
void EventSystem::HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter) {
    std::erase_if(data.hovered, [](const Ref<GameObject>& g) { return !g; });
    GameObject* oldEnter = data.pointerEnter.Get();
    // Also covers a hovered object that was destroyed, since its Ref reads null; the parents still
    // in `hovered` get their exit here and are entered afresh below.
    if (newEnter == nullptr || oldEnter == nullptr) {
        // A copy is walked, so a handler that changes `hovered` cannot upset the loop.
        std::vector<Ref<GameObject>> leaving = data.hovered;
        for (const Ref<GameObject>& g : leaving) {
            if (g) {
                ExecuteEvents::Execute<IPointerExitHandler>(g.Get(), data, &IPointerExitHandler::OnPointerExit);
            }
        }
        data.hovered.clear();
        if (newEnter == nullptr) {
            data.pointerEnter = nullptr;
            return;
        }
    }
    if (oldEnter == newEnter && oldEnter != nullptr) {
        return;
    }
    GameObject* root = CommonRoot(oldEnter, newEnter);
    if (oldEnter != nullptr) {
        // The chain is gathered before any call, because a handler may reparent or destroy objects
        // on the way up.
        std::vector<Ref<GameObject>> chain;
        for (Transform* t = oldEnter->GetTransform(); t != nullptr; t = t->GetParent()) {
            // The common ancestor and what lies above it remain hovered. When the pointer moves
            // from an object into its own child, the chain is empty and no exit is sent.
            if (root != nullptr && t == root->GetTransform()) {
                break;
            }
            chain.emplace_back(t->GetGameObject());
        }
        for (const Ref<GameObject>& g : chain) {
            if (g) {
                ExecuteEvents::Execute<IPointerExitHandler>(g.Get(), data, &IPointerExitHandler::OnPointerExit);
                std::erase(data.hovered, g);
            }
        }
    }
    // Set before the enter calls, so a handler asking what the pointer is over gets the new
    // object.
    data.pointerEnter = newEnter;
    std::vector<Ref<GameObject>> chain;
    for (Transform* t = newEnter->GetTransform(); t != nullptr; t = t->GetParent()) {
        if (root != nullptr && t == root->GetTransform()) {
            break;
        }
        chain.emplace_back(t->GetGameObject());
    }
    // Enter runs from the innermost object outwards, as exit does, and each object joins `hovered`
    // after its call so that it gets an exit later.
    for (const Ref<GameObject>& g : chain) {
        if (g) {
            ExecuteEvents::Execute<IPointerEnterHandler>(g.Get(), data, &IPointerEnterHandler::OnPointerEnter);
            data.hovered.push_back(g);
        }
    }
}

} // namespace ob
