/*
 * Manages the player's car in a gameplay scene: first spawn, exchange from the car list, respawn
 * in place and restart, with an advert question for locked cars. Exchanges go through
 * selectedVehicleIndividualId, which SelectVehicle sets and Spawn looks up in the
 * Tavik_DemoVehicles catalogue. A restart spans two loads of the scene: SaveMapRestart leaves a
 * snapshot in GameState::MapSession before the reload, and SpawnMapVehicle takes it out
 * afterwards. Questions go to AlertSmall with WhileAlive callbacks as answers, and Update
 * completes an unlock once GiveReward is set.
 */
#include "menus/MenuInGame.h"

#include "core/AdsInGame.h"
#include "core/GameLog.h"
#include "core/GameState.h"
#include "core/PlaceholderMenu.h"
#include "environment/FreeCamManager.h"
#include "environment/RespawnCol.h"
#include "menus/CustomDropdown.h"
#include "occupants/CarRagdollController.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "services/InternetChecker.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"
#include "vehicle/tuning/CarSettingsManager.h"

#include <cmath>

namespace {

// Texts of the menu's own dialogs.
constexpr const char* UnlockTitleRu = "Разблокировать этот <color=#FF6C53>скин</color> на машину за рекламу?";
constexpr const char* UnlockTitleEn = "Unlock this <color=#FF6C53>skin</color> on a car for ads?";
constexpr const char* UnlockNoRu = "<color=#FF8200>Нет</color>";
constexpr const char* UnlockNoEn = "<color=#FF8200>No</color>";
constexpr const char* UnlockYesRu = "<color=#7FFF3B>Да</color>";
constexpr const char* UnlockYesEn = "<color=#7FFF3B>Yes</color>";
constexpr const char* AdMissingRu =
    "<color=#ff0000>Реклама недоступна</color>\nпопробуйте через несколько минут или проверьте интернет";
constexpr const char* AdMissingEn =
    "<color=#ff0000>Ads not available</color>\ntry again in a few minutes or check the internet";
constexpr const char* OfflineRu = "<color=#ff0000>Нет интернета</color>\nвключите его для успешной загрузки";
constexpr const char* OfflineEn = "<color=#ff0000>No internet</color>\nturn it on for successful download";
constexpr const char* ExitRu = "<color=#FF8200>Выйти</color>";
constexpr const char* ExitEn = "<color=#FF8200>Exit</color>";
constexpr const char* RetryRu = "<color=#7FFF3B>Повторить</color>";
constexpr const char* RetryEn = "<color=#7FFF3B>Retry</color>";
constexpr const char* KeepDummiesRu = "Оставить манекены?";
constexpr const char* KeepDummiesEn = "Leave the mannequins?";
constexpr const char* RestartWhereRu = "выберите место рестарта";
constexpr const char* RestartWhereEn = "choose a restart location";
constexpr const char* StartingPointRu = "начальная точка";
constexpr const char* StartingPointEn = "starting point";
constexpr const char* NearestPointRu = "ближайшая точка";
constexpr const char* NearestPointEn = "nearest point";

std::string ActiveSceneName() {
    ob::Scene* active = ob::SceneManager::Instance().GetActiveScene();
    return active != nullptr ? active->GetName() : std::string();
}

// Null stands for a missing car as well as for a car without occupant data, so callers test one
// pointer.
VechileDataRagDoll* OccupantData(Tavik_CarControllerV3* car) {
    return car != nullptr ? car->GetGameObject()->GetComponent<VechileDataRagDoll>() : nullptr;
}

void Analytics(const std::string& event, const ob::Object* context) {
    // No analytics client is part of this build; the event goes to the log under its own name.
    GameLog::Info(
        GameLogCategory::ThirdParty, [event] { return "analytics event: " + event; }, context);
}

} // namespace

