/*
 * Exercises the occupant panel against catalogue cars and checks what ends up in the seats, on the
 * panel's buttons and in the scene record. PanelScene clears the static state, registers the
 * components, optionally builds the panel through a FreeCamManagerBase hook and ticks the engine
 * once; its Car and SpawnAt then supply a car and a seated occupant. The tests act through panel
 * calls or by waking and destroying cars, and read the outcome from the car's slots. Panel and
 * cars share the record in GameState, so a test that needs another mode or a pending list writes
 * it after building the scene and before the car wakes.
 */
#include "occupants/CarRagdollController.h"
#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "occupants/OccupantModeEvents.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Outline.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "replay/store/Tavik_ReplayData.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Info = VechileDataRagDoll::RagdollInfo;

// Recursive count that includes `t` itself, so a childless object gives 1. Comparing the count
// before and after a delete shows whether limbs were destroyed separately from the figure's root.
int CountBelow(ob::Transform* t) {
    int count = 1;
    for (int i = 0; i < t->ChildCount(); ++i) {
        count += CountBelow(t->GetChild(i));
    }
    return count;
}

// An empty reference, or one whose object has been destroyed, counts as not shown.
bool Shown(const ob::Ref<ob::GameObject>& object) { return object && object->ActiveSelf(); }

// Collects the log lines of one category while it lives.
struct LogLines {
    // In the order logged. A test may clear it between steps so that the next count starts from
    // zero.
    std::vector<std::string> lines;
    int id = 0;
    LogLines() {
        // The sink captures `this`, so the collector must stay at one address until the destructor
        // removes the sink.
        id = ob::Log::AddSink([this](ob::LogLevel, std::string_view category, std::string_view text) {
            if (category == "Occupants") {
                // Copied into a string, because a string_view need not outlive the call that
                // delivers it.
                lines.emplace_back(text);
            }
        });
    }
    ~LogLines() { ob::Log::RemoveSink(id); }
    // A copy would remove the same sink id a second time, while the sink kept writing to the first
    // object.
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
};

// The game's destroy veto, taken away again however the test ends.
struct GameDestroyVeto {
    // Declared after the PanelScene in each test that uses it, so it is destroyed first and the
    // scene is torn down with no veto in place.
    GameDestroyVeto() { ob::SetDestroyVeto(&Tavik_ReplayData::InterceptDestroy); }
    ~GameDestroyVeto() { ob::SetDestroyVeto(nullptr); }
    GameDestroyVeto(const GameDestroyVeto&) = delete;
    GameDestroyVeto& operator=(const GameDestroyVeto&) = delete;
};

// Catalogue Sedans with their own seat data (the built-in occupant templates) in a scene that has the panel built on a
// gameplay canvas, as the map builds it.
struct PanelScene : vehicle_test::Drive {
    // Stays null when the scene is made without a panel; tests that build one later look it up
    // with CarRagdollController::Find.
    CarRagdollController* panel = nullptr;
    // Shared ownership keeps both template prefabs alive as long as the scene.
    std::shared_ptr<ob::Prefab> front, back;

