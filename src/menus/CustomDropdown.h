#pragma once

#include "core/CustomDropdownBase.h"
#include "menus/DropdownItem.h"
#include "menus/OptionData.h"
#include "menus/TypeDropdown.h"
#include "platform/core/FloatTween.h"
#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"
#include "platform/ui/EventInterfaces.h"

#include <string>
#include <string_view>
#include <vector>

namespace ob {
class Canvas;
class CanvasGroup;
class GameObject;
class Graphic;
class Image;
class RectTransform;
class Text;
class Toggle;
class Transform;
} // namespace ob

class MaskManager;

// The game's dropdown: a selectable control that shows the chosen option in its caption and, when
// pressed, opens a list of every option copied from its (hidden) template. Each option carries a
// Russian and an English name, an id and an advert flag; the caption and the open list follow the
// settings language. Index -1 is the custom entry ("Пользоват." / "Custom"). In a Game dropdown
// (the car list) the chosen car gets a smile and cars still locked behind an advert a tongue; in a
// Settings dropdown the chosen item shows its "Mark". The open list sorts above the screen at
// SortValue, fades in over m_AlphaFadeSpeed seconds of real time while RootReverseFade and
// RootReverseFadeList fade out, and a full-screen blocker behind it closes it when pressed.
class CustomDropdown : public CustomDropdownBase, public ob::IPointerClickHandler {
    OB_COMPONENT(CustomDropdown)

    using OptionData = ::OptionData;
    using OptionDataList = std::vector<OptionData>;
    using DropdownItem = ::DropdownItem;
    using TypeDropdown = ::TypeDropdown;
    // Raised with the current value.
    using DropdownEvent = ob::Signal<int>;

    CustomDropdown() = default;
    // Copies the authored fields; events, the open list and running fades stay with the original.
    CustomDropdown(const CustomDropdown& other);

    // ---- authored ----
    TypeDropdown typeDrop = TypeDropdown::Game; // how the chosen option is marked in the open list
    ob::Ref<ob::RectTransform> m_Template;      // the list template, kept hidden
    int SortValue = 30000;                      // canvas sort order of the open list
    float offsetY = 0.0f;                       // canvas units added to the list's height when it is shortened
    ob::Ref<MaskManager> maskManager;           // the scene's clipping manager, found when the control wakes
    ob::Ref<ob::Text> m_CaptionText;            // caption text
    ob::Ref<ob::Image> m_CaptionImage;          // caption picture, hidden by every caption refresh
    ob::Ref<ob::Graphic> m_Placeholder;         // shown with no options or the custom entry
    ob::Ref<ob::Text> m_ItemText;               // the item template's label
    ob::Ref<ob::Image> m_ItemImage;             // the item template's picture, may be unset
    float m_AlphaFadeSpeed = 0.15f;             // seconds of real time of every list fade
    float m_MinumumAlpha = 0.0f;                // start alpha of the opening list, end alpha of the dimmed groups
    ob::Ref<ob::CanvasGroup> RootReverseFade;   // dimmed while the list is open; may be unset
    std::vector<ob::Ref<ob::CanvasGroup>> RootReverseFadeList; // also dimmed while the list is open

    // ---- running ----
    int m_Value = 0;          // the chosen index; -1 is the custom entry
    OptionDataList m_Options; // the options
    DropdownEvent m_OnValueChanged;
    DropdownEvent m_OnDropdownOpened;
    DropdownEvent m_OnDropdownClosed;
    ob::Ref<ob::GameObject> m_Dropdown;         // the open list, or none
    ob::Ref<ob::GameObject> m_Blocker;          // the full-screen blocker behind the open list
    std::vector<ob::Ref<DropdownItem>> m_Items; // items of the open list, in option order
    ob::FloatTween m_AlphaTweenRunner;          // the list's fade (real time)
    ob::FloatTween m_AlphaTweenRunnerReverse;   // the dimmed groups' fade (real time)
    bool validTemplate = false;                 // the template was validated
    ob::RoutineHandle m_Coroutine;              // the pending delayed destruction of a closing list

    // The entry shown for no option and for index -1.
    static inline OptionData s_NoOptionData;

