/*
 * Checks the store's bookkeeping: how many bytes a recording books, which storage they are charged
 * to, and when meshes and materials are copied again. Bytes count toward the recording and a
 * global total, and those booked through ReserveMemory, AddMerged and AddDeformationStep while a
 * UseStorage scope is open also go to its CaptureStorage. Copies are shared until the source
 * really changes, and change notices only tell the store to look again. The remaining tests cover
 * turning old arrays into a recording and choosing which objects get a mannequin track. Global
 * totals are compared with a baseline, so bytes already booked do not matter.
 */
#include "ReplayStoreTestSupport.h"

#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayOccupant.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using replay_test::StoreFixture;

// Passed to Buffer as its test for equality. AddMerged can then fold a repeated value into the
// previous entry instead of using a new slot.
bool SameValue(const int& stored, const int& value) { return stored == value; }

// An occupant that names no seat car. Having the component is enough to mark its object as a
// dummy.
class StandingDummy : public ob::Component, public IReplayOccupant {
    OB_COMPONENT(StandingDummy)
    StandingDummy() = default;
    StandingDummy(const StandingDummy& other) = default;
};

TEST(ReplayMemoryTest, BookingsFollowTheSampleCounts) {
    struct Case {
        int samples;
        int64_t carBytes;
        // Capacity × 184 of a merging track fed distinct samples, and fed one repeated sample.
        int64_t distinctBytes;
        int64_t repeatedBytes;
    };
    // Car tracks grow by 128 samples (26624 bytes) at a time. Merging buffers start with 8 slots
    // and then add 128: 9 samples need 8 + 128 = 136 slots, 137 need 264, and 1000 need 8 + 8 ×
    // 128 = 1032. A repeated value stays in one slot, so its first 8 slots last for any row here.
    const std::vector<Case> cases = {
        {0, 0, 0, 0},
        {1, 26624, 8 * 184, 8 * 184},
        {8, 26624, 8 * 184, 8 * 184},
        {9, 26624, 136 * 184, 8 * 184},
        {128, 26624, 136 * 184, 8 * 184},
        {129, 2 * 26624, 136 * 184, 8 * 184},
        {137, 2 * 26624, 264 * 184, 8 * 184},
        {1000, 8 * 26624, 1032 * 184, 8 * 184},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.samples);
        StoreFixture fixture;
        const int64_t baseline = Tavik_ReplayData::TotalTrackedMemoryBytes();
        auto cars = Tavik_ReplayData::Create();
        cars->AddVehicle(fixture.MakeCar("car").recorder);
        for (int i = 0; i < test.samples; ++i) {
            cars->Capture(0.015f * float(i));
        }
        EXPECT_EQ(cars->MemoryBytes(), test.carBytes);
        // The same bytes are charged to the car's own storage, which is what lets a single track
        // be dropped with an exact refund.
        EXPECT_EQ(cars->Vehicles[0]->Storage.ManagedBytes, test.carBytes);

        auto parts = Tavik_ReplayData::Create();
        Tavik_ReplayData::Buffer<int> distinct(8, &SameValue);
        Tavik_ReplayData::Buffer<int> repeated(8, &SameValue);
        for (int i = 0; i < test.samples; ++i) {
            // Each distinct value needs its own slot, while the repeated zero below merges with
            // the one before it.
            parts->AddMerged(distinct, i, Tavik_ReplayBooking::PartSlotBytes);
            parts->AddMerged(repeated, 0, Tavik_ReplayBooking::PartSlotBytes);
        }
        EXPECT_EQ(parts->MemoryBytes(), test.distinctBytes + test.repeatedBytes);
        EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes() - baseline,
                  test.carBytes + test.distinctBytes + test.repeatedBytes);
        // Releasing both recordings must refund exactly what was booked, whatever the sample
        // count.
        cars->Release();
        parts->Release();
        EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), baseline);
    }
}

