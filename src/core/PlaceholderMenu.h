#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <string>
#include <utility>
#include <vector>

namespace ob {
class Dropdown;
class Light;
class Slider;
class Toggle;
class Button;
class InputField;
class Text;
class Transform;
} // namespace ob

// Stands in for the main menu until the menus take its place: it does what the main menu's start
// must do for the core (fresh scene and map-session records, pause reset, physics timing reset) and
// for the vehicle package (the stored behaviour choice read again, "LastBeh" stored when missing), its
// car choice beside Play stores the catalogue index the map's spawner reads, and its Play button
// loads the built-in map in the background, showing the percentage, and enters it.
class PlaceholderMenu final : public ob::Behaviour {
    OB_COMPONENT(PlaceholderMenu)

    // The scene Play loads.
    std::string mapScene = "OblimarMap";
    // Built on the menu's canvas when it wakes, unless set before.
    ob::Ref<ob::Button> playButton;
    // The load's percentage, or why the map cannot load; hidden until Play.
    ob::Ref<ob::Text> loadingText;
    // The catalogue's cars by name, showing the stored choice; built beside Play when the menu wakes,
    // unless set before, and hidden (with its heading) when the vehicle package offers no car.
    ob::Ref<ob::Dropdown> carDropdown;
    ob::Ref<ob::Text> carLabel;

    void Awake() override;
    void Start() override;

    // Starts loading the map (what the Play button does); a second press while loading does nothing.
    void Play();
    // The map is being loaded.
    bool IsLoading() const { return loading; }

    static constexpr const char* PlayRu = "Играть";
    static constexpr const char* PlayEn = "Play";
    static constexpr const char* NoMapRu = "Карта не найдена.";
    static constexpr const char* NoMapEn = "The map was not found.";
    static constexpr const char* CarRu = "Машина";
    static constexpr const char* CarEn = "Car";
    // The catalogue index of the car the map's spawner places.
    static constexpr const char* SelectedVehicleKey = "SelectedTavikVehicle";
    // The index of the behaviour preset chosen last; stored as 0 by the menu's start when missing.
    static constexpr const char* LastBehaviorKey = "LastBeh";

private:
    void BuildPlayButton();
    void BuildCarChoice(size_t carCount);
    void ShowCars(const std::vector<std::pair<std::string, std::string>>& names);
    ob::Routine LoadMap();

    bool loading = false;
};

// The placeholder menu's backdrop and panel: a lit 3D scene whose centre piece turns, and controls
// that answer the mouse, touches and keys (a speed slider, a shadow toggle, a text field, a reset
// button), so that a person can see the engine draw and respond before the real menu exists.
class PlaceholderShowcase final : public ob::Behaviour {
    OB_COMPONENT(PlaceholderShowcase)

    ob::Ref<ob::Transform> spinner;
    ob::Ref<ob::Light> sun;
    ob::Ref<ob::Slider> speed;
    ob::Ref<ob::Toggle> shadows;
    ob::Ref<ob::InputField> field;
    ob::Ref<ob::Button> reset;
    ob::Ref<ob::Text> echo;
    // Degrees a second at the slider's full value.
    float maxDegreesPerSecond = 180.0f;

    void Start() override;
    void Update() override;
};
