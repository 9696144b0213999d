/*
 * Checks that a mesh's recorded deformation steps, applied again to its undented baseline, rebuild
 * the shape it had after any number of steps. A track owns the baseline, the list of steps and a
 * state for each count, and a player turns a count into a mesh of its own. The first tests use a
 * small flat panel and check byte booking, state lifetime, moving back and forth, and disposal.
 * The last one records a real car through the damage code's signal and compares the replay with
 * the live meshes.
 */
#include "replay/store/Tavik_ReplayGeometry.h"

#include "damage/Tavik_CarDamage.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_ReplayData.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "damage/DamageTestMeshes.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

using ob::Vector3;

// A 2 m × 1 m side panel at x = 1 of a car body around the origin; mesh, world and body space are one.
std::shared_ptr<ob::Mesh> Panel() {
    // The grid has 20 cells along z and 10 along y, each 0.1 m wide, so it spans z from -1 to 1
    // and y from -0.5 to 0.5.
    return damage_test::GridMesh("Panel", {1.0f, -0.5f, -1.0f}, {0, 0, 1}, {0, 1, 0}, 20, 10, 0.1f);
}

// Points lie on the panel 5 cm apart along z, and their normals point inwards along -x. With z = 0
// and two points they sit at 0 and 0.05. The number of points must fit the operation's arrays, as
// it is not limited here.
VehicleDeformationOperation Dent(float z, float depth, int points = 1) {
    VehicleDeformationOperation op;
    op.BodyBounds = {Vector3(0.0f), Vector3(1.0f, 0.5f, 2.0f)};
    for (int i = 0; i < points; ++i) {
        op.Points[static_cast<size_t>(i)] = {1.0f, 0.0f, z + 0.05f * static_cast<float>(i)};
        op.Normals[static_cast<size_t>(i)] = {-1.0f, 0.0f, 0.0f};
    }
    op.Count = points;
    op.Radius = 0.4f;
    op.Depth = depth;
    op.MaximumCrush = 1.0f;
    return op;
}

// The dents differ in place and depth, so a wrong number of applied steps gives different
// vertices. Their centres are 0.5 m apart with a radius of 0.4 m, so neighbours overlap.
std::shared_ptr<Tavik_ReplayGeometry> DentedTrack(bool normals) {
    std::shared_ptr<ob::Mesh> panel = Panel();
    auto track = Tavik_ReplayGeometry::Create(panel, panel->vertices, normals);
    track->Add(Dent(-0.5f, 0.1f));
    track->Add(Dent(0.0f, 0.15f, 2));
    track->Add(Dent(0.5f, 0.2f));
    return track;
}

// The vertices after the first `count` steps, applied by hand.
std::vector<Vector3> Applied(const Tavik_ReplayGeometry& track, int count) {
    // Works on copies, so the track's baseline stays undented for the next comparison. One bounds
    // variable is handed through all the steps in order.
    std::vector<Vector3> vertices = track.Baseline->vertices;
    ob::Bounds bounds = track.Baseline->bounds;
    for (int i = 0; i < count; ++i) {
        track.Operations()[static_cast<size_t>(i)].Apply(vertices, track.Original(), bounds, false);
    }
    return vertices;
}

// Add returns the bytes a step costs, which is its own size plus any growth of the step list.
TEST(ReplayGeometryTest, AddBooksEachStepAndTheStepListsGrowth) {
    auto track = Tavik_ReplayGeometry::Create(Panel());
    // Steps of 0, 1, 3 and 8 points in turn; the step list holds 4 slots after the 1st step, 8 after
    // the 5th, 16 after the 9th and 32 after the 17th.
    const int points[] = {0, 1, 3, 8};
    // A step without points costs 32 bytes, any other 80 plus 24 per point: 3 points give 80 + 72
    // = 152.
    const int64_t stepBytes[] = {32, 104, 152, 272};
    // Maps a step's index to the slots added by it, at 344 bytes each. The first step has no
    // points and opens 4 slots, so it books 32 + 1376 = 1408.
    const std::map<int, int64_t> growth = {{0, 4}, {4, 4}, {8, 8}, {16, 16}};
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        auto grown = growth.find(i);
        int64_t expected = stepBytes[i % 4] + (grown != growth.end() ? grown->second * 344 : 0);
        EXPECT_EQ(track->Add(Dent(0.0f, 0.1f, points[i % 4])), expected);
        EXPECT_EQ(track->Current()->Count, i + 1);
    }
    // A count out of range books what the copy keeps.
    VehicleDeformationOperation wild = Dent(0.0f, 0.1f, 8);
    // A count of -3 is booked as 0 points and 40 as MaxPoints. These are the 18th and 19th steps,
    // which still fit in the 32 slots, so no growth is added.
    wild.Count = -3;
    EXPECT_EQ(track->Add(wild), 32);
    wild.Count = 40;
    EXPECT_EQ(track->Add(wild), VehicleDeformationOperation::MaxPoints * 24 + 80);
    EXPECT_EQ(track->Operations().back().Count, VehicleDeformationOperation::MaxPoints);
}

