#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

namespace ob {

struct UIMesh;

// An outline around the graphic on the same object (an image's shape, a text's glyphs): the graphic's
// mesh is drawn four more times behind it, shifted by ±distance on both axes, in the outline colour.
// Switched on and off with the behaviour's enabled flag; every change rebuilds the graphic's mesh.
class Outline final : public Behaviour {
    OB_COMPONENT(Outline)

    Outline() = default;
    Outline(const Outline& other) = default;

    // Colour of the copies; its alpha multiplies each copied vertex's own alpha. Default black, half opaque.
    Color GetEffectColor() const { return effectColor; }
    void SetEffectColor(Color value);
    // Shift of the copies in canvas units, x right and y up (negative values mirror the same four shifts).
    Vector2 GetEffectDistance() const { return effectDistance; }
    void SetEffectDistance(Vector2 value);

    // Adds the four shifted copies behind what `mesh` holds (the interface system calls it after the
    // graphic builds its mesh, when the outline is enabled).
    void ModifyMesh(UIMesh& mesh) const;

    void OnEnable() override;
    void OnDisable() override;

private:
    void RebuildGraphic() const;

    Color effectColor{0.0f, 0.0f, 0.0f, 0.5f};
    Vector2 effectDistance{1.0f, -1.0f};
};

} // namespace ob
