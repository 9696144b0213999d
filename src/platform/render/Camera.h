#pragma once

#include "platform/core/Component.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Ray.h"
#include "platform/render/Material.h"
#include "platform/render/RenderTexture.h"

#include <memory>
#include <vector>

namespace ob {

class RenderSystem;

enum class CameraClearFlags : uint8_t { Skybox, SolidColor, Depth, Nothing };

// A normalised rectangle of the target, from its bottom-left corner.
struct ViewportRect {
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
    constexpr bool operator==(const ViewportRect&) const = default;
};

// One full-screen pass after the camera's scene: a material with a "PostProcess/..." shader and its
// parameters. Passes run in list order, each reading what the one before wrote.
struct PostProcessPass {
    std::shared_ptr<Material> material;
    bool enabled = true;
};

// Looks along its transform's +Z, +Y up, with a left-handed perspective (or orthographic)
// projection. Screen points are in pixels of its target from the bottom-left corner with z the
// distance in world units along the view axis; viewport points are the same in [0, 1].
class Camera final : public Component {
    OB_COMPONENT(Camera)

    Camera() = default;
    Camera(const Camera& other);
    ~Camera() override;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    // Vertical, in degrees.
    float fieldOfView = 60.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    // Half the view's height in world units, for orthographic cameras.
    float orthographicSize = 5.0f;
    LayerMask cullingMask = LayerMask::Everything();
    ViewportRect rect;
    // Lower draws first; cameras of equal depth draw in the order they were enabled.
    float depth = 0.0f;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    // Draws into this texture instead of the screen.
    std::shared_ptr<RenderTexture> targetTexture;
    std::vector<PostProcessPass> postProcess;
    // Draws lens flares of lights it sees.
    bool allowFlares = true;
    // Swaps which faces count as front while this camera draws: a mirrored projection turns every
    // triangle's winding around, so without it a mirror would show the insides of things.
    bool invertCulling = false;

    // Width over height of its pixel rectangle unless set (0 goes back to that).
    float GetAspect() const;
    void SetAspect(float value) { aspectOverride = value; }
    // Its rectangle in pixels of its target.
    ViewportRect PixelRect() const;
    int PixelWidth() const;
    int PixelHeight() const;
    // Size of the target: the texture's, else the screen's.
    int TargetWidth() const;
    int TargetHeight() const;

    Matrix4x4 WorldToCameraMatrix() const;
    // Left-handed clip space with depth -1..1 (OpenGL), +Y up: the custom projection when one is
    // set, else the one the fields give.
    Matrix4x4 ProjectionMatrix() const;
    // Replaces the fields' projection for drawing, culling and WorldToViewportPoint (a mirror's
    // flipped one) until ResetProjectionMatrix; it no longer follows the fields or the aspect. The
    // screen-to-world conversions keep using the fields.
    void SetProjectionMatrix(const Matrix4x4& value);
    // Back to the projection the fields give.
    void ResetProjectionMatrix() { hasCustomProjection = false; }
    bool HasCustomProjection() const { return hasCustomProjection; }
    Vector3 GetPosition() const;
    Vector3 GetForward() const;

    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 ScreenToViewportPoint(const Vector3& screen) const;
    Vector3 ViewportToScreenPoint(const Vector3& viewport) const;
    // From the near plane through the point (z ignored).
    Ray ScreenPointToRay(const Vector3& screen) const;
    Ray ScreenPointToRay(const Vector2& screen) const { return ScreenPointToRay(Vector3(screen, 0.0f)); }
    Ray ViewportPointToRay(const Vector3& viewport) const;

    // The first enabled camera tagged "MainCamera"; null when there is none.
    static Camera* GetMain();
    // Enabled cameras in drawing order.
    static std::vector<Camera*> GetAllCameras();

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderSystem;
    bool enabled = true;
    float aspectOverride = 0.0f;
    Matrix4x4 customProjection{1.0f};
    bool hasCustomProjection = false;
    RenderSystem* system = nullptr;
    uint32_t registryIndex = 0;
    uint64_t enableOrder = 0;
};

} // namespace ob
