// Crash damage cost: one impact on a 20,000-vertex car body mesh (the deformation step, the upload of
// positions, normals, bounds and changed ranges), the rebuild of a collision mesh of the same size
// from the dented vertices, as a convex hull and as a triangle mesh on a moving body, and the rebuild
// of a real car's convex body collider after each dent (real Bullet), and the per-step capture and
// comparison of every detachable part's state that a recording does. The collider goal is held by
// the car's body collider, the one the game rebuilds.
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageMeshes.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using ob::Vector3;

// A closed car-sized body (2 m × 1.4 m × 4.4 m superellipsoid) of rings × segments quads; 100 × 200
// gives 20,301 vertices and 40,000 triangles.
std::shared_ptr<ob::Mesh> BodyMesh(int rings, int segments) {
    const Vector3 half(1.0f, 0.7f, 2.2f);
    auto shaped = [](float c, float e) { return std::copysign(std::pow(std::fabs(c), e), c); };
    auto mesh = std::make_shared<ob::Mesh>("Body");
    for (int r = 0; r <= rings; ++r) {
        float theta = ob::Mathf::Pi * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            float phi = 2.0f * ob::Mathf::Pi * static_cast<float>(s) / segments;
            // Exponents below 1 square the ellipsoid off into a car-like box with round edges.
            float st = shaped(std::sin(theta), 0.35f), ct = shaped(std::cos(theta), 0.35f);
            float sp = shaped(std::sin(phi), 0.35f), cp = shaped(std::cos(phi), 0.35f);
            mesh->vertices.push_back({half.x * st * cp, half.y * ct, half.z * st * sp});
        }
    }
    std::vector<uint32_t> triangles;
    auto at = [segments](int r, int s) { return static_cast<uint32_t>(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            triangles.insert(triangles.end(), {at(r, s), at(r, s + 1), at(r + 1, s)});
            triangles.insert(triangles.end(), {at(r + 1, s), at(r, s + 1), at(r + 1, s + 1)});
        }
    }
    mesh->SetTriangles(std::move(triangles));
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

struct Impact {
    Vector3 point;
    Vector3 normal;
};

