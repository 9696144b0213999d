#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Canvas;
class CanvasGroup;
class GameObject;
class Image;
} // namespace ob

// The HUD's hide button: a press hides the driving buttons so that only the scene is seen, the
// next press shows them again exactly as they were. It is offered only while stored
// "InvisibleButtons" is 1; with stored "ScreenButton" not 1 it takes the screenshot button's place.
class invisibleButton final : public ob::Behaviour {
    OB_COMPONENT(invisibleButton)

    // Alpha of a hidden group: not 0, so that the groups keep laying out and drawing nothing.
    static constexpr float HiddenAlpha = 0.000001f;
    // The button's own image while the HUD is hidden, and while it is shown (151/255).
    static constexpr float HiddenButtonAlpha = 0.3f;
    static constexpr float ShownButtonAlpha = 151.0f / 255.0f;
    static constexpr const char* OfferedKey = "InvisibleButtons";
    static constexpr const char* ScreenButtonKey = "ScreenButton";

    // ---- authored ----
    std::vector<ob::Ref<ob::CanvasGroup>> canvasToDisable; // made almost transparent while hidden
    ob::Ref<ob::GameObject> buttonShow;                    // where the button sits while hidden
    ob::Ref<ob::GameObject> screenbutton;                  // its place when the screenshot button is off
    std::vector<ob::Ref<ob::GameObject>> objtodisable;     // the driving buttons that are hidden
    // ---- running ----
    ob::Vector3 startpos{0.0f}; // world position at start
    ob::Ref<ob::Image> img;
    ob::Ref<ob::Canvas> canvas;
    ob::Ref<ob::CanvasGroup> canvasGroup;
    // True: the HUD is shown and the next press hides it.
    bool hide = true;

    // The press handler; also GoMenu's on Escape, to show the HUD again.
    void OnClicked();

    void Start() override;

private:
    // What the hiding press did to an object of objtodisable, so the showing press undoes exactly it.
    struct Hidden {
        ob::Ref<ob::GameObject> object;
        // A fader added by the hiding press, destroyed by the showing one.
        ob::Ref<ob::CanvasGroup> added;
        // The object's own fader and what it held before.
        ob::Ref<ob::CanvasGroup> own;
        float alpha = 1.0f;
        bool interactable = true;
        bool blocksRaycasts = true;
    };
    std::vector<Hidden> hidden;
};