Tavik_CarControllerV3* MenuInGame::PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// The callback holds an ob::Ref instead of a raw this, and the test on it runs at the moment of
// the call, not when the callback is made.
std::function<void()> MenuInGame::WhileAlive(void (MenuInGame::*action)()) {
    return [self = ob::Ref<MenuInGame>(this), action] {
        if (self) {
            (self.Get()->*action)();
        }
    };
}

// The static local is created on the first call and shared by all menus, so listeners can connect
// without having a menu at hand.
MenuInGame::ColorClose& MenuInGame::colorclosed() {
    static ColorClose signal;
    return signal;
}

void MenuInGame::Awake() {
    if (!settingsManager) {
        settingsManager = GetGameObject()->GetComponent<CarSettingsManager>();
    }
    if (!freecam) {
        freecam = ob::FindObjectOfType<FreeCamManager>();
    }
    // A provisional choice: SpawnMapVehicle replaces it with the id of the car it really spawns.
    if (const CustomDropdown* list = carselector.Get(); list != nullptr && !list->options().empty()) {
        selectedVehicleIndividualId = list->options()[0].m_IndividualName;
    }
    ButtonGravity(EarthGravity, 0);
    DamageChange("0");
    if (SelectSpawnMenu) {
        SelectSpawnMenu->SetActive(false);
    }
}

void MenuInGame::OnEnable() {
    ob::Ref<MenuInGame> self(this);
    behaviorChanged = Tavik::OnBehaviorChangedAfter().Connect([self] {
        if (self) {
            self->BehaviorChanged();
        }
    });
    if (CustomDropdown* list = carselector.Get()) {
        carPicked = list->m_OnValueChanged.Connect([self](int index) {
            if (self) {
                self->SelectVehicle(index);
            }
        });
    }
}

// Undoes both connections of OnEnable, so that switching the menu off and on again does not make
// one pick in the list call SelectVehicle twice.
void MenuInGame::OnDisable() {
    Tavik::OnBehaviorChangedAfter().Disconnect(behaviorChanged);
    behaviorChanged = {};
    if (CustomDropdown* list = carselector.Get()) {
        list->m_OnValueChanged.Disconnect(carPicked);
    }
    carPicked = {};
}

// Spawns the first car on the built-in map alone, and only if that scene has an object named by
// SpawnPointName.
void MenuInGame::Start() {
    if (ActiveSceneName() != BuiltInMap) {
        return;
    }
    ob::GameObject* spawnPoint = ob::GameObject::Find(SpawnPointName);
    if (spawnPoint == nullptr) {
        return;
    }
    // The main menu's car choice: the placeholder menu stores a catalogue index.
    std::string defaultId;
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    // A missing key reads as -1 and fails the range test, as does an index past the end: with 5
    // cars, 4 is accepted and 5 is not. The id then stays empty and SpawnMapVehicle falls back to
    // the first catalogue car.
    const int stored = ob::Prefs::GetInt(PlaceholderMenu::SelectedVehicleKey, -1);
    if (catalogue && stored >= 0 && stored < static_cast<int>(catalogue->TavikDemoVehicles.size())) {
        defaultId = catalogue->TavikDemoVehicles[static_cast<size_t>(stored)].individualId;
    }
    SpawnMapVehicle(spawnPoint->GetTransform(), defaultId);
}

