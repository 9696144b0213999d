/*
 * Drives complete cars through a simulated world and checks the controller by what its public
 * fields, registry and signals show afterwards. The usual path is a Drive that owns the world, a
 * car spawned from the Sedan prefab, scripted pedals, then Run or RunUntil to let simulated time
 * pass before anything is read. Values meant to be seen while a car wakes are written to the
 * loaded prefab before the spawn, while values under test at run time are written to the car
 * itself. Cases that must not influence one another build a new Drive each.
 */
#include "platform/core/Resources.h"
#include "vehicle/NoResetZone.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "support/LogCapture.h"
#include "vehicle/DriveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using vehicle_test::Drive;
using vehicle_test::Press;
using vehicle_test::Step;

// Counts matches instead of searching for one, so a car registered twice gives 2 and fails the
// checks for exactly 1.
long CountActive(const Tavik_CarControllerV3* car) {
    const auto& cars = Tavik_CarControllerV3::ActiveVehicles();
    return std::count(cars.begin(), cars.end(), car);
}

} // namespace

// The role has to be set before the car starts up, since it decides the control flags, the tag and
// whether a spawn is announced. Traffic is the silent one: it is driven from outside and raises no
// event.
TEST(CarControllerTest, RoleDecidesControlTagAndSpawnEvent) {
    struct Case {
        Tavik_CarControllerV3::VehicleRole role;
        bool canControl, external;
        const char* tag;
        int spawnEvents;
    };
    const Case cases[] = {{Tavik_CarControllerV3::VehicleRole::Player, true, false, "Player", 1},
                          {Tavik_CarControllerV3::VehicleRole::Spawned, false, false, "SpawnObject", 1},
                          {Tavik_CarControllerV3::VehicleRole::Traffic, false, true, "SpawnObject", 0}};
    for (const Case& c : cases) {
        Drive d;
        int events = 0;
        // Connected before the car exists, so an announcement made too early would be counted too.
        // The connection ends with the loop body, before the counter it refers to is gone.
        ob::ScopedConnection watch =
            Tavik_CarControllerV3::OnTavikPlayerSpawned().ConnectScoped([&](Tavik_CarControllerV3&) { ++events; });
        auto prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Sedan"));
        ob::GameObject* copy = ob::Instantiate(prefab->Root(), ob::Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity());
        // The copy is switched off without a step in between, given its role, and only then
        // switched on. The later count of 1 shows that this detour does not announce the car
        // twice.
        copy->SetActive(false);
        auto* car = copy->GetComponent<Tavik_CarControllerV3>();
        car->ConfigureRole(c.role);
        copy->SetActive(true);
        d.Run(0.1f);
        EXPECT_EQ(car->canControl, c.canControl);
        EXPECT_EQ(car->externalController, c.external);
        EXPECT_EQ(copy->GetTag(), c.tag);
        EXPECT_EQ(events, c.spawnEvents);
        EXPECT_EQ(CountActive(car), 1);
        // No step runs between disabling and counting: leaving the registry has to be immediate.
        car->SetEnabled(false);
        EXPECT_EQ(CountActive(car), 0);
        car->SetEnabled(true);
        d.Run(0.1f);
        // The counter keeps running across the disable, so a player or spawned car reaches 2 and a
        // traffic car stays at 0.
        EXPECT_EQ(events, 2 * c.spawnEvents) << "re-enabling announces the car again";
    }
}

