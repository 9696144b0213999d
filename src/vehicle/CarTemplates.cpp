/*
 * Turns car data files in JSON into prefabs and places copies of them in the scene.
 * RegisterBuiltIn registers a loader for each built-in car; the loader finds the embedded text and
 * hands it to Build, which assembles the body, physics, wheels and controller under one root. The
 * helpers above Build generate the meshes from a few measurements, so the data holds no geometry
 * beyond side profiles and boxes. Spawn loads by the same resource path and instantiates the
 * result. A missing or unusable file is logged and ends in a null prefab, and Spawn then returns
 * null.
 */
#include "vehicle/CarTemplates.h"

#include "platform/core/EmbeddedAssets.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/RotalCollider.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view LogCategory = "CarTemplates";
constexpr const char* BuiltInCars[] = {"Sedan"};
using Json = nlohmann::json;

// A missing or wrongly sized value gives the fallback, but the three entries themselves must be
// numbers, since get<float> throws on other kinds.
ob::Vector3 Vec(const Json& value, ob::Vector3 fallback = ob::Vector3(0.0f)) {
    if (!value.is_array() || value.size() != 3) {
        return fallback;
    }
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

// Panel cells of the body mesh (m): dense enough that a dent anywhere on a panel finds vertices to
// move, coarse enough that a dent stays cheap.
constexpr float BodyCellSize = 0.12f;

// The small subtraction keeps rounding from adding a cell when the length is a whole multiple:
// 0.36 m gives 3 cells, not 4, while 0.30 m gives 2.5, rounded up to 3. The result is at least 1
// even for length 0, so callers can divide by it.
int Cells(float length) { return std::max(1, static_cast<int>(std::ceil(length / BodyCellSize - 1e-4f))); }

// The z extent of a convex profile (z, y) along the line at height y.
ob::Vector2 ProfileSpan(const std::vector<ob::Vector2>& points, float y) {
    // Starts inverted, so the first crossing replaces both bounds; if no edge meets the height,
    // low stays above high and the function returns an empty span at 0.
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < points.size(); ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % points.size()];
        const float lo = std::min(a.y, b.y);
        const float hi = std::max(a.y, b.y);
        // The tolerance lets a row placed exactly at a corner's height still meet the edges that
        // end there, despite rounding.
        if (y < lo - 1e-5f || y > hi + 1e-5f) {
            continue;
        }
        // A level edge contributes both its ends. The interpolation below would divide by its
        // near-zero height difference.
        if (hi - lo < 1e-5f) {
            low = std::min({low, a.x, b.x});
            high = std::max({high, a.x, b.x});
            continue;
        }
        // Example: the edge from z 2.0 at height 0.5 to z 1.0 at height 1.0, cut at 0.75, is
        // halfway along and gives z 1.5.
        const float z = a.x + (b.x - a.x) * std::clamp((y - a.y) / (b.y - a.y), 0.0f, 1.0f);
        low = std::min(low, z);
        high = std::max(high, z);
    }
    return low <= high ? ob::Vector2(low, high) : ob::Vector2(0.0f);
}

