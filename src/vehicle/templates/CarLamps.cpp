#include "vehicle/templates/CarLamps.h"

#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Primitives.h"
#include "platform/render/Projector.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Texture2D.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/lights/Tavik_Caliper.h"
#include "vehicle/lights/Tavik_Exhaust.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"
#include "vehicle/lights/Tavik_Mirror.h"
#include "vehicle/lights/Tavik_SuspensionArm.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace {

using LightType = Tavik_Light::LightType;

// Lamp lights: colour, intensity, range (m) and, for spots, the cone (degrees).
struct LampLook {
    ob::LightType type;
    ob::Color color;
    float intensity;
    float range;
    float spotAngle;
};
constexpr LampLook HeadLamp{ob::LightType::Spot, {1.0f, 0.96f, 0.86f, 1.0f}, 2.2f, 50.0f, 90.0f};
constexpr LampLook HighBeamLamp{ob::LightType::Spot, {1.0f, 0.98f, 0.92f, 1.0f}, 2.6f, 200.0f, 45.0f};
constexpr LampLook BrakeLamp{ob::LightType::Point, {1.0f, 0.05f, 0.03f, 1.0f}, 1.6f, 4.0f, 30.0f};
constexpr LampLook ReverseLamp{ob::LightType::Point, {1.0f, 1.0f, 0.95f, 1.0f}, 1.2f, 6.0f, 30.0f};
constexpr LampLook IndicatorLamp{ob::LightType::Point, {1.0f, 0.55f, 0.05f, 1.0f}, 1.4f, 3.0f, 30.0f};
// Lens glow per unit of lamp intensity.
constexpr float GlassGlow = 1.5f;
// How far (m) a lamp sits in front of its lens face, and how far the high beam sits inboard of the
// head lamp.
constexpr float LampStandOff = 0.04f;
constexpr float HighBeamInboard = 0.12f;
// The reverse lens: beside the tail lens on the inner side, this wide (m) with this gap.
constexpr float ReverseLensWidth = 0.08f;
constexpr float ReverseLensGap = 0.02f;
// Smoke: the puff texture's side (texels), lifetime (s), how fast it rises (× gravity, negative
// floats it), how much of its speed it keeps along a surface and how it spreads from the pipe.
constexpr int PuffSize = 32;
constexpr float SmokeLifetime = 1.6f;
constexpr float SmokeLift = -0.03f;
constexpr float SmokeDampen = 0.6f;
constexpr float SmokeBounce = 0.1f;
constexpr float SmokeConeAngle = 10.0f;
constexpr float PipeRadius = 0.03f;
// Flames: short bright spurts out of the pipe, lit by a small orange light.
constexpr float FlameLifetime = 0.08f;
constexpr float FlameSpeed = 3.0f;
constexpr float FlameSize = 0.22f;
constexpr float FlameRate = 80.0f;
constexpr float FlameLightRange = 3.0f;
// Mirror camera: the texture it draws (texels), its view and how far it sees (m).
constexpr int MirrorTextureWidth = 128;
constexpr int MirrorTextureHeight = 64;
constexpr float MirrorFieldOfView = 25.0f;
constexpr float MirrorNear = 0.05f;
constexpr float MirrorFar = 150.0f;
// The door mirror housing as the templates make it (m): the glass covers its back face.
constexpr ob::Vector3 MirrorHousing{0.16f, 0.1f, 0.06f};
constexpr float MirrorStalk = 0.06f;
// Calipers: a block on the disc behind the axle, inboard of the wheel's centre plane.
constexpr ob::Vector3 CaliperSize{0.05f, 0.12f, 0.08f};
// Suspension arms: from this far (m) inboard of the wheel's centre to the hub, this thick; they
// turn about their forward axis by the wheel's rise over their length.
constexpr float ArmLength = 0.4f;
constexpr float ArmThickness = 0.04f;
constexpr std::string_view ProjectorPath = "Tavik Assets/Tavik_Projector";

void SetLayer(ob::Transform& t, int layer) {
    t.GetGameObject()->SetLayer(layer);
    for (ob::Transform* child : t.Children()) {
        SetLayer(*child, layer);
    }
}

