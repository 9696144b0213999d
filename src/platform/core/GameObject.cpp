/*
 * Keeps the life of objects and components in step with the object tree, from creation and
 * activation through searching to destruction and cloning. Code that changes what makes an object
 * active edits the fields first and then calls RefreshActivation, which works out the new states
 * and runs the callbacks. Callbacks may destroy or add objects and components, so the walks that
 * run them go over snapshots of Ref handles and test each handle before use. Destruction asks the
 * veto, sends OnDisable and then OnDestroy to the whole tree, and only after that frees memory,
 * children before parents.
 */
#include "platform/core/GameObject.h"

#include "platform/core/Behaviour.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GuardedCall.h"
#include "platform/core/Log.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

#include <algorithm>

namespace ob {

namespace detail {

// Runs Awake on the first activation only, then OnEnable on each change from not live to live. The
// enabled test comes after Awake, so a disabled component on an active object still gets its
// Awake.
void ActivateComponent(Component& component) {
    GameObject* go = component.GetGameObject();
    Ref<Component> alive(&component);
    if (!component.HasAwoken()) {
        // Set before the call, so that an activation started from inside Awake does not run Awake
        // a second time.
        component.awoken = true;
        GuardedCall(component, "Awake", [&] { component.Awake(); });
        if (!alive) {
            return;
        }
    }
    // Awake may have destroyed the component, switched it or its object off, or already brought it
    // live through a nested activation, so everything is tested again here.
    if (component.destroyed || component.live || !go->ActiveInHierarchy() || !component.IsEnabledSelf()) {
        return;
    }
    // Set before the engine and OnEnable are called; a nested activation then returns at the test
    // above.
    component.live = true;
    if (auto* behaviour = dynamic_cast<Behaviour*>(&component)) {
        Engine::Instance().BehaviourEnabled(*behaviour);
    }
    GuardedCall(component, "OnEnable", [&] { component.OnEnable(); });
}

// Only a live component gets OnDisable, so one that was never enabled gets none. Clearing `live`
// first makes a nested call return at once.
void DeactivateComponent(Component& component) {
    if (!component.live) {
        return;
    }
    component.live = false;
    // Found before OnDisable runs, because the component may be gone afterwards and could no
    // longer be cast.
    auto* behaviour = dynamic_cast<Behaviour*>(&component);
    if (behaviour != nullptr && Engine::HasInstance()) {
        Engine::Instance().BehaviourDisabled(*behaviour);
    }
    Ref<Component> alive(&component);
    GuardedCall(component, "OnDisable", [&] { component.OnDisable(); });
    // Comes after OnDisable, so that routines started in that callback are covered as well.
    if (behaviour != nullptr && alive && Engine::HasInstance()) {
        Engine::Instance().Routines().StopAll(behaviour);
    }
}

// The scene list and each scene's root list are copied before visiting, so `visit` may change the
// lists. The copied pointers are not checked again: `visit` must not free a root that is still to
// come.
void ForEachLoadedRoot(const std::function<void(GameObject*)>& visit) {
    if (!Engine::HasInstance()) {
        return;
    }
    SceneManager& manager = SceneManager::Instance();
    std::vector<Scene*> scenes;
    for (int i = 0; i < manager.SceneCount(); ++i) {
        scenes.push_back(manager.GetSceneAt(i));
    }
    scenes.push_back(manager.PersistentScene());
    for (Scene* scene : scenes) {
        if (scene == nullptr || !scene->IsLoaded()) {
            continue;
        }
        std::vector<GameObject*> roots = scene->GetRootGameObjects();
        for (GameObject* root : roots) {
            visit(root);
        }
    }
}

// Recomputes "active in hierarchy" below root, then sends OnDisable to what went inactive and
// Awake/OnEnable to what went active, parents before children. States are all updated before any
// callback runs, so callbacks see a consistent hierarchy; each call re-checks that it still applies.
void RefreshActivation(GameObject* root) {
    std::vector<Ref<GameObject>> wentOn;
    std::vector<Ref<GameObject>> wentOff;
    Transform* parent = root->GetTransform()->GetParent();
    // Starts from the parent's stored state, which must already be up to date.
    bool parentActive = parent == nullptr || parent->GetGameObject()->ActiveInHierarchy();
    std::function<void(GameObject*, bool)> visit = [&](GameObject* go, bool above) {
        // An object is active only when everything above it is, its own flag is set, its scene is
        // loaded and it is not being destroyed. A detached object has no scene and so stays
        // inactive.
        bool now = above && go->ActiveSelf() && go->GetScene() != nullptr && go->GetScene()->IsLoaded() &&
                   !go->IsDestroyRequestedTree();
        // Only real changes are listed. Switching off A, with child B on and child C already off,
        // lists A and B; C gets no callback.
        if (now != go->ActiveInHierarchy()) {
            go->activeInHierarchy = now;
            (now ? wentOn : wentOff).push_back(go);
        }
        for (Transform* child : go->GetTransform()->Children()) {
            visit(child->GetGameObject(), now);
        }
    };
    visit(root, parentActive);
    for (const Ref<GameObject>& ref : wentOff) {
        GameObject* go = ref.Get();
        if (go == nullptr) {
            continue;
        }
        std::vector<Ref<Component>> components = go->ComponentRefs();
        for (const Ref<Component>& c : components) {
            // An earlier callback may have switched the object back on; the nested refresh has
            // then dealt with its components.
            if (c && !go->ActiveInHierarchy()) {
                DeactivateComponent(*c);
            }
        }
    }
    for (const Ref<GameObject>& ref : wentOn) {
        GameObject* go = ref.Get();
        if (go == nullptr) {
            continue;
        }
        std::vector<Ref<Component>> components = go->ComponentRefs();
        for (const Ref<Component>& c : components) {
            if (c && go->ActiveInHierarchy() && !c->IsDestroying()) {
                ActivateComponent(*c);
            }
        }
    }
}

} // namespace detail

// The transform is the first entry of `components`, which owns it; `transform` is a plain pointer
// to the same object. It is not activated here but by the first refresh that finds the object
// active.
GameObject::GameObject(std::string objectName) : Object(std::move(objectName)) {
    auto owned = std::make_unique<Transform>();
    transform = owned.get();
    transform->gameObject = this;
    components.push_back(std::move(owned));
}

GameObject::~GameObject() {
    // Children are freed by the engine's destruction before their parent; components last-first.
    while (!components.empty()) {
        // Popping from the back leaves the transform for last, so it outlives the other
        // components.
        components.pop_back();
    }
}

GameObject* GameObject::Create(std::string name) {
    Scene* scene = SceneManager::Instance().CreationScene();
    auto* go = new GameObject(std::move(name));
    go->scene = scene;
    scene->AddRoot(go);
    // Must follow the scene assignment, since an object without a scene counts as inactive.
    detail::RefreshActivation(go);
    return go;
}

GameObject* GameObject::Create(std::string name, Transform* parent) {
    if (parent == nullptr) {
        return Create(std::move(name));
    }
    auto* go = new GameObject(std::move(name));
    // A child takes its parent's scene and is not added to the scene's roots.
    go->scene = parent->GetGameObject()->scene;
    go->transform->parent = parent;
    parent->children.push_back(go->transform);
    go->transform->MarkDirty();
    detail::RefreshActivation(go);
    return go;
}

GameObject* GameObject::Create(std::string name, Scene& scene) { return scene.CreateGameObject(std::move(name)); }

// Without a scene the object cannot become active, so components attached to it wait for their
// Awake.
GameObject* GameObject::CreateDetached(std::string name) { return new GameObject(std::move(name)); }

// DestroyNow sets the flag on each object of the doomed tree before any callback, so an object's
// own flag answers for the tree.
bool GameObject::IsDestroyRequestedTree() const { return beingDestroyed; }

// Callers loop over this copy because a callback can grow or shrink `components` during the loop.
std::vector<Ref<Component>> GameObject::ComponentRefs() const {
    std::vector<Ref<Component>> refs;
    refs.reserve(components.size());
    for (const auto& c : components) {
        refs.emplace_back(c.get());
    }
    return refs;
}

// Layers 0 to 31 are accepted; 32 is logged and the old layer stays. Setting the current layer
// again sends no callback, while a real change reaches the components of inactive objects too.
void GameObject::SetLayer(int value) {
    if (value < 0 || value > 31) {
        Log::Error("GameObject", "layer {} for '{}' is outside 0-31; kept {}", value, GetName(), layer);
        return;
    }
    if (value == layer) {
        return;
    }
    layer = value;
    std::vector<Ref<Component>> snapshot = ComponentRefs();
    for (const Ref<Component>& c : snapshot) {
        if (c) {
            c->OnLayerChanged();
        }
    }
}

// Below an inactive parent this changes the flag alone: the computed state stays the same, so no
// callback runs until the parent becomes active.
void GameObject::SetActive(bool value) {
    if (activeSelf == value) {
        return;
    }
    activeSelf = value;
    detail::RefreshActivation(this);
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    Component* c = component.get();
    c->gameObject = this;
    // Joins the list before activation, so that Awake already finds the component on its object.
    components.push_back(std::move(component));
    // On an active object Awake and OnEnable run before Attach returns; otherwise they wait for
    // the refresh that activates the object.
    if (activeInHierarchy) {
        detail::ActivateComponent(*c);
    }
}

Component* GameObject::AddComponentByName(std::string_view typeName) {
    const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find(typeName);
    if (info == nullptr) {
        Log::Error("GameObject", "no component type named '{}'", typeName);
        return nullptr;
    }
    std::unique_ptr<Component> component = info->create();
    Component* raw = component.get();
    Attach(std::move(component));
    return raw;
}

// Components added by a handler miss the current message, and destroyed ones are skipped. Whether
// a component is enabled plays no part.
void GameObject::SendMessage(std::string_view message, const std::any& argument) const {
    std::vector<Ref<Component>> snapshot = ComponentRefs();
    for (const Ref<Component>& c : snapshot) {
        if (c && !c->destroyed) {
            c->OnMessage(message, argument);
        }
    }
}

void GameObject::BroadcastMessage(std::string_view message, const std::any& argument) const {
    std::vector<Ref<GameObject>> objects;
    std::function<void(const GameObject*)> collect = [&](const GameObject* go) {
        objects.emplace_back(const_cast<GameObject*>(go));
        for (Transform* child : go->transform->Children()) {
            collect(child->GetGameObject());
        }
    };
    // The receivers are fixed before the first message goes out, parents before children, so a
    // handler that moves objects about does not change who is reached. Inactive objects are
    // included.
    collect(this);
    for (const Ref<GameObject>& go : objects) {
        if (go) {
            go->SendMessage(message, argument);
        }
    }
}

// A name with a slash starts at a root: "A/B/C" looks for a root "A" and then for "B/C" below it.
// A name without one is searched at any depth. Only active objects are found.
GameObject* GameObject::Find(std::string_view nameOrPath) {
    size_t slash = nameOrPath.find('/');
    std::string_view first = slash == std::string_view::npos ? nameOrPath : nameOrPath.substr(0, slash);
    GameObject* found = nullptr;
    if (slash != std::string_view::npos) {
        std::string_view rest = nameOrPath.substr(slash + 1);
        detail::ForEachLoadedRoot([&](GameObject* root) {
            // The walk over the roots cannot be stopped, so the null test keeps the first match.
            // When a root of the right name has no active object at the path, the next root of
            // that name gets its turn.
            if (found == nullptr && root->ActiveInHierarchy() && root->GetName() == first) {
                Transform* t = root->transform->Find(rest);
                if (t != nullptr && t->GetGameObject()->ActiveInHierarchy()) {
                    found = t->GetGameObject();
                }
            }
        });
        return found;
    }
    std::function<bool(GameObject*)> search = [&](GameObject* go) {
        // Nothing below an inactive object can be active, so the whole branch is left out.
        if (!go->ActiveInHierarchy()) {
            return false;
        }
        if (go->GetName() == nameOrPath) {
            found = go;
            return true;
        }
        for (Transform* child : go->transform->Children()) {
            if (search(child->GetGameObject())) {
                return true;
            }
        }
        return false;
    };
    detail::ForEachLoadedRoot([&](GameObject* root) {
        if (found == nullptr) {
            search(root);
        }
    });
    return found;
}

// The result lists parents before their children, root by root; inactive branches are left out.
std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> found;
    std::function<void(GameObject*)> search = [&](GameObject* go) {
        if (!go->ActiveInHierarchy()) {
            return;
        }
        if (go->CompareTag(tag)) {
            found.push_back(go);
        }
        for (Transform* child : go->transform->Children()) {
            search(child->GetGameObject());
        }
    };
    detail::ForEachLoadedRoot(search);
    return found;
}

