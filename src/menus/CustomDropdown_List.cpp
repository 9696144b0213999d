// Opening and closing the list of a CustomDropdown.
#include "menus/CustomDropdown.h"

#include "core/GameState.h"
#include "menus/Dropdown_Keyboard.h"
#include "menus/MaskManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UISystem.h"

#include <algorithm>
#include <string>

namespace {

// The walk starts at the descendant itself, so an object counts as below itself: a label on the
// toggle's own object passes.
bool IsBelow(const ob::Transform* descendant, const ob::Transform* ancestor) {
    for (const ob::Transform* t = descendant; t != nullptr; t = t->GetParent()) {
        if (t == ancestor) {
            return true;
        }
    }
    return false;
}

// Caps at full opacity: with 50/255 (about 0.196) added, 0.5 becomes about 0.696 and 0.9 becomes
// 1.
ob::Color MoreAlpha(ob::Color color, float amount) {
    color.a = std::min(color.a + amount, 1.0f);
    return color;
}

// The item's direct child called "Mark" (the chosen item's tick in a settings list).
ob::GameObject* MarkOf(ob::GameObject& item) {
    for (ob::Transform* child : item.GetTransform()->Children()) {
        if (child->GetGameObject()->GetName() == "Mark") {
            return child->GetGameObject();
        }
    }
    return nullptr;
}

} // namespace

// Climbs from the control itself and takes the nearest canvas that calls itself root. If none
// does, the topmost canvas met is used; with no canvas at all the result is null and Show opens
// nothing.
ob::Canvas* CustomDropdown::FindRootCanvas() const {
    ob::Canvas* last = nullptr;
    for (ob::Transform* t = GetTransform(); t != nullptr; t = t->GetParent()) {
        if (ob::Canvas* canvas = t->GetGameObject()->GetComponent<ob::Canvas>()) {
            if (canvas->IsRootCanvas()) {
                return canvas;
            }
            last = canvas;
        }
    }
    return last;
}

// Checks the template once and adds what every list copy needs. A failure leaves validTemplate
// false and the template hidden, so the next Show checks and logs again.
bool CustomDropdown::SetupTemplate() {
    validTemplate = false;
    ob::RectTransform* tmpl = m_Template.Get();
    if (tmpl == nullptr) {
        ob::Log::Error("UI", "the dropdown '{}' has no template", GetName());
        return false;
    }
    ob::GameObject* templateObject = tmpl->GetGameObject();
    templateObject->SetActive(true);
    ob::Toggle* itemToggle = templateObject->GetComponentInChildren<ob::Toggle>(true);
    const char* problem = nullptr;
    // The order of these checks matters. A missing toggle must be ruled out before its transform
    // is read, and a toggle on the template itself before its parent is used. Label and picture
    // must sit under the toggle because copying an item copies only what hangs below it.
    if (itemToggle == nullptr) {
        problem = "has no item with a toggle";
    } else if (itemToggle->GetTransform() == tmpl->GetTransform()) {
        problem = "is its own item";
    } else if (ob::RectTransform::Find(itemToggle->GetTransform()->GetParent()->GetGameObject()) == nullptr) {
        problem = "has an item outside a rectangle";
    } else if (m_ItemText && !IsBelow(m_ItemText->GetTransform(), itemToggle->GetTransform())) {
        problem = "has an item text outside the item";
    } else if (m_ItemImage && !IsBelow(m_ItemImage->GetTransform(), itemToggle->GetTransform())) {
        problem = "has an item image outside the item";
    }
    if (problem != nullptr) {
        ob::Log::Error("UI", "the template of dropdown '{}' {}", GetName(), problem);
        templateObject->SetActive(false);
        return false;
    }
    ob::GameObject* itemObject = itemToggle->GetGameObject();
    DropdownItem* item = itemObject->GetComponent<DropdownItem>();
    if (item == nullptr) {
        item = itemObject->AddComponent<DropdownItem>();
    }
    // Set on the template's item so that Show and AddItem can work through the DropdownItem of
    // each copy instead of searching for its parts.
    item->m_Text = m_ItemText;
    item->m_Image = m_ItemImage;
    item->m_Toggle = itemToggle;
    item->m_RectTransform = ob::RectTransform::Find(itemObject);

    ob::Canvas* canvas = templateObject->GetComponent<ob::Canvas>();
    if (canvas == nullptr) {
        canvas = templateObject->AddComponent<ob::Canvas>();
    }
    canvas->overrideSorting = true;
    // The copy takes its sort order from here, so a later change of SortValue has no effect on new
    // lists while validTemplate stays true.
    canvas->sortingOrder = SortValue;
    if (templateObject->GetComponent<ob::GraphicRaycaster>() == nullptr) {
        templateObject->AddComponent<ob::GraphicRaycaster>();
    }
    // Show and Hide read and set the list's alpha through this group.
    if (templateObject->GetComponent<ob::CanvasGroup>() == nullptr) {
        templateObject->AddComponent<ob::CanvasGroup>();
    }
    templateObject->SetActive(false);
    validTemplate = true;
    return true;
}