std::shared_ptr<ob::Material> Lit(const char* name, const ob::Color& color) {
    auto material = std::make_shared<ob::Material>("Standard");
    material->name = name;
    material->SetColor("_Color", color);
    material->SetColor("_EmissionColor", ob::Color::Black());
    material->SetFloat("_Glossiness", 0.9f);
    return material;
}

// A box mesh of `size` centred on `centre` in its object's space.
std::shared_ptr<ob::Mesh> Box(const std::string& name, const ob::Vector3& centre, const ob::Vector3& size) {
    std::shared_ptr<ob::Mesh> mesh = ob::Primitives::Cube(1.0f);
    mesh->name = name;
    std::vector<ob::Vector3> vertices = mesh->vertices;
    for (ob::Vector3& v : vertices) {
        v = centre + v * size;
    }
    mesh->SetVertices(std::move(vertices));
    mesh->RecalculateBounds();
    return mesh;
}

ob::GameObject* Renderable(const std::string& name, ob::Transform* parent, std::shared_ptr<ob::Mesh> mesh,
                           std::shared_ptr<ob::Material> material) {
    ob::GameObject* object = ob::GameObject::Create(name, parent);
    object->AddComponent<ob::MeshFilter>()->SetSharedMesh(std::move(mesh));
    object->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({std::move(material)});
    return object;
}

// A lens's box in the car's space (lenses are body parts at the root's origin).
bool LensBox(ob::Transform& root, const std::string& name, ob::Bounds& box) {
    ob::Transform* lens = root.Find(name);
    const ob::MeshFilter* filter = lens != nullptr ? lens->GetGameObject()->GetComponent<ob::MeshFilter>() : nullptr;
    if (filter == nullptr || !filter->GetSharedMesh()) {
        return false;
    }
    box = filter->GetSharedMesh()->bounds;
    box.center = lens->GetLocalPosition() + lens->GetLocalRotation() * box.center;
    return true;
}

// A lamp: a light and its Tavik_Light on the anchor, and the lens glowing with it.
ob::Light* Lamp(ob::GameObject& anchor, LightType kind, const LampLook& look, ob::GameObject* lens) {
    auto* light = anchor.AddComponent<ob::Light>();
    light->type = look.type;
    light->color = look.color;
    light->intensity = look.intensity;
    light->range = look.range;
    light->spotAngle = look.spotAngle;
    anchor.AddComponent<Tavik_Light>()->lightType = kind;
    if (lens != nullptr && lens->GetComponent<Tavik_LightEmission>() == nullptr) {
        auto* glass = lens->AddComponent<Tavik_LightEmission>();
        glass->sharedLight = light;
        glass->noTexture = true;
        glass->multiplier = GlassGlow;
    }
    return light;
}

ob::GameObject* Anchor(ob::Transform& root, const std::string& name, const ob::Vector3& at, bool backwards) {
    if (ob::Transform* existing = root.Find(name)) {
        return existing->GetGameObject();
    }
    ob::GameObject* object = ob::GameObject::Create(name, &root);
    object->GetTransform()->SetLocalPosition(at);
    if (backwards) {
        object->GetTransform()->SetLocalRotation(ob::Quat::Euler(0.0f, 180.0f, 0.0f));
    }
    return object;
}

ob::GameObject* Found(ob::Transform& root, const std::string& name) {
    ob::Transform* t = root.Find(name);
    return t != nullptr ? t->GetGameObject() : nullptr;
}

