/*
 * Prepares a freshly loaded map scene for play, using object names as instructions. Awake keeps
 * one instance alive across scenes and subscribes it to scene loads; each load clears the old
 * state and, for scenes other than the menu and the built-in map, runs InitilizeMap. That adds the
 * game-logic template, lets FindsObjects sort the scene's objects into ListsObjects and
 * MainObjects, and has AnalyzeListObjects act on those lists. The vehicle is spawned after that,
 * because it needs the spawn point the scan found or created.
 */
#include "maps/MapsInGameManager.h"

#include "core/GameState.h"
#include "core/GoMenu.h"
#include "core/PhysicsTransformSync.h"
#include "environment/RespawnCol.h"
#include "maps/ParticleMove.h"
#include "maps/ReverbCollider.h"
#include "maps/checkpointCollider.h"
#include "menus/MenuInGame.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/StaticBatching.h"
#include "vehicle/Tavik_Settings.h"

#include <algorithm>
#include <charconv>
#include <functional>

ob::Ref<MapsInGameManager> MapsInGameManager::instance;

namespace {

bool Contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The parts of a name between its "_"s, empty parts included ("a__b" gives "a", "", "b").
std::vector<std::string_view> Tokens(std::string_view name) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (;;) {
        const size_t cut = name.find('_', start);
        tokens.push_back(name.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) {
            return tokens;
        }
        start = cut + 1;
    }
}

// "customFarCamera_800_x" gives "800", and a name without "_" gives an empty view. The result
// points into `name`, so it must not outlive that string.
std::string_view SecondToken(std::string_view name) {
    std::vector<std::string_view> tokens = Tokens(name);
    return tokens.size() >= 2 ? tokens[1] : std::string_view{};
}

} // namespace

