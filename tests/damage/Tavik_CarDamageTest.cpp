#include "damage/Tavik_CarDamage.h"
#include "damage/ContactSparks.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/Tavik_RepairStation.h"
#include "damage/VehicleImpactMotion.h"
#include "vehicle/templates/CrashSoundSynthesizer.h"

#include "core/GameState.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSystem.h"
#include "vehicle/Bovak_CarControllerBase.h"
#include "vehicle/Tavik_AICarControllerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include "DamageTestMeshes.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using ob::Vector3;

constexpr float Step = 0.015f;

// A hand-made contact between real colliders, as the physics world reports it to the car.
struct Contact {
    std::array<ob::ContactPoint, 2> points{};
    ob::Collision collision;

    Contact(ob::Collider& own, ob::Collider& other, const Vector3& point, const Vector3& normal, float impulse,
            float speed = 10.0f, int pointCount = 1) {
        for (int i = 0; i < pointCount; ++i) {
            auto& p = points[static_cast<size_t>(i)];
            p.point = point + Vector3(0.3f * static_cast<float>(i), 0.0f, 0.0f);
            p.normal = normal;
            p.thisCollider = &own;
            p.otherCollider = &other;
        }
        collision.collider = &other;
        collision.rigidbody = other.GetAttachedRigidbody();
        collision.thisCollider = &own;
        collision.thisRigidbody = own.GetAttachedRigidbody();
        collision.contacts = std::span<const ob::ContactPoint>(points.data(), static_cast<size_t>(pointCount));
        collision.impulse = normal * impulse;
        collision.relativeVelocity = normal * speed;
    }
};

class CarDamageTest : public ::testing::Test {
protected:
    ob::Engine engine;
    TestWorld world;
    Tavik_CarControllerV3* car = nullptr;
    Tavik_CarDamage* damage = nullptr;
    ob::Collider* carCollider = nullptr;

    void SetUp() override {
        ResetVehicleState();
        // The renderer (null backend) moves particles on; sparks need it to end.
        engine.AddModule(std::make_unique<ob::RenderSystem>());
        RegisterDamageComponents();
        world = TestWorld::Build();
        car = Spawn(world.asphaltStart);
        damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
        // The lower body's collider: the dentable shell.
        carCollider = car->GetGameObject()->GetComponentInChildren<ob::MeshCollider>();
        ASSERT_NE(carCollider, nullptr);
        engine.Tick(Step);
    }
    void TearDown() override { GameState::Settings().DamageMultiplier = 0; }

    Tavik_CarControllerV3* Spawn(const Vector3& at) {
        return CarTemplates::Spawn("Sedan", at + Vector3(0.0f, 0.7f, 0.0f));
    }
    // A free box of `parts` colliders beside the car (a body the car can be hit by).
    ob::Rigidbody* Crate(int parts, std::vector<ob::Collider*>& colliders, const Vector3& at) {
        ob::GameObject* crate = ob::GameObject::Create("Crate");
        crate->GetTransform()->SetPosition(at);
        auto* body = crate->AddComponent<ob::Rigidbody>();
        body->SetIsKinematic(true);
        for (int i = 0; i < parts; ++i) {
            ob::GameObject* part = ob::GameObject::Create("Part", crate->GetTransform());
            part->GetTransform()->SetLocalPosition({0.0f, static_cast<float>(i) * 1.5f, 0.0f});
            colliders.push_back(part->AddComponent<ob::BoxCollider>());
        }
        engine.Tick(Step);
        return body;
    }
    // A point on the car's right side near the front corner (where the body mesh has vertices),
    // pushed in along -x.
    Vector3 Side(float dz = 0.0f) const { return car->GetTransform()->TransformPoint({0.9f, 0.15f, 2.25f + dz}); }
    Vector3 Inward() const { return car->GetTransform()->TransformDirection({-1.0f, 0.0f, 0.0f}); }
    // A batch of one side point that the car's mass turns into the speed change `dv`.
    Tavik_CarDamage::ImpactBatch SideBatch(float dv) const {
        Tavik_CarDamage::ImpactBatch batch;
        batch.Count = 1;
        batch.Points[0] = {0.9f, 0.15f, 2.25f};
        batch.Normals[0] = {-1.0f, 0.0f, 0.0f};
        batch.WeightedNormal = {-1.0f, 0.0f, 0.0f};
        batch.Impulse = dv * car->rigid->GetMass();
        batch.ClosingSpeed = dv;
        return batch;
    }
};

