#include "MannequinReplayFixture.h"

#include <cmath>

namespace mannequin_test {
namespace {

class ReplayMannequinPlayerTest : public MannequinReplayFixture {
protected:
    static Vector3 RootPosition(const ob::GameObject* dummy) { return dummy->GetTransform()->GetPosition(); }
};

// A dummy spawned 3 s into the recording: hidden while the replay shows the first 3 s, shown after;
// a replay committed at 1 s destroys it once the recording lets go of it.
TEST_F(ReplayMannequinPlayerTest, ADummySpawnedLaterIsHiddenBeforeItsEntryAndGoesWhenCommittedBefore) {
    auto data = Tavik_ReplayData::Create();
    Tavik_ReplayMannequinTrack::StartCapture(*data);
    Record(*data, 200);
    ob::Ref<ob::GameObject> dummy(PlaceHeldDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f)));
    ASSERT_TRUE(dummy);
    Record(*data, 70);
    data->Seal();
    const auto track = TrackOf(*data, dummy.Get());
    ASSERT_NE(track, nullptr);
    ASSERT_NEAR(track->states.front().Time, 3.0f, 0.02f);

    auto player = std::make_shared<Player>(track);
    EXPECT_TRUE(Tavik_ReplayMannequin::IsPlaying(dummy.Get()));
    player->Apply(1.0f);
    EXPECT_FALSE(dummy->ActiveSelf()) << "not yet in the recording";
    player->Apply(3.5f);
    EXPECT_TRUE(dummy->ActiveSelf());
    player->Apply(1.0f);
    player->Dispose();
    player->Commit(1.0f);
    EXPECT_FALSE(Tavik_ReplayMannequin::IsPlaying(dummy.Get()));
    Frames(1);
    ASSERT_TRUE(dummy) << "the recording still leases it";
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(dummy.Get()));
    data->Release();
    Frames(1);
    EXPECT_FALSE(dummy) << "released, it goes";
}

// Two recordings of one dummy sliding along x: the later playback shows its pose; stopping it
// brings back the first one's; stopping the first while the second plays changes nothing visible.
// The last one out restores what the bodies had before either playback, and a load forgets all.
TEST_F(ReplayMannequinPlayerTest, TwoReplaysOfOneDummyHandItBackInTurn) {
    ob::GameObject* dummy = PlaceHeldDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f));
    ASSERT_NE(dummy, nullptr);
    auto first = Tavik_ReplayData::Create();
    auto second = Tavik_ReplayData::Create();
    first->AddMannequin(dummy, true);
    second->AddMannequin(dummy, true);
    const Vector3 start = RootPosition(dummy);
    for (int i = 1; i <= 20; ++i) {
        dummy->GetTransform()->SetPosition(start + Vector3(0.1f * static_cast<float>(i), 0.0f, 0.0f));
        first->Capture(0.1f * static_cast<float>(i));
        second->Capture(0.1f * static_cast<float>(i));
    }
    const auto firstTrack = TrackOf(*first, dummy);
    const auto secondTrack = TrackOf(*second, dummy);
    ASSERT_NE(firstTrack, nullptr);
    ASSERT_NE(secondTrack, nullptr);
    std::vector<bool> detects;
    for (const auto& body : firstTrack->bodies) {
        detects.push_back(body->GetDetectCollisions());
    }

    for (bool stopSecondFirst : {true, false}) {
        SCOPED_TRACE(stopSecondFirst ? "second stopped first" : "first stopped first");
        auto a = std::make_shared<Player>(firstTrack);
        a->Apply(0.5f);
        auto b = std::make_shared<Player>(secondTrack);
        EXPECT_EQ(b->previous, a);
        b->Apply(1.5f);
        EXPECT_NEAR(RootPosition(dummy).x - start.x, 1.5f, 1e-3f);
        a->Apply(0.2f);
        EXPECT_NEAR(RootPosition(dummy).x - start.x, 1.5f, 1e-3f) << "an overtaken player shows nothing";
        if (stopSecondFirst) {
            b->Dispose();
            EXPECT_NEAR(RootPosition(dummy).x - start.x, 0.5f, 1e-3f) << "back to the first replay's pose";
            EXPECT_EQ(Tavik_ReplayMannequin::PlayingPlayer(dummy), a.get());
            a->Dispose();
        } else {
            a->Dispose();
            EXPECT_NEAR(RootPosition(dummy).x - start.x, 1.5f, 1e-3f);
            EXPECT_EQ(Tavik_ReplayMannequin::PlayingPlayer(dummy), b.get());
            b->Apply(1.6f);
            EXPECT_NEAR(RootPosition(dummy).x - start.x, 1.6f, 1e-3f);
            b->Dispose();
        }
        EXPECT_FALSE(Tavik_ReplayMannequin::IsPlaying(dummy));
        for (size_t i = 0; i < firstTrack->bodies.size(); ++i) {
            EXPECT_EQ(firstTrack->bodies[i]->GetDetectCollisions(), detects[i]) << "as before both replays";
        }
    }

    auto playing = std::make_shared<Player>(firstTrack);
    ASSERT_TRUE(Tavik_ReplayMannequin::IsPlaying(dummy));
    Tavik_ReplayData::ResetRetention();
    EXPECT_FALSE(Tavik_ReplayMannequin::IsPlaying(dummy)) << "a load forgets every player";
    first->Release();
    second->Release();
}

