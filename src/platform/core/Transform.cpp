/*
 * Keeps a tree of poses in which only the local values are stored as truth and the world matrix
 * and rotation are a lazy cache. Setters write local values, converting through the parent when
 * given world ones, and then mark the whole subtree dirty. Getters of world values first bring the
 * cache up to date from the parents down. Re-parenting also keeps the scene's root list, the scene
 * pointers of the subtree and the activation state in step with the new place in the tree.
 */
#include "platform/core/Transform.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"

#include <algorithm>

namespace ob {

// Copies the local pose only. The copy starts with no parent, no children and a dirty cache, so it
// never appears in a hierarchy that does not list it.
Transform::Transform(const Transform& other)
    : Component(other), localPosition(other.localPosition), localRotation(other.localRotation),
      localScale(other.localScale) {}

Transform::~Transform() = default;

// Goes through the whole subtree even where it is already dirty, because poseVersion and
// hasChanged must record each change, not just the first since the last read. The cost of a setter
// therefore grows with the number of descendants.
void Transform::MarkDirty() {
    worldDirty = true;
    hasChanged = true;
    ++poseVersion;
    for (Transform* child : children) {
        child->MarkDirty();
    }
}

void Transform::UpdateWorld() const {
    if (!worldDirty) {
        return;
    }
    Matrix4x4 local = TRS(localPosition, localRotation, localScale);
    if (parent != nullptr) {
        // The recursion climbs only to the nearest clean ancestor. That is enough because
        // MarkDirty reaches all descendants, so nothing above a clean transform can be stale.
        parent->UpdateWorld();
        localToWorld = parent->localToWorld * local;
        // Rotation is carried separately from the matrix, where scale is mixed in, and normalized
        // so that rounding does not build up down a deep chain.
        worldRotation = glm::normalize(parent->worldRotation * localRotation);
    } else {
        localToWorld = local;
        worldRotation = localRotation;
    }
    worldDirty = false;
}

void Transform::SetLocalPosition(const Vector3& value) {
    localPosition = value;
    MarkDirty();
}

void Transform::SetLocalRotation(const Quaternion& value) {
    // Keeps the stored rotation at unit length, so that many small turns through Rotate do not let
    // it drift.
    localRotation = glm::normalize(value);
    MarkDirty();
}

void Transform::SetLocalScale(const Vector3& value) {
    localScale = value;
    MarkDirty();
}

void Transform::SetLocalPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
    localPosition = position;
    localRotation = glm::normalize(rotation);
    MarkDirty();
}

Vector3 Transform::GetPosition() const {
    UpdateWorld();
    return Vector3(localToWorld[3]);
}

void Transform::SetPosition(const Vector3& value) {
    localPosition = parent != nullptr ? parent->InverseTransformPoint(value) : value;
    MarkDirty();
}

Quaternion Transform::GetRotation() const {
    UpdateWorld();
    return worldRotation;
}

void Transform::SetRotation(const Quaternion& value) {
    Quaternion q = glm::normalize(value);
    // World rotation is parent * local, so the local one is inverse(parent) * world.
    localRotation = parent != nullptr ? glm::normalize(glm::inverse(parent->GetRotation()) * q) : q;
    MarkDirty();
}

void Transform::SetPositionAndRotation(const Vector3& position, const Quaternion& rotation) {
    Quaternion q = glm::normalize(rotation);
    if (parent != nullptr) {
        localPosition = parent->InverseTransformPoint(position);
        localRotation = glm::normalize(glm::inverse(parent->GetRotation()) * q);
    } else {
        localPosition = position;
        localRotation = q;
    }
    MarkDirty();
}

Vector3 Transform::GetLossyScale() const {
    UpdateWorld();
    // Undoing the world rotation leaves the scale on the diagonal: a root turned by 90 degrees
    // with scale (2, 3, 4) gives back (2, 3, 4). Under skew the off-diagonal entries are not zero
    // and are dropped.
    Matrix3x3 unrotated = glm::mat3_cast(glm::inverse(worldRotation)) * Matrix3x3(localToWorld);
    return {unrotated[0][0], unrotated[1][1], unrotated[2][2]};
}