TEST(ReplayMemoryTest, EventBookingUnits) {
    struct Case {
        const char* name;
        int64_t bytes;
        int64_t expected;
    };
    // ListAppendBytes takes the count before the append and books just the slots added by growth.
    // The fifth entry takes the list from 4 to 8 slots, so 4 × 72 = 288 bytes are new; an append
    // that still fits books zero.
    const std::vector<Case> cases = {
        {"first crash sound opens 4 slots", Tavik_ReplayBooking::ListAppendBytes(0, 24), 96},
        {"second to fourth book nothing", Tavik_ReplayBooking::ListAppendBytes(3, 24), 0},
        {"fifth doubles to 8", Tavik_ReplayBooking::ListAppendBytes(4, 72), 4 * 72},
        {"ninth doubles to 16", Tavik_ReplayBooking::ListAppendBytes(8, 344), 8 * 344},
        {"spark seeds", Tavik_ReplayBooking::SparkSeedBytes(3), 36},
        {"material list", Tavik_ReplayBooking::MaterialListBytes(2), 40},
        {"wheel paint", Tavik_ReplayBooking::WheelPaintBytes(3), 164},
        {"skidmark surface", Tavik_ReplayBooking::SkidmarkSurfaceBytes(2), 216},
        {"skidmark reset list", Tavik_ReplayBooking::SkidmarkResetListBytes(4), 160},
        {"deformation step without contacts", Tavik_ReplayBooking::DeformationStepBytes(0), 32},
        {"deformation step with contacts", Tavik_ReplayBooking::DeformationStepBytes(5), 200},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.bytes, test.expected) << test.name;
    }
}

TEST(ReplayMemoryTest, BookingsBeyond2GiBStayExact) {
    StoreFixture fixture;
    const int64_t baseline = Tavik_ReplayData::TotalTrackedMemoryBytes();
    // The shift is done on a 64-bit value so that products such as 24 * gib do not overflow in the
    // test itself.
    const int64_t gib = int64_t(1) << 30;
    auto data = Tavik_ReplayData::Create();
    Tavik_ReplayData::CaptureStorage storage;
    Tavik_ReplayData::Buffer<int> buffer(8, &SameValue);
    {
        auto scope = data->UseStorage(storage);
        // Each half of 1.5 GiB fits a signed 32-bit integer but their sum does not, so this
        // catches a total kept too narrow.
        data->ReserveMemory(3 * gib / 2);
        data->ReserveMemory(3 * gib / 2);
        // The first value opens 8 slots of 3 GiB each, which books 24 GiB in one go and catches a
        // narrow product.
        data->AddMerged(buffer, 1, 3 * gib);
        data->AddDeformationStep(5 * gib);
    }
    EXPECT_EQ(data->MemoryBytes(), 3 * gib + 24 * gib + 5 * gib);
    EXPECT_EQ(storage.ManagedBytes, 32 * gib);
    // Deformation bytes are a share of ManagedBytes, not an addition to it: 3 + 24 + 5 = 32 GiB,
    // of which 5 are deformation.
    EXPECT_EQ(storage.DeformationBytes, 5 * gib);
    EXPECT_EQ(data->GetDiagnostics().DeformationBytes, 5 * gib);
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes() - baseline, 32 * gib);
    // Called after the scope has closed, so the storage being removed is no longer the current
    // one. All 32 GiB have to come off both totals.
    data->RemoveStorage(storage);
    EXPECT_EQ(data->MemoryBytes(), 0);
    EXPECT_EQ(data->GetDiagnostics().DeformationOperations, 0);
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), baseline);
}

