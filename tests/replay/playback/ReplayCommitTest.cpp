// The hand-back of a replayed car to live physics on a real Sedan: motion, inputs and damage from the
// samples, torn-off wheels, dented meshes and colliders, and the damage hold of the hand-back frame.

#include "ReplayPlayerFixture.h"

#include "../../damage/HandMadeContact.h"
#include "damage/DamageGeometry.h"
#include "damage/VehicleDamageMeshes.h"
#include "damage/WaitingDestroy.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "replay/store/ReplayCarView.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <cmath>

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;
using ob::Vector3;

bool Near(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) { return glm::distance(a, b) < tolerance; }

class ReplayCommitTest : public replay_player_test::ReplayPlayerFixture {
protected:
    RecordedCar rig;
    std::shared_ptr<Data> data;
    std::shared_ptr<Data::Vehicle> track;
    Vector3 start{0.0f};

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        rig = SpawnSedan();
        ASSERT_NE(rig.car, nullptr);
        start = rig.car->GetTransform()->GetPosition();
    }

    // A track of the Sedan written by hand (no capture: every other track of it stays empty).
    void HandWritten() {
        data = Data::Create();
        data->AddVehicle(rig.recorder);
        data->Seal();
        track = data->Vehicles.at(0);
    }
    // A car sample `forward` metres ahead of the start at `time`, moving at `speed` m/s along +Z.
    void AddFrame(float time, float forward, float speed, float damage = 0.0f, float boundary = -INFINITY) {
        Data::Frame frame;
        frame.Time = time;
        frame.Pose.position = start + Vector3(0.0f, 0.0f, forward);
        frame.Pose.rotation = rig.car->GetTransform()->GetRotation();
        frame.Motion.velocity = Vector3(0.0f, 0.0f, speed);
        frame.Motion.angularVelocity = Vector3(0.0f, speed / 50.0f, 0.0f);
        frame.Speed = speed * 3.6f;
        frame.RPM = 1000.0f + speed * 100.0f;
        frame.Scale = Vector3(1.0f);
        frame.Active = true;
        frame.EngineRunning = true;
        frame.Damage = damage;
        if (boundary != -INFINITY) {
            frame.HasDamageBoundary = true;
            frame.DamageBoundaryTime = boundary;
        }
        frame.Input.throttleInput = speed / 20.0f;
        frame.Input.currentGear = speed > 15.0f ? 2 : 1;
        track->Frames.Add(frame);
    }
    // Disposes with preservation and commits at `time`, as the recorder's stop sequence does.
    static void HandBack(Player& player, float time) {
        player.Dispose(true);
        player.CommitToLive(time);
    }
};

// A car moving at the hand-back keeps the interpolated motion; a kinematic one takes the pose only.
TEST_F(ReplayCommitTest, MovingCarKeepsItsInterpolatedVelocityAKinematicOneThePoseOnly) {
    for (const bool kinematic : {false, true}) {
        SCOPED_TRACE(kinematic ? "kinematic" : "dynamic");
        HandWritten();
        AddFrame(0.0f, 0.0f, 10.0f);
        AddFrame(0.1f, 1.0f, 20.0f);
        rig.car->rigid->SetIsKinematic(kinematic);
        rig.car->rigid->SetVelocity(Vector3(0.0f));
        rig.car->rigid->SetAngularVelocity(Vector3(0.0f));
        Player player(track, rig.recorder, false);
        player.Apply(0.05f, false);
        engine.Tick(Step);
        HandBack(player, 0.05f);

        const Vector3 expected = start + Vector3(0.0f, 0.0f, 0.5f);
        EXPECT_TRUE(Near(rig.car->GetTransform()->GetPosition(), expected));
        EXPECT_TRUE(Near(rig.car->rigid->GetPosition(), expected));
        if (kinematic) {
            EXPECT_EQ(rig.car->rigid->GetVelocity(), Vector3(0.0f));
            EXPECT_EQ(rig.car->rigid->GetAngularVelocity(), Vector3(0.0f));
        } else {
            EXPECT_TRUE(Near(rig.car->rigid->GetVelocity(), Vector3(0.0f, 0.0f, 15.0f)));
            EXPECT_TRUE(Near(rig.car->rigid->GetAngularVelocity(), Vector3(0.0f, 0.3f, 0.0f)));
        }
        EXPECT_NEAR(rig.car->speed, 54.0f, 1e-3f);
        EXPECT_NEAR(rig.car->engineRPM, 2500.0f, 1e-2f);
        EXPECT_EQ(rig.car->throttleInput, 0.5f) << "the inputs of the state sample";
        EXPECT_EQ(rig.car->ReplayDepth, 0);
        EXPECT_FALSE(player.HandoffRootRetained());
        rig.car->rigid->SetIsKinematic(false);
    }
}

