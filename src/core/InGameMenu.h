#pragma once

#include "platform/core/Behaviour.h"

#include <functional>
#include <string>

// What the core and the vehicle package need of the in-game menu (MenuInGame, in the menus
// library, which stands above them): the gameplay scene's message box, closing every panel, and the
// tuning panel's note that no drive axle is chosen. The menu sits on the object tagged
// "GameController"; GetComponent finds it through this base.
class InGameMenu : public ob::Behaviour {
public:
    // Closes every menu panel, then shows the message box with the title and button texts of the
    // language setting ("RU" picks the Russian ones). Each button closes the box first and then runs
    // its action; an empty action only closes.
    virtual void AlertSmall(const std::string& TittleRu, const std::string& buttonNegativeRu,
                            const std::string& buttonPositiveRu, const std::string& TittleEn,
                            const std::string& buttonNegativeEn, const std::string& buttonPositiveEn,
                            std::function<void()> actionIfPositive, std::function<void()> actionIfNegative) = 0;
    // Closes every panel of the menu, the message box among them (refused while a panel
    // transition holds the menu, or while the tuning panel has no drive axle chosen).
    virtual void FastClose() = 0;

    // Written by the tuning panel: neither drive axle is chosen.
    bool noRearAndNoFront = false;

protected:
    InGameMenu() = default;
};