void MenuInGame::SpawnMapVehicle(ob::Transform* spawnPoint, std::string_view defaultVehicleId) {
    // The exchange empties the session before the snapshot is judged, so even a rejected one
    // cannot return at a later spawn.
    std::optional<MapRestartState> snapshot = std::exchange(GameState::MapSession().Restart, std::nullopt);
    if (snapshot && (snapshot->SceneName != ActiveSceneName() || !snapshot->Prefab)) {
        snapshot.reset();
    }
    const bool restarted = snapshot.has_value();
    // Without a snapshot a player car already in the scene is left alone; with one, it is replaced
    // further down.
    if ((!snapshot && PlayerCar() != nullptr) || spawnPoint == nullptr) {
        return;
    }
    if (!snapshot) {
        std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
        if (!catalogue || catalogue->TavikDemoVehicles.empty()) {
            return;
        }
        // Starting at the front entry makes an empty or unknown id mean the first car.
        Tavik_DemoVehicles::Tavik_DemoVehicle* entry = &catalogue->TavikDemoVehicles.front();
        for (Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
            if (car.individualId == defaultVehicleId) {
                entry = &car;
                break;
            }
        }
        snapshot = MapRestartState{};
        snapshot->VehicleId = entry->individualId;
        snapshot->Prefab = entry->GetCarController();
    }
    // Tested before anything in the scene changes: with no usable template the present car and the
    // car list stay as they were.
    auto* carTemplate = dynamic_cast<Tavik_CarControllerV3*>(snapshot->Prefab.Get());
    if (carTemplate == nullptr) {
        return;
    }
    const ob::Vector3 position = spawnPoint->GetPosition();
    const ob::Quaternion rotation = spawnPoint->GetRotation();
    selectedVehicleIndividualId = snapshot->VehicleId;
    if (CustomDropdown* list = carselector.Get()) {
        for (size_t i = 0; i < list->options().size(); ++i) {
            if (list->options()[i].m_IndividualName == selectedVehicleIndividualId) {
                lastSelectedVehicleIndex = static_cast<int>(i);
                // The value is set without notifying because SelectVehicle listens to this list
                // and would go on to Spawn. An id that is not in the list leaves both the index
                // and the shown option unchanged.
                list->SetValueWithoutNotify(lastSelectedVehicleIndex);
                break;
            }
        }
    }
    // The old car is deregistered and switched off before the new one is spawned, so the two are
    // never active together.
    if (Tavik_CarControllerV3* previous = PlayerCar()) {
        Tavik::DeRegisterPlayerVehicle();
        previous->GetGameObject()->SetActive(false);
        ob::Destroy(previous->GetGameObject());
    }
    if (restarted) {
        GameState::RestoreRagdollMode(*snapshot);
    } else {
        // A fresh start drops occupants still queued from before and takes the default mode of a
        // new MapRestartState; a restart gets its mode back from the snapshot instead.
        GameState::Scene().PendingRagdolls.clear();
        GameState::Scene().StaticRagdolls = snapshot->StaticRagdolls;
    }
    Tavik_CarControllerV3* car = Tavik::SpawnTavik(carTemplate, position, rotation, true, true, true);
    if (car == nullptr || snapshot->Ragdolls.empty()) {
        return;
    }
    // Occupants return only if the new car has occupant data and the scene has a ragdoll panel;
    // otherwise the car stays without them.
    VechileDataRagDoll* seats = OccupantData(car);
    if (CarRagdollController* panel = CarRagdollController::Find(); panel != nullptr && seats != nullptr) {
        panel->SilentSpawn(snapshot->Ragdolls, seats);
    }
}

// Looks up the chosen id, which need not belong to the car now standing in the scene.
Tavik_CarControllerV3* MenuInGame::returnLastCar() const {
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (!catalogue) {
        return nullptr;
    }
    for (Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
        if (car.individualId == selectedVehicleIndividualId) {
            return car.GetCarController();
        }
    }
    return nullptr;
}

void MenuInGame::SelectVehicle(int index) {
    CustomDropdown* list = carselector.Get();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->options().size())) {
        return;
    }
    selectedVehicleIndividualId = list->options()[static_cast<size_t>(index)].m_IndividualName;
    // A locked pick is taken back until it is unlocked. With option 2 accepted and locked option 5
    // picked, the id and the list both return to 2, while CheckIfNeedAd remembers 5 for Update.
    if (CheckIfNeedAd(index)) {
        if (lastSelectedVehicleIndex >= 0 && lastSelectedVehicleIndex < static_cast<int>(list->options().size())) {
            selectedVehicleIndividualId =
                list->options()[static_cast<size_t>(lastSelectedVehicleIndex)].m_IndividualName;
        }
        // Without notification, since going back to the accepted option must not respawn its car.
        list->SetValueWithoutNotify(lastSelectedVehicleIndex);
        return;
    }
    lastSelectedVehicleIndex = index;
    Spawn();
}

