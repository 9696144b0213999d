/*
 * Turns a camera's fields and transform into pixel rectangles, matrices, rays and conversions
 * between world, viewport and screen space. The values build on each other: the target size gives
 * PixelRect, that gives the aspect, and the aspect feeds the projection. Nothing is cached, so a
 * changed field shows in the next call. Enabling adds the camera to the RenderSystem, while
 * disabling and destruction remove it through the stored system pointer. GetMain and GetAllCameras
 * ask that system, or search the components when there is none.
 */
#include "platform/render/Camera.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/ComponentSwitch.h"
#include "platform/render/RenderSystem.h"

#include <glm/ext/matrix_clip_space.hpp>

#include <algorithm>

namespace ob {

// Leaves system, registryIndex and enableOrder at their defaults: registration belongs to the
// source camera, and a copied system pointer would make the destructor remove a camera that was
// not added. The target texture and the pass materials are shared with the source, not duplicated.
Camera::Camera(const Camera& other)
    : Component(other), fieldOfView(other.fieldOfView), nearClipPlane(other.nearClipPlane),
      farClipPlane(other.farClipPlane), orthographic(other.orthographic), orthographicSize(other.orthographicSize),
      cullingMask(other.cullingMask), rect(other.rect), depth(other.depth), clearFlags(other.clearFlags),
      backgroundColor(other.backgroundColor), targetTexture(other.targetTexture), postProcess(other.postProcess),
      allowFlares(other.allowFlares), invertCulling(other.invertCulling), enabled(other.enabled),
      aspectOverride(other.aspectOverride), customProjection(other.customProjection),
      hasCustomProjection(other.hasCustomProjection) {}

Camera::~Camera() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

void Camera::SetEnabled(bool value) { detail::SwitchComponent(*this, enabled, value); }

void Camera::OnEnable() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        rs->Add(*this);
    }
}

void Camera::OnDisable() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

int Camera::TargetWidth() const {
    if (targetTexture) {
        return targetTexture->Width();
    }
    RenderSystem* rs = system != nullptr ? system : RenderSystem::Find();
    return rs != nullptr ? rs->ScreenWidth() : 1280;
}

int Camera::TargetHeight() const {
    if (targetTexture) {
        return targetTexture->Height();
    }
    RenderSystem* rs = system != nullptr ? system : RenderSystem::Find();
    return rs != nullptr ? rs->ScreenHeight() : 720;
}

// Rounds the edges, not the size, so cameras side by side meet without a gap or overlap: on a
// target 1281 wide split at 0.5, the shared edge 640.5 becomes 641, giving widths 641 and 640. The
// minimum of 1 keeps GetAspect and ScreenToViewportPoint from dividing by zero.
ViewportRect Camera::PixelRect() const {
    float w = static_cast<float>(TargetWidth());
    float h = static_cast<float>(TargetHeight());
    float x0 = std::clamp(rect.x, 0.0f, 1.0f) * w;
    float y0 = std::clamp(rect.y, 0.0f, 1.0f) * h;
    float x1 = std::clamp(rect.x + rect.width, 0.0f, 1.0f) * w;
    float y1 = std::clamp(rect.y + rect.height, 0.0f, 1.0f) * h;
    return {std::round(x0), std::round(y0), std::max(std::round(x1) - std::round(x0), 1.0f),
            std::max(std::round(y1) - std::round(y0), 1.0f)};
}

int Camera::PixelWidth() const { return static_cast<int>(PixelRect().width); }
int Camera::PixelHeight() const { return static_cast<int>(PixelRect().height); }

float Camera::GetAspect() const {
    if (aspectOverride > 0.0f) {
        return aspectOverride;
    }
    ViewportRect r = PixelRect();
    return r.width / r.height;
}

Vector3 Camera::GetPosition() const { return GetTransform() != nullptr ? GetTransform()->GetPosition() : Vector3(0); }

Vector3 Camera::GetForward() const { return GetTransform() != nullptr ? GetTransform()->Forward() : Vector3(0, 0, 1); }

Matrix4x4 Camera::WorldToCameraMatrix() const {
    const Transform* t = GetTransform();
    if (t == nullptr) {
        return Matrix4x4(1.0f);
    }
    // Scale is fixed at 1 so that scaling the object does not stretch the view.
    return glm::inverse(TRS(t->GetPosition(), t->GetRotation(), Vector3(1.0f)));
}

