#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/ui/UIDrawList.h"
#include "platform/ui/UIMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class Canvas;
class Font;
class RectTransform;
class Texture2D;

// Something the interface draws: the base of Image, RawImage and Text. A graphic builds its mesh
// in local space when it changes (SetVerticesDirty) and the interface system keeps the window-pixel
// copy until the object moves, so an unchanged interface costs a copy per frame. The drawn colour
// is the graphic's colour times its tint (faded by selectables) times the canvas groups' alpha.
// Adding a graphic gives the object a RectTransform. Graphics with raycastTarget receive pointer
// events (even when fully transparent).
class Graphic : public Behaviour {
public:
    ~Graphic() override;

    Color GetColor() const { return color; }
    void SetColor(Color value);
    bool raycastTarget = true;

    RectTransform* GetRectTransform() const;
    // The nearest canvas above the graphic.
    Canvas* GetCanvas() const;
    // Null draws plain white.
    virtual std::shared_ptr<const Texture2D> MainTexture() const { return nullptr; }

    // Rebuild the mesh before the next draw.
    void SetVerticesDirty() { meshDirty = true; }
    // The graphic's preferred size changed: its canvas lays out again if something lays it out.
    void SetLayoutDirty() const;
    void SetAllDirty() {
        SetVerticesDirty();
        SetLayoutDirty();
    }

    // Fades the tint (which multiplies the colour) to `target` over `durationSeconds` of unscaled
    // (ignoreTimeScale) or game time; without useAlpha the tint's alpha stays.
    void CrossFadeColor(Color target, float durationSeconds, bool ignoreTimeScale, bool useAlpha);
    void CrossFadeAlpha(float alpha, float durationSeconds, bool ignoreTimeScale);
    Color GetTint() const { return tint; }

    // Layout sizes this graphic asks for (-1: no opinion), in canvas units.
    virtual float MinWidth() const { return 0.0f; }
    virtual float PreferredWidth() const { return 0.0f; }
    virtual float FlexibleWidth() const { return -1.0f; }
    virtual float MinHeight() const { return 0.0f; }
    virtual float PreferredHeight() const { return 0.0f; }
    virtual float FlexibleHeight() const { return -1.0f; }
    // The font whose atlas MainTexture is (text), so that plain-colour graphics can share its batch.
    virtual const Font* AtlasFont() const { return nullptr; }
    // A hit inside the rectangle counts unless this says otherwise.
    virtual bool IsRaycastLocationValid(Vector2 screenPoint) const {
        (void)screenPoint;
        return true;
    }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnTransformParentChanged() override;

protected:
    Graphic() = default;
    Graphic(const Graphic& other);

    // Builds the mesh for `rect` (local units). The default is one quad of the colour.
    virtual void OnPopulateMesh(UIMesh& mesh, const UIRect& rect);
    // Anything else the mesh depends on; a change rebuilds it (text: font atlas, canvas scale).
    virtual uint64_t MeshKey(float canvasScale) const {
        (void)canvasScale;
        return 0;
    }

    Color color = Color::White();

private:
    friend class UISystem;

    bool meshDirty = true;
    UIMesh mesh;
    UIRect builtRect;
    uint64_t builtKey = 0;
    uint64_t meshVersion = 0;
    // The window-pixel copy and what it was made from.
    std::vector<UIVertex> screenVertices;
    uint64_t screenMeshVersion = ~uint64_t(0);
    uint64_t screenPose = ~uint64_t(0);
    Color screenTint;
    float screenAlpha = -1.0f;
    float screenHeight = -1.0f;
    UIRect screenBounds;

    Color tint = Color::White();
    Color tintFrom = Color::White();
    Color tintTo = Color::White();
    float tintElapsed = 0.0f;
    float tintDuration = 0.0f;
    bool tintUnscaled = true;
};

} // namespace ob