// Inside an impact interval the damage, the inputs and the collider flags come from the later
// sample once past the impact moment, while the pose is still interpolated.
TEST_F(ReplayCommitTest, CommitInsideAnImpactIntervalTakesTheLaterState) {
    struct Case {
        float time;
        float damage;
        float throttle;
        bool colliderEnabled;
    };
    for (const Case& c : {Case{0.02f, 0.0f, 0.5f, true}, Case{0.06f, 5.0f, 1.0f, false}}) {
        SCOPED_TRACE(c.time);
        HandWritten();
        AddFrame(0.0f, 0.0f, 10.0f);
        AddFrame(0.1f, 1.0f, 20.0f, 5.0f, 0.04f);
        ASSERT_FALSE(track->Colliders.empty());
        Data::ColliderTrack& colliders = *track->Colliders.front();
        ob::Collider* collider = colliders.Source.Get();
        collider->SetEnabled(true);
        Data::ColliderFrame enabled;
        enabled.Enabled = true;
        colliders.Frames.Add(enabled);
        colliders.Frames.Add(Data::ColliderFrame{});
        rig.car->allDamage = 0.0f;

        Player player(track, rig.recorder, false);
        player.Apply(c.time, false);
        HandBack(player, c.time);
        EXPECT_EQ(rig.car->allDamage, c.damage);
        EXPECT_EQ(rig.car->throttleInput, c.throttle);
        EXPECT_EQ(collider->IsEnabled(), c.colliderEnabled);
        EXPECT_TRUE(Near(rig.car->GetTransform()->GetPosition(), start + Vector3(0.0f, 0.0f, c.time * 10.0f)))
            << "the pose is interpolated on both sides of the impact";
        collider->SetEnabled(true);
    }
}

// A torn-off wheel lying free at the hand-back lies there for the debris lifetime, then goes; one
// still held by a parent is not scheduled.
TEST_F(ReplayCommitTest, FreeLyingDetachedWheelGetsTheDebrisLifetime) {
    for (const bool free : {true, false}) {
        SCOPED_TRACE(free ? "lying free" : "parented");
        HandWritten();
        AddFrame(0.0f, 0.0f, 0.0f);
        AddFrame(0.1f, 0.0f, 0.0f);
        Data::Wheel* wheelTrack = nullptr;
        for (const auto& candidate : track->Wheels) {
            if (candidate->Source.Get() != nullptr && candidate->Source->clonedWheel.Get() != nullptr) {
                wheelTrack = candidate.get();
                break;
            }
        }
        ASSERT_NE(wheelTrack, nullptr) << "the Sedan's wheels have loose copies";
        Tavik_WheelCollider* wheel = wheelTrack->Source.Get();
        ob::GameObject* copy = wheel->clonedWheel.Get();
        if (auto* lifetime = copy->GetComponent<WaitingDestroy>()) {
            lifetime->CancelDestroy();
        }
        Data::WheelFrame frame;
        frame.Health = 0.0f;
        frame.Position = wheel->GetTransform()->GetLocalPosition();
        frame.Rotation = wheel->GetTransform()->GetLocalRotation();
        if (const Plorin::Rotal::RotalCollider* physics = wheel->wheelCollider()) {
            frame.Physics = physics->CaptureReplayState();
        }
        frame.Active = false;
        frame.DebrisActive = true;
        frame.DebrisParent = free ? nullptr : rig.car->GetTransform();
        frame.DebrisPosition = start + Vector3(3.0f, 0.3f, 0.0f);
        frame.DebrisVelocity = Vector3(1.0f, 0.0f, 0.0f);
        wheelTrack->Frames.Add(frame);
        wheelTrack->Frames.Add(frame);

        Player player(track, rig.recorder, false);
        player.Apply(0.05f, false);
        HandBack(player, 0.05f);
        EXPECT_EQ(wheel->heal, 0.0f);
        EXPECT_FALSE(wheel->GetGameObject()->ActiveSelf());
        EXPECT_TRUE(copy->ActiveSelf());
        EXPECT_TRUE(Near(copy->GetTransform()->GetPosition(), frame.DebrisPosition));
        auto* lifetime = copy->GetComponent<WaitingDestroy>();
        if (free) {
            ASSERT_NE(lifetime, nullptr);
            EXPECT_TRUE(lifetime->WaitDestroy);
            EXPECT_EQ(lifetime->owner.Get(), rig.car);
        } else {
            EXPECT_EQ(copy->GetTransform()->GetParent(), rig.car->GetTransform());
            EXPECT_TRUE(lifetime == nullptr || !lifetime->WaitDestroy);
        }
        copy->GetTransform()->SetParent(nullptr, true);
        copy->SetActive(false);
        wheel->GetGameObject()->SetActive(true);
    }
}