TEST(ReplayMemoryTest, StorageScopesNestAndRestoreOnEveryExit) {
    StoreFixture fixture;
    auto data = Tavik_ReplayData::Create();
    Tavik_ReplayData::CaptureStorage outer, inner;
    {
        auto a = data->UseStorage(outer);
        {
            // While this inner scope is open the 10 bytes go to inner alone; nothing is passed up
            // to outer.
            auto b = data->UseStorage(inner);
            data->ReserveMemory(10);
        }
        data->ReserveMemory(5);
        try {
            // The throw unwinds this scope, and its destructor has to make outer current again. If
            // it did not, the byte reserved after the catch would land in inner.
            auto c = data->UseStorage(inner);
            throw std::runtime_error("capture failed");
        } catch (const std::runtime_error&) {
        }
        data->ReserveMemory(1);
        data->AddResource(replay_test::MakeMesh("copy"), 1000);
    }
    // With no scope open, bytes count for the recording alone.
    data->ReserveMemory(100);
    EXPECT_EQ(data->CurrentStorage(), nullptr);
    EXPECT_EQ(outer.ManagedBytes, 6) << "resource bytes never count into a storage";
    EXPECT_EQ(outer.Resources.size(), 1u);
    EXPECT_EQ(inner.ManagedBytes, 10);
    // Everything adds up here: 10 in inner, 5 + 1 in outer, 1000 for the resource and 100 outside
    // any scope.
    EXPECT_EQ(data->MemoryBytes(), 1116);
}

TEST(ReplaySnapshotTest, MeshCopiesPerRevisionAndPerRecording) {
    StoreFixture fixture;
    auto carA = fixture.MakeCar("car A");
    auto carB = fixture.MakeCar("car B");
    auto asset = replay_test::MakeMesh("hatchback");
    auto cloneA = replay_test::MakeMesh("hatchback damage");
    auto cloneB = replay_test::MakeMesh("hatchback damage");
    // Each car maps its private clone back to the shared asset. This mapping is what lets two
    // undamaged clones end up with one copy.
    carA.car->assetOf[cloneA.get()] = asset;
    carB.car->assetOf[cloneB.get()] = asset;
    auto first = Tavik_ReplayData::Create();
    auto second = Tavik_ReplayData::Create();
    // Copies are taken inside a track's storage scope, as the car capture takes them.
    Tavik_ReplayData::CaptureStorage firstTrack, secondTrack;
    // The scopes belong to different recordings, so both can be open at once. They are declared
    // after their storages and therefore close before those are destroyed.
    auto firstScope = first->UseStorage(firstTrack);
    auto secondScope = second->UseStorage(secondTrack);

    auto copy = first->CaptureMesh(cloneA, 0, carA.car);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, "hatchback (recorded)");
    EXPECT_EQ(first->CaptureMesh(cloneA, 0, carA.car), copy) << "same revision, same copy";
    EXPECT_EQ(first->CaptureMesh(cloneB, 0, carB.car), copy) << "undamaged cars share the asset's copy";
    EXPECT_NE(second->CaptureMesh(cloneA, 0, carA.car), copy) << "each recording makes its own";
    std::weak_ptr<ob::Mesh> old = copy;
    // Dropping the test's reference leaves the recording as the owner that must keep the old
    // revision alive.
    copy.reset();
    // Revision 1 means the clone now differs from its asset, so it gets a copy of its own.
    auto changed = first->CaptureMesh(cloneA, 1, carA.car);
    EXPECT_NE(changed, old.lock());
    EXPECT_FALSE(old.expired()) << "earlier samples still show the old copy";
    // One copy for the asset at revision 0, shared by both clones, and one for clone A at revision
    // 1.
    EXPECT_EQ(first->GetDiagnostics().MeshSnapshots, 2);
    EXPECT_NE(first->CaptureMesh(cloneA, 1, nullptr), changed) << "without its car a clone is copied as itself";
    EXPECT_EQ(first->CaptureMesh(nullptr, 0, carA.car), nullptr);

    auto deformed = replay_test::MakeMesh("door");
    auto baseline = std::make_shared<ob::Mesh>(*deformed);
    first->AddResource(baseline, 10);
    // From here on the mesh's shape is described by a baseline plus recorded steps, so CaptureMesh
    // returns the baseline whatever revision is passed.
    first->SetGeometryTrack(deformed, Tavik_ReplayGeometry::Create(baseline));
    EXPECT_EQ(first->CaptureMesh(deformed, 7, carA.car), baseline) << "a deformed mesh shows its baseline";
    // Capturing the mesh must not add a step to its geometry track.
    EXPECT_EQ(first->GetGeometry(deformed)->Count, 0);
}