// Gathers every match in the loaded scenes just to take the first, so each call costs a full walk.
GameObject* GameObject::FindWithTag(std::string_view tag) {
    std::vector<GameObject*> all = FindGameObjectsWithTag(tag);
    return all.empty() ? nullptr : all.front();
}

// ---- destruction ----

namespace {

// Puts the root at index 0 and parents before their children; SparedByVeto relies on this when it
// starts at index 1.
void CollectTree(GameObject* go, std::vector<Ref<GameObject>>& out) {
    out.emplace_back(go);
    for (Transform* child : go->GetTransform()->Children()) {
        CollectTree(child->GetGameObject(), out);
    }
}

void NotifyDestroyed(Object& object) {
    if (Engine::HasInstance()) {
        Engine::Instance().NotifyObjectDestroyed(object);
    }
}

} // namespace

// Frees the children first. The caller must have unhooked `go` from its parent, whose child list
// is not touched here.
void GameObject::DeleteTree(GameObject* go) {
    for (Transform* child : go->transform->children) {
        DeleteTree(child->GetGameObject());
    }
    go->transform->children.clear();
    for (auto& c : go->components) {
        // The engine is told while the object and all its components still exist; freeing starts
        // only after the last notice for this object.
        NotifyDestroyed(*c);
    }
    NotifyDestroyed(*go);
    delete go;
}

