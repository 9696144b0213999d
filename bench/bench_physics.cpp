// Physics step and query costs on a map-like world: 200 boxes and 20 compound bodies of 10 boxes
// on a triangle-mesh ground. Prints the figures, then one JSON line with them and the goal.
// Times are thread CPU time, so that other work on the machine counts as little as it can.

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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

double NowMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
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

struct Figures {
    double settling = 0.0; // µs per step while falling and landing
    double awake = 0.0;    // µs per step at rest, every body held awake (as driven cars are)
    double ray = 0.0;      // µs per ray cast
    double sweep = 0.0;    // µs per shape sweep
    size_t pairs = 0;
    int rayHits = 0;
    int sweepHits = 0;
};

Figures Run(int terrainCells) {
    Engine engine;
    GameObject* ground = GameObject::Create("ground");
    ground->AddComponent<MeshCollider>()->SetMesh(Terrain(terrainCells, GroundSize));

    std::vector<Rigidbody*> bodies;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-40.0f, 40.0f);
    for (int i = 0; i < 200; ++i) {
        GameObject* box = GameObject::Create("box");
        box->GetTransform()->SetPosition({spread(random), 1.0f + 0.5f * static_cast<float>(i % 8), spread(random)});
        box->GetTransform()->SetRotation(Quat::Euler(spread(random), spread(random), 0));
        box->AddComponent<BoxCollider>()->SetSize({1.0f, 0.8f, 1.4f});
        bodies.push_back(box->AddComponent<Rigidbody>());
    }
    for (int i = 0; i < 20; ++i) {
        GameObject* car = GameObject::Create("car");
        car->GetTransform()->SetPosition({-45.0f + 4.5f * static_cast<float>(i), 2.0f, 45.0f});
        for (int part = 0; part < 10; ++part) {
            GameObject* piece = GameObject::Create("part", car->GetTransform());
            piece->GetTransform()->SetLocalPosition({static_cast<float>(part % 2) - 0.5f,
                                                     static_cast<float>(part / 5) * 0.6f,
                                                     static_cast<float>(part % 5) * 0.9f - 1.8f});
            piece->AddComponent<BoxCollider>()->SetSize({0.9f, 0.5f, 0.8f});
        }
        auto* rb = car->AddComponent<Rigidbody>();
        rb->SetMass(1200.0f);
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
    f.settling = stepFor(200);
    for (Rigidbody* rb : bodies) {
        rb->SetSleepThreshold(0.0f);
        rb->WakeUp();
    }
    f.awake = stepFor(300);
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

} // namespace

int main() {
    Log::SetMinimumLevel(LogLevel::Warning);
    // 64 cells: 1.9 m triangles (8192 of them), a detailed map mesh; 32 cells: 3.75 m triangles.
    Figures fine = Run(64);
    Figures coarse = Run(32);
    const double goal = 1500.0;
    fmt::print("220 bodies (200 boxes, 20 compounds of 10 boxes) on a triangle-mesh ground, one core\n");
    for (const auto& [name, f] : {std::pair{"1.9 m triangles ", fine}, std::pair{"3.75 m triangles", coarse}}) {
        fmt::print("{}: step settling {:7.1f} us, step all awake {:7.1f} us ({} touching pairs)\n", name, f.settling,
                   f.awake, f.pairs);
        fmt::print("{}: ray cast {:5.2f} us ({} of 10000 hit), shape sweep {:5.2f} us ({} of 1000 hit)\n", name, f.ray,
                   f.rayHits, f.sweep, f.sweepHits);
    }
    double step = std::max(fine.settling, fine.awake);
    fmt::print("{{\"bench\":\"physics\",\"bodies\":220,\"step_us\":{:.1f},\"step_us_settling\":{:.1f},"
               "\"step_us_awake\":{:.1f},\"step_us_coarse_mesh\":{:.1f},\"raycast_us\":{:.2f},\"sweep_us\":{:.2f},"
               "\"goal_step_us\":{:.0f},\"goal_met\":{}}}\n",
               step, fine.settling, fine.awake, std::max(coarse.settling, coarse.awake), fine.ray, fine.sweep, goal,
               step < goal ? "true" : "false");
    std::fflush(stdout);
    return 0;
}
