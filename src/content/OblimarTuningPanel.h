#pragma once

#include <memory>

namespace ob {
class AnimationClip;
class Canvas;
class GameObject;
} // namespace ob

class CarSettingsManager;

// The tuning panel of the built-in map: CarSettingsManager on "GameController" with its widgets on the
// gameplay canvas (engine force, top speed and brake force fields, front and rear ride height fields,
// the axle toggles, the reset buttons, the range hints), the notice with its real-time clip, and the
// HUD button that opens and closes the panel. Texts are Russian or English by the game's language.
namespace OblimarTuningPanel {

// The notice's "AutomaticOn 1": it fades in, holds and fades out by NoticeClipLength seconds; faded
// out, it lets clicks through.
inline constexpr float NoticeClipLength = 3.0f;
std::shared_ptr<ob::AnimationClip> NoticeClip();

// Builds the panel on `canvas` for the manager it adds to `controller`; the standard forward
// stiffness of every ground is the ground table's as it stands now. Returns the manager.
CarSettingsManager* Build(ob::Canvas& canvas, ob::GameObject& controller);

} // namespace OblimarTuningPanel
