/*
 * Shows one chosen option in a caption and opens a list of all options built from a template. Each
 * change of value goes through Set, which clamps it, redraws the caption and may raise
 * onValueChanged. Show copies the template, adds one row per option and lays a window-sized
 * blocker under the list; a press on a row or on the blocker ends in Hide. The refs to list and
 * blocker are the open state, so Show and Hide have to set and clear them together.
 */
#include "platform/ui/Dropdown.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <algorithm>

namespace ob {

namespace {

constexpr int ListSortingOrder = 30000;

// Sibling indices from `ancestor` down to `descendant`; false when it is not below it.
bool PathTo(const Transform* ancestor, const Transform* descendant, std::vector<int>& path) {
    // The walk goes upwards from the descendant, so the indices are collected deepest first and
    // reversed at the end. The same path then leads to the matching object in a copy of the tree,
    // where the original's pointers are of no use.
    path.clear();
    for (const Transform* t = descendant; t != nullptr; t = t->GetParent()) {
        if (t == ancestor) {
            std::reverse(path.begin(), path.end());
            return true;
        }
        path.push_back(t->GetSiblingIndex());
    }
    return false;
}

Transform* Follow(Transform* root, const std::vector<int>& path) {
    Transform* t = root;
    for (int index : path) {
        // A missing child ends the walk with null, so a row whose children differ from the
        // template's keeps its own label or picture.
        if (t == nullptr || index >= t->ChildCount()) {
            return nullptr;
        }
        t = t->GetChild(index);
    }
    return t;
}

} // namespace

// Only the settings, options and value are copied. The list, blocker, items and onValueChanged
// listeners start empty, so a copy begins closed and does not share the open list of the original.
Dropdown::Dropdown(const Dropdown& other)
    : Selectable(other), templateRect(other.templateRect), captionText(other.captionText),
      captionImage(other.captionImage), itemText(other.itemText), itemImage(other.itemImage), options(other.options),
      value(other.value) {}

void Dropdown::Set(int newValue, bool notify) {
    // With three options 7 becomes 2 and -1 becomes 0. The empty case is split off because
    // std::clamp requires an upper bound no lower than the lower one, and here it would be -1.
    int clamped = options.empty() ? 0 : std::clamp(newValue, 0, static_cast<int>(options.size()) - 1);
    if (clamped == value) {
        // The caption is redrawn even for the same value, as the text or picture of that option
        // may have been edited in between.
        RefreshShownValue();
        return;
    }
    value = clamped;
    RefreshShownValue();
    if (notify) {
        onValueChanged.Emit(value);
    }
}

void Dropdown::RefreshShownValue() {
    // `options` is public and can shrink without `value` following, so an index out of range gives
    // an empty caption instead of a read past the end.
    const OptionData* option =
        value >= 0 && value < static_cast<int>(options.size()) ? &options[static_cast<size_t>(value)] : nullptr;
    if (Text* caption = captionText.Get()) {
        caption->SetText(option != nullptr ? option->text : std::string());
    }
    if (Image* image = captionImage.Get()) {
        image->SetSprite(option != nullptr ? option->image : nullptr);
        image->SetEnabled(option != nullptr && option->image != nullptr);
    }
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        options.push_back({t, nullptr});
    }
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& more) {
    options.insert(options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    // The value returns to 0 without raising onValueChanged; listeners hear nothing of a cleared
    // dropdown.
    value = 0;
    RefreshShownValue();
}

void Dropdown::Awake() {
    Selectable::Awake();
    if (RectTransform* t = templateRect.Get()) {
        t->GetGameObject()->SetActive(false);
    }
}

void Dropdown::Start() { RefreshShownValue(); }

void Dropdown::OnDisable() {
    // The blocker is a child of the root canvas, not of this object, so it would stay and take
    // clicks if it were not removed here.
    Hide();
    Selectable::OnDisable();
}

void Dropdown::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button == PointerButton::Left && IsInteractable()) {
        Show();
    }
}

std::vector<Toggle*> Dropdown::ListItems() const {
    std::vector<Toggle*> result;
    // Refs to toggles that have been destroyed are skipped, so the result can be shorter than
    // `items`.
    for (const Ref<Toggle>& t : items) {
        if (t) {
            result.push_back(t.Get());
        }
    }
    return result;
}

