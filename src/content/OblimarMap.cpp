#include "content/OblimarMap.h"

#include "content/CrashDummyRow.h"
#include "content/OblimarLogic.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/templates/TrailerTemplate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ob::Vector2;
using ob::Vector3;

constexpr float RoadWidth = 12.0f;
constexpr float Half = RoadWidth * 0.5f;
// The circuit's back straight runs parallel to the main one, this far to the east (+X).
constexpr float BackStraightX = 200.0f;
constexpr float GroundSize = 1000.0f;
// The wheels' convex sweeps lose precision against boxes hundreds of metres long, so long slabs are
// laid as tiles no longer than this.
constexpr float MaxTile = 100.0f;
constexpr float GroundDepth = 1.0f;

const ob::Color GrassColor{0.30f, 0.50f, 0.22f, 1.0f};
const ob::Color AsphaltColor{0.17f, 0.17f, 0.19f, 1.0f};
const ob::Color MarkingColor{0.92f, 0.92f, 0.88f, 1.0f};
const ob::Color SandColor{0.80f, 0.70f, 0.46f, 1.0f};
const ob::Color ConcreteColor{0.62f, 0.62f, 0.60f, 1.0f};
const ob::Color RampColor{0.78f, 0.42f, 0.16f, 1.0f};
const ob::Color BuildingColor{0.72f, 0.66f, 0.58f, 1.0f};
const ob::Color PoleColor{0.35f, 0.36f, 0.38f, 1.0f};
const ob::Color LampColor{1.0f, 0.92f, 0.65f, 1.0f};

// An axis-aligned rectangle of the ground plan, metres.
struct Area {
    float minX, maxX, minZ, maxZ;
    Vector2 Centre() const { return {(minX + maxX) * 0.5f, (minZ + maxZ) * 0.5f}; }
    Vector2 Size() const { return {maxX - minX, maxZ - minZ}; }
};

// The circuit and the crossing road; edges touch, nothing overlaps, so every slab is its own
// collider and the crossings are plain asphalt.
const std::array<Area, 7> Roads{{
    {-Half, Half, -OblimarMap::StraightEndZ, OblimarMap::StraightEndZ},                                // main straight
    {BackStraightX - Half, BackStraightX + Half, -OblimarMap::StraightEndZ, OblimarMap::StraightEndZ}, // back
    {Half, BackStraightX - Half, OblimarMap::StraightEndZ - RoadWidth, OblimarMap::StraightEndZ},      // north link
    {Half, BackStraightX - Half, -OblimarMap::StraightEndZ, -OblimarMap::StraightEndZ + RoadWidth},    // south link
    {-320.0f, -Half, -Half, Half},                                                                     // cross, west
    {Half, BackStraightX - Half, -Half, Half},                                                         // cross, inner
    {BackStraightX + Half, 330.0f, -Half, Half},                                                       // cross, east
}};

const std::array<Area, 2> SandFields{{
    {-140.0f, -40.0f, -160.0f, -60.0f},
    {60.0f, 140.0f, 80.0f, 180.0f},
}};

// Geometry of one material gathered into one mesh, flat-shaded; front faces are those whose
// cross(b - a, c - a) points out (the engine's winding).
class MeshBatch {
public:
    explicit MeshBatch(std::string meshName) : mesh(std::make_shared<ob::Mesh>(std::move(meshName))) {}