// A dummy knocked over 1 s into the recording: replayed to 0.5 s it is handed back standing, to
// 1.5 s as a full ragdoll moving as the recording shows it then.
TEST_F(ReplayMannequinPlayerTest, AFallenDummyIsHandedBackStandingOrFallenAsReplayed) {
    ob::GameObject* dummy = PlaceDummy(world.asphaltStart + Vector3(2.0f, 0.0f, 5.0f));
    ASSERT_NE(dummy, nullptr);
    ManController& man = *dummy->GetComponent<ManController>();
    Frames(60);
    ASSERT_TRUE(man.IsStanding());
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(dummy, true);
    Record(*data, 134, [&](int i) {
        if (i == 67) {
            man.StandingBody()->SetVelocity(Vector3(3.0f, 1.0f, 0.0f));
            man.OnAll();
        }
    });
    ASSERT_FALSE(man.IsStanding());
    const auto track = TrackOf(*data, dummy);
    ASSERT_NE(track, nullptr);

    for (float time : {0.5f, 1.5f}) {
        SCOPED_TRACE(time);
        auto player = std::make_shared<Player>(track);
        player->Apply(time);
        player->Dispose();
        const bool standing = time < 1.0f;
        EXPECT_EQ(man.IsStanding(), standing);
        EXPECT_EQ(man.StandingBody()->IsKinematic(), !standing);
        size_t moving = 0;
        for (const ob::Ref<ob::Rigidbody>& bone : man.ragdollBodies) {
            const int32_t index = track->IndexOf(bone.Get());
            ASSERT_GE(index, 0);
            const Tavik_ReplayMannequin::Pose recorded = track->bonePoses[static_cast<size_t>(index)].Sample(time);
            EXPECT_EQ(bone->IsKinematic(), standing);
            EXPECT_EQ(recorded.Kinematic, standing);
            if (!standing) {
                EXPECT_LT(ob::Vec3::Distance(bone->GetVelocity(), recorded.Velocity), 1e-4f);
                EXPECT_LT(ob::Vec3::Distance(bone->GetAngularVelocity(), recorded.AngularVelocity), 1e-4f);
                moving += ob::Vec3::Magnitude(recorded.Velocity) > 0.1f ? 1 : 0;
            }
        }
        if (!standing) {
            EXPECT_GT(moving, 0u) << "the ragdoll was still flying at 1.5 s";
        }
    }
    data->Release();
}

