#include "damage/Tavik_CarDamage.h"
#include "occupants/DummyFixture.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/playback/Tavik_ReplayMannequin_Player.h"
#include "replay/playback/VehicleReplayPrediction.h"
#include "replay/store/Tavik_ReplayData.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using Mode = Tavik_RecorderBase::Mode;
using ob::Vector3;
constexpr double Step = 0.015;
// The recorded drive: straight ahead at this speed for this long.
constexpr float DriveSpeed = 10.0f; // m/s
constexpr float DriveSeconds = 4.0f;

// Catalogue Sedans with the recorders the scene manager gives them, stepped one physics step per
// frame on the engine's manual clock; the recorded car drove straight ahead along +Z.
class RecorderLookAheadTest : public ::testing::Test {
protected:
    ob::Engine engine;
    std::optional<TestWorld> world;
    Tavik_CarControllerV3* car = nullptr;
    Vector3 start{0.0f};

    void SetUp() override {
        ResetVehicleState();
        ManController::ResetControllers();
        ob::ComponentRegistry::Reset();
        Tavik_Records::ResetInstance();
        Tavik_ReplayData::ResetRetention();
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        RegisterDamageComponents();
        RegisterPlaybackComponents();
        ob::Time::SetFixedDeltaTime(static_cast<float>(Step));
        world = TestWorld::Build();
        Tavik_SceneManager::Instance();
        car = Spawn(0.0f);
        ASSERT_NE(car, nullptr);
        start = car->rigid->GetPosition();
        Tavik_Recorder& recorder = RecorderOf(car);
        recorder.BeginRecording(false);
        // Samples 1 m apart with the matching velocity: driving, not a teleport.
        for (int i = 0; i <= static_cast<int>(DriveSeconds * 10.0f); ++i) {
            const float t = 0.1f * static_cast<float>(i);
            car->rigid->SetPosition(start + Vector3(0.0f, 0.0f, DriveSpeed * t));
            car->rigid->SetVelocity(Vector3(0.0f, 0.0f, DriveSpeed));
            recorder.CaptureFrame(t);
        }
        recorder.SaveRecording();
        car->rigid->SetPosition(start);
        car->rigid->SetVelocity(Vector3(0.0f));
        Frames(2);
    }
    void TearDown() override {
        ob::Time::SetTimeScale(1.0f);
        Tavik_Records::ResetInstance();
        ManController::ResetControllers();
    }

    Tavik_CarControllerV3* Spawn(float x) {
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        if (prefab == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return nullptr;
        }
        Tavik_CarControllerV3* spawned =
            Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                              world->asphaltStart + Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
        Frames(30);
        return spawned;
    }
    static Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3* of) {
        Tavik_Recorder* recorder = Tavik_Recorder::FindVehicleRecorder(of);
        if (recorder == nullptr) {
            throw std::runtime_error("the car got no recorder");
        }
        return *recorder;
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Step);
        }
    }
    // Steps until the recorder leaves Play or `limit` steps pass; the steps taken.
    int StepsWhilePlaying(Tavik_Recorder& recorder, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (recorder.mode != Mode::Play) {
                return i;
            }
            Frames(1);
        }
        return limit;
    }
    // Whether the recorded car's colliders, moved by `shift` from where they are, overlap `other`'s.
    bool Overlaps(const Tavik_CarControllerV3& other, const Vector3& shift) const {
        for (ob::Collider* a : car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
            if (!VehicleReplayPrediction::Usable(a, car->rigid.Get())) {
                continue;
            }
            for (ob::Collider* b : other.GetGameObject()->GetComponentsInChildren<ob::Collider>(true)) {
                Vector3 direction;
                float distance = 0.0f;
                if (VehicleReplayPrediction::Usable(b, other.rigid.Get()) &&
                    ob::Physics::ComputePenetration(
                        *a, a->GetTransform()->GetPosition() + shift, a->GetTransform()->GetRotation(), *b,
                        b->GetTransform()->GetPosition(), b->GetTransform()->GetRotation(), direction, distance)) {
                    return true;
                }
            }
        }
        return false;
    }
    // A car parked across the recorded path, `ahead` metres in front of the start.
    Tavik_CarControllerV3* ParkInThePath(float ahead) {
        Tavik_CarControllerV3* parked = Spawn(12.0f);
        if (parked != nullptr) {
            parked->rigid->SetPosition(start + Vector3(0.0f, 0.0f, ahead));
            parked->rigid->SetVelocity(Vector3(0.0f));
            Frames(10);
        }
        return parked;
    }
};

