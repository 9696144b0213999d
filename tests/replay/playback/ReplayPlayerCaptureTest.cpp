/*
 * Checks that recording a car while it is being replayed gives the same recording again. A sedan
 * is driven and recorded once, then a player replays that recording over the same car while a
 * second recording captures it at the same sample times. The two are compared index by index,
 * which depends on both holding one sample for each original time.
 */
#include "ReplayPlayerFixture.h"

#include "platform/render/Renderer.h"

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;

class ReplayPlayerCaptureTest : public replay_player_test::ReplayPlayerFixture {};

// The tolerance applies to the whole distance, not to each component, and a distance of exactly
// 0.001 already fails.
bool Near(const ob::Vector3& a, const ob::Vector3& b) { return glm::distance(a, b) < 1e-3f; }

// Recording a car while another recording of it plays stores what the replay shows: the replayed
// path, the proxies' renderer samples, the wheels and the lamps, sample for sample.
TEST_F(ReplayPlayerCaptureTest, CaptureOfAReplayedCarRecordsWhatItsProxiesShow) {
    RecordedCar rig = SpawnSedan();
    auto first = Record({rig}, 1.0, [&](int) {
        rig.car->externalController = true;
        rig.car->throttleInput = 1.0f;
        rig.car->steerInput = 0.4f;
        // The low beam is switched on so that the lamp count at the end has something to find.
        rig.car->lowBeamHeadLightsOn = true;
    });
    const Data::Vehicle& played = *first->Vehicles[0];
    // One second at a step of 0.015 is 67 ticks (66.67 + 0.5, cut to an integer), so 40 leaves
    // slack while ruling out a nearly empty recording.
    ASSERT_GT(played.Frames.Count(), 40);

    auto player = std::make_unique<Player>(first->Vehicles[0], rig.recorder, false);
    // The recorder returns this pointer from ActivePlayer(), so it must be set before the first
    // capture. The recorder does not own the player.
    rig.recorder->player = player.get();
    auto second = Data::Create();
    second->AddVehicle(rig.recorder);
    for (int k = 0; k < played.Frames.Count(); ++k) {
        // Playing back at the recorded times lands on the samples themselves, not between two of
        // them. Apply must come before Capture, or each copy would hold the pose of the previous
        // sample.
        const float t = played.Frames.Item(k).Time;
        player->Apply(t, false);
        second->Capture(t);
    }
    second->Seal();
    const Data::Vehicle& copy = *second->Vehicles[0];
    ASSERT_EQ(copy.Frames.Count(), played.Frames.Count());
    ASSERT_EQ(copy.Visuals.size(), played.Visuals.size()) << "the proxies are never taken for the car's renderers";
    ASSERT_EQ(copy.Wheels.size(), played.Wheels.size());
    ASSERT_EQ(copy.Lights.size(), played.Lights.size());
    int shownLamps = 0;
    for (int k = 0; k < played.Frames.Count(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(Near(copy.Frames.Item(k).Pose.position, played.Frames.Item(k).Pose.position));
        for (size_t v = 0; v < played.Visuals.size(); ++v) {
            const Data::VisualFrame& was = played.Visuals[v]->Frames.Item(k);
            const Data::VisualFrame& now = copy.Visuals[v]->Frames.Item(k);
            ASSERT_EQ(now.Active, was.Active) << "renderer " << v;
            // For a renderer inactive in both recordings, the pose and space flags are not
            // compared.
            if (!was.Active) {
                continue;
            }
            ASSERT_EQ(now.CarSpace, was.CarSpace) << "renderer " << v;
            ASSERT_EQ(now.WheelSpace, was.WheelSpace) << "renderer " << v;
            EXPECT_TRUE(Near(now.Position, was.Position)) << "renderer " << v;
            EXPECT_TRUE(Near(now.WheelOffset, was.WheelOffset)) << "renderer " << v;
        }
        for (size_t w = 0; w < played.Wheels.size(); ++w) {
            EXPECT_NEAR(copy.Wheels[w]->Frames.Item(k).Physics.Angle, played.Wheels[w]->Frames.Item(k).Physics.Angle,
                        1e-4)
                << "wheel " << w;
        }
        for (size_t l = 0; l < played.Lights.size(); ++l) {
            const Data::LightFrame& was = played.Lights[l]->Frames.Item(k);
            const Data::LightFrame& now = copy.Lights[l]->Frames.Item(k);
            EXPECT_EQ(now.Active, was.Active) << "lamp " << l;
            EXPECT_TRUE(Near(now.Position, was.Position)) << "lamp " << l;
            // Counted over all samples, because matching lamps that were all dark would pass the
            // checks above without proving anything.
            shownLamps += now.Active ? 1 : 0;
        }
    }
    EXPECT_GT(shownLamps, 0) << "the recording shows lit lamps";
    // Cleared while the player still exists, so the recorder is not left with a dangling pointer.
    rig.recorder->player = nullptr;
    player->Dispose(false);
}

} // namespace