TEST(CarControllerTest, WakeClampsAndATemplateWithoutCentreOfMassIsDisabled) {
    Drive d;
    auto prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Sedan"));
    auto* source = prefab->Root()->GetComponent<Tavik_CarControllerV3>();
    // Both values are out of range on purpose and sit on the prefab, because the correction
    // happens while the spawned car wakes. The inertia 0.9 is replaced by a default and not cut to
    // the limit, while the threshold 2.0 is clamped to 1.
    source->engineInertia = 0.9f;
    source->gearShiftingThreshold = 2.0f;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    EXPECT_FLOAT_EQ(car->engineInertia, 0.15f) << "an inertia above 0.4 falls back to 0.15";
    EXPECT_FLOAT_EQ(car->gearShiftingThreshold, 1.0f);
    EXPECT_TRUE(car->engineRunning);

    // Only cars spawned from here on lack the centre of mass. The log capture starts before the
    // spawn so that a message written during waking is caught.
    source->COM = nullptr;
    ob::test::LogCapture log;
    Tavik_CarControllerV3* broken = d.Car(d.world.asphaltStart + ob::Vector3(10.0f, 0.0f, 0.0f));
    d.Run(0.5f);
    // The broken car disables itself but its object stays, which is why it can still be questioned
    // here.
    EXPECT_FALSE(broken->IsEnabled());
    EXPECT_FALSE(broken->TemplateValid());
    EXPECT_TRUE(log.Contains("lacks COM"));
}

TEST(CarControllerTest, FullThrottleFromStandstillShiftsUpInOrderTo100) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    d.Run(1.0f);
    Press(1.0f);
    std::vector<int> gears = {car->currentGear};
    // Remembers the previous step, so the shift conditions are checked once, on the step a shift
    // begins. At that moment currentGear is still the gear being left, and its target speed is the
    // one that applies.
    bool shifting = false;
    const float t = d.RunUntil(30.0f, [&] {
        if (car->changingGear && !shifting) {
            const auto& from = car->gears[static_cast<size_t>(car->currentGear)];
            EXPECT_GE(car->speed, static_cast<float>(from.targetSpeedForNextGear) - 1.0f);
            EXPECT_GE(car->engineRPM, car->gearShiftUpRPM - 50.0f);
        }
        shifting = car->changingGear;
        // Records changes only. A clean run grows from {0} to {0, 1} to {0, 1, 2}; a skipped gear
        // would give {0, 2} and a hunting gearbox a longer list, and both differ from the expected
        // one.
        if (car->currentGear != gears.back()) {
            gears.push_back(car->currentGear);
        }
        EXPECT_TRUE(std::isfinite(car->clutchInput) && std::isfinite(car->engineRPM));
        return car->speed >= 100.0f;
    });
    EXPECT_GT(t, 5.0f);
    EXPECT_LT(t, 14.0f);
    const std::vector<int> expected = {0, 1, 2};
    EXPECT_EQ(gears, expected);
    EXPECT_EQ(car->direction, 1);
}

TEST(CarControllerTest, RevLimiterCutsAtTheLimitAndRestoresBelow95Percent) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    // No engine reaches this shift speed, so the revs climb into the limiter instead of being
    // relieved by second gear.
    car->gearShiftUpRPM = 1e9f; // hold first gear
    d.Run(1.0f);
    Press(1.0f);
    bool cut = false;
    bool restored = false;
    d.RunUntil(10.0f, [&] {
        if (car->cutGas) {
            EXPECT_GE(car->engineRPM, 0.95f * car->maxEngineRPM);
            EXPECT_EQ(car->throttleInput, 0.0f);
            cut = true;
        } else if (cut) {
            // Counts only after a cut has been seen; otherwise the first ordinary step, with the
            // gas still on, would end the run at once.
            restored = true;
        }
        return restored;
    });
    EXPECT_TRUE(cut);
    EXPECT_TRUE(restored);
}

