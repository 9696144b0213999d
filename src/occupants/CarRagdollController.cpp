/*
 * Keeps the occupant panel in step with the scene: which car and seat are chosen, who sits there
 * and which widgets show. Control normally runs through SelectCar, then SelectSeat, then Spawn,
 * DeleteThis or BeltThis. Who sits where is held in the slots of the car's VechileDataRagDoll and
 * not in the panel, so the buttons can be worked out again from those slots at any moment, as
 * LateUpdate does. The static or movable mode is shared through GameState::Scene() and must be set
 * before the belt and the tips are refreshed, because both read it. SilentSpawn seats occupants
 * from records through the same CreateOccupant step as Spawn.
 */
#include "occupants/CarRagdollController.h"

#include "core/GameState.h"
#include "core/UnscaledTimeAnimationController.h"
#include "occupants/ManController.h"
#include "occupants/OccupantModeEvents.h"
#include "occupants/SeatScript.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/ui/Image.h"
#include "platform/ui/Outline.h"
#include "platform/ui/Toggle.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <set>

namespace {

constexpr std::string_view LogCategory = "Occupants";
// DeleteAll finds occupants by this tag, so a figure with no object carrying it is not found
// there.
constexpr const char* SeatManTag = "SeatMan";

// The seat-named slot of each seat 1-4 (anchors, templates, buttons share the names).
constexpr std::string_view SeatNames[VechileDataRagDoll::SeatCount] = {"RagDollFrontRight", "RagDollFrontLeft",
                                                                       "RagDollBackRight", "RagDollBackLeft"};

// Acts only on a change of state, which makes it cheap to call every frame from LateUpdate; an
// unset reference is ignored.
void Show(const ob::Ref<ob::GameObject>& object, bool value) {
    if (object && object->ActiveSelf() != value) {
        object->SetActive(value);
    }
}
void Show(const ob::Ref<ob::Toggle>& toggle, bool value) {
    if (toggle) {
        Show(ob::Ref<ob::GameObject>(toggle->GetGameObject()), value);
    }
}
// Sets the tick without raising onValueChanged. With a notification, refreshing the belt would
// call BeltThis and refreshing the mode toggle would call ToggleStatic, as if the player had
// tapped them.
void Check(const ob::Ref<ob::Toggle>& toggle, bool value) {
    if (toggle) {
        toggle->SetIsOnWithoutNotify(value);
    }
}

// The array order is the seat numbering: seat 1 is front right and seat 4 is back left. It has to
// match SeatNames and ButtonsSeat::Seat, or an occupant would appear at one seat while another
// seat's template or button is used.
ob::Transform* Anchor(VechileDataRagDoll& car, int seat) {
    VechileDataRagDoll::RagDollCheckpoints& c = car.RagDollCheck;
    ob::Ref<ob::Transform>* anchors[] = {&c.RagDollFrontRight, &c.RagDollFrontLeft, &c.RagDollBackRight,
                                         &c.RagDollBackLeft};
    return seat >= 1 && seat <= VechileDataRagDoll::SeatCount ? anchors[seat - 1]->Get() : nullptr;
}

} // namespace

ob::Ref<ob::Image>* CarRagdollController::ButtonsSeat::Seat(int seat) {
    ob::Ref<ob::Image>* images[] = {&RagDollFrontRight, &RagDollFrontLeft, &RagDollBackRight, &RagDollBackLeft};
    return seat >= 1 && seat <= VechileDataRagDoll::SeatCount ? images[seat - 1] : nullptr;
}

ob::Signal<>& CarRagdollController::statsChanged() { return OccupantModeEvents::statsChanged(); }

// A replay drives the car's motion, so seating is refused while one is active. A carrier without
// Tavik_CarControllerV3 has no replay to ask about and is accepted.
bool CarRagdollController::CanSpawn(const VechileDataRagDoll* owner) {
    if (IsNull(owner)) {
        return false;
    }
    const auto* car = owner->GetGameObject()->GetComponent<Tavik_CarControllerV3>();
    return car == nullptr || !car->ReplayActive();
}

CarRagdollController* CarRagdollController::Find() { return ob::FindObjectOfType<CarRagdollController>(true); }

