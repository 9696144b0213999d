/*
 * Clicks slow motion, then stop, then stop again to release it, and checks that the sound follows
 * each time. After a click, Measure waits out the transition, reads the mixer's pitch and derives
 * from one frame of playback how fast an engine layer really ran. The order matters, as each click
 * acts on the state the one before it left; the controller is reset at the end.
 */
#include "app/ScenarioTimeControl.h"

#include "app/ScenarioCars.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "replay/playback/TimeController.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TimeControlButton.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace ob::app::ScenarioTimeControl {

namespace {

using ScenarioCars::FrameSeconds;
using Type = TimeControlButton::ButtonType;

// Real seconds waited after a click: past the longest transition (0.8 s).
constexpr double TransitionWait = 1.0;
// How far the measured factors may stray: the engine layers change pitch with the revs every
// physics step and the car's motion adds a little Doppler.
constexpr float PitchTolerance = 0.02f;

// Takes the first button of the type whose object is active in the hierarchy. With none, it builds
// an image carrying the component, so the controller has a button to handle in a scene without
// such controls.
TimeControlButton& ButtonOf(Type type) {
    for (TimeControlButton* button : FindObjectsOfType<TimeControlButton>()) {
        if (button->buttonType == type && button->GetGameObject()->ActiveInHierarchy()) {
            return *button;
        }
    }
    Image* image = DefaultControls::CreateImage(nullptr, type == Type::SlowMo ? "SlowMotion" : "StopTime");
    auto* button = image->GetGameObject()->AddComponent<TimeControlButton>();
    button->buttonType = type;
    return *button;
}

// A running engine layer of the car, the loudest one the car drives.
AudioSource& EngineSource(Tavik_CarControllerV3& car) {
    // The order of this list decides, and volume is not compared. A layer must have a clip as well
    // as be playing, because PlayedFactor needs the clip's length.
    for (const Ref<AudioSource>* layer : {&car.engineSoundIdle, &car.engineSoundLow, &car.engineSoundMed,
                                          &car.engineSoundHigh, &car.engineSoundLowOff}) {
        if (AudioSource* source = layer->Get(); source != nullptr && source->IsPlaying() && source->GetClip()) {
            return *source;
        }
    }
    throw std::runtime_error("the car plays no engine sound");
}

// The factor the engine source's own pitch is played at over one frame, from how far its position
// moved in that frame's real time.
float PlayedFactor(Engine& engine, AudioSource& source) {
    const float length = source.GetClip()->Length();
    const float before = source.GetTime();
    engine.Tick(FrameSeconds);
    float moved = source.GetTime() - before;
    // A looping clip may pass its end within the frame: in a 2 s clip, going from 1.99 to 0.01
    // gives -1.98, and adding the length gives 0.02. This allows for one wrap, so the clip must
    // last longer than a frame's playback.
    if (moved < 0.0f) {
        moved += length;
    }
    const float own = source.pitch;
    if (own <= 0.0f) {
        throw std::runtime_error("the engine sound has no pitch");
    }
    // Dividing by the source's own pitch leaves the factor applied on top of it: 0.008 s moved in
    // 1/60 s at pitch 1.2 is 0.008 / 0.02 = 0.4.
    return moved / (static_cast<float>(FrameSeconds) * own);
}

struct Phase {
    float mixerPitch = 0.0f;
    float played = 0.0f;
};

Phase Measure(Engine& engine, AudioMixer& mixer, AudioSource& source) {
    // The wait counts the frame lengths handed to the engine and not game time, which runs slow in
    // these phases and would stretch it.
    for (double t = 0.0; t < TransitionWait; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
    }
    Phase phase;
    if (!mixer.GetFloat(TimeController::PitchParameter, phase.mixerPitch)) {
        throw std::runtime_error("the game's mixer exposes no pitch");
    }
    phase.played = PlayedFactor(engine, source);
    return phase;
}

bool Near(float value, float wanted) { return std::fabs(value - wanted) <= PitchTolerance; }

} // namespace

nlohmann::json Figures(Engine& engine, Tavik_CarControllerV3& car) {
    TimeController* controller = TimeController::Instance();
    if (controller == nullptr) {
        throw std::runtime_error("the game has no time controller");
    }
    if (!controller->audioMixer) {
        throw std::runtime_error("the time controller found no mixer");
    }
    AudioMixer& mixer = *controller->audioMixer;
    AudioSource& engineSound = EngineSource(car);
    TimeControlButton& slowMo = ButtonOf(Type::SlowMo);
    TimeControlButton& stopTime = ButtonOf(Type::StopTime);

    controller->HandleButtonClick(slowMo);
    const Phase slow = Measure(engine, mixer, engineSound);
    // Read after the transition has ended and before the next click changes the scale.
    const float slowScale = Time::TimeScale();
    controller->HandleButtonClick(stopTime);
    const Phase stopped = Measure(engine, mixer, engineSound);
    controller->HandleButtonClick(stopTime);
    const Phase after = Measure(engine, mixer, engineSound);
    controller->Reset();

    // The mixer is held against the expected constant, but the played factor against the measured
    // mixer pitch, so the two tolerances can add up: a mixer at 0.415 and playback at 0.43 still
    // pass for 0.4.
    const bool follows = Near(slow.mixerPitch, TimeController::SlowMoPitch) && Near(slow.played, slow.mixerPitch) &&
                         Near(stopped.mixerPitch, TimeController::StoppedPitch) &&
                         Near(stopped.played, stopped.mixerPitch) && Near(after.mixerPitch, 1.0f) &&
                         Near(after.played, after.mixerPitch);
    return {{"slowmo_time_scale", slowScale},
            {"audio_pitch_follows_time", follows},
            {"slowmo_pitch", slow.mixerPitch},
            {"stopped_pitch", stopped.mixerPitch},
            {"engine_rate_factors", {slow.played, stopped.played, after.played}}};
}

} // namespace ob::app::ScenarioTimeControl