namespace {
DestroyVeto destroyVeto = nullptr;
} // namespace

// A new hook replaces the previous one, and null switches vetoes off.
void SetDestroyVeto(DestroyVeto veto) { destroyVeto = veto; }

// True means that the root stays and nothing is destroyed. Otherwise each descendant is asked, and
// one that is kept moves out of the tree along with its children. With A > B > C and B kept, C is
// no longer below A and is not asked. Objects in a scene that is not loaded are never spared.
bool GameObject::SparedByVeto(GameObject* root) {
    if (destroyVeto == nullptr || root->scene == nullptr || !root->scene->IsLoaded()) {
        return false;
    }
    if (destroyVeto(*root)) {
        root->destroyRequested = false;
        return true;
    }
    std::vector<Ref<GameObject>> tree;
    CollectTree(root, tree);
    for (size_t i = 1; i < tree.size(); ++i) {
        GameObject* go = tree[i].Get();
        // Gone, or already carried out of the tree with a kept parent.
        if (go == nullptr || !go->transform->IsChildOf(root->transform)) {
            continue;
        }
        if (destroyVeto(*go)) {
            go->destroyRequested = false;
            // The hook may already have moved the object out of the tree itself.
            if (go->transform->IsChildOf(root->transform)) {
                go->transform->SetParent(nullptr, true);
            }
        }
    }
    return false;
}