// Appends a prism: a convex side profile (z, y) extruded across x from -halfWidth to +halfWidth, every
// face split into cells of about BodyCellSize.
void AddPrism(const Json& profile, float halfWidth, std::vector<ob::Vector3>& vertices,
              std::vector<uint32_t>& indices) {
    std::vector<ob::Vector2> points;
    for (const Json& p : profile) {
        // In these points x holds the car's z and y holds the height; the vertices below swap them
        // back. Each profile entry needs two numbers.
        points.emplace_back(p[0].get<float>(), p[1].get<float>());
    }
    const size_t n = points.size();
    // Fewer than three points enclose nothing. BodyMesh passes an empty array for an absent
    // profile, so a car without a cabin simply gets no second prism.
    if (n < 3) {
        return;
    }
    float area = 0.0f;
    float front = points[0].x, rear = points[0].x;
    std::vector<float> corners;
    for (size_t i = 0; i < n; ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % n];
        // The shoelace sum gives twice the signed area, and only its sign is used. The rectangle
        // (0,0), (2,0), (2,1), (0,1) sums to 4, positive because it runs counter-clockwise with z
        // to the right and y up.
        area += a.x * b.y - b.x * a.y;
        front = std::max(front, a.x);
        rear = std::min(rear, a.x);
        corners.push_back(a.y);
    }
    // Rows pass through every corner's height, so that between two rows the outline is straight and
    // the grid keeps the profile's exact shape.
    std::sort(corners.begin(), corners.end());
    // Needs the sorted order, since only neighbours are compared. Heights less than 0.1 mm apart
    // merge, which avoids rows of sliver triangles.
    corners.erase(std::unique(corners.begin(), corners.end(), [](float a, float b) { return b - a < 1e-4f; }),
                  corners.end());
    std::vector<float> rows;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        // Each band between two corner heights is divided separately and leaves out its upper end,
        // which is the next band's first row. Corners at 0, 0.3 and 0.5 give rows 0, 0.1, 0.2,
        // then 0.3, 0.4, and the 0.5 added after the loop.
        const int cells = Cells(corners[i + 1] - corners[i]);
        for (int c = 0; c < cells; ++c) {
            rows.push_back(corners[i] + (corners[i + 1] - corners[i]) * static_cast<float>(c) / cells);
        }
    }
    rows.push_back(corners.back());
    // Every row uses the same column count, taken from the full length, so vertices of
    // neighbouring rows pair up one to one. Shorter rows just have narrower cells.
    const int columns = Cells(front - rear);
    // Each face gets its own vertices so that normals stay flat and the car reads as panels.
    for (float side : {-1.0f, 1.0f}) {
        const auto first = static_cast<uint32_t>(vertices.size());
        for (float y : rows) {
            const ob::Vector2 span = ProfileSpan(points, y);
            for (int c = 0; c <= columns; ++c) {
                vertices.emplace_back(side * halfWidth, y,
                                      span.x + (span.y - span.x) * static_cast<float>(c) / columns);
            }
        }
        // The grid runs forward along z and up along y; its winding follows the profile's on the +x side.
        const bool forward = (side > 0.0f) == (area > 0.0f);
        // Within a side, index + 1 is the next vertex along z and index + stride the one in the
        // row above.
        const auto stride = static_cast<uint32_t>(columns + 1);
        for (uint32_t r = 0; r + 1 < rows.size(); ++r) {
            for (uint32_t c = 0; c < static_cast<uint32_t>(columns); ++c) {
                const uint32_t a = first + r * stride + c, b = a + 1, d = a + stride, e = d + 1;
                if (forward) {
                    indices.insert(indices.end(), {a, b, e, a, e, d});
                } else {
                    indices.insert(indices.end(), {a, e, b, a, d, e});
                }
            }
        }
    }
    // The rim follows: one strip of faces per profile edge, running across the car's width. A
    // width of 1.8 m gives 15 cells and so 16 vertices per line.
    const int across = Cells(2.0f * halfWidth);
    for (size_t i = 0; i < n; ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % n];
        const int along = Cells(glm::length(b - a));
        const auto first = static_cast<uint32_t>(vertices.size());
        // Both ends of the edge are included, so adjoining strips repeat the corner vertices
        // instead of sharing them.
        for (int s = 0; s <= along; ++s) {
            const ob::Vector2 p = a + (b - a) * (static_cast<float>(s) / along);
            for (int k = 0; k <= across; ++k) {
                vertices.emplace_back(-halfWidth + 2.0f * halfWidth * static_cast<float>(k) / across, p.y, p.x);
            }
        }
        const auto stride = static_cast<uint32_t>(across + 1);
        for (uint32_t s = 0; s < static_cast<uint32_t>(along); ++s) {
            for (uint32_t k = 0; k < static_cast<uint32_t>(across); ++k) {
                const uint32_t c0 = first + s * stride + k, c1 = c0 + 1, c3 = c0 + stride, c2 = c3 + 1;
                // This order depends directly on the direction in which the profile is listed, and
                // the side faces flip by the sign of the area to agree with it. For a clockwise
                // profile (z to the right, y up) the cross product of each triangle's edges points
                // out of the prism, on the sides and the rim alike; a counter-clockwise one turns
                // them all inward.
                indices.insert(indices.end(), {c0, c2, c1, c0, c3, c2});
            }
        }
    }
}