// An object whose destruction has been requested already counts as gone, so a seat reads as empty
// before the object itself has been removed.
bool CarRagdollController::IsNull(const ob::Object* obj) { return obj == nullptr || obj->IsDestroyRequested(); }

// Checks the carrier and its game object, because either may have been destroyed since the tap
// that selected the car. Callers get null in both cases and need no further check.
VechileDataRagDoll* CarRagdollController::SelectedCar() const {
    VechileDataRagDoll* car = ActiveSelectCar.Get();
    return IsNull(car) || IsNull(car->GetGameObject()) ? nullptr : car;
}

// True means that the selected car, its slot and the occupant all exist. RefreshBelt and BeltThis
// rely on this when they follow the slot without null checks of their own.
bool CarRagdollController::IsRagdollPresent(int index) const {
    VechileDataRagDoll* car = SelectedCar();
    const ob::Ref<ob::GameObject>* slot = car != nullptr ? car->Slot(index) : nullptr;
    return slot != nullptr && !IsNull(slot->Get());
}

ob::GameObject* CarRagdollController::GetPrefab(const VechileDataRagDoll& car, std::string_view WhichPrefab) {
    const VechileDataRagDoll::RagDollPrefabsV2& v2 = car.RagDollPrefabV2;
    // With useV2 set, each seat has its own template, and an empty one gives null without falling
    // back to the shared front and back pair. Without it "RagDollFrontLeft" and
    // "RagDollFrontRight" both give FrontRagDollPrefab.
    if (v2.useV2) {
        const ob::Ref<ob::GameObject>* perSeat[] = {&v2.RagDollFrontRight, &v2.RagDollFrontLeft, &v2.RagDollBackRight,
                                                    &v2.RagDollBackLeft};
        for (int i = 0; i < VechileDataRagDoll::SeatCount; ++i) {
            if (WhichPrefab == SeatNames[i]) {
                return perSeat[i]->Get();
            }
        }
        return nullptr;
    }
    if (WhichPrefab == SeatNames[0] || WhichPrefab == SeatNames[1]) {
        return car.RagDollPrefab.FrontRagDollPrefab.Get();
    }
    if (WhichPrefab == SeatNames[2] || WhichPrefab == SeatNames[3]) {
        return car.RagDollPrefab.BackRagDollPrefab.Get();
    }
    return nullptr;
}

// ---- upkeep ----

void CarRagdollController::Start() {
    // BuildPanel leaves freecamMan unset, so it is looked up here; an authored reference is kept.
    if (!freecamMan) {
        freecamMan = ob::FindObjectOfType<FreeCamManagerBase>(true);
    }
    RefreshSpawnButton();
    Show(MovableManqToggle, false);
    SceneSessionState& scene = GameState::Scene();
    // This flag lives in the scene session state, not in the panel, so the choice of a starting
    // mode is made once per session state and not for each new panel.
    if (!scene.RagdollSecondaryEnabledOnce) {
        scene.RagdollSecondaryEnabledOnce = true;
        Show(MovableManqToggle, true);
        Check(MovableManqToggle, false);
        // A mode carried over a restart is the player's: only a fresh scene starts static.
        if (!scene.StaticRagdollsRestored || scene.StaticRagdolls) {
            SetStatic();
        } else {
            SetNonStatic();
            Check(MovableManqToggle, true);
        }
        return;
    }
    // On a later start the current mode is kept. The static branch leaves the toggle hidden, while
    // SetNonStatic shows it again, since it ends in CheckActiveRagDollInScene.
    if (scene.StaticRagdolls) {
        Check(MovableManqToggle, false);
        SetStatic();
    } else {
        SetNonStatic();
        Check(MovableManqToggle, true);
    }
}

void CarRagdollController::LateUpdate() {
    // Checked every frame because a replay can begin or end, or the car or occupant can vanish,
    // while a seat stays chosen.
    RefreshSpawnButton();
    const double now = ob::Time::UnscaledTime();
    // Unscaled time keeps the belt toggle current while the game is paused or slowed. A refresh at
    // 10.0 s sets the next one for 10.2 s; the initial 0.0 makes the first frame refresh at once.
    if (now >= nextBeltRefresh) {
        nextBeltRefresh = now + BeltRefreshInterval;
        RefreshBelt();
    }
}