// Copies the template, fills the copy with one item per option, sizes it, then starts the fades
// and adds the blocker. The opened event fires last, when the list is complete.
void CustomDropdown::Show() {
    if (m_Coroutine) {
        // A list still fading out makes way for the new one at once.
        DestroyListNow();
    }
    if (!IsActiveAndEnabled() || !IsInteractable() || m_Dropdown) {
        return;
    }
    ob::Canvas* rootCanvas = FindRootCanvas();
    if (rootCanvas == nullptr) {
        return;
    }
    if (!validTemplate && !SetupTemplate()) {
        return;
    }
    ob::GameObject* templateObject = m_Template->GetGameObject();
    // Active only while it is copied and measured; hidden again below.
    templateObject->SetActive(true);
    ob::GameObject* list = CreateDropdownList(*templateObject);
    list->SetName("Dropdown List");
    list->SetActive(true);
    m_Dropdown = list;

    // Found before any option is added, so this is the copied template item and not an option's
    // item.
    DropdownItem* itemTemplate = list->GetComponentInChildren<DropdownItem>(true);
    ob::RectTransform* itemRect = itemTemplate->m_RectTransform.Get();
    ob::RectTransform* content = itemRect->GetParentRect();
    itemTemplate->GetGameObject()->SetActive(true);
    const float itemHeight = itemRect->Size().y;
    // The template's content margins around its one item, kept around the whole list.
    const float contentMargins = content != nullptr ? content->Size().y - itemHeight : 0.0f;
    // Distance from the content's top edge to the item's top edge, both in the content's space.
    // With the content's top at 0, the item at -14 and its rectangle reaching 10 above that, the
    // item's top is -4 and the gap 4.
    float topGap = 0.0f;
    if (content != nullptr) {
        const float itemTop = itemRect->GetTransform()->GetLocalPosition().y + itemRect->GetRect().YMax();
        topGap = content->GetRect().YMax() - itemTop;
    }

    const std::string& language = GameState::Settings().Language;
    const bool keyboardCheck = typeDrop == TypeDropdown::Settings;
    m_Items.clear();
    DropdownItem* chosen = nullptr;
    for (size_t i = 0; i < m_Options.size(); ++i) {
        OptionData& data = m_Options[i];
        if (language == "RU") {
            data.m_Text = data.m_RussianName;
        }
        // The custom entry, -1, matches no index, so no item is then chosen, brightened or
        // selected.
        const bool isChosen = static_cast<int>(i) == m_Value;
        DropdownItem* item = AddItem(data, isChosen, *itemTemplate);
        if (item == nullptr) {
            continue;
        }
        ob::RectTransform* rect = item->m_RectTransform.Get();
        // Anchored to the content's top edge, so the rows keep their places when the content's
        // height is changed below.
        rect->SetAnchors({rect->GetAnchorMin().x, 1.0f}, {rect->GetAnchorMax().x, 1.0f});
        rect->SetSizeDelta({rect->GetSizeDelta().x, itemHeight});
        // The position is that of the pivot, measured down from the top. With height 20, gap 4 and
        // a centred pivot, item 2 sits at -(4 + 40) - 10 = -54.
        rect->SetAnchoredPosition({rect->GetAnchoredPosition().x, -(topGap + itemHeight * static_cast<float>(i)) -
                                                                      itemHeight * (1.0f - rect->GetPivot().y)});
        if (isChosen) {
            chosen = item;
        }
        if (keyboardCheck && item->m_IndividualName == KeyboardId) {
            if (Dropdown_Keyboard* keyboard = GetGameObject()->GetComponent<Dropdown_Keyboard>()) {
                keyboard->UpdateUIAvailable();
            }
        }
    }
    if (chosen != nullptr && chosen->m_Toggle) {
        // A reference into this item's toggle, so the brighter colours last only as long as this
        // list.
        ob::ColorBlock& colors = chosen->m_Toggle->colors;
        colors.normalColor = MoreAlpha(colors.normalColor, ChosenAlphaBoost);
        colors.highlightedColor = MoreAlpha(colors.highlightedColor, ChosenAlphaBoost);
        colors.pressedColor = MoreAlpha(colors.pressedColor, ChosenAlphaBoost);
        colors.selectedColor = MoreAlpha(colors.selectedColor, ChosenAlphaBoost);
        colors.disabledColor = MoreAlpha(colors.disabledColor, ChosenAlphaBoost);
    }

    if (content != nullptr) {
        const float contentHeight = itemHeight * static_cast<float>(m_Items.size()) + contentMargins;
        content->SetSizeWithCurrentAnchors(ob::RectTransform::Axis::Vertical, contentHeight);
        ob::RectTransform* listRect = ob::RectTransform::Find(list);
        // With items of 20, margins of 8 and three options the content is 68. A list of 150 has an
        // excess of 82, above the slack, and becomes 68 + offsetY; a list of 75 stays as it is.
        const float excess = listRect->Size().y - contentHeight;
        if (excess > ShortenSlack) {
            listRect->SetSizeWithCurrentAnchors(ob::RectTransform::Axis::Vertical,
                                                listRect->Size().y + offsetY - excess);
        }
    }

    // Gives the copy the fade's starting alpha, whatever alpha the template carried.
    if (ob::CanvasGroup* group = list->GetComponent<ob::CanvasGroup>()) {
        group->alpha = m_MinumumAlpha;
    }
    AlphaFadeList(m_AlphaFadeSpeed, m_MinumumAlpha, 1.0f);
    ReverseFade(m_AlphaFadeSpeed, 1.0f, m_MinumumAlpha);

    templateObject->SetActive(false);
    // The template item is hidden but stays as the first child, which OnSelectItem counts on.
    itemTemplate->GetGameObject()->SetActive(false);
    // Needs m_Dropdown to be set, since the blocker takes its sort order from the open list.
    m_Blocker = CreateBlocker(*rootCanvas);
    if (chosen != nullptr && chosen->m_Toggle) {
        chosen->m_Toggle->Select();
    }
    if (MaskManager* masks = maskManager.Get()) {
        masks->DropdownOpened(*list);
    }
    m_OnDropdownOpened.Emit(m_Value);
}