void GameObject::DestroyNow(GameObject* root) {
    if (root->beingDestroyed) {
        return;
    }
    if (SparedByVeto(root)) {
        return;
    }
    // Collected after the vetoes, since these may have moved parts of the tree elsewhere.
    std::vector<Ref<GameObject>> tree;
    CollectTree(root, tree);
    for (const Ref<GameObject>& go : tree) {
        // Marked on the whole tree before any callback: a refresh can then no longer activate
        // these objects, and a nested DestroyNow on one of them returns at once.
        go->beingDestroyed = true;
    }
    // Disabling first, for the whole tree, as a deactivation would.
    for (const Ref<GameObject>& go : tree) {
        if (!go) {
            continue;
        }
        go->activeInHierarchy = false;
        std::vector<Ref<Component>> snapshot = go->ComponentRefs();
        for (const Ref<Component>& c : snapshot) {
            if (c) {
                detail::DeactivateComponent(*c);
            }
        }
    }
    for (const Ref<GameObject>& go : tree) {
        if (!go) {
            continue;
        }
        std::vector<Ref<Component>> snapshot = go->ComponentRefs();
        for (const Ref<Component>& c : snapshot) {
            // A component that never had its Awake gets no OnDestroy. Setting `destroyed` before
            // the call keeps a nested destroy from sending it twice.
            if (c && c->awoken && !c->destroyed) {
                c->destroyed = true;
                GuardedCall(*c, "OnDestroy", [&] { c->OnDestroy(); });
            }
        }
    }
    if (Engine::HasInstance()) {
        // A delayed destroy may still be queued for these objects; it has to go before they are
        // freed.
        for (const Ref<GameObject>& go : tree) {
            if (go) {
                Engine::Instance().CancelScheduledDestroy(*go);
            }
        }
    }
    // Must come before DeleteTree, which would otherwise leave the parent with a pointer to freed
    // memory.
    root->transform->DetachFromParent();
    DeleteTree(root);
}