TEST_F(CarDamageTest, SpawnedCarCarriesDamageBeforeItsController) {
    EXPECT_LT(damage->ExecutionOrder(), car->ExecutionOrder());
    ASSERT_TRUE(damage->meshes);
    // Every panel of the body dents; wheels never deform.
    ASSERT_FALSE(damage->meshes->damageGeometry.empty());
    EXPECT_EQ(damage->meshes->damageGeometry.front()->Mesh->name.rfind("Body", 0), 0u)
        << damage->meshes->damageGeometry.front()->Mesh->name;
    for (const auto& geometry : damage->meshes->damageGeometry) {
        EXPECT_EQ(geometry->Mesh->name.find("Wheel"), std::string::npos) << geometry->Mesh->name;
    }
    EXPECT_EQ(damage->pendingImpacts.size(), static_cast<size_t>(Tavik_CarDamage::MaximumImpacts));
}

// Each pair of colliders counts once per step; collisions from one body on one receiver share a batch.
TEST_F(CarDamageTest, PairsCountOncePerStepAndMergePerBody) {
    std::vector<ob::Collider*> parts;
    Crate(2, parts, world.asphaltStart + Vector3(3.0f, 0.0f, 0.0f));
    Contact a(*carCollider, *parts[0], Side(-0.5f), Inward(), 500.0f);
    Contact b(*carCollider, *parts[1], Side(0.5f), Inward(), 300.0f);

    damage->ReceiveDamageCollision(a.collision, false);
    damage->ReceiveDamageCollision(a.collision, false);
    damage->ReceiveDamageCollision(b.collision, false);
    ASSERT_EQ(damage->pendingImpactCount, 1);
    const auto& batch = *damage->pendingImpacts[0];
    EXPECT_FLOAT_EQ(batch.Impulse, 800.0f);
    EXPECT_EQ(batch.Count, 2);
    EXPECT_EQ(batch.TotalContacts, 2);
    EXPECT_FALSE(batch.StaticContact);

    // A static obstacle is another pair of bodies.
    ob::Collider* wall = world.root->GetComponentInChildren<ob::BoxCollider>();
    Contact c(*carCollider, *wall, Side(), Inward(), 200.0f);
    damage->ReceiveDamageCollision(c.collision, false);
    ASSERT_EQ(damage->pendingImpactCount, 2);
    EXPECT_TRUE(damage->pendingImpacts[1]->StaticContact);

    engine.Tick(Step);
    EXPECT_EQ(damage->pendingImpactCount, 0) << "the end of the frame flushes";
    damage->ReceiveDamageCollision(a.collision, false);
    EXPECT_EQ(damage->pendingImpactCount, 1) << "a new step takes the pair again";
}

