/*
 * Runs a car along a scripted path for about ten seconds, samples it each physics step and checks
 * that looking the recording up by time lands on the same path. Mover sets the pose from the game
 * clock, Sampler then captures it, and after Seal the test blends the two frames that
 * PlaybackSample names. The two pose functions serve both as the script and as the expected
 * answer.
 */
#include "ReplayStoreTestSupport.h"

#include "platform/core/Behaviour.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using replay_test::StoreFixture;

// Drives along +Z at 5 m/s while turning about +Y at 30 degrees/s, by script, each physics step.
ob::Vector3 PositionAt(float t) { return {0.0f, 1.0f, 5.0f * t}; }
ob::Quaternion RotationAt(float t) { return ob::Quat::Euler(0.0f, 30.0f * t, 0.0f); }

class Mover : public ob::Behaviour {
    OB_COMPONENT(Mover)
    Mover() = default;
    Mover(const Mover& other) = default;
    float start = 0.0f;
    void FixedUpdate() override {
        float t = ob::Time::GameTime() - start;
        GetTransform()->SetPositionAndRotation(PositionAt(t), RotationAt(t));
    }
};

// Samples the recording once per physics step after the car moved, as the recorder does.
class Sampler : public ob::Behaviour {
    OB_COMPONENT(Sampler)
    Sampler() = default;
    Sampler(const Sampler& other) = default;
    std::shared_ptr<Tavik_ReplayData> data;
    void FixedUpdate() override { data->Capture(ob::Time::GameTime() - data->CaptureOrigin()); }
};

TEST(ReplayRecordingTest, ScriptedDriveReadsBackByTime) {
    StoreFixture fixture;
    auto rig = fixture.MakeCar("car");
    rig.car->GetGameObject()->AddComponent<Mover>()->start = ob::Time::GameTime();
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(rig.recorder);
    // Sampler is added after Mover because a sample taken before the move would lag one step, 5
    // m/s × 0.015 s = 0.075 m, far outside the 1e-3 tolerance below.
    rig.recorder->GetGameObject()->AddComponent<Sampler>()->data = data;

    const int steps = 667;
    for (int i = 0; i < steps; ++i) {
        fixture.engine.Tick(0.015);
    }
    data->Seal();

    const Tavik_ReplayData::Vehicle& track = *data->Vehicles.at(0);
    ASSERT_EQ(track.Frames.Count(), steps);
    EXPECT_NEAR(data->Duration(), 10.0f, 0.02f);
    // At 128 samples per chunk, 667 samples fill five chunks (640) and put 27 into a sixth, which
    // is booked whole.
    EXPECT_EQ(data->MemoryBytes(), 6 * Tavik_ReplayBooking::CarChunkBytes);
    for (int i = 1; i < steps; ++i) {
        ASSERT_FALSE(track.Frames.Item(i).Cut) << "driving is not a jump, frame " << i;
    }

    // The mover started when the recording was made, so recording time is the mover's time.
    const float first = track.Frames.Item(0).Time;
    const float last = track.Frames.Item(steps - 1).Time;
    // The times cover both ends, half a step in, and points between samples. With samples at
    // multiples of 0.015 s, 3.3333 lies between 3.33 and 3.345 at a blend of about 0.22.
    for (float time : {first, first + 0.0075f, 1.0f, 3.3333f, 5.001f, 7.77f, last}) {
        SCOPED_TRACE(time);
        Tavik_ReplayData::Player::PlaybackSample sample(track, time);
        const Tavik_ReplayData::Frame& from = track.Frames.Item(sample.Index);
        const Tavik_ReplayData::Frame& to = track.Frames.Item(sample.Next);
        // Straight motion and a constant turn rate make mix and slerp exact between two samples,
        // so the tolerances can be tight.
        ob::Vector3 position = glm::mix(from.Pose.position, to.Pose.position, sample.Blend);
        ob::Quaternion rotation = glm::slerp(from.Pose.rotation, to.Pose.rotation, sample.Blend);
        float recorded = from.Time + (to.Time - from.Time) * sample.Blend;
        EXPECT_NEAR(recorded, time, 1e-4f);
        EXPECT_NEAR(glm::distance(position, PositionAt(time)), 0.0f, 1e-3f);
        // A quaternion and its negative are the same rotation, hence fabs. The limit leaves room
        // for an error of about 0.16 degrees.
        EXPECT_GT(std::fabs(glm::dot(glm::normalize(rotation), RotationAt(time))), 1.0f - 1e-6f);
        EXPECT_TRUE(from.Active);
    }
}

} // namespace
