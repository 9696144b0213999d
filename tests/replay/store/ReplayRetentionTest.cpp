/*
 * Checks what keeps a game object or a copied resource alive while recordings exist. A recording
 * leases objects through RetainObject; a destroy request for a leased object is queued, and the
 * object goes at the end of the frame in which its last lease is given back. What is leased,
 * copied or booked inside a UseStorage scope belongs to that track and goes with ForgetVehicle,
 * while the rest waits for the recording's last Release. The tests watch through ob::Ref and
 * weak_ptr, which keep nothing alive themselves, and call Tick to reach the end of a frame.
 */
#include "ReplayStoreTestSupport.h"

#include "platform/core/Transform.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayOccupant.h"
#include "replay/store/ReplayResourceMeasure.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using replay_test::StoreFixture;

// Length of one engine tick in seconds. A single tick is enough to carry out the destroys that are
// due.
constexpr double Frame = 0.015;

// An occupant that names the car it sits in. ForgetVehicle has to drop the mannequin track of such
// an occupant together with that car.
class SeatedOccupant : public ob::Component, public IReplayOccupant {
    OB_COMPONENT(SeatedOccupant)
    SeatedOccupant() = default;
    SeatedOccupant(const SeatedOccupant& other) = default;
    ob::Ref<ob::Component> seatCar;
    ob::Component* GetSeatCar() const override { return seatCar.Get(); }
};

TEST(ReplayRetentionTest, LeasedObjectIsDestroyedAtTheEndOfTheFrameOfTheLastRelease) {
    // With one recording the loop over the earlier holders runs zero times; with two it runs once
    // and proves that a remaining lease still holds the object back.
    for (int recordings : {1, 2}) {
        SCOPED_TRACE(recordings);
        StoreFixture fixture;
        ob::GameObject* part = ob::GameObject::Create("door");
        ob::Ref<ob::GameObject> alive(part);
        EXPECT_FALSE(Tavik_ReplayData::IsRetained(part));
        std::vector<std::shared_ptr<Tavik_ReplayData>> held;
        for (int i = 0; i < recordings; ++i) {
            held.push_back(Tavik_ReplayData::Create());
            held.back()->RetainObject(part);
            // The second call must not add a second lease: one Release per recording has to be
            // enough to free the part.
            held.back()->RetainObject(part);
        }
        ASSERT_TRUE(Tavik_ReplayData::IsRetained(part));
        part->SetActive(false);
        // The part is still leased here, so this queues the destroy instead of carrying it out.
        Tavik_ReplayData::DestroyWhenReleased(part);
        for (int i = 0; i + 1 < recordings; ++i) {
            held[static_cast<size_t>(i)]->Release();
            fixture.engine.Tick(Frame);
            EXPECT_TRUE(alive);
            EXPECT_TRUE(Tavik_ReplayData::IsRetained(part));
        }
        // The last lease goes here, so IsRetained turns false at once, while the object itself
        // stays valid until the tick ends.
        held.back()->Release();
        EXPECT_FALSE(Tavik_ReplayData::IsRetained(part));
        EXPECT_TRUE(alive) << "destroyed before the end of the frame";
        fixture.engine.Tick(Frame);
        EXPECT_FALSE(alive);
    }
}

TEST(ReplayRetentionTest, QueueingAndCancelling) {
    StoreFixture fixture;
    auto data = Tavik_ReplayData::Create();
    ob::GameObject* revived = ob::GameObject::Create("revived part");
    ob::GameObject* kept = ob::GameObject::Create("part never queued");
    ob::GameObject* loose = ob::GameObject::Create("unleased debris");
    // The refs turn false once their object is destroyed, so the test can ask about it without
    // touching a dangling pointer.
    ob::Ref<ob::GameObject> revivedRef(revived), keptRef(kept), looseRef(loose);
    data->RetainObject(revived);
    data->RetainObject(kept);
    Tavik_ReplayData::DestroyWhenReleased(revived);
    // Cancelling takes the part off the destroy queue but leaves its lease alone. These are
    // separate states, and both are checked below.
    Tavik_ReplayData::CancelDeferredDestroy(revived);
    EXPECT_FALSE(Tavik_ReplayData::IsDestroyDeferred(revived));
    EXPECT_TRUE(Tavik_ReplayData::IsRetained(revived)) << "a cancelled object stays leased";

    // Nothing leases it, so waiting for a release would keep it for ever.
    Tavik_ReplayData::DestroyWhenReleased(loose);
    // Gives back both leases. Neither leased part is queued at this point, so the tick destroys
    // just the loose one.
    data->Release();
    fixture.engine.Tick(Frame);
    EXPECT_TRUE(revivedRef);
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(looseRef);
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(revived));
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(kept));
}

