// The car's side of replay on a real Sedan: the events a recording hears, the hand-back of a
// replayed car to live physics and the restore of recorded meshes and materials onto it.

#include "HandMadeContact.h"
#include "damage/ContactSparks.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleRuntimeMeshOwner.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSystem.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include "DamageTestMeshes.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace {

using ob::Vector3;

constexpr float Step = 0.015f;

using Contact = damage_test::HandMadeContact;

class CarDamageReplayTest : public ::testing::Test {
protected:
    ob::Engine engine;
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;
    Tavik_CarDamage* damage = nullptr;
    // The shown body and the shell it collides with: damage meshes of the car itself, not of a
    // panel that a hard hit may tear off.
    DamageGeometry* body = nullptr;
    DamageGeometry* shell = nullptr;

    void SetUp() override {
        ResetVehicleState();
        // The renderer (null backend) moves particles on.
        engine.AddModule(std::make_unique<ob::RenderSystem>());
        RegisterDamageComponents();
        world = TestWorld::Build();
        car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
        ASSERT_TRUE(damage->meshes);
        for (const auto& geometry : damage->meshes->damageGeometry) {
            if (geometry->Part) {
                continue;
            }
            if (geometry->Filter && body == nullptr) {
                body = geometry.get();
            }
            if (geometry->Collider && !geometry->Filter && shell == nullptr) {
                shell = geometry.get();
            }
        }
        ASSERT_NE(body, nullptr) << "the Sedan's body is shown";
        ASSERT_NE(shell, nullptr) << "the Sedan's body collides through its shell";
        engine.Tick(Step);
    }
    void TearDown() override { Tavik_ReplayHooks::NotifyMaterialChanged() = nullptr; }

    // A hit on the car's right side near the front corner, where the body has vertices.
    Tavik_CarDamage::ImpactBatch SideBatch(float dv, float dz = 0.0f) const {
        Tavik_CarDamage::ImpactBatch batch;
        batch.Count = 1;
        batch.Points[0] = {0.9f, 0.15f, 2.25f + dz};
        batch.Normals[0] = {-1.0f, 0.0f, 0.0f};
        batch.WeightedNormal = {-1.0f, 0.0f, 0.0f};
        batch.Impulse = dv * car->rigid->GetMass();
        batch.ClosingSpeed = dv;
        return batch;
    }
    void Dent(float dv, float dz = 0.0f) {
        auto batch = SideBatch(dv, dz);
        damage->ApplyDamageImpact(batch);
        damage->UploadDamageGeometry();
    }
    Vector3 Side() const { return car->GetTransform()->TransformPoint({0.9f, 0.15f, 2.25f}); }
    Vector3 Inward() const { return car->GetTransform()->TransformDirection({-1.0f, 0.0f, 0.0f}); }
    int32_t Revision(const DamageGeometry& geometry) const {
        return damage->meshes->GetReplayMeshRevision(geometry.Mesh.get());
    }
    // A non-damage object of the car with a mesh filter and renderer, added after the car built its
    // damage meshes.
    ob::GameObject* Trim(const char* name) {
        ob::GameObject* object = ob::GameObject::Create(name, car->GetTransform());
        object->AddComponent<ob::MeshFilter>()->SetSharedMesh(
            damage_test::GridMesh(name, {0.0f, 1.0f, 0.0f}, {1, 0, 0}, {0, 0, 1}, 3, 3, 0.1f));
        object->AddComponent<ob::MeshRenderer>();
        return object;
    }
};

bool Holds(const VehicleRuntimeMeshOwner& owner, const std::shared_ptr<ob::Mesh>& mesh) {
    return std::find(owner.meshes.begin(), owner.meshes.end(), mesh) != owner.meshes.end();
}