DropdownItem* CustomDropdown::AddItem(const OptionData& data, bool selected, DropdownItem& itemTemplate) {
    DropdownItem* item = CreateItem(itemTemplate);
    if (item == nullptr) {
        return nullptr;
    }
    ob::GameObject* object = item->GetGameObject();
    object->SetActive(true);
    // The count is taken before the item is stored, so numbering starts at 0; the name uses the
    // text without marks.
    object->SetName("Item " + std::to_string(m_Items.size()) + ": " + data.m_Text);
    item->m_IndividualName = data.m_IndividualName;
    item->m_Selected = data.m_Selected;
    item->m_NeedAd = data.m_NeedAd;
    if (ob::Text* label = item->m_Text.Get()) {
        // A copy, so the marks never reach the option's own text.
        std::string text = data.m_Text;
        if (typeDrop == TypeDropdown::Game) {
            if (selected) {
                // The chosen mark wins over the locked one. For the id "car1" the key read is
                // "car1Unlock", and a key never stored reads as 0, meaning locked.
                text += ChosenMark;
            } else if (data.m_NeedAd && ob::Prefs::GetInt(data.m_IndividualName + std::string(UnlockSuffix), 0) == 0) {
                text += LockedMark;
            }
        }
        label->SetText(text);
    }
    if (typeDrop == TypeDropdown::Settings) {
        if (ob::GameObject* mark = MarkOf(*object)) {
            mark->SetActive(selected);
        }
    }
    if (ob::Toggle* toggle = item->m_Toggle.Get()) {
        // Set without notifying, so building the list chooses nothing.
        toggle->SetIsOnWithoutNotify(selected);
        ob::Ref<CustomDropdown> self(this);
        ob::Ref<ob::Toggle> own(toggle);
        // The new state is ignored: pressing the already chosen item switches its toggle off, yet
        // must still close the list.
        toggle->onValueChanged.Connect([self, own](bool) {
            if (self && own) {
                self->OnSelectItem(own.Get());
            }
        });
    }
    m_Items.emplace_back(item);
    return item;
}