void GameObject::DestroyComponentNow(Component* component) {
    // The object keeps a plain pointer to its transform and uses it throughout, so the transform
    // lives as long as the object.
    if (dynamic_cast<Transform*>(component) != nullptr) {
        Log::Error("GameObject", "the transform of '{}' cannot be destroyed; destroy the object instead",
                   component->GetName());
        return;
    }
    if (component->destroyed) {
        return;
    }
    Ref<Component> alive(component);
    detail::DeactivateComponent(*component);
    // OnDisable may itself have destroyed this component.
    if (!alive) {
        return;
    }
    if (component->awoken) {
        component->destroyed = true;
        GuardedCall(*component, "OnDestroy", [&] { component->OnDestroy(); });
    }
    component->destroyed = true;
    if (!alive) {
        return;
    }
    GameObject* go = component->gameObject;
    NotifyDestroyed(*component);
    // Looked up only now, because the callbacks may have shifted the list. Erasing the entry frees
    // the component.
    auto it = std::find_if(go->components.begin(), go->components.end(),
                           [component](const auto& c) { return c.get() == component; });
    if (it != go->components.end()) {
        go->components.erase(it);
    }
}

void Destroy(Object* object, float delaySeconds) {
    if (object == nullptr) {
        return;
    }
    // Without an engine there is no frame end to wait for, so the object goes at once and the
    // delay is ignored.
    if (!Engine::HasInstance()) {
        DestroyImmediate(object);
        return;
    }
    Engine::Instance().ScheduleDestroy(*object, delaySeconds);
}

void DestroyImmediate(Object* object) {
    if (object == nullptr) {
        return;
    }
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        GameObject::DestroyNow(go);
    } else if (auto* component = dynamic_cast<Component*>(object)) {
        GameObject::DestroyComponentNow(component);
    } else {
        Log::Error("Object", "'{}' is neither a game object nor a component and is not destroyed", object->GetName());
    }
}

// ---- instantiation ----