// A recorded state is put on a damage mesh once: asking again for the state it shows changes
// nothing and tells nobody; another state, or the same one after the mesh changed, is restored.
TEST_F(CarDamageReplayTest, RestoringOneStateTwiceReplacesTheGeometryOnce) {
    Dent(25.0f);
    ASSERT_TRUE(body->Damaged);
    ASSERT_TRUE(shell->Damaged);
    const auto dented = std::make_shared<ob::Mesh>(*body->Mesh);
    const auto dentedShell = std::make_shared<ob::Mesh>(*shell->Mesh);
    car->repairNow = true;
    engine.Tick(Step);
    ASSERT_EQ(body->Vertices, body->Original) << "repaired";
    // The filter shows something else meanwhile, as a replay proxy's swap may leave it.
    ob::MeshFilter* filter = body->Filter.Get();
    filter->SetSharedMesh(damage_test::GridMesh("Stand-in", {}, {1, 0, 0}, {0, 1, 0}, 1, 1, 1.0f));

    std::vector<const ob::Mesh*> replaced;
    auto connection = damage->ReplayGeometryReplaced.ConnectScoped(
        [&](const std::shared_ptr<ob::Mesh>& mesh) { replaced.push_back(mesh.get()); });
    const int32_t before = Revision(*body);
    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, dented, dented));
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0], body->Mesh.get());
    EXPECT_EQ(filter->GetSharedMesh(), body->Mesh) << "the filter shows the damage mesh again";
    EXPECT_EQ(body->Vertices, dented->vertices);
    EXPECT_EQ(body->Mesh->vertices, dented->vertices);
    EXPECT_EQ(body->Mesh->normals, dented->normals);
    EXPECT_TRUE(body->Damaged);
    EXPECT_GT(body->MaximumDisplacement, 0.0f);
    EXPECT_FALSE(body->Dirty);
    EXPECT_EQ(Revision(*body), before + 1);
    EXPECT_EQ(body->ReplayRevision, before + 1);

    EXPECT_TRUE(damage->RestoreReplayMesh(*filter, dented, dented));
    EXPECT_TRUE(damage->RestoreReplayMesh(*filter, dented, nullptr)) << "no state: the snapshot names it";
    EXPECT_EQ(replaced.size(), 1u);
    EXPECT_EQ(Revision(*body), before + 1);

    // The shell's collider is cooked from the restored vertices, once.
    ob::MeshCollider* collider = shell->Collider.Get();
    const int rebuilds = damage->ColliderRebuildCount();
    ASSERT_TRUE(damage->RestoreReplayCollider(*collider, dentedShell, dentedShell));
    EXPECT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced.back(), shell->Mesh.get());
    EXPECT_EQ(damage->ColliderRebuildCount(), rebuilds + 1);
    EXPECT_EQ(collider->GetMesh()->positions, dentedShell->vertices);
    EXPECT_EQ(shell->ColliderRevision, Revision(*shell));
    EXPECT_TRUE(damage->RestoreReplayCollider(*collider, dentedShell, dentedShell));
    EXPECT_EQ(damage->ColliderRebuildCount(), rebuilds + 1);
    EXPECT_EQ(replaced.size(), 2u);

    // Another recorded state of the same shape, such as a state of a deformation track.
    auto state = std::make_shared<int>(0);
    EXPECT_TRUE(damage->RestoreReplayMesh(*filter, dented, state));
    EXPECT_EQ(replaced.size(), 3u);
    // The car changes the mesh after the restore: the same state is restored again.
    Dent(25.0f, -0.4f);
    ASSERT_NE(body->Vertices, dented->vertices);
    EXPECT_TRUE(damage->RestoreReplayMesh(*filter, dented, state));
    EXPECT_EQ(replaced.size(), 4u);
    EXPECT_EQ(body->Vertices, dented->vertices);
}

// The store shares one snapshot per unchanged asset mesh: a damage mesh never uploaded answers its
// asset; once uploaded it answers itself, with a revision per upload.
TEST_F(CarDamageReplayTest, UnchangedDamageMeshReportsItsAssetUntilItsFirstUpload) {
    VehicleDamageMeshes& meshes = *damage->meshes;
    for (const auto& geometry : meshes.damageGeometry) {
        EXPECT_EQ(Revision(*geometry), 0) << geometry->Mesh->name;
        const std::shared_ptr<ob::Mesh> source = meshes.GetReplayMeshSource(geometry->Mesh);
        ASSERT_NE(source, nullptr);
        EXPECT_NE(source, geometry->Mesh) << geometry->Mesh->name;
        EXPECT_EQ(source->vertices, geometry->Original) << "the asset it was copied from";
    }
    EXPECT_EQ(meshes.GetReplayMeshRevision(nullptr), 0);
    const auto stranger = std::make_shared<ob::Mesh>("Stranger");
    EXPECT_EQ(meshes.GetReplayMeshSource(stranger), stranger);

    Dent(25.0f);
    ASSERT_TRUE(body->Damaged);
    EXPECT_EQ(Revision(*body), 1);
    EXPECT_EQ(meshes.GetReplayMeshSource(body->Mesh), body->Mesh);
    Dent(25.0f, -0.4f);
    EXPECT_EQ(Revision(*body), 2);
}