    explicit PanelScene(bool withPanel = true) {
        // These records are static and outlive a scene, so leftovers of an earlier test are
        // cleared first. A test with its own scene record has to set it after this constructor,
        // which would otherwise overwrite it.
        GameState::SetScene({});
        SeatScript::ResetSeats();
        Tavik_ReplayData::ResetRetention();
        RegisterDamageComponents();
        RegisterOccupantComponents();
        front = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::FrontOccupantPath);
        back = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::BackOccupantPath);
        if (withPanel) {
            ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
            // The hook is called for its effect only, so the panel it made is fetched with Find.
            FreeCamManagerBase::BuildOccupantPanel(*canvas->GetTransform());
            panel = CarRagdollController::Find();
        }
        // The panel's start runs in this tick and settles the static or movable mode, so
        // assertions on the mode hold as soon as the constructor returns.
        engine.Tick(vehicle_test::Step);
    }
    ~PanelScene() {
        // The hooks are static, so they are cleared before the next scene. This body runs before
        // the Drive base is destroyed.
        FreeCamManagerBase::CarRagdollTap = nullptr;
        FreeCamManagerBase::BuildOccupantPanel = nullptr;
        ob::ComponentRegistry::Reset();
        ob::Resources::Reset();
    }

    // A Sedan at `x` along the test road; `setUp` runs on the seat data before it wakes.
    VechileDataRagDoll* Car(float x, const std::function<void(VechileDataRagDoll&)>& setUp = {}) {
        // Qualified because this Car hides the one in the base.
        Tavik_CarControllerV3* car = Drive::Car(world.asphaltStart + ob::Vector3(x, 0.0f, 0.0f));
        ob::GameObject* root = car->GetGameObject();
        // Deactivated so that the changes made by setUp are in place before the activation below.
        // By the time Car returns, a scene with a panel has also seated the pending occupants of
        // the scene record.
        root->SetActive(false);
        // The catalogue car carries its seats: anchors, interior and the built-in occupant templates.
        auto* seats = root->GetComponent<VechileDataRagDoll>();
        if (setUp) {
            setUp(*seats);
        }
        root->SetActive(true);
        return seats;
    }
    // The panel's own way of seating someone: select the car, choose the seat, press spawn.
    ob::GameObject* SpawnAt(VechileDataRagDoll* car, int seat) {
        // The car comes first because a seat is chosen on the selected car. The result is read
        // from the slot, so it is null when nobody was seated.
        panel->SelectCar(car);
        panel->SelectSeat(seat);
        panel->Spawn();
        return car->Slot(seat)->Get();
    }
};

// Each row brings a car into a state, presses one seat button and compares the whole panel with
// the expected flags.
TEST(CarRagdollControllerTest, SeatChoiceShowsTheButtonsOfTheCarState) {
    enum class CarState { Live, Destroyed, Replayed };
    struct Case {
        const char* name;
        CarState car;
        // `chosen` is a seat pressed beforehand, 0 for none; `next` is the press under test.
        // Pressing 1 and then 1 again drops the choice and gives index 0, while 1 and then 3 moves
        // it to 3.
        int chosen, next;
        bool occupied;
        // At most one of the four is expected: spawn for a free seat, the replay label in its
        // place on a replayed car, delete for an occupied seat whether replayed or not, and the
        // hint when no seat is chosen. Seat 5 shows none of them, although the index still becomes
        // 5.
        bool spawn, replayLabel, del, seatHint;
        int index;
    };
    const Case cases[] = {
        {"empty seat", CarState::Live, 0, 1, false, true, false, false, false, 1},
        {"occupied seat", CarState::Live, 0, 1, true, false, false, true, false, 1},
        {"the chosen seat again", CarState::Live, 1, 1, false, false, false, false, true, 0},
        {"another seat", CarState::Live, 1, 3, false, true, false, false, false, 3},
        {"occupied, then another", CarState::Live, 1, 4, true, true, false, false, false, 4},
        {"replayed car", CarState::Replayed, 0, 2, false, false, true, false, false, 2},
        {"replayed, occupied", CarState::Replayed, 0, 2, true, false, false, true, false, 2},
        {"outside the seats", CarState::Live, 0, 5, false, false, false, false, false, 5},
        {"car gone", CarState::Destroyed, 0, 1, false, false, false, false, true, 0},
    };
    // A new scene per row keeps a destroyed car, a replay depth or a seat choice from reaching the
    // next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelScene scene;
        CarRagdollController& p = *scene.panel;
        VechileDataRagDoll* car = scene.Car(0.0f);
        // Opening drops the selected car, so SelectCar has to follow it.
        p.OpenRagdoll();
        p.SelectCar(car);
        // The row that presses 4 fills seat 1 instead, so the press moves from an occupied seat to
        // a free one and delete must give way to spawn. The other occupied rows fill the very seat
        // they press.
        if (c.occupied) {
            // Only seat 1 and the seat chosen in the case are taken by someone.
            *car->Slot(c.next == 4 ? 1 : c.next) = ob::GameObject::Create("Someone", car->GetTransform());
        }
        if (c.chosen != 0) {
            p.SelectSeat(c.chosen);
        }
        // Set after the first choice, so the press under test is the one that meets the replayed
        // state.
        if (c.car == CarState::Replayed) {
            car->GetGameObject()->GetComponent<Tavik_CarControllerV3>()->ReplayDepth = 1;
        }
        // Destroyed while still selected, so the press finds a panel whose car has gone.
        if (c.car == CarState::Destroyed) {
            ob::DestroyImmediate(car->GetGameObject());
        }
        p.SelectSeat(c.next);
        // Called directly because the engine is not ticked between the press and the checks.
        p.LateUpdate();
        EXPECT_EQ(Shown(p.btnSpawn), c.spawn);
        EXPECT_EQ(Shown(p.disableReplayLabel), c.replayLabel);
        EXPECT_EQ(Shown(p.btnDelete), c.del);
        EXPECT_EQ(Shown(p.clickSeatText), c.seatHint);
        EXPECT_EQ(p.currentIndex, c.index);
        EXPECT_EQ(Shown(p.AllChoose), c.car != CarState::Destroyed);
        EXPECT_EQ(Shown(p.ClickCarText), c.car == CarState::Destroyed);
        // The raw `car` pointer is no longer valid here, and the checks below read its slots.
        if (c.car == CarState::Destroyed) {
            continue;
        }
        EXPECT_TRUE(Shown(p.steeringWheelLeft));
        EXPECT_FALSE(Shown(p.steeringWheelRight));
        for (int seat = 1; seat <= 4; ++seat) {
            ob::Image* image = p.ButtonsSeatAll.Seat(seat)->Get();
            // A valid choice dims the other three: with index 3, seats 1, 2 and 4 get the outline
            // and a red value of 130/255, about 0.51. Index 0 or 5 dims none.
            const bool dimmed = c.index >= 1 && c.index <= 4 && seat != c.index;
            EXPECT_EQ(image->GetGameObject()->GetComponent<ob::Outline>()->IsEnabled(), dimmed) << seat;
            EXPECT_FLOAT_EQ(image->GetColor().r, dimmed ? 130.0f / 255.0f : 1.0f) << seat;
            // The sprite depends on occupancy alone, so an occupied seat keeps the block sprite
            // whether dimmed or not.
            EXPECT_EQ(image->GetSprite() == p.SeatBlock, car->Slot(seat)->Get() != nullptr) << seat;
        }
    }
}

