#pragma once

#include "platform/core/Object.h"
#include "platform/ui/EventData.h"

#include <map>
#include <vector>

namespace ob {

class GameObject;
class UISystem;

// Turns the input system's mouse and touches into pointer events on the topmost graphic under each
// pointer: enter/exit as the pointer moves, down/up/click, a drag once the pointer moved
// pixelDragThreshold pixels from the press, scroll from the wheel. While real fingers touch, the
// mouse is not processed (SDL also reports touches as a mouse). A press selects the pressed
// selectable (or clears the selection) and the selected object receives OnUpdateSelected every
// frame, which is how input fields read the keyboard. There is no keyboard navigation between
// selectables. Owned by the UISystem.
class EventSystem {
public:
    explicit EventSystem(UISystem& ui);

    // The running interface's event system, or null.
    static EventSystem* Current();

    // Distance in window pixels a pointer moves from its press before a drag begins.
    int pixelDragThreshold = 10;

    GameObject* GetCurrentSelectedGameObject() const { return selected.Get(); }
    // Deselects the old object (OnDeselect) and selects the new one (OnSelect); null clears it.
    void SetSelectedGameObject(GameObject* object);
    // The pointer (default: the mouse) is over an interface graphic that takes events; game code
    // asks before it treats a press as a press on the world.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // The pointer's data while it exists (the mouse's always after the first frame), else null.
    const PointerEventData* GetPointerData(int pointerId) const;

    // Runs one frame of event processing (the UISystem calls it).
    void Process();
    // Drops every pointer and the selection (exit events are sent).
    void Reset();

private:
    PointerEventData& Pointer(int id);
    void Raycast(PointerEventData& data);
    void ProcessMouse();
    void ProcessTouches();
    void ProcessPress(PointerEventData& data, bool pressed, bool released);
    void ProcessMove(PointerEventData& data);
    void ProcessDrag(PointerEventData& data);
    void HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter);
    void DeselectIfSelectionChanged(GameObject* current);

    UISystem& ui;
    std::map<int, PointerEventData> pointers;
    Ref<GameObject> selected;
    bool selecting = false;
    bool mouseSeen = false;
    std::vector<RaycastResult> hits;
};

} // namespace ob