TEST(ReplayGeometryTest, EveryStepMakesAStateTheTrackKeepsAlive) {
    auto track = Tavik_ReplayGeometry::Create(Panel());
    // Held as a raw pointer so that the test does not keep the state alive itself; the track has
    // to.
    const Tavik_ReplayGeometry::State* before = track->Current().get();
    VehicleDeformationOperation op = Dent(0.0f, 0.1f);
    track->Add(op);
    // The step is a copy: the damage code may reuse its operation.
    op.Points[0] = Vector3(9.0f);
    const Tavik_ReplayGeometry::State* after = track->Current().get();
    track->Add(Dent(0.3f, 0.1f));
    ASSERT_NE(before, after);
    EXPECT_EQ(track->Operations()[0].Points[0], Vector3(1.0f, 0.0f, 0.0f));
    // Samples hold raw pointers to earlier states; those stay valid and give a shared identity.
    EXPECT_EQ(before->Count, 0);
    EXPECT_EQ(after->Count, 1);
    std::shared_ptr<const Tavik_ReplayGeometry::State> identity = after->shared_from_this();
    EXPECT_EQ(identity.get(), after);
    // The state points back to its track weakly. The track owns its states, so a shared pointer
    // here would keep both alive for ever.
    EXPECT_EQ(identity->Track.lock(), track);
}

TEST(ReplayGeometryTest, PlayerAppliesForwardAndRestartsFromTheBaselineWhenGoingBack) {
    for (bool normals : {false, true}) {
        SCOPED_TRACE(normals ? "shown mesh" : "collider mesh");
        auto track = DentedTrack(normals);
        Tavik_ReplayGeometry::Player player(track);
        ASSERT_NE(player.Mesh, nullptr);
        EXPECT_NE(player.Mesh, track->Baseline) << "a copy of its own";
        EXPECT_EQ(player.Mesh->name, "Replay deformation");
        EXPECT_TRUE(player.Mesh->IsDynamic());

        std::shared_ptr<ob::Mesh> mesh = player.Apply(3);
        ASSERT_EQ(mesh, player.Mesh);
        EXPECT_EQ(mesh->vertices, Applied(*track, 3));
        EXPECT_NE(mesh->vertices, track->Baseline->vertices);
        // Recalculating on a copy gives the bounds and normals that belong to the moved vertices,
        // without touching the player's mesh.
        ob::Mesh expected = *mesh;
        expected.RecalculateBounds();
        EXPECT_EQ(mesh->bounds, expected.bounds);
        if (normals) {
            expected.RecalculateNormals();
            EXPECT_EQ(mesh->normals, expected.normals);
        } else {
            // A collider mesh moves its vertices but keeps the baseline's normals.
            EXPECT_EQ(mesh->normals, track->Baseline->normals);
        }

        // Going from 3 steps back to 1 cannot undo dents, so the player has to start from the
        // baseline again. A leftover of steps 2 and 3 would show in the vertices.
        mesh = player.Apply(1);
        EXPECT_EQ(player.Applied(), 1);
        EXPECT_EQ(mesh->vertices, Applied(*track, 1));
        const uint64_t version = mesh->Version();
        EXPECT_EQ(player.Apply(1), mesh);
        EXPECT_EQ(mesh->Version(), version) << "the same count does no work";

        // A player that went straight to step 1 must agree with the one that came back to it.
        Tavik_ReplayGeometry::Player fresh(track);
        EXPECT_EQ(fresh.Apply(1)->vertices, mesh->vertices);
        EXPECT_EQ(player.Apply(0)->vertices, track->Baseline->vertices);
        EXPECT_EQ(player.Apply(99)->vertices, Applied(*track, 3)) << "clamped to the steps there are";
    }
}

TEST(ReplayGeometryTest, DisposeFreesTheMeshOnce) {
    auto track = DentedTrack(false);
    Tavik_ReplayGeometry::Player player(track);
    // A weak pointer leaves the player as the owner, so expiry proves that Dispose let the mesh
    // go. Calling it again does no harm, and Apply then returns null.
    std::weak_ptr<ob::Mesh> mesh = player.Mesh;
    player.Dispose();
    EXPECT_TRUE(mesh.expired());
    EXPECT_EQ(player.Mesh, nullptr);
    player.Dispose();
    EXPECT_EQ(player.Apply(2), nullptr);
}

// A real Sedan driven into the test world's wall and then repaired: every recorded deformation
// step of every damage mesh, replayed on the undented baseline, gives the live mesh.
class ReplayGeometryCarTest : public ::testing::Test {
protected:
    static constexpr float Step = 0.015f;
    ob::Engine engine;
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;
    Tavik_CarDamage* damage = nullptr;
    std::shared_ptr<Tavik_ReplayData> recording;
    // Keyed by the live mesh. The shared pointer keeps that mesh alive for the comparison even if
    // its part lets go of it.
    std::map<std::shared_ptr<ob::Mesh>, std::shared_ptr<Tavik_ReplayGeometry>> tracks;