void CustomDropdown::OnSelectItem(ob::Toggle* toggle) {
    if (toggle == nullptr) {
        return;
    }
    // The first child of the list's content is the item template.
    const int index = toggle->GetTransform()->GetSiblingIndex() - 1;
    if (index < 0) {
        return;
    }
    SetValue(index, true, false);
    Hide();
}

void CustomDropdown::Hide() {
    // A pending destruction means the list is already closing, so a second call neither restarts
    // the fade nor repeats the closed event.
    if (m_Coroutine) {
        return;
    }
    if (ob::GameObject* list = m_Dropdown.Get()) {
        const ob::CanvasGroup* group = list->GetComponent<ob::CanvasGroup>();
        // Starts from the current alpha so that closing during the opening fade doesn't jump: a
        // list at 0.4 fades from 0.4.
        AlphaFadeList(m_AlphaFadeSpeed, group != nullptr ? group->alpha : 1.0f, 0.0f);
        const float dimmed = RootReverseFade ? RootReverseFade->alpha : m_MinumumAlpha;
        ReverseFade(m_AlphaFadeSpeed, dimmed, 1.0f);
        if (IsActiveAndEnabled()) {
            // The wait equals the fade's length. m_Dropdown is not cleared here, so IsExpanded
            // still answers true while the list fades.
            m_Coroutine = StartRoutine(DelayedDestroyDropdownList(m_AlphaFadeSpeed));
        }
        m_OnDropdownClosed.Emit(m_Value);
    }
    // Outside the list check, so a blocker is removed even when the list is already gone, and
    // presses reach the screen during the fade.
    if (ob::GameObject* blocker = m_Blocker.Get()) {
        DestroyBlocker(*blocker);
    }
    m_Blocker = nullptr;
    if (IsActiveAndEnabled()) {
        // Hands the selection back to the control, as an item's toggle may have held it.
        Select();
    }
}

ob::GameObject* CustomDropdown::CreateDropdownList(ob::GameObject& templateObject) {
    return ob::Instantiate(&templateObject, templateObject.GetTransform()->GetParent(), false);
}

DropdownItem* CustomDropdown::CreateItem(DropdownItem& itemTemplate) {
    ob::GameObject* copy =
        ob::Instantiate(itemTemplate.GetGameObject(), itemTemplate.GetTransform()->GetParent(), false);
    // The copy goes under the same parent as the template item, which keeps sibling positions in
    // step with option indices.
    return copy->GetComponent<DropdownItem>();
}

ob::GameObject* CustomDropdown::CreateBlocker(ob::Canvas& rootCanvas) {
    ob::GameObject* blocker = ob::GameObject::Create("Blocker", rootCanvas.GetTransform());
    blocker->SetLayer(rootCanvas.GetGameObject()->GetLayer());
    ob::RectTransform* rect = ob::RectTransform::Of(blocker);
    rect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
    ob::Canvas* canvas = blocker->AddComponent<ob::Canvas>();
    canvas->overrideSorting = true;
    const ob::Canvas* listCanvas = m_Dropdown ? m_Dropdown->GetComponent<ob::Canvas>() : nullptr;
    // One below the list, so 29999 under a list at 30000: above the rest of the screen but never
    // over the items.
    canvas->sortingOrder = (listCanvas != nullptr ? listCanvas->sortingOrder : SortValue) - 1;
    if (rootCanvas.GetGameObject()->GetComponent<ob::GraphicRaycaster>() != nullptr) {
        blocker->AddComponent<ob::GraphicRaycaster>();
    }
    ob::Image* image = blocker->AddComponent<ob::Image>();
    // Invisible, but still gives the button a full-screen surface to be pressed on.
    image->SetColor(ob::Color::Clear());
    ob::Button* button = blocker->AddComponent<ob::Button>();
    button->transition = ob::Selectable::Transition::None;
    ob::Ref<CustomDropdown> self(this);
    button->onClick.Connect([self] {
        if (self) {
            self->Hide();
        }
    });
    return blocker;
}