std::shared_ptr<ob::Mesh> BodyMesh(const Json& body) {
    std::vector<ob::Vector3> vertices;
    std::vector<uint32_t> indices;
    // The data gives full widths while AddPrism takes half. Both prisms go into the same arrays,
    // which works because AddPrism offsets its indices by the vertices already there.
    AddPrism(body.value("lowerProfile", Json::array()), body.value("width", 1.8f) * 0.5f, vertices, indices);
    AddPrism(body.value("cabinProfile", Json::array()), body.value("cabinWidth", 1.5f) * 0.5f, vertices, indices);
    auto mesh = std::make_shared<ob::Mesh>();
    mesh->SetVertices(std::move(vertices));
    mesh->SetTriangles(std::move(indices));
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<ob::Mesh> WheelMesh(float radius, float width) {
    constexpr int Segments = 20;
    std::vector<ob::Vector3> vertices;
    std::vector<uint32_t> indices;
    const float h = width * 0.5f;
    for (float side : {-h, h}) {
        // Each cap stores its centre and then its 20 rim vertices, so the first cap holds 0 to 20
        // and the second 21 to 41. The tread loop relies on this layout: adding Segments + 1 to a
        // rim index gives the same angle on the other cap.
        const auto centre = static_cast<uint32_t>(vertices.size());
        vertices.emplace_back(side, 0.0f, 0.0f);
        for (int i = 0; i < Segments; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / Segments;
            vertices.emplace_back(side, std::cos(a) * radius, std::sin(a) * radius);
        }
        for (uint32_t i = 0; i < Segments; ++i) {
            const uint32_t a = centre + 1 + i;
            // The modulo closes the circle: the last segment, i = 19, joins back to rim vertex 0.
            const uint32_t b = centre + 1 + (i + 1) % Segments;
            if (side > 0.0f) {
                indices.insert(indices.end(), {centre, a, b});
            } else {
                indices.insert(indices.end(), {centre, b, a});
            }
        }
    }
    for (uint32_t i = 0; i < Segments; ++i) {
        const uint32_t a = 1 + i;
        const uint32_t b = 1 + (i + 1) % Segments;
        const uint32_t c = a + Segments + 1;
        const uint32_t d = b + Segments + 1;
        indices.insert(indices.end(), {a, c, d, a, d, b});
    }
    auto mesh = std::make_shared<ob::Mesh>();
    mesh->SetVertices(std::move(vertices));
    mesh->SetTriangles(std::move(indices));
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<ob::Material> Paint(const ob::Color& color) {
    auto material = std::make_shared<ob::Material>("Standard");
    material->SetColor("_Color", color);
    return material;
}

void ApplyController(Tavik_CarControllerV3& car, const Json& c) {
    // A key that is absent or not a number leaves the controller's own default in place, so a data
    // file need list only what differs.
    auto read = [&](const char* key, float& into) {
        if (auto found = c.find(key); found != c.end() && found->is_number()) {
            into = found->get<float>();
        }
    };
    read("maxEngineTorque", car.maxEngineTorque);
    read("maxEngineTorqueAtRPM", car.maxEngineTorqueAtRPM);
    read("minEngineRPM", car.minEngineRPM);
    read("maxEngineRPM", car.maxEngineRPM);
    read("maxspeed", car.maxspeed);
    read("finalRatio", car.finalRatio);
    read("brakeTorque", car.brakeTorque);
    read("steerAngle", car.steerAngle);
    read("highspeedsteerAngle", car.highspeedsteerAngle);
    read("highspeedsteerAngleAtspeed", car.highspeedsteerAngleAtspeed);
    read("downForce", car.downForce);
    car.totalGears = c.value("totalGears", car.totalGears);
    const std::string drive = c.value("wheelTypeChoise", std::string("RWD"));
    using W = Tavik_CarControllerV3::WheelType;
    // The names are matched exactly. A missing or unknown drive type gives RWD whatever the
    // controller held before.
    car.wheelTypeChoise = drive == "FWD" ? W::FWD : drive == "AWD" ? W::AWD : drive == "BIASED" ? W::BIASED : W::RWD;
}

} // namespace

// RegisterBuiltIn and Spawn both build their keys here, which keeps the registered and the
// requested path the same.
std::string CarTemplates::ResourcePath(std::string_view name) { return "Tavik Assets/Cars/" + std::string(name); }

std::shared_ptr<ob::Prefab> CarTemplates::Build(std::string_view text) {
    // With exceptions switched off, malformed text parses to a discarded value, which is not an
    // object and so takes the error branch below.
    Json data = Json::parse(text, nullptr, false);
    if (!data.is_object() || !data.contains("wheels") || !data.contains("body")) {
        ob::Log::Error(LogCategory, "a car data file is not a car (it needs \"body\" and \"wheels\")");
        return nullptr;
    }
    const std::string name = data.value("name", std::string("Car"));
    auto prefab = std::make_shared<ob::Prefab>(name);
    ob::GameObject* root = prefab->Root();
    ob::Transform* rt = root->GetTransform();
    // Both entries must be JSON objects, because the value() calls made on them throw on any other
    // kind. Keys absent inside them fall back to the defaults written at each call.
    const Json& body = data["body"];
    const Json& w = data["wheels"];

    auto* rigid = root->AddComponent<ob::Rigidbody>();
    rigid->SetMass(data.value("mass", 1300.0f));
    rigid->SetDrag(data.value("drag", 0.02f));
    rigid->SetAngularDrag(data.value("angularDrag", 0.05f));
    rigid->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);

    ob::GameObject* bodyObject = ob::GameObject::Create("Body", rt);
    bodyObject->AddComponent<ob::MeshFilter>()->SetSharedMesh(BodyMesh(body));
    bodyObject->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({Paint({0.62f, 0.08f, 0.07f, 1.0f})});
    // A box without a centre sits at the body's origin, and one without a size is 1 m along each
    // side, because Vec rejects the null passed in their place.
    for (const Json& box : body.value("colliders", Json::array())) {
        auto* collider = bodyObject->AddComponent<ob::BoxCollider>();
        collider->SetCenter(Vec(box.value("center", Json())));
        collider->SetSize(Vec(box.value("size", Json()), ob::Vector3(1.0f)));
    }
    ob::GameObject* com = ob::GameObject::Create("COM", rt);
    com->GetTransform()->SetLocalPosition(Vec(data.value("com", Json())));

    const float radius = w.value("radius", 0.33f);
    const float width = w.value("width", 0.225f);
    const float halfTrack = w.value("halfTrack", 0.78f);
    const float mountY = w.value("mountY", 0.0f);
    const float travel = w.value("travel", 0.2f);
    ob::GameObject* models = ob::GameObject::Create("Wheel Models", rt);
    ob::GameObject* colliders = ob::GameObject::Create("Wheel Colliders", rt);
    auto wheelMesh = WheelMesh(radius, width);
    // One wheel mesh and one tyre material serve all four wheels, so a change to either shows on
    // each of them.
    auto tyre = Paint({0.08f, 0.08f, 0.09f, 1.0f});

    auto* car = root->AddComponent<Tavik_CarControllerV3>();
    car->COM = com->GetTransform();
    struct Corner {
        const char* name;
        float x, z;
    };
    // The three arrays below are matched by index, so their order (front left, front right, rear
    // left, rear right) must stay the same in all of them.
    const Corner corners[] = {{"FL", -halfTrack, w.value("frontZ", 1.35f)},
                              {"FR", halfTrack, w.value("frontZ", 1.35f)},
                              {"RL", -halfTrack, w.value("rearZ", -1.35f)},
                              {"RR", halfTrack, w.value("rearZ", -1.35f)}};
    ob::Ref<ob::Transform>* modelRefs[] = {&car->FrontLeftWheelTransform, &car->FrontRightWheelTransform,
                                           &car->RearLeftWheelTransform, &car->RearRightWheelTransform};
    ob::Ref<Tavik_WheelCollider>* adapterRefs[] = {&car->FrontLeftWheelCollider, &car->FrontRightWheelCollider,
                                                   &car->RearLeftWheelCollider, &car->RearRightWheelCollider};
    for (size_t i = 0; i < 4; ++i) {
        const Corner& corner = corners[i];
        ob::GameObject* model = ob::GameObject::Create(corner.name, models->GetTransform());
        // Models sit where the wheel rests at half travel; the adapter poses them every frame.
        model->GetTransform()->SetLocalPosition({corner.x, mountY - travel * 0.5f, corner.z});
        model->AddComponent<ob::MeshFilter>()->SetSharedMesh(wheelMesh);
        model->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({tyre});
        *modelRefs[i] = model->GetTransform();

        ob::GameObject* wheel = ob::GameObject::Create(corner.name, colliders->GetTransform());
        // The collider sits at the mount point and the model half the travel below it: with the
        // defaults, heights 0 and -0.1 m.
        wheel->GetTransform()->SetLocalPosition({corner.x, mountY, corner.z});
        auto* collider = wheel->AddComponent<Plorin::Rotal::RotalCollider>();
        collider->radius(radius);
        collider->Width(width);
        collider->suspensionDistance(travel);
        collider->SuspensionSpring(w.value("spring", 38000.0f));
        // One damper figure from the data serves both compression and rebound.
        collider->SuspensionBump(w.value("damper", 3500.0f));
        collider->SuspensionRebound(w.value("damper", 3500.0f));
        collider->mass = w.value("mass", 25.0f);
        auto* adapter = wheel->AddComponent<Tavik_WheelCollider>();
        adapter->width = width;
        *adapterRefs[i] = adapter;
    }
    // An absent "controller" section becomes an empty object, which leaves the numeric settings at
    // their defaults.
    ApplyController(*car, data.value("controller", Json::object()));
    // Damage lives in a library that builds on this one, so it is added by its registered name;
    // without it registered the car simply takes no damage.
    root->AddComponentByName("Tavik_CarDamage");
    return prefab;
}

