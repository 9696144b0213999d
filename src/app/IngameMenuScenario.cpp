/*
 * Boots the game and plays it with simulated clicks and keys, noting for each part whether the
 * outcome was right. The run is one straight line in which each stage starts from the state the
 * last one left: menu, map, car change, restart, gravity, HUD. A change of car or a restart
 * replaces objects, so old car pointers serve only for comparison afterwards and the current ones
 * are looked up again. Something a later step cannot do without throws when it is missing, while a
 * wrong outcome is mostly recorded as false in the returned JSON.
 */
#include "app/IngameMenuScenario.h"

#include "app/GameSetup.h"
#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "content/OblimarMap.h"
#include "core/PlaceholderMenu.h"
#include "core/invisibleButton.h"
#include "menus/CustomDropdown.h"
#include "menus/MenuInGame.h"
#include "occupants/CarRagdollController.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "services/InternetChecker.h"
#include "services/VersionCheck.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

constexpr double LimitSeconds = 120.0;
constexpr double MenuFadeSeconds = 1.5;
// A car placed at the spawn point stands within this of it on the ground plane (m).
constexpr float SpawnTolerance = 0.5f;
// The panel transitions and the message box hold the menu for 0.8 s of real time.
constexpr double TransitionWait = 1.0;
// Typed with a decimal comma, so the field also has to read "-1,62" as -1.62.
constexpr const char* TypedGravity = "-1,62";
constexpr float MoonGravity = -1.62f;
// The occupants seated before the restart: seat 1 belted, seat 2 not.
const std::vector<RagdollInfo> Occupants{{1, true}, {2, false}};

// Null is a normal answer while a map loads or a car is being exchanged; the waits below poll this
// until it changes.
Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// Returns the id of the first catalogue entry that matches the car. The id is empty for a null
// car, a missing catalogue or a car that no entry matches.
std::string CarId(Tavik_CarControllerV3* car) {
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (car == nullptr || !catalogue) {
        return {};
    }
    for (const Tavik_DemoVehicles::Tavik_DemoVehicle& entry : catalogue->TavikDemoVehicles) {
        if (entry.MatchesVehicle(Ref<Tavik_CarControllerV3>(car))) {
            return entry.individualId;
        }
    }
    return {};
}

// Height is left out, so only the sideways distance counts: 0.3 m off on both axes is about 0.42 m
// and passes, 0.4 m on both is about 0.57 m and fails.
bool AtSpawnPoint(Tavik_CarControllerV3* car) {
    GameObject* point = GameObject::Find(MenuInGame::SpawnPointName);
    if (car == nullptr || point == nullptr) {
        return false;
    }
    const Vector3 a = car->GetTransform()->GetPosition();
    const Vector3 b = point->GetTransform()->GetPosition();
    return std::hypot(a.x - b.x, a.z - b.z) < SpawnTolerance;
}

// A car without the seat component gives an empty list, the same as one with nobody in it, so
// callers that need occupants must test for empty.
std::vector<RagdollInfo> Seated(Tavik_CarControllerV3* car) {
    const VechileDataRagDoll* seats =
        car != nullptr ? car->GetGameObject()->GetComponent<VechileDataRagDoll>() : nullptr;
    return seats != nullptr ? seats->GetRagdollList() : std::vector<RagdollInfo>{};
}

// Compares position by position, so the same occupants listed in another order count as different.
bool SameOccupants(const std::vector<RagdollInfo>& a, const std::vector<RagdollInfo>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Index != b[i].Index || a[i].IsBelt != b[i].IsBelt) {
            return false;
        }
    }
    return true;
}

// Throws with the child's name instead of returning null, so a missing button ends the run with a
// clear message.
GameObject& Child(const Ref<GameObject>& panel, const char* name) {
    Transform* found = panel ? panel->GetTransform()->Find(name) : nullptr;
    if (found == nullptr) {
        throw std::runtime_error(std::string("the menu has no ") + name);
    }
    return *found->GetGameObject();
}

// Searches on each call. The restart brings a new menu, so a pointer from before it must be
// replaced by calling this again.
MenuInGame& Menu() {
    MenuInGame* menu = FindObjectOfType<MenuInGame>();
    if (menu == nullptr) {
        throw std::runtime_error("the map has no in-game menu");
    }
    return *menu;
}

