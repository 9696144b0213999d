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

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view LogCategory = "CarTemplates";
constexpr const char* BuiltInCars[] = {"Sedan"};
using Json = nlohmann::json;

ob::Vector3 Vec(const Json& value, ob::Vector3 fallback = ob::Vector3(0.0f)) {
    if (!value.is_array() || value.size() != 3) {
        return fallback;
    }
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

// Appends a prism: a convex side profile (z, y) extruded across x from -halfWidth to +halfWidth.
void AddPrism(const Json& profile, float halfWidth, std::vector<ob::Vector3>& vertices,
              std::vector<uint32_t>& indices) {
    std::vector<ob::Vector2> points;
    for (const Json& p : profile) {
        points.emplace_back(p[0].get<float>(), p[1].get<float>());
    }
    const size_t n = points.size();
    if (n < 3) {
        return;
    }
    // Each face gets its own vertices so that normals stay flat and the car reads as panels.
    for (float side : {-1.0f, 1.0f}) {
        const auto first = static_cast<uint32_t>(vertices.size());
        for (const ob::Vector2& p : points) {
            vertices.emplace_back(side * halfWidth, p.y, p.x);
        }
        for (uint32_t i = 1; i + 1 < n; ++i) {
            if (side > 0.0f) {
                indices.insert(indices.end(), {first, first + i, first + i + 1});
            } else {
                indices.insert(indices.end(), {first, first + i + 1, first + i});
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % n];
        const auto first = static_cast<uint32_t>(vertices.size());
        vertices.emplace_back(-halfWidth, a.y, a.x);
        vertices.emplace_back(halfWidth, a.y, a.x);
        vertices.emplace_back(halfWidth, b.y, b.x);
        vertices.emplace_back(-halfWidth, b.y, b.x);
        indices.insert(indices.end(), {first, first + 2, first + 1, first, first + 3, first + 2});
    }
}

std::shared_ptr<ob::Mesh> BodyMesh(const Json& body) {
    std::vector<ob::Vector3> vertices;
    std::vector<uint32_t> indices;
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
        const auto centre = static_cast<uint32_t>(vertices.size());
        vertices.emplace_back(side, 0.0f, 0.0f);
        for (int i = 0; i < Segments; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / Segments;
            vertices.emplace_back(side, std::cos(a) * radius, std::sin(a) * radius);
        }
        for (uint32_t i = 0; i < Segments; ++i) {
            const uint32_t a = centre + 1 + i;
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
    car.wheelTypeChoise = drive == "FWD" ? W::FWD : drive == "AWD" ? W::AWD : drive == "BIASED" ? W::BIASED : W::RWD;
}

} // namespace

std::string CarTemplates::ResourcePath(std::string_view name) { return "Tavik Assets/Cars/" + std::string(name); }

std::shared_ptr<ob::Prefab> CarTemplates::Build(std::string_view text) {
    Json data = Json::parse(text, nullptr, false);
    if (!data.is_object() || !data.contains("wheels") || !data.contains("body")) {
        ob::Log::Error(LogCategory, "a car data file is not a car (it needs \"body\" and \"wheels\")");
        return nullptr;
    }
    const std::string name = data.value("name", std::string("Car"));
    auto prefab = std::make_shared<ob::Prefab>(name);
    ob::GameObject* root = prefab->Root();
    ob::Transform* rt = root->GetTransform();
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
    auto tyre = Paint({0.08f, 0.08f, 0.09f, 1.0f});

    auto* car = root->AddComponent<Tavik_CarControllerV3>();
    car->COM = com->GetTransform();
    struct Corner {
        const char* name;
        float x, z;
    };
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
        wheel->GetTransform()->SetLocalPosition({corner.x, mountY, corner.z});
        auto* collider = wheel->AddComponent<Plorin::Rotal::RotalCollider>();
        collider->radius(radius);
        collider->Width(width);
        collider->suspensionDistance(travel);
        collider->SuspensionSpring(w.value("spring", 38000.0f));
        collider->SuspensionBump(w.value("damper", 3500.0f));
        collider->SuspensionRebound(w.value("damper", 3500.0f));
        collider->mass = w.value("mass", 25.0f);
        auto* adapter = wheel->AddComponent<Tavik_WheelCollider>();
        adapter->width = width;
        *adapterRefs[i] = adapter;
    }
    ApplyController(*car, data.value("controller", Json::object()));
    // Damage lives in a library that builds on this one, so it is added by its registered name;
    // without it registered the car simply takes no damage.
    root->AddComponentByName("Tavik_CarDamage");
    return prefab;
}

void CarTemplates::RegisterBuiltIn() {
    if (!ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        RegisterTavikSettings();
    }
    if (!ob::Resources::Exists(Tavik_GroundMaterials::ResourcePath)) {
        RegisterTavikGroundMaterials();
    }
    for (const char* name : BuiltInCars) {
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
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ResourcePath(name));
    if (!prefab) {
        return nullptr;
    }
    ob::GameObject* car = ob::Instantiate(prefab->Root(), position, rotation);
    car->SetName(std::string(name));
    return car->GetComponent<Tavik_CarControllerV3>();
}
