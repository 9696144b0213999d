/*
 * Two cars with a seated occupant each are captured by one car's recorder, replayed, and one car
 * is destroyed mid-replay. The fixture empties the recordings index around the test and spawns
 * cars whose recorders come from the scene manager. The test then stores its samples by hand,
 * saves, plays and stops, checking after each stage which occupants the replay still drives.
 */
#include "MannequinReplayFixture.h"

#include "platform/core/EmbeddedAssets.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_Records.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_SceneManager.h"

#include <stdexcept>

namespace mannequin_test {
namespace {

using Mode = Tavik_RecorderBase::Mode;

// Catalogue Sedans with the recorders the scene manager gives them and an occupant each.
class RecorderMannequinTest : public MannequinReplayFixture {
protected:
    void SetUp() override {
        MannequinReplayFixture::SetUp();
        Tavik_Records::ResetInstance();
        // Called for its effect alone, before any car spawns, because the cars get their recorders
        // from the scene manager.
        Tavik_SceneManager::Instance();
        GameState::Scene().StaticRagdolls = false;
    }
    void TearDown() override {
        Tavik_Records::ResetInstance();
        MannequinReplayFixture::TearDown();
    }
    Tavik_CarControllerV3* SpawnRecorded(float x) {
        auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        if (prefab == nullptr) {
            ADD_FAILURE() << "no Sedan";
            return nullptr;
        }
        Tavik_CarControllerV3* car =
            Tavik::SpawnTavik(prefab->Root()->GetComponent<Tavik_CarControllerV3>(),
                              world.asphaltStart + Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), true, true, true);
        // The recorder is listed only some frames after the spawn, so RecorderOf would throw if
        // called at once.
        Frames(30);
        return car;
    }
    // ASSERT macros need a void function, so a missing recorder throws instead, which gtest
    // reports as a failure of the running test.
    static Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3* car) {
        Tavik_Recorder* recorder = Tavik_Recorder::FindVehicleRecorder(car);
        if (recorder == nullptr) {
            throw std::runtime_error("the car got no recorder");
        }
        return *recorder;
    }
};

// The capture with the other cars takes both occupants; its replay drives both, the destroyed car's
// occupant leaves the replay with its car, and the end of the replay hands the other one back.
TEST_F(RecorderMannequinTest, AReplayDrivesTheRecordedOccupantsAndDropsThoseOfADestroyedCar) {
    Tavik_CarControllerV3* a = SpawnRecorded(-4.0f);
    Tavik_CarControllerV3* b = SpawnRecorded(4.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SeatScript* inA = Seat(*a, 1, false);
    SeatScript* inB = Seat(*b, 1, false);
    ASSERT_NE(inA, nullptr);
    ASSERT_NE(inB, nullptr);
    Frames(10);
    // Handles rather than raw pointers, since an occupant may be destroyed along with its car; a
    // handle then tests false.
    ob::Ref<ob::GameObject> occupantA(inA->GetGameObject());
    ob::Ref<ob::GameObject> occupantB(inB->GetGameObject());

    Tavik_Recorder& recorder = RecorderOf(a);
    recorder.BeginRecording(true);
    for (int i = 1; i <= 20; ++i) {
        // Passes 0.05 up to 1.0 without ticking the engine in between.
        recorder.CaptureFrame(0.05f * static_cast<float>(i));
    }
    recorder.SaveRecording();
    ASSERT_EQ(recorder.recorded->data->Mannequins.size(), 2u);

    recorder.Play();
    ASSERT_EQ(recorder.mode, Mode::Play);
    ASSERT_EQ(recorder.mannequinPlayers.size(), 2u);
    EXPECT_TRUE(Tavik_ReplayMannequin::IsPlaying(occupantA.Get()));
    EXPECT_TRUE(Tavik_ReplayMannequin::IsPlaying(occupantB.Get()));
    Frames(5);

    ob::DestroyImmediate(b->GetGameObject());
    // No frame runs after the destruction, so the player must already be gone when
    // DestroyImmediate returns.
    ASSERT_EQ(recorder.mannequinPlayers.size(), 1u);
    EXPECT_EQ(recorder.mannequinPlayers[0]->OwnerVehicle(), a);
    EXPECT_FALSE(occupantB && Tavik_ReplayMannequin::IsPlaying(occupantB.Get()));
    EXPECT_EQ(recorder.mode, Mode::Play);

    recorder.Stop();
    EXPECT_TRUE(recorder.mannequinPlayers.empty());
    // Also guards the use of inA below, a raw pointer to a component on this object.
    ASSERT_TRUE(occupantA);
    EXPECT_FALSE(Tavik_ReplayMannequin::IsPlaying(occupantA.Get()));
    EXPECT_TRUE(occupantA->ActiveSelf());
    EXPECT_FALSE(Tavik_ReplayData::IsDestroyDeferred(occupantA.Get())) << "shown at the end, it lives on";
    for (const ob::Ref<ob::Rigidbody>& body : inA->allrigid) {
        EXPECT_FALSE(body->IsKinematic()) << "movable as recorded";
    }
}

} // namespace
} // namespace mannequin_test