const Matrix4x4& Transform::LocalToWorldMatrix() const {
    UpdateWorld();
    return localToWorld;
}

Matrix4x4 Transform::WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }

Vector3 Transform::InverseTransformPoint(const Vector3& p) const { return MultiplyPoint(WorldToLocalMatrix(), p); }

Vector3 Transform::InverseTransformVector(const Vector3& v) const { return MultiplyVector(WorldToLocalMatrix(), v); }

void Transform::Translate(const Vector3& offset, Space relativeTo) {
    // A Self offset is only rotated, not scaled, so its length is in world units whatever the
    // scale of the transform.
    SetPosition(GetPosition() + (relativeTo == Space::Self ? TransformDirection(offset) : offset));
}

void Transform::Rotate(const Vector3& eulerDegrees, Space relativeTo) {
    Quaternion delta = Quat::Euler(eulerDegrees);
    // Multiplying on the right turns about the transform's own axes, on the left about the
    // world's. The overload with an axis follows the same rule.
    if (relativeTo == Space::Self) {
        SetLocalRotation(localRotation * delta);
    } else {
        SetRotation(delta * GetRotation());
    }
}

void Transform::Rotate(const Vector3& axis, float degrees, Space relativeTo) {
    if (relativeTo == Space::Self) {
        SetLocalRotation(localRotation * Quat::AngleAxis(degrees, axis));
    } else {
        SetRotation(Quat::AngleAxis(degrees, axis) * GetRotation());
    }
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
    Quaternion q = Quat::AngleAxis(degrees, axis);
    // Turns the offset from the pivot and the orientation by the same rotation. With the pivot at
    // the origin, (1, 0, 0) turned 180 degrees about Y ends at (-1, 0, 0). Both arguments are
    // computed from the old pose before either is written.
    SetPositionAndRotation(point + q * (GetPosition() - point), q * GetRotation());
}

void Transform::LookAt(const Vector3& target, const Vector3& up) {
    Vector3 direction = target - GetPosition();
    // A target at the transform's own position gives no direction, so the rotation stays as it is.
    if (Vec3::SqrMagnitude(direction) > 0.0f) {
        SetRotation(Quat::LookRotation(direction, up));
    }
}

Transform* Transform::GetRoot() {
    Transform* t = this;
    while (t->parent != nullptr) {
        t = t->parent;
    }
    return t;
}

// The walk starts at this transform, so it counts as a child of itself; SetParent relies on that
// to refuse an object as its own parent. A null ancestor gives false.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t != nullptr; t = t->parent) {
        if (t == ancestor) {
            return true;
        }
    }
    return false;
}

// Takes one name per pass and goes down to the first direct child that bears it, without
// backtracking: if two children are called "a" and only the second has a "b", "a/b" gives null. An
// empty path gives null too, and "a/" finds the same child as "a".
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (Transform* child : current->children) {
            if (child->GetGameObject()->GetName() == part) {
                next = child;
                break;
            }
        }
        if (next == nullptr) {
            return nullptr;
        }
        current = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return current == this ? nullptr : const_cast<Transform*>(current);
}

