#include "replay/playback/Tavik_Recorder.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr const char* LogCategory = "Replay";

// Writes a failure of the playback to the log; it goes no further, so a broken recording or car
// never takes the frame loop down.
void LogPlaybackFailure(const char* during, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ob::Log::Error(LogCategory, "{} failed: {}", during, e.what());
    } catch (...) {
        ob::Log::Error(LogCategory, "{} failed with an unknown exception", during);
    }
}

// Clears the stop's re-entry guard on every way out.
struct StoppingScope {
    bool& flag;
    explicit StoppingScope(bool& value) : flag(value) { flag = true; }
    ~StoppingScope() { flag = false; }
    StoppingScope(const StoppingScope&) = delete;
    StoppingScope& operator=(const StoppingScope&) = delete;
};

} // namespace

// ---- commands ----

void Tavik_Recorder::Play() {
    if (IsTakenOver()) {
        return;
    }
    if (mode == Mode::Play) {
        StopPlayback(true);
    } else {
        StartPlayback(false, 0.0f);
    }
}

void Tavik_Recorder::Stop() { StopPlayback(true); }

void Tavik_Recorder::PlayInfinity() {
    if (IsTakenOver() || (mode == Mode::Play && loop)) {
        return;
    }
    StopPlayback(true);
    StartPlayback(true, 0.0f);
}

void Tavik_Recorder::StartPlayback(bool repeat, float startTime) {
    if (IsTakenOver() || stopping) {
        return;
    }
    if (mode == Mode::Record) {
        SaveRecord();
    }
    // A playback that could not be stopped (its stop is still running further up) is never doubled.
    if (playbackData != nullptr || !HasRecording() || !carController) {
        return;
    }
    std::shared_ptr<Tavik_ReplayData> data = recorded->data;
    ownsPlaybackData = data == nullptr;
    if (ownsPlaybackData) {
        data = Tavik_ReplayData::FromLegacy(*recorded, this);
        if (data == nullptr) {
            ownsPlaybackData = false;
            return;
        }
    }
    data->Retain();
    playbackData = data;
    loop = repeat;
    playbackTime = std::max(0.0f, startTime);
    lastPlaybackClock = ob::Time::GameTime();
    mode = Mode::Play;
    try {
        // A copy: taking over another recorder may stop a third one's playback, which runs scene code.
        const std::vector<std::shared_ptr<Tavik_ReplayData::Vehicle>> tracks = data->Vehicles;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const std::shared_ptr<Tavik_ReplayData::Vehicle>& track = tracks[i];
            ob::Component* recorderComponent = i == 0 ? this : track->Recorder.Get();
            auto* recorder = dynamic_cast<Tavik_RecorderBase*>(recorderComponent);
            if (!track->Car || recorder == nullptr || !recorder->carController) {
                continue;
            }
            auto* other = dynamic_cast<Tavik_Recorder*>(recorder);
            if (other != nullptr && other != this) {
                other->AcquirePriority(*this);
            }
            // Only the recorder's own car of a loop can be hit and handed over mid-playback.
            players.push_back(std::make_unique<Tavik_ReplayData::VehiclePlayer>(track, recorder, repeat && i == 0));
        }
        const std::vector<std::shared_ptr<Tavik_ReplayMannequin>> mannequins = data->Mannequins;
        for (const std::shared_ptr<Tavik_ReplayMannequin>& entry : mannequins) {
            if (auto track = std::dynamic_pointer_cast<Tavik_ReplayMannequinTrack>(entry)) {
                mannequinPlayers.push_back(std::make_shared<Tavik_ReplayMannequin::Player>(std::move(track)));
            }
        }
    } catch (...) {
        LogPlaybackFailure("starting a replay", std::current_exception());
        StopPlayback(false);
        return;
    }
    ResetCollisionPrediction();
    if (ApplyPlayback(false) && repeat) {
        PredictVehicleCollision(ob::Time::FixedDeltaTime());
    }
}

