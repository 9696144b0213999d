#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

class Scene;
class Transform;
class GameObject;

namespace detail {
void RefreshActivation(GameObject* root);
void ActivateComponent(Component& component);
void DeactivateComponent(Component& component);
// Every component of type T in the loaded scenes, hidden objects too when `includeHidden`: for the
// engine's own systems, which must see everything that draws.
template <typename T> std::vector<T*> FindAllOfType(bool includeInactive, bool includeHidden);
} // namespace detail

// An object of a scene: a name, a tag, a layer (0-31), an active switch, its transform and its
// components. Game objects are owned by the engine: create them with Create or Instantiate and end
// them with Destroy; keep Ref handles to them across frames, never raw pointers.
class GameObject final : public Object {
public:
    // A new root object in the scene being built, else in the active scene.
    static GameObject* Create(std::string name = "GameObject");
    // A new object under `parent` (in the parent's scene), at the parent's origin.
    static GameObject* Create(std::string name, Transform* parent);
    // A new root object straight in `scene`, whichever scene is active or being built.
    static GameObject* Create(std::string name, Scene& scene);
    // An object in no scene: a template for Instantiate (its components never wake).
    static GameObject* CreateDetached(std::string name);

    Transform* GetTransform() const { return transform; }
    // Null for a detached object.
    Scene* GetScene() const { return scene; }

    const std::string& GetTag() const { return tag; }
    void SetTag(std::string value) { tag = std::move(value); }
    bool CompareTag(std::string_view value) const { return tag == value; }
    int GetLayer() const { return layer; }
    // Out-of-range layers are refused with a log line.
    void SetLayer(int value);

    // Hidden, never saved: FindObjectsOfType and FindObjectOfType pass over this object and
    // everything below it (the engine's own systems still see it, so it draws, collides and runs
    // as usual), while look-ups through its own children or parents still find it. The engine
    // writes and copies no scene as a whole, so "never saved" has nothing further to leave out
    // here; Instantiate of the object itself copies it, flag included.
    void SetHiddenAndUnsaved(bool value) { hiddenAndUnsaved = value; }
    bool IsHiddenAndUnsaved() const { return hiddenAndUnsaved; }

    bool ActiveSelf() const { return activeSelf; }
    // Active itself, every parent active, and in a loaded scene.
    bool ActiveInHierarchy() const { return activeInHierarchy; }
    void SetActive(bool value);

    // Adds a component; it wakes at once when the object is active in a loaded scene.
    template <typename T, typename... Args> T* AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T* component = owned.get();
        Attach(std::move(owned));
        return component;
    }
    // Adds a component of a registered type by its type name; null for an unknown name.
    Component* AddComponentByName(std::string_view typeName);

    template <typename T> T* GetComponent() const {
        for (const auto& c : components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->destroyed) {
                return t;
            }
        }
        return nullptr;
    }
    template <typename T> std::vector<T*> GetComponents() const {
        std::vector<T*> found;
        for (const auto& c : components) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->destroyed) {
                found.push_back(t);
            }
        }
        return found;
    }
    // Searches this object, then its children depth-first.
    template <typename T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T> std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    // Searches this object, then its parents upwards.
    template <typename T> T* GetComponentInParent(bool includeInactive = false) const;

    const std::vector<std::unique_ptr<Component>>& Components() const { return components; }
    // Handles to the components, for loops whose callbacks may add or destroy components.
    std::vector<Ref<Component>> ComponentRefs() const;

    // Delivers a named message to every component of this object (OnMessage); no error when none
    // answers.
    void SendMessage(std::string_view message, const std::any& argument = {}) const;
    // The same for this object and every object below it.
    void BroadcastMessage(std::string_view message, const std::any& argument = {}) const;

    // First active object with this name in the loaded scenes; a path "A/B/C" walks from a root.
    static GameObject* Find(std::string_view nameOrPath);
    static GameObject* FindWithTag(std::string_view tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

    ~GameObject() override;

private:
    friend class Engine;
    friend class Transform;
    friend class Scene;
    friend void detail::RefreshActivation(GameObject* root);
    friend void Destroy(Object* object, float delaySeconds);
    friend void DestroyImmediate(Object* object);
    friend GameObject* Instantiate(const GameObject*, Transform*, bool);
    friend GameObject* Instantiate(const GameObject*, const Vector3&, const Quaternion&, Transform*);
    friend void DontDestroyOnLoad(GameObject* object);
    explicit GameObject(std::string name);
    void Attach(std::unique_ptr<Component> component);
    bool IsDestroyRequestedTree() const;
    static void DeleteTree(GameObject* go);
    static void DestroyNow(GameObject* root);
    static bool SparedByVeto(GameObject* root);
    static void DestroyComponentNow(Component* component);
    static GameObject* CloneTree(const GameObject* source, detail::InstantiationContext& context, Scene* target);
    static GameObject* InstantiateTree(const GameObject* original, Transform* parent, bool worldSpace,
                                       const Vector3* position, const Quaternion* rotation);
    template <typename T, typename Visit>
    static void Walk(const GameObject* root, bool includeInactive, Visit&& visit, bool skipHidden = false);
    template <typename T> friend std::vector<T*> detail::FindAllOfType(bool includeInactive, bool includeHidden);

    Transform* transform = nullptr;
    Scene* scene = nullptr;
    std::string tag = "Untagged";
    int layer = 0;
    bool activeSelf = true;
    bool activeInHierarchy = false;
    bool hiddenAndUnsaved = false;
    bool beingDestroyed = false;
    std::vector<std::unique_ptr<Component>> components;
};

// Ends an object (game object or component) at the end of the frame, or `delaySeconds` of game time
// later. Destroying a game object ends its children with it.
void Destroy(Object* object, float delaySeconds = 0.0f);
// Ends it now, with OnDisable/OnDestroy depth-first. For tests and tools; game code uses Destroy.
void DestroyImmediate(Object* object);
// Asked before Destroy or DestroyImmediate ends an object of a loaded scene: first for that object,
// then for each object below it, parents first. True keeps the object and what is below it: the veto
// has taken it over, and it leaves the tree being ended with its world pose. Unloading a scene and
// shutting down ask nothing. Null (the default) removes the veto.
using DestroyVeto = bool (*)(GameObject& object);
void SetDestroyVeto(DestroyVeto veto);

// Deep copy of a hierarchy (inactive objects too); handles that pointed inside the original point
// inside the copy, handles to outside objects are kept. The copy's root is named "<name>(Clone)".
GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr, bool instantiateInWorldSpace = false);
GameObject* Instantiate(const GameObject* original, const Vector3& position, const Quaternion& rotation,
                        Transform* parent = nullptr);
// Copies the component's object and returns the matching component of the copy.
template <typename T>
requires std::is_base_of_v<Component, T> T* Instantiate(const T* original, Transform* parent = nullptr) {
    GameObject* copy = Instantiate(original->GetGameObject(), parent);
    const auto& from = original->GetGameObject()->Components();
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].get() == original) {
            return dynamic_cast<T*>(copy->Components()[i].get());
        }
    }
    return nullptr;
}
// Moves the object's root into the persistent scene, which no scene change unloads.
void DontDestroyOnLoad(GameObject* object);

// Every component of type T in the loaded scenes (detached templates and hidden objects, see
// SetHiddenAndUnsaved, excluded).
template <typename T> std::vector<T*> FindObjectsOfType(bool includeInactive = false);
template <typename T> T* FindObjectOfType(bool includeInactive = false);

} // namespace ob

#include "platform/core/GameObject.inl"