// Both playback kinds end before the replay drives into a parked car, at most a step or two of
// travel before the contact: the parked car takes no damage while the other is replayed.
TEST_F(RecorderLookAheadTest, AParkedCarInThePathEndsTheReplayJustBeforeTheContact) {
    for (bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "loop" : "one-shot");
        Tavik_CarControllerV3* parked = ParkInThePath(20.0f);
        ASSERT_NE(parked, nullptr);
        Tavik_Recorder& recorder = RecorderOf(car);
        repeat ? recorder.PlayInfinity() : recorder.Play();
        ASSERT_EQ(recorder.mode, Mode::Play);
        ASSERT_NE(recorder.collisionPrediction, nullptr);
        EXPECT_EQ(recorder.collisionPrediction->Owner(), car);

        // The replayed car's body follows the replay, so its colliders stand where it is shown. The
        // overlaps are tested before each frame: once handed back, the car drives on live and may
        // already have pushed the parked one within that frame.
        const Vector3 twoStepsOn(0.0f, 0.0f, 2.0f * DriveSpeed * Step);
        Vector3 lastShown = car->rigid->GetPosition();
        bool overlappedWhereShown = false;
        bool overlapsTwoStepsOn = false;
        bool parkedDamagedWhileReplayed = false;
        for (int i = 0; i < 400 && recorder.mode == Mode::Play; ++i) {
            lastShown = car->rigid->GetPosition();
            overlappedWhereShown |= Overlaps(*parked, Vector3(0.0f));
            overlapsTwoStepsOn = Overlaps(*parked, twoStepsOn);
            Frames(1);
            parkedDamagedWhileReplayed |= recorder.mode == Mode::Play && parked->allDamage > 0.0f;
        }
        ASSERT_NE(recorder.mode, Mode::Play);
        EXPECT_FALSE(car->ReplayActive());
        EXPECT_FALSE(parkedDamagedWhileReplayed);
        EXPECT_LT(lastShown.z - start.z, 0.5f * DriveSeconds * DriveSpeed) << "ended long before the recording";
        EXPECT_FALSE(overlappedWhereShown) << "the replay never drove into the parked car";
        EXPECT_TRUE(overlapsTwoStepsOn) << "two steps on from the last pose shown it would have";
        ob::DestroyImmediate(parked->GetGameObject());
        car->rigid->SetPosition(start);
        Frames(5);
    }
}

TEST_F(RecorderLookAheadTest, AStandingDummyInThePathEndsTheLoopAndAFallenOneDoesNot) {
    for (bool fallen : {true, false}) {
        SCOPED_TRACE(fallen ? "fallen" : "standing");
        occupants_test::Dummy dummy =
            occupants_test::BuildDummy(Vector3(start.x, world->asphaltStart.y, start.z + 15.0f));
        dummy.standing->SetIsKinematic(true);
        dummy.man->temp = fallen;
        Tavik_Recorder& recorder = RecorderOf(car);
        recorder.PlayInfinity();
        ASSERT_EQ(recorder.mode, Mode::Play);
        // Up to the dummy and past it: 2 s of the recorded drive.
        const int steps = StepsWhilePlaying(recorder, 133);
        if (fallen) {
            EXPECT_EQ(steps, 133) << "a fallen dummy is left to its ragdoll";
            recorder.StopPlayback(false);
        } else {
            EXPECT_LT(steps, 133);
        }
        ob::DestroyImmediate(dummy.root);
        car->rigid->SetPosition(start);
        Frames(5);
    }
}