bool MenuInGame::CheckIfNeedAd(int index) {
    CustomDropdown* list = carselector.Get();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->options().size())) {
        return false;
    }
    const CustomDropdown::OptionData& option = list->options()[static_cast<size_t>(index)];
    // The preference key is the catalogue id plus the suffix, so "abc" is stored as "abcUnlock";
    // any value other than 0 counts as unlocked.
    const std::string key = option.m_IndividualName + UnlockSuffix;
    if (!option.m_NeedAd || ob::Prefs::GetInt(key, 0) != 0) {
        return false;
    }
    // The index and the key are the two halves of the pending unlock: Update writes the key and
    // then selects the index.
    IndexCarForReward = index;
    GameState::Application().PendingRewardKey = key;
    // Mind the order: the texts run title, negative, positive, but the actions run positive, then
    // negative. Swapping either pair would make "No" ask for the advert.
    AlertSmall(UnlockTitleRu, UnlockNoRu, UnlockYesRu, UnlockTitleEn, UnlockNoEn, UnlockYesEn,
               WhileAlive(&MenuInGame::TryShowAd), WhileAlive(&MenuInGame::FastClose));
    return true;
}

void MenuInGame::TryShowAd() {
    const AdsInGame* ads = GetGameObject()->GetComponent<AdsInGame>();
    if (ads != nullptr && ads->RewardedReady()) {
        Analytics("Успешно показали rewarded за машину" + GameState::Application().PendingRewardKey, this);
        return;
    }
    const bool online = InternetChecker::IsInternetAvailable();
    if (online) {
        Analytics("Реклама за машину еще не загруженна", this);
    }
    // Retry leads back into this method, so the connection and the advert are tested afresh on
    // each press, and the message can change from offline to no advert. Exit closes the box.
    AlertSmall(online ? AdMissingRu : OfflineRu, ExitRu, RetryRu, online ? AdMissingEn : OfflineEn, ExitEn, RetryEn,
               WhileAlive(&MenuInGame::TryShowAd), WhileAlive(&MenuInGame::FastClose));
}

void MenuInGame::Update() {
    if (!GiveReward) {
        return;
    }
    // Cleared before the key is looked at, so one reward is handled once, and a reward without a
    // pending key is dropped instead of being tried every frame.
    GiveReward = false;
    const std::string key = GameState::Application().PendingRewardKey;
    if (key.empty()) {
        return;
    }
    // The unlock is stored before the car is selected, because CheckIfNeedAd reads this key and
    // would otherwise ask the same question again. With an index of -1 the unlock is stored but no
    // car is selected.
    ob::Prefs::SetInt(key, 1);
    ob::Prefs::Save();
    FastClose();
    if (IndexCarForReward >= 0) {
        if (CustomDropdown* list = carselector.Get()) {
            list->value(IndexCarForReward);
        }
    }
}

ob::Quaternion MenuInGame::UprightHeading(const ob::Quaternion& rotation) {
    constexpr float Vertical = 1e-4f;
    ob::Vector3 along = rotation * ob::Vec3::Forward();
    along.y = 0.0f;
    // This compares a squared length: 1e-4 means a horizontal part under 0.01, a forward vector
    // within about 0.6 degrees of vertical. So short a remainder gives no dependable heading.
    if (glm::dot(along, along) < Vertical) {
        // Standing on its nose the roof points where the car was heading; on its tail, away.
        const bool noseUp = (rotation * ob::Vec3::Forward()).y > 0.0f;
        along = rotation * ob::Vec3::Up() * (noseUp ? -1.0f : 1.0f);
        along.y = 0.0f;
    }
    // Forward and up are perpendicular, so with a unit quaternion one of them has a horizontal
    // part; identity is the answer for malformed input.
    if (glm::dot(along, along) < Vertical) {
        return ob::Quat::Identity();
    }
    // With x as the first argument the yaw counts from +z towards +x: (0, 0, 1) gives 0, (1, 0, 0)
    // gives 90 and (0, 0, -1) gives 180 degrees. The vector needs no normalising for this.
    const float yaw = std::atan2(along.x, along.z) * 180.0f / 3.14159265358979f;
    return ob::Quat::Euler(0.0f, yaw, 0.0f);
}

