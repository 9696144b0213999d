/*
 * Assembles a trailer prefab from primitive shapes in code and registers the builder under a
 * resource path. Build works in the root's space: it places the drawn and solid blocks first, then
 * the joint, and then hands Tavik_TruckTrailer its centre of mass, legs and wheel pairs. The
 * tongue, the hitch trigger and the joint anchor all derive from HitchHeight and HitchZ, so they
 * move together when those change. The layer is assigned last, because that step reaches only
 * objects that already exist.
 */
#include "vehicle/templates/TrailerTemplate.h"

#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/equipment/Tavik_TrailerAttachPoint.h"
#include "vehicle/equipment/Tavik_TruckTrailer.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarMesh.h"

namespace {

constexpr float Mass = 900.0f;
// The van box (m): width, height, length, and the height of its floor above the trailer's origin.
constexpr ob::Vector3 VanSize{2.0f, 1.9f, 3.6f};
constexpr float FloorHeight = 0.35f;
// One axle a little behind the middle, so the tongue carries some of the load.
constexpr float AxleZ = -0.35f;
// Distance from the centre line to a wheel's middle. With WheelWidth 0.2 the outer face lies at
// 1.05 m, just outside the van's side at 1.0 m.
constexpr float HalfTrack = 0.95f;
constexpr float WheelRadius = 0.34f;
constexpr float WheelWidth = 0.2f;
constexpr float WheelMountY = 0.15f;
constexpr float WheelTravel = 0.2f;
constexpr float WheelSpring = 40000.0f;
constexpr float WheelDamper = 3500.0f;
constexpr float WheelMass = 20.0f;
// The hitch trigger is taller than wide: trucks' tow bars sit at different heights.
constexpr ob::Vector3 HitchTriggerSize{0.35f, 0.6f, 0.35f};
// The parking legs under the tongue reach the ground when the trailer stands level.
constexpr float LegsZ = 2.6f;
constexpr float LegsLength = 0.6f;

// Every call makes a new material. Parts share one only when the same pointer is passed on, as
// steel is for the tongue and the legs.
std::shared_ptr<ob::Material> Look(const ob::Color& color) {
    auto material = std::make_shared<ob::Material>("Standard");
    material->SetColor("_Color", color);
    return material;
}

// Builds two objects: an unscaled one at the centre and a child mesh stretched to the size.
// Anything later parented to the returned object, such as the attach point under the tongue,
// therefore does not inherit the stretch.
ob::GameObject* Block(const std::string& name, ob::Transform* parent, const ob::Vector3& centre,
                      const ob::Vector3& size, const std::shared_ptr<ob::Material>& material, bool solid) {
    ob::GameObject* object = ob::GameObject::Create(name, parent);
    object->GetTransform()->SetLocalPosition(centre);
    ob::GameObject* shape = ob::GameObject::Create(name + "Mesh", object->GetTransform());
    shape->GetTransform()->SetLocalScale(size);
    shape->AddComponent<ob::MeshFilter>()->SetSharedMesh(ob::Primitives::Cube(1.0f));
    shape->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({material});
    if (solid) {
        // The collider sits on the unscaled object, so it takes the real size; on the stretched
        // child the size would count twice.
        object->AddComponent<ob::BoxCollider>()->SetSize(size);
    }
    return object;
}

void SetLayerRecursively(ob::Transform& t, int layer) {
    t.GetGameObject()->SetLayer(layer);
    for (int i = 0; i < t.ChildCount(); ++i) {
        SetLayerRecursively(*t.GetChild(i), layer);
    }
}

std::shared_ptr<ob::Prefab> Build() {
    auto prefab = std::make_shared<ob::Prefab>("BoxTrailer");
    ob::GameObject* root = prefab->Root();
    ob::Transform* rt = root->GetTransform();
    auto* body = root->AddComponent<ob::Rigidbody>();
    body->SetMass(Mass);
    body->SetDrag(0.02f);
    body->SetAngularDrag(0.1f);
    body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);

    const auto van = Look({0.85f, 0.86f, 0.88f, 1.0f});
    const auto steel = Look({0.2f, 0.2f, 0.22f, 1.0f});
    // The centre is 0.35 + 0.95 = 1.30 m up, which puts the floor at 0.35 m and the roof at 2.25
    // m.
    Block("Body", rt, {0.0f, FloorHeight + VanSize.y * 0.5f, 0.0f}, VanSize, van, true);
    // The tongue is drawn only: it passes under the truck's bumper.
    const float tongueStart = VanSize.z * 0.5f;
    // The tongue spans from the van's front at z 1.8 to the hitch at z 3.0, so its centre is 2.4
    // and its length 1.2.
    ob::GameObject* tongue =
        Block("Tongue", rt, {0.0f, TrailerTemplate::HitchHeight, (tongueStart + TrailerTemplate::HitchZ) * 0.5f},
              {0.12f, 0.1f, TrailerTemplate::HitchZ - tongueStart}, steel, false);
    ob::GameObject* attach = ob::GameObject::Create("AttachPoint", tongue->GetTransform());
    // Set as a position in trailer space, not as an offset from the tongue's centre; this relies
    // on the root standing at the origin while the prefab is built.
    attach->GetTransform()->SetPosition({0.0f, TrailerTemplate::HitchHeight, TrailerTemplate::HitchZ});
    auto* trigger = attach->AddComponent<ob::BoxCollider>();
    trigger->SetSize(HitchTriggerSize);
    trigger->SetIsTrigger(true);
    attach->AddComponent<Tavik_TrailerAttachPoint>();