TEST(CarControllerTest, ReverseEngagesFromTheBrakeAndGearZeroReturns) {
    struct Case {
        const char* name;
        float brake;
        bool aiBrake;
        int direction;
    };
    // Reverse needs a firm pedal from a driver: half brake keeps direction 1, and so does a full
    // brake while the AI braking flag is set.
    const Case cases[] = {
        {"brake held", 1.0f, false, -1}, {"light brake", 0.5f, false, 1}, {"AI braking", 1.0f, true, 1}};
    for (const Case& c : cases) {
        Drive d;
        Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
        d.Run(1.0f);
        car->AiBrakeNow = c.aiBrake;
        Press(0.0f, c.brake);
        d.Run(1.0f);
        EXPECT_EQ(car->direction, c.direction) << c.name;
        if (c.direction == -1) {
            // The direction flips before the car has gathered speed, so it gets another 0.8 s
            // before its velocity along the nose is measured. The result must be under -0.5 m/s.
            d.Run(0.8f);
            EXPECT_LT(ob::Vec3::Dot(car->rigid->GetVelocity(), car->GetTransform()->Forward()), -0.5f)
                << "in reverse the brake drives backwards";
            // In reverse the throttle pedal brakes; once nearly stopped, gear 0 comes back.
            Press(1.0f);
            d.Run(3.0f);
            EXPECT_EQ(car->direction, 1) << "the working throttle is off, so gear 0 engages";
        }
    }
}

TEST(CarControllerTest, AutoResetOnlyForACarStoppedOnItsSideOrRoof) {
    struct Case {
        const char* name;
        float roll;
        bool zone;
        bool resets;
    };
    const Case cases[] = {
        {"roof", 180.0f, false, true}, {"tilted 50", 50.0f, false, false}, {"roof in a zone", 180.0f, true, false}};
    for (const Case& c : cases) {
        Drive d;
        if (c.zone) {
            ob::GameObject* zone = ob::GameObject::Create("NoReset");
            zone->GetTransform()->SetPosition({0.0f, 1.0f, 0.0f});
            auto* box = zone->AddComponent<ob::BoxCollider>();
            box->SetSize({20.0f, 10.0f, 20.0f});
            // A trigger lets the car fall through the box to the road, so the zone changes only
            // whether the reset is allowed.
            box->SetIsTrigger(true);
            zone->AddComponent<NoResetZone>();
        }
        Tavik_CarControllerV3* car =
            d.Car(d.world.asphaltStart + ob::Vector3(0.0f, 1.0f, 0.0f), ob::Quat::Euler(0.0f, 0.0f, c.roll));
        float resetAt = -1.0f;
        float t = 0.0f;
        d.RunUntil(8.0f, [&] {
            t += Step;
            // Takes the first moment the car stands upright; 0.99 allows a lean of about 8
            // degrees. Cars dropped at 50 degrees are left out because they can settle onto their
            // wheels without a reset.
            if (ob::Vec3::Dot(car->GetTransform()->Up(), ob::Vec3::Up()) > 0.99f && resetAt < 0.0f && c.roll > 90.0f) {
                resetAt = t;
            }
            // Never stops early, so a car that should not reset is watched for the full 8 s.
            return false;
        });
        EXPECT_EQ(resetAt > 0.0f, c.resets) << c.name;
        if (c.resets) {
            EXPECT_GT(resetAt, 3.0f) << c.name;
            EXPECT_LT(resetAt, 5.0f) << c.name;
        }
    }
}

TEST(CarControllerTest, ResetTimerStartsAfreshForEachTip) {
    Drive d;
    Tavik_CarControllerV3* car =
        d.Car(d.world.asphaltStart + ob::Vector3(0.0f, 1.0f, 0.0f), ob::Quat::Euler(0.0f, 0.0f, 180.0f));
    // Long enough for the timer to pass 1.5 s, yet short of the 3 s before which no reset is
    // expected, so the car is still on its roof.
    d.Run(2.5f);
    EXPECT_GT(car->resetTime, 1.5f);
    car->canControl = false; // the conditions stop holding
    d.Run(0.1f);
    // The timer has to return to zero and not merely pause, or a later tip would inherit the time
    // already counted.
    EXPECT_EQ(car->resetTime, 0.0f);
}