void AddLamps(ob::Transform& root, const JsonFieldReader& data) {
    const char* sides[] = {"Left", "Right"};
    bool highBeams = false;
    data.Object("lights").Bool("highBeams", highBeams);
    auto reverseGlass = Lit("reverse", {0.92f, 0.92f, 0.9f, 1.0f});
    for (const char* side : sides) {
        const std::string s = side;
        if (ob::GameObject* head = Found(root, "Headlight" + s)) {
            Lamp(*head, LightType::HeadLight, HeadLamp, Found(root, "HeadlightLens" + s));
            if (highBeams) {
                const ob::Vector3 at = head->GetTransform()->GetLocalPosition();
                const float inboard = at.x < 0.0f ? HighBeamInboard : -HighBeamInboard;
                ob::GameObject* high = Anchor(root, "HighBeam" + s, at + ob::Vector3(inboard, 0.0f, 0.0f), false);
                Lamp(*high, LightType::HighBeamHeadLight, HighBeamLamp, nullptr);
            }
        }
        if (ob::GameObject* tail = Found(root, "TailLight" + s)) {
            Lamp(*tail, LightType::BrakeLight, BrakeLamp, Found(root, "TailLightLens" + s));
        }
        ob::Bounds box;
        if (LensBox(root, "TailLightLens" + s, box)) {
            // The reverse lens sits beside the tail lens, towards the middle of the car.
            const float inward = box.center.x < 0.0f ? 1.0f : -1.0f;
            const ob::Vector3 centre(box.center.x + inward * (box.extents.x + ReverseLensGap + ReverseLensWidth * 0.5f),
                                     box.center.y, box.center.z);
            const ob::Vector3 size(ReverseLensWidth, std::min(box.Size().y, ReverseLensWidth), box.Size().z);
            ob::GameObject* lens =
                Renderable("ReverseLightLens" + s, &root, Box("ReverseLightLens" + s, centre, size), reverseGlass);
            ob::GameObject* anchor =
                Anchor(root, "ReverseLight" + s, centre - ob::Vector3(0.0f, 0.0f, size.z * 0.5f + LampStandOff), true);
            Lamp(*anchor, LightType::ReverseLight, ReverseLamp, lens);
        }
        for (const char* end : {"Front", "Rear"}) {
            const std::string lensName = std::string("IndicatorLens") + end + s;
            if (!LensBox(root, lensName, box)) {
                continue;
            }
            const bool front = std::string(end) == "Front";
            const float out = box.extents.z + LampStandOff;
            ob::GameObject* anchor = Anchor(root, std::string("Indicator") + end + s,
                                            box.center + ob::Vector3(0.0f, 0.0f, front ? out : -out), !front);
            Lamp(*anchor, LightType::Indicator, IndicatorLamp, Found(root, lensName));
        }
    }
}

// A soft round puff, white with alpha falling off to the edge: the smoke's sprite.
std::shared_ptr<ob::Texture2D> PuffTexture() {
    static std::shared_ptr<ob::Texture2D> puff = [] {
        auto texture = std::make_shared<ob::Texture2D>(PuffSize, PuffSize);
        const float half = (PuffSize - 1) * 0.5f;
        for (int y = 0; y < PuffSize; ++y) {
            for (int x = 0; x < PuffSize; ++x) {
                const float r = std::hypot(x - half, y - half) / half;
                const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
                texture->SetPixel(x, y, 255, 255, 255, static_cast<uint8_t>(std::lround(a * a * 255.0f)));
            }
        }
        texture->Apply();
        return texture;
    }();
    return puff;
}

