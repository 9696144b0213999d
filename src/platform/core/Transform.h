#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"

#include <string_view>
#include <vector>

namespace ob {

class Scene;
void DontDestroyOnLoad(GameObject* object);

enum class Space { World, Self };

// Position, rotation and scale of a game object, relative to its parent, and the hierarchy.
// World values are derived and cached; setting any value marks the subtree changed.
class Transform final : public Component {
    OB_COMPONENT(Transform)

    Transform() = default;
    Transform(const Transform& other);
    ~Transform() override;

    Vector3 GetLocalPosition() const { return localPosition; }
    void SetLocalPosition(const Vector3& value);
    Quaternion GetLocalRotation() const { return localRotation; }
    void SetLocalRotation(const Quaternion& value);
    Vector3 GetLocalScale() const { return localScale; }
    void SetLocalScale(const Vector3& value);
    void SetLocalPositionAndRotation(const Vector3& position, const Quaternion& rotation);
    Vector3 GetLocalEulerAngles() const { return Quat::EulerAngles(localRotation); }
    void SetLocalEulerAngles(const Vector3& degrees) { SetLocalRotation(Quat::Euler(degrees)); }

    Vector3 GetPosition() const;
    void SetPosition(const Vector3& value);
    Quaternion GetRotation() const;
    void SetRotation(const Quaternion& value);
    void SetPositionAndRotation(const Vector3& position, const Quaternion& rotation);
    Vector3 GetEulerAngles() const { return Quat::EulerAngles(GetRotation()); }
    void SetEulerAngles(const Vector3& degrees) { SetRotation(Quat::Euler(degrees)); }
    // World scale as far as a scale vector can say it (exact without skew).
    Vector3 GetLossyScale() const;

    Vector3 Forward() const { return GetRotation() * Vec3::Forward(); }
    Vector3 Right() const { return GetRotation() * Vec3::Right(); }
    Vector3 Up() const { return GetRotation() * Vec3::Up(); }
    void SetForward(const Vector3& direction) { SetRotation(Quat::LookRotation(direction)); }

    const Matrix4x4& LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const { return MultiplyPoint(LocalToWorldMatrix(), p); }
    Vector3 InverseTransformPoint(const Vector3& p) const;
    // Rotation only.
    Vector3 TransformDirection(const Vector3& d) const { return GetRotation() * d; }
    Vector3 InverseTransformDirection(const Vector3& d) const { return glm::inverse(GetRotation()) * d; }
    // Rotation and scale.
    Vector3 TransformVector(const Vector3& v) const { return MultiplyVector(LocalToWorldMatrix(), v); }
    Vector3 InverseTransformVector(const Vector3& v) const;

    void Translate(const Vector3& offset, Space relativeTo = Space::Self);
    void Rotate(const Vector3& eulerDegrees, Space relativeTo = Space::Self);
    void Rotate(const Vector3& axis, float degrees, Space relativeTo = Space::Self);
    void RotateAround(const Vector3& point, const Vector3& axis, float degrees);
    void LookAt(const Vector3& target, const Vector3& up = Vec3::Up());

    Transform* GetParent() const { return parent; }
    // Re-parents; with worldPositionStays the world pose is kept, else the local values.
    // Null makes it a root of its scene. Cycles and destroyed objects are refused with a log line.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    Transform* GetRoot();
    int ChildCount() const { return static_cast<int>(children.size()); }
    Transform* GetChild(int index) const { return children.at(static_cast<size_t>(index)); }
    const std::vector<Transform*>& Children() const { return children; }
    // Child by name, or by a path "a/b/c" of names below this transform.
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(-1); }
    bool IsChildOf(const Transform* ancestor) const;

    // Increases whenever the world pose changes (its own values or a parent's); physics compares
    // it to notice transforms moved by code.
    uint64_t PoseVersion() const { return poseVersion; }
    // Set on every change, cleared by whoever reads it.
    bool hasChanged = true;

private:
    friend class GameObject;
    friend class Engine;
    friend void DontDestroyOnLoad(GameObject* object);
    friend class SceneManager;
    void MarkDirty();
    void SetSceneOfTree(Scene* scene);
    void NotifyParentChanged();
    void UpdateWorld() const;
    void DetachFromParent();

    Vector3 localPosition{0.0f};
    Quaternion localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 localScale{1.0f};
    Transform* parent = nullptr;
    std::vector<Transform*> children;
    uint64_t poseVersion = 0;
    mutable bool worldDirty = true;
    mutable Matrix4x4 localToWorld{1.0f};
    mutable Quaternion worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace ob