TEST(CarControllerTest, BrakingFrom100WithAndWithoutABS) {
    struct Run {
        float distance = 0.0f;
        float deviation = 0.0f;
    };
    // Each stop has its own world, so no run starts with the speed or position of the one before.
    // Stability control is off in all of them, leaving ABS as the only assist that differs.
    auto stop = [](bool ice, bool abs, float steer) {
        Drive d;
        Tavik_CarControllerV3* car = d.Car(ice ? d.world.iceStart : d.world.asphaltStart);
        d.Run(1.0f);
        car->ABS = abs;
        car->absStart = abs;
        car->ESP = false;
        car->espStart = false;
        car->rigid->SetVelocity({0.0f, 0.0f, 100.0f / 3.6f});
        // The wheels get the spin that matches the road speed, v / r: at 27.8 m/s a radius of 0.35
        // m would need about 79 rad/s. Left at rest, they would begin the run already sliding.
        for (auto& w : car->allWheelColliders) {
            auto state = w->wheelCollider()->CaptureReplayState();
            state.AngularVelocity = 100.0f / 3.6f / w->wheelCollider()->radius();
            w->wheelCollider()->RestoreReplayState(state);
        }
        const ob::Vector3 start = car->GetTransform()->GetPosition();
        Press(0.0f, 1.0f, steer);
        // One step first, so that car->speed reflects the velocity just set. It may still hold the
        // value of the standing car, and the stop condition would then be met immediately.
        d.Run(Step);
        d.RunUntil(40.0f, [&] { return car->speed < 0.5f; });
        Press(0.0f);
        Run r;
        const ob::Vector3 moved = car->GetTransform()->GetPosition() - start;
        // The car is launched along world z, so z is the braking distance and x the sideways
        // drift.
        r.distance = moved.z;
        r.deviation = std::fabs(moved.x);
        return r;
    };
    const Run asphaltAbs = stop(false, true, 0.0f);
    const Run asphaltLocked = stop(false, false, 0.0f);
    const Run iceAbs = stop(true, true, 0.0f);
    const Run iceLocked = stop(true, false, 0.0f);
    // Asphalt: about 0.9 g at best, locked tyres somewhat less.
    EXPECT_GT(asphaltAbs.distance, 35.0f);
    // Stopping from 27.8 m/s takes v² / 2a, about 44 m at 0.9 g. The limits of 35 m and 70 m
    // correspond to roughly 1.1 g and 0.56 g.
    EXPECT_LT(asphaltAbs.distance, 70.0f);
    EXPECT_GT(asphaltLocked.distance, 35.0f);
    EXPECT_LT(asphaltLocked.distance, 90.0f);
    EXPECT_GT(iceAbs.distance, 2.5f * asphaltAbs.distance);
    EXPECT_GT(iceLocked.distance, 2.5f * asphaltLocked.distance);
    const Run steeredAbs = stop(false, true, 0.5f);
    const Run steeredLocked = stop(false, false, 0.5f);
    EXPECT_GT(steeredAbs.deviation, steeredLocked.deviation + 1.0f) << "turning wheels keep steering";
}

TEST(CarControllerTest, DriftPresetGivesSpawnedCarsRearDriveOnly) {
    Drive d;
    auto prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Sedan"));
    // Set on the prefab before either car is spawned, so both start with all-wheel drive and any
    // later difference comes from the preset and the role.
    prefab->Root()->GetComponent<Tavik_CarControllerV3>()->wheelTypeChoise = Tavik_CarControllerV3::WheelType::AWD;
    Tavik_CarControllerV3* player = d.Car(d.world.asphaltStart);
    ob::GameObject* copy = ob::Instantiate(prefab->Root(), ob::Vector3(20.0f, 0.7f, 0.0f), ob::Quat::Identity());
    copy->SetActive(false);
    auto* spawned = copy->GetComponent<Tavik_CarControllerV3>();
    spawned->ConfigureRole(Tavik_CarControllerV3::VehicleRole::Spawned);
    copy->SetActive(true);
    d.Run(0.2f);
    Tavik::SetBehavior(2, false); // "Drift"
    d.Run(0.2f);
    EXPECT_EQ(spawned->wheelTypeChoise, Tavik_CarControllerV3::WheelType::RWD);
    EXPECT_EQ(player->wheelTypeChoise, Tavik_CarControllerV3::WheelType::AWD);
    EXPECT_FALSE(player->ABS) << "the Drift preset has no ABS";
    // The drive type alone is not enough: the change must also reach the wheels, so that the front
    // ones no longer receive power.
    EXPECT_FALSE(spawned->FrontLeftWheelCollider->canPower);
    EXPECT_TRUE(player->FrontLeftWheelCollider->canPower);
}