    void SetUp() override {
        ResetVehicleState();
        Tavik_ReplayData::ResetRetention();
        RegisterDamageComponents();
        world = TestWorld::Build();
        // Places the car 4 m in front of the wall and, as subtracting -0.7 adds it, 0.7 m up.
        car = CarTemplates::Spawn("Sedan", world.wallFace - Vector3(0.0f, -0.7f, 4.0f));
        ASSERT_NE(car, nullptr);
        damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
        recording = Tavik_ReplayData::Create();
    }
    void TearDown() override {
        // The recording is still null if an assertion ended SetUp early.
        if (recording != nullptr) {
            recording->Release();
        }
        Tavik_ReplayData::ResetRetention();
    }
    // What the car track does with a step: the first one of a mesh copies it as the baseline.
    void Record(const std::shared_ptr<ob::Mesh>& mesh, const std::vector<Vector3>& original,
                const VehicleDeformationOperation& op, bool normals) {
        // Looking up an unknown mesh inserts a null track, and the reference lets the branch below
        // fill that same entry.
        std::shared_ptr<Tavik_ReplayGeometry>& track = tracks[mesh];
        if (track == nullptr) {
            // The copy must be taken before the first step moves the mesh, or that dent would be
            // applied twice in the replay. The test checks this by comparing the baseline with the
            // original vertices.
            std::shared_ptr<ob::Mesh> baseline =
                recording->CaptureMesh(mesh, ReplayCarView(car).GetReplayMeshRevision(mesh), car);
            track = Tavik_ReplayGeometry::Create(baseline, original, normals);
        }
        track->Add(op);
    }
    // Gives the largest distance between vertices of equal index, or 0 for empty input. Extra
    // vertices in the longer list are ignored, so equal sizes need a check of their own.
    static float Farthest(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
        float farthest = 0.0f;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            farthest = std::max(farthest, glm::length(a[i] - b[i]));
        }
        return farthest;
    }
};

TEST_F(ReplayGeometryCarTest, ReplayedStepsOfAWallHitAndARepairGiveTheLiveMesh) {
    // The scoped connection ends with the test body, so the callback cannot outlive the fixture it
    // captures.
    auto connection = damage->meshes->ReplayDeformed.ConnectScoped(
        [this](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<Vector3>& original,
               const VehicleDeformationOperation& op, bool normals) { Record(mesh, original, op, normals); });
    engine.Tick(Step);
    // Two hits, so that the second dents meshes the first one already moved.
    for (float speed : {15.0f, 12.0f}) {
        const float before = car->allDamage;
        // The first run starts where the car was spawned. The second has damage already, so the
        // car is set 3 m back from where it came to rest to get a new run-up.
        car->rigid->SetPosition(car->rigid->GetPosition() - Vector3(0.0f, 0.0f, before > 0.0f ? 3.0f : 0.0f));
        car->rigid->SetVelocity({0.0f, 0.0f, speed});
        // Stops at the first new damage, or after 100 steps, which are 1.5 s. At 12 m/s that would
        // cover 18 m, far more than the run-up.
        for (int i = 0; i < 100 && car->allDamage == before; ++i) {
            engine.Tick(Step);
        }
        ASSERT_GT(car->allDamage, before) << "the wall dented the car";
        // Another 0.3 s lets the rest of the impact be recorded before the meshes are compared.
        for (int i = 0; i < 20; ++i) {
            engine.Tick(Step);
        }
    }
    ASSERT_FALSE(tracks.empty());

    int dented = 0;
    for (const auto& [mesh, track] : tracks) {
        ASSERT_EQ(track->Baseline->vertices, track->Original()) << mesh->name << ": the baseline is undented";
        Tavik_ReplayGeometry::Player player(track);
        const int32_t steps = track->Current()->Count;
        EXPECT_LE(Farthest(player.Apply(steps)->vertices, mesh->vertices), 1e-5f) << mesh->name;
        ASSERT_EQ(player.Mesh->vertices.size(), mesh->vertices.size());
        // A mesh that never moved would match its replay too, so at least one has to be more than
        // 1 cm from its original shape.
        dented += Farthest(mesh->vertices, track->Original()) > 0.01f ? 1 : 0;
    }
    EXPECT_GT(dented, 0);

    // The flag is picked up by the next tick. The repair is recorded as one more step, marked
    // Reset, at the end of a mesh's list.
    car->repairNow = true;
    engine.Tick(Step);
    int repaired = 0;
    for (const auto& [mesh, track] : tracks) {
        if (!track->Operations().back().Reset) {
            continue; // a part that came off stays as it came off
        }
        ++repaired;
        Tavik_ReplayGeometry::Player player(track);
        // This refers to the vertices of the player's own mesh, so the Apply one step back must
        // come after both comparisons. The repair has to match exactly, with no tolerance.
        const std::vector<Vector3>& shown = player.Apply(track->Current()->Count)->vertices;
        EXPECT_EQ(shown, track->Original()) << mesh->name;
        EXPECT_EQ(shown, mesh->vertices) << mesh->name;
        // Scrubbing back into the crash shows the dent again.
        EXPECT_GT(Farthest(player.Apply(track->Current()->Count - 1)->vertices, track->Original()), 0.0f);
    }
    // Without this the loop could pass by skipping each track.
    EXPECT_GT(repaired, 0);
}

} // namespace