TEST(CarRagdollControllerTest, RagdollListGivesSeatOrderWithBelts) {
    PanelScene scene;
    GameState::Scene().StaticRagdolls = false;
    VechileDataRagDoll* car = scene.Car(0.0f);
    scene.Run(0.5f);
    // Seat 4 is filled before seat 1, so a list in spawn order would fail the checks below.
    ob::GameObject* backLeft = scene.SpawnAt(car, 4);
    ob::GameObject* frontRight = scene.SpawnAt(car, 1);
    ASSERT_NE(backLeft, nullptr);
    ASSERT_NE(frontRight, nullptr);
    EXPECT_EQ(backLeft->GetTransform()->GetParent(), car->GetTransform());
    EXPECT_EQ(backLeft->GetComponent<SeatScript>()->vehCol.Get(), car->RagDollSett.vehCollider.Get());
    scene.Run(0.3f);
    scene.panel->SelectSeat(4);
    // Acts on the chosen seat only, hence the expected pairs of seat 1 without a belt and seat 4
    // with one.
    scene.panel->BeltThis(true);
    ASSERT_TRUE(backLeft->GetComponent<SeatScript>()->isBelt);
    const std::vector<Info> list = car->GetRagdollList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Index, 1);
    EXPECT_FALSE(list[0].IsBelt);
    EXPECT_EQ(list[1].Index, 4);
    EXPECT_TRUE(list[1].IsBelt);
    // The belt toggle follows the chosen occupant at its next refresh, and static mode hides it.
    scene.panel->nextBeltRefresh = 0.0;
    // With nextBeltRefresh at zero the refresh is already due, so this single call brings the
    // toggle up to date.
    scene.panel->LateUpdate();
    EXPECT_TRUE(scene.panel->belt->GetIsOn());
    // The argument is the movable state, so false means static. The switch also takes the belt off
    // the seated occupant, not just the toggle off the panel.
    scene.panel->ToggleStatic(false);
    EXPECT_FALSE(Shown(ob::Ref<ob::GameObject>(scene.panel->belt->GetGameObject())));
    EXPECT_FALSE(backLeft->GetComponent<SeatScript>()->isBelt);
}