void CarRagdollController::RefreshSpawnButton() {
    const bool spawnable = SelectedCar() != nullptr && currentIndex >= 1 &&
                           currentIndex <= VechileDataRagDoll::SeatCount && !IsRagdollPresent(currentIndex);
    // The button and the notice exclude each other. An empty chosen seat gives the button, or the
    // notice if CanSpawn refuses; with no car, no seat or an occupied seat, both are hidden.
    const bool can = spawnable && CanSpawn(SelectedCar());
    Show(btnSpawn, can);
    Show(disableReplayLabel, spawnable && !can);
}

void CarRagdollController::RefreshBelt() {
    SeatScript* seat = nullptr;
    if (IsRagdollPresent(currentIndex)) {
        seat = SelectedCar()->Slot(currentIndex)->Get()->GetComponent<SeatScript>();
    }
    // The belt is offered only in movable mode and only for an occupant whose SeatScript allows
    // one. When it is hidden the tick is cleared as well.
    const bool shown = seat != nullptr && seat->CanUseBelt() && !GameState::Scene().StaticRagdolls;
    Show(belt, shown);
    Check(belt, shown && seat->isBelt);
}

// ---- opening ----

void CarRagdollController::PlayClip(std::string_view clip) {
    // The free camera's spawner animation takes precedence; panelAnimation is used only when there
    // is no free camera or it has no spawner.
    ob::Animation* animation =
        freecamMan && freecamMan->AnimSpawner ? freecamMan->AnimSpawner.Get() : panelAnimation.Get();
    if (animation == nullptr) {
        return;
    }
    // The controller plays in real time, so the panel can slide while the game's time scale is
    // zero.
    if (UnscaledTimeAnimationController* controller = AnimationControllerProvider::AnimationController()) {
        controller->Play(animation, clip, 1.0f);
        return;
    }
    // Without a real-time controller in the scene the panel still has to open and close: show the
    // clip's end at once.
    if (ob::AnimationState* state = animation->GetState(clip)) {
        // Sampling at the clip's full length applies its last key. For the panel's own opening
        // slide that is 0.25 s, which leaves it at its shown position.
        state->GetClip().SampleAnimation(*animation->GetGameObject(), state->Length());
    }
}

void CarRagdollController::OpenRagdoll() {
    open = true;
    PlayClip(OpenClip);
    Show(settingsObj, false);
    Show(AImodeObj, false);
    // Each opening starts without a car, so a selection left from the previous opening is dropped
    // here; CloseRagdoll does not clear it.
    ResetSelectCar();
    Show(joyTip, false);
    Show(btnDeleteAll, true);
    if (freecamMan) {
        freecamMan->CarRagdollSelect = true;
    }
    CheckActiveRagDollInScene();
}

void CarRagdollController::CloseRagdoll() {
    open = false;
    PlayClip(CloseClip);
    if (freecamMan) {
        freecamMan->CarRagdollSelect = false;
    }
}

void CarRagdollController::TogglePanel() {
    if (open) {
        CloseRagdoll();
    } else {
        OpenRagdoll();
    }
}

// ---- selection ----

void CarRagdollController::ResetSelectCar() {
    ActiveSelectCar = nullptr;
    // With no car selected this hides both the spawn button and the replay notice. currentIndex
    // keeps its value here; SelectCar zeroes it before the next car is used.
    RefreshSpawnButton();
    Show(AllChoose, false);
    Show(btnDelete, false);
    Show(belt, false);
    Show(btnSpawn, false);
    Show(ClickCarText, true);
    Show(clickSeatText, true);
}

void CarRagdollController::SelectCar(VechileDataRagDoll* info) {
    // Zeroing first makes SelectSeat(0) take its "same seat again" path, which leaves the seat
    // hint visible and the seat buttons hidden. Otherwise it would go down the seat-changing path
    // and hide the hint. This runs before ActiveSelectCar changes, so it still clears up for the
    // previous car.
    currentIndex = 0;
    SelectSeat(0);
    Show(steeringWheelLeft, false);
    Show(steeringWheelRight, false);
    ActiveSelectCar = info;
    // Covers a null argument as well as a car that is being destroyed; below this point info can
    // be used directly.
    if (SelectedCar() == nullptr) {
        ResetSelectCar();
        return;
    }
    Show(AllChoose, true);
    Show(ClickCarText, false);
    GetActiveRagdolls();
    Show(steeringWheelLeft, info->RagDollSett.SteeringWheelLeft);
    Show(steeringWheelRight, info->RagDollSett.SteeringWheelRight);
}

