#pragma once

#include "platform/core/Math.h"

#include <memory>

namespace ob {
class AnimationClip;
class Canvas;
class GameObject;
class Texture2D;
} // namespace ob

class GoMenu;
class Tavik_UIDashboardDisplay;

// The heads-up display of the built-in map, built by code on the gameplay canvas: the dashboard
// buttons along the top (engine, assists, lights, indicators, gears, record, replay, stop, camera,
// screenshot; the siren, light-bar and bus-door sets start hidden), the gear lever at the right with
// the slow-motion and stop-time buttons above it, the speed and rev gauges with their labels and the
// gear between them, the optional turbo, nitrous, heat and fuel gauges, the warning and indicator
// lamps, the record label, the status box with its real-time clip, the screenshot watermark and the
// customization panel with the HUD colour sliders, the quality buttons and the touch-control
// choice. Texts are Russian or English by the game's language when it is built.
//
// The dial faces are drawn to match the needles: a needle at rest points to the lower left and
// turns clockwise, 1° per km/h and 1° per 50 rpm, over 270°.
namespace OblimarHud {

inline constexpr float GaugeSweep = 270.0f;
// A needle's rest direction, degrees clockwise from straight up.
inline constexpr float RestDirection = -135.0f;
// Values between the numbers of the speed face (km/h) and of the rev face (rpm).
inline constexpr float SpeedNumberStep = 20.0f;
inline constexpr float RevNumberStep = 1000.0f;
// Degrees of needle travel per unit: km/h and rpm.
inline constexpr float DegreesPerKmh = 1.0f;
inline constexpr float DegreesPerRpm = 1.0f / 50.0f;
// Pixels of a dial face, and its tick ring as shares of the face's half width.
inline constexpr int FaceSize = 256;
inline constexpr float TickOuter = 0.93f;
inline constexpr float MajorTickInner = 0.78f;
inline constexpr float MinorTickInner = 0.86f;
// Canvas units of a time-control button's disc, and its tint while idle (as the time controller
// tints an idle button).
inline constexpr float TimeButtonSize = 84.0f;
inline constexpr float TimeButtonIdleAlpha = 151.0f / 255.0f;
// The status box's clip: it fades in, holds at full strength from 0.2 s to 1 s and fades out by 1.4 s.
inline constexpr float StatusClipLength = 1.4f;

// The unit direction (y up) in which a needle turned `degrees` clockwise from rest points.
ob::Vector2 NeedleDirection(float degrees);
// A dial face: a dark disc with a rim and a tick every `minorStep` degrees of needle travel, longer
// every `majorStep`, from rest to the end of the sweep. Row 0 is the top.
std::shared_ptr<ob::Texture2D> DialFace(float majorStep, float minorStep);
// The status box's "ScreenshotMake": the alpha of the box's canvas group over time.
std::shared_ptr<ob::AnimationClip> StatusClip();

// Builds the HUD on `canvas`; `controllerButtons` (under the canvas) holds the touch controls and
// becomes the display's controller panel. Adds the scene's real-time animation controller when the
// scene has none. With a gameplay bootstrap, hands it the police-light and bus-door button sets
// (driven car, free camera, route panel) and the door pictures. The hide button (shown while stored
// "InvisibleButtons" is 1) hides the top row, the gauges and the controller panel. Returns the
// display, on the canvas object beside its inputs.
Tavik_UIDashboardDisplay* Build(ob::Canvas& canvas, ob::GameObject& controllerButtons, GoMenu* bootstrap = nullptr);

} // namespace OblimarHud