// Impacts on the body's surface, pushing inwards, 40 cm to 70 cm wide and 8 to 25 cm deep.
std::vector<Impact> Impacts(const ob::Mesh& mesh, int count) {
    ob::Random random(12345);
    std::vector<Impact> impacts;
    for (int i = 0; i < count; ++i) {
        size_t v = static_cast<size_t>(random.Range(0, mesh.VertexCount()));
        impacts.push_back({mesh.vertices[v], -mesh.normals[v]});
    }
    return impacts;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double MillisecondsSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

DamageDeformationRequest Request(const Impact& impact, int index) {
    DamageDeformationRequest request;
    request.points = std::span<const Vector3>(&impact.point, 1);
    request.normals = std::span<const Vector3>(&impact.normal, 1);
    request.count = 1;
    request.radius = 0.4f + 0.3f * static_cast<float>(index % 4) / 3.0f;
    request.depth = 0.08f + 0.17f * static_cast<float>(index % 5) / 4.0f;
    request.firstBodyPoint = impact.point;
    return request;
}

struct ColliderFigures {
    double rebuildMs = 0.0;
    int rebuilds = 0;
};

// The body as a colliding damage mesh on a car's body, rebuilt after each impact; the cooking happens
// at the world's next flush, which is timed with it.
ColliderFigures ColliderRebuild(const std::shared_ptr<ob::Mesh>& asset, const std::vector<Impact>& impacts,
                                bool convex) {
    ob::Engine engine;
    ob::GameObject* car = ob::GameObject::Create("Car");
    car->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
    auto shape = std::make_shared<ob::CollisionMesh>();
    shape->positions = asset->vertices;
    shape->indices = asset->GetIndices(0);
    auto* collider = car->AddComponent<ob::MeshCollider>();
    collider->SetConvex(convex);
    collider->SetMesh(shape);
    engine.Tick(0.015);
    VehicleDamageMeshes damage(*car->GetTransform());
    DamageGeometry& geometry = *damage.AddMeshCollider(*collider);
    damage.MeasureBodyBounds();
    std::vector<double> times;
    for (size_t i = 0; i < impacts.size(); ++i) {
        damage.DeformGeometry(geometry, Request(impacts[i], static_cast<int>(i)), false);
        auto begin = std::chrono::steady_clock::now();
        damage.UploadDamageGeometry();
        ob::PhysicsWorld::Get().Flush();
        times.push_back(MillisecondsSince(begin));
    }
    return {Median(times), damage.ColliderRebuildCount};
}

struct CarColliderFigures {
    double rebuildMs = 0.0;
    size_t vertices = 0;
    int rebuilds = 0;
};

// The Sedan's convex body collider, dented at points of its own surface (pushed towards the body's
// middle) and cooked again after each dent, as a flush of the car's damage does.
CarColliderFigures CarBodyColliderRebuild(int impacts) {
    ob::Engine engine;
    RegisterDamageComponents();
    CarTemplates::RegisterBuiltIn();
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", Vector3(0.0f, 1.0f, 0.0f));
    engine.Tick(0.015);
    auto* damage = car != nullptr ? car->GetGameObject()->GetComponent<Tavik_CarDamage>() : nullptr;
    DamageGeometry* body = nullptr;
    if (damage != nullptr && damage->meshes) {
        for (const auto& geometry : damage->meshes->damageGeometry) {
            if (geometry->Collider && !geometry->Filter) {
                body = geometry.get();
            }
        }
    }
    if (body == nullptr) {
        fmt::print("the Sedan has no body collider to rebuild\n");
        return {};
    }
    ob::Rigidbody* rigid = car->rigid.Get();
    rigid->SetIsKinematic(true);
    const ob::Transform* at = body->Transform.Get();
    const Vector3 middle = car->GetTransform()->TransformPoint(damage->meshes->originalBodyBounds.center);
    ob::Random random(777);
    std::vector<double> times;
    const int before = damage->meshes->ColliderRebuildCount;
    for (int i = 0; i < impacts; ++i) {
        const Vector3 point = at->TransformPoint(
            body->Original[static_cast<size_t>(random.Range(0, static_cast<int>(body->Original.size())))]);
        const Impact impact{point, ob::Vec3::Normalized(middle - point)};
        damage->meshes->DeformGeometry(*body, Request(impact, i), false);
        auto begin = std::chrono::steady_clock::now();
        damage->meshes->UploadDamageGeometry();
        ob::PhysicsWorld::Get().Flush();
        times.push_back(MillisecondsSince(begin));
    }
    return {Median(times), body->Vertices.size(), damage->meshes->ColliderRebuildCount - before};
}

struct PileUpFigures {
    double medianStepMs = 0.0;
    double worstStepMs = 0.0;
    int dentedCars = 0;
};

// Ten Sedans in a column at 50 km/h, the first a few metres from the test world's wall: every step of
// the pile-up that follows (contacts, batching, dents, collider rebuilds, sparks), timed whole.
PileUpFigures PileUp() {
    constexpr int Cars = 10;
    constexpr float Gap = 7.0f;
    constexpr float Speed = 50.0f / 3.6f;
    ob::Engine engine;
    RegisterDamageComponents();
    CarTemplates::RegisterBuiltIn();
    TestWorld world = TestWorld::Build();
    std::vector<Tavik_CarControllerV3*> cars;
    for (int i = 0; i < Cars; ++i) {
        const Vector3 at = world.wallFace - Vector3(0.0f, -0.7f, 6.0f + Gap * static_cast<float>(i));
        if (Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", at)) {
            cars.push_back(car);
        }
    }
    // Settle on the springs, then all at speed towards the wall.
    for (int i = 0; i < 40; ++i) {
        engine.Tick(0.015);
    }
    for (Tavik_CarControllerV3* car : cars) {
        car->rigid->SetVelocity(car->GetTransform()->Forward() * Speed);
    }
    std::vector<double> steps;
    for (int i = 0; i < 200; ++i) {
        auto begin = std::chrono::steady_clock::now();
        engine.Tick(0.015);
        steps.push_back(MillisecondsSince(begin));
    }
    PileUpFigures figures;
    figures.worstStepMs = *std::max_element(steps.begin(), steps.end());
    figures.medianStepMs = Median(steps);
    for (Tavik_CarControllerV3* car : cars) {
        figures.dentedCars += car->allDamage > 0.0f ? 1 : 0;
    }
    return figures;
}

struct PartStateFigures {
    double nsPerPart = 0.0; // capture and comparison of one part in one step
    size_t parts = 0;
};

// The 8 catalogue cars with a third of their parts attached, a third loose and a third broken off:
// every step (the simulation itself not timed), each part's state is captured and compared with the
// one before, as a recording's part tracks do.
PartStateFigures PartStates() {
    constexpr int Steps = 200;
    ob::Engine engine;
    RegisterDamageComponents();
    CarTemplates::RegisterBuiltIn();
    TestWorld world = TestWorld::Build();
    std::vector<Tavik_DetachablePart*> parts;
    float x = 0.0f;
    for (const char* name : CarTemplates::BuiltInCars) {
        if (Tavik_CarControllerV3* car = CarTemplates::Spawn(name, world.asphaltStart + Vector3(x, 0.7f, 0.0f))) {
            engine.Tick(0.015);
            for (Tavik_DetachablePart* part :
                 car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
                parts.push_back(part);
            }
        }
        x += 6.0f;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i % 3 != 0) {
            parts[i]->strength = i % 3 == 1 ? static_cast<float>(parts[i]->loosePoint) : 0.0f;
            parts[i]->DamageParts();
        }
    }
    std::vector<Tavik_DetachablePart::ReplayState> previous(parts.size());
    std::vector<double> stepNs;
    int same = 0;
    for (int step = 0; step < Steps; ++step) {
        engine.Tick(0.015);
        auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; i < parts.size(); ++i) {
            const Tavik_DetachablePart::ReplayState s = parts[i]->CaptureReplayState(true);
            same += Tavik_DetachablePart::SameReplayState(s, previous[i]) ? 1 : 0;
            previous[i] = s;
        }
        stepNs.push_back(MillisecondsSince(begin) * 1e6 / static_cast<double>(std::max<size_t>(parts.size(), 1)));
    }
    // Keeps the comparison from being optimised away.
    if (same < 0) {
        fmt::print("{}\n", same);
    }
    return {Median(stepNs), parts.size()};
}

} // namespace