// A car dented during the recording and repaired afterwards comes back dented: its shown mesh and
// the collider it meets the world with are the replayed ones, so the next contact dents from
// there. The contacts of the hand-back frame itself wait for the next frame.
TEST_F(ReplayCommitTest, LiveColliderIsTheReplayedDentedOne) {
    ASSERT_NE(rig.damage, nullptr);
    ASSERT_TRUE(rig.damage->meshes);
    DamageGeometry* shell = nullptr;
    for (const auto& geometry : rig.damage->meshes->damageGeometry) {
        if (!geometry->Part && geometry->Collider && !geometry->Filter) {
            shell = geometry.get();
            break;
        }
    }
    ASSERT_NE(shell, nullptr);
    Tavik_CarControllerV3* car = rig.car;
    auto dent = [&] {
        Tavik_CarDamage::ImpactBatch batch;
        batch.Count = 1;
        batch.Points[0] = {0.9f, 0.15f, 2.25f};
        batch.Normals[0] = {-1.0f, 0.0f, 0.0f};
        batch.WeightedNormal = {-1.0f, 0.0f, 0.0f};
        batch.ClosingSpeed = 12.0f;
        batch.Impulse = batch.ClosingSpeed * car->rigid->GetMass();
        rig.damage->ApplyDamageImpact(batch);
        rig.damage->UploadDamageGeometry();
    };
    data = Record({rig}, 0.45, [&](int frame) {
        if (frame == 10) {
            dent();
        }
    });
    const std::vector<Vector3> dented = shell->Vertices;
    const float damaged = car->allDamage;
    ASSERT_GT(damaged, 0.0f);
    rig.damage->meshes->RestoreOriginalGeometry();
    rig.damage->UploadDamageGeometry();
    car->allDamage = 0.0f;
    ASSERT_FALSE(shell->Vertices == dented) << "the repair undid the dent";

    const float end = data->Duration();
    Player player(data->Vehicles[0], rig.recorder, true);
    player.Apply(end, false);
    engine.Tick(Step);
    HandBack(player, end);

    EXPECT_EQ(car->allDamage, damaged);
    EXPECT_TRUE(shell->Vertices == dented);
    ob::MeshCollider* collider = shell->Collider.Get();
    ASSERT_NE(collider, nullptr);
    ASSERT_NE(collider->GetMesh(), nullptr);
    EXPECT_TRUE(collider->GetMesh()->positions == dented) << "the live collider is the dented one";

    // The hold: a contact in the hand-back frame dents nothing until the next frame.
    ob::Collider* wall = world.root->GetComponentInChildren<ob::BoxCollider>();
    ASSERT_NE(wall, nullptr);
    damage_test::HandMadeContact hit(*collider, *wall, car->GetTransform()->TransformPoint({0.9f, 0.15f, 1.5f}),
                                     car->GetTransform()->TransformDirection({-1.0f, 0.0f, 0.0f}), 13000.0f);
    rig.damage->ReceiveDamageCollision(hit.collision, false);
    rig.damage->FlushDamageImpacts();
    rig.damage->LateUpdate();
    EXPECT_EQ(car->allDamage, damaged) << "no damage in the frame of the hand-back";
    EXPECT_TRUE(shell->Vertices == dented);
    engine.Tick(Step);
    EXPECT_GT(car->allDamage, damaged) << "the held contact dents the replayed shape next frame";
}

} // namespace