void Tavik_Recorder::StopPlayback(bool commitToLive, const std::string& reason) {
    (void)reason;
    if (IsTakenOver() || stopping) {
        return;
    }
    StoppingScope guard(stopping);
    std::exception_ptr firstFailure;
    const char* failedStep = nullptr;
    auto remember = [&](const char* step) {
        if (firstFailure == nullptr) {
            firstFailure = std::current_exception();
            failedStep = step;
        }
    };

    if (mode == Mode::Record && capture != nullptr) {
        try {
            SaveRecording("playback stopped");
        } catch (...) {
            remember("saving the capture before a replay stop");
        }
    }
    mode = Mode::Neutral;
    bool commit = commitToLive;

    // Last first: players that froze the same car restore it in reverse order of freezing.
    for (size_t k = players.size(); k-- > 0;) {
        Tavik_ReplayData::VehiclePlayer& player = *players[k];
        try {
            Tavik_RecorderBase* recorder = player.Recorder();
            player.Dispose(commitToLive);
            auto* other = dynamic_cast<Tavik_Recorder*>(recorder);
            if (commit && other != nullptr && other != this && other->mode == Mode::Play &&
                !(other->IsLooping() && player.CanResumeLoop(playbackTime, other->recorded))) {
                // A taken-over recorder's own replay of the car would fight the handed-over state;
                // only a loop that the car may go back to goes on.
                other->priorityOwner = nullptr;
                try {
                    other->StopPlayback(false);
                } catch (...) {
                    other->priorityOwner = this;
                    throw;
                }
                other->priorityOwner = this;
            }
        } catch (...) {
            remember("disposing a replay player");
            commit = false;
        }
    }

    // The hand-over pass, on what the preserving disposal above kept: every car whose own loop does
    // not go on carries on live from the replayed state. A failure ends the pass.
    bool committed = false;
    if (commit) {
        try {
            for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
                auto* other = dynamic_cast<Tavik_Recorder*>(player->Recorder());
                if (other == nullptr || other == this || !other->IsLooping()) {
                    player->CommitToLive(playbackTime);
                }
            }
            committed = true;
        } catch (...) {
            remember("handing a replayed car back to live physics");
        }
    }
    for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
        try {
            player->ReleaseHandoffResources();
        } catch (...) {
            remember("releasing a replay player's hand-over resources");
            committed = false;
        }
    }
    for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
        auto* other = dynamic_cast<Tavik_Recorder*>(player->Recorder());
        if (other == nullptr || other == this) {
            continue;
        }
        try {
            other->ReleasePriority(*this, *player, playbackTime, committed);
        } catch (...) {
            remember("giving a taken-over recorder back");
            // It must never stay taken over: nothing else would give it back.
            other->priorityOwner = nullptr;
            other->StopPlayback(false);
            committed = false;
        }
    }
    players.clear();

    // Dummies go back to physics as the replay left them, also without a hand-over.
    const std::vector<std::shared_ptr<Tavik_ReplayMannequin::Player>> dummies = std::move(mannequinPlayers);
    mannequinPlayers.clear();
    for (size_t k = dummies.size(); k-- > 0;) {
        try {
            dummies[k]->Dispose();
            if (committed) {
                dummies[k]->Commit(playbackTime);
            }
        } catch (...) {
            remember("handing a replayed dummy back");
            committed = false;
        }
    }

    if (playbackData != nullptr) {
        std::shared_ptr<Tavik_ReplayData> data = std::move(playbackData);
        playbackData.reset();
        data->Release();
        if (ownsPlaybackData) {
            // The converted legacy recording has no other owner.
            data->Release();
        }
    }
    ownsPlaybackData = false;

    if (firstFailure != nullptr) {
        LogPlaybackFailure(failedStep, firstFailure);
    }
}

// ---- clocks ----

void Tavik_Recorder::AdvancePlayback(double clock) {
    if (IsTakenOver() || mode != Mode::Play || playbackData == nullptr || clock <= lastPlaybackClock) {
        return;
    }
    const float step = ob::Time::FixedDeltaTime();
    if (!loop && PredictVehicleCollision(std::max(step, static_cast<float>(clock - lastPlaybackClock)))) {
        return;
    }
    playbackTime += static_cast<float>(clock - lastPlaybackClock);
    lastPlaybackClock = clock;
    const float duration = playbackData->Duration();
    if (loop && duration > 0.0f) {
        bool restart = false;
        if (playbackTime >= duration) {
            playbackTime = std::fmod(playbackTime, duration);
            restart = true;
        }
        if (ApplyPlayback(restart) && restart) {
            PredictVehicleCollision(step);
        }
        return;
    }
    if (playbackTime < duration) {
        ApplyPlayback(false);
        return;
    }
    playbackTime = std::max(0.0f, duration);
    if (ApplyPlayback(false)) {
        StopPlayback(true, "end of the recording");
    }
}