TEST(ReplaySnapshotTest, MaterialCopiesFollowRealChanges) {
    StoreFixture fixture;
    auto rig = fixture.MakeCar("car");
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(rig.recorder);
    ob::GameObject* body = ob::GameObject::Create("body", rig.car->GetTransform());
    body->AddComponent<ob::MeshFilter>()->SetSharedMesh(replay_test::MakeMesh("body"));
    auto* renderer = body->AddComponent<ob::MeshRenderer>();
    Tavik_ReplayData::Visual* visual = data->Vehicles[0]->AddVisual(renderer, renderer);
    ASSERT_NE(visual, nullptr);
    EXPECT_TRUE(Tavik_ReplayData::IsRetained(renderer->GetGameObject()));
    auto paint = std::make_shared<ob::Material>("Standard");
    paint->SetMainColor({1, 0, 0, 1});
    // Copies are taken inside the car track's storage scope, as its renderer capture takes them.
    auto scope = data->UseStorage(data->Vehicles[0]->Storage);

    auto copy = data->CaptureMaterial(paint);
    // The test registers the visual as a user of the paint's snapshot itself, so the notice below
    // has a visual to mark dirty.
    data->FindMaterialSnapshot(paint)->Users.insert(visual);
    visual->MaterialsDirty = false;
    EXPECT_TRUE(Tavik_ReplayData::IsMaterialSnapshotCurrent(paint, copy));
    // Reference value for the next step: looking again at an unchanged material must book nothing.
    const int64_t booked = data->MemoryBytes();

    Tavik_ReplayData::NotifyMaterialChanged(paint);
    EXPECT_TRUE(visual->MaterialsDirty);
    EXPECT_FALSE(Tavik_ReplayData::IsMaterialSnapshotCurrent(paint, copy));
    // A notice only puts the snapshot in doubt. The capture compares it with the live material,
    // finds them equal, returns the same copy and makes it current again.
    EXPECT_EQ(data->CaptureMaterial(paint), copy) << "marked dirty, but nothing changed";
    EXPECT_EQ(data->MemoryBytes(), booked);
    EXPECT_TRUE(Tavik_ReplayData::IsMaterialSnapshotCurrent(paint, copy));

    // This time the paint really differs, so a second copy is made and booked, and samples that
    // refer to the first keep showing red.
    paint->SetMainColor({0, 0, 1, 1});
    Tavik_ReplayData::NotifyMaterialsChanged(renderer, {paint});
    auto repainted = data->CaptureMaterial(paint);
    EXPECT_NE(repainted, copy);
    EXPECT_EQ(repainted->GetMainColor(), (ob::Color{0, 0, 1, 1}));
    EXPECT_EQ(copy->GetMainColor(), (ob::Color{1, 0, 0, 1})) << "the old copy keeps the old paint";
    EXPECT_EQ(data->GetDiagnostics().MaterialSnapshots, 2);
    EXPECT_GT(data->MemoryBytes(), booked);

    data->Seal();
    // Cleared by hand so that a flag set after Seal could come only from the two notices that
    // follow.
    visual->MaterialsDirty = false;
    Tavik_ReplayData::NotifyMaterialChanged(paint);
    Tavik_ReplayData::NotifyMaterialAssignment(renderer);
    EXPECT_FALSE(visual->MaterialsDirty) << "a sealed recording only marks its snapshots";
    EXPECT_FALSE(Tavik_ReplayData::IsMaterialSnapshotCurrent(paint, repainted));
    // Both notices must accept null and simply return.
    Tavik_ReplayData::NotifyMaterialChanged(nullptr);
    Tavik_ReplayData::NotifyMaterialAssignment(nullptr);
}

