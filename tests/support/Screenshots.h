#pragma once

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// What the screenshot tests share: taking a picture from a camera pose, comparing two pictures and
// keeping them for a person to look at.
namespace ob::test {

// A directional sun from `sunRotation` and a main camera on a plain grey-blue background: the
// studio the car pictures are taken in.
inline void CreateStudio(const Quaternion& sunRotation) {
    GameObject* sunObject = GameObject::Create("Sun");
    sunObject->GetTransform()->SetRotation(sunRotation);
    auto* sun = sunObject->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->intensity = 1.1f;
    RenderSettings::Current().sun = sun;
    GameObject* cameraObject = GameObject::Create("Camera");
    cameraObject->SetTag("MainCamera");
    auto* camera = cameraObject->AddComponent<Camera>();
    camera->clearFlags = CameraClearFlags::SolidColor;
    camera->backgroundColor = {0.55f, 0.6f, 0.65f, 1.0f};
    camera->fieldOfView = 40.0f;
}

// OBLIMAR_SCREENSHOT_DIR keeps the screenshot there under `name`.
inline void Keep(const Texture2D& shot, const char* name) {
    if (const char* dir = std::getenv("OBLIMAR_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
        std::string error;
        EXPECT_TRUE(shot.SaveToPNG(std::filesystem::path(dir) / name, error)) << error;
    }
}

// The main camera put at `eye` looking at `target`, one frame of `step` seconds (a physics step by
// default) drawn and captured.
inline std::shared_ptr<Texture2D> Shoot(Engine& engine, const Vector3& eye, const Vector3& target,
                                        double step = 0.015) {
    Transform* camera = Camera::GetMain()->GetTransform();
    camera->SetPosition(eye);
    camera->LookAt(target);
    engine.Tick(step);
    return ScreenCapture::CaptureScreenshotAsTexture();
}

// Window pixels from the bottom-left, as cameras and the interface count them: [x0, x1) × [y0, y1).
struct ScreenRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A square of `half` pixels each way around where `camera` sees `world`.
inline ScreenRect AroundPoint(const Camera& camera, const Vector3& world, int half) {
    const Vector3 p = camera.WorldToScreenPoint(world);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    return {x - half, y - half, x + half + 1, y + half + 1};
}

// Calls `visit` with the colour of every pixel of `shot` inside `rect` (the picture's rows run from the top).
template <typename Visit> void ForPixels(const Texture2D& shot, const ScreenRect& rect, Visit visit) {
    for (int y = std::max(rect.y0, 0); y < std::min(rect.y1, shot.Height()); ++y) {
        for (int x = std::max(rect.x0, 0); x < std::min(rect.x1, shot.Width()); ++x) {
            visit(shot.GetPixel(x, shot.Height() - 1 - y));
        }
    }
}

// Pixels of two same-sized pictures whose colours differ by more than 0.15 (summed over r, g, b),
// over the whole picture or inside `rect`.
inline int ChangedPixels(const Texture2D& a, const Texture2D& b, const ScreenRect& rect) {
    int changed = 0;
    for (int y = std::max(rect.y0, 0); y < std::min(rect.y1, a.Height()); ++y) {
        for (int x = std::max(rect.x0, 0); x < std::min(rect.x1, a.Width()); ++x) {
            const int row = a.Height() - 1 - y;
            const Color p = a.GetPixel(x, row), q = b.GetPixel(x, row);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.15f ? 1 : 0;
        }
    }
    return changed;
}
inline int ChangedPixels(const Texture2D& a, const Texture2D& b) {
    return ChangedPixels(a, b, {0, 0, a.Width(), a.Height()});
}

// Mean brightness ((r + g + b) / 3) of a square of pixels around where `camera` sees `world`.
inline float BrightnessAround(const Texture2D& shot, const Camera& camera, const Vector3& world, int half = 6) {
    float sum = 0.0f;
    int count = 0;
    ForPixels(shot, AroundPoint(camera, world, half), [&](const Color& c) {
        sum += (c.r + c.g + c.b) / 3.0f;
        ++count;
    });
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

} // namespace ob::test