TEST(ReplayRetentionTest, DestroyOfALeasedObjectIsTurnedIntoADeferredOne) {
    StoreFixture fixture;
    auto data = Tavik_ReplayData::Create();
    ob::GameObject* part = ob::GameObject::Create("bumper");
    ob::GameObject* other = ob::GameObject::Create("cone");
    ob::Ref<ob::GameObject> partRef(part);
    data->RetainObject(part);
    // False means the caller may go on with the destroy, and the object must be left untouched,
    // still active.
    EXPECT_FALSE(Tavik_ReplayData::InterceptDestroy(*other));
    EXPECT_TRUE(other->ActiveSelf());
    // True means the request was taken over: the object is hidden and queued, and the caller must
    // not destroy it. Releasing the lease later finishes the job without a second destroy call.
    ASSERT_TRUE(Tavik_ReplayData::InterceptDestroy(*part));
    EXPECT_FALSE(part->ActiveSelf()) << "a kept object is hidden until it goes";
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(part));
    data->Release();
    fixture.engine.Tick(Frame);
    EXPECT_FALSE(partRef);
}

// The veto as the game installs it at start-up, taken away again however the test ends.
struct GameDestroyVeto {
    GameDestroyVeto() { ob::SetDestroyVeto(&Tavik_ReplayData::InterceptDestroy); }
    ~GameDestroyVeto() { ob::SetDestroyVeto(nullptr); }
    // Copying is ruled out because the destructor of a copy would clear the global veto while the
    // first holder still relies on it.
    GameDestroyVeto(const GameDestroyVeto&) = delete;
    GameDestroyVeto& operator=(const GameDestroyVeto&) = delete;
};

TEST(ReplayRetentionTest, EveryDestroyPathSparesALeasedObject) {
    StoreFixture fixture;
    // Declared after the fixture, so by reverse order of destruction the veto is removed before
    // the fixture is torn down.
    GameDestroyVeto veto;
    auto data = Tavik_ReplayData::Create();
    ob::GameObject* car = ob::GameObject::Create("car");
    // The car itself is not leased, but its child is. Destroying the car would normally take the
    // door along, so the door has to be detached first.
    ob::GameObject* door = ob::GameObject::Create("door", car->GetTransform());
    ob::GameObject* hood = ob::GameObject::Create("hood");
    // A position away from the origin shows whether detaching keeps the world position; a reset to
    // zero would go unnoticed otherwise.
    door->GetTransform()->SetPosition({1, 2, 3});
    ob::Ref<ob::GameObject> carRef(car), doorRef(door), hoodRef(hood);
    data->RetainObject(door);
    data->RetainObject(hood);

    ob::Destroy(car);
    // The immediate form has to respect the lease as well, not just the one that waits for the end
    // of the frame.
    ob::DestroyImmediate(hood);
    fixture.engine.Tick(Frame);
    EXPECT_FALSE(carRef);
    ASSERT_TRUE(doorRef) << "a leased child outlives its parent";
    EXPECT_EQ(door->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(door->GetTransform()->GetPosition(), ob::Vector3(1, 2, 3));
    EXPECT_FALSE(door->ActiveSelf());
    ASSERT_TRUE(hoodRef);

    // No new destroy call is needed: the vetoed requests left both parts queued, so giving back
    // the leases lets the next tick destroy them.
    data->Release();
    fixture.engine.Tick(Frame);
    EXPECT_FALSE(doorRef);
    EXPECT_FALSE(hoodRef);
}

// Retaining a recording that was released to zero must not let it lease again: nothing would ever
// give that lease back, and the veto would keep the object for good.
TEST(ReplayRetentionTest, ARecordingReleasedToZeroAndRetainedAgainTakesNothing) {
    StoreFixture fixture;
    GameDestroyVeto veto;
    auto data = Tavik_ReplayData::Create();
    data->Release();
    // The count runs 1 on creation, 0 after Release and 1 again here. A positive count alone must
    // therefore not be taken as a sign that the recording can accept leases.
    data->Retain();
    ob::GameObject* part = ob::GameObject::Create("late part");
    ob::Ref<ob::GameObject> partRef(part);
    data->RetainObject(part);
    auto copy = replay_test::MakeMesh("late copy");
    std::weak_ptr<ob::Mesh> copyRef = copy;
    // Read before AddResource, so the refused 500 bytes would show up as a difference in the
    // global total.
    const int64_t total = Tavik_ReplayData::TotalTrackedMemoryBytes();
    data->AddResource(copy, 500);
    // Drops the test's own reference, so the copy can survive only if the recording kept one.
    copy.reset();
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(part));
    EXPECT_EQ(data->GetDiagnostics().RetainedObjects, 0);
    EXPECT_TRUE(copyRef.expired()) << "a released recording owns no copy";
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), total);

    ob::Destroy(part);
    fixture.engine.Tick(Frame);
    EXPECT_FALSE(partRef) << "the veto does not keep an object that nothing leases";
    data->Release();
    EXPECT_EQ(data->References(), 0);
}