void CarRagdollController::ResetAllButton() {
    for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
        if (ob::Image* image = ButtonsSeatAll.Seat(seat)->Get()) {
            image->SetColor(ob::Color::White());
            image->SetSprite(SeatFree);
            if (auto* outline = image->GetGameObject()->GetComponent<ob::Outline>()) {
                outline->SetEnabled(false);
            }
        }
    }
}

// Repaints from scratch: all buttons become free, white and without outline, then those with an
// occupant get SeatBlock. Any shading of unchosen seats is lost, so SelectSeat applies it after
// this call.
void CarRagdollController::GetActiveRagdolls() {
    ResetAllButton();
    if (SelectedCar() == nullptr) {
        return;
    }
    for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
        if (IsRagdollPresent(seat)) {
            if (ob::Image* image = ButtonsSeatAll.Seat(seat)->Get()) {
                image->SetSprite(SeatBlock);
            }
        }
    }
}

void CarRagdollController::SelectSeat(int index) {
    if (SelectedCar() == nullptr) {
        ResetSelectCar();
        return;
    }
    // Choosing the seat that is already chosen cancels the choice. currentIndex is cleared before
    // RefreshSpawnButton, which would otherwise still see the seat as chosen and could show the
    // button again.
    if (index == currentIndex) {
        GetActiveRagdolls();
        Show(clickSeatText, true);
        Show(btnSpawn, false);
        Show(btnDelete, false);
        Show(belt, false);
        currentIndex = 0;
        RefreshSpawnButton();
        return;
    }
    currentIndex = index;
    RefreshSpawnButton();
    GetActiveRagdolls();
    Show(clickSeatText, false);
    Show(btnSpawn, false);
    Show(btnDelete, false);
    Show(belt, false);
    if (index < 1 || index > VechileDataRagDoll::SeatCount) {
        return;
    }
    for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
        ob::Image* image = ButtonsSeatAll.Seat(seat)->Get();
        // The chosen seat keeps the plain white look from ResetAllButton, and the others are
        // outlined and darkened. With seat 2 chosen, buttons 1, 3 and 4 are shaded.
        if (seat == index || image == nullptr) {
            continue;
        }
        if (auto* outline = image->GetGameObject()->GetComponent<ob::Outline>()) {
            outline->SetEnabled(true);
        }
        image->SetColor({UnchosenSeatShade, UnchosenSeatShade, UnchosenSeatShade, 1.0f});
    }
    if (IsRagdollPresent(index)) {
        Show(btnDelete, true);
        RefreshBelt();
    } else {
        Show(btnSpawn, CanSpawn(SelectedCar()));
    }
}

// ---- occupants ----

void CarRagdollController::ReapplyMode() {
    UpdateSceneHaveRagdoll(true);
    if (GameState::Scene().StaticRagdolls) {
        Check(MovableManqToggle, false);
        SetStatic();
    } else {
        SetNonStatic();
        Check(MovableManqToggle, true);
    }
}