TEST(CarRagdollControllerTest, WakingCarSeatsBothPendingOccupantsAndEmptiesTheList) {
    PanelScene scene;
    GameState::Scene().StaticRagdolls = false;
    // Each entry is a seat number and its belt flag. The list must be filled before the car is
    // made, because the seats take it while waking.
    GameState::Scene().PendingRagdolls = {{2, true}, {3, false}};
    VechileDataRagDoll* car = scene.Car(0.0f);
    EXPECT_TRUE(GameState::Scene().PendingRagdolls.empty());
    ASSERT_TRUE(*car->Slot(2));
    ASSERT_TRUE(*car->Slot(3));
    EXPECT_FALSE(*car->Slot(1));
    EXPECT_FALSE(*car->Slot(4));
    EXPECT_TRUE(car->Slot(2)->Get()->GetComponent<SeatScript>()->isBelt);
    EXPECT_FALSE(car->Slot(3)->Get()->GetComponent<SeatScript>()->isBelt);
    EXPECT_FALSE(GameState::Scene().StaticRagdolls) << "seating keeps the movable mode";
    // The car knows its seat data and the scene's panel.
    const auto* controller = car->GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->dataRag.Get(), car);
    EXPECT_EQ(controller->ragcontr.Get(), CarRagdollController::Find());
    // Needed beside the comparison above, which would also pass if both sides were null.
    EXPECT_NE(controller->ragcontr.Get(), nullptr);
}