// A one-shot hands its car back before the car reaches a standing dummy in its path; a dummy that a
// replay of its own drives is the replay's, and the car is shown going on.
TEST_F(RecorderLookAheadTest, AOneShotEndsBeforeAStandingDummyUnlessAReplayDrivesTheDummy) {
    constexpr float DummyAhead = 15.0f;
    constexpr int PastTheDummy = 133;
    for (bool replayed : {false, true}) {
        SCOPED_TRACE(replayed ? "dummy replayed" : "dummy live");
        occupants_test::Dummy dummy =
            occupants_test::BuildDummy(Vector3(start.x, world->asphaltStart.y, start.z + DummyAhead));
        dummy.standing->SetIsKinematic(true);
        // A skin makes it a dummy a recording can hold.
        auto* skin =
            ob::GameObject::Create("Skin", dummy.root->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
        skin->bones.emplace_back(dummy.bones[0]->GetTransform());
        std::shared_ptr<Tavik_ReplayData> ownReplay;
        std::shared_ptr<Tavik_ReplayMannequin::Player> driver;
        if (replayed) {
            ownReplay = Tavik_ReplayData::Create();
            ownReplay->AddMannequin(dummy.root, true);
            ASSERT_EQ(ownReplay->Mannequins.size(), 1u);
            auto track = std::dynamic_pointer_cast<Tavik_ReplayMannequinTrack>(ownReplay->Mannequins[0]);
            ASSERT_NE(track, nullptr);
            driver = std::make_shared<Tavik_ReplayMannequin::Player>(track);
            driver->Apply(0.0f);
            ASSERT_TRUE(Tavik_ReplayMannequin::IsPlaying(dummy.root));
        }
        Tavik_Recorder& recorder = RecorderOf(car);
        recorder.Play();
        ASSERT_EQ(recorder.mode, Mode::Play);
        const int steps = StepsWhilePlaying(recorder, PastTheDummy);
        const float reached = car->rigid->GetPosition().z - start.z;
        if (replayed) {
            EXPECT_EQ(steps, PastTheDummy);
            recorder.StopPlayback(false);
            driver->Dispose();
            ownReplay->Release();
        } else {
            EXPECT_LT(steps, PastTheDummy);
            // The Sedan's nose is 2.3 m ahead of its root; the dummy's body 0.2 m thick.
            EXPECT_LT(reached, DummyAhead - 2.3f) << "handed back before the nose met the dummy";
            EXPECT_GT(reached, DummyAhead - 4.0f) << "but not long before";
        }
        ob::DestroyImmediate(dummy.root);
        car->rigid->SetPosition(start);
        car->rigid->SetVelocity(Vector3(0.0f));
        Frames(5);
    }
}

TEST_F(RecorderLookAheadTest, NothingIsForeseenInStoppedTimeOrAtTheRecordingsEnd) {
    Tavik_CarControllerV3* parked = ParkInThePath(0.8f * DriveSeconds * DriveSpeed);
    ASSERT_NE(parked, nullptr);
    Tavik_Recorder& recorder = RecorderOf(car);
    recorder.PlayInfinity();
    ASSERT_EQ(recorder.mode, Mode::Play);
    // Just short of the parked car: the next second of the recording runs into it.
    recorder.playbackTime = 0.8f * DriveSeconds - 0.5f;
    ASSERT_TRUE(recorder.ApplyPlayback(false));
    ob::Time::SetTimeScale(0.0f);
    EXPECT_FALSE(recorder.PredictVehicleCollision(1.0f)) << "a stopped game looks nowhere";
    ob::Time::SetTimeScale(1.0f);
    const float duration = recorder.playbackData->Duration();
    recorder.playbackTime = duration;
    EXPECT_FALSE(recorder.PredictVehicleCollision(1.0f)) << "no recording is left to look into";
    recorder.playbackTime = 0.8f * DriveSeconds - 0.5f;
    EXPECT_TRUE(recorder.PredictVehicleCollision(1.0f));
    EXPECT_NE(recorder.mode, Mode::Play);
}

} // namespace
