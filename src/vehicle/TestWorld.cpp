#include "vehicle/TestWorld.h"

#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/templates/CarTemplates.h"

namespace {

// Thickness of the flat strips (m). A part that a crash presses into a thin slab can be pushed out
// at its underside and fall for ever; from deep inside the nearest way out is still the top.
constexpr float GroundDepth = 10.0f;

ob::GameObject* Slab(ob::GameObject* parent, const char* name, const char* material, const ob::Vector3& centre,
                     const ob::Vector3& size, const ob::Quaternion& rotation = ob::Quat::Identity()) {
    ob::GameObject* slab = ob::GameObject::Create(name, parent->GetTransform());
    slab->GetTransform()->SetPositionAndRotation(centre, rotation);
    auto* box = slab->AddComponent<ob::BoxCollider>();
    box->SetSize(size);
    box->SetSharedMaterial(Tavik_GroundMaterials::Material(material));
    slab->SetLayer(TestWorld::GroundLayer);
    return slab;
}

// Tests and benchmarks build the world without the game's start-up, which names the layers and
// sets the ground's collisions; the collision matrix belongs to the physics world, so the row is
// copied every time.
void NameGroundLayer() {
    if (ob::Layers::LayerToName(TestWorld::GroundLayer).empty()) {
        ob::Layers::SetLayerName(TestWorld::GroundLayer, TestWorld::GroundLayerName);
    }
    for (int layer = 0; layer < ob::Layers::Count; ++layer) {
        ob::Physics::IgnoreLayerCollision(TestWorld::GroundLayer, layer,
                                          ob::Physics::GetIgnoreLayerCollision(0, layer));
    }
}

} // namespace

TestWorld TestWorld::Build() {
    CarTemplates::RegisterBuiltIn();
    NameGroundLayer();
    TestWorld world;
    world.root = ob::GameObject::Create("Test World");
    world.asphaltWidth = 400.0f;
    // Long enough for a minute of full throttle at any road car's top speed, with room behind the
    // start for cars thrown back by a head-on hit and behind the wall for what flies over it: on a
    // strip that ended there, parts fell for ever.
    // Tiles, not one slab: the wheels' convex sweeps lose a box thousands of metres long.
    for (float x = -150.0f; x <= 150.0f; x += 100.0f) {
        for (float z = -250.0f; z < 5050.0f; z += 100.0f) {
            Slab(world.root, "Asphalt", "Asphalt", {x, -0.5f * GroundDepth, z}, {100.0f, GroundDepth, 100.0f});
        }
    }
    world.asphaltStart = {0.0f, 0.0f, 0.0f};
    for (float z = -50.0f; z < 950.0f; z += 100.0f) {
        Slab(world.root, "Ice", "Ice", {400.0f, -0.5f * GroundDepth, z}, {100.0f, GroundDepth, 100.0f});
    }
    world.iceStart = {400.0f, 0.0f, 0.0f};
    // A gap of 20 m from the ice, so a car sliding off one strip does not end on the other.
    for (float z = -50.0f; z < 950.0f; z += 100.0f) {
        Slab(world.root, "Sand", "Sand", {520.0f, -0.5f * GroundDepth, z}, {100.0f, GroundDepth, 100.0f});
    }
    world.sandStart = {520.0f, 0.0f, 0.0f};
    const ob::Vector3 up = ob::Vec3::Normalized({0.0f, 1.0f, -0.15f});
    const ob::Quaternion tilt = ob::Quat::FromToRotation(ob::Vec3::Up(), up);
    Slab(world.root, "Slope", "Asphalt", ob::Vector3(-400.0f, 0.0f, 100.0f) - up * 0.5f, {100.0f, 1.0f, 400.0f}, tilt);
    world.slopeStart = {-400.0f, 0.0f, 100.0f};
    // Something to crash into, not to drive on.
    Slab(world.root, "Wall", "Asphalt", {0.0f, 2.0f, 4900.5f}, {world.asphaltWidth, 4.0f, 1.0f})->SetLayer(0);
    world.wallFace = {0.0f, 0.0f, 4900.0f};
    // Well clear of every strip, so that no run along them ever meets it.
    const ob::Vector3 pad(0.0f, 0.0f, -600.0f);
    Slab(world.root, "Kerb Pad", "Asphalt", pad + ob::Vector3(0.0f, -0.5f, 0.0f), {60.0f, 1.0f, 60.0f});
    // The corner at the pad's centre: the cross block runs to its left (-X), the long block back
    // towards the start from its left end.
    world.kerbCorner = pad + ob::Vector3(0.0f, 0.0f, KerbWidth);
    const float h = KerbHeight * 0.5f;
    Slab(world.root, "Kerb", "Asphalt", pad + ob::Vector3(-KerbLength * 0.5f, h, KerbWidth * 0.5f),
         {KerbLength, KerbHeight, KerbWidth});
    Slab(world.root, "Kerb Side", "Asphalt", pad + ob::Vector3(-KerbWidth * 0.5f, h, -KerbLength * 0.5f),
         {KerbWidth, KerbHeight, KerbLength});
    world.kerbStart = pad + ob::Vector3(-KerbLength * 0.5f, 0.0f, -15.0f);
    return world;
}
