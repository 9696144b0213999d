/*
 * Builds a car's instrument panel from the dashboard's box and the front seat's place, then hands
 * the needles and the interior light to a Tavik_DashboardObjects. Each dial is a textured square
 * whose ticks are painted pixel by pixel, with a thin coloured rectangle as its needle. Face and
 * needle share RestDirection as their zero, so a tick and a needle turned by the same degrees line
 * up. The dashboard must already stand under the root, since its collider is looked up there.
 */
#include "vehicle/templates/CarDashboard.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Texture2D.h"
#include "vehicle/dashboard/Tavik_DashboardObjects.h"

#include <cmath>
#include <string>

namespace {

using Reader = JsonFieldReader;

constexpr int FacePixels = 128;
// The panel stands this far above the dashboard's top, leaning back towards the driver (degrees).
constexpr float PanelRise = 0.07f;
constexpr float PanelLean = 20.0f;
// Needle length and width as shares of the face, the light's drop below the head room.
constexpr float NeedleLength = 0.42f;
constexpr float NeedleWidth = 0.035f;
constexpr float LightAboveSeat = 0.7f;
const ob::Color NeedleColor{1.0f, 0.3f, 0.1f, 1.0f};
const ob::Color InteriorColor{1.0f, 0.9f, 0.75f, 1.0f};

// A rectangle facing -Z (towards the driver), `width` by `height`, whose bottom edge is at
// `bottom` (0 for a centred one); clockwise seen from the front, uv (0,0) at its top-left.
std::shared_ptr<ob::Mesh> Quad(const std::string& name, float width, float height, float bottom) {
    auto mesh = std::make_shared<ob::Mesh>(name);
    const float w = width * 0.5f;
    const float low = bottom;
    const float high = bottom + height;
    mesh->SetVertices({{-w, high, 0.0f}, {w, high, 0.0f}, {w, low, 0.0f}, {-w, low, 0.0f}});
    mesh->SetNormals({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    mesh->SetUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    mesh->SetTriangles({0, 1, 2, 0, 2, 3});
    return mesh;
}

ob::GameObject* Renderable(const std::string& name, ob::Transform* parent, std::shared_ptr<ob::Mesh> mesh,
                           std::shared_ptr<ob::Material> material) {
    ob::GameObject* go = ob::GameObject::Create(name, parent);
    go->AddComponent<ob::MeshFilter>()->SetSharedMesh(std::move(mesh));
    auto* renderer = go->AddComponent<ob::MeshRenderer>();
    renderer->SetSharedMaterial(std::move(material));
    renderer->shadowCastingMode = ob::ShadowCastingMode::Off;
    return go;
}

// One dial: its face and a needle whose rest rotation points it to the lower left.
ob::GameObject* Dial(ob::Transform* panel, const char* name, float x, float tickDegrees) {
    auto face = std::make_shared<ob::Material>("Unlit/Texture");
    face->SetTexture("_MainTex", CarDashboard::Face(FacePixels, tickDegrees));
    ob::GameObject* dial = Renderable(name, panel,
                                      Quad(std::string(name) + " Face", CarDashboard::DialSize, CarDashboard::DialSize,
                                           -CarDashboard::DialSize * 0.5f),
                                      face);
    dial->GetTransform()->SetLocalPosition({x, 0.0f, 0.0f});
    auto needleMaterial = std::make_shared<ob::Material>("Unlit/Color");
    needleMaterial->SetColor("_Color", NeedleColor);
    const float size = CarDashboard::DialSize;
    // A bottom of 0 puts the needle's foot at its origin, so a turn swings it about the dial's
    // centre. It is 0.13 * 0.42 = 0.055 m long, 0.84 of the face's radius, and so ends within the
    // ring of ticks.
    ob::GameObject* needle =
        Renderable(std::string(name) + " Needle", dial->GetTransform(),
                   Quad("Dial Needle", size * NeedleWidth, size * NeedleLength, 0.0f), needleMaterial);
    // Just in front of the face; turned about z, which points away from the driver, so a positive
    // angle turns it anticlockwise as the driver sees it.
    needle->GetTransform()->SetLocalPositionAndRotation({0.0f, 0.0f, -0.002f},
                                                        ob::Quat::Euler(0.0f, 0.0f, -CarDashboard::RestDirection));
    return needle;
}

} // namespace

// Paints each pixel from its distance and direction to the centre: a rim at half light, ticks in a
// band between 0.72 and 0.9 of the radius, and a dark disc elsewhere; the corners outside the disc
// are nearly black.
std::shared_ptr<ob::Texture2D> CarDashboard::Face(int size, float tickDegrees) {
    auto texture = std::make_shared<ob::Texture2D>(size, size);
    texture->name = "Instrument Face";
    texture->wrapMode = ob::TextureWrapMode::Clamp;
    const float half = static_cast<float>(size) * 0.5f;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const ob::Vector2 p((static_cast<float>(column) + 0.5f - half) / half,
                                (half - static_cast<float>(row) - 0.5f) / half);
            const float r = glm::length(p);
            float light = 0.0f;
            if (r > 0.95f) {
                light = r <= 1.0f ? 0.5f : 0.0f;
            } else if (r > 0.72f && r < 0.9f) {
                // Needle travel to this pixel, clockwise from the rest direction; the 720 keeps
                // fmod's argument positive. Straight up is 0 + 135 = 135 degrees, halfway round
                // the sweep, and straight down is 315, in the unmarked gap.
                float travel = std::fmod(glm::degrees(std::atan2(p.x, p.y)) - RestDirection + 720.0f, 360.0f);
                const float nearest = std::round(travel / tickDegrees) * tickDegrees;
                // Distance in pixels from the tick's centre line, so a tick keeps one thickness
                // along its length: full light up to half a pixel away, fading to none at 1.5.
                const float across = r * std::sin(glm::radians(std::fabs(travel - nearest))) * half;
                // Drops a tick that would fall past the sweep: at 20 degrees a travel of 271
                // rounds to 280 and stays dark, so the last speed tick is at 260.
                if (travel <= Sweep + 1.0f && nearest <= Sweep + 0.01f) {
                    light = ob::Mathf::Clamp01(1.5f - across);
                }
            }
            const float base = r <= 1.0f ? 0.05f : 0.0f;
            // A fully lit pixel gives 0.92 * 255, rounded to 235; blue is 8 higher for a cool
            // tint, capped to fit the byte.
            const auto level = static_cast<uint8_t>(std::lround((base + (0.92f - base) * light) * 255.0f));
            texture->SetPixel(column, row, level, level, static_cast<uint8_t>(std::min(255, level + 8)), 255);
        }
    }
    texture->Apply();
    return texture;
}

