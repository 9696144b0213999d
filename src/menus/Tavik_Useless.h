#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class Dropdown;
}

// Beside the in-game menu's plain dropdowns: gives the touch-control and behaviour lists their
// Russian labels, and selects the current choice on its own dropdown at its first frame.
class Tavik_Useless final : public ob::Behaviour {
    OB_COMPONENT(Tavik_Useless)

    enum class Useless { MainController = 0, MobileControllers = 1, Behavior = 2, Graphics = 3, Nobody = 4 };

    // What its own dropdown lists.
    Useless useless = Useless::Nobody;
    // The touch-control list (touch buttons, tilt, steering wheel, joystick) and the behaviour list;
    // each needs at least four options.
    ob::Ref<ob::Dropdown> drop;
    ob::Ref<ob::Dropdown> drop2;

    // The labels, in the order of the settings' touch controls and of the behaviour presets.
    static constexpr const char* MobileRu[4] = {"Кнопки", "Наклон", "Руль", "Джостик"};
    static constexpr const char* BehaviorRu[4] = {"Симулятор", "Гонка", "Дрифт", "Аркада"};

    void Awake() override;
    void Start() override;

    // The option its own dropdown shows for the current settings.
    int CurrentChoice() const;
};
