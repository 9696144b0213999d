// Physics step and query costs on a map-like world: 200 boxes and 20 compound bodies of 10 boxes
// on a triangle-mesh ground. The same scene runs through our physics layer and on Bullet alone (the
// same shapes, masses, materials, solver and sleeping settings, written straight against Bullet), so
// that the layer's own cost shows. Prints the figures, then one JSON line with them and the goals.
// Times are thread CPU time, so that other work on the machine counts as little as it can.
//
// What the layer does per step that the Bullet twin does not: the engine tick around the step, the
// transform sync before it and the pose write-back after it (with the angular speed limit), the
// velocity capture before the solver, the contact-added callback (material per point, collider
// tags), compound child filtering, the static-first near callback, the per-island solver iteration
// count, gathering touching pairs and the Enter/Stay/Exit merge, and a unit-scale wrapper around the
// mesh. Its box-against-mesh narrow phase (a separating-axis test and clipping per triangle, with no
// per-triangle algorithm set-up) replaces Bullet's GJK there, so that part costs less than the twin's.

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

using namespace ob;

namespace {

constexpr float Step = 0.015f;
constexpr float GroundSize = 120.0f;
constexpr int BoxCount = 200;
constexpr int CarCount = 20;
constexpr int PartsPerCar = 10;
constexpr float CarMass = 1200.0f;
const Vector3 BoxSize{1.0f, 0.8f, 1.4f};
const Vector3 PartSize{0.9f, 0.5f, 0.8f};
constexpr int SettlingSteps = 200;
constexpr int AwakeSteps = 300;
// Rounds of the fine-mesh scene, each through the layer and then the twin; medians are reported.
constexpr int Rounds = 3;

// Bullet's settings that the layer uses and a plain Bullet world would not have by default.
constexpr int SolverIterations = 6;              // PhysicsWorld::defaultSolverIterations
constexpr float ContactBreaking = 0.01f + 0.01f; // two colliders' default contact offsets
constexpr float DefaultFriction = 0.6f;          // PhysicMaterial::Default(), averaged
constexpr float AngularDamping = 0.0487706f;     // 1 - exp(-0.05), the default angular drag
constexpr float SleepSpeed = 0.1f;               // sqrt(2 * 0.005), the default sleep threshold
constexpr int PoolSize = 8192;                   // manifold and algorithm pools

double NowMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::shared_ptr<CollisionMesh> Terrain(int cells, float size) {
    auto mesh = std::make_shared<CollisionMesh>();
    float step = size / static_cast<float>(cells);
    for (int z = 0; z <= cells; ++z) {
        for (int x = 0; x <= cells; ++x) {
            float px = -size / 2 + x * step;
            float pz = -size / 2 + z * step;
            // Gentle bumps, so that contacts are not all on one plane.
            mesh->positions.push_back({px, 0.3f * std::sin(px * 0.2f) * std::cos(pz * 0.15f), pz});
        }
    }
    auto at = [cells](int x, int z) { return static_cast<uint32_t>(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            mesh->indices.insert(mesh->indices.end(), {at(x, z), at(x, z + 1), at(x + 1, z)});
            mesh->indices.insert(mesh->indices.end(), {at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
        }
    }
    return mesh;
}

// Where everything starts, shared by both runs.
struct BenchScene {
    std::shared_ptr<CollisionMesh> terrain;
    std::vector<Pose> boxes;
    std::vector<Vector3> cars;
};

BenchScene MakeScene(int terrainCells, std::mt19937& random) {
    BenchScene scene;
    scene.terrain = Terrain(terrainCells, GroundSize);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
    for (int i = 0; i < BoxCount; ++i) {
        Pose pose;
        float x = spread(random);
        float z = spread(random);
        pose.position = {x, 1.0f + 0.5f * static_cast<float>(i % 8), z};
        float pitch = spread(random);
        float yaw = spread(random);
        pose.rotation = Quat::Euler(pitch, yaw, 0);
        scene.boxes.push_back(pose);
    }
    for (int i = 0; i < CarCount; ++i) {
        scene.cars.push_back({-45.0f + 4.5f * static_cast<float>(i), 2.0f, 45.0f});
    }
    return scene;
}

Vector3 PartOffset(int part) {
    return {static_cast<float>(part % 2) - 0.5f, static_cast<float>(part / 5) * 0.6f,
            static_cast<float>(part % 5) * 0.9f - 1.8f};
}

struct Figures {
    double settling = 0.0; // µs per step while falling and landing
    double awake = 0.0;    // µs per step at rest, every body held awake (as driven cars are)
    double ray = 0.0;      // µs per ray cast
    double sweep = 0.0;    // µs per shape sweep
    size_t pairs = 0;      // touching pairs (layer) or manifolds with points (twin) at the end
    int sleeping = 0;      // bodies asleep after settling
    int rayHits = 0;
    int sweepHits = 0;
    double Step() const { return std::max(settling, awake); }
};

Figures RunLayer(const BenchScene& scene, std::mt19937 random) {
    Engine engine;
    GameObject* ground = GameObject::Create("ground");
    ground->AddComponent<MeshCollider>()->SetMesh(scene.terrain);

    std::vector<Rigidbody*> bodies;
    for (const Pose& pose : scene.boxes) {
        GameObject* box = GameObject::Create("box");
        box->GetTransform()->SetPositionAndRotation(pose.position, pose.rotation);
        box->AddComponent<BoxCollider>()->SetSize(BoxSize);
        bodies.push_back(box->AddComponent<Rigidbody>());
    }
    for (const Vector3& position : scene.cars) {
        GameObject* car = GameObject::Create("car");
        car->GetTransform()->SetPosition(position);
        for (int part = 0; part < PartsPerCar; ++part) {
            GameObject* piece = GameObject::Create("part", car->GetTransform());
            piece->GetTransform()->SetLocalPosition(PartOffset(part));
            piece->AddComponent<BoxCollider>()->SetSize(PartSize);
        }
        auto* rb = car->AddComponent<Rigidbody>();
        rb->SetMass(CarMass);
        bodies.push_back(rb);
    }

    auto stepFor = [&](int steps) {
        double start = NowMicroseconds();
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
        return (NowMicroseconds() - start) / steps;
    };
    Figures f;
    f.settling = stepFor(SettlingSteps);
    for (Rigidbody* rb : bodies) {
        f.sleeping += rb->IsSleeping() ? 1 : 0;
        rb->SetSleepThreshold(0.0f);
        rb->WakeUp();
    }
    f.awake = stepFor(AwakeSteps);
    f.pairs = PhysicsWorld::Get().TouchingPairCount();

    std::uniform_real_distribution<float> far(-55.0f, 55.0f);
    std::vector<Vector3> origins(10000);
    for (Vector3& o : origins) {
        o = {far(random), 30.0f, far(random)};
    }
    double start = NowMicroseconds();
    for (const Vector3& o : origins) {
        RaycastHit hit;
        f.rayHits += Physics::Raycast(o, {0.05f, -1.0f, 0.02f}, hit, 60.0f) ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    f.ray = (NowMicroseconds() - start) / static_cast<double>(origins.size());

    start = NowMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        Vector3 from{far(random), 1.5f, -55.0f};
        RaycastHit hit;
        bool found = false;
        switch (i % 3) {
        case 0:
            found = Physics::SphereCast(from, 0.5f, Vec3::Forward(), hit, 110.0f);
            break;
        case 1:
            found = Physics::BoxCast(from, {0.5f, 0.4f, 0.5f}, Vec3::Forward(), hit, Quat::Identity(), 110.0f);
            break;
        default:
            found = Physics::CapsuleCast(from, from + Vector3(0, 0.6f, 0), 0.3f, Vec3::Forward(), hit, 110.0f);
            break;
        }
        f.sweepHits += found ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    f.sweep = (NowMicroseconds() - start) / 1000.0;
    return f;
}

// ---- the same scene on Bullet alone ----

// Bullet sizes a manifold's reach from its shapes (2 % of their size); the layer uses the sum of the
// two colliders' contact offsets, so the twin does too: the solver then sees the same points.
struct TwinDispatcher : public btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override {
        btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(b0, b1);
        manifold->setContactBreakingThreshold(ContactBreaking);
        return manifold;
    }
};

struct Twin {
    std::vector<float> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    std::unique_ptr<btCollisionObject> ground;
    std::unique_ptr<btBoxShape> boxShape;
    std::unique_ptr<btBoxShape> partShape;
    std::vector<std::unique_ptr<btCompoundShape>> carShapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<TwinDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    explicit Twin(const BenchScene& scene) {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = PoolSize;
        info.m_defaultMaxCollisionAlgorithmPoolSize = PoolSize;
        configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
        dispatcher = std::make_unique<TwinDispatcher>(configuration.get());
        broadphase = std::make_unique<btDbvtBroadphase>();
        solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                          configuration.get());
        world->setGravity(btVector3(0, -9.81f, 0));
        world->setForceUpdateAllAabbs(false);
        world->getSolverInfo().m_numIterations = SolverIterations;
        world->getSolverInfo().m_splitImpulsePenetrationThreshold = 0.0f;

        // Bullet multiplies the two objects' frictions.
        const float friction = std::sqrt(DefaultFriction);
        for (const Vector3& p : scene.terrain->positions) {
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
        for (uint32_t index : scene.terrain->indices) {
            indices.push_back(static_cast<int>(index));
        }
        meshArray = std::make_unique<btTriangleIndexVertexArray>(
            static_cast<int>(indices.size() / 3), indices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(vertices.size() / 3), vertices.data(), 3 * static_cast<int>(sizeof(float)));
        groundShape = std::make_unique<btBvhTriangleMeshShape>(meshArray.get(), true);
        ground = std::make_unique<btCollisionObject>();
        ground->setCollisionShape(groundShape.get());
        ground->setCollisionFlags(ground->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        ground->setFriction(friction);
        world->addCollisionObject(ground.get(), btBroadphaseProxy::StaticFilter,
                                  btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        // Static objects sleep, so that sleeping bodies on them are not tested (as in the layer).
        ground->forceActivationState(ISLAND_SLEEPING);

        auto addBody = [&](float mass, btCollisionShape* shape, const btVector3& inertia, const btTransform& pose) {
            btRigidBody::btRigidBodyConstructionInfo body(mass, nullptr, shape, inertia);
            body.m_startWorldTransform = pose;
            body.m_angularDamping = AngularDamping;
            body.m_friction = friction;
            body.m_linearSleepingThreshold = SleepSpeed;
            body.m_angularSleepingThreshold = SleepSpeed;
            bodies.push_back(std::make_unique<btRigidBody>(body));
            world->addRigidBody(bodies.back().get());
        };
        boxShape = std::make_unique<btBoxShape>(detail::ToBt(BoxSize * 0.5f));
        btVector3 boxInertia;
        boxShape->calculateLocalInertia(1.0f, boxInertia);
        for (const Pose& pose : scene.boxes) {
            addBody(1.0f, boxShape.get(), boxInertia, detail::ToBt(pose.position, pose.rotation));
        }
        partShape = std::make_unique<btBoxShape>(detail::ToBt(PartSize * 0.5f));
        for (const Vector3& position : scene.cars) {
            // The parts placed about the car's centre of mass, on its principal axes.
            btCompoundShape parts;
            for (int part = 0; part < PartsPerCar; ++part) {
                parts.addChildShape(btTransform(btQuaternion::getIdentity(), detail::ToBt(PartOffset(part))),
                                    partShape.get());
            }
            std::vector<btScalar> masses(PartsPerCar, CarMass / PartsPerCar);
            btTransform principal;
            btVector3 inertia;
            parts.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
            auto shape = std::make_unique<btCompoundShape>();
            for (int part = 0; part < PartsPerCar; ++part) {
                shape->addChildShape(principal.inverse() * parts.getChildTransform(part), partShape.get());
            }
            btTransform carPose(btQuaternion::getIdentity(), detail::ToBt(position));
            addBody(CarMass, shape.get(), inertia, carPose * principal);
            carShapes.push_back(std::move(shape));
        }
    }

    ~Twin() {
        for (auto& body : bodies) {
            world->removeRigidBody(body.get());
        }
        world->removeCollisionObject(ground.get());
    }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    size_t TouchingManifolds() const {
        size_t count = 0;
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            count += dispatcher->getManifoldByIndexInternal(m)->getNumContacts() > 0 ? 1 : 0;
        }
        return count;
    }
};

Figures RunTwin(const BenchScene& scene) {
    if (PhysicsWorld::Find() != nullptr) {
        // Its global Bullet callbacks would run for the twin's compounds too.
        Log::Error("Bench", "the layer's physics world is still alive; the twin's figures are off");
    }
    Twin twin(scene);
    auto stepFor = [&](int steps) {
        double start = NowMicroseconds();
        for (int i = 0; i < steps; ++i) {
            // One Bullet step of exactly Step, as the layer runs it.
            twin.world->stepSimulation(Step, 0, Step);
        }
        return (NowMicroseconds() - start) / steps;
    };
    Figures f;
    f.settling = stepFor(SettlingSteps);
    for (auto& body : twin.bodies) {
        f.sleeping += body->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
        body->setSleepingThresholds(0.0f, 0.0f);
        body->activate(true);
    }
    f.awake = stepFor(AwakeSteps);
    f.pairs = twin.TouchingManifolds();
    return f;
}

// The median of each figure over the rounds.
Figures MedianOf(const std::vector<Figures>& rounds) {
    auto median = [&](auto field) {
        std::vector<double> values;
        for (const Figures& f : rounds) {
            values.push_back(static_cast<double>(f.*field));
        }
        return Median(values);
    };
    Figures m = rounds.front();
    m.settling = median(&Figures::settling);
    m.awake = median(&Figures::awake);
    m.ray = median(&Figures::ray);
    m.sweep = median(&Figures::sweep);
    return m;
}

} // namespace

int main() {
    Log::SetMinimumLevel(LogLevel::Warning);
    // 64 cells: 1.9 m triangles (8192 of them), a detailed map mesh; 32 cells: 3.75 m triangles.
    std::mt19937 random(7);
    const BenchScene fineScene = MakeScene(64, random);
    const std::mt19937 queryRandom = random;
    const BenchScene coarseScene = MakeScene(32, random);
    // Each round runs both back to back, so that a load on the machine falls on both alike.
    std::vector<Figures> layerRounds;
    std::vector<Figures> twinRounds;
    for (int round = 0; round < Rounds; ++round) {
        layerRounds.push_back(RunLayer(fineScene, queryRandom));
        twinRounds.push_back(RunTwin(fineScene));
    }
    Figures fine = MedianOf(layerRounds);
    Figures twin = MedianOf(twinRounds);
    Figures coarse = RunLayer(coarseScene, random);
    Figures coarseTwin = RunTwin(coarseScene);

    const double goal = 1500.0;
    const double goalRatio = 1.2;
    fmt::print("220 bodies (200 boxes, 20 compounds of 10 boxes) on a triangle-mesh ground, one core, "
               "median of {} rounds\n",
               Rounds);
    for (const auto& [name, f, raw] :
         {std::tuple{"1.9 m triangles ", fine, twin}, std::tuple{"3.75 m triangles", coarse, coarseTwin}}) {
        fmt::print("{}: step settling {:7.1f} us, step all awake {:7.1f} us ({} touching pairs, {} asleep)\n", name,
                   f.settling, f.awake, f.pairs, f.sleeping);
        fmt::print("{}  raw Bullet: settling {:7.1f} us, all awake {:7.1f} us ({} touching manifolds, {} asleep)\n",
                   name, raw.settling, raw.awake, raw.pairs, raw.sleeping);
        fmt::print("{}: ray cast {:5.2f} us ({} of 10000 hit), shape sweep {:5.2f} us ({} of 1000 hit)\n", name, f.ray,
                   f.rayHits, f.sweep, f.sweepHits);
    }
    double step = fine.Step();
    double rawStep = twin.Step();
    double ratio = rawStep > 0.0 ? step / rawStep : 0.0;
    bool stepMet = step < goal;
    bool ratioMet = ratio <= goalRatio;
    fmt::print("{{\"bench\":\"physics\",\"bodies\":220,\"step_us\":{:.1f},\"raw_bullet_step_us\":{:.1f},"
               "\"layer_to_raw_bullet\":{:.2f},\"step_us_settling\":{:.1f},\"step_us_awake\":{:.1f},"
               "\"raw_bullet_step_us_settling\":{:.1f},\"raw_bullet_step_us_awake\":{:.1f},"
               "\"step_us_coarse_mesh\":{:.1f},\"raw_bullet_step_us_coarse_mesh\":{:.1f},\"raycast_us\":{:.2f},"
               "\"sweep_us\":{:.2f},\"goal_step_us\":{:.0f},\"goal_layer_to_raw_bullet\":{:.1f},"
               "\"goal_step_met\":{},\"goal_layer_to_raw_bullet_met\":{},\"goal_met\":{}}}\n",
               step, rawStep, ratio, fine.settling, fine.awake, twin.settling, twin.awake, coarse.Step(),
               coarseTwin.Step(), fine.ray, fine.sweep, goal, goalRatio, stepMet, ratioMet, stepMet && ratioMet);
    std::fflush(stdout);
    return 0;
}