namespace {

// A recorded mesh counts as current when the live mesh's source and revision match the copy in the
// played recording or, depth first, in a recording it depends on; any other revision or copy does
// not.
TEST_F(ReplayCommitTest, MeshSnapshotIsFoundThroughTheDependencies) {
    data = Record({rig}, 0.15);
    auto* filter = rig.car->GetGameObject()->GetComponentInChildren<ob::MeshFilter>();
    ASSERT_NE(filter, nullptr);
    const ReplayCarView view(rig.car);
    const std::shared_ptr<ob::Mesh> source = view.GetReplayMeshSource(filter->GetSharedMesh());
    const int32_t revision = view.GetReplayMeshRevision(filter->GetSharedMesh());
    const Data::MeshSnapshot* snapshot = data->FindMeshSnapshot(source);
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->Revision, revision);

    Player played(data->Vehicles[0], nullptr, false);
    auto middle = Data::Create();
    middle->RetainPlayback(played);
    auto outer = Data::Create();
    Player playedMiddle(nullptr, nullptr, false);
    playedMiddle.recording = middle;
    outer->RetainPlayback(playedMiddle);
    auto unrelated = Data::Create();

    EXPECT_TRUE(Player::HasMeshSnapshot(data.get(), source, revision, snapshot->Copy));
    EXPECT_TRUE(Player::HasMeshSnapshot(outer.get(), source, revision, snapshot->Copy)) << "two levels down";
    EXPECT_FALSE(Player::HasMeshSnapshot(outer.get(), source, revision + 1, snapshot->Copy));
    EXPECT_FALSE(Player::HasMeshSnapshot(outer.get(), source, revision, std::make_shared<ob::Mesh>()));
    EXPECT_FALSE(Player::HasMeshSnapshot(unrelated.get(), source, revision, snapshot->Copy));

    Player live(data->Vehicles[0], rig.recorder, false);
    EXPECT_TRUE(live.IsMeshSnapshotCurrent(filter->GetSharedMesh(), snapshot->Copy, nullptr));
    EXPECT_FALSE(live.IsMeshSnapshotCurrent(nullptr, snapshot->Copy, nullptr)) << "no live mesh";
    live.Dispose();
    for (const auto& recording : {outer, middle, unrelated}) {
        recording->Release();
    }
}

// Parts of the car destroyed while it was replayed are skipped at the hand-back; the rest of the
// car is handed back, and releasing the hand-back resources again is harmless.
TEST_F(ReplayCommitTest, DestroyedObjectsAreSkippedAtTheHandBack) {
    data = Record({rig}, 0.3, [&](int) {
        rig.car->externalController = true;
        rig.car->throttleInput = 1.0f;
    });
    Player player(data->Vehicles[0], rig.recorder, true);
    player.Apply(0.2f, false);
    ob::Ref<ob::GameObject> root = player.Root();
    std::vector<ob::Renderer*> renderers = rig.car->GetGameObject()->GetComponentsInChildren<ob::Renderer>(true);
    ASSERT_GT(renderers.size(), 1u);
    ob::Destroy(renderers.back()->GetGameObject());
    ob::Destroy(rig.car->GetGameObject()->GetComponentInChildren<Tavik_WheelCollider>(true)->GetGameObject());
    ob::Destroy(rig.car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true).back());
    engine.Tick(Step);
    player.Dispose(true);
    player.CommitToLive(0.2f);
    const Data::Frame& shown = data->Vehicles[0]->Frames.Item(data->Vehicles[0]->FindFrame(0.2f));
    EXPECT_LT(glm::distance(rig.car->GetTransform()->GetPosition(), shown.Pose.position), 0.5f);
    player.ReleaseHandoffResources();
    player.Dispose(false);
    engine.Tick(Step);
    EXPECT_EQ(root.Get(), nullptr);
    EXPECT_FALSE(player.HandoffRootRetained());
}

} // namespace
