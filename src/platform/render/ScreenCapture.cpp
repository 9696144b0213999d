/*
 * Hands screenshot requests to whichever render system exists at the time of the call: one queues
 * a file to be written later, the other returns a texture at once.
 */
#include "platform/render/ScreenCapture.h"

#include "platform/core/Log.h"
#include "platform/render/RenderSystem.h"

namespace ob::ScreenCapture {

void CaptureScreenshot(const std::filesystem::path& path) {
    RenderSystem* rs = RenderSystem::Find();
    if (rs == nullptr) {
        Log::Error("Render", "no renderer to take the screenshot '{}'", path.string());
        return;
    }
    rs->RequestScreenshot(path);
}

std::shared_ptr<Texture2D> CaptureScreenshotAsTexture() {
    RenderSystem* rs = RenderSystem::Find();
    return rs != nullptr ? rs->CaptureScreen() : nullptr;
}

} // namespace ob::ScreenCapture