void AddExhaust(ob::Transform& root) {
    ob::GameObject* outlet = Found(root, "Exhaust");
    if (outlet == nullptr) {
        return;
    }
    auto smokeLook = std::make_shared<ob::Material>("Particles/Alpha Blended");
    smokeLook->name = "ExhaustSmoke";
    smokeLook->SetTexture("_MainTex", PuffTexture());
    smokeLook->SetColor("_TintColor", {0.55f, 0.55f, 0.55f, 0.35f});
    auto* smoke = outlet->AddComponent<ob::ParticleSystem>();
    smoke->SetSharedMaterial(smokeLook);
    smoke->main.startLifetime = SmokeLifetime;
    smoke->main.gravityModifier = SmokeLift;
    smoke->main.simulationSpace = ob::ParticleSimulationSpace::World;
    smoke->main.maxParticles = 80;
    smoke->shape.shapeType = ob::ParticleShape::Cone;
    smoke->shape.angle = SmokeConeAngle;
    smoke->shape.radius = PipeRadius;
    smoke->emission.enabled = false;
    smoke->sizeOverLifetime.enabled = true;
    smoke->sizeOverLifetime.size = ob::Curve::Linear(0.4f, 1.0f);
    smoke->colorOverLifetime.enabled = true;
    smoke->colorOverLifetime.color = ob::Gradient::Between(ob::Color::White(), {1.0f, 1.0f, 1.0f, 0.0f});
    smoke->collision.dampen = SmokeDampen;
    smoke->collision.bounce = SmokeBounce;

    auto flameLook = std::make_shared<ob::Material>("Particles/Additive");
    flameLook->name = "ExhaustFlame";
    flameLook->SetTexture("_MainTex", PuffTexture());
    flameLook->SetColor("_TintColor", {1.0f, 1.0f, 1.0f, 1.0f});
    ob::GameObject* flameObject = ob::GameObject::Create("Flame", outlet->GetTransform());
    auto* flame = flameObject->AddComponent<ob::ParticleSystem>();
    flame->SetSharedMaterial(flameLook);
    flame->main.startLifetime = FlameLifetime;
    flame->main.startSpeed = FlameSpeed;
    flame->main.startSize = FlameSize;
    flame->main.maxParticles = 30;
    flame->shape.angle = SmokeConeAngle;
    flame->shape.radius = PipeRadius;
    flame->emission.enabled = false;
    flame->emission.rateOverTime = FlameRate;
    ob::GameObject* lightObject = ob::GameObject::Create("FlameLight", flameObject->GetTransform());
    auto* light = lightObject->AddComponent<ob::Light>();
    light->type = ob::LightType::Point;
    light->color = {1.0f, 0.35f, 0.05f, 1.0f};
    light->intensity = 0.0f;
    light->range = FlameLightRange;
    lightObject->AddComponent<ob::LensFlare>()->brightness = 0.0f;

    auto* exhaust = outlet->AddComponent<Tavik_Exhaust>();
    exhaust->flame = flame;
    exhaust->flameColor = {1.0f, 0.4f, 0.08f, 1.0f};
    exhaust->boostFlameColor = {0.25f, 0.45f, 1.0f, 1.0f};
    exhaust->minEmission = 6.0f;
    exhaust->maxEmission = 30.0f;
    exhaust->minSize = 0.25f;
    exhaust->maxSize = 0.6f;
    exhaust->minSpeed = 0.4f;
    exhaust->maxSpeed = 1.8f;
    exhaust->EnableColission = true;
}

void AddMirrorCameras(ob::Transform& root) {
    for (const char* side : {"Left", "Right"}) {
        ob::GameObject* mirror = Found(root, std::string("Mirror") + side);
        if (mirror == nullptr) {
            continue;
        }
        const float s = std::string(side) == "Left" ? -1.0f : 1.0f;
        const ob::Vector3 housing(s * (MirrorStalk + MirrorHousing.x * 0.5f), MirrorHousing.y * 0.25f, 0.0f);
        auto target = std::make_shared<ob::RenderTexture>(MirrorTextureWidth, MirrorTextureHeight);
        auto glassLook = std::make_shared<ob::Material>("Unlit/Texture");
        glassLook->name = "MirrorGlass";
        glassLook->SetTexture("_MainTex", target);
        // The glass is a thin slab on the housing's back face, showing the camera's picture.
        const ob::Vector3 glassSize(MirrorHousing.x * 0.9f, MirrorHousing.y * 0.8f, 0.004f);
        const ob::Vector3 glassAt = housing - ob::Vector3(0.0f, 0.0f, MirrorHousing.z * 0.5f + glassSize.z * 0.5f);
        Renderable("MirrorGlass", mirror->GetTransform(), Box("MirrorGlass", glassAt, glassSize), glassLook);
        ob::GameObject* eye = ob::GameObject::Create("MirrorCamera", mirror->GetTransform());
        eye->GetTransform()->SetLocalPosition(glassAt);
        eye->GetTransform()->SetLocalRotation(ob::Quat::Euler(0.0f, 180.0f, 0.0f));
        auto* camera = eye->AddComponent<ob::Camera>();
        camera->fieldOfView = MirrorFieldOfView;
        camera->nearClipPlane = MirrorNear;
        camera->farClipPlane = MirrorFar;
        camera->targetTexture = target;
        camera->allowFlares = false;
        camera->depth = -1.0f;
        eye->AddComponent<Tavik_Mirror>();
    }
}