    // The centre height is 0.3 - 0.3 + 0.05 = 0.05 m, so the legs run from -0.25 m up to 0.35 m,
    // level with the tongue's top face.
    ob::GameObject* legs = Block("Legs", rt, {0.0f, TrailerTemplate::HitchHeight - LegsLength * 0.5f + 0.05f, LegsZ},
                                 {0.3f, LegsLength, 0.15f}, steel, true);

    ob::GameObject* com = ob::GameObject::Create("COM", rt);
    // At 0.85 m this lies below the van's middle at 1.30 m, and at z 0 it is ahead of the axle at
    // -0.35.
    com->GetTransform()->SetLocalPosition({0.0f, FloorHeight + 0.5f, 0.0f});

    auto* joint = root->AddComponent<ob::ConfigurableJoint>();
    joint->SetAnchor({0.0f, TrailerTemplate::HitchHeight, TrailerTemplate::HitchZ});
    joint->SetXMotion(ob::JointMotion::Locked);
    joint->SetYMotion(ob::JointMotion::Locked);
    joint->SetZMotion(ob::JointMotion::Locked);
    joint->SetAngularXMotion(ob::JointMotion::Free);
    joint->SetAngularYMotion(ob::JointMotion::Free);
    joint->SetAngularZMotion(ob::JointMotion::Free);

    auto* trailer = root->AddComponent<Tavik_TruckTrailer>();
    trailer->COM = com->GetTransform();
    trailer->legs = legs;
    ob::GameObject* models = ob::GameObject::Create("Wheel Models", rt);
    ob::GameObject* colliders = ob::GameObject::Create("Wheel Colliders", rt);
    auto wheelMesh = CarMesh::Wheel(WheelRadius, WheelWidth);
    const auto tyre = Look({0.08f, 0.08f, 0.08f, 1.0f});
    const auto rim = Look({0.7f, 0.7f, 0.72f, 1.0f});
    for (float side : {-1.0f, 1.0f}) {
        const char* name = side < 0.0f ? "L" : "R";
        ob::GameObject* model = ob::GameObject::Create(name, models->GetTransform());
        // The model starts half the travel below the collider's mount, 0.15 - 0.1 = 0.05 m.
        model->GetTransform()->SetLocalPosition({side * HalfTrack, WheelMountY - WheelTravel * 0.5f, AxleZ});
        model->AddComponent<ob::MeshFilter>()->SetSharedMesh(wheelMesh);
        model->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({tyre, rim});
        ob::GameObject* wheel = ob::GameObject::Create(name, colliders->GetTransform());
        wheel->GetTransform()->SetLocalPosition({side * HalfTrack, WheelMountY, AxleZ});
        auto* collider = wheel->AddComponent<Plorin::Rotal::RotalCollider>();
        collider->radius(WheelRadius);
        collider->Width(WheelWidth);
        collider->suspensionDistance(WheelTravel);
        collider->SuspensionSpring(WheelSpring);
        collider->SuspensionBump(WheelDamper);
        collider->SuspensionRebound(WheelDamper);
        collider->mass = WheelMass;
        // Collider and model are stored as a pair, so both must come from the same pass of this
        // loop.
        trailer->trailerWheels.push_back({collider, model->GetTransform()});
    }
    for (float side : {-1.0f, 1.0f}) {
        ob::GameObject* lamp = ob::GameObject::Create(side < 0.0f ? "TailLightLeft" : "TailLightRight", rt);
        // The extra 0.02 m sets the lamp just behind the rear wall at z -1.8, not inside its
        // surface.
        lamp->GetTransform()->SetLocalPosition({side * 0.8f, FloorHeight + 0.2f, -VanSize.z * 0.5f - 0.02f});
        // Half a turn about the vertical makes the lamp's forward axis point backwards.
        lamp->GetTransform()->SetLocalRotation(ob::Quat::Euler({0.0f, 180.0f, 0.0f}));
        auto* light = lamp->AddComponent<ob::Light>();
        light->type = ob::LightType::Point;
        light->color = {1.0f, 0.1f, 0.05f, 1.0f};
        light->intensity = 0.0f;
        light->range = 2.0f;
        lamp->AddComponent<Tavik_Light>()->lightType = Tavik_Light::LightType::BrakeLight;
    }
    // Without registered settings, or with a layer name that is not known, the trailer simply
    // keeps the layers its objects were created with.
    if (ob::Resources::Exists(Tavik_Settings::ResourcePath)) {
        if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
            if (const int layer = ob::Layers::NameToLayer(settings->TavikLayer); layer >= 0) {
                SetLayerRecursively(*rt, layer);
            }
        }
    }
    return prefab;
}

} // namespace

void TrailerTemplate::Register() {
    // An existing registration at this path is kept, so a trailer registered earlier is not
    // replaced.
    if (!ob::Resources::Exists(ResourcePath)) {
        ob::Resources::Register<ob::Prefab>(std::string(ResourcePath), [] { return Build(); });
    }
}