void CarDashboard::Add(ob::GameObject& root, const JsonFieldReader& data) {
    ob::Transform* dashboard = root.GetTransform()->Find("Cabin Interior/Dashboard");
    const ob::BoxCollider* box =
        dashboard != nullptr ? dashboard->GetGameObject()->GetComponent<ob::BoxCollider>() : nullptr;
    const Reader seats = data.Object("seats");
    ob::Vector3 front(0.0f);
    // Both are checked before anything is created, so a car lacking either is not left with a
    // half-built panel.
    if (box == nullptr || !seats.Vector3("front", front)) {
        return;
    }
    std::string wheel = "left";
    seats.String("steeringWheel", wheel);
    // The data names the right-hand seat of the row.
    const float driverX = wheel == "right" ? std::fabs(front.x) : -std::fabs(front.x);
    const ob::Vector3 centre = box->GetCenter();
    const ob::Vector3 size = box->GetSize();

    ob::GameObject* panel = ob::GameObject::Create("Instrument Panel", root.GetTransform());
    // The box's centre and size are used directly as coordinates under the root, without the
    // dashboard's own transform.
    panel->GetTransform()->SetLocalPositionAndRotation(
        {driverX, centre.y + size.y * 0.5f + PanelRise, centre.z - size.z * 0.5f},
        ob::Quat::Euler(-PanelLean, 0.0f, 0.0f));
    auto* objects = panel->AddComponent<Tavik_DashboardObjects>();
    // The dials' centres lie 1.1 dial sizes apart, 0.143 m, which leaves 0.013 m between the two
    // faces.
    objects->speedDial.dial = Dial(panel->GetTransform(), "Speed Dial", -DialSize * 0.55f, SpeedTickDegrees);
    objects->rPMDial.dial = Dial(panel->GetTransform(), "Rev Dial", DialSize * 0.55f, RevTickDegrees);

    ob::GameObject* lamp = ob::GameObject::Create("Interior Light", root.GetTransform());
    lamp->GetTransform()->SetLocalPosition({0.0f, front.y + LightAboveSeat, front.z});
    auto* light = lamp->AddComponent<ob::Light>();
    light->type = ob::LightType::Point;
    light->range = InteriorLightRange;
    light->color = InteriorColor;
    light->intensity = 0.0f;
    Tavik_DashboardObjects::InteriorLight interior;
    interior.light = light;
    interior.intensity = InteriorLightIntensity;
    objects->interiorLights.push_back(interior);
}