// Two separate events each log one line: waking with a pending list that no panel can seat, and
// destroying a car that still has someone in a slot.
TEST(CarRagdollControllerTest, WakingOrLeavingWithoutAPanelKeepsTheListAndLogs) {
    PanelScene scene(false);
    LogLines log;
    GameState::Scene().PendingRagdolls = {{1, false}};
    VechileDataRagDoll* car = scene.Car(0.0f);
    EXPECT_EQ(GameState::Scene().PendingRagdolls.size(), 1u) << "the next carrier in a scene with a panel seats them";
    EXPECT_FALSE(car->VehHaveRagdolls());
    ASSERT_EQ(log.lines.size(), 1u);
    *car->Slot(1) = ob::GameObject::Create("Someone", car->GetTransform());
    // The slot was filled by hand, since there is no panel to spawn with; leaving with an occupant
    // is what produces the second line.
    ob::DestroyImmediate(car->GetGameObject());
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(CarRagdollControllerTest, SilentSpawnSkipsBadAndRepeatedSeatsAndSeatsTheRest) {
    PanelScene scene;
    LogLines log;
    VechileDataRagDoll* car = scene.Car(0.0f);
    // Seats 0, 5 and -2 lie outside 1 to 4 and the second entry for seat 1 is a repeat, which
    // makes four log lines. Seats 1 and 3 are filled, so a bad entry does not stop the ones after
    // it.
    scene.panel->SilentSpawn({{0, false}, {1, false}, {1, true}, {5, true}, {3, false}, {-2, false}}, car);
    EXPECT_TRUE(*car->Slot(1));
    EXPECT_TRUE(*car->Slot(3));
    EXPECT_FALSE(*car->Slot(2));
    EXPECT_FALSE(*car->Slot(4));
    EXPECT_EQ(log.lines.size(), 4u);
    // The button shows the new occupant although the test itself never selected the car.
    EXPECT_EQ(scene.panel->ButtonsSeatAll.Seat(3)->Get()->GetSprite(), scene.panel->SeatBlock);

    // A seat without an anchor, or without a template, seats nobody.
    VechileDataRagDoll* partial = scene.Car(8.0f, [](VechileDataRagDoll& seats) {
        // Seat 4 loses its anchor but keeps a template. With useV2 on, templates come from the
        // second set, which is given only seats 1 and 4, so seat 2 has an anchor and no template.
        seats.RagDollCheck.RagDollBackLeft = nullptr;
        seats.RagDollPrefabV2.useV2 = true;
        seats.RagDollPrefabV2.RagDollFrontRight = seats.RagDollPrefab.FrontRagDollPrefab;
        seats.RagDollPrefabV2.RagDollBackLeft = seats.RagDollPrefab.BackRagDollPrefab;
    });
    log.lines.clear();
    // Seats 4 and 2 each log a line and stay empty; seat 1 comes last to show that it is still
    // filled after both failures.
    scene.panel->SilentSpawn({{4, false}, {2, false}, {1, false}}, partial);
    EXPECT_TRUE(*partial->Slot(1));
    EXPECT_FALSE(*partial->Slot(2));
    EXPECT_FALSE(*partial->Slot(4));
    EXPECT_EQ(log.lines.size(), 2u);

    // A replayed car takes nobody.
    VechileDataRagDoll* replayed = scene.Car(16.0f);
    replayed->GetGameObject()->GetComponent<Tavik_CarControllerV3>()->ReplayDepth = 1;
    scene.panel->SilentSpawn({{1, false}}, replayed);
    EXPECT_FALSE(replayed->VehHaveRagdolls());
}

TEST(CarRagdollControllerTest, FirstStartIsStaticLaterStartsAndRestoredModesKeepTheMode) {
    int raised = 0;
    {
        // Each block ends its scene before the next one begins, since the scenes share static
        // state.
        PanelScene scene;
        EXPECT_TRUE(GameState::Scene().StaticRagdolls);
        EXPECT_TRUE(GameState::Scene().RagdollSecondaryEnabledOnce);
        EXPECT_FALSE(scene.panel->MovableManqToggle->GetIsOn());
    }
    {
        // A second panel start under the same scene record (the scene record survives).
        SceneSessionState record;
        // Marks the first start as already done, so the panel has to keep the movable mode set on
        // the next line instead of switching to static.
        record.RagdollSecondaryEnabledOnce = true;
        record.StaticRagdolls = false;
        PanelScene scene(false);
        GameState::SetScene(record);
        // Connected before the panel is built, so a signal raised during its start is counted.
        const ob::SignalConnection id = OccupantModeEvents::statsChanged().Connect([&] { ++raised; });
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
        FreeCamManagerBase::BuildOccupantPanel(*canvas->GetTransform());
        scene.engine.Tick(vehicle_test::Step);
        // The handler refers to a local of this test, so it must not stay connected afterwards.
        OccupantModeEvents::statsChanged().Disconnect(id);
        EXPECT_FALSE(GameState::Scene().StaticRagdolls);
        EXPECT_TRUE(CarRagdollController::Find()->MovableManqToggle->GetIsOn());
        EXPECT_GE(raised, 1) << "occupants hear the mode at every start";
    }
    for (bool restoredStatic : {false, true}) {
        // A restart: a fresh scene record takes the snapshot's mode before the panel starts.
        PanelScene scene(false);
        GameState::SetScene({});
        MapRestartState snapshot;
        snapshot.StaticRagdolls = restoredStatic;
        GameState::Scene().PendingRagdolls = {{1, false}};
        // Restoring empties the pending list as well as setting the mode. The restored mode must
        // survive the panel start below even though the record is otherwise fresh: a restored
        // false stays movable and the toggle comes up on.
        GameState::RestoreRagdollMode(snapshot);
        EXPECT_TRUE(GameState::Scene().PendingRagdolls.empty());
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
        FreeCamManagerBase::BuildOccupantPanel(*canvas->GetTransform());
        scene.engine.Tick(vehicle_test::Step);
        EXPECT_EQ(GameState::Scene().StaticRagdolls, restoredStatic);
        EXPECT_EQ(CarRagdollController::Find()->MovableManqToggle->GetIsOn(), !restoredStatic);
    }
}

TEST(CarRagdollControllerTest, DeleteAllReachesUnselectedCarsAndDefersALeasedOccupantWhole) {
    PanelScene scene;
    GameDestroyVeto veto;
    VechileDataRagDoll* a = scene.Car(0.0f);
    VechileDataRagDoll* b = scene.Car(8.0f);
    // References instead of raw pointers, because they turn empty when their object is destroyed
    // and the checks below rely on that.
    ob::Ref<ob::GameObject> free(scene.SpawnAt(a, 1));
    ob::Ref<ob::GameObject> leased(scene.SpawnAt(a, 3));
    ob::Ref<ob::GameObject> other(scene.SpawnAt(b, 2));
    ASSERT_TRUE(free && leased && other);
    const int parts = CountBelow(leased->GetTransform());
    // Makes sure the figure has enough parts for the later comparison to mean something.
    ASSERT_GT(parts, 5);
    auto recording = Tavik_ReplayData::Create();
    // The recording now holds the occupant of seat 3, so with the veto installed a destroy request
    // for it is put off.
    recording->RetainObject(leased.Get());
    // Car b is the selected one, so clearing car a proves that DeleteAll does not depend on the
    // selection.
    scene.panel->SelectCar(b);
    scene.panel->SelectSeat(2);

    scene.panel->DeleteAll();
    // The destroys are checked only after a tick, which gives queued ones the chance to happen.
    scene.engine.Tick(vehicle_test::Step);
    EXPECT_FALSE(free);
    EXPECT_FALSE(other);
    EXPECT_FALSE(a->VehHaveRagdolls());
    EXPECT_FALSE(b->VehHaveRagdolls());
    EXPECT_EQ(scene.panel->currentIndex, 0);
    ASSERT_TRUE(leased) << "a recording still leases it";
    // The held figure is out of its slot and switched off, so the seat is free even though the
    // object still exists.
    EXPECT_FALSE(leased->ActiveSelf());
    EXPECT_EQ(CountBelow(leased->GetTransform()), parts) << "the figure is kept whole, limbs included";
    EXPECT_FALSE(Shown(scene.panel->textTip));

    // Once the last hold is gone, the postponed destroy goes through by the next tick without a
    // second delete request.
    recording->Release();
    scene.engine.Tick(vehicle_test::Step);
    EXPECT_FALSE(leased);
}

// The single-seat counterpart of the test above, going through DeleteThis on the chosen seat.
TEST(CarRagdollControllerTest, DeletedLeasedOccupantStaysDeactivatedUntilTheRecordingLetsGo) {
    PanelScene scene;
    GameDestroyVeto veto;
    VechileDataRagDoll* car = scene.Car(0.0f);
    ob::Ref<ob::GameObject> occupant(scene.SpawnAt(car, 2));
    ASSERT_TRUE(occupant);
    const int parts = CountBelow(occupant->GetTransform());
    auto recording = Tavik_ReplayData::Create();
    recording->RetainObject(occupant.Get());
    scene.panel->SelectCar(car);
    scene.panel->SelectSeat(2);
    scene.panel->DeleteThis();
    scene.engine.Tick(vehicle_test::Step);
    ASSERT_TRUE(occupant);
    EXPECT_FALSE(occupant->ActiveSelf());
    EXPECT_EQ(CountBelow(occupant->GetTransform()), parts);
    // The slot and the button are freed straight away; only the object itself waits for the
    // recording.
    EXPECT_FALSE(*car->Slot(2));
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(occupant.Get()));
    EXPECT_EQ(scene.panel->ButtonsSeatAll.Seat(2)->Get()->GetSprite(), scene.panel->SeatFree);
    recording->Release();
    scene.engine.Tick(vehicle_test::Step);
    EXPECT_FALSE(occupant);
}