// A filter or collider that is not a damage mesh shows a copy of the snapshot owned by its object:
// the same snapshot reuses the copy, another one replaces it and frees the first, and a state that
// is not the snapshot itself (a mesh rebuilt in place) never reuses one.
TEST_F(CarDamageReplayTest, NonDamageTargetReusesItsCopyUntilTheSnapshotChanges) {
    ob::GameObject* trim = Trim("Trim");
    auto* filter = trim->GetComponent<ob::MeshFilter>();
    auto* collider = trim->AddComponent<ob::MeshCollider>();
    ASSERT_EQ(damage->meshes->FindVisual(*filter), nullptr);
    const auto first = damage_test::GridMesh("First", {0.0f, 1.0f, 0.0f}, {1, 0, 0}, {0, 0, 1}, 4, 4, 0.1f);
    const auto second = damage_test::GridMesh("Second", {0.0f, 1.2f, 0.0f}, {1, 0, 0}, {0, 0, 1}, 5, 5, 0.1f);

    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, first, first));
    std::shared_ptr<ob::Mesh> copy = filter->GetSharedMesh();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, first) << "a copy, not the recording's snapshot";
    EXPECT_EQ(copy->vertices, first->vertices);
    auto* owner = trim->GetComponent<VehicleRuntimeMeshOwner>();
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(Holds(*owner, copy));
    std::shared_ptr<ob::Mesh> found;
    EXPECT_TRUE(owner->TryGetReplayMesh(*filter, first, found));
    EXPECT_EQ(found, copy);
    EXPECT_FALSE(owner->TryGetReplayMesh(*filter, second, found));
    EXPECT_EQ(found, nullptr);

    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, first, nullptr));
    EXPECT_EQ(filter->GetSharedMesh(), copy) << "the same snapshot reuses the copy";
    EXPECT_EQ(owner->meshes.size(), 1u);

    std::weak_ptr<ob::Mesh> firstCopy = copy;
    found.reset();
    copy.reset();
    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, second, second));
    EXPECT_EQ(filter->GetSharedMesh()->vertices, second->vertices);
    EXPECT_TRUE(firstCopy.expired()) << "another snapshot frees the first copy";
    EXPECT_EQ(owner->meshes.size(), 1u);

    // A mesh rebuilt in place by a geometry player: each restore takes a fresh copy.
    auto state = std::make_shared<int>(0);
    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, second, state));
    const std::shared_ptr<ob::Mesh> rebuilt = filter->GetSharedMesh();
    ASSERT_TRUE(damage->RestoreReplayMesh(*filter, second, state));
    EXPECT_NE(filter->GetSharedMesh(), rebuilt);
    EXPECT_EQ(owner->meshes.size(), 1u);

    // The collider collides with a copy of its own, cooked once while the snapshot stays.
    ASSERT_TRUE(damage->RestoreReplayCollider(*collider, first, first));
    const std::shared_ptr<const ob::CollisionMesh> shape = collider->GetMesh();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->positions, first->vertices);
    EXPECT_EQ(shape->TriangleCount(), first->GetIndices(0).size() / 3);
    ASSERT_TRUE(damage->RestoreReplayCollider(*collider, first, first));
    EXPECT_EQ(collider->GetMesh(), shape);
    EXPECT_EQ(owner->meshes.size(), 2u) << "one restored mesh per target";

    // The copies live exactly as long as the object.
    std::weak_ptr<ob::Mesh> shown = filter->GetSharedMesh();
    ob::DestroyImmediate(trim);
    EXPECT_TRUE(shown.expired());
}

