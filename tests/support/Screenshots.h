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

// Pixels of two same-sized pictures whose colours differ by more than 0.15 (summed over r, g, b).
inline int ChangedPixels(const Texture2D& a, const Texture2D& b) {
    int changed = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const Color p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.15f ? 1 : 0;
        }
    }
    return changed;
}

} // namespace ob::test