void Dropdown::Show() {
    RectTransform* tmpl = templateRect.Get();
    RectTransform* own = RectTransform::Find(GetGameObject());
    Canvas* root = own != nullptr ? own->GetRootCanvas() : nullptr;
    // Opening is a quiet no-op when the list is already open, which keeps a second call from
    // losing track of the first list and blocker.
    if (IsExpanded() || !IsInteractable() || tmpl == nullptr || root == nullptr) {
        return;
    }
    Transform* templateTransform = tmpl->GetTransform();
    Toggle* prototype = tmpl->GetGameObject()->GetComponentInChildren<Toggle>(true);
    std::vector<int> itemPath;
    if (prototype == nullptr || !PathTo(templateTransform, prototype->GetTransform(), itemPath)) {
        Log::Error("UI", "the template of dropdown '{}' has no item (a Toggle)", GetName());
        return;
    }
    std::vector<int> textPath;
    std::vector<int> imagePath;
    // A label outside the item has no path from it; hasText is then false and the rows keep the
    // text they were copied with. The picture works alike.
    bool hasText = itemText && PathTo(prototype->GetTransform(), itemText->GetTransform(), textPath);
    bool hasImage = itemImage && PathTo(prototype->GetTransform(), itemImage->GetTransform(), imagePath);

    GameObject* listObject = Instantiate(tmpl->GetGameObject(), GetTransform(), false);
    listObject->SetName("Dropdown List");
    Canvas* listCanvas = listObject->AddComponent<Canvas>();
    listCanvas->overrideSorting = true;
    listCanvas->sortingOrder = ListSortingOrder;
    list = listObject;

    Transform* itemTransform = Follow(listObject->GetTransform(), itemPath);
    RectTransform* itemRect = RectTransform::Find(itemTransform->GetGameObject());
    RectTransform* content = itemRect->GetParentRect();
    // Sizes are measured before anything is resized. contentExtra is what the content has beyond
    // one item: a content of 28 with an item of 20 gives 8, kept once however many rows follow.
    const float itemHeight = itemRect->Size().y;
    const float contentExtra = content != nullptr ? content->Size().y - itemHeight : 0.0f;
    // Items hang from the content's top edge, the first as far below it as the template's item.
    float gap = 0.0f;
    if (content != nullptr) {
        float itemTop = itemRect->GetTransform()->GetLocalPosition().y + itemRect->GetRect().YMax();
        gap = content->GetRect().YMax() - itemTop;
    }
    items.clear();
    for (size_t i = 0; i < options.size(); ++i) {
        GameObject* itemObject = Instantiate(itemTransform->GetGameObject(), itemTransform->GetParent(), false);
        itemObject->SetName("Item " + std::to_string(i) + ": " + options[i].text);
        itemObject->SetActive(true);
        RectTransform* rect = RectTransform::Find(itemObject);
        // Both vertical anchors move to the top edge, so the size delta's y is the row height
        // itself and positions count down from the top. The horizontal anchors stay as authored.
        rect->SetAnchors({rect->GetAnchorMin().x, 1.0f}, {rect->GetAnchorMax().x, 1.0f});
        rect->SetSizeDelta({rect->GetSizeDelta().x, itemHeight});
        // The last term moves from the row's top to its pivot. With a gap of 5, a height of 20 and
        // a pivot of 0.5, row 0 sits at -15 and covers -5 to -25, and row 1 sits at -35.
        rect->SetAnchoredPosition({rect->GetAnchoredPosition().x, -(gap + itemHeight * static_cast<float>(i)) -
                                                                      itemHeight * (1.0f - rect->GetPivot().y)});
        if (hasText) {
            if (Transform* t = Follow(itemObject->GetTransform(), textPath)) {
                if (Text* label = t->GetGameObject()->GetComponent<Text>()) {
                    label->SetText(options[i].text);
                }
            }
        }
        if (hasImage) {
            if (Transform* t = Follow(itemObject->GetTransform(), imagePath)) {
                if (Image* image = t->GetGameObject()->GetComponent<Image>()) {
                    image->SetSprite(options[i].image);
                    image->SetEnabled(options[i].image != nullptr);
                }
            }
        }
        Toggle* toggle = itemObject->GetComponent<Toggle>();
        // The mark is set without notice and before the listener is connected, so opening the list
        // does not count as choosing an item.
        toggle->SetIsOnWithoutNotify(static_cast<int>(i) == value);
        int index = static_cast<int>(i);
        // The toggle's new state is ignored: pressing the row already chosen switches it off, yet
        // that must still close the list.
        toggle->onValueChanged.Connect([this, index](bool) { OnSelectItem(index); });
        items.emplace_back(toggle);
    }
    // This item was only the pattern for the rows, so it is hidden once they have been copied from
    // it.
    itemTransform->GetGameObject()->SetActive(false);
    if (content != nullptr) {
        float contentHeight = contentExtra + itemHeight * static_cast<float>(options.size());
        content->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, contentHeight);
        // A short list shrinks to its items instead of leaving the template's empty space.
        RectTransform* listRect = RectTransform::Find(listObject);
        RectTransform* viewport = content->GetParentRect();
        if (viewport != nullptr && listRect != nullptr) {
            // With an extra of 8 and three rows of 20 the content is 68 high; in a viewport of 150
            // the spare 82 comes off the list's height. A longer content leaves the list as it is.
            float spare = viewport->Size().y - contentHeight;
            if (spare > 0.0f) {
                listRect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, listRect->Size().y - spare);
            }
        }
    }
    listObject->SetActive(true);

    GameObject* blockerObject = GameObject::Create("Blocker", root->GetTransform());
    RectTransform* blockerRect = RectTransform::Of(blockerObject);
    blockerRect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    blockerRect->SetSizeDelta({0.0f, 0.0f});
    Canvas* blockerCanvas = blockerObject->AddComponent<Canvas>();
    blockerCanvas->overrideSorting = true;
    // One step below the list, so the blocker covers the rest of the window but never the rows.
    blockerCanvas->sortingOrder = ListSortingOrder - 1;
    Image* shade = blockerObject->AddComponent<Image>();
    shade->SetColor(Color::Clear());
    Button* close = blockerObject->AddComponent<Button>();
    close->transition = Selectable::Transition::None;
    close->onClick.Connect([this] { Hide(); });
    blocker = blockerObject;
}

void Dropdown::Hide() {
    // Works through pointers to the two fields so that both are cleared, which makes IsExpanded
    // false at once. Calling it while closed changes nothing.
    for (Ref<GameObject>* part : {&list, &blocker}) {
        if (GameObject* go = part->Get()) {
            go->SetActive(false);
            Destroy(go);
        }
        *part = nullptr;
    }
    items.clear();
}

void Dropdown::OnSelectItem(int index) {
    // The value is set first, so listeners of onValueChanged run while the list is still open.
    SetValue(index);
    Hide();
}

} // namespace ob