// The hand-back drops what was gathered while replayed and holds damage back for the rest of the
// frame: contacts of that frame are batched and applied in the next one.
TEST_F(CarDamageReplayTest, ContactsAfterTheHandoffWaitForTheNextFrame) {
    auto* carCollider = shell->Collider.Get();
    ob::Collider* wall = world.root->GetComponentInChildren<ob::BoxCollider>();
    ob::GameObject* crate = ob::GameObject::Create("Crate");
    crate->GetTransform()->SetPosition(world.asphaltStart + Vector3(4.0f, 0.0f, 0.0f));
    crate->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
    auto* crateCollider = crate->AddComponent<ob::BoxCollider>();
    engine.Tick(Step);

    Contact wallHit(*carCollider, *wall, Side(), Inward(), 13000.0f);
    Contact crateHit(*carCollider, *crateCollider, Side(), Inward(), 13000.0f);
    damage->ReceiveDamageCollision(wallHit.collision, false);
    damage->pendingCrushDepth = 0.2f;
    ASSERT_EQ(damage->pendingImpactCount, 1);
    car->rigid->SetVelocity({0.0f, 0.0f, 3.0f});

    damage->PrepareReplayHandoff();
    EXPECT_EQ(damage->pendingImpactCount, 0);
    EXPECT_EQ(damage->pendingCrushDepth, 0.0f);
    EXPECT_EQ(damage->impactStep, -1.0);
    EXPECT_TRUE(damage->impactPairs.empty());
    EXPECT_EQ(damage->PreImpactVelocity, car->rigid->GetVelocity()) << "the pose is captured anew";
    EXPECT_EQ(damage->replayDamageResumeFrame, ob::Time::FrameCount() + 1);

    damage->ReceiveDamageCollision(wallHit.collision, false);
    damage->ReceiveDamageCollision(crateHit.collision, false);
    EXPECT_EQ(damage->pendingImpactCount, 2) << "batched";
    damage->FlushDamageImpacts();
    damage->CompleteDamageForReplayCapture();
    damage->LateUpdate();
    EXPECT_EQ(damage->pendingImpactCount, 2) << "held back for the rest of the frame";
    EXPECT_EQ(car->allDamage, 0.0f);
    EXPECT_FALSE(body->Damaged);

    engine.Tick(Step);
    EXPECT_EQ(damage->pendingImpactCount, 0);
    EXPECT_GT(car->allDamage, 0.0f);
    EXPECT_TRUE(body->Damaged);
}

// A recording keeps the steps it hears and plays them again on a copy of the original: the copies
// survive the car's later impacts, and with a repair's reset steps (one per restored mesh) they end
// on the undeformed mesh, as the live car does.
TEST_F(CarDamageReplayTest, KeptDeformationStepsReplayTheLiveShape) {
    struct Track {
        std::vector<Vector3> original;
        std::vector<VehicleDeformationOperation> steps;
    };
    std::map<const ob::Mesh*, Track> tracks;
    std::vector<std::array<Vector3, VehicleDeformationOperation::MaxPoints>> heardPoints;
    auto connection = damage->ReplayDeformed.ConnectScoped([&](const std::shared_ptr<ob::Mesh>& mesh,
                                                               const std::vector<Vector3>& original,
                                                               const VehicleDeformationOperation& step, bool) {
        Track& track = tracks[mesh.get()];
        track.original = original;
        track.steps.push_back(step);
        heardPoints.push_back(step.Points);
    });
    Dent(25.0f);
    ASSERT_FALSE(tracks.empty());
    const VehicleDeformationOperation firstStep = tracks[body->Mesh.get()].steps.front();
    const auto firstPoints = heardPoints.front();
    Dent(30.0f, -0.5f);
    EXPECT_EQ(tracks[body->Mesh.get()].steps.front().Points, firstPoints) << "the kept step is a copy";
    EXPECT_EQ(firstStep.Points, firstPoints);

    auto replay = [](const Track& track) {
        std::vector<Vector3> vertices = track.original;
        ob::Bounds bounds;
        for (const VehicleDeformationOperation& step : track.steps) {
            step.Apply(vertices, track.original, bounds, false);
        }
        return vertices;
    };
    for (const auto& geometry : damage->meshes->damageGeometry) {
        auto found = tracks.find(geometry->Mesh.get());
        if (found != tracks.end()) {
            EXPECT_EQ(replay(found->second), geometry->Vertices) << geometry->Mesh->name;
        }
    }

    int damaged = 0;
    for (const auto& geometry : damage->meshes->damageGeometry) {
        damaged += geometry->Damaged && !VehicleDamageMeshes::PartBroken(*geometry) ? 1 : 0;
    }
    std::map<const ob::Mesh*, int> resets;
    auto resetConnection = damage->ReplayDeformed.ConnectScoped(
        [&](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<Vector3>&, const VehicleDeformationOperation& step,
            bool) { resets[mesh.get()] += step.Reset ? 1 : 0; });
    car->repairNow = true;
    engine.Tick(Step);
    ASSERT_TRUE(car->repaired);
    EXPECT_EQ(static_cast<int>(resets.size()), damaged) << "one reset step per restored mesh";
    for (const auto& [mesh, count] : resets) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(replay(tracks.at(mesh)), tracks.at(mesh).original) << "the replayed mesh is undeformed";
    }
}

