/*
 * Follows one LOD group through a full round trip: built on a live car, recorded, shown by a
 * VehiclePlayer as a proxy group, then recorded again from the replay. The levels travel as
 * indices into the player's renderers list, which is how a recorded level finds its proxy
 * renderers. The recorder's player pointer decides what the second recording reads, so it is set
 * before that recording starts and cleared before the player goes.
 */
#include "ReplayPlayerFixture.h"

#include "platform/render/LODGroup.h"
#include "platform/render/Renderer.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_ReplayLod.h"

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;

bool Near(const ob::Vector3& a, const ob::Vector3& b) { return glm::distance(a, b) < 1e-3f; }

class ReplayLodTest : public replay_player_test::ReplayPlayerFixture {
protected:
    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        RegisterPlaybackComponents();
    }
    void TearDown() override {
        // The factory is static and would outlast this test, so it is cleared before the base
        // fixture tears down.
        Data::LodTrack::SetFactory(nullptr);
        ReplayPlayerFixture::TearDown();
    }
};

// A car's LOD group is recorded in car space (one run while it rides with the car) with its levels
// and fade settings; the replay shows it as a proxy group over the proxy renderers that follows the
// replayed car, and a capture of the replayed car reads the proxy group.
TEST_F(ReplayLodTest, LodGroupIsRecordedShownOnProxiesAndCapturedFromTheReplay) {
    RecordedCar rig = SpawnSedan();
    std::vector<ob::Renderer*> carRenderers = rig.car->GetGameObject()->GetComponentsInChildren<ob::Renderer>();
    ASSERT_GE(carRenderers.size(), 2u);
    ob::GameObject* holder = ob::GameObject::Create("Detail", rig.car->GetTransform());
    // Off the car's origin on two axes, so a pose left in world space or at zero can't pass for
    // the car-space one.
    holder->GetTransform()->SetLocalPosition(ob::Vector3(0.0f, 1.0f, 0.5f));
    auto* group = holder->AddComponent<ob::LODGroup>();
    group->size = 4.5f;
    group->localReferencePoint = ob::Vector3(0.0f, 0.2f, 0.0f);
    group->fadeMode = ob::LODFadeMode::CrossFade;
    group->animateCrossFading = true;
    // Renderer 0 sits in both levels, so the levels must be stored as separate lists: one index
    // for the first, two for the second.
    group->SetLODs({{0.5f, {carRenderers[0]}, 0.25f}, {0.1f, {carRenderers[1], carRenderers[0]}, 0.0f}});
    // Full throttle makes the car move, so a pose kept in world space would change between frames
    // and break the single run.
    auto data = Record({rig}, 0.6, [&](int) {
        rig.car->externalController = true;
        rig.car->throttleInput = 1.0f;
    });
    const Data::Vehicle& track = *data->Vehicles[0];
    ASSERT_EQ(track.Lods.size(), 1u);
    EXPECT_EQ(data->GetDiagnostics().LodGroups, 1);
    // A cast to a reference throws if the track is of another type, so the test fails here and
    // doesn't go on with a null pointer.
    const auto& lod = dynamic_cast<const Tavik_ReplayLod&>(*track.Lods[0]);
    EXPECT_EQ(lod.FrameCount(), track.Frames.Count());
    EXPECT_EQ(lod.Frames().Capacity(), 8) << "riding with the car it is one run";
    EXPECT_TRUE(lod.Frames().Item(0).CarSpace);
    EXPECT_TRUE(Near(lod.Frames().Item(0).Pose.Position, ob::Vector3(0.0f, 1.0f, 0.5f)));
    ASSERT_EQ(lod.RendererIndices().size(), 2u);
    EXPECT_EQ(lod.RendererIndices()[1].size(), 2u);

    auto player = std::make_unique<Player>(data->Vehicles[0], rig.recorder, false);
    ob::LODGroup* proxy = player->GetLodGroup(group);
    ASSERT_NE(proxy, group);
    EXPECT_EQ(proxy->GetGameObject()->GetName(), "Recorded LOD group");
    EXPECT_TRUE(proxy->GetGameObject()->IsHiddenAndUnsaved());
    EXPECT_EQ(proxy->fadeMode, ob::LODFadeMode::CrossFade);
    EXPECT_TRUE(proxy->animateCrossFading);
    ASSERT_EQ(proxy->LODCount(), 2);
    EXPECT_EQ(proxy->GetLODs()[0].fadeTransitionWidth, 0.25f);
    for (int level = 0; level < 2; ++level) {
        for (size_t k = 0; k < lod.RendererIndices()[static_cast<size_t>(level)].size(); ++k) {
            // The stored index must pick the player's own renderer at each place, in the recorded
            // order within the level.
            const int32_t index = lod.RendererIndices()[static_cast<size_t>(level)][k];
            EXPECT_EQ(proxy->GetLODs()[static_cast<size_t>(level)].renderers[k].Get(),
                      player->renderers[static_cast<size_t>(index)].Get());
        }
    }

    rig.recorder->player = player.get();
    auto second = Data::Create();
    second->AddVehicle(rig.recorder);
    for (int k = 0; k < track.Frames.Count(); k += 5) {
        // Each fifth frame is applied first and captured after, since the proxy stands at that
        // frame's pose only once Apply has run.
        const Data::Frame& frame = track.Frames.Item(k);
        player->Apply(frame.Time, false);
        SCOPED_TRACE(k);
        EXPECT_TRUE(Near(proxy->GetTransform()->GetPosition(),
                         frame.Pose.position + frame.Pose.rotation * ob::Vector3(0.0f, 1.0f, 0.5f)));
        EXPECT_EQ(proxy->size, 4.5f);
        second->Capture(frame.Time);
    }
    second->Seal();
    const auto& copy = dynamic_cast<const Tavik_ReplayLod&>(*second->Vehicles[0]->Lods.at(0));
    EXPECT_TRUE(copy.Frames().Item(0).CarSpace);
    // The last frame is checked as well: after the drive, an unchanged offset shows the copy is
    // still relative to the car.
    EXPECT_TRUE(Near(copy.Frames().Item(copy.FrameCount() - 1).Pose.Position, ob::Vector3(0.0f, 1.0f, 0.5f)));
    EXPECT_EQ(copy.Frames().Item(0).ReferencePoint, ob::Vector3(0.0f, 0.2f, 0.0f));
    rig.recorder->player = nullptr;
    player->Dispose(false);
}

} // namespace
