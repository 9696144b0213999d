#pragma once

#include "core/GameState.h"
#include "menus/CustomDropdown.h"
#include "platform/core/Prefs.h"
#include "platform/input/DevicePlatform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UISystem.h"
#include "vehicle/input/InputManager.h"

#include "platform/ui/UITestSupport.h"

#include <string>
#include <vector>

namespace menus_test {

// An 800×600 interface driven through injected input, with the settings language and the stored
// values fresh for every test.
struct DropdownFixture : ob::test::UIFixture {
    DropdownFixture() {
        GameState::InitializeApplication();
        GameState::SetSettings({});
        ob::Prefs::Reset();
        InputManager::Reset();
        RegisterDropdownComponents();
    }
    ~DropdownFixture() override {
        ob::DevicePlatform::Install(nullptr);
        ob::Prefs::Reset();
        InputManager::Reset();
        GameState::SetSettings({});
    }

    void Language(const char* language) { GameState::Settings().Language = language; }

    // A canvas at scale 1 with a raycaster, as the game's screens have.
    ob::Canvas* Screen() {
        ob::Canvas* canvas = MakeCanvas();
        canvas->GetGameObject()->AddComponent<ob::GraphicRaycaster>();
        return canvas;
    }

    CustomDropdown* Make(ob::Canvas* canvas, TypeDropdown type, const std::vector<OptionData>& options,
                         ob::Vector2 at = {400, 400}) {
        CustomDropdown* dropdown = CustomDropdown::Create(canvas->GetTransform(), type, options);
        Place(ob::RectTransform::Find(dropdown->GetGameObject()), at, {160, 30});
        return dropdown;
    }

    // Opens the list by a click on the control.
    void Open(CustomDropdown* dropdown) { Click(Center(ob::RectTransform::Find(dropdown->GetGameObject()))); }

    // Frames of real time (the list fades in real time).
    void RunSeconds(double seconds, double frame = 1.0 / 60.0) {
        for (double t = 0.0; t + 1e-9 < seconds; t += frame) {
            engine.Tick(frame);
        }
    }

    static std::vector<std::string> ItemTexts(const CustomDropdown* dropdown) {
        std::vector<std::string> texts;
        for (const ob::Ref<DropdownItem>& item : dropdown->m_Items) {
            texts.push_back(item && item->m_Text ? item->m_Text->GetText() : "<none>");
        }
        return texts;
    }
};

// A device whose input devices can be unplugged.
class PluggableKeyboardPlatform : public ob::DevicePlatform {
public:
    explicit PluggableKeyboardPlatform(bool* keyboard) : keyboard(keyboard) {}
    std::vector<std::string> InputDeviceNames() override {
        return *keyboard ? std::vector<std::string>{"USB Keyboard", "Mouse"} : std::vector<std::string>{"Mouse"};
    }

private:
    bool* keyboard;
};

} // namespace menus_test