// What a recording leases or depends on outside every track's storage scope belongs to the
// recording, not to a track: dropping any car leaves it, and only the last release gives it back.
// (Copies and templates are always owned inside a track's scope.)
TEST(ReplayRetentionTest, WhatARecordingHoldsOutsideItsTracksOutlivesEveryForgottenCar) {
    StoreFixture fixture;
    auto carA = fixture.MakeCar("car A");
    auto carB = fixture.MakeCar("car B");
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(carA.recorder);
    data->AddVehicle(carB.recorder);
    auto played = Tavik_ReplayData::Create();
    // Car B is a track of both recordings, so forgetting it also removes it from the played one.
    // That must not give back the reference which data holds on it.
    played->AddVehicle(carB.recorder);
    Tavik_ReplayData::Player player;
    player.recording = played;
    player.track = played->Vehicles[0];

    ob::GameObject* loosePart = ob::GameObject::Create("loose part");
    ob::Ref<ob::GameObject> loosePartRef(loosePart);
    // No storage scope is open for this call or the next, which is what makes the lease and the
    // playback reference belong to the recording.
    data->RetainObject(loosePart);
    data->RetainPlayback(player);
    ASSERT_EQ(played->References(), 2);
    // Both sums are read before the cars go, because the track storages disappear along with their
    // vehicles.
    const int64_t booked = data->MemoryBytes();
    const int64_t trackBytes = data->Vehicles[0]->Storage.ManagedBytes + data->Vehicles[1]->Storage.ManagedBytes;

    for (auto* car : {carA.car, carB.car}) {
        Tavik_ReplayData::ForgetVehicle(car);
        fixture.engine.Tick(Frame);
        EXPECT_TRUE(Tavik_ReplayData::IsRetained(loosePart)) << car->GetName();
        EXPECT_EQ(played->References(), 2) << car->GetName();
    }
    EXPECT_TRUE(data->Vehicles.empty());
    EXPECT_EQ(data->MemoryBytes(), booked - trackBytes);

    data->Release();
    fixture.engine.Tick(Frame);
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(loosePart));
    EXPECT_TRUE(loosePartRef) << "a lease given back never destroys an object nobody queued";
    EXPECT_EQ(played->References(), 1);
}