bool Tavik_Recorder::ApplyPlayback(bool restarted) {
    try {
        // By index: a failing player stops the playback, which empties the list.
        for (size_t i = 0; i < players.size(); ++i) {
            players[i]->Apply(playbackTime, restarted);
        }
        for (size_t i = 0; i < mannequinPlayers.size(); ++i) {
            // A copy: applying may run scene code that stops this playback.
            std::shared_ptr<Tavik_ReplayMannequin::Player> dummy = mannequinPlayers[i];
            dummy->Apply(playbackTime);
        }
    } catch (...) {
        LogPlaybackFailure("applying a replay sample", std::current_exception());
        StopPlayback(false, "apply failed");
        return false;
    }
    return true;
}

void Tavik_Recorder::Update() {
    if (IsTakenOver() || mode != Mode::Play) {
        return;
    }
    // While time stands the replay stays where it is; a repaint still shows on it at once.
    const double now = ob::Time::GameTime();
    if (now > lastPlaybackClock) {
        AdvancePlayback(now);
        return;
    }
    for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
        player->RefreshPaint();
    }
}

void Tavik_Recorder::FixedUpdate() {
    if (IsTakenOver() || mode != Mode::Play) {
        return;
    }
    const float step = ob::Time::FixedDeltaTime();
    if (!loop) {
        PredictVehicleCollision(step);
        return;
    }
    const double now = ob::Time::FixedTime();
    const float behind = static_cast<float>(std::max(0.0, now - lastPlaybackClock));
    if (!PredictVehicleCollision(step + behind)) {
        AdvancePlayback(now);
    }
}

// ---- priority groups ----

void Tavik_Recorder::AcquirePriority(Tavik_Recorder& owner) {
    Tavik_Recorder* previous = priorityOwner.Get();
    if (previous != nullptr && previous != &owner) {
        // Taking over chains one level only: the earlier group hands its cars over first.
        previous->Stop();
    }
    priorityOwner = &owner;
    for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
        player->SetVisible(false);
    }
}

void Tavik_Recorder::ReleasePriority(Tavik_Recorder& owner, const Tavik_ReplayData::VehiclePlayer& groupPlayer,
                                     float time, bool commitToLive) {
    if (priorityOwner.Get() != &owner) {
        return;
    }
    priorityOwner = nullptr;
    if (commitToLive) {
        std::shared_ptr<Recorded> carried;
        float phase = 0.0f;
        if (!IsLooping() && HasRecording() && groupPlayer.TryGetRecordedLoop(time, carried, phase)) {
            // The car looped its own recording when the group was captured: it goes back to that
            // loop where the group showed it, or from the start when its recording was replaced.
            StopPlayback(false, "resuming the loop a group replay showed");
            StartPlayback(true, carried == recorded ? phase : 0.0f);
            return;
        }
        if (IsLooping() && groupPlayer.TryGetLoopTime(time, recorded, phase)) {
            // In step with what the group replay showed.
            playbackTime = phase;
        }
    }
    const double now = ob::Time::GameTime();
    lastPlaybackClock = now;
    for (const std::unique_ptr<Tavik_ReplayData::VehiclePlayer>& player : players) {
        player->SetVisible(true);
    }
    if (mode == Mode::Record && capture != nullptr) {
        // The held span is cut out of the capture's recording time.
        captureStart = now - std::max(0.0f, lastCaptureTime);
    }
    if (mode == Mode::Play) {
        ApplyPlayback(false);
    }
}

// ---- collisions ----

bool Tavik_Recorder::CanCollideWith(const Tavik_CarControllerV3* other) const {
    if (other == nullptr || other == carController.Get() || !other->rigid ||
        !other->GetGameObject()->ActiveInHierarchy()) {
        return false;
    }
    if (!other->ReplayActive()) {
        return true;
    }
    const Tavik_Recorder* otherRecorder = FindVehicleRecorder(other);
    if (otherRecorder == nullptr) {
        return false;
    }
    const Tavik_Recorder* otherGroup =
        otherRecorder->priorityOwner.Get() != nullptr ? otherRecorder->priorityOwner.Get() : otherRecorder;
    const Tavik_Recorder* group = priorityOwner.Get() != nullptr ? priorityOwner.Get() : this;
    if (otherGroup != group) {
        return otherGroup->mode == Mode::Play;
    }
    // Inside one group the replayed cars crashed as recorded; only loops meet anew.
    return IsLooping() || otherRecorder->IsLooping();
}

