#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

#include <memory>
#include <string>
#include <vector>

namespace ob {

class GameObject;
class Image;
class RectTransform;
struct Sprite;
class Text;
class Toggle;

// A button showing the chosen option (captionText, captionImage) that opens a list of every option
// when clicked. The list is a copy of the (inactive) template, placed as its authored anchors say
// (usually under the dropdown) and drawn over everything (a canvas with overrideSorting 30000); it
// holds one copy of the template's item (a Toggle with itemText and itemImage inside) per option,
// stacked downwards. Clicking an item chooses it (onValueChanged when the value changes) and closes
// the list; clicking anywhere else closes it too (a full-window blocker under the list).
class Dropdown final : public Selectable, public IPointerClickHandler {
    OB_COMPONENT(Dropdown)

    struct OptionData {
        std::string text;
        std::shared_ptr<const Sprite> image;
    };

    Dropdown() = default;
    Dropdown(const Dropdown& other);

    Ref<RectTransform> templateRect;
    Ref<Text> captionText;
    Ref<Image> captionImage;
    Ref<Text> itemText;
    Ref<Image> itemImage;
    std::vector<OptionData> options;
    Signal<int> onValueChanged;

    int GetValue() const { return value; }
    // Clamped to the options; raises onValueChanged when it changes.
    void SetValue(int newValue) { Set(newValue, true); }
    void SetValueWithoutNotify(int newValue) { Set(newValue, false); }
    // Shows the current option in the caption (after changing `options` directly).
    void RefreshShownValue();
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& more);
    void ClearOptions();

    void Show();
    void Hide();
    bool IsExpanded() const { return static_cast<bool>(list); }
    // The open list's items, one toggle per option (tests).
    std::vector<Toggle*> ListItems() const;

    void OnPointerClick(PointerEventData& eventData) override;
    void Awake() override;
    void Start() override;
    void OnDisable() override;

private:
    void Set(int newValue, bool notify);
    void OnSelectItem(int index);

    int value = 0;
    Ref<GameObject> list;
    Ref<GameObject> blocker;
    std::vector<Ref<Toggle>> items;
};

} // namespace ob