void MenuInGame::Spawn() {
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (!catalogue) {
        return;
    }
    Tavik_DemoVehicles::Tavik_DemoVehicle* entry = nullptr;
    for (Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
        if (car.individualId == selectedVehicleIndividualId) {
            entry = &car;
        }
    }
    Tavik_CarControllerV3* current = PlayerCar();
    Tavik_CarControllerV3* carTemplate = entry != nullptr ? entry->GetCarController() : nullptr;
    // Both are required before the old car is touched, so an unknown id leaves the player in the
    // present car. Without a car there is no place to spawn at.
    if (carTemplate == nullptr || current == nullptr) {
        return;
    }
    // The pose is read while the old car still exists. A car on its roof at height 5 comes back
    // upright at height 6, facing the same way.
    const ob::Vector3 position = current->GetTransform()->GetPosition();
    const ob::Quaternion heading = UprightHeading(current->GetTransform()->GetRotation());
    Tavik::DeRegisterPlayerVehicle();
    // Loaded resources stay: the car templates name the occupant templates (and other shared
    // assets) by handle only, so forgetting what is loaded would leave every later car unable to
    // seat anyone. The old car's own copies go with it.
    ob::Destroy(current->GetGameObject());
    GameState::Scene().DetachWheels = false;
    Tavik::SpawnTavik(carTemplate, position + ob::Vector3(0.0f, RespawnLift, 0.0f), heading, true, true, true);
}

void MenuInGame::ButtonRespawn() {
    Tavik_CarControllerV3* car = PlayerCar();
    if (spawnblock || car == nullptr) {
        return;
    }
    // The block starts before the question is raised, so quick repeated taps neither respawn again
    // nor open the box anew.
    StartSpawnBlock();
    const VechileDataRagDoll* seats = OccupantData(car);
    if (seats == nullptr || !seats->VehHaveRagdolls()) {
        Spawn();
        return;
    }
    // Either answer respawns the car; only "Yes" first puts its occupants into PendingRagdolls.
    AlertSmall(KeepDummiesRu, "Нет", "Да", KeepDummiesEn, "No", "Yes", WhileAlive(&MenuInGame::SaveManiquensAndSpawn),
               WhileAlive(&MenuInGame::Spawn));
}

void MenuInGame::SaveManiquensAndSpawn() {
    // The list has to be taken before Spawn, which destroys the car that holds it.
    if (const VechileDataRagDoll* seats = OccupantData(PlayerCar())) {
        GameState::Scene().PendingRagdolls = seats->GetRagdollList();
    }
    Spawn();
}

void MenuInGame::StartSpawnBlock() {
    // A block still running is stopped first, or it would end the new one early: begun at 0 s and
    // again at 0.5 s, the older routine would clear spawnblock at 0.8 s instead of 1.3 s.
    if (spawnBlockCoroutine) {
        StopRoutine(spawnBlockCoroutine);
    }
    spawnBlockCoroutine = StartRoutine(SpawnBlock());
}

ob::Routine MenuInGame::SpawnBlock() {
    spawnblock = true;
    co_await ob::WaitSeconds{SpawnBlockSeconds};
    spawnblock = false;
    // Clearing the handle tells StartSpawnBlock that nothing is left to stop.
    spawnBlockCoroutine = {};
}

