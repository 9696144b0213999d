#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"

namespace ob {

class Graphic;

// Tint colours of a selectable's states; the target graphic fades to the state's colour times
// colorMultiplier over fadeDuration seconds (unscaled).
struct ColorBlock {
    Color normalColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color highlightedColor{0.961f, 0.961f, 0.961f, 1.0f};
    Color pressedColor{0.784f, 0.784f, 0.784f, 1.0f};
    Color selectedColor{0.961f, 0.961f, 0.961f, 1.0f};
    Color disabledColor{0.784f, 0.784f, 0.784f, 0.502f};
    float colorMultiplier = 1.0f;
    float fadeDuration = 0.1f;
};

// The base of interactive controls: an interactable switch (also off when a canvas group above
// says so), states from the pointer (Normal, Highlighted under the pointer, Pressed while held,
// Selected once clicked, Disabled) and a colour-tint transition on a target graphic. A press with
// the left button selects it.
class Selectable : public Behaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class Transition { None, ColorTint };
    enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

    ~Selectable() override;

    bool GetInteractable() const { return interactable; }
    void SetInteractable(bool value) { interactable = value; }
    // Interactable, active and enabled, and allowed by every canvas group above.
    bool IsInteractable() const;

    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    Ref<Graphic> targetGraphic;

    SelectionState CurrentSelectionState() const;
    bool IsPressed() const { return IsInteractable() && pointerDown; }
    bool IsHighlighted() const { return IsInteractable() && pointerInside; }
    // Makes it the event system's selected object.
    void Select();

    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnSelect(BaseEventData& eventData) override;
    void OnDeselect(BaseEventData& eventData) override;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

protected:
    Selectable() = default;
    Selectable(const Selectable& other);

    // Tints the target graphic for the state (instantly or with the fade).
    virtual void DoStateTransition(SelectionState state, bool instant);

private:
    bool interactable = true;
    bool pointerInside = false;
    bool pointerDown = false;
    bool hasSelection = false;
    SelectionState shownState = SelectionState::Normal;
    bool stateShown = false;
};

} // namespace ob