// A recorded mesh with another vertex count cannot come from this damage mesh: it is refused with a
// log line and the mesh stays as it is, so the next dent still finds every vertex it reads.
TEST_F(CarDamageReplayTest, SnapshotOfAnotherVertexCountIsRefused) {
    Dent(25.0f);
    const std::vector<Vector3> dented = body->Vertices;
    const int32_t revision = Revision(*body);
    int replaced = 0;
    auto connection =
        damage->ReplayGeometryReplaced.ConnectScoped([&](const std::shared_ptr<ob::Mesh>&) { ++replaced; });
    for (int change : {-9, 7}) {
        SCOPED_TRACE(change);
        auto other = std::make_shared<ob::Mesh>(*body->Mesh);
        other->vertices.resize(static_cast<size_t>(static_cast<int>(other->vertices.size()) + change),
                               Vector3(0.0f, 9.0f, 0.0f));
        other->normals.resize(other->vertices.size(), Vector3(0.0f, 1.0f, 0.0f));
        ob::test::LogCapture log;
        EXPECT_FALSE(damage->RestoreReplayGeometry(*body, other, nullptr));
        EXPECT_FALSE(damage->RestoreReplayMesh(*body->Filter, other, other));
        EXPECT_FALSE(damage->RestoreReplayCollider(*shell->Collider, other, other));
        EXPECT_TRUE(log.Contains("not restored", ob::LogLevel::Warning));
        EXPECT_EQ(replaced, 0);
        EXPECT_EQ(body->Vertices, dented);
        EXPECT_EQ(body->Mesh->vertices, dented);
        EXPECT_EQ(Revision(*body), revision);
    }
    Dent(30.0f, -0.5f);
    EXPECT_EQ(body->Vertices.size(), body->Original.size());
    EXPECT_NE(body->Vertices, dented) << "the car still dents";
}

// Restoring a renderer's materials: slots are made or grown to the count, an owned material in the
// slot takes the snapshot's shader and properties and the recordings are told, an empty slot gets
// a copy of the snapshot that the object owns.
TEST_F(CarDamageReplayTest, RestoredMaterialsAreOwnedAndReportChanges) {
    ob::GameObject* trim = Trim("Trim");
    auto* renderer = trim->GetComponent<ob::MeshRenderer>();
    VehicleRuntimeMeshOwner& owner = VehicleRuntimeMeshOwner::On(*trim);
    std::vector<std::shared_ptr<ob::Material>> reported;
    Tavik_ReplayHooks::NotifyMaterialChanged() = [&](const std::shared_ptr<ob::Material>& m) { reported.push_back(m); };
    auto red = std::make_shared<ob::Material>("Standard");
    red->SetMainColor({1.0f, 0.0f, 0.0f, 1.0f});
    auto blue = std::make_shared<ob::Material>("Particles/Additive");
    blue->SetMainColor({0.0f, 0.0f, 1.0f, 1.0f});
    blue->EnableKeyword("_EMISSION");

    std::shared_ptr<ob::Material> made = owner.RestoreReplayMaterial(*renderer, 1, 2, red);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, red) << "a copy the object owns";
    EXPECT_EQ(made->Checksum(), red->Checksum());
    ASSERT_EQ(owner.replayMaterials[renderer].size(), 2u);
    EXPECT_EQ(owner.replayMaterials[renderer][0], nullptr);
    EXPECT_EQ(owner.replayMaterials[renderer][1], made);
    EXPECT_EQ(owner.materials, std::vector<std::shared_ptr<ob::Material>>{made});
    EXPECT_TRUE(reported.empty()) << "a new material is nobody's snapshot yet";

    std::shared_ptr<ob::Material> again = owner.RestoreReplayMaterial(*renderer, 1, 3, blue);
    EXPECT_EQ(again, made) << "the owned material takes the new look";
    EXPECT_EQ(made->GetShaderName(), "Particles/Additive");
    EXPECT_EQ(made->GetMainColor().b, 1.0f);
    EXPECT_TRUE(made->IsKeywordEnabled("_EMISSION"));
    EXPECT_EQ(made->Checksum(), blue->Checksum());
    EXPECT_EQ(reported, std::vector<std::shared_ptr<ob::Material>>{made});
    EXPECT_EQ(owner.replayMaterials[renderer].size(), 3u);
    EXPECT_NE(owner.RestoreReplayMaterial(*renderer, 0, 1, red), nullptr);
    EXPECT_EQ(owner.replayMaterials[renderer].size(), 3u) << "never shrinks";
    EXPECT_EQ(owner.materials.size(), 2u);

    EXPECT_EQ(owner.RestoreReplayMaterial(*renderer, 3, 3, red), nullptr);
    EXPECT_EQ(owner.RestoreReplayMaterial(*renderer, -1, 3, red), nullptr);
    EXPECT_EQ(owner.RestoreReplayMaterial(*renderer, 0, 3, nullptr), nullptr);
    EXPECT_EQ(owner.materials.size(), 2u);

    std::weak_ptr<ob::Material> kept = made;
    made.reset();
    again.reset();
    reported.clear();
    ob::DestroyImmediate(trim);
    EXPECT_TRUE(kept.expired()) << "owned materials go with their object";
}