// A crate meets the car's side in real physics. One thrown in weighs the dent direction by its
// approach speed. One that moves away at the step's start but is pushed back in during the step
// (so the solver still meets it with an impulse) is separating: it weighs nothing. The crate's
// motion is sampled before the step, as hazards do.
TEST_F(CarDamageTest, OnlyAnApproachingContactWeighsTheDentDirection) {
    for (int i = 0; i < 40; ++i) {
        engine.Tick(Step);
    }
    ob::RaycastHit hit;
    const Vector3 beside = car->rigid->GetPosition() + Vector3(5.0f, 0.0f, 0.0f);
    ASSERT_TRUE(ob::Physics::Raycast(beside, {-1.0f, 0.0f, 0.0f}, hit, 10.0f));
    ASSERT_EQ(hit.rigidbody.Get(), car->rigid.Get());
    struct Case {
        const char* name;
        float speedTowardsCar; // m/s along -x at the step's start
        float gap;             // m between the crate and the car's side at the start; negative: pressed in
        float push;            // m/s² towards the car during each step
        bool weighs;
    };
    for (const Case& c :
         {Case{"approaching", 6.0f, 0.3f, 0.0f, true}, Case{"separating", -1.0f, -0.02f, 400.0f, false}}) {
        SCOPED_TRACE(c.name);
        ob::GameObject* crate = ob::GameObject::Create("Crate");
        crate->GetTransform()->SetPosition(hit.point + Vector3(20.0f, 0.0f, 0.0f));
        crate->AddComponent<ob::BoxCollider>()->SetSize(Vector3(0.6f));
        auto* body = crate->AddComponent<ob::Rigidbody>();
        body->SetMass(300.0f);
        body->SetUseGravity(false);
        VehicleImpactMotion::Track(body);
        engine.Tick(Step);
        crate->GetTransform()->SetPosition(hit.point + Vector3(0.3f + c.gap, 0.0f, 0.0f));
        body->SetVelocity({-c.speedTowardsCar, 0.0f, 0.0f});
        Tavik_CarDamage::ImpactBatch& batch = *damage->pendingImpacts[0];
        batch.Reset(0, 0);
        for (int i = 0; i < 20 && batch.TotalContacts == 0; ++i) {
            body->AddForce({-c.push, 0.0f, 0.0f}, ob::ForceMode::Acceleration);
            engine.Tick(Step);
        }
        ASSERT_GT(batch.TotalContacts, 0) << "the crate touches the car";
        EXPECT_GT(batch.Impulse, 0.01f);
        if (c.weighs) {
            EXPECT_GT(std::sqrt(batch.StrongestNormalWeight), 0.5f * c.speedTowardsCar);
            EXPECT_LT(batch.DeformationDirection().x, -0.5f) << "pushed in from the right";
        } else {
            EXPECT_EQ(batch.StrongestNormalWeight, 0.0f);
            EXPECT_EQ(batch.WeightedNormal, Vector3(0.0f));
        }
        ob::DestroyImmediate(crate);
        engine.Tick(Step);
    }
}

