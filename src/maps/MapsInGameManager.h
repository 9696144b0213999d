#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class GameObject;
class Material;
class Prefab;
class Scene;
class Transform;
enum class LoadSceneMode;
struct PhysicMaterial;
} // namespace ob

class RespawnCol;

// Prepares every map scene that becomes active, apart from "menu" and the built-in map: a map scene
// is a landscape whose objects are named by the map-scene naming contract (see the table in
// docs/architecture.md, "Map scene preparation"). When one has loaded, the preparer destroys its
// cameras, places the game-logic template (the in-game menu, the gameplay bootstrap, the HUD and
// the vehicle camera), scans every object by name and turns the named objects into game behaviour,
// then has the in-game menu spawn the player's car at the map's spawn point.
//
// One persistent instance lives from the menu onwards (a second copy destroys itself when it wakes);
// it learns of loaded scenes through SceneManager::sceneLoaded.
class MapsInGameManager final : public ob::Behaviour {
    OB_COMPONENT(MapsInGameManager)
    MapsInGameManager() = default;

    // Names the preparer looks for (case-sensitive "contains" tests unless said otherwise).
    static constexpr const char* MenuScene = "menu";
    static constexpr const char* BuiltInMap = "OblimarMap";
    static constexpr const char* GameControllerTag = "GameController";
    static constexpr const char* StaticParentName = "static_parent";     // exact, active object
    static constexpr const char* CheckpointRootName = "checkpoint_root"; // exact, active object
    static constexpr const char* SpawnPointName = "spawn_point";
    static constexpr const char* EngineDefaultSkybox = "Default-Skybox"; // material name
    static constexpr const char* StylizedSkyShaderName = "Stylized/Sky"; // a map skybox's shader
    static constexpr const char* WaterEnableKey = "WaterEnable";         // stored 1: quality objects shown
    static constexpr const char* FireKey = "Fire";                       // stored 1: soft snow shown
    // The view-distance slider's range (metres): a map's "customFarCamera_" value is held to it, so
    // no map can set a zero, negative or huge far plane.
    static constexpr int MinViewDistance = 50;
    static constexpr int MaxViewDistance = 2000;

    // The preparer's object references of the running scene.
    struct ClassMainObjects {
        ob::Ref<ob::Transform> SpawnPoint;  // where the player's car is spawned
        ob::Ref<ob::GameObject> rootStatic; // "static_parent", or none
    };
    // Physics materials of the six ground rows (content sets them).
    struct ClassMaterialsGround {
        std::shared_ptr<ob::PhysicMaterial> grass, sand, zerofriction, ice, snow, snowRoad;
    };
    // What the scan found, each list in scan order; the scene owns the objects.
    struct ClassListsObjects {
        std::vector<ob::Ref<ob::GameObject>> Grass, sand, zerofriction, ice_effect, snow_effect, snowroad_effect;
        std::vector<ob::Ref<ob::GameObject>> respawn_collider;
        std::vector<ob::Ref<ob::Transform>> respawn_point; // respawn points, then the spawn point
        std::vector<ob::Ref<ob::GameObject>> checkpoints;  // children of "checkpoint_root", child order
        std::vector<ob::Ref<ob::GameObject>> water;
        std::vector<ob::Ref<ob::GameObject>> object_off_if_low, object_off_if_low_med;
        std::vector<ob::Ref<ob::GameObject>> zone_reverb;
    };

    // ---- authored (content) ----
    std::shared_ptr<ob::Prefab> LogicTemplate; // carries the "GameController" object (MenuInGame, GoMenu)
    std::shared_ptr<ob::Prefab> waterTemplate, waterBrownTemplate; // names must not contain "water"
    std::shared_ptr<ob::Material> DefualtSkybox;                   // put in place of the engine's "Default-Skybox"
    std::string StylizedSkyboxShader; // shader name given to a "Stylized/Sky" skybox; "" none
    ClassMaterialsGround MaterialsGround;
    // ---- running (cleared at every scene load) ----
    ob::Ref<ob::GameObject> rootCheckpointSystem; // "checkpoint_root", or none
    ob::Ref<ob::GameObject> manager;              // the template's "GameController" object
    ClassMainObjects MainObjects;
    ClassListsObjects ListsObjects;
    bool checkpointSystem = false;          // the scene has "checkpoint_root"
    int preparedScene = 0;                  // handle of the scene prepared since the last load; 0 none
    ob::Ref<ob::GameObject> lastCheckpoint; // the checkpoint the player's car reached last

    // The live preparer, or null.
    static ob::Ref<MapsInGameManager> instance;

    // Handler of the engine's scene-loaded event: clears the per-scene data, then prepares the scene
    // unless it is "menu" or the built-in map. The load mode is not looked at.
    void NewSceneLoaded(ob::Scene& scene, ob::LoadSceneMode mode);
    // Empties every list and forgets the per-scene references.
    void ClearValues();
    // Prepares `scene` (see the file comment and docs/architecture.md for the steps).
    void InitilizeMap(ob::Scene& scene);
    // The default vehicle id a spawn point's name gives: its fourth "_" token when the name
    // contains "car" and has four tokens or more; "" otherwise.
    static std::string DefaultVehicleId(std::string_view spawnPointName);
    // The whole text as a decimal integer (an optional sign), or false.
    static bool ParseInteger(std::string_view text, int& value);

    void Awake() override;

private:
    void DeleteAllCameras(ob::Scene& scene);
    void FindsObjects(ob::Scene& scene);
    void AnalyzeListObjects();
    void CheckDefualtSkybox();
    void StylizedSkyBoxReplacer();
    // Combines the hierarchy under `root` into static batches at the end of the frame.
    ob::Routine BatchStatic(ob::Ref<ob::GameObject> root);
    // Every object of the loaded scenes and the persistent scene, inactive ones included, in
    // creation order.
    static std::vector<ob::GameObject*> AllObjects();
};