int main() {
    const std::shared_ptr<ob::Mesh> asset = BodyMesh(100, 200);
    // A low-poly collision body of the same shape, as car templates give their mesh colliders.
    const std::shared_ptr<ob::Mesh> lowPoly = BodyMesh(20, 100);
    const std::vector<Impact> impacts = Impacts(*asset, 61);

    std::vector<double> operationMs, uploadMs, impactMs;
    size_t uploadedVertices = 0;
    int moved = 0;
    {
        ob::Engine engine;
        ob::GameObject* car = ob::GameObject::Create("Car");
        ob::GameObject* body = ob::GameObject::Create("Body", car->GetTransform());
        auto* filter = body->AddComponent<ob::MeshFilter>();
        filter->SetSharedMesh(asset);
        body->AddComponent<ob::MeshRenderer>();
        VehicleDamageMeshes damage(*car->GetTransform());
        DamageGeometry& geometry = *damage.AddMeshFilter(*filter);
        damage.MeasureBodyBounds();
        // The first upload of the adjacency is set-up work, not an impact's.
        damage.DeformGeometry(geometry, Request(impacts[0], 0), false);
        damage.UploadDamageGeometry();
        ob::MeshUploadPlan plan;
        for (size_t i = 1; i < impacts.size(); ++i) {
            geometry.Mesh->TakeUploadPlan(plan);
            auto begin = std::chrono::steady_clock::now();
            auto result = damage.DeformGeometry(geometry, Request(impacts[i], static_cast<int>(i)), true);
            double deformed = MillisecondsSince(begin);
            auto uploadBegin = std::chrono::steady_clock::now();
            damage.UploadDamageGeometry();
            uploadMs.push_back(MillisecondsSince(uploadBegin));
            operationMs.push_back(deformed);
            impactMs.push_back(MillisecondsSince(begin));
            moved += result.Moved;
            geometry.Mesh->TakeUploadPlan(plan);
            for (const ob::ElementRange& range : plan.vertexRanges) {
                uploadedVertices += range.count;
            }
            uploadedVertices += plan.fullVertices ? geometry.Vertices.size() : 0;
        }
    }
    const double samples = static_cast<double>(impacts.size() - 1);
    // A hull over 20,000 points costs hundreds of milliseconds; a few samples say enough.
    const ColliderFigures convex =
        ColliderRebuild(asset, std::vector<Impact>(impacts.begin(), impacts.begin() + 5), true);
    const ColliderFigures triangles = ColliderRebuild(asset, impacts, false);
    const ColliderFigures lowPolyTriangles = ColliderRebuild(lowPoly, Impacts(*lowPoly, 61), false);
    const CarColliderFigures carBody = CarBodyColliderRebuild(61);
    const PileUpFigures pileUp = PileUp();
    const PartStateFigures partStates = PartStates();

    const double impactMedian = Median(impactMs);
    fmt::print("body mesh: {} vertices, {} triangles\n", asset->VertexCount(), asset->IndexCount() / 3);
    fmt::print("deformation step (operation over every vertex): {:.3f} ms\n", Median(operationMs));
    fmt::print("upload (positions, normals, bounds, ranges): {:.3f} ms\n", Median(uploadMs));
    fmt::print("one impact, deformation and upload: {:.3f} ms; {:.0f} vertices moved, {:.0f} uploaded per impact\n",
               impactMedian, moved / samples, static_cast<double>(uploadedVertices) / samples);
    fmt::print("collider rebuild, convex hull: {:.3f} ms ({} rebuilds)\n", convex.rebuildMs, convex.rebuilds);
    fmt::print("collider rebuild, triangle mesh on a body: {:.3f} ms ({} rebuilds)\n", triangles.rebuildMs,
               triangles.rebuilds);
    fmt::print("collider rebuild, {}-vertex triangle mesh on a body: {:.3f} ms\n", lowPoly->VertexCount(),
               lowPolyTriangles.rebuildMs);
    fmt::print("collider rebuild, the Sedan's {}-vertex convex body collider: {:.3f} ms ({} rebuilds)\n",
               carBody.vertices, carBody.rebuildMs, carBody.rebuilds);
    fmt::print("10-car pile-up: {:.3f} ms a step (median), {:.3f} ms the worst step, {} cars dented\n",
               pileUp.medianStepMs, pileUp.worstStepMs, pileUp.dentedCars);
    fmt::print("part state capture and comparison: {:.0f} ns per part per step ({} parts of 8 cars)\n",
               partStates.nsPerPart, partStates.parts);
    nlohmann::json result = {
        {"bench", "damage"},
        {"vertices", asset->VertexCount()},
        {"operationMs", Median(operationMs)},
        {"uploadMs", Median(uploadMs)},
        {"deformationMs", impactMedian},
        {"movedVerticesPerImpact", moved / samples},
        {"uploadedVerticesPerImpact", static_cast<double>(uploadedVertices) / samples},
        {"convexColliderRebuildMs", convex.rebuildMs},
        {"colliderRebuildMs", triangles.rebuildMs},
        {"lowPolyColliderVertices", lowPoly->VertexCount()},
        {"lowPolyColliderRebuildMs", lowPolyTriangles.rebuildMs},
        {"carBodyColliderVertices", carBody.vertices},
        {"carBodyColliderRebuildMs", carBody.rebuildMs},
        {"pileUpStepMs", pileUp.medianStepMs},
        {"pileUpWorstStepMs", pileUp.worstStepMs},
        {"pileUpDentedCars", pileUp.dentedCars},
        {"partStateParts", partStates.parts},
        {"partStateNsPerPart", partStates.nsPerPart},
        {"goal", {{"deformationMs", "< 1"}, {"carBodyColliderRebuildMs", "< 2"}, {"partStateNsPerPart", "< 1000"}}},
        {"goalMet", impactMedian < 1.0 && carBody.rebuilds > 0 && carBody.rebuildMs < 2.0 && partStates.parts > 0 &&
                        partStates.nsPerPart < 1000.0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
