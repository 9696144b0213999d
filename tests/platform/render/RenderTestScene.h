/*
 * Creates ready-made scene objects for the render tests: a game object is placed first, then given
 * its component, and the helper returns that component as a plain pointer so a test can adjust it
 * before the first frame.
 */
#pragma once

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"

#include <memory>
#include <string>

namespace ob::test {

// An object drawing `mesh` with `material` at `position`.
inline MeshRenderer* AddMeshObject(const std::string& name, std::shared_ptr<Mesh> mesh,
                                   std::shared_ptr<Material> material, const Vector3& position) {
    GameObject* go = GameObject::Create(name);
    go->GetTransform()->SetPosition(position);
    go->AddComponent<MeshFilter>()->SetSharedMesh(std::move(mesh));
    auto* renderer = go->AddComponent<MeshRenderer>();
    renderer->SetSharedMaterial(std::move(material));
    return renderer;
}

// The default tag is what Camera::GetMain looks for; pass another one for secondary cameras.
inline Camera* AddCamera(const Vector3& position, const Vector3& target, const std::string& tag = "MainCamera") {
    GameObject* go = GameObject::Create("Camera");
    go->SetTag(tag);
    go->GetTransform()->SetPosition(position);
    go->GetTransform()->LookAt(target);
    return go->AddComponent<Camera>();
}

// Sets only type and placement. Range, shadows and culling mask keep the component's defaults, so
// tests that depend on them set them on the returned light.
inline Light* AddLight(LightType type, const Vector3& position, const Vector3& forward) {
    GameObject* go = GameObject::Create("Light");
    go->GetTransform()->SetPosition(position);
    go->GetTransform()->SetForward(forward);
    auto* light = go->AddComponent<Light>();
    light->type = type;
    return light;
}

} // namespace ob::test