void CarTemplates::RegisterBuiltIn() {
    // The checks keep settings or ground materials that were registered earlier, so a program can
    // supply its own before calling this.
    if (!ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        RegisterTavikSettings();
    }
    if (!ob::Resources::Exists(Tavik_GroundMaterials::ResourcePath)) {
        RegisterTavikGroundMaterials();
    }
    for (const char* name : BuiltInCars) {
        // The loader owns its copy of the file path and so does not depend on anything in this
        // loop once it has been registered.
        ob::Resources::Register<ob::Prefab>(
            ResourcePath(name), [file = std::string("vehicle/cars/") + name + ".json"]() {
                std::optional<std::string_view> text = ob::EmbeddedAssets::Find(file);
                if (!text) {
                    ob::Log::Error(LogCategory, "the car data file '{}' is missing", file);
                    return std::shared_ptr<ob::Prefab>();
                }
                return Build(*text);
            });
    }
}

Tavik_CarControllerV3* CarTemplates::Spawn(std::string_view name, const ob::Vector3& position,
                                           const ob::Quaternion& rotation) {
    // The name must be one that was registered, since the path is built from it alone; a loader
    // that failed gives null here as well.
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ResourcePath(name));
    if (!prefab) {
        return nullptr;
    }
    ob::GameObject* car = ob::Instantiate(prefab->Root(), position, rotation);
    // Names the copy after the requested car, which may differ from the "name" entry in its data
    // file.
    car->SetName(std::string(name));
    // Found on the root itself, which is where Build puts the controller.
    return car->GetComponent<Tavik_CarControllerV3>();
}
