/*
 * Builds the per-object tracks and defines the tests by which merging tracks decide that two
 * samples are equal and can be stored as one run. Each constructor hands its buffer a chunk size
 * and, except for wheels, such a test; settings that are not sampled, such as a light's type or a
 * renderer's layer, are read here once. The base player at the end answers every query with "not
 * known", which leaves the capture to read the live car.
 */
#include "replay/store/Tavik_ReplayData_Tracks.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_WheelCollider.h"

namespace {
// Merging tracks start with a chunk this small: most of them hold one run for a whole recording.
constexpr int32_t MergedChunk = 8;
} // namespace

// The booked bytes per stored sample; a record that outgrew them would make the memory limit count
// short.
static_assert(sizeof(Tavik_ReplayData::Frame) <= 208);
static_assert(sizeof(Tavik_ReplayData::WheelFrame) <= 240);
// sizeof covers the record alone; the meshes and material lists it points to lie outside these
// bounds.
static_assert(sizeof(Tavik_DetachablePart::ReplayState) <= Tavik_ReplayBooking::PartSlotBytes);
static_assert(sizeof(Tavik_ReplayData::VisualFrame) <= Tavik_ReplayBooking::RendererSlotBytes);
static_assert(sizeof(Tavik_ReplayData::DebrisFrame) <= Tavik_ReplayBooking::DebrisSlotBytes);
static_assert(sizeof(Tavik_ReplayData::ColliderFrame) <= Tavik_ReplayBooking::ColliderSlotBytes);
static_assert(sizeof(Tavik_ReplayData::LightFrame) <= Tavik_ReplayBooking::LightSlotBytes);

bool Tavik_ReplayData::LightFrame::Same(const LightFrame& a, const LightFrame& b) {
    // Intensity, range and spot angle must match exactly, so a sample with a NaN in one of them
    // equals nothing, not even itself.
    return a.Active == b.Active && a.CarSpace == b.CarSpace && FineEqual(a.Color, b.Color) &&
           a.Intensity == b.Intensity && a.Range == b.Range && a.SpotAngle == b.SpotAngle &&
           SamePosition(a.Position, b.Position) && SameRotation(a.Rotation, b.Rotation);
}

bool Tavik_ReplayData::Visual::SameFrame(const VisualFrame& a, const VisualFrame& b) {
    // Mesh, geometry and materials are compared by pointer. Two separately made lists with the
    // same materials therefore count as different, and a run merges only while its samples share
    // one list.
    return a.Parent == b.Parent && a.Mesh == b.Mesh && a.Geometry == b.Geometry && a.Materials == b.Materials &&
           a.Active == b.Active && a.Enabled == b.Enabled && a.ActiveSelf == b.ActiveSelf && a.CarSpace == b.CarSpace &&
           a.WheelSpace == b.WheelSpace && SamePosition(a.Position, b.Position) && SamePosition(a.Scale, b.Scale) &&
           SamePosition(a.LocalPosition, b.LocalPosition) && SamePosition(a.WheelOffset, b.WheelOffset) &&
           SameRotation(a.Rotation, b.Rotation) && SameRotation(a.LocalRotation, b.LocalRotation) &&
           SameRotation(a.WheelRotation, b.WheelRotation);
}

bool Tavik_ReplayData::Visual::SameHiddenFrame(const VisualFrame& a, const VisualFrame& b) {
    // Leaves out Position, Scale and Rotation but still compares the local pose. A switched-off
    // shard carried from x = 1 to x = 5 by its parent fails SameFrame and passes here; if either
    // sample is switched on, this test fails.
    return !a.ActiveSelf && !b.ActiveSelf && a.Parent == b.Parent && a.Mesh == b.Mesh && a.Geometry == b.Geometry &&
           a.Materials == b.Materials && a.Active == b.Active && a.Enabled == b.Enabled && a.CarSpace == b.CarSpace &&
           a.WheelSpace == b.WheelSpace && SamePosition(a.LocalPosition, b.LocalPosition) &&
           SamePosition(a.WheelOffset, b.WheelOffset) && SameRotation(a.LocalRotation, b.LocalRotation) &&
           SameRotation(a.WheelRotation, b.WheelRotation);
}

Tavik_ReplayData::Part::Part(Tavik_DetachablePart& source)
    : Source(&source), Frames(MergedChunk, &Tavik_DetachablePart::SameReplayState) {}

// No equality test is passed, unlike in the other tracks, so the buffer starts with the full frame
// chunk rather than the small merged one.
Tavik_ReplayData::Wheel::Wheel(Tavik_WheelCollider& source)
    : Source(&source), Frames(Tavik_ReplayBooking::FrameChunk) {}

Tavik_ReplayData::ColliderTrack::ColliderTrack(ob::Collider& source)
    : Source(&source), MeshSource(dynamic_cast<ob::MeshCollider*>(&source) != nullptr),
      Frames(MergedChunk, &ColliderFrame::Same) {}

// LightFrame has no type, shadow mode or culling mask, so a change to these after the track is
// made does not show in its samples.
Tavik_ReplayData::LightTrack::LightTrack(ob::Light& source)
    : Source(&source), Type(source.type), Shadows(source.shadows), CullingMask(source.cullingMask.value),
      Frames(MergedChunk, &LightFrame::Same) {}

// `source` may be null: the cast then gives null and the track counts as not skinned. The layer
// and shadow settings come from the template, which must therefore be a live renderer on an
// object.
Tavik_ReplayData::Visual::Visual(ob::Renderer* source, ob::Renderer& templateRenderer)
    : Source(source), Frames(MergedChunk, &SameFrame, &SameHiddenFrame),
      Layer(templateRenderer.GetGameObject()->GetLayer()), Shadows(templateRenderer.shadowCastingMode),
      ReceiveShadows(templateRenderer.receiveShadows),
      sourceSkinned(dynamic_cast<ob::SkinnedMeshRenderer*>(source) != nullptr) {}

Tavik_ReplayData::Debris::Debris(ob::GameObject& source) : Source(&source), Frames(MergedChunk, &DebrisFrame::Same) {}

// ---- the player's queries: a player that knows nothing ----

bool Tavik_ReplayData::Player::TryGetVisual(const ob::Renderer*, ob::Renderer*& proxy) const {
    // Cleared so that a caller does not go on with a proxy from an earlier query.
    proxy = nullptr;
    return false;
}
// This and the state queries below leave the output as it was passed in, so a caller may read it
// only after a true result.
bool Tavik_ReplayData::Player::TryGetVisualState(const ob::Renderer*, VisualFrame&) const { return false; }
bool Tavik_ReplayData::Player::TryGetPartState(const Tavik_DetachablePart*, Tavik_DetachablePart::ReplayState&) const {
    return false;
}
bool Tavik_ReplayData::Player::TryGetWheelState(const Tavik_WheelCollider*, WheelFrame&) const { return false; }
bool Tavik_ReplayData::Player::TryGetDebrisState(const ob::GameObject*, DebrisFrame&) const { return false; }
bool Tavik_ReplayData::Player::TryGetColliderState(const ob::Collider*, ColliderFrame&) const { return false; }
ob::GameObject* Tavik_ReplayData::Player::GetPartTemplate(const Tavik_DetachablePart*) const { return nullptr; }
