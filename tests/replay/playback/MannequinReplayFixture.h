/*
 * Prepares a fresh vehicle world for each mannequin replay test and supplies the steps such a test
 * is built from. A test places a standing dummy or seats an occupant in a spawned car, then lets
 * Record alternate physics ticks with captures, and finally picks the resulting track out of the
 * recording by its source object. The seats, controllers, recording retention and mannequin
 * factory are static state, so they are reset around each test, while the engine and world belong
 * to the fixture object.
 */
#pragma once

#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "occupants/ManController.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_ReplayMannequin_Player.h"
#include "replay/playback/Tavik_ReplayMannequin_Track.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace mannequin_test {

using ob::Vector3;
using Player = Tavik_ReplayMannequin::Player;

// The game's crash-test dummies and seat occupants on the test world, recorded straight into
// recordings of their own (no recorder), stepped by the engine's manual clock.
class MannequinReplayFixture : public ::testing::Test {
protected:
    // Serves both as the fixed physics step and as the length of each tick, so the two stay equal
    // and a tick count reads as a step count.
    static constexpr double Step = 0.015;

    ob::Engine engine;
    TestWorld world;

    // Static state left by an earlier test is cleared before anything registers, and the world is
    // built last, once settings, materials, templates and the time step are in place.
    void SetUp() override {
        ResetVehicleState();
        ManController::ResetControllers();
        SeatScript::ResetSeats();
        Tavik_ReplayData::ResetRetention();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        CarTemplates::RegisterBuiltIn();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        RegisterOccupantComponents();
        ob::Time::SetFixedDeltaTime(static_cast<float>(Step));
        world = TestWorld::Build();
    }
    void TearDown() override {
        Tavik_ReplayData::ResetRetention();
        ManController::ResetControllers();
        SeatScript::ResetSeats();
        // A factory installed by a test would otherwise stay in place for the next one.
        Tavik_ReplayMannequin::SetFactory(nullptr);
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Step);
        }
    }

    // The crash-test dummy template standing with its soles at `feet` (world space, or local to
    // `parent`).
    ob::GameObject* PlaceDummy(const Vector3& feet, ob::Transform* parent = nullptr) {
        auto prefab = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::CrashTestDummyPath);
        if (prefab == nullptr) {
            ADD_FAILURE() << "no dummy template";
            return nullptr;
        }
        // With an unrotated, unscaled parent at (10, 0, 0), feet at (1, 0, 2) become (11, 0, 2) in
        // the world. The dummy also takes the parent's rotation, so it stands upright relative to
        // the parent.
        const Vector3 at = parent != nullptr ? parent->TransformPoint(feet) : feet;
        const ob::Quaternion rotation = parent != nullptr ? parent->GetRotation() : ob::Quat::Identity();
        return ob::Instantiate(prefab->Root(), at, rotation, parent);
    }
    // A dummy that physics leaves alone: its standing body kinematic, so the test moves it.
    ob::GameObject* PlaceHeldDummy(const Vector3& feet, ob::Transform* parent = nullptr) {
        ob::GameObject* dummy = PlaceDummy(feet, parent);
        if (dummy != nullptr) {
            dummy->GetComponent<ManController>()->StandingBody()->SetIsKinematic(true);
        }
        return dummy;
    }

    // A catalogue Sedan on the asphalt at `offset`, landed on its wheels.
    Tavik_CarControllerV3* SpawnSedan(const Vector3& offset = Vector3(0.0f)) {
        Tavik_CarControllerV3* car =
            CarTemplates::Spawn("Sedan", world.asphaltStart + offset + Vector3(0.0f, 0.7f, 0.0f), ob::Quat::Identity());
        if (car == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return nullptr;
        }
        // The car spawns 0.7 above the asphalt start; 40 ticks of 0.015 s give it 0.6 s to drop
        // and settle.
        Frames(40);
        return car;
    }
    // The car's seat template in seat 1-4, seated as the occupant panel seats it, belted or not.
    static SeatScript* Seat(Tavik_CarControllerV3& car, int seat, bool belt) {
        auto* seats = car.GetGameObject()->GetComponent<VechileDataRagDoll>();
        if (seats == nullptr) {
            ADD_FAILURE() << "the car has no seat data";
            return nullptr;
        }
        // The order fixes the seat numbers: front right, front left, back right, back left. Seat 3
        // therefore reads index 2, the back right anchor, and takes the back template. The seat
        // must lie within 1-4, since it indexes this array directly.
        const ob::Ref<ob::Transform>* anchors[] = {
            &seats->RagDollCheck.RagDollFrontRight, &seats->RagDollCheck.RagDollFrontLeft,
            &seats->RagDollCheck.RagDollBackRight, &seats->RagDollCheck.RagDollBackLeft};
        const ob::Transform* anchor = anchors[seat - 1]->Get();
        ob::GameObject* prefab =
            seat <= 2 ? seats->RagDollPrefab.FrontRagDollPrefab.Get() : seats->RagDollPrefab.BackRagDollPrefab.Get();
        if (anchor == nullptr || prefab == nullptr) {
            ADD_FAILURE() << "seat " << seat << " has no anchor or template";
            return nullptr;
        }
        // The template is switched off while it is copied, so the copy starts inactive and has its
        // vehCol before it is activated. The template's own flag is then put back, leaving it
        // unchanged for the next seat.
        const bool templateActive = prefab->ActiveSelf();
        prefab->SetActive(false);
        ob::GameObject* occupant =
            ob::Instantiate(prefab, anchor->GetPosition(), anchor->GetRotation(), car.GetTransform());
        prefab->SetActive(templateActive);
        auto* script = occupant->GetComponent<SeatScript>();
        script->vehCol = seats->RagDollSett.vehCollider;
        occupant->SetActive(true);
        *seats->Slot(seat) = occupant;
        // The belt is set only after the occupant is active and stored in its slot.
        script->SetBelt(belt);
        return script;
    }

    // Samples `data` after each of `steps` physics steps at its own recording time, running `before`
    // ahead of each step.
    template <typename Before> void Record(Tavik_ReplayData& data, int steps, Before&& before) {
        // The callback receives the step index from 0 and runs before the tick, so whatever it
        // changes is already part of the sample taken after that tick.
        for (int i = 0; i < steps; ++i) {
            before(i);
            engine.Tick(Step);
            // Sample times count from the recording's own origin: game time 5.03 with an origin of
            // 5.00 is captured at 0.03.
            data.Capture(static_cast<float>(ob::Time::GameTime() - data.CaptureOrigin()));
        }
    }
    void Record(Tavik_ReplayData& data, int steps) {
        Record(data, steps, [](int) {});
    }

    // The first entry with this source decides the result. Null means either that no entry has the
    // source or that the matching entry is of another track type.
    static std::shared_ptr<Tavik_ReplayMannequinTrack> TrackOf(const Tavik_ReplayData& data,
                                                               const ob::GameObject* source) {
        for (const auto& entry : data.Mannequins) {
            if (entry->Source.Get() == source) {
                return std::dynamic_pointer_cast<Tavik_ReplayMannequinTrack>(entry);
            }
        }
        return nullptr;
    }
};

} // namespace mannequin_test