ob::GameObject* CarRagdollController::CreateOccupant(VechileDataRagDoll& car, int seat) {
    ob::Ref<ob::GameObject>* slot = car.Slot(seat);
    if (slot == nullptr) {
        ob::Log::Warning(LogCategory, "car '{}': no seat {}; nobody seated", car.GetGameObject()->GetName(), seat);
        return nullptr;
    }
    // A taken seat gives null without a log entry; callers that want to report it check the slot
    // first, as SilentSpawn does.
    if (!IsNull(slot->Get())) {
        return nullptr;
    }
    ob::Transform* anchor = Anchor(car, seat);
    ob::GameObject* prefab = GetPrefab(car, SeatNames[seat - 1]);
    if (anchor == nullptr || prefab == nullptr) {
        ob::Log::Warning(LogCategory, "car '{}': seat {} has no {}; nobody seated", car.GetGameObject()->GetName(),
                         seat, anchor == nullptr ? "anchor" : "occupant template");
        return nullptr;
    }
    // The copy must wake only once it knows its car's collider.
    const bool templateActive = prefab->ActiveSelf();
    // Instantiate copies the template's active flag, so switching the template off gives a copy
    // that has not woken yet. The template's own flag is put back straight afterwards, because it
    // is shared by later spawns.
    prefab->SetActive(false);
    ob::GameObject* occupant =
        ob::Instantiate(prefab, anchor->GetPosition(), anchor->GetRotation(), car.GetGameObject()->GetTransform());
    prefab->SetActive(templateActive);
    if (auto* script = occupant->GetComponent<SeatScript>()) {
        // Has to come before SetActive(true), so that the occupant's start-up code already finds
        // the collider.
        script->vehCol = car.RagDollSett.vehCollider;
    }
    occupant->SetActive(true);
    *slot = occupant;
    return occupant;
}

void CarRagdollController::EndSeatAction() {
    GetActiveRagdolls();
    Show(clickSeatText, true);
    Show(btnSpawn, false);
    Show(btnDelete, false);
    Show(belt, false);
    currentIndex = 0;
}

void CarRagdollController::Spawn() {
    VechileDataRagDoll* car = SelectedCar();
    if (car == nullptr) {
        ResetSelectCar();
        return;
    }
    // A replay may have begun after the button was shown, so the condition is tested again at the
    // tap.
    if (!CanSpawn(car)) {
        RefreshSpawnButton();
        return;
    }
    ReapplyMode();
    // With no seat chosen nobody is created, yet the buttons and tips are still refreshed. If the
    // seat is already taken, the method returns and the seat stays chosen.
    if (currentIndex != 0) {
        if (IsRagdollPresent(currentIndex)) {
            return;
        }
        CreateOccupant(*car, currentIndex);
    }
    GetActiveRagdolls();
    CheckActiveRagDollInScene();
    Show(clickSeatText, true);
    Show(btnSpawn, false);
    Show(btnDelete, false);
    Show(belt, false);
    currentIndex = 0;
}

void CarRagdollController::SilentSpawn(const std::vector<VechileDataRagDoll::RagdollInfo>& records,
                                       VechileDataRagDoll* car) {
    // Also turns away a null car, which is why car is dereferenced freely below.
    if (!CanSpawn(car)) {
        return;
    }
    ActiveSelectCar = car;
    ReapplyMode();
    for (const VechileDataRagDoll::RagdollInfo& record : records) {
        if (record.Index < 1 || record.Index > VechileDataRagDoll::SeatCount) {
            ob::Log::Warning(LogCategory, "car '{}': occupant record for seat {} skipped",
                             car->GetGameObject()->GetName(), record.Index);
            continue;
        }
        // Catches duplicates within the list too: of two records for seat 3, the first seats an
        // occupant and the second finds the slot filled.
        if (!IsNull(car->Slot(record.Index)->Get())) {
            ob::Log::Warning(LogCategory, "car '{}': seat {} is taken; its second record is skipped",
                             car->GetGameObject()->GetName(), record.Index);
            continue;
        }
        if (ob::GameObject* occupant = CreateOccupant(*car, record.Index)) {
            if (auto* script = occupant->GetComponent<SeatScript>()) {
                script->SetBelt(record.IsBelt);
            }
        }
    }
    GetActiveRagdolls();
}

void CarRagdollController::DeleteThis() {
    VechileDataRagDoll* car = SelectedCar();
    if (car == nullptr) {
        ResetSelectCar();
        return;
    }
    if (currentIndex != 0) {
        if (!IsRagdollPresent(currentIndex)) {
            return;
        }
        ob::Ref<ob::GameObject>* slot = car->Slot(currentIndex);
        // A recording that leases the occupant keeps it, deactivated, until it lets go (the
        // engine's destroy veto).
        ob::Destroy(slot->Get());
        *slot = nullptr;
    }
    EndSeatAction();
    CheckActiveRagDollInScene();
}