TEST(ReplayRetentionTest, ForgetVehicleDropsTheCarFromEveryLiveRecording) {
    StoreFixture fixture;
    auto carA = fixture.MakeCar("car A");
    auto carB = fixture.MakeCar("car B");
    auto bystander = fixture.MakeCar("car C");
    auto both = Tavik_ReplayData::Create();
    both->AddVehicle(carA.recorder);
    both->AddVehicle(carB.recorder);
    auto onlyB = Tavik_ReplayData::Create();
    onlyB->AddVehicle(carB.recorder);

    auto body = replay_test::MakeMesh("body", 40);
    auto spoiler = replay_test::MakeMesh("spoiler", 12);
    ob::GameObject* sharedPart = ob::GameObject::Create("shared part");
    ob::GameObject* partOfA = ob::GameObject::Create("part of A");
    ob::GameObject* dummy = ob::GameObject::Create("dummy");
    // The skinned renderer is needed for the dummy to be accepted as a mannequin.
    ob::GameObject::Create("skin", dummy->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
    dummy->AddComponent<SeatedOccupant>()->seatCar = carA.car;
    ob::Ref<ob::GameObject> partOfARef(partOfA);

    // Weak pointers let the test see whether the recordings alone keep the copies alive.
    std::weak_ptr<ob::Mesh> bodyCopy, spoilerCopy, otherBodyCopy;
    int64_t spoilerBytes = 0;
    {
        // Plays the part of car A's capture: the copies and leases taken while this scope is open
        // are charged to the first track.
        auto scope = both->UseStorage(both->Vehicles[0]->Storage);
        bodyCopy = both->CaptureMesh(body, 0, carA.car);
        spoilerCopy = both->CaptureMesh(spoiler, 0, carA.car);
        spoilerBytes = ReplayResourceMeasure::MeshBytes(*spoilerCopy.lock());
        both->RetainObject(sharedPart);
        both->RetainObject(partOfA);
    }
    {
        auto scope = both->UseStorage(both->Vehicles[1]->Storage);
        // Same mesh and revision in the same recording, so car B's track becomes a second user of
        // the existing copy. That is why the copy must outlive car A.
        EXPECT_EQ(both->CaptureMesh(body, 0, carB.car), bodyCopy.lock());
        // Leased by both tracks, so it stays leased when car A's track gives up its share.
        both->RetainObject(sharedPart);
    }
    {
        auto scope = onlyB->UseStorage(onlyB->Vehicles[0]->Storage);
        // Another recording makes its own copy, which forgetting car A must not touch.
        otherBodyCopy = onlyB->CaptureMesh(body, 0, carB.car);
    }
    both->AddMannequin(dummy, true);
    ASSERT_EQ(both->Mannequins.size(), 1u);
    // The first sample books a whole chunk for each car. Without it, car A's track would have no
    // chunk to give back in the sum below.
    both->Capture(0.0f);
    onlyB->Capture(0.0f);
    partOfA->SetActive(false);
    // Car A's track holds the sole lease on this part, so forgetting the car both frees it and
    // lets the queued destroy run.
    Tavik_ReplayData::DestroyWhenReleased(partOfA);
    const int64_t before = both->MemoryBytes();
    const int64_t totalBefore = Tavik_ReplayData::TotalTrackedMemoryBytes();

    Tavik_ReplayData::ForgetVehicle(bystander.car);
    EXPECT_TRUE(carA.recorder->forgotten.empty()) << "a car no recording holds tells nobody";

    Tavik_ReplayData::ForgetVehicle(carA.car);
    EXPECT_EQ(carA.recorder->forgotten, std::vector<std::string>{"car A"});
    // Car B's recorder is told too, because its car shares a recording with car A. It is told
    // once, although car B is also in a second recording.
    EXPECT_EQ(carB.recorder->forgotten, std::vector<std::string>{"car A"});
    ASSERT_EQ(both->Vehicles.size(), 1u);
    EXPECT_EQ(both->Vehicles[0]->Car, ob::Ref<ob::Component>(carB.car));
    EXPECT_TRUE(both->PrimaryVehicleRemoved());
    // Car B's track still has its sample, yet the recording counts as having no frames once its
    // primary car, the first one added, is gone.
    EXPECT_FALSE(both->HasFrames());
    EXPECT_TRUE(both->Mannequins.empty()) << "the occupant of the forgotten car goes with it";
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(dummy));

    EXPECT_TRUE(spoilerCopy.expired()) << "a copy only the forgotten car used is freed";
    EXPECT_EQ(both->FindMeshSnapshot(spoiler), nullptr);
    EXPECT_FALSE(bodyCopy.expired()) << "car B still shows the body copy";
    EXPECT_FALSE(otherBodyCopy.expired());
    EXPECT_TRUE(Tavik_ReplayData::IsRetained(sharedPart));
    EXPECT_FALSE(Tavik_ReplayData::IsRetained(partOfA));
    // Car A's chunk, its own mesh copy and the occupant track's booking (no bodies: 192).
    const int64_t dropped = Tavik_ReplayBooking::CarChunkBytes + spoilerBytes + 192;
    EXPECT_EQ(before - both->MemoryBytes(), dropped);
    // The global total must fall by the same amount as the recording's own count, or the two would
    // drift apart over time.
    EXPECT_EQ(totalBefore - Tavik_ReplayData::TotalTrackedMemoryBytes(), dropped);
    EXPECT_EQ(both->GetDiagnostics().MeshSnapshots, 1);
    ASSERT_EQ(onlyB->Vehicles.size(), 1u);
    EXPECT_TRUE(onlyB->HasFrames());

    fixture.engine.Tick(Frame);
    EXPECT_FALSE(partOfARef) << "the queued part of the forgotten car goes at the end of the frame";
}