Tavik_Recorder* Tavik_Recorder::FindVehicleRecorder(const Tavik_CarControllerV3* car) {
    if (car == nullptr) {
        return nullptr;
    }
    if (auto* own = dynamic_cast<Tavik_Recorder*>(car->recorderNpc.Get())) {
        return own;
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (manager == nullptr) {
        return nullptr;
    }
    for (const ob::Ref<Tavik_RecorderBase>& entry : manager->allRecorders) {
        auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
        if (recorder != nullptr && recorder->carController.Get() == car) {
            return recorder;
        }
    }
    return nullptr;
}

void Tavik_Recorder::InterruptVehiclePlayback(const Tavik_CarControllerV3* other, const std::string& reason) {
    (void)reason;
    ob::Ref<Tavik_Recorder> otherRecorder(other != nullptr && other->ReplayActive() ? FindVehicleRecorder(other)
                                                                                    : nullptr);
    ob::Ref<Tavik_Recorder> otherGroup(
        otherRecorder && otherRecorder->priorityOwner ? otherRecorder->priorityOwner.Get() : otherRecorder.Get());
    ob::Ref<Tavik_Recorder> group(priorityOwner ? priorityOwner.Get() : this);
    // Every stop hands over, so both cars go on live from what the replays showed.
    group->StopPlayback(true, reason);
    if (group.Get() != this && CanInterruptLoop()) {
        StopPlayback(true, reason);
    }
    if (otherGroup && otherGroup != group && otherGroup->mode == Mode::Play) {
        otherGroup->StopPlayback(true, reason);
    }
    if (otherRecorder && otherRecorder->CanInterruptLoop()) {
        otherRecorder->StopPlayback(true, reason);
    }
}

bool Tavik_Recorder::InterruptOnCollision(const ob::Collision& collision) {
    ++offeredCollisions;
    if (!CanInterruptLoop()) {
        return false;
    }
    const ob::GameObject* hit = collision.GetGameObject();
    const Tavik_CarControllerV3* other =
        hit != nullptr ? hit->GetComponentInParent<Tavik_CarControllerV3>(true) : nullptr;
    if (!CanCollideWith(other)) {
        return false;
    }
    InterruptVehiclePlayback(other, "collision");
    // The car is live again: the contact dents it as any contact would.
    if (Tavik_CarControllerV3* car = carController.Get()) {
        if (auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>()) {
            damage->ReceiveDamageCollision(collision, false);
        }
    }
    return true;
}

// ---- lifecycle ----

void Tavik_Recorder::ForgetVehicle(ob::Component& car) {
    if (&car == static_cast<ob::Component*>(carController.Get())) {
        priorityOwner = nullptr;
        // A capture of a destroyed car is discarded, not saved: the car's track leaves every
        // recording anyway, and what is left would not play.
        if (mode == Mode::Record) {
            mode = Mode::Neutral;
        }
        StopPlayback(false, "car destroyed");
        StopAndDelete();
        return;
    }
    for (size_t k = players.size(); k-- > 0;) {
        Tavik_ReplayData::VehiclePlayer& player = *players[k];
        if (player.track == nullptr || player.track->Car.Get() != &car) {
            continue;
        }
        auto* other = dynamic_cast<Tavik_Recorder*>(player.Recorder());
        player.Dispose(false);
        players.erase(players.begin() + static_cast<std::ptrdiff_t>(k));
        if (other != nullptr && other != this && other->priorityOwner.Get() == this) {
            other->priorityOwner = nullptr;
        }
    }
    for (size_t k = mannequinPlayers.size(); k-- > 0;) {
        if (k < mannequinPlayers.size() && mannequinPlayers[k]->OwnerVehicle() == &car) {
            std::shared_ptr<Tavik_ReplayMannequin::Player> dummy = mannequinPlayers[k];
            mannequinPlayers.erase(mannequinPlayers.begin() + static_cast<std::ptrdiff_t>(k));
            dummy->Dispose();
        }
    }
}

void Tavik_Recorder::OnDisable() {
    if (Tavik_Recorder* owner = priorityOwner.Get()) {
        owner->StopPlayback(false, "taken-over recorder disabled");
    }
    // Only a playback ends: a running capture survives disabling and samples on when the recorder
    // is enabled again (OnEnable), rather than being cut short by a passing deactivation.
    if (mode == Mode::Play) {
        StopPlayback(false, "recorder disabled");
    }
}
