/*
 * Keeps the ids of the held pauses in one set, next to the time scale and volume to return to. The
 * first token saves those two values and the last one to go writes them back; in between both
 * engine values are held at 0. SetGameplayScale changes the saved scale during a pause, so the
 * release applies the newest one.
 */
#include "core/GamePause.h"

#include "platform/audio/AudioListener.h"
#include "platform/core/Time.h"

#include <set>
#include <utility>

namespace {
struct State {
    std::set<uint64_t> pauses;
    float gameplayScale = 1.0f;
    float savedVolume = 1.0f;
    // Ids are never reused, so a token dropped by a reset can never match a later one.
    uint64_t nextId = 1;
};
State& Current() {
    static State state;
    return state;
}
} // namespace

GamePause::Token::Token(Token&& other) noexcept : id(std::exchange(other.id, 0)) {}

GamePause::Token& GamePause::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The pause held so far goes first. The incoming id is still in the set, so if it is held
        // the game does not resume in between.
        Dispose();
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void GamePause::Token::Dispose() {
    if (id == 0) {
        return;
    }
    State& state = Current();
    // A token whose id was dropped by a reset erases nothing and must leave time and volume alone.
    bool wasHeld = state.pauses.erase(std::exchange(id, 0)) > 0;
    if (!wasHeld) {
        return;
    }
    if (!state.pauses.empty()) {
        ob::Time::SetTimeScale(0.0f);
        ob::AudioListener::volume = 0.0f;
        return;
    }
    ob::AudioListener::volume = state.savedVolume;
    ob::Time::SetTimeScale(state.gameplayScale);
}

bool GamePause::Token::IsHeld() const { return id != 0 && Current().pauses.count(id) > 0; }

bool GamePause::IsPaused() { return !Current().pauses.empty(); }

float GamePause::GameplayScale() { return Current().gameplayScale; }

GamePause::Token GamePause::Acquire() {
    State& state = Current();
    if (state.pauses.empty()) {
        state.gameplayScale = ob::Time::TimeScale();
        state.savedVolume = ob::AudioListener::volume;
    }
    uint64_t id = state.nextId++;
    state.pauses.insert(id);
    ob::Time::SetTimeScale(0.0f);
    ob::AudioListener::volume = 0.0f;
    return Token(id);
}

void GamePause::SetGameplayScale(float value) {
    State& state = Current();
    state.gameplayScale = value;
    ob::Time::SetTimeScale(state.pauses.empty() ? value : 0.0f);
}

void GamePause::ResetSession() {
    State& state = Current();
    if (!state.pauses.empty()) {
        ob::AudioListener::volume = state.savedVolume;
    }
    // Must come before SetGameplayScale, which would keep time at 0 while the set has entries.
    state.pauses.clear();
    SetGameplayScale(1.0f);
}