    // The shown texts of the custom entry.
    static constexpr std::string_view CustomRu = "Пользоват.";
    static constexpr std::string_view CustomEn = "Custom";
    // Appended in a Game list to the chosen option and to an advert car that is still locked.
    static constexpr std::string_view ChosenMark = "😊";
    static constexpr std::string_view LockedMark = " 😋";
    // The stored key that unlocks an advert car: its id followed by this, 1 once unlocked.
    static constexpr std::string_view UnlockSuffix = "Unlock";
    // The id of the controls dropdown's keyboard entry.
    static constexpr std::string_view KeyboardId = "Keyboard";
    // The list is shortened only when it is more than this many canvas units taller than its items.
    static constexpr float ShortenSlack = 10.0f;
    // Alpha added to the chosen item's toggle colours.
    static constexpr float ChosenAlphaBoost = 50.0f / 255.0f;

    // A dropdown of the standard look under `parent`: caption "Label", "Placeholder", "Arrow" and the
    // hidden "Template" (Viewport/Content/Item with "Item Background", "Item Checkmark",
    // "Item Label" and "Mark"), 160×30.
    static CustomDropdown* Create(ob::Transform* parent, TypeDropdown type, const std::vector<OptionData>& options,
                                  std::string name = "Dropdown");

    // ---- value and options ----
    int value() const { return m_Value; }
    // Sets the value and notifies (SetValue(v, true, false)).
    void value(int v) { SetValue(v, true, false); }
    // Nothing when `newValue` equals the value or there are no options, unless `forceupdate`;
    // otherwise the value becomes `newValue` clamped to -1..count-1 (-1 with no options), the caption
    // is refreshed and, with `sendCallback`, m_OnValueChanged fires with it.
    void SetValue(int newValue, bool sendCallback = true, bool forceupdate = false);
    void SetValueWithoutNotify(int newValue) { SetValue(newValue, false, false); }
    OptionDataList& options() { return m_Options; }
    const OptionDataList& options() const { return m_Options; }
    DropdownEvent& onValueChanged() { return m_OnValueChanged; }
    DropdownEvent& onDropdownOpened() { return m_OnDropdownOpened; }
    DropdownEvent& onDropdownClosed() { return m_OnDropdownClosed; }
    // Each followed by a caption refresh.
    void AddOptions(const std::vector<OptionData>& more);
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();

    // Shows the chosen option (or the custom entry) in the caption in the settings language and
    // marks it selected.
    void RefreshShownValue();
    // Every option's text from its name in the settings language ("RU": the Russian one even when
    // empty; "EN": the English one unless empty).
    void RefreshLanguage();

    // Opens the list: nothing unless the control is active and interactable, no list is open and a
    // root canvas is above it; a list still fading out is destroyed first.
    void Show();
    // Closes the open list with its fade (destroyed after m_AlphaFadeSpeed seconds of real time) and
    // the blocker at once; nothing while a closing list is still fading.
    void Hide() override;
    bool IsExpanded() const override { return static_cast<bool>(m_Dropdown); }

    // A left-button press on the control opens the list.
    void OnPointerClick(ob::PointerEventData& eventData) override;
    // Chooses the item (its position among its siblings minus one) and closes the list.
    void OnSelectItem(ob::Toggle* toggle);

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;

protected:
    // The steps of building and tearing down the open list, replaceable by special dropdowns.
    virtual ob::GameObject* CreateBlocker(ob::Canvas& rootCanvas);
    virtual void DestroyBlocker(ob::GameObject& blocker);
    virtual ob::GameObject* CreateDropdownList(ob::GameObject& templateObject);
    virtual void DestroyDropdownList(ob::GameObject& dropdownList);
    virtual DropdownItem* CreateItem(DropdownItem& itemTemplate);
    virtual void DestroyItem(DropdownItem& item);

private:
    bool SetupTemplate();
    DropdownItem* AddItem(const OptionData& data, bool selected, DropdownItem& itemTemplate);
    void AlphaFadeList(float duration, float start, float end);
    void ReverseFade(float duration, float start, float end);
    void SetReverseAlpha(float alpha);
    void DestroyListNow();
    ob::Routine DelayedDestroyDropdownList(float delaySeconds);
    ob::Canvas* FindRootCanvas() const;
};

// Registers the dropdown and its companions (DropdownItem, Dropdown_FpsLimit, Dropdown_Keyboard,
// MaskManager, MaskedObject) by type name; once per process is enough, again is harmless.
void RegisterDropdownComponents();
