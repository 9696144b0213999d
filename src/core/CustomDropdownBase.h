#pragma once

#include "platform/ui/Selectable.h"

// What the gameplay bootstrap needs of the game's dropdown: closing its open list when the player
// backs out of a panel. The dropdown itself comes with the menus (`CustomDropdown`), which stand
// above the core.
class CustomDropdownBase : public ob::Selectable {
public:
    // Closes the open option list with its fade; nothing when none is open.
    virtual void Hide() = 0;
    // The option list is open.
    virtual bool IsExpanded() const = 0;

protected:
    CustomDropdownBase() = default;
    CustomDropdownBase(const CustomDropdownBase& other) = default;
};