void MenuInGame::SaveMapRestart() {
    // Emptied first, so that each early return below leaves no snapshot and the next
    // SpawnMapVehicle makes an ordinary first spawn.
    GameState::MapSession().Restart.reset();
    Tavik_CarControllerV3* car = PlayerCar();
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (car == nullptr || !catalogue) {
        return;
    }
    // The car being driven decides, since it can differ from the chosen id; that id is consulted
    // only when no catalogue entry matches the car.
    Tavik_DemoVehicles::Tavik_DemoVehicle* entry = nullptr;
    for (Tavik_DemoVehicles::Tavik_DemoVehicle& candidate : catalogue->TavikDemoVehicles) {
        if (candidate.MatchesVehicle(ob::Ref<Tavik_CarControllerV3>(car))) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        for (Tavik_DemoVehicles::Tavik_DemoVehicle& candidate : catalogue->TavikDemoVehicles) {
            if (candidate.individualId == selectedVehicleIndividualId) {
                entry = &candidate;
                break;
            }
        }
    }
    Tavik_CarControllerV3* carTemplate = entry != nullptr ? entry->GetCarController() : nullptr;
    if (carTemplate == nullptr) {
        return;
    }
    MapRestartState snapshot;
    snapshot.SceneName = ActiveSceneName();
    snapshot.VehicleId = entry->individualId;
    snapshot.Prefab = carTemplate;
    // A car without occupants leaves this list empty, which SpawnMapVehicle takes as nothing to
    // seat.
    if (const VechileDataRagDoll* seats = OccupantData(car); seats != nullptr && seats->VehHaveRagdolls()) {
        snapshot.Ragdolls = seats->GetRagdollList();
    }
    snapshot.StaticRagdolls = GameState::Scene().StaticRagdolls;
    GameState::MapSession().Restart = std::move(snapshot);
}

void MenuInGame::ReloadScene() {
    const std::string name = ActiveSceneName();
    // With no active scene the name is empty and nothing is loaded.
    if (!name.empty()) {
        ob::SceneManager::Instance().LoadScene(name);
    }
}

void MenuInGame::RestartScene() {
    if (GameState::Scene().RestartBlockedByAd) {
        return;
    }
    // The map preparer's checkpoints are still to come: only a respawn volume with several points
    // offers a choice.
    const RespawnCol* volume = ob::FindObjectOfType<RespawnCol>();
    if (volume == nullptr || volume->SpawnPoints.size() <= 1) {
        // The snapshot has to precede the reload, because it is read from the car and occupants of
        // the running scene.
        SaveMapRestart();
        GameState::Scene().DetachWheels = false;
        if (settingsManager) {
            settingsManager->ResetHaveCars();
        }
        ReloadScene();
        return;
    }
    // The starting point is the negative answer and the nearest point the positive one, hence
    // SelectRespawnPoint is passed first.
    AlertSmall(RestartWhereRu, StartingPointRu, NearestPointRu, RestartWhereEn, StartingPointEn, NearestPointEn,
               WhileAlive(&MenuInGame::SelectRespawnPoint), WhileAlive(&MenuInGame::SelectFirstPoint));
}

// Takes the same steps as a restart without a question, and also closes the message box before the
// scene is reloaded.
void MenuInGame::SelectFirstPoint() {
    SaveMapRestart();
    GameState::Scene().DetachWheels = false;
    if (settingsManager) {
        settingsManager->ResetHaveCars();
    }
    FastClose();
    ReloadScene();
}

// Moves the car within the running scene: nothing is reloaded, so no snapshot is saved. Car and
// volume are looked up again, as either may have gone while the box was open; then only the box
// closes.
void MenuInGame::SelectRespawnPoint() {
    GameState::Scene().DetachWheels = false;
    FastClose();
    Tavik_CarControllerV3* car = PlayerCar();
    RespawnCol* volume = ob::FindObjectOfType<RespawnCol>();
    if (car != nullptr && volume != nullptr) {
        volume->FindClosePointAndSpawn(*car, false);
    }
}
