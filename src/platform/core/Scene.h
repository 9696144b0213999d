#pragma once

#include <string>
#include <vector>

namespace ob {

class GameObject;
void DontDestroyOnLoad(GameObject* object);

// A loaded (or loading) scene: a name and its root objects. Scenes are owned by the scene manager.
class Scene {
public:
    const std::string& GetName() const { return name; }
    // Unique per load, never reused.
    int GetHandle() const { return handle; }
    // True from activation until its unloading begins; objects being destroyed by an unload see
    // false here.
    bool IsLoaded() const { return loaded; }
    // The scene that objects with DontDestroyOnLoad live in.
    bool IsPersistent() const { return persistent; }
    const std::vector<GameObject*>& GetRootGameObjects() const { return roots; }
    int RootCount() const { return static_cast<int>(roots.size()); }
    // A new root object in this scene.
    GameObject* CreateGameObject(std::string objectName);

    Scene(std::string name, int handle, bool persistent);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

private:
    friend class Engine;
    friend class GameObject;
    void DontDestroyOnLoad(GameObject* object);
    friend class Transform;
    friend class SceneManager;
    friend void DontDestroyOnLoad(GameObject* object);
    void AddRoot(GameObject* object);
    void RemoveRoot(GameObject* object);

    std::string name;
    int handle = 0;
    bool persistent = false;
    bool loaded = false;
    std::vector<GameObject*> roots;
};

} // namespace ob