// Every alpha and fader the hide button touches, to compare before and after.
struct HudLook {
    std::vector<float> alphas;
    // Number of canvas groups on each object. A group that hiding adds and showing leaves behind
    // changes the count even if its alpha looks right.
    std::vector<size_t> faders;
    // The alphas of all those groups in one flat list; `faders` tells where each object's share
    // ends. Counts of 1, 0 and 2 go with three alphas.
    std::vector<float> ownAlphas;
    float image = 0.0f;
    Vector3 position{0.0f};

    // A missing group or image is written as -1, outside the 0 to 1 range of an alpha. That keeps
    // the list positions aligned and makes an entry that vanishes between two looks show up as a
    // difference.
    static HudLook Of(const invisibleButton& hider) {
        HudLook look;
        for (const Ref<CanvasGroup>& group : hider.canvasToDisable) {
            look.alphas.push_back(group ? group->alpha : -1.0f);
        }
        for (const Ref<GameObject>& object : hider.objtodisable) {
            std::vector<CanvasGroup*> groups =
                object ? object->GetComponents<CanvasGroup>() : std::vector<CanvasGroup*>{};
            look.faders.push_back(groups.size());
            for (const CanvasGroup* group : groups) {
                look.ownAlphas.push_back(group->alpha);
            }
        }
        look.image = hider.img ? hider.img->GetColor().a : -1.0f;
        look.position = hider.GetTransform()->GetPosition();
        return look;
    }
    // Alphas must match exactly, so a fade that stops at 0.99 instead of 1 is not a restored HUD.
    // Only the position has a small tolerance.
    bool operator==(const HudLook& other) const {
        return alphas == other.alphas && faders == other.faders && ownAlphas == other.ownAlphas &&
               image == other.image && glm::distance(position, other.position) < 0.01f;
    }
};