TEST_F(CarDamageTest, FiltersTagsLayersOwnCarAndTinyImpulses) {
    struct Case {
        const char* name;
        std::string tag;
        int layer;
        ob::LayerMask filter;
        float impulse;
        bool taken;
    };
    const Case cases[] = {
        {"plain", "", 0, ob::LayerMask::Everything(), 500.0f, true},
        {"IgnoreDamage tag", "IgnoreDamage", 0, ob::LayerMask::Everything(), 500.0f, false},
        {"occupant", "SeatMan", 0, ob::LayerMask::Everything(), 500.0f, false},
        {"debris layer filtered out", "", 12, ob::LayerMask{~(1u << 12)}, 500.0f, false},
        {"car-part layer kept", "", 8, ob::LayerMask{~(1u << 12)}, 500.0f, true},
        {"impulse of 0.01", "", 0, ob::LayerMask::Everything(), 0.01f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ob::Collider*> parts;
        Crate(1, parts, world.asphaltStart + Vector3(4.0f, 0.0f, 0.0f));
        parts[0]->GetGameObject()->SetTag(c.tag);
        parts[0]->GetGameObject()->SetLayer(c.layer);
        damage->damageFilter = c.filter;
        Contact contact(*carCollider, *parts[0], Side(), Inward(), c.impulse);
        damage->ReceiveDamageCollision(contact.collision, false);
        EXPECT_EQ(damage->pendingImpactCount, c.taken ? 1 : 0);
        engine.Tick(Step);
        ob::Destroy(parts[0]->GetTransform()->GetParent()->GetGameObject());
    }
    // The car's own colliders never damage it.
    Contact self(*carCollider, *carCollider, Side(), Inward(), 500.0f);
    damage->ReceiveDamageCollision(self.collision, false);
    EXPECT_EQ(damage->pendingImpactCount, 0);
}

TEST_F(CarDamageTest, FlushPoints) {
    std::vector<ob::Collider*> parts;
    ob::Collider* wall = world.root->GetComponentInChildren<ob::BoxCollider>();
    Contact hard(*carCollider, *wall, Side(), Inward(), 13000.0f);

    // A recorder about to sample gets the damage applied first.
    damage->ReceiveDamageCollision(hard.collision, false);
    damage->CompleteDamageForReplayCapture();
    EXPECT_EQ(damage->pendingImpactCount, 0);
    EXPECT_GT(car->allDamage, 0.0f);
    EXPECT_TRUE(damage->meshes->damageGeometry[0]->Damaged);
    engine.Tick(Step);

    // While a hand-back from replay holds damage back, nothing is applied this frame.
    damage->replayDamageResumeFrame = ob::Time::FrameCount() + 1;
    damage->ReceiveDamageCollision(hard.collision, false);
    damage->FlushDamageImpacts();
    EXPECT_EQ(damage->pendingImpactCount, 1);
    engine.Tick(Step);
    engine.Tick(Step);
    EXPECT_EQ(damage->pendingImpactCount, 0);

    // A 33rd body in one step flushes the full array first.
    for (int i = 0; i <= Tavik_CarDamage::MaximumImpacts; ++i) {
        Crate(1, parts, world.asphaltStart + Vector3(4.0f + 2.0f * static_cast<float>(i), 0.0f, 0.0f));
    }
    std::vector<Contact> contacts;
    contacts.reserve(parts.size());
    for (ob::Collider* part : parts) {
        contacts.emplace_back(*carCollider, *part, Side(), Inward(), 100.0f);
    }
    for (const Contact& contact : contacts) {
        damage->ReceiveDamageCollision(contact.collision, false);
    }
    EXPECT_EQ(damage->pendingImpactCount, 1);
}

TEST_F(CarDamageTest, CountedImpactAddsItsSpeedChangeInKmh) {
    auto batch = SideBatch(20.0f);
    damage->ApplyDamageImpact(batch);
    EXPECT_FLOAT_EQ(batch.DeltaVelocity, 20.0f);
    EXPECT_NEAR(car->allDamage, 72.0f, 1e-3f);
    EXPECT_FLOAT_EQ(damage->LastImpactSpeed, 20.0f);
    EXPECT_FALSE(car->repaired);

    // Below the threshold nothing is counted or dented.
    car->repaired = true;
    auto soft = SideBatch(2.0f);
    damage->meshes->damageGeometry[0]->Damaged = false;
    damage->ApplyDamageImpact(soft);
    EXPECT_NEAR(car->allDamage, 72.0f, 1e-3f);
    EXPECT_TRUE(car->repaired);
    EXPECT_FALSE(damage->meshes->damageGeometry[0]->Damaged);
}

TEST_F(CarDamageTest, DamageSettingScalesDepthAndRadius) {
    struct Case {
        int setting;
        float depthRatio, radiusRatio;
    };
    auto applied = [&](int setting) {
        GameState::Settings().DamageMultiplier = setting;
        auto batch = SideBatch(15.0f);
        damage->ApplyDamageImpact(batch);
        return batch;
    };
    const auto base = applied(0);
    ASSERT_GT(base.AppliedDepth, 0.0f);
    for (const Case& c : {Case{-30, 0.099f, 1.0f}, Case{0, 1.0f, 1.0f}, Case{30, 2.0f, 1.6f}}) {
        SCOPED_TRACE(c.setting);
        const auto batch = applied(c.setting);
        EXPECT_NEAR(batch.AppliedDepth / base.AppliedDepth, c.depthRatio, 0.01f);
        EXPECT_NEAR(batch.AppliedRadius / base.AppliedRadius, c.radiusRatio, 0.01f);
    }
}

TEST_F(CarDamageTest, RepairRestoresEveryIntactMeshWithOneResetEach) {
    // A second deformable panel beside the body.
    ob::GameObject* panel = ob::GameObject::Create("Panel", car->GetTransform());
    auto* filter = panel->AddComponent<ob::MeshFilter>();
    filter->SetSharedMesh(damage_test::GridMesh("Wing", {0.95f, -0.3f, 1.5f}, {0, 0, 1}, {0, 1, 0}, 8, 6, 0.1f));
    panel->AddComponent<ob::MeshRenderer>();
    ASSERT_NE(damage->meshes->AddMeshFilter(*filter), nullptr);
    auto batch = SideBatch(25.0f);
    damage->ApplyDamageImpact(batch);
    damage->meshes->UploadDamageGeometry();
    // A panel the hit tore off stays as it came off; every mesh still on the car is repaired.
    auto torn = [](const DamageGeometry& geometry) {
        const Tavik_DetachablePart* part = geometry.Part.Get();
        return part != nullptr && part->broken;
    };
    int damaged = 0;
    for (const auto& geometry : damage->meshes->damageGeometry) {
        damaged += geometry->Damaged && !torn(*geometry) ? 1 : 0;
    }
    ASSERT_TRUE(damage->meshes->FindVisual(*filter)->Damaged) << "the side hit reaches the added panel";
    ASSERT_GE(damaged, 2);
    int resets = 0;
    auto connection = damage->meshes->ReplayDeformed.ConnectScoped(
        [&](const std::shared_ptr<ob::Mesh>&, const std::vector<Vector3>&, const VehicleDeformationOperation& op,
            bool) { resets += op.Reset ? 1 : 0; });

    car->repairNow = true;
    engine.Tick(Step);
    EXPECT_EQ(resets, damaged) << "one reset step per dented mesh";
    for (const auto& geometry : damage->meshes->damageGeometry) {
        if (torn(*geometry)) {
            continue;
        }
        EXPECT_EQ(geometry->Vertices, geometry->Original);
        EXPECT_EQ(geometry->Mesh->vertices, geometry->Original);
        EXPECT_FALSE(geometry->Damaged);
    }
    EXPECT_EQ(car->allDamage, 0.0f);
    EXPECT_TRUE(car->repaired);
    EXPECT_FALSE(car->repairNow);
}

// The drivers come with traffic, above the damage code; these stand in for them.
class TestAiDriver final : public Tavik_AICarControllerBase {
    OB_COMPONENT(TestAiDriver)
    TestAiDriver() = default;
};
class TestTrafficDriver final : public Bovak_CarControllerBase {
    OB_COMPONENT(TestTrafficDriver)
    TestTrafficDriver() = default;
};

// A counted crash tells the car's AI and traffic drivers; a soft touch does not.
TEST_F(CarDamageTest, CountedImpactSetsTheDriversCrashFlags) {
    auto* driver = car->GetGameObject()->AddComponent<TestAiDriver>();
    auto* traffic = car->GetGameObject()->AddComponent<TestTrafficDriver>();
    car->carAi = driver;
    car->carAiTraffic = traffic;
    auto soft = SideBatch(1.0f);
    damage->ApplyDamageImpact(soft);
    EXPECT_FALSE(driver->Crashed);
    EXPECT_FALSE(traffic->crashed);
    auto hard = SideBatch(20.0f);
    damage->ApplyDamageImpact(hard);
    EXPECT_TRUE(driver->Crashed);
    EXPECT_TRUE(traffic->crashed);
}

// What a crash hid comes back with the repair: the dashboard piece it crumpled and the steering
// wheel it took (by total damage or by the wheel's own dent). An object hidden before the crash for
// another reason stays hidden.
TEST_F(CarDamageTest, RepairShowsWhatACrashHid) {
    using Mode = Tavik_CarControllerV3::SteeringWheelDisableMode;
    for (Mode mode : {Mode::oldByAlLDamage, Mode::NewMagnitude}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto panel = [&](const char* name, const char* tag, ob::Transform* parent) {
            ob::GameObject* object = ob::GameObject::Create(name, parent);
            object->SetTag(tag);
            auto* filter = object->AddComponent<ob::MeshFilter>();
            filter->SetSharedMesh(damage_test::GridMesh(name, {0.95f, -0.3f, 1.9f}, {0, 0, 1}, {0, 1, 0}, 8, 6, 0.1f));
            object->AddComponent<ob::MeshRenderer>();
            EXPECT_NE(damage->meshes->AddMeshFilter(*filter), nullptr);
            return object;
        };
        ob::GameObject* dashboard = panel("Dash", "DashboardObj", car->GetTransform());
        ob::GameObject* wheel = panel("SteeringWheel", "", car->GetTransform());
        ob::GameObject* tuckedAway = panel("Glovebox", "DashboardObj", car->GetTransform());
        tuckedAway->SetActive(false);
        car->SteeringWheel = wheel->GetTransform();
        car->disablemodeSteering2 = mode;
        car->HowMuchDamageOffSteeringWheel = 100.0f;
        for (int i = 0; i < 2; ++i) {
            damage->ReceiveDamageCollision(Contact(*carCollider, *world.root->GetComponentInChildren<ob::BoxCollider>(),
                                                   Side(-0.3f), Inward(), 40.0f * car->rigid->GetMass(), 40.0f)
                                               .collision,
                                           false);
            damage->FlushDamageImpacts();
            engine.Tick(Step);
        }
        ASSERT_FALSE(dashboard->ActiveSelf()) << "the crumpled dashboard piece is hidden";
        ASSERT_FALSE(wheel->ActiveSelf()) << "the steering wheel is hidden";

        car->repairNow = true;
        engine.Tick(Step);
        EXPECT_TRUE(car->repaired);
        EXPECT_TRUE(dashboard->ActiveSelf());
        EXPECT_TRUE(wheel->ActiveSelf());
        EXPECT_FALSE(tuckedAway->ActiveSelf());
        car->SteeringWheel = nullptr;
    }
}

// A pile-up must not flood the mixer: crash sounds are capped per car.
TEST_F(CarDamageTest, CrashSoundsAreCapped) {
    car->TavikSettings()->crashClipsHigh = {CrashSoundSynthesizer::Synthesize(CrashStrength::High, 1)};
    int raised = 0;
    auto connection =
        damage->ReplayCrashSound.ConnectScoped([&](const std::shared_ptr<ob::AudioClip>&, float) { ++raised; });
    for (int i = 0; i < 20; ++i) {
        auto batch = SideBatch(20.0f);
        damage->ApplyDamageImpact(batch);
    }
    EXPECT_GE(raised, 1);
    EXPECT_LE(raised, Tavik_CarDamage::MaximumCrashSounds);
    EXPECT_LE(damage->crashSounds.size(), static_cast<size_t>(Tavik_CarDamage::MaximumCrashSounds));

    // Once they have finished, the next crash plays through one of them instead of a new sound.
    std::vector<ob::AudioSource*> made;
    for (const ob::Ref<ob::AudioSource>& source : damage->crashSounds) {
        source->Stop();
        made.push_back(source.Get());
    }
    damage->PlayRecordedCrashSound(car->TavikSettings()->crashClipsHigh.front(), 1.0f);
    ASSERT_NE(damage->crashSound.Get(), nullptr);
    EXPECT_TRUE(damage->crashSound->IsPlaying());
    EXPECT_NE(std::find(made.begin(), made.end(), damage->crashSound.Get()), made.end());
    EXPECT_EQ(damage->crashSounds.size(), made.size());
}

// Six hard impacts within the life of five sparks show five, each a burst of bright sparks at its
// impact; once they have died out the pool serves again.
TEST_F(CarDamageTest, CrashSparksComeFromThePool) {
    ASSERT_EQ(damage->contactSparkeList.size(), static_cast<size_t>(damage->maximumContactSparkle))
        << "the built-in spark template fills the pool";
    std::vector<Vector3> shown;
    auto connection = damage->ReplayContactSpark.ConnectScoped(
        [&](const DamageContactSpark& spark) { shown.push_back(spark.Position); });
    for (const auto& spark : damage->contactSparkeList) {
        EXPECT_FALSE(spark->IsPlaying()) << "a pooled spark waits for its impact";
    }
    for (int i = 0; i < 6; ++i) {
        auto batch = SideBatch(20.0f);
        damage->ApplyDamageImpact(batch);
    }
    EXPECT_EQ(shown.size(), 5u);
    engine.Tick(Step);
    for (const auto& spark : damage->contactSparkeList) {
        ASSERT_TRUE(spark->IsPlaying());
        EXPECT_EQ(spark->ParticleCount(), ContactSparks::BurstCount);
        for (const ob::Particle& p : spark->GetParticles()) {
            EXPECT_LT(ob::Vec3::Distance(p.position, Side()), 0.3f);
            const ob::Color c = spark->CurrentColor(p);
            EXPECT_GT(std::min(c.r, c.g), 0.5f) << "bright";
            EXPECT_LT(spark->CurrentSize(p), 0.1f) << "small";
        }
    }
    for (int i = 0; i < 60; ++i) {
        engine.Tick(Step);
    }
    for (const auto& spark : damage->contactSparkeList) {
        EXPECT_FALSE(spark->IsPlaying()) << "short-lived";
        EXPECT_EQ(spark->ParticleCount(), 0);
    }
    auto again = SideBatch(20.0f);
    damage->ApplyDamageImpact(again);
    EXPECT_EQ(shown.size(), 6u);
}

// A car driven into the wall is dented and counts the crash.
TEST_F(CarDamageTest, DrivingIntoTheWallDentsTheCar) {
    Tavik_CarControllerV3* crasher = Spawn(world.wallFace - Vector3(0.0f, 0.0f, 4.0f));
    auto* crashDamage = crasher->GetGameObject()->GetComponent<Tavik_CarDamage>();
    engine.Tick(Step);
    crasher->rigid->SetVelocity({0.0f, 0.0f, 15.0f});
    for (int i = 0; i < 100 && crasher->allDamage == 0.0f; ++i) {
        engine.Tick(Step);
    }
    EXPECT_GT(crasher->allDamage, 3.6f * crashDamage->impactThreshold);
    EXPECT_FALSE(crasher->repaired);
    EXPECT_TRUE(crashDamage->meshes->damageGeometry[0]->Damaged);
}

// A second car leaving the station does not end the first car's repair.
TEST_F(CarDamageTest, RepairStationKeepsItsTargetWhenAnotherCarLeaves) {
    Tavik_CarControllerV3* other = Spawn(world.asphaltStart + Vector3(4.0f, 0.0f, 0.0f));
    engine.Tick(Step);
    ob::Collider* otherCollider = other->GetGameObject()->GetComponentInChildren<ob::BoxCollider>();
    auto* station = ob::GameObject::Create("Repair")->AddComponent<Tavik_RepairStation>();

    station->OnTriggerStay(*carCollider);
    station->OnTriggerStay(*otherCollider);
    EXPECT_TRUE(car->repairNow);
    EXPECT_FALSE(other->repairNow);
    station->OnTriggerExit(*otherCollider);
    EXPECT_EQ(station->targetVehicle.Get(), car);
    car->repairNow = false;
    station->OnTriggerStay(*carCollider);
    EXPECT_TRUE(car->repairNow);
    station->OnTriggerExit(*carCollider);
    EXPECT_EQ(station->targetVehicle.Get(), nullptr);
}

} // namespace