// Every spark the car shows reaches a recording complete enough to show it again; a spark a replay
// shows is passed on as a copy; building a replay clears the pool.
TEST_F(CarDamageReplayTest, SparksReachTheRecordingWholeAndTheReplayClearsThem) {
    ASSERT_EQ(damage->contactSparkeList.size(), static_cast<size_t>(damage->maximumContactSparkle));
    // A spark effect with a second, inactive system below its own: its seed is recorded too.
    ob::GameObject* trail = ob::GameObject::Create("Trail", damage->contactSparkeList[1]->GetTransform());
    trail->AddComponent<ob::ParticleSystem>()->randomSeed = 77u;
    trail->SetActive(false);
    std::vector<DamageContactSpark> heard;
    auto connection =
        damage->ReplayContactSpark.ConnectScoped([&](const DamageContactSpark& spark) { heard.push_back(spark); });
    for (int i = 0; i < 2; ++i) {
        auto batch = SideBatch(20.0f);
        damage->ApplyDamageImpact(batch);
    }
    ASSERT_EQ(heard.size(), 2u);
    for (int32_t slot = 0; slot < 2; ++slot) {
        const DamageContactSpark& spark = heard[static_cast<size_t>(slot)];
        ob::ParticleSystem* system = damage->contactSparkeList[static_cast<size_t>(slot)].Get();
        EXPECT_EQ(spark.Slot, slot);
        EXPECT_FLOAT_EQ(spark.Time, static_cast<float>(ob::Time::GameTime()));
        ASSERT_NE(spark.Prefab, nullptr);
        EXPECT_EQ(spark.Prefab, car->TavikSettings()->contactParticles.Get());
        EXPECT_LT(ob::Vec3::Distance(spark.Position, system->GetTransform()->GetPosition()), 1e-4f);
        EXPECT_EQ(spark.Scale, system->GetTransform()->GetLossyScale());
        EXPECT_EQ(spark.Rotation, system->GetTransform()->GetRotation());
        const std::vector<uint32_t> seeds =
            slot == 0 ? std::vector<uint32_t>{system->randomSeed} : std::vector<uint32_t>{system->randomSeed, 77u};
        EXPECT_EQ(spark.Seeds, seeds);
        EXPECT_FALSE(spark.SampledTime);
        EXPECT_FALSE(spark.ExclusiveTime);
    }
    EXPECT_NE(heard[0].Seeds, heard[1].Seeds) << "pooled copies throw different sparks";

    DamageContactSpark replayed = heard[0];
    replayed.SampledTime = true;
    replayed.Time = -1.5f;
    damage->NotifyReplayContactSpark(replayed);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].Time, -1.5f);
    EXPECT_TRUE(heard[2].SampledTime);
    EXPECT_EQ(heard[2].Seeds, replayed.Seeds);

    engine.Tick(Step);
    ASSERT_GT(damage->contactSparkeList[0]->ParticleCount(), 0);
    damage->ClearContactSparks();
    for (const auto& spark : damage->contactSparkeList) {
        EXPECT_FALSE(spark->IsPlaying());
        EXPECT_EQ(spark->ParticleCount(), 0);
    }
}

} // namespace