void MapsInGameManager::Awake() {
    // A second instance removes itself before it subscribes, so a scene load is not prepared
    // twice.
    if (MapsInGameManager* live = instance.Get(); live != nullptr && live != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    instance = this;
    ob::DontDestroyOnLoad(GetGameObject());
    // The handler holds a Ref instead of `this`, because it stays connected to the scene manager
    // and has to do nothing once this object is gone.
    ob::Ref<MapsInGameManager> self(this);
    ob::SceneManager::Instance().sceneLoaded.Connect([self](ob::Scene& scene, ob::LoadSceneMode mode) {
        if (MapsInGameManager* preparer = self.Get()) {
            preparer->NewSceneLoaded(scene, mode);
        }
    });
}

void MapsInGameManager::NewSceneLoaded(ob::Scene& scene, ob::LoadSceneMode) {
    // Runs for the menu and the built-in map too, so references into the scene before do not
    // linger there.
    ClearValues();
    if (scene.GetName() == MenuScene || scene.GetName() == BuiltInMap) {
        return;
    }
    InitilizeMap(scene);
}

void MapsInGameManager::ClearValues() {
    ListsObjects = {};
    MainObjects = {};
    lastCheckpoint = nullptr;
    rootCheckpointSystem = nullptr;
    manager = nullptr;
    checkpointSystem = false;
    // Zero means no scene is prepared. InitilizeMap sets the handle as its last step, so it stays
    // zero when the template is missing.
    preparedScene = 0;
}

void MapsInGameManager::InitilizeMap(ob::Scene& scene) {
    // Comes before the template is instantiated, so that cameras belonging to the game logic are
    // not removed along with the map's own.
    DeleteAllCameras(scene);
    if (!LogicTemplate || LogicTemplate->Root() == nullptr) {
        ob::Log::Error("Maps", "map scene \"{}\" cannot be prepared: no game-logic template", scene.GetName());
        return;
    }
    ob::GameObject* logic = ob::Instantiate(LogicTemplate->Root());
    // The copy may be created in another scene; moving it ties the game logic to the map scene.
    if (logic->GetScene() != &scene) {
        ob::SceneManager::Instance().MoveGameObjectToScene(logic, &scene);
    }

    if (ob::GameObject* root = ob::GameObject::Find(StaticParentName);
        root != nullptr && root->GetName() == StaticParentName) {
        MainObjects.rootStatic = root;
        // Only starts the routine: the combining itself waits for the end of the frame, after the
        // steps below have run.
        StartRoutine(BatchStatic(MainObjects.rootStatic));
    }
    if (ob::GameObject* root = ob::GameObject::Find(CheckpointRootName);
        root != nullptr && root->GetName() == CheckpointRootName) {
        rootCheckpointSystem = root;
        checkpointSystem = true;
    }
    // Looked up after the template is instantiated, as the controller is expected to come from it.
    // A missing one is logged and preparation goes on, which is why later uses of `manager` and
    // its components test for null.
    manager = ob::GameObject::FindWithTag(GameControllerTag);
    if (!manager || manager->GetComponent<MenuInGame>() == nullptr || manager->GetComponent<GoMenu>() == nullptr) {
        ob::Log::Error("Maps",
                       "map scene \"{}\": the game-logic template has no \"GameController\" with the in-game "
                       "menu and the gameplay bootstrap",
                       scene.GetName());
    }

    // The order is fixed: the scan fills the lists that the analysis consumes, and both finish
    // before the vehicle is spawned.
    FindsObjects(scene);
    AnalyzeListObjects();

    if (MenuInGame* menu = manager ? manager->GetComponent<MenuInGame>() : nullptr) {
        ob::Transform* spawn = MainObjects.SpawnPoint.Get();
        menu->SpawnMapVehicle(spawn, spawn != nullptr ? DefaultVehicleId(spawn->GetGameObject()->GetName()) : "");
    }
    CheckDefualtSkybox();
    StylizedSkyBoxReplacer();
    preparedScene = scene.GetHandle();
}

void MapsInGameManager::DeleteAllCameras(ob::Scene& scene) {
    for (ob::Camera* camera : ob::FindObjectsOfType<ob::Camera>(true)) {
        // Cameras in other scenes, such as those kept across loads, are left alone. Here the whole
        // object goes, not just its camera component.
        if (camera->GetGameObject()->GetScene() == &scene) {
            ob::Destroy(camera->GetGameObject());
        }
    }
}

std::vector<ob::GameObject*> MapsInGameManager::AllObjects() {
    std::vector<ob::GameObject*> all;
    std::function<void(ob::GameObject*)> walk = [&](ob::GameObject* object) {
        all.push_back(object);
        for (ob::Transform* child : object->GetTransform()->Children()) {
            walk(child->GetGameObject());
        }
    };
    ob::SceneManager& scenes = ob::SceneManager::Instance();
    std::vector<ob::Scene*> searched;
    for (int i = 0; i < scenes.SceneCount(); ++i) {
        searched.push_back(scenes.GetSceneAt(i));
    }
    // Objects kept across loads are added through their own scene, so names on them count in the
    // scan as well.
    searched.push_back(scenes.PersistentScene());
    for (ob::Scene* scene : searched) {
        if (scene == nullptr) {
            continue;
        }
        for (ob::GameObject* root : scene->GetRootGameObjects()) {
            walk(root);
        }
    }
    // Sorting by instance ID makes the order independent of scene and hierarchy. FindsObjects
    // relies on a fixed order, since a later match for the spawn point, far plane or gravity
    // replaces an earlier one.
    std::sort(all.begin(), all.end(),
              [](const ob::GameObject* a, const ob::GameObject* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    return all;
}

void MapsInGameManager::FindsObjects(ob::Scene& scene) {
    ClassListsObjects& lists = ListsObjects;
    GoMenu* bootstrap = manager ? manager->GetComponent<GoMenu>() : nullptr;
    MenuInGame* menu = manager ? manager->GetComponent<MenuInGame>() : nullptr;
    const bool snowShown = ob::Prefs::GetInt(FireKey, 0) == 1;
    // The scan acts on what it finds at once (a far plane, gravity, snow), so it walks a snapshot:
    // objects those actions make are not scanned.
    for (ob::GameObject* object : AllObjects()) {
        const std::string& name = object->GetName();
        const ob::Ref<ob::GameObject> ref(object);
        // The name tests are independent, so one object can land in several lists. The exception
        // is the respawn and spawn point pair further down.
        if (Contains(name, "ground_grass_effect")) {
            lists.Grass.push_back(ref);
        }
        if (Contains(name, "ground_sand_effect")) {
            lists.sand.push_back(ref);
        }
        if (Contains(name, "ground_zerofriction_effect")) {
            lists.zerofriction.push_back(ref);
        }
        if (Contains(name, "ground_ice_effect")) {
            lists.ice_effect.push_back(ref);
        }
        if (Contains(name, "ground_snow_effect")) {
            lists.snow_effect.push_back(ref);
        }
        // "ground_snowroad_effect" does not contain "ground_snow_effect", so a snow road is not
        // also listed as snow.
        if (Contains(name, "ground_snowroad_effect")) {
            lists.snowroad_effect.push_back(ref);
        }
        if (Contains(name, "object_off_if_low")) {
            lists.object_off_if_low.push_back(ref);
        }
        // Such a name also contains "object_off_if_low", so the object is in both lists.
        // AnalyzeListObjects gives both the same state, so the overlap does not change what is
        // shown.
        if (Contains(name, "object_off_if_low_med")) {
            lists.object_off_if_low_med.push_back(ref);
        }
        if (Contains(name, "zone_reverb")) {
            lists.zone_reverb.push_back(ref);
        }
        if (Contains(name, "water")) {
            lists.water.push_back(ref);
        }
        if (Contains(name, "respawn_collider")) {
            lists.respawn_collider.push_back(ref);
        }
        // A name that matches both tests counts as a respawn point only and does not replace the
        // spawn point.
        if (Contains(name, "respawn_point")) {
            lists.respawn_point.emplace_back(object->GetTransform());
        } else if (Contains(name, SpawnPointName)) {
            MainObjects.SpawnPoint = object->GetTransform();
        }
        if (Contains(name, "customFarCamera_")) {
            // The number must be the second "_" part, so "customFarCamera_800" works, while
            // "x_customFarCamera_800" yields "customFarCamera" and is ignored. The clamped value
            // is stored before FarSet is called.
            if (int distance = 0; ParseInteger(SecondToken(name), distance)) {
                GameState::Settings().ViewDistance = std::clamp(distance, MinViewDistance, MaxViewDistance);
                if (bootstrap != nullptr) {
                    bootstrap->FarSet();
                }
            }
        }
        if (Contains(name, "setGravity_")) {
            // The text is passed on unparsed; only an empty part, as in "setGravity_", is dropped
            // here.
            if (const std::string_view gravity = SecondToken(name); !gravity.empty() && menu != nullptr) {
                menu->GravityChange(std::string(gravity));
            }
        }
        // The component goes on the controller, not on the object that carries the name.
        if (Contains(name, "effect_snow_soft") && snowShown && manager) {
            manager->AddComponent<ParticleMove>();
        }
    }

    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    if (settings) {
        for (ob::AudioSource* source : ob::FindObjectsOfType<ob::AudioSource>()) {
            source->outputAudioMixerGroup = settings->audioMixer;
        }
    }
    if (checkpointSystem && rootCheckpointSystem) {
        // Only direct children of the root are taken, in their child order; a checkpoint nested
        // deeper is not listed.
        for (ob::Transform* child : rootCheckpointSystem->GetTransform()->Children()) {
            if (Contains(child->GetGameObject()->GetName(), "checkpoint")) {
                lists.checkpoints.emplace_back(child->GetGameObject());
            }
        }
    }
    // Guarantees a spawn point, and through the line after it at least one entry in respawn_point,
    // even for a map that names neither.
    if (!MainObjects.SpawnPoint) {
        MainObjects.SpawnPoint = ob::GameObject::Create(SpawnPointName, scene)->GetTransform();
    }
    lists.respawn_point.push_back(MainObjects.SpawnPoint);
}

void MapsInGameManager::AnalyzeListObjects() {
    ClassListsObjects& lists = ListsObjects;
    // The table order decides when an object is in two ground lists: one named for both grass and
    // ice gets the ice material, because that row is applied later.
    const std::pair<const std::vector<ob::Ref<ob::GameObject>>*, std::shared_ptr<ob::PhysicMaterial>> grounds[] = {
        {&lists.Grass, MaterialsGround.grass},
        {&lists.sand, MaterialsGround.sand},
        {&lists.zerofriction, MaterialsGround.zerofriction},
        {&lists.ice_effect, MaterialsGround.ice},
        {&lists.snow_effect, MaterialsGround.snow},
        {&lists.snowroad_effect, MaterialsGround.snowRoad},
    };
    for (const auto& [objects, material] : grounds) {
        for (const ob::Ref<ob::GameObject>& object : *objects) {
            // Objects without a collider of their own are skipped, and their children are not
            // searched.
            if (ob::Collider* collider = object ? object->GetComponent<ob::Collider>() : nullptr) {
                collider->SetSharedMaterial(material);
            }
        }
    }

    for (const ob::Ref<ob::GameObject>& zone : lists.zone_reverb) {
        if (zone) {
            zone->AddComponent<ReverbCollider>()->Stay = Contains(zone->GetName(), "stay");
        }
    }

    std::vector<ob::Ref<RespawnCol>> volumes;
    for (const ob::Ref<ob::GameObject>& object : lists.respawn_collider) {
        if (!object) {
            continue;
        }
        auto* volume = object->AddComponent<RespawnCol>();
        // With a checkpoint root in the scene the volumes do not get the respawn point list here.
        if (!checkpointSystem) {
            volume->SpawnPoints = lists.respawn_point;
        }
        volumes.emplace_back(volume);
    }

    for (const ob::Ref<ob::GameObject>& placeholder : lists.water) {
        if (!placeholder) {
            continue;
        }
        const std::string& name = placeholder->GetName();
        const std::shared_ptr<ob::Prefab>& kind = Contains(name, "brown") ? waterBrownTemplate : waterTemplate;
        if (!kind || kind->Root() == nullptr) {
            ob::Log::Warning("Maps", "water \"{}\" is left as it is: no water template", name);
            continue;
        }
        ob::Transform* at = placeholder->GetTransform();
        ob::Transform* parent = at->GetParent();
        // The clone shares the placeholder's parent, so the local pose can be copied as it stands
        // without converting through world space.
        ob::GameObject* clone = ob::Instantiate(kind->Root(), parent);
        if (parent != nullptr) {
            clone->GetTransform()->SetLocalPositionAndRotation(at->GetLocalPosition(), at->GetLocalRotation());
            clone->GetTransform()->SetLocalScale(at->GetLocalScale());
        } else {
            // A placeholder at the root of its scene: the clone joins that scene with its world pose.
            if (clone->GetScene() != placeholder->GetScene() && placeholder->GetScene() != nullptr) {
                ob::SceneManager::Instance().MoveGameObjectToScene(clone, placeholder->GetScene());
            }
            clone->GetTransform()->SetPositionAndRotation(at->GetPosition(), at->GetRotation());
            clone->GetTransform()->SetLocalScale(at->GetLocalScale());
        }
        placeholder->SetActive(false);
        // Tested on the placeholder's name, so the clone that replaces it follows the same
        // visibility setting. This has to happen before the loop over both lists at the end.
        if (Contains(name, "object_off_if_low")) {
            lists.object_off_if_low.emplace_back(clone);
        }
        if (Contains(name, "object_off_if_low_med")) {
            lists.object_off_if_low_med.emplace_back(clone);
        }
    }
    if (!lists.water.empty()) {
        PhysicsTransformSync::MarkDirty();
    }

    // Checkpoint mode needs both sides: at least one checkpoint to reach and at least one respawn
    // volume to make use of it.
    if (!lists.checkpoints.empty() && !volumes.empty()) {
        for (const ob::Ref<RespawnCol>& volume : volumes) {
            if (volume) {
                volume->CheckpointSystem = true;
            }
        }
        for (const ob::Ref<ob::GameObject>& checkpoint : lists.checkpoints) {
            if (checkpoint) {
                checkpoint->AddComponent<checkpointCollider>();
            }
        }
    }

    // A preference that was not saved reads as 0 and hides the objects. One setting drives both
    // lists.
    const bool shown = ob::Prefs::GetInt(WaterEnableKey, 0) == 1;
    for (const auto* list : {&lists.object_off_if_low, &lists.object_off_if_low_med}) {
        for (const ob::Ref<ob::GameObject>& object : *list) {
            if (!object) {
                continue;
            }
            object->SetActive(shown);
            if (Contains(object->GetName(), "water")) {
                ob::Destroy(object.Get());
            }
        }
    }
}

void MapsInGameManager::CheckDefualtSkybox() {
    ob::RenderSettings& look = ob::RenderSettings::Current();
    // The engine's default sky is recognised by its material name, so a map with its own sky keeps
    // it, and a map without any stays without.
    if (look.skybox && look.skybox->name == EngineDefaultSkybox && DefualtSkybox) {
        look.skybox = DefualtSkybox;
    }
}

void MapsInGameManager::StylizedSkyBoxReplacer() {
    ob::RenderSettings& look = ob::RenderSettings::Current();
    if (look.skybox && !StylizedSkyboxShader.empty() && look.skybox->GetShaderName() == StylizedSkyShaderName) {
        // Changes the shader on the material itself, so whatever else shares that material changes
        // too. An empty shader name turns the replacement off.
        look.skybox->SetShader(StylizedSkyboxShader);
    }
}

// The root is taken as a Ref by value because the routine outlives the call that starts it; the
// object may be gone by the end of the frame and is tested again then.
ob::Routine MapsInGameManager::BatchStatic(ob::Ref<ob::GameObject> root) {
    co_await ob::WaitEndOfFrame{};
    if (ob::GameObject* parent = root.Get()) {
        ob::StaticBatching::Combine(*parent);
    }
}

// The id is the fourth "_" part of a name containing "car": "a_car_b_12" gives "12", while
// "a_car_b" has three parts and gives an empty id.
std::string MapsInGameManager::DefaultVehicleId(std::string_view spawnPointName) {
    if (!Contains(spawnPointName, "car")) {
        return {};
    }
    std::vector<std::string_view> tokens = Tokens(spawnPointName);
    return tokens.size() >= 4 ? std::string(tokens[3]) : std::string{};
}

bool MapsInGameManager::ParseInteger(std::string_view text, int& value) {
    // std::from_chars accepts a minus sign but no plus, so a plus is removed first. "+-5" has to
    // be refused here, or the rest would parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    if (text.empty()) {
        return false;
    }
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Requiring the whole text to be used refuses "800m", and a number too large for int comes
    // back as an error. `value` is written only on success, so the caller's number survives a
    // failure.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}