void AddWheelParts(ob::Transform& root) {
    auto* car = root.GetGameObject()->GetComponent<Tavik_CarControllerV3>();
    if (car == nullptr) {
        return;
    }
    auto caliperLook = Lit("caliper", {0.55f, 0.08f, 0.06f, 1.0f});
    auto armLook = Lit("suspension", {0.12f, 0.12f, 0.13f, 1.0f});
    const ob::Ref<Tavik_WheelCollider>* wheels[] = {&car->FrontLeftWheelCollider, &car->FrontRightWheelCollider,
                                                    &car->RearLeftWheelCollider, &car->RearRightWheelCollider};
    for (const ob::Ref<Tavik_WheelCollider>* ref : wheels) {
        Tavik_WheelCollider* wheel = ref->Get();
        if (wheel == nullptr || wheel->wheelCollider() == nullptr) {
            continue;
        }
        const std::string corner = wheel->GetGameObject()->GetName();
        const ob::Vector3 mount = wheel->GetTransform()->GetLocalPosition();
        const float inward = mount.x < 0.0f ? 1.0f : -1.0f;
        const float radius = wheel->wheelCollider()->radius();
        const float width = wheel->width;
        const float travel = wheel->wheelCollider()->suspensionDistance();

        // The caliper's mesh carries its offset from the hub: the component moves it onto the hub.
        const ob::Vector3 onDisc(inward * width * 0.3f, radius * 0.15f, -radius * 0.45f);
        ob::GameObject* caliper =
            Renderable("Caliper" + corner, &root, Box("Caliper", onDisc, CaliperSize), caliperLook);
        caliper->AddComponent<Tavik_Caliper>()->wheelCollider = wheel;

        // The arm's origin is its inner pivot, level with the hub of a hanging wheel (as every car
        // starts, dropped onto its wheels); it reaches out to the hub and turns up as the wheel rises.
        const ob::Vector3 pivot(mount.x + inward * ArmLength, mount.y - travel, mount.z);
        const ob::Vector3 reach(-inward * ArmLength * 0.5f, 0.0f, 0.0f);
        ob::GameObject* arm =
            Renderable("SuspensionArm" + corner, &root,
                       Box("SuspensionArm", reach, {ArmLength, ArmThickness, ArmThickness * 2.0f}), armLook);
        arm->GetTransform()->SetLocalPosition(pivot);
        auto* follower = arm->AddComponent<Tavik_SuspensionArm>();
        follower->wheelcollider = wheel;
        follower->suspensionType = Tavik_SuspensionArm::SuspensionType::Rotation;
        follower->axis = Tavik_SuspensionArm::Axis::Z;
        follower->offsetAngle = 0.0f;
        // Turning about +Z lifts +X: the right arm reaches along +X, the left one along -X.
        follower->angleFactor = -inward * ob::Mathf::Rad2Deg / ArmLength;
    }
}

// The lamps' ground projector, which the settings name: a soft pool of light cast ahead.
void RegisterProjector() {
    if (ob::Resources::Exists(ProjectorPath)) {
        return;
    }
    ob::Resources::Register<ob::Prefab>(std::string(ProjectorPath), [] {
        auto prefab = std::make_shared<ob::Prefab>("Tavik_Projector");
        auto* projector = prefab->Root()->AddComponent<ob::Projector>();
        auto pool = std::make_shared<ob::Material>("Particles/Additive");
        pool->name = "LightPool";
        pool->SetTexture("_MainTex", PuffTexture());
        projector->material = pool;
        projector->nearClipPlane = 0.1f;
        projector->farClipPlane = 10.0f;
        projector->fieldOfView = 40.0f;
        return prefab;
    });
}

} // namespace

void CarLamps::Add(ob::GameObject& root, const JsonFieldReader& data) {
    RegisterProjector();
    ob::Transform& t = *root.GetTransform();
    const size_t before = t.Children().size();
    AddLamps(t, data);
    AddExhaust(t);
    AddWheelParts(t);
    const int layer = root.GetLayer();
    for (size_t i = before; i < t.Children().size(); ++i) {
        SetLayer(*t.Children()[i], layer);
    }
    for (const char* anchor : {"Exhaust", "HeadlightLeft", "HeadlightRight", "TailLightLeft", "TailLightRight"}) {
        if (ob::Transform* a = t.Find(anchor)) {
            SetLayer(*a, layer);
        }
    }
    AddMirrorCameras(t);
    for (const char* side : {"MirrorLeft", "MirrorRight"}) {
        if (ob::Transform* m = t.Find(side)) {
            SetLayer(*m, layer);
        }
    }
}

std::shared_ptr<ob::Texture2D> CarLamps::PuffTexture() { return ::PuffTexture(); }
