/*
 * Prepares the in-game menu's dropdowns in two stages. Awake puts Russian labels on the two
 * referenced lists when the language is "RU"; Start then selects, on the object's own dropdown,
 * the index that CurrentChoice reads from the settings or the quality level.
 */
#include "menus/Tavik_Useless.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/render/QualitySettings.h"
#include "platform/ui/Dropdown.h"
#include "vehicle/Tavik_Settings.h"

#include <span>

namespace {

constexpr int TouchControlCount = 4;

void Relabel(ob::Dropdown* dropdown, std::span<const char* const> labels) {
    if (dropdown == nullptr) {
        return;
    }
    // Stops at the shorter of the two lists, so extra options keep their text.
    for (size_t i = 0; i < labels.size() && i < dropdown->options.size(); ++i) {
        dropdown->options[i].text = labels[i];
    }
    // The caption holds its own copy of the text and needs refreshing after the options change.
    dropdown->RefreshShownValue();
}

} // namespace

void Tavik_Useless::Awake() {
    if (GameState::Settings().Language != "RU") {
        return;
    }
    Relabel(drop.Get(), MobileRu);
    Relabel(drop2.Get(), BehaviorRu);
}

int Tavik_Useless::CurrentChoice() const {
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    switch (useless) {
    case Useless::MainController:
        return settings ? settings->controllerSelectedIndex : 0;
    case Useless::MobileControllers: {
        const int mobile = settings ? static_cast<int>(settings->mobileController) : 0;
        // A stored value of 4 or more has no option in the list, so the first one is shown
        // instead.
        return mobile < TouchControlCount ? mobile : 0;
    }
    case Useless::Behavior:
        return settings ? settings->behaviorSelectedIndex : 0;
    case Useless::Graphics:
        return ob::QualitySettings::GetQualityLevel();
    case Useless::Nobody:
        break;
    }
    return 0;
}

void Tavik_Useless::Start() {
    // The choice is already in force; showing it must not apply it again.
    if (ob::Dropdown* own = GetGameObject()->GetComponent<ob::Dropdown>()) {
        own->SetValueWithoutNotify(CurrentChoice());
        own->RefreshShownValue();
    }
}