TEST(CarRagdollControllerTest, DestroyedCarEmptiesItsSlotsAndRefreshesTheModeToggle) {
    PanelScene scene;
    GameState::Scene().StaticRagdolls = false;
    VechileDataRagDoll* car = scene.Car(0.0f);
    scene.SpawnAt(car, 1);
    EXPECT_TRUE(Shown(scene.panel->textTip));
    EXPECT_TRUE(scene.panel->MovableManqToggle->GetIsOn());
    // No tick follows, so the panel must have reacted within the destroy call itself.
    ob::DestroyImmediate(car->GetGameObject());
    EXPECT_FALSE(Shown(scene.panel->textTip));
    EXPECT_TRUE(Shown(ob::Ref<ob::GameObject>(scene.panel->MovableManqToggle->GetGameObject())));
}

TEST(CarRagdollControllerTest, TapOnACarSelectsItOnlyForCarriers) {
    PanelScene scene;
    VechileDataRagDoll* car = scene.Car(0.0f);
    ob::GameObject* cone = ob::GameObject::Create("Cone");
    // The hook returns whether the tapped object was taken as a carrier; a plain object is refused
    // and leaves the selection empty.
    EXPECT_FALSE(FreeCamManagerBase::CarRagdollTap(*cone));
    EXPECT_FALSE(scene.panel->ActiveSelectCar);
    EXPECT_TRUE(FreeCamManagerBase::CarRagdollTap(*car->GetGameObject()));
    EXPECT_EQ(scene.panel->ActiveSelectCar.Get(), car);
    EXPECT_TRUE(Shown(scene.panel->AllChoose));

    // Opening and closing plays the slide and switches the free camera's car pick.
    ob::RectTransform* rect = scene.panel->GetGameObject()->GetComponent<ob::RectTransform>();
    // The closed position is positive and the open one negative. Both are read right after the
    // calls, without a tick, so the panel must already have moved by then.
    const float hidden = rect->GetAnchoredPosition().x;
    scene.panel->OpenRagdoll();
    EXPECT_FALSE(scene.panel->ActiveSelectCar) << "opening starts without a car";
    EXPECT_TRUE(scene.panel->IsOpen());
    EXPECT_LT(rect->GetAnchoredPosition().x, 0.0f) << "slid in from the right";
    scene.panel->CloseRagdoll();
    EXPECT_FALSE(scene.panel->IsOpen());
    EXPECT_FLOAT_EQ(rect->GetAnchoredPosition().x, hidden);
    EXPECT_GT(hidden, 0.0f);
}

} // namespace

