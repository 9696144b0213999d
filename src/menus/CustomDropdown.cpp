/*
 * Keeps a dropdown's chosen index, option texts and caption in step, and fades and tears down its
 * open list. Changes to the value or the options end in RefreshShownValue, which picks the text
 * for the current language and marks the chosen option. Update drives two separate fades, one for
 * the list and one for other canvas groups. An open list is closed through DestroyDropdownList, at
 * once or after a delay, which also ends both fades and returns those groups to full alpha.
 */
#include "menus/CustomDropdown.h"

#include "core/GameState.h"
#include "menus/MaskManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

#include <algorithm>

OptionData OptionData::Named(std::string russian, std::string english, std::string id, bool needAd) {
    // The constructor must get `english` before the move below empties it.
    OptionData data(english);
    data.m_RussianName = std::move(russian);
    data.m_EnglishName = std::move(english);
    data.m_IndividualName = std::move(id);
    data.m_NeedAd = needAd;
    return data;
}

// Copies the settings, references, options and value only. The open list, its items, the blocker,
// the running fades and routine, and the listeners of m_OnValueChanged are left out, so a copy
// does not share another control's open list.
CustomDropdown::CustomDropdown(const CustomDropdown& other)
    : CustomDropdownBase(other), typeDrop(other.typeDrop), m_Template(other.m_Template), SortValue(other.SortValue),
      offsetY(other.offsetY), maskManager(other.maskManager), m_CaptionText(other.m_CaptionText),
      m_CaptionImage(other.m_CaptionImage), m_Placeholder(other.m_Placeholder), m_ItemText(other.m_ItemText),
      m_ItemImage(other.m_ItemImage), m_AlphaFadeSpeed(other.m_AlphaFadeSpeed), m_MinumumAlpha(other.m_MinumumAlpha),
      RootReverseFade(other.RootReverseFade), RootReverseFadeList(other.RootReverseFadeList), m_Value(other.m_Value),
      m_Options(other.m_Options), validTemplate(other.validTemplate) {}

void CustomDropdown::SetValue(int newValue, bool sendCallback, bool forceupdate) {
    // `forceupdate` skips both tests, so an unchanged value or an empty option list still
    // refreshes the caption and can still reach the listeners.
    if (!forceupdate && (newValue == m_Value || m_Options.empty())) {
        return;
    }
    // With three options `last` is 2: a new value of 7 becomes 2, and -5 becomes -1.
    const int last = static_cast<int>(m_Options.size()) - 1;
    // Below -1 is the custom entry too; with no options nothing but the custom entry can be shown.
    m_Value = m_Options.empty() ? -1 : std::clamp(newValue, -1, last);
    RefreshShownValue();
    if (sendCallback) {
        m_OnValueChanged.Emit(m_Value);
    }
}

void CustomDropdown::AddOptions(const std::vector<OptionData>& more) {
    m_Options.insert(m_Options.end(), more.begin(), more.end());
    RefreshShownValue();
}

void CustomDropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        m_Options.emplace_back(text);
    }
    RefreshShownValue();
}

// The value goes to 0 rather than -1, so the custom text is not chosen; the placeholder shows
// because the list is empty. Listeners are not told.
void CustomDropdown::ClearOptions() {
    m_Options.clear();
    m_Value = 0;
    RefreshShownValue();
}

void CustomDropdown::RefreshShownValue() {
    const std::string& language = GameState::Settings().Language;
    OptionData* data = &s_NoOptionData;
    if (!m_Options.empty() && m_Value >= 0) {
        // The index is limited here without changing m_Value: a value of 5 with three options
        // shows the option at index 2.
        data = &m_Options[static_cast<size_t>(std::min(m_Value, static_cast<int>(m_Options.size()) - 1))];
    }
    data->m_Selected = true;
    if (language == "RU") {
        data->m_Text = data->m_RussianName;
    } else if (language == "EN" && !data->m_EnglishName.empty()) {
        data->m_Text = data->m_EnglishName;
    }
    // At -1 `data` is still s_NoOptionData, so the custom text overwrites no real option.
    if (m_Value == -1) {
        if (language == "RU") {
            data->m_Text = std::string(CustomRu);
        } else if (language == "EN") {
            data->m_Text = std::string(CustomEn);
        }
    }
    for (OptionData& option : m_Options) {
        // Compared by address, so options with equal texts are still told apart and one at most
        // stays selected.
        if (&option != data) {
            option.m_Selected = false;
        }
    }
    if (ob::Text* caption = m_CaptionText.Get()) {
        caption->SetText(data->m_Text);
    }
    if (ob::Image* image = m_CaptionImage.Get()) {
        image->SetSprite(nullptr);
        image->SetEnabled(false);
    }
    if (ob::Graphic* placeholder = m_Placeholder.Get()) {
        placeholder->GetGameObject()->SetActive(m_Options.empty() || m_Value == -1);
    }
}

// Rewrites the options' texts only; the caption keeps its old language until RefreshShownValue
// runs.
void CustomDropdown::RefreshLanguage() {
    const std::string& language = GameState::Settings().Language;
    for (OptionData& option : m_Options) {
        if (language == "RU") {
            option.m_Text = option.m_RussianName;
        } else if (language == "EN" && !option.m_EnglishName.empty()) {
            option.m_Text = option.m_EnglishName;
        }
    }
}