nlohmann::json RunIngameMenu(ScenarioContext& context) {
    Engine& engine = context.engine;
    ScenarioDriver driver(engine, "in-game menu run", LimitSeconds);
    // The settings screen's choice: the hide button offered, the screenshot button shown.
    Prefs::SetInt(invisibleButton::OfferedKey, 1);
    // Both choices are stored before StartGame, so they are in place before the HUD exists.
    Prefs::SetInt(invisibleButton::ScreenButtonKey, 1);
    // Play once the menu's version status has an answer (an error without a server).
    Prefs::SetInt("DRP_Controls", 4);
    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    PlaceholderMenu* placeholder = nullptr;
    VersionCheck* versions = nullptr;
    // Both pointers are set again at each poll and stay null until the menu scene is active, so
    // nothing found in an earlier scene is kept.
    driver.Until("waiting for the menu and its version status", [&] {
        placeholder = driver.ActiveScene() == "menu" ? FindObjectOfType<PlaceholderMenu>() : nullptr;
        versions = placeholder != nullptr ? FindObjectOfType<VersionCheck>() : nullptr;
        return placeholder != nullptr && placeholder->playButton && versions != nullptr &&
               versions->CurrentStatus() != VersionCheck::Status::Connecting;
    });
    // Copied to a string now, because pressing Play leaves the menu that `versions` was found in.
    const std::string versionStatus(VersionCheck::StatusName(versions->CurrentStatus()));
    // The menu fades in from black; its cover takes the pointer until it has cleared.
    driver.Frames(MenuFadeSeconds);
    driver.Click(*placeholder->playButton->GetGameObject());
    // The scene can be active before its car exists, so both are waited for.
    driver.Until("waiting for the map and its car",
                 [&] { return driver.ActiveScene() == OblimarMap::SceneName && PlayerCar() != nullptr; });
    driver.Frames(1.0);
    Tavik_CarControllerV3* first = PlayerCar();
    // Position and id are read now, because the change of car below replaces this one.
    const bool firstAtSpawn = AtSpawnPoint(first);
    const std::string firstId = CarId(first);

    // The menu, and another car from its list.
    MenuInGame* menu = &Menu();
    driver.Click(*menu->MenuButton);
    const bool opened = menu->MainSett->ActiveInHierarchy();
    CustomDropdown& list = *menu->carselector;
    driver.Click(*list.GetGameObject());
    driver.Until("waiting for the car list", [&] { return list.IsExpanded() && list.m_Items.size() > 1; });
    driver.Frames(0.3);
    // Picks an entry other than the current one: with value 0 it takes item 1, with value 1 it
    // takes item 2.
    const size_t pick = list.value() == 1 ? 2 : 1;
    driver.Click(*list.m_Items[pick]->GetGameObject());
    driver.Until("waiting for the chosen car", [&] { return PlayerCar() != nullptr && PlayerCar() != first; });
    driver.Frames(1.0);
    Tavik_CarControllerV3* chosen = PlayerCar();
    const std::string chosenId = CarId(chosen);

    // Occupants in the chosen car, then the restart.
    CarRagdollController* panel = CarRagdollController::Find();
    VechileDataRagDoll* seats = chosen->GetGameObject()->GetComponent<VechileDataRagDoll>();
    if (panel == nullptr || seats == nullptr) {
        throw std::runtime_error("the chosen car cannot carry occupants");
    }
    panel->SilentSpawn(Occupants, seats);
    driver.Frames(0.5);
    // Read back from the car rather than taken from `Occupants`, so the restart is compared with
    // what was really seated.
    const std::vector<RagdollInfo> before = Seated(chosen);
    driver.Click(Child(menu->MainSett, "Restart"));
    driver.Until("waiting for the restarted map",
                 [&] { return PlayerCar() != nullptr && PlayerCar() != chosen && FindObjectOfType<MenuInGame>(); });
    driver.Frames(1.0);
    Tavik_CarControllerV3* restarted = PlayerCar();
    // Needs the same car model and the same seats and belts. The empty test stops a failed seating
    // from passing as "nothing lost", and the two differing belts make a swap visible.
    const bool keptOccupants =
        CarId(restarted) == chosenId && !before.empty() && SameOccupants(Seated(restarted), before);
    const bool restartAtSpawn = AtSpawnPoint(restarted);

    // Gravity typed into the all-cars panel.
    menu = &Menu();
    driver.Click(*menu->MenuButton);
    driver.Click(Child(menu->MainSett, "SettingsAllCars"));
    driver.Frames(TransitionWait);
    driver.Click(*menu->inputGravity->GetGameObject());
    // The caret to the end of the text, which the player then clears.
    driver.Press(KeyCode::End);
    // Counted before deleting, since the text shrinks with each key. A field showing "-9.81" takes
    // five presses.
    const size_t typed = menu->inputGravity->GetText().size();
    for (size_t i = 0; i < typed; ++i) {
        driver.Press(KeyCode::Backspace);
    }
    Input::InjectText(TypedGravity);
    // One frame for the field to take in the text before Return confirms it.
    driver.Frame();
    driver.Press(KeyCode::Return);
    const Vector3 gravity = Physics::GetGravity();
    // The typed value must also mark the matching preset, so the button row and the physics have
    // to agree.
    const bool moonSelected = menu->Buttons[1] && menu->Buttons[1]->GetColor() == MenuInGame::SelectedButton;
    const bool gravityApplied =
        gravity.x == 0.0f && gravity.z == 0.0f && std::fabs(gravity.y - MoonGravity) < 1e-5f && moonSelected;
    // Back to the main panel, and the menu closed.
    driver.Frames(TransitionWait);
    driver.Click(Child(menu->AllSettCar, "Back"));
    driver.Frames(TransitionWait);
    driver.Click(Child(menu->MainSett, "Close"));
    // The panel must be gone and the menu button back, because the HUD comparison starts from a
    // closed menu.
    if (menu->MainSett->ActiveSelf() || !menu->MenuButton->ActiveSelf()) {
        throw std::runtime_error("the menu did not close");
    }

    // The HUD hidden and shown again.
    invisibleButton* hider = FindObjectOfType<invisibleButton>();
    if (hider == nullptr) {
        throw std::runtime_error("the HUD has no hide button");
    }
    const HudLook shown = HudLook::Of(*hider);
    driver.Click(*hider->GetGameObject());
    // The flag reads against its name: false after the first click means hidden, true after the
    // second means shown.
    const bool hidden = !hider->hide;
    driver.Frames(0.5);
    driver.Click(*hider->GetGameObject());
    // No wait follows the second click, so the old look has to be back by the time Click returns.
    const bool restored = hidden && hider->hide && HudLook::Of(*hider) == shown;

    return nlohmann::json{{"scenario", "ingame_menu"},
                          {"first_car", firstId},
                          {"menu_opened", opened},
                          {"respawned_at_spawn_point", firstAtSpawn && restartAtSpawn},
                          {"car_changed_to", chosenId != firstId ? chosenId : std::string()},
                          {"restart_kept_occupants", keptOccupants},
                          {"gravity_setting_applied", gravityApplied},
                          {"online", InternetChecker::IsInternetAvailable()},
                          {"version_status", versionStatus},
                          {"hud_restored_exactly", restored}};
}

} // namespace

void RegisterIngameMenuScenario() { Scenarios::Register("ingame_menu", RunIngameMenu); }

} // namespace ob::app
