#pragma once

#include "platform/render/Texture2D.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ob {

// Screenshots of what the screen shows (the 3D view and the interface over it).
namespace ScreenCapture {

// Writes the next drawn frame to a PNG file once that frame is complete; failures are logged.
void CaptureScreenshot(const std::filesystem::path& path);
// The last drawn frame now, top row first (blank in a headless run); null without a render system.
std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();

} // namespace ScreenCapture

} // namespace ob
