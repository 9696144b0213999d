/*
 * Fills the component registry that links type names in scene files to C++ classes. Each
 * registration gives a class its name, and chained calls expose members under string keys through
 * member pointers. Outline is handled differently: its two fields get hand-written write and read
 * functions that go through the class's accessors.
 */
#include "platform/ui/UIComponents.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/EventTrigger.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Outline.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Scrollbar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/ToggleGroup.h"

namespace ob::UI {

// A component has to be registered here before a scene file can create it by name. The strings are
// the file format: a C++ member can be renamed freely, but changing its key breaks scene files
// that use it.
void RegisterComponents() {
    ComponentRegistry::Register<RectTransform>("RectTransform");
    ComponentRegistry::Register<Canvas>("Canvas")
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("overrideSorting", &Canvas::overrideSorting);
    ComponentRegistry::Register<CanvasScaler>("CanvasScaler")
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    // Registered by name alone, so a scene file can create it but has no field to set through this
    // entry.
    ComponentRegistry::Register<GraphicRaycaster>("GraphicRaycaster");
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    ComponentRegistry::Register<Mask>("Mask").Field("showMaskGraphic", &Mask::showMaskGraphic);
    ComponentRegistry::Register<RectMask2D>("RectMask2D");
    ComponentRegistry::Register<Image>("Image").Field("raycastTarget", &Image::raycastTarget);
    // Held by reference so that the fields pushed below land in the registered entry; a copy would
    // take them and leave the registry without them.
    ComponentRegistry::TypeInfo& outline = ComponentRegistry::Register<Outline>("Outline");
    // Through the setters, so that a scene file's values rebuild the outlined graphic.
    outline.fields.push_back(
        {"effectColor",
         [](Component& c, const nlohmann::json& value, const FieldReadContext&) {
             // The cast relies on this function being stored only in Outline's entry, so c is an
             // Outline. The context parameter stays unnamed because a colour is read from the JSON
             // value alone.
             static_cast<Outline&>(c).SetEffectColor(value.get<Color>());
         },
         [](const Component& c) { return nlohmann::json(static_cast<const Outline&>(c).GetEffectColor()); }});
    // Same pattern as the colour: the first function writes the value from JSON, the second reads
    // it back as JSON.
    outline.fields.push_back(
        {"effectDistance",
         [](Component& c, const nlohmann::json& value, const FieldReadContext&) {
             static_cast<Outline&>(c).SetEffectDistance(value.get<Vector2>());
         },
         [](const Component& c) { return nlohmann::json(static_cast<const Outline&>(c).GetEffectDistance()); }});
    ComponentRegistry::Register<RawImage>("RawImage").Field("raycastTarget", &RawImage::raycastTarget);
    ComponentRegistry::Register<Text>("Text").Field("raycastTarget", &Text::raycastTarget);
    ComponentRegistry::Register<Button>("Button").Field("targetGraphic", &Button::targetGraphic);
    // isOn, the group and toggleTransition have no key here. A toggle created from a scene file
    // therefore starts on, fading and without a group, until code calls SetIsOn or SetGroup.
    ComponentRegistry::Register<Toggle>("Toggle")
        .Field("targetGraphic", &Toggle::targetGraphic)
        .Field("graphic", &Toggle::graphic);
    // The list of member toggles is not a field, since toggles register themselves with their
    // group when enabled.
    ComponentRegistry::Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    ComponentRegistry::Register<Slider>("Slider")
        .Field("targetGraphic", &Slider::targetGraphic)
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect);
    ComponentRegistry::Register<Scrollbar>("Scrollbar")
        .Field("targetGraphic", &Scrollbar::targetGraphic)
        .Field("handleRect", &Scrollbar::handleRect);
    // The key "template" differs from the member name because template is a reserved word in C++.
    // Both spellings have to stay paired here.
    ComponentRegistry::Register<Dropdown>("Dropdown")
        .Field("targetGraphic", &Dropdown::targetGraphic)
        .Field("template", &Dropdown::templateRect)
        .Field("captionText", &Dropdown::captionText)
        .Field("itemText", &Dropdown::itemText);
    ComponentRegistry::Register<InputField>("InputField")
        .Field("targetGraphic", &InputField::targetGraphic)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder);
    // Content and viewport point to other objects in the scene, while the remaining keys are plain
    // settings of the scrolling itself.
    ComponentRegistry::Register<ScrollRect>("ScrollRect")
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity);
    // The layout components from here on are registered without fields, so their settings keep the
    // class defaults until code changes them.
    ComponentRegistry::Register<HorizontalLayoutGroup>("HorizontalLayoutGroup");
    ComponentRegistry::Register<VerticalLayoutGroup>("VerticalLayoutGroup");
    ComponentRegistry::Register<GridLayoutGroup>("GridLayoutGroup");
    ComponentRegistry::Register<ContentSizeFitter>("ContentSizeFitter");
    ComponentRegistry::Register<LayoutElement>("LayoutElement");
    ComponentRegistry::Register<EventTrigger>("EventTrigger");
}

} // namespace ob::UI