GameObject* GameObject::CloneTree(const GameObject* source, detail::InstantiationContext& context, Scene* target) {
    // No callback runs while cloning: components go straight into the list instead of through
    // Attach, and the copy becomes active only in the refresh at the end of InstantiateTree.
    auto* copy = new GameObject(source->GetName());
    copy->tag = source->tag;
    copy->layer = source->layer;
    copy->activeSelf = source->activeSelf;
    copy->hiddenAndUnsaved = source->hiddenAndUnsaved;
    copy->scene = target;
    // Each original is paired with its copy for the Remap that follows once the whole tree exists.
    context.Map(source, copy);
    context.Map(source->transform, copy->transform);
    copy->transform->localPosition = source->transform->localPosition;
    copy->transform->localRotation = source->transform->localRotation;
    copy->transform->localScale = source->transform->localScale;
    for (const auto& component : source->components) {
        // The constructor has already made the copy's transform, so cloning this one would give it
        // two.
        if (component.get() == source->transform || component->destroyed) {
            continue;
        }
        std::unique_ptr<Component> cloned = component->Clone();
        cloned->gameObject = copy;
        context.Map(component.get(), cloned.get());
        copy->components.push_back(std::move(cloned));
    }
    for (Transform* child : source->transform->children) {
        GameObject* childCopy = CloneTree(child->GetGameObject(), context, target);
        // Linked by hand in the order of the source's children, so the copy keeps their order.
        childCopy->transform->parent = copy->transform;
        copy->transform->children.push_back(childCopy->transform);
    }
    return copy;
}

GameObject* GameObject::InstantiateTree(const GameObject* original, Transform* parent, bool worldSpace,
                                        const Vector3* position, const Quaternion* rotation) {
    if (original == nullptr) {
        Log::Error("Object", "Instantiate was given no object");
        return nullptr;
    }
    // A parent decides the scene; only a copy without one goes to the creation scene.
    Scene* target = parent != nullptr ? parent->GetGameObject()->scene : SceneManager::Instance().CreationScene();
    GameObject* copy;
    {
        // The context ends with this block, before the refresh below runs any Awake, which may
        // instantiate objects in turn.
        detail::InstantiationContext context;
        copy = CloneTree(original, context, target);
        // Waits for the complete tree, since a component may refer to an object that is cloned
        // after it.
        context.Remap();
    }
    // Only the top object is renamed: "Box" becomes "Box(Clone)", and its children keep their
    // names.
    copy->SetName(original->GetName() + "(Clone)");
    Transform* t = copy->transform;
    Vector3 worldPosition = position != nullptr ? *position : original->transform->GetPosition();
    Quaternion worldRotation = rotation != nullptr ? *rotation : original->transform->GetRotation();
    if (parent != nullptr) {
        t->parent = parent;
        parent->children.push_back(t);
        // When neither applies, the copied local pose stands: an original at local (1, 0, 0) ends
        // up at (1, 0, 0) relative to the new parent.
        if (position != nullptr || worldSpace) {
            t->MarkDirty();
            t->SetPositionAndRotation(worldPosition, worldRotation);
        }
    } else {
        target->AddRoot(copy);
        // A root has nothing above it, so its world pose is its local pose.
        t->localPosition = worldPosition;
        t->localRotation = worldRotation;
    }
    t->MarkDirty();
    // Comes last, so that Awake sees the final name, parent and pose.
    detail::RefreshActivation(copy);
    return copy;
}

GameObject* Instantiate(const GameObject* original, Transform* parent, bool instantiateInWorldSpace) {
    return GameObject::InstantiateTree(original, parent, instantiateInWorldSpace, nullptr, nullptr);
}

GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent) {
    // An explicit pose is in world space, even when a parent is given.
    return GameObject::InstantiateTree(original, parent, true, &position, &rotation);
}

void DontDestroyOnLoad(GameObject* object) {
    if (object == nullptr || object->GetScene() == nullptr) {
        return;
    }
    // The whole tree moves, even when `object` is a child deep inside it.
    GameObject* root = object->GetTransform()->GetRoot()->GetGameObject();
    Scene* persistent = SceneManager::Instance().PersistentScene();
    if (root->GetScene() == persistent) {
        return;
    }
    // Must run before SetSceneOfTree, while GetScene still names the scene to leave.
    root->GetScene()->RemoveRoot(root);
    persistent->AddRoot(root);
    root->GetTransform()->SetSceneOfTree(persistent);
    // Objects whose active state stays the same across the move get no callback.
    detail::RefreshActivation(root);
}

} // namespace ob