void CarRagdollController::DeleteAll() {
    // Whole occupants go, root first: destroying the collider objects one by one would tear a
    // figure that a recording leases apart, its unleased limbs destroyed below its kept root.
    std::set<ob::GameObject*> roots;
    for (ob::GameObject* tagged : ob::GameObject::FindGameObjectsWithTag(SeatManTag)) {
        // Tagged parts are traced up to the object that owns the figure, by SeatScript first and
        // ManController second. A tagged object with neither above it is removed on its own. The
        // set merges parts of one figure, so ten tagged limbs lead to one Destroy.
        ob::Component* owner = tagged->GetComponentInParent<SeatScript>(true);
        if (owner == nullptr) {
            owner = tagged->GetComponentInParent<ManController>(true);
        }
        roots.insert(owner != nullptr ? owner->GetGameObject() : tagged);
    }
    for (ob::GameObject* root : roots) {
        if (!IsNull(root)) {
            ob::Destroy(root);
        }
    }
    // The carriers are reset before the buttons and tips are worked out, since both are derived
    // from them. This reaches cars other than the selected one.
    for (VechileDataRagDoll* carrier : ob::FindObjectsOfType<VechileDataRagDoll>()) {
        carrier->SetAllNull();
    }
    GetActiveRagdolls();
    Show(clickSeatText, true);
    Show(btnSpawn, false);
    Show(btnDelete, false);
    Show(belt, false);
    CheckActiveRagDollInScene();
    currentIndex = 0;
}

void CarRagdollController::BeltThis(bool value) {
    if (SelectedCar() == nullptr) {
        ResetSelectCar();
        return;
    }
    if (IsRagdollPresent(currentIndex)) {
        if (auto* script = SelectedCar()->Slot(currentIndex)->Get()->GetComponent<SeatScript>()) {
            script->SetBelt(value);
        }
    }
}

// ---- mode ----

void CarRagdollController::ToggleStatic(bool value) {
    // The toggle's meaning is the reverse of the flag: on means movable, so true leads to
    // SetStatic(false) in OccupantModeEvents.
    if (value) {
        SetNonStatic();
    } else {
        SetStatic();
    }
}

void CarRagdollController::SetStatic() {
    Show(belt, false);
    OccupantModeEvents::SetStatic(true);
}

void CarRagdollController::SetNonStatic() {
    // The mode changes first, because RefreshBelt hides the belt while StaticRagdolls is set and
    // CheckActiveRagDollInScene picks the tip by it.
    OccupantModeEvents::SetStatic(false);
    RefreshBelt();
    CheckActiveRagDollInScene();
}

void CarRagdollController::OkayPhysics() {
    Show(AutomaticPhys1, false);
    Show(AutomaticPhys2, false);
}

void CarRagdollController::CheckActiveRagDollInScene() {
    int carriers = 0;
    for (VechileDataRagDoll* carrier : ob::FindObjectsOfType<VechileDataRagDoll>()) {
        if (!IsNull(carrier) && carrier->VehHaveRagdolls()) {
            ++carriers;
        }
    }
    // Only zero or not zero matters here. Without carriers the tip goes but the mode toggle stays
    // visible, so the player can choose a mode before seating anyone.
    if (carriers == 0) {
        Show(textTip, false);
        UpdateSceneHaveRagdoll(false);
        return;
    }
    Show(MovableManqToggle, true);
    if (GameState::Scene().StaticRagdolls) {
        Check(MovableManqToggle, false);
    } else {
        Check(MovableManqToggle, true);
        Show(textTip, true);
    }
}

void CarRagdollController::UpdateSceneHaveRagdoll(bool have) {
    const bool isStatic = GameState::Scene().StaticRagdolls;
    // This branch must not call SetNonStatic: that ends in CheckActiveRagDollInScene, which comes
    // back here when no car has occupants, and the two would call each other without end.
    if (!have) {
        Show(MovableManqToggle, true);
        Check(MovableManqToggle, !isStatic);
        Show(textTip, false);
        return;
    }
    if (isStatic) {
        Check(MovableManqToggle, false);
        Show(MovableManqToggle, true);
        SetStatic();
    } else {
        SetNonStatic();
        Check(MovableManqToggle, true);
        Show(MovableManqToggle, true);
        // Comes after SetNonStatic, which hides the tip when no car holds an occupant yet.
        Show(textTip, true);
    }
}