TEST(ReplayRetentionTest, ReleaseEmptiesTheRecording) {
    StoreFixture fixture;
    auto car = fixture.MakeCar("car");
    const int64_t baseline = Tavik_ReplayData::TotalTrackedMemoryBytes();
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(car.recorder);
    std::weak_ptr<ob::Mesh> copy;
    {
        auto scope = data->UseStorage(data->Vehicles[0]->Storage);
        // The source mesh is a temporary, so the copy is what the recording has to own and later
        // free.
        copy = data->CaptureMesh(replay_test::MakeMesh("body"), 0, car.car);
    }
    data->Capture(0.0f);
    // Takes the count from 1 to 2, so the next Release must empty nothing and the one after it
    // must empty everything.
    data->Retain();
    data->Release();
    EXPECT_TRUE(data->HasFrames()) << "one reference is still held";
    data->Release();
    EXPECT_FALSE(data->IsLive());
    EXPECT_FALSE(data->HasFrames());
    EXPECT_TRUE(data->Vehicles.empty());
    EXPECT_TRUE(copy.expired());
    EXPECT_EQ(data->MemoryBytes(), 0);
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), baseline);
    data->Release();
    // An extra Release is counted on below zero instead of stopping there.
    EXPECT_EQ(data->References(), -1);
    data->RetainObject(ob::GameObject::Create("late part"));
    EXPECT_EQ(data->GetDiagnostics().RetainedObjects, 0) << "a released recording takes no lease";
}

TEST(ReplayRetentionTest, ARecordingCapturedFromAReplayKeepsThePlayedOneAlive) {
    StoreFixture fixture;
    auto car = fixture.MakeCar("car");
    auto played = Tavik_ReplayData::Create();
    played->AddVehicle(car.recorder);
    Tavik_ReplayData::Player player;
    player.recording = played;
    player.track = played->Vehicles[0];
    // The last damage boundary lies 2.0 - 1.5 = 0.5 s before the applied playback time. The
    // capturing recording has to keep that distance on its own clock: 1.1 - 0.5 = 0.6.
    player.LastAppliedTime = 2.0f;
    player.LastDamageBoundaryTime = 1.5f;

    auto capturing = Tavik_ReplayData::Create();
    capturing->AddVehicle(car.recorder);
    // With a player set, the recorder's car is showing a replay, so capturing it makes the new
    // recording depend on the played one.
    car.recorder->player = &player;
    capturing->Capture(1.0f);
    capturing->Capture(1.1f);
    EXPECT_EQ(played->References(), 2) << "one reference however many samples";
    const Tavik_ReplayData::Frame& frame = capturing->Vehicles[0]->Frames.Item(1);
    EXPECT_TRUE(frame.HasDamageBoundary);
    EXPECT_FLOAT_EQ(frame.DamageBoundaryTime, 1.1f - 0.5f) << "the replayed impact keeps its place";

    // Drops the test's own reference, which leaves the one taken by the capture. Releasing the
    // capturing recording then brings the played one to zero as well.
    played->Release();
    EXPECT_TRUE(played->IsLive());
    capturing->Release();
    EXPECT_FALSE(played->IsLive());
}

} // namespace
