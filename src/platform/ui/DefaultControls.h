#pragma once

#include "platform/core/Math.h"
#include "platform/ui/Sprite.h"

#include <memory>
#include <string>
#include <vector>

namespace ob {

class Button;
class Canvas;
class Dropdown;
class Image;
class InputField;
class RawImage;
class RectTransform;
class ScrollRect;
class Scrollbar;
class Slider;
class Text;
class Toggle;
class Transform;

// Builders of the standard controls with their usual object structure and sizes, for the game's
// screens built in code and for tests. Every object is on the "UI" layer. Sprites are generated
// (a rounded 9-sliced panel, a round knob, a check mark, a drop-down arrow).
namespace DefaultControls {

struct Resources {
    std::shared_ptr<const Sprite> standard;
    std::shared_ptr<const Sprite> background;
    std::shared_ptr<const Sprite> inputField;
    std::shared_ptr<const Sprite> knob;
    std::shared_ptr<const Sprite> checkmark;
    std::shared_ptr<const Sprite> dropdownArrow;
};

// Made on first use and kept until ResetResources.
const Resources& StandardResources();
void ResetResources();

// The colour of control labels.
inline constexpr Color TextColor{0.196f, 0.196f, 0.196f, 1.0f};

// A game object with a RectTransform (100×100 at the parent's centre) under `parent`.
RectTransform* CreateUIObject(std::string name, Transform* parent, Vector2 size = {100.0f, 100.0f});
// A screen canvas scaled with the window from `referenceResolution` (match 0 width .. 1 height), a
// root object, or under `parent` (which holds no canvas of its own).
Canvas* CreateCanvas(std::string name = "Canvas", Vector2 referenceResolution = {1280.0f, 720.0f},
                     float matchWidthOrHeight = 0.5f, int sortingOrder = 0, Transform* parent = nullptr);
Image* CreateImage(Transform* parent, std::string name = "Image", Color color = Color::White());
RawImage* CreateRawImage(Transform* parent, std::string name = "RawImage");
// 160×30, dark label colour.
Text* CreateText(Transform* parent, std::string text, int fontSize = 14, std::string name = "Text");
// 160×30 with a "Text" child filling it.
Button* CreateButton(Transform* parent, std::string label, std::string name = "Button");
// 160×20: "Background" with "Checkmark" on the left, "Label".
Toggle* CreateToggle(Transform* parent, std::string label, std::string name = "Toggle");
// 160×20: "Background", "Fill Area/Fill", "Handle Slide Area/Handle".
Slider* CreateSlider(Transform* parent, std::string name = "Slider");
// 160×20: "Sliding Area/Handle" on a background, the handle covering a fifth of it.
Scrollbar* CreateScrollbar(Transform* parent, std::string name = "Scrollbar");
// 160×30: "Label" (caption), "Arrow", and the inactive "Template" (Viewport/Content/Item with
// "Item Background", "Item Checkmark", "Item Label").
Dropdown* CreateDropdown(Transform* parent, const std::vector<std::string>& options, std::string name = "Dropdown");
// 160×30: "Placeholder" and "Text".
InputField* CreateInputField(Transform* parent, std::string placeholder = "Enter text...",
                             std::string name = "InputField");
// 200×200: "Viewport" (clipping) holding "Content" (anchored to the top, 300 high).
ScrollRect* CreateScrollView(Transform* parent, std::string name = "Scroll View");

} // namespace DefaultControls
} // namespace ob