TEST(CarControllerTest, MissingStoredChoiceDoesNotRecurse) {
    Drive d;
    // Removed before the cars are spawned, so nothing they read while starting finds a stored
    // choice. Endless recursion would never get as far as the expectations below.
    ob::Prefs::DeleteKey("LastBeh");
    Tavik_CarControllerV3* a = d.Car(d.world.asphaltStart);
    Tavik_CarControllerV3* b = d.Car(d.world.asphaltStart + ob::Vector3(10.0f, 0.0f, 0.0f));
    d.Run(0.1f);
    Tavik::SetBehavior(0, false);
    EXPECT_FALSE(Tavik_Core::fromSave) << "without the key the next reader looks again";
    EXPECT_TRUE(a->IsEnabled() && b->IsEnabled());
}

TEST(CarControllerTest, NitrousIsUsedDownTo5AndRefills3SecondsAfterUse) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    car->useNOS = true;
    d.Run(1.0f);
    Tavik_Inputs boost;
    boost.throttleInput = 1.0f;
    boost.boostInput = 1.0f;
    // The boost button needs the full input set.
    Tavik_InputManager::ScriptInputs(boost);
    float emptyAt = d.RunUntil(10.0f, [&] { return car->NoS <= 5.0f; });
    // 95 units at 25 per second, less the steps the throttle was cut for shifts.
    EXPECT_GT(emptyAt, 3.7f);
    EXPECT_LT(emptyAt, 5.5f);
    EXPECT_GT(car->NoS, 4.5f) << "nothing is used below 5";
    Press(0.0f);
    const float before = car->NoS;
    // Stays just inside the 3 s wait. Of the next 3 s about 0.1 s still belongs to it, which costs
    // some 1.7 of the expected 50 units and fits the tolerance of 3.
    d.Run(2.9f);
    EXPECT_NEAR(car->NoS, before, 0.5f) << "no refill in the first 3 s";
    d.Run(3.0f);
    EXPECT_NEAR(car->NoS, before + 25.0f / 1.5f * 3.0f, 3.0f);
}

TEST(CarControllerTest, GuardsAgainstZeroDivisions) {
    Drive d;
    auto prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath("Sedan"));
    auto* source = prefab->Root()->GetComponent<Tavik_CarControllerV3>();
    // A top speed below 1 and a gear count of 0 are the divisors under test. The gearbox must
    // still end up with one gear.
    source->maxspeed = 0.5f;
    source->totalGears = 0;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    d.Run(0.5f);
    Press(1.0f);
    d.Run(1.0f);
    EXPECT_TRUE(std::isfinite(car->clutchInput));
    EXPECT_TRUE(std::isfinite(car->engineRPM));
    EXPECT_EQ(car->gears.size(), 1u);
    // NaN is the one value that differs from itself, so this fails only if the mean is not a
    // number.
    EXPECT_EQ(car->MeanSidewaysSlip(), car->MeanSidewaysSlip());
    Tavik_CarControllerV3 lonely;
    EXPECT_EQ(lonely.MeanSidewaysSlip(), 0.0f) << "the mean over no wheels is 0";
}

TEST(CarControllerTest, ANewShiftCancelsThePendingOne) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    d.Run(0.5f);
    car->canControl = false; // no automatic gearbox
    car->ChangeGear(3);
    d.Run(0.1f);
    car->ChangeGear(1);
    // Long enough for an uncancelled shift to gear 3 to land as well, so ending in gear 1 shows
    // that only the second request counted. The flag must be clear too, or the cancelled shift
    // would leave the car stuck in mid-change.
    d.Run(1.0f);
    EXPECT_EQ(car->currentGear, 1) << "the first shift must not land after the second";
    EXPECT_FALSE(car->changingGear);
}