int Transform::GetSiblingIndex() const {
    if (parent != nullptr) {
        auto it = std::find(parent->children.begin(), parent->children.end(), this);
        return static_cast<int>(it - parent->children.begin());
    }
    Scene* scene = GetGameObject()->GetScene();
    // A root outside any scene has no sibling list, so it answers 0.
    if (scene == nullptr) {
        return 0;
    }
    const auto& roots = scene->GetRootGameObjects();
    auto it = std::find(roots.begin(), roots.end(), GetGameObject());
    return static_cast<int>(it - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
    auto move = [index](auto& list, auto* item) {
        auto it = std::find(list.begin(), list.end(), item);
        if (it == list.end()) {
            return;
        }
        list.erase(it);
        // The index counts positions after the item was taken out: moving A to 1 in [A, B, C]
        // leaves [B, C] and then gives [B, A, C]. Negative and too large indexes both mean the
        // end.
        size_t at = index < 0 ? list.size() : std::min(static_cast<size_t>(index), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
    };
    if (parent != nullptr) {
        move(parent->children, this);
    } else if (Scene* scene = GetGameObject()->GetScene()) {
        move(scene->roots, GetGameObject());
    }
}

// Leaves the transform in neither a parent's list nor the root list and does not mark it dirty;
// the caller must put it in its new place and do that, as SetParent does.
void Transform::DetachFromParent() {
    if (parent != nullptr) {
        std::erase(parent->children, this);
        parent = nullptr;
    } else if (Scene* scene = GetGameObject()->GetScene()) {
        scene->RemoveRoot(GetGameObject());
    }
}

void Transform::SetSceneOfTree(Scene* scene) {
    GetGameObject()->scene = scene;
    for (Transform* child : children) {
        child->SetSceneOfTree(scene);
    }
}

void Transform::NotifyParentChanged() {
    // The callbacks may add or destroy components, so the loop runs over a copy of references and
    // tests each one before use.
    std::vector<Ref<Component>> snapshot = GetGameObject()->ComponentRefs();
    for (const Ref<Component>& c : snapshot) {
        if (c) {
            c->OnTransformParentChanged();
        }
    }
    std::vector<Transform*> kids = children;
    for (Transform* child : kids) {
        child->NotifyParentChanged();
    }
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent) {
        return;
    }
    GameObject* go = GetGameObject();
    if (newParent != nullptr && newParent->IsChildOf(this)) {
        Log::Error("Transform", "'{}' cannot become a child of its own descendant '{}'", go->GetName(),
                   newParent->GetGameObject()->GetName());
        return;
    }
    if (go->beingDestroyed || (newParent != nullptr && newParent->GetGameObject()->beingDestroyed)) {
        Log::Error("Transform", "'{}' cannot be re-parented while it or its new parent is being destroyed",
                   go->GetName());
        return;
    }
    // The world pose must be read while the old parent is still linked, as it is derived from that
    // parent.
    Vector3 worldPosition = GetPosition();
    Quaternion worldRotation = GetRotation();
    Vector3 worldScale = GetLossyScale();
    Scene* oldScene = go->GetScene();
    DetachFromParent();
    Scene* newScene = oldScene;
    if (newParent != nullptr) {
        parent = newParent;
        newParent->children.push_back(this);
        newScene = newParent->GetGameObject()->GetScene();
    } else if (oldScene != nullptr) {
        // A null newParent gets here only if there was a parent before, since equal parents
        // returned early, so the object is not yet among the roots.
        oldScene->AddRoot(go);
    }
    if (newScene != oldScene) {
        SetSceneOfTree(newScene);
    }
    if (worldPositionStays) {
        if (parent != nullptr) {
            Vector3 parentScale = parent->GetLossyScale();
            localPosition = parent->InverseTransformPoint(worldPosition);
            localRotation = glm::normalize(glm::inverse(parent->GetRotation()) * worldRotation);
            // Scale is divided per axis: world 6 under a parent of 2 becomes local 3. A parent
            // axis of 0 cannot be divided by, so the world value is taken as it is.
            auto divide = [](float a, float b) { return b != 0.0f ? a / b : a; };
            localScale = {divide(worldScale.x, parentScale.x), divide(worldScale.y, parentScale.y),
                          divide(worldScale.z, parentScale.z)};
        } else {
            localPosition = worldPosition;
            localRotation = worldRotation;
            localScale = worldScale;
        }
    }
    // Needed even when the local values were kept, because the same local pose under another
    // parent is a different world pose.
    MarkDirty();
    // A callback may destroy this object, so activation, which can depend on the new parent, is
    // refreshed only if the reference still holds.
    Ref<GameObject> alive(go);
    NotifyParentChanged();
    if (alive) {
        detail::RefreshActivation(go);
    }
}

} // namespace ob
