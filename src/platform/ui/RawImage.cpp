/*
 * Draws a single quad showing the uvRect part of a texture, and derives its preferred size from
 * that same part. Setters mark the graphic dirty only when the value differs; textures are
 * compared by pointer, not by content.
 */
#include "platform/ui/RawImage.h"

#include "platform/render/Texture2D.h"
#include "platform/ui/RectTransform.h"

namespace ob {

void RawImage::SetTexture(std::shared_ptr<const Texture2D> value) {
    if (value != texture) {
        texture = std::move(value);
        SetAllDirty();
    }
}

void RawImage::SetUVRect(UIRect value) {
    if (!(value == uvRect)) {
        uvRect = value;
        SetAllDirty();
    }
}

// A texture 256 pixels wide with a uv width of 0.5 gives a width of 128. Without a texture both
// sizes are 0, so the rectangle collapses.
void RawImage::SetNativeSize() {
    RectTransform* rect = GetRectTransform();
    rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, PreferredWidth());
    rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, PreferredHeight());
}

float RawImage::PreferredWidth() const { return texture ? static_cast<float>(texture->Width()) * uvRect.width : 0.0f; }

float RawImage::PreferredHeight() const {
    return texture ? static_cast<float>(texture->Height()) * uvRect.height : 0.0f;
}

void RawImage::OnPopulateMesh(UIMesh& mesh, const UIRect& rect) {
    // The rectangle's bottom edge shows the uv rect's last rows.
    mesh.AddQuad(rect.Min(), rect.Max(), {uvRect.x, uvRect.YMax()}, {uvRect.XMax(), uvRect.y}, Color32::From(color));
}

} // namespace ob