    void Triangle(const Vector3& a, const Vector3& b, const Vector3& c) {
        const Vector3 normal = ob::Vec3::Normalized(glm::cross(b - a, c - a));
        const auto base = static_cast<uint32_t>(positions.size());
        for (const Vector3& p : {a, b, c}) {
            positions.push_back(p);
            normals.push_back(normal);
            // World-planar mapping, one repeat every 4 m.
            uvs.push_back(std::abs(normal.y) > 0.5f ? Vector2(p.x, p.z) * 0.25f : Vector2(p.x + p.z, p.y) * 0.25f);
        }
        indices.insert(indices.end(), {base, base + 1, base + 2});
    }
    // Corners in order round the face, clockwise seen from the front.
    void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A box of `size` centred on `centre`, turned by `rotation`; the bottom face only when asked
    // (most boxes rest on the ground, where it is never seen).
    void Box(const Vector3& centre, const Vector3& size, const ob::Quaternion& rotation = ob::Quat::Identity(),
             bool bottom = false) {
        struct Face {
            Vector3 n, u, v;
        };
        // cross(u, v) == n, so the corners below run clockwise seen from outside.
        static constexpr std::array<Face, 6> Faces{{
            {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
            {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
            {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
            {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
            {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
            {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
        }};
        const Vector3 h = size * 0.5f;
        for (size_t f = 0; f < (bottom ? Faces.size() : Faces.size() - 1); ++f) {
            const Vector3 n = Faces[f].n * h;
            const Vector3 u = Faces[f].u * h;
            const Vector3 v = Faces[f].v * h;
            auto p = [&](const Vector3& local) { return centre + rotation * local; };
            Quad(p(n - u - v), p(n + u - v), p(n + u + v), p(n - u + v));
        }
    }
    // A flat rectangle facing up at height y.
    void Flat(const Area& area, float y) {
        Quad({area.minX, y, area.minZ}, {area.minX, y, area.maxZ}, {area.maxX, y, area.maxZ},
             {area.maxX, y, area.minZ});
    }

    // The triangles as a collision mesh (positions shared per corner).
    std::shared_ptr<ob::CollisionMesh> Collision() const {
        auto collision = std::make_shared<ob::CollisionMesh>();
        collision->positions = positions;
        collision->indices = indices;
        return collision;
    }

    // The renderer object at the scene root.
    ob::GameObject* Finish(ob::Scene& scene, const std::string& objectName, const ob::Color& color,
                           const ob::Color& emission = ob::Color::Black()) {
        mesh->SetVertices(positions);
        mesh->SetNormals(normals);
        mesh->SetUVs(uvs);
        mesh->SetTriangles(indices, 0, true);
        ob::GameObject* go = scene.CreateGameObject(objectName);
        go->AddComponent<ob::MeshFilter>()->SetSharedMesh(mesh);
        auto material = std::make_shared<ob::Material>("Standard");
        material->SetColor("_Color", color);
        material->SetFloat("_Glossiness", 0.15f);
        if (emission != ob::Color::Black()) {
            material->SetColor("_EmissionColor", emission);
        }
        go->AddComponent<ob::MeshRenderer>()->SetSharedMaterial(std::move(material));
        return go;
    }

private:
    std::shared_ptr<ob::Mesh> mesh;
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;
    std::vector<uint32_t> indices;
};

ob::BoxCollider* StaticBox(ob::GameObject* parent, const std::string& name, const Vector3& centre, const Vector3& size,
                           const char* ground = nullptr, const ob::Quaternion& rotation = ob::Quat::Identity()) {
    ob::GameObject* go = ob::GameObject::Create(name, parent->GetTransform());
    go->GetTransform()->SetPositionAndRotation(centre, rotation);
    auto* box = go->AddComponent<ob::BoxCollider>();
    box->SetSize(size);
    if (ground != nullptr) {
        box->SetSharedMaterial(Tavik_GroundMaterials::Material(ground));
        go->SetLayer(OblimarMap::GroundLayer);
    }
    return box;
}

// A slab of `height` laid on the grass over `area`, as tiles of at most MaxTile a side.
void Slabs(ob::GameObject* parent, const std::string& name, const Area& area, float height, const char* ground) {
    const Vector2 size = area.Size();
    const int across = std::max(1, static_cast<int>(std::ceil(size.x / MaxTile)));
    const int along = std::max(1, static_cast<int>(std::ceil(size.y / MaxTile)));
    const float w = size.x / static_cast<float>(across);
    const float l = size.y / static_cast<float>(along);
    for (int i = 0; i < across; ++i) {
        for (int j = 0; j < along; ++j) {
            const Vector3 centre{area.minX + w * (static_cast<float>(i) + 0.5f), height * 0.5f,
                                 area.minZ + l * (static_cast<float>(j) + 0.5f)};
            StaticBox(parent, name, centre, {w, height, l}, ground);
        }
    }
}

void BuildGround(ob::Scene& scene) {
    MeshBatch grass("Grass");
    const float half = GroundSize * 0.5f;
    // Cells of 50 m, so that fog and lighting vary across the field.
    const float cell = 50.0f;
    for (float x = -half; x < half; x += cell) {
        for (float z = -half; z < half; z += cell) {
            grass.Flat({x, x + cell, z, z + cell}, 0.0f);
        }
    }
    ob::GameObject* ground = grass.Finish(scene, "Ground", GrassColor);
    for (float x = -half; x < half; x += MaxTile) {
        for (float z = -half; z < half; z += MaxTile) {
            StaticBox(ground, "Grass", {x + MaxTile * 0.5f, -GroundDepth * 0.5f, z + MaxTile * 0.5f},
                      {MaxTile, GroundDepth, MaxTile}, "Grass");
        }
    }
}

// A smooth round hill on the grass, its rim at ground level: a triangle mesh of rings.
void BuildHill(ob::Scene& scene) {
    const Vector3 centre{-180.0f, 0.0f, 130.0f};
    const float radius = 60.0f;
    const float height = 12.0f;
    constexpr int Rings = 12;
    constexpr int Segments = 32;
    auto point = [&](int ring, int segment) {
        const float r = radius * static_cast<float>(ring) / Rings;
        const float angle = 2.0f * ob::Mathf::Pi * static_cast<float>(segment) / Segments;
        const float y = height * 0.5f * (1.0f + std::cos(ob::Mathf::Pi * r / radius));
        return centre + Vector3(r * std::cos(angle), y, r * std::sin(angle));
    };
    MeshBatch hill("Hill");
    for (int ring = 0; ring < Rings; ++ring) {
        for (int s = 0; s < Segments; ++s) {
            const Vector3 a = point(ring, s);
            const Vector3 b = point(ring, s + 1);
            const Vector3 c = point(ring + 1, s + 1);
            const Vector3 d = point(ring + 1, s);
            if (ring == 0) {
                hill.Triangle(a, c, d);
            } else {
                hill.Quad(a, b, c, d);
            }
        }
    }
    ob::GameObject* go = hill.Finish(scene, "Hill", GrassColor);
    auto* collider = go->AddComponent<ob::MeshCollider>();
    collider->SetMesh(hill.Collision());
    collider->SetSharedMaterial(Tavik_GroundMaterials::Material("Grass"));
    go->SetLayer(OblimarMap::GroundLayer);
}

void BuildRoads(ob::Scene& scene) {
    MeshBatch asphalt("Asphalt");
    for (const Area& road : Roads) {
        asphalt.Box({road.Centre().x, OblimarMap::SurfaceHeight * 0.5f, road.Centre().y},
                    {road.Size().x, OblimarMap::SurfaceHeight, road.Size().y});
    }
    ob::GameObject* roads = asphalt.Finish(scene, "Roads", AsphaltColor);
    roads->GetComponent<ob::MeshRenderer>()->shadowCastingMode = ob::ShadowCastingMode::Off;
    for (const Area& road : Roads) {
        Slabs(roads, "Asphalt", road, OblimarMap::SurfaceHeight, "Asphalt");
    }

    // Dashed centre lines: 3 m dashes every 9 m, drawn a hair above the asphalt, no colliders.
    MeshBatch marks("RoadMarkings");
    const float y = OblimarMap::SurfaceHeight + 0.005f;
    for (const Area& road : Roads) {
        const Vector2 size = road.Size();
        const bool alongZ = size.y >= size.x;
        const float length = alongZ ? size.y : size.x;
        for (float t = 3.0f; t + 3.0f <= length - 3.0f; t += 9.0f) {
            if (alongZ) {
                const float x = road.Centre().x;
                marks.Flat({x - 0.1f, x + 0.1f, road.minZ + t, road.minZ + t + 3.0f}, y);
            } else {
                const float z = road.Centre().y;
                marks.Flat({road.minX + t, road.minX + t + 3.0f, z - 0.1f, z + 0.1f}, y);
            }
        }
    }
    marks.Finish(scene, "RoadMarkings", MarkingColor)->GetComponent<ob::MeshRenderer>()->shadowCastingMode =
        ob::ShadowCastingMode::Off;
}

void BuildSand(ob::Scene& scene) {
    MeshBatch sand("Sand");
    for (const Area& field : SandFields) {
        sand.Box({field.Centre().x, OblimarMap::SurfaceHeight * 0.5f, field.Centre().y},
                 {field.Size().x, OblimarMap::SurfaceHeight, field.Size().y});
    }
    ob::GameObject* go = sand.Finish(scene, "SandFields", SandColor);
    go->GetComponent<ob::MeshRenderer>()->shadowCastingMode = ob::ShadowCastingMode::Off;
    for (const Area& field : SandFields) {
        Slabs(go, "Sand", field, OblimarMap::SurfaceHeight, "Sand");
    }
}

// A wedge on the grass rising along `forward` (+Z turned by yawDegrees) from 0 to `height`.
void Wedge(MeshBatch& batch, const Vector3& foot, float yawDegrees, float width, float length, float height) {
    const ob::Quaternion yaw = ob::Quat::Euler(0.0f, yawDegrees, 0.0f);
    auto p = [&](float x, float y, float z) { return foot + yaw * Vector3(x, y, z); };
    const float w = width * 0.5f;
    const Vector3 lowL = p(-w, 0, 0), lowR = p(w, 0, 0);
    const Vector3 topL = p(-w, height, length), topR = p(w, height, length);
    const Vector3 backL = p(-w, 0, length), backR = p(w, 0, length);
    batch.Quad(lowL, topL, topR, lowR);   // the slope
    batch.Quad(backR, topR, topL, backL); // the steep back
    batch.Triangle(lowL, backL, topL);    // left side
    batch.Triangle(lowR, topR, backR);    // right side
    batch.Quad(lowL, lowR, backR, backL); // bottom, for the closed collision shape
}

void BuildRamps(ob::Scene& scene) {
    MeshBatch ramps("Ramps");
    // A kicker and, 16 m on, a landing ramp sloping away from it, west of the straight.
    Wedge(ramps, {-40.0f, 0.0f, 40.0f}, 0.0f, 8.0f, 12.0f, 2.5f);
    Wedge(ramps, {-40.0f, 0.0f, 80.0f}, 180.0f, 8.0f, 12.0f, 2.5f);
    // A long gentle one and a steep short one inside the circuit.
    Wedge(ramps, {60.0f, 0.0f, -150.0f}, 90.0f, 10.0f, 20.0f, 3.0f);
    Wedge(ramps, {100.0f, 0.0f, -100.0f}, 90.0f, 6.0f, 6.0f, 2.0f);
    ob::GameObject* go = ramps.Finish(scene, "Ramps", RampColor);
    auto* collider = go->AddComponent<ob::MeshCollider>();
    collider->SetMesh(ramps.Collision());
    collider->SetSharedMaterial(Tavik_GroundMaterials::Material("Asphalt"));
    go->SetLayer(OblimarMap::GroundLayer);
}

void BuildCrashWalls(ob::Scene& scene) {
    struct Wall {
        Vector3 centre;
        Vector3 size;
    };
    const float y = 1.5f;
    const std::vector<Wall> walls{
        // Across the straight's line, 40 m past the circuit.
        {{0.0f, y, 300.75f}, {60.0f, 3.0f, 1.5f}},
        // At the east end of the crossing road.
        {{345.75f, y, 0.0f}, {1.5f, 3.0f, 40.0f}},
        // A barrier along the west end of the crossing road.
        {{-335.75f, y, 0.0f}, {1.5f, 3.0f, 30.0f}},
    };
    MeshBatch concrete("CrashWalls");
    for (const Wall& wall : walls) {
        concrete.Box(wall.centre, wall.size);
    }
    // A pile of loose-looking blocks beside the back straight: each its own (static) collider.
    std::vector<Wall> blocks;
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 6 - row; ++i) {
            const float z = 100.0f + (static_cast<float>(i) + static_cast<float>(row) * 0.5f) * 2.0f;
            blocks.push_back({{BackStraightX + 14.0f, 0.5f + static_cast<float>(row), z}, {1.0f, 1.0f, 2.0f}});
        }
    }
    for (const Wall& block : blocks) {
        concrete.Box(block.centre, block.size);
    }
    ob::GameObject* go = concrete.Finish(scene, "CrashWalls", ConcreteColor);
    for (const Wall& wall : walls) {
        StaticBox(go, "CrashWall", wall.centre, wall.size);
    }
    for (const Wall& block : blocks) {
        StaticBox(go, "Block", block.centre, block.size);
    }
}

// Crash-test dummies stand in a row before the wall across the straight, facing the cars that come.
void BuildCrashDummies(ob::Scene& scene) {
    constexpr float DummyZ = 296.0f; // 4 m before the wall's face
    constexpr float DummyXs[] = {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f};
    auto* row = scene.CreateGameObject("CrashDummies")->AddComponent<CrashDummyRow>();
    row->templatePath = OblimarMap::CrashTestDummyPath;
    row->facing = {0.0f, 0.0f, -1.0f};
    row->groundLayer = OblimarMap::GroundLayer;
    for (float x : DummyXs) {
        row->spots.push_back({x, 0.0f, DummyZ});
    }
}

void BuildBuildings(ob::Scene& scene) {
    struct House {
        float x, z, width, height, depth;
    };
    const std::array<House, 8> houses{{
        {-280.0f, 28.0f, 24.0f, 10.0f, 20.0f},
        {-230.0f, 30.0f, 20.0f, 16.0f, 24.0f},
        {-90.0f, 26.0f, 24.0f, 8.0f, 16.0f},
        {-280.0f, -30.0f, 24.0f, 12.0f, 24.0f},
        {-230.0f, -28.0f, 20.0f, 20.0f, 20.0f},
        {-90.0f, -26.0f, 24.0f, 9.0f, 16.0f},
        {270.0f, 30.0f, 30.0f, 14.0f, 24.0f},
        {270.0f, -30.0f, 30.0f, 7.0f, 24.0f},
    }};
    MeshBatch walls("Buildings");
    for (const House& h : houses) {
        walls.Box({h.x, h.height * 0.5f, h.z}, {h.width, h.height, h.depth});
    }
    ob::GameObject* go = walls.Finish(scene, "Buildings", BuildingColor);
    for (const House& h : houses) {
        StaticBox(go, "Building", {h.x, h.height * 0.5f, h.z}, {h.width, h.height, h.depth});
    }
}

void BuildLampPosts(ob::Scene& scene) {
    constexpr float PoleHeight = 7.0f;
    constexpr float Pole = 0.3f;
    MeshBatch poles("LampPoles");
    MeshBatch heads("LampHeads");
    std::vector<Vector3> feet;
    for (float z = -240.0f; z <= 240.0f; z += 40.0f) {
        if (std::abs(z) < RoadWidth) {
            // Not in the crossing road.
            continue;
        }
        for (float side : {-1.0f, 1.0f}) {
            const Vector3 foot{side * (Half + 2.5f), 0.0f, z};
            feet.push_back(foot);
            poles.Box(foot + Vector3(0.0f, PoleHeight * 0.5f, 0.0f), {Pole, PoleHeight, Pole});
            // The arm reaches over the road; the lamp hangs at its end.
            poles.Box(foot + Vector3(-side * 1.0f, PoleHeight - 0.1f, 0.0f), {2.0f, 0.15f, 0.15f});
            heads.Box(foot + Vector3(-side * 1.9f, PoleHeight - 0.3f, 0.0f), {0.6f, 0.2f, 0.35f}, ob::Quat::Identity(),
                      true);
        }
    }
    ob::GameObject* go = poles.Finish(scene, "LampPosts", PoleColor);
    heads.Finish(scene, "LampHeads", LampColor, {0.9f, 0.8f, 0.5f, 1.0f})
        ->GetComponent<ob::MeshRenderer>()
        ->shadowCastingMode = ob::ShadowCastingMode::Off;
    for (const Vector3& foot : feet) {
        StaticBox(go, "LampPost", foot + Vector3(0.0f, PoleHeight * 0.5f, 0.0f), {Pole, PoleHeight, Pole});
    }
}

void BuildAtmosphere(ob::Scene& scene) {
    ob::GameObject* sunObject = scene.CreateGameObject("Directional Light");
    sunObject->GetTransform()->SetRotation(ob::Quat::Euler(48.0f, -35.0f, 0.0f));
    auto* sun = sunObject->AddComponent<ob::Light>();
    sun->type = ob::LightType::Directional;
    sun->shadows = ob::LightShadows::Soft;
    sun->intensity = 1.15f;
    sun->color = {1.0f, 0.97f, 0.90f, 1.0f};

    ob::RenderSettings& look = ob::RenderSettings::Current();
    look.sun = sun;
    look.skyMode = ob::SkyMode::Gradient;
    // The colours below, whatever sky a map visited before left.
    look.skybox = ob::RenderSettings::DefaultSkybox();
    look.skyTopColor = {0.27f, 0.47f, 0.80f, 1.0f};
    look.skyHorizonColor = {0.74f, 0.82f, 0.90f, 1.0f};
    look.skyBottomColor = {0.40f, 0.42f, 0.36f, 1.0f};
    look.ambientMode = ob::AmbientMode::Trilight;
    look.ambientSkyColor = {0.42f, 0.50f, 0.62f, 1.0f};
    look.ambientEquatorColor = {0.36f, 0.38f, 0.36f, 1.0f};
    look.ambientGroundColor = {0.18f, 0.20f, 0.14f, 1.0f};
    // Linear and ending near the cameras' default view distance, so the far clip is never seen as
    // an edge.
    look.fog = true;
    look.fogMode = ob::FogMode::Linear;
    look.fogColor = look.skyHorizonColor;
    look.fogStartDistance = 120.0f;
    look.fogEndDistance = 340.0f;
    look.shadowDistance = 90.0f;
}

void BuildGameplay(ob::Scene& scene) {
    // The game logic every gameplay scene shares; it builds itself when the scene wakes, and its
    // menu spawns the player's car at "spawn_point" at its first frame.
    if (std::shared_ptr<ob::Prefab> logic = OblimarLogic::Template()) {
        ob::Instantiate(logic->Root())->SetName(OblimarLogic::RootName);
    }

    ob::GameObject* spawn = scene.CreateGameObject("spawn_point");
    spawn->GetTransform()->SetPositionAndRotation(
        OblimarMap::StraightStart + Vector3(0.0f, OblimarMap::SpawnHeight, 0.0f), ob::Quat::Identity());
    if (ob::Resources::Exists(TrailerTemplate::ResourcePath)) {
        if (auto trailer = ob::Resources::Load<ob::Prefab>(TrailerTemplate::ResourcePath)) {
            ob::GameObject* parked = ob::Instantiate(trailer->Root(), OblimarMap::TrailerPark, ob::Quat::Identity());
            parked->SetName(OblimarMap::TrailerName);
        }
    }
}

// The map in the order it is built, one part per frame of a load.
using Part = void (*)(ob::Scene&);
constexpr std::array<Part, 5> Parts{
    [](ob::Scene& s) {
        BuildGround(s);
        BuildHill(s);
    },
    [](ob::Scene& s) {
        BuildRoads(s);
        BuildSand(s);
    },
    [](ob::Scene& s) {
        BuildRamps(s);
        BuildCrashWalls(s);
        BuildCrashDummies(s);
    },
    [](ob::Scene& s) {
        BuildBuildings(s);
        BuildLampPosts(s);
    },
    [](ob::Scene& s) {
        BuildAtmosphere(s);
        BuildGameplay(s);
    },
};

} // namespace

void OblimarMap::Build(ob::Scene& scene) {
    for (Part part : Parts) {
        part(scene);
    }
}

void OblimarMap::Register(ob::SceneManager& scenes) {
    // A new load (its own scene handle) starts again from the first part.
    struct Progress {
        int sceneHandle = -1;
        size_t next = 0;
    };
    auto progress = std::make_shared<Progress>();
    scenes.RegisterSteppedScene(SceneName, [progress](ob::Scene& scene) {
        if (progress->sceneHandle != scene.GetHandle()) {
            progress->sceneHandle = scene.GetHandle();
            progress->next = 0;
        }
        if (progress->next < Parts.size()) {
            Parts[progress->next++](scene);
        }
        return static_cast<float>(progress->next) / static_cast<float>(Parts.size());
    });
}
