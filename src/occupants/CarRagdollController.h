#pragma once

#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <memory>
#include <string_view>
#include <vector>

namespace ob {
class Animation;
class Button;
class GameObject;
class Image;
class Sprite;
class Toggle;
class Transform;
} // namespace ob

class FreeCamManagerBase;

// The occupant panel, one per gameplay scene: while it is open a tap on a car selects it; the panel
// then shows the car's four seats and lets the player choose one, create an occupant there, delete
// it, fasten or release its belt, delete every occupant of the scene and switch all occupants
// between static mode (posed, moving rigidly with their car) and movable mode (ragdolls). The mode
// is Scene.StaticRagdolls, written only through OccupantModeEvents::SetStatic.
//
// Selection: no car -> car selected (AllChoose shown) -> seat chosen (currentIndex 1-4) -> back to
// car selected after a spawn, a delete or choosing the seat again. Every seat action first checks
// that the selected car still lives and resets the panel when it does not.
class CarRagdollController final : public ob::Behaviour {
    OB_COMPONENT(CarRagdollController)

    // Unscaled seconds between two refreshes of the belt toggle.
    static constexpr float BeltRefreshInterval = 0.2f;
    // Channel value (of 255) of the seat buttons not chosen while a seat is chosen.
    static constexpr float UnchosenSeatShade = 130.0f / 255.0f;
    // The two clips the panel plays on the spawner animation.
    static constexpr std::string_view OpenClip = "OpenRagDoll";
    static constexpr std::string_view CloseClip = "CloseRagDoll";

    // The four seat button images, named like the seats.
    struct ButtonsSeat {
        ob::Ref<ob::Image> RagDollFrontRight, RagDollFrontLeft, RagDollBackRight, RagDollBackLeft;
        // The image of seat 1-4; null for any other number.
        ob::Ref<ob::Image>* Seat(int seat);
    };

    CarRagdollController() = default;

    // ---- authored ----
    ob::Ref<FreeCamManagerBase> freecamMan; // the free camera: its AnimSpawner and CarRagdollSelect
    ob::Ref<ob::GameObject> settingsObj;    // free-camera panels hidden when this one opens
    ob::Ref<ob::GameObject> AImodeObj;
    ob::Ref<ob::GameObject> AllChoose;    // seat chooser
    ob::Ref<ob::GameObject> ClickCarText; // hint: tap a car
    ob::Ref<ob::GameObject> btnSpawn;
    ob::Ref<ob::GameObject> disableReplayLabel; // notice: no occupants during a replay
    ob::Ref<ob::GameObject> btnDelete;
    ob::Ref<ob::GameObject> btnDeleteAll;
    ob::Ref<ob::GameObject> clickSeatText; // hint: choose a seat
    ob::Ref<ob::GameObject> joyTip;
    ob::Ref<ob::GameObject> AutomaticPhys1; // two notices closed by OkayPhysics
    ob::Ref<ob::GameObject> AutomaticPhys2;
    std::shared_ptr<const ob::Sprite> SeatFree;  // an empty seat button
    std::shared_ptr<const ob::Sprite> SeatBlock; // an occupied one
    ob::Ref<ob::GameObject> steeringWheelRight;  // which side the selected car is driven from
    ob::Ref<ob::GameObject> steeringWheelLeft;
    ob::Ref<ob::GameObject> textTip;
    ob::Ref<ob::Toggle> belt;
    ob::Ref<ob::Toggle> MovableManqToggle; // on = movable
    ButtonsSeat ButtonsSeatAll;
    // The panel's own slide used when the free camera has no spawner animation.
    ob::Ref<ob::Animation> panelAnimation;

    // ---- running ----
    ob::Ref<VechileDataRagDoll> ActiveSelectCar;
    double nextBeltRefresh = 0.0; // unscaled time of the next RefreshBelt, s
    int currentIndex = 0;         // chosen seat 0-4

    // Raised whenever the panel sets the static flag: OccupantModeEvents' one mode signal.
    static ob::Signal<>& statsChanged();

    // False for no carrier or one whose car a replay drives; true otherwise (also without a car).
    static bool CanSpawn(const VechileDataRagDoll* owner);
    // The scene's panel; null when it has none.
    static CarRagdollController* Find();
    // Builds the panel under a gameplay canvas (widgets, sprites, clips, handlers) with a button on
    // the canvas that opens and closes it; the texts follow Settings.Language.
    static CarRagdollController* BuildPanel(ob::Transform& canvas);

    // ---- panel controls ----
    void OpenRagdoll();
    void CloseRagdoll();
    // Opens when closed, closes when open (the canvas button).
    void TogglePanel();
    bool IsOpen() const { return open; }
    void SelectSeat(int index);
    void Spawn();
    void DeleteThis();
    void DeleteAll();
    void BeltThis(bool value);
    void ToggleStatic(bool value);
    void OkayPhysics();

    // ---- from other subsystems ----
    // The free camera's tap on a car.
    void SelectCar(VechileDataRagDoll* info);
    // Seats occupants in `car` from records without panel interaction. Records whose seat is outside
    // 1-4, already occupied, or without an anchor or template are skipped (logged); the rest seat.
    void SilentSpawn(const std::vector<VechileDataRagDoll::RagdollInfo>& records, VechileDataRagDoll* car);
    // Shows the mode toggle (and tip) while any active carrier holds an occupant.
    void CheckActiveRagDollInScene();

    // ---- steps ----
    void RefreshSpawnButton();
    void RefreshBelt();
    bool IsRagdollPresent(int index) const;
    void ResetSelectCar();
    void GetActiveRagdolls();
    void ResetAllButton();
    void UpdateSceneHaveRagdoll(bool have);
    void SetStatic();
    void SetNonStatic();
    // The template for a seat-named slot ("RagDollFrontRight" ...); null for other names.
    static ob::GameObject* GetPrefab(const VechileDataRagDoll& car, std::string_view WhichPrefab);
    // None, or an engine object that is destroyed (or being destroyed).
    static bool IsNull(const ob::Object* obj);

    void Start() override;
    void LateUpdate() override;

private:
    // The selected car, when it still lives.
    VechileDataRagDoll* SelectedCar() const;
    // Re-applies the scene's mode after occupants appear (Spawn step 2).
    void ReapplyMode();
    // Creates an occupant in `seat` of `car` at its anchor; null (logged) when the seat is taken,
    // outside 1-4 or has no anchor or template.
    ob::GameObject* CreateOccupant(VechileDataRagDoll& car, int seat);
    // Back to "car selected" after a spawn or a delete.
    void EndSeatAction();
    void PlayClip(std::string_view clip);

    bool open = false;
};
