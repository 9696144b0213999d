/*
 * Supplies the map preparer with its content: water surfaces built in code, ground physics
 * materials, a sky material and the logic template. Register puts the builders under their
 * resource paths, and Configure calls it first because it then loads the water prefabs by those
 * paths. AddToMenu creates the object that carries the preparer and configures it at once. The sky
 * is built on first use and shared from then on.
 */
#include "content/MapPreparation.h"

#include "content/OblimarLogic.h"
#include "maps/MapsInGameManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/physics/PhysicMaterial.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "vehicle/Tavik_GroundMaterials.h"

namespace {

// Side of a water surface (m): a map's placeholder scales it to the lake it covers.
constexpr float WaterSide = 10.0f;
// The fourth number is the opacity: brown water at 0.78 hides more of the bed than clear water at
// 0.62.
const ob::Color ClearWater{0.16f, 0.42f, 0.62f, 0.62f};
const ob::Color BrownWater{0.40f, 0.30f, 0.16f, 0.78f};

std::shared_ptr<ob::Prefab> WaterSurface(const char* name, const ob::Color& color) {
    auto surface = std::make_shared<ob::Prefab>(name);
    ob::GameObject* root = surface->Root();
    // The mesh is 10 m wide before scaling, so a placeholder scaled by 3 covers 30 m.
    root->AddComponent<ob::MeshFilter>()->SetSharedMesh(ob::Primitives::Plane(WaterSide, 4));
    auto material = std::make_shared<ob::Material>("Standard");
    material->name = name;
    material->SetColor("_Color", color);
    material->SetFloat("_Glossiness", 0.9f);
    // Switches the standard shader to alpha blending; without it the colour's opacity would not
    // let the ground show through.
    material->EnableKeyword("_ALPHABLEND_ON");
    root->AddComponent<ob::MeshRenderer>()->SetSharedMaterial(std::move(material));
    return surface;
}

// A ground's physics material with the contact friction of its surface. The three grounds new to the
// built-in content (zero friction, snow, snowy road) get values of their own; grass, sand and ice are
// the ground table's materials as the built-in map uses them.
std::shared_ptr<ob::PhysicMaterial> Ground(const char* name) { return Tavik_GroundMaterials::Material(name); }

// Writes the friction into the material that the ground table returns for this name, with no copy
// made here. Static and dynamic friction get the same value, so a contact grips no harder at rest
// than in motion.
std::shared_ptr<ob::PhysicMaterial> Ground(const char* name, float friction) {
    std::shared_ptr<ob::PhysicMaterial> material = Tavik_GroundMaterials::Material(name);
    material->dynamicFriction = friction;
    material->staticFriction = friction;
    // The slippery one wins whatever touches it.
    material->frictionCombine = ob::PhysicMaterialCombine::Minimum;
    return material;
}

} // namespace

void MapPreparation::Register() {
    OblimarLogic::Register();
    // The check lets Register run again, as it does on each Configure, without registering the
    // path twice.
    if (!ob::Resources::Exists(ClearWaterPath)) {
        ob::Resources::Register<ob::Prefab>(ClearWaterPath, [] { return WaterSurface("Lake Surface", ClearWater); });
    }
    if (!ob::Resources::Exists(BrownWaterPath)) {
        ob::Resources::Register<ob::Prefab>(BrownWaterPath, [] { return WaterSurface("Muddy Surface", BrownWater); });
    }
}

std::shared_ptr<ob::Material> MapPreparation::Skybox() {
    // A static local is initialised once, even with concurrent first calls, so later calls return
    // the same material and a change to it shows wherever it is used.
    static const std::shared_ptr<ob::Material> sky = [] {
        auto material = std::make_shared<ob::Material>(SkyShader);
        material->name = SkyName;
        material->SetColor("_SkyTopColor", {0.27f, 0.47f, 0.80f, 1.0f});
        material->SetColor("_SkyHorizonColor", {0.74f, 0.82f, 0.90f, 1.0f});
        material->SetColor("_SkyBottomColor", {0.40f, 0.42f, 0.36f, 1.0f});
        return material;
    }();
    return sky;
}

void MapPreparation::Configure(MapsInGameManager& preparer) {
    // Has to come before the loads below, which find the water prefabs by the paths registered
    // here.
    Register();
    preparer.LogicTemplate = OblimarLogic::Template();
    preparer.waterTemplate = ob::Resources::Load<ob::Prefab>(ClearWaterPath);
    preparer.waterBrownTemplate = ob::Resources::Load<ob::Prefab>(BrownWaterPath);
    preparer.DefualtSkybox = Skybox();
    preparer.StylizedSkyboxShader = SkyShader;
    MapsInGameManager::ClassMaterialsGround& grounds = preparer.MaterialsGround;
    grounds.grass = Ground(GrassGround);
    grounds.sand = Ground(SandGround);
    grounds.ice = Ground(IceGround);
    // From here on the frictions are set explicitly, from 0 for the frictionless ground through
    // 0.3 for snow to 0.45 for a snowy road; the three above keep the table's values.
    grounds.zerofriction = Ground(ZeroFrictionGround, 0.0f);
    grounds.snow = Ground(SnowGround, 0.3f);
    grounds.snowRoad = Ground(SnowRoadGround, 0.45f);
}

void MapPreparation::AddToMenu(ob::Scene& scene) {
    ob::GameObject* holder = scene.CreateGameObject("Map Preparer");
    Configure(*holder->AddComponent<MapsInGameManager>());
}