// An occupant belted halfway through the recording: replayed to before the belt it is unbelted
// after the playback, replayed to after it belted, whatever it was when the playback began.
TEST_F(ReplayMannequinPlayerTest, AnOccupantIsHandedBackWithTheBeltItHadAtTheReplayedTime) {
    GameState::Scene().StaticRagdolls = false;
    Tavik_CarControllerV3* car = SpawnSedan();
    ASSERT_NE(car, nullptr);
    SeatScript* seat = Seat(*car, 1, false);
    ASSERT_NE(seat, nullptr);
    Frames(20);
    ASSERT_FALSE(seat->isBelt);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(seat->GetGameObject(), true);
    const auto track = TrackOf(*data, seat->GetGameObject());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->OwnerVehicle.Get(), car);
    Record(*data, 134, [&](int i) {
        if (i == 67) {
            seat->SetBelt(true);
        }
    });
    ASSERT_TRUE(seat->isBelt) << "the belt fastens in a movable occupant inside the car";
    ASSERT_EQ(track->states.size(), 2u);

    for (float time : {0.5f, 1.5f, 0.5f}) {
        SCOPED_TRACE(time);
        auto player = std::make_shared<Player>(track);
        EXPECT_FALSE(seat->isBelt) << "released for the playback";
        player->Apply(time);
        player->Dispose();
        EXPECT_EQ(seat->isBelt, time > 1.0f);
        EXPECT_FALSE(seat->NowStatic);
    }
    data->Release();
}

// A recording made while a replay shows an occupant takes what the replay shows: its belt and the
// recorded motion of its frozen bodies, not their own (none) or the suspended belt.
TEST_F(ReplayMannequinPlayerTest, ACaptureOfAReplayedOccupantRecordsWhatTheReplayShows) {
    GameState::Scene().StaticRagdolls = false;
    Tavik_CarControllerV3* car = SpawnSedan();
    ASSERT_NE(car, nullptr);
    SeatScript* seat = Seat(*car, 1, false);
    ASSERT_NE(seat, nullptr);
    Frames(20);
    auto data = Tavik_ReplayData::Create();
    data->AddMannequin(seat->GetGameObject(), true);
    // The car shoved sideways while the occupant is belted: its bodies move within the car.
    Record(*data, 100, [&](int i) {
        if (i == 30) {
            seat->SetBelt(true);
        }
        if (i == 60) {
            car->rigid->SetVelocity(Vector3(4.0f, 0.0f, 0.0f));
        }
    });
    const auto track = TrackOf(*data, seat->GetGameObject());
    ASSERT_NE(track, nullptr);
    constexpr float Shown = 0.95f;

    auto player = std::make_shared<Player>(track);
    player->Apply(Shown);
    ASSERT_FALSE(seat->isBelt);
    auto copy = Tavik_ReplayData::Create();
    copy->AddMannequin(seat->GetGameObject(), true);
    const auto captured = TrackOf(*copy, seat->GetGameObject());
    ASSERT_NE(captured, nullptr);
    ASSERT_EQ(captured->states.size(), 1u);
    EXPECT_TRUE(captured->states[0].Belt) << "as the replay shows it at 0.95 s";
    size_t moving = 0;
    for (size_t i = 0; i < captured->bodies.size(); ++i) {
        SCOPED_TRACE(captured->bodies[i]->GetGameObject()->GetName());
        ASSERT_EQ(captured->bonePoses[i].frames.size(), 1u);
        const Tavik_ReplayMannequin::Pose& got = captured->bonePoses[i].frames[0];
        const Tavik_ReplayMannequin::Pose shown = track->bonePoses[i].Sample(Shown);
        EXPECT_EQ(got.Kinematic, shown.Kinematic);
        EXPECT_LT(ob::Vec3::Distance(got.Velocity, shown.Velocity), 1e-5f);
        EXPECT_LT(ob::Vec3::Distance(got.AngularVelocity, shown.AngularVelocity), 1e-5f);
        moving += ob::Vec3::Magnitude(shown.Velocity) > 0.5f ? 1 : 0;
    }
    EXPECT_GT(moving, 0u) << "the replay showed the occupant moving";
    player->Dispose();
    copy->Release();
    data->Release();
}

} // namespace
} // namespace mannequin_test