void CustomDropdown::OnPointerClick(ob::PointerEventData& eventData) {
    if (eventData.button == ob::PointerButton::Left) {
        Show();
    }
}

void CustomDropdown::Awake() {
    Selectable::Awake();
    if (ob::Image* image = m_CaptionImage.Get()) {
        image->SetEnabled(image->GetSprite() != nullptr);
    }
    if (ob::RectTransform* tmpl = m_Template.Get()) {
        tmpl->GetGameObject()->SetActive(false);
    }
    if (!maskManager) {
        maskManager = ob::FindObjectOfType<MaskManager>();
    }
}

void CustomDropdown::Start() { RefreshShownValue(); }

void CustomDropdown::Update() {
    Selectable::Update();
    // The fades run in real time, so a paused game's settings screen still animates.
    const float dt = ob::Time::UnscaledDeltaTime();
    m_AlphaTweenRunner.Tick(dt);
    m_AlphaTweenRunnerReverse.Tick(dt);
}

void CustomDropdown::OnDisable() {
    // A hidden control takes its list with it at once: no fade can run on it any more.
    DestroyListNow();
    // DestroyListNow leaves the blocker alone, so it is removed separately here.
    if (ob::GameObject* blocker = m_Blocker.Get()) {
        DestroyBlocker(*blocker);
    }
    m_Blocker = nullptr;
    Selectable::OnDisable();
}

void CustomDropdown::AlphaFadeList(float duration, float start, float end) {
    ob::GameObject* list = m_Dropdown.Get();
    if (list == nullptr || start == end) {
        return;
    }
    // The fade outlives this call and the list may be destroyed meanwhile, so the callback holds a
    // Ref and tests it at each step instead of keeping a raw pointer.
    ob::Ref<ob::CanvasGroup> group = list->GetComponent<ob::CanvasGroup>();
    m_AlphaTweenRunner.Start(start, end, duration, [group](float alpha) {
        if (group) {
            group->alpha = alpha;
        }
    });
}

void CustomDropdown::ReverseFade(float duration, float start, float end) {
    if (start == end) {
        return;
    }
    ob::Ref<CustomDropdown> self(this);
    m_AlphaTweenRunnerReverse.Start(start, end, duration, [self](float alpha) {
        if (self) {
            self->SetReverseAlpha(alpha);
        }
    });
}

void CustomDropdown::SetReverseAlpha(float alpha) {
    if (ob::CanvasGroup* group = RootReverseFade.Get()) {
        group->alpha = alpha;
    }
    for (const ob::Ref<ob::CanvasGroup>& group : RootReverseFadeList) {
        if (group) {
            group->alpha = alpha;
        }
    }
}

void CustomDropdown::DestroyListNow() {
    // The delayed teardown is stopped first, or it would wake later and destroy whatever list
    // m_Dropdown names by then.
    if (m_Coroutine) {
        ob::Routines::Stop(m_Coroutine);
        m_Coroutine = {};
    }
    if (ob::GameObject* list = m_Dropdown.Get()) {
        DestroyDropdownList(*list);
    } else {
        // Without a list DestroyDropdownList is not called, so the fades it would have ended are
        // ended here.
        m_AlphaTweenRunner.Kill();
        m_AlphaTweenRunnerReverse.Kill();
    }
    m_Dropdown = nullptr;
}

ob::Routine CustomDropdown::DelayedDestroyDropdownList(float delaySeconds) {
    // Waits in real time, like the fades, so a paused game still closes its list. m_Dropdown is
    // read only after the wait, as the list may have gone by then.
    co_await ob::WaitRealSeconds{delaySeconds};
    // The handle is cleared first so that the teardown does not stop the routine it runs in.
    m_Coroutine = {};
    if (ob::GameObject* list = m_Dropdown.Get()) {
        DestroyDropdownList(*list);
    }
    m_Dropdown = nullptr;
}

void CustomDropdown::DestroyDropdownList(ob::GameObject& dropdownList) {
    for (const ob::Ref<DropdownItem>& item : m_Items) {
        if (item) {
            DestroyItem(*item);
        }
    }
    m_Items.clear();
    // Hidden before Destroy, so the list is out of sight whenever the destruction takes effect.
    dropdownList.SetActive(false);
    ob::Destroy(&dropdownList);
    m_AlphaTweenRunner.Kill();
    m_AlphaTweenRunnerReverse.Kill();
    // A reverse fade cut off at, say, 0.4 would otherwise leave its groups at that alpha, since
    // nothing moves them once the runner is killed.
    SetReverseAlpha(1.0f);
    // Both callers in this class clear the handle beforehand; this stops a pending delayed
    // teardown when the list is destroyed by another route.
    if (m_Coroutine) {
        ob::Routines::Stop(m_Coroutine);
        m_Coroutine = {};
    }
}

// Items get no teardown of their own; the caller just drops its references to them and destroys
// the list object.
void CustomDropdown::DestroyItem(DropdownItem& item) { (void)item; }

void CustomDropdown::DestroyBlocker(ob::GameObject& blocker) {
    blocker.SetActive(false);
    ob::Destroy(&blocker);
}
