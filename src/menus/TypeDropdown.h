#pragma once

// How a CustomDropdown marks the chosen option in its open list.
enum class TypeDropdown {
    Settings = 0, // the item's "Mark" child is shown for the chosen option
    Game = 1,     // the chosen option's text gets a smile, locked advert cars a tongue
};