TEST(ReplayStoreTest, LegacyArraysBecomeAOneCarRecording) {
    StoreFixture fixture;
    auto rig = fixture.MakeCar("car");
    Tavik_RecorderRecords::Recorded recorded;
    // The old arrays hold time steps, not absolute times. The first step (0.5) is ignored because
    // frame 0 starts at zero, and the zero step is raised to 0.0001 so that times keep rising: 0,
    // 0.02, 0.0201, 0.0501.
    for (float step : {0.5f, 0.02f, 0.0f, 0.03f}) {
        Tavik_RecorderRecords::PlayerInput input;
        input.time = step;
        recorded.inputs.push_back(input);
        // Each step value doubles as a marker in position and velocity, so a frame built from the
        // wrong row would be noticed.
        recorded.transforms.emplace_back(ob::Vector3(step, 0, 0), ob::Quat::Identity());
        recorded.rigids.emplace_back(ob::Vector3(0, 0, step), ob::Vector3(0.0f));
    }
    auto data = Tavik_ReplayData::FromLegacy(recorded, rig.recorder);
    ASSERT_NE(data, nullptr);
    const auto& frames = data->Vehicles.at(0)->Frames;
    ASSERT_EQ(frames.Count(), 4);
    const float expected[] = {0.0f, 0.02f, 0.0201f, 0.0501f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(frames.Item(i).Time, expected[i]);
        EXPECT_EQ(frames.Item(i).Pose.position.x, recorded.transforms[size_t(i)].position.x);
        EXPECT_EQ(frames.Item(i).Motion.velocity.z, recorded.rigids[size_t(i)].velocity.z);
        EXPECT_TRUE(frames.Item(i).Active);
        EXPECT_FALSE(frames.Item(i).HasDamageBoundary);
    }
    // The duration is the time of the last frame.
    EXPECT_FLOAT_EQ(data->Duration(), 0.0501f);
    EXPECT_TRUE(data->HasFrames());
    EXPECT_FALSE(data->CapturePhysicsPose);

    rig.recorder->car = nullptr;
    EXPECT_EQ(Tavik_ReplayData::FromLegacy(recorded, rig.recorder), nullptr) << "no car, no recording";
}

TEST(ReplayStoreTest, MannequinTracksForSkinnedDummiesOnly) {
    struct Case {
        const char* name;
        bool skinned;
        bool occupant;
        int bodies;
        bool accepted;
    };
    // A skinned renderer is required in every case. Beyond that, either an occupant component or
    // at least two rigid bodies will do, which is why one body alone is refused.
    const std::vector<Case> cases = {
        {"a dummy", true, true, 0, true},
        {"a ragdoll without a dummy component", true, false, 2, true},
        {"one body is not a ragdoll", true, false, 1, false},
        {"no skinned renderer", false, true, 3, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        StoreFixture fixture;
        auto data = Tavik_ReplayData::Create();
        ob::GameObject* root = ob::GameObject::Create("dummy");
        ob::GameObject* hips = ob::GameObject::Create("hips", root->GetTransform());
        if (test.skinned) {
            ob::GameObject* skin = ob::GameObject::Create("skin", root->GetTransform());
            // The skin is hidden, so the search for a skinned renderer has to include inactive
            // children.
            skin->SetActive(false);
            skin->AddComponent<ob::SkinnedMeshRenderer>();
        }
        if (test.occupant) {
            root->AddComponent<StandingDummy>();
        }
        for (int i = 0; i < test.bodies; ++i) {
            ob::GameObject::Create("bone", hips->GetTransform())->AddComponent<ob::Rigidbody>();
        }
        data->AddMannequin(root, true);
        ASSERT_EQ(data->Mannequins.size(), test.accepted ? 1u : 0u);
        EXPECT_EQ(Tavik_ReplayData::IsRetained(root), test.accepted);
        // A mannequin track books 192 bytes plus 64 per body: 192 for the plain dummy and 2 × 64 +
        // 192 = 320 for the ragdoll. A refused object books nothing and is not leased.
        EXPECT_EQ(data->MemoryBytes(), test.accepted ? int64_t(test.bodies) * 64 + 192 : 0);
        // Adding the same root again, or the hips beneath it, must change nothing, or one dummy
        // would be recorded twice.
        data->AddMannequin(root, false);
        data->AddMannequin(hips, false);
        EXPECT_EQ(data->Mannequins.size(), test.accepted ? 1u : 0u) << "once per dummy, none for its bones";
    }
}

} // namespace