void Camera::SetProjectionMatrix(const Matrix4x4& value) {
    customProjection = value;
    hasCustomProjection = true;
}

Matrix4x4 Camera::ProjectionMatrix() const {
    if (hasCustomProjection) {
        return customProjection;
    }
    float aspect = GetAspect();
    // Keeps near above zero and far beyond near; equal planes would make the projection divide by
    // zero.
    float nearPlane = std::max(nearClipPlane, 1e-4f);
    float farPlane = std::max(farClipPlane, nearPlane + 1e-3f);
    if (orthographic) {
        float h = orthographicSize;
        return glm::orthoLH_NO(-h * aspect, h * aspect, -h, h, nearPlane, farPlane);
    }
    return glm::perspectiveLH_NO(Mathf::Clamp(fieldOfView, 0.01f, 179.0f) * Mathf::Deg2Rad, aspect, nearPlane,
                                 farPlane);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    Matrix4x4 view = WorldToCameraMatrix();
    Vector4 eye = view * Vector4(world, 1.0f);
    Vector4 clip = ProjectionMatrix() * eye;
    // A point level with the camera has w near 0, hence the floor. Then -1..1 maps to 0..1, so 0.5
    // becomes 0.75. The returned z is the eye-space distance, negative behind the camera.
    float w = std::fabs(clip.w) > 1e-8f ? clip.w : 1e-8f;
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, eye.z};
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& viewport) const {
    ViewportRect r = PixelRect();
    return {r.x + viewport.x * r.width, r.y + viewport.y * r.height, viewport.z};
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& screen) const {
    ViewportRect r = PixelRect();
    return {(screen.x - r.x) / r.width, (screen.y - r.y) / r.height, screen.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    return ViewportToScreenPoint(WorldToViewportPoint(world));
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
    float aspect = GetAspect();
    Vector3 local;
    if (orthographic) {
        local = {(viewport.x * 2.0f - 1.0f) * orthographicSize * aspect, (viewport.y * 2.0f - 1.0f) * orthographicSize,
                 viewport.z};
    } else {
        // Half the view's height at that distance: 60 degrees at z = 10 gives tan(30) * 10, about
        // 5.77, so viewport y = 1 lands 5.77 above the axis.
        float h = std::tan(Mathf::Clamp(fieldOfView, 0.01f, 179.0f) * Mathf::Deg2Rad * 0.5f) * viewport.z;
        local = {(viewport.x * 2.0f - 1.0f) * h * aspect, (viewport.y * 2.0f - 1.0f) * h, viewport.z};
    }
    const Transform* t = GetTransform();
    if (t == nullptr) {
        return local;
    }
    return t->GetPosition() + t->GetRotation() * local;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    return ViewportToWorldPoint(ScreenToViewportPoint(screen));
}

Ray Camera::ViewportPointToRay(const Vector3& viewport) const {
    Vector3 onNear = ViewportToWorldPoint({viewport.x, viewport.y, nearClipPlane});
    // Orthographic rays are all parallel to the view axis; perspective rays spread out from the
    // camera's position.
    if (orthographic) {
        return Ray(onNear, GetForward());
    }
    return Ray(onNear, onNear - GetPosition());
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const { return ViewportPointToRay(ScreenToViewportPoint(screen)); }

Camera* Camera::GetMain() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        for (Camera* camera : rs->CamerasInOrder()) {
            if (camera->GetGameObject()->CompareTag("MainCamera")) {
                return camera;
            }
        }
        // The render system's answer is final: the component search below runs only when no system
        // exists.
        return nullptr;
    }
    if (!Engine::HasInstance()) {
        return nullptr;
    }
    for (Camera* camera : detail::FindAllOfType<Camera>(false, true)) {
        if (camera->IsActiveAndEnabled() && camera->GetGameObject()->CompareTag("MainCamera")) {
            return camera;
        }
    }
    return nullptr;
}

std::vector<Camera*> Camera::GetAllCameras() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        return rs->CamerasInOrder();
    }
    std::vector<Camera*> all;
    if (!Engine::HasInstance()) {
        return all;
    }
    for (Camera* camera : detail::FindAllOfType<Camera>(false, true)) {
        if (camera->IsActiveAndEnabled()) {
            all.push_back(camera);
        }
    }
    // A stable sort keeps cameras of equal depth in the order the search found them.
    std::stable_sort(all.begin(), all.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    return all;
}

} // namespace ob