// Every text of the panel and of its HUD button reads at a glance on a phone-sized screen and
// shows whole: big enough, and its lines fit the box it is drawn in (a line that wraps past the
// box's foot is cut off), in both languages.
TEST(CarRagdollControllerTest, EveryPanelTextIsReadableAndShowsWholeInBothLanguages) {
    // Canvas units of the 1920x1080 reference canvas; 22 draws about 11 pixels high on a 960x540 window.
    constexpr int SmallestReadable = 22;
    for (const char* language : {"RU", "EN"}) {
        SCOPED_TRACE(language);
        // Made without a panel because the language has to be set before the texts are created.
        PanelScene scene(false);
        GameState::Settings().Language = language;
        ob::Transform* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f})->GetTransform();
        ASSERT_NE(CarRagdollController::BuildPanel(*canvas), nullptr);
        int texts = 0;
        for (ob::Text* text : canvas->GetGameObject()->GetComponentsInChildren<ob::Text>(true)) {
            SCOPED_TRACE(text->GetGameObject()->GetName() + " \"" + text->GetText() + "\"");
            ++texts;
            EXPECT_GE(text->GetFontSize(), SmallestReadable) << "readable";
            const ob::Vector2 box = text->GetRectTransform()->Size();
            // Only truncated text is cut off at the foot of its box, so the height matters here
            // alone; the half unit allows for rounding.
            if (text->GetVerticalOverflow() == ob::VerticalWrapMode::Truncate) {
                EXPECT_LE(text->PreferredHeight(), box.y + 0.5f) << "its lines fit the box " << box.x;
            }
            // Text that does not wrap can run out sideways instead, so its width is measured.
            if (text->GetHorizontalOverflow() == ob::HorizontalWrapMode::Overflow) {
                EXPECT_LE(text->PreferredWidth(), box.x + 0.5f) << "it fits the box's width";
            }
        }
        // Keeps the test from passing when the loop found few texts or none.
        EXPECT_GE(texts, 15) << "the panel's texts, its buttons' and toggles' labels and the HUD button's";
    }
    // The settings outlive the scene and the loop ends on EN, so the language is set for the tests
    // that follow.
    GameState::Settings().Language = "RU";
}
