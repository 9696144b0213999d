/*
 * Builds mannequin tracks and keeps the shared lists around them: the track factory, the enabled
 * seats, the players driving objects and the recordings that take new spawns. BeginCapture puts a
 * recording on its list, and NotifySpawn then offers each newly enabled mannequin to the
 * recordings listed there. That list and the player registry hold raw pointers, so a recording has
 * to be taken off with StopCapture, and a player with SetPlayingPlayer and null, before it is
 * destroyed. Seats and played objects are held through handles instead, which can be tested after
 * the object is gone.
 */
#include "replay/store/Tavik_ReplayMannequin.h"

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayCar.h"
#include "replay/store/IReplayOccupant.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// A static inside a function is built on first use, so code that runs during another file's static
// initialisation still finds it ready. The three lists below rely on the same rule.
Tavik_ReplayMannequin::Factory& CurrentFactory() {
    static Tavik_ReplayMannequin::Factory factory;
    return factory;
}

std::vector<ob::Ref<ob::Component>>& Seats() {
    static std::vector<ob::Ref<ob::Component>> seats;
    return seats;
}

std::unordered_map<ob::Ref<ob::GameObject>, Tavik_ReplayMannequin::Player*>& Playing() {
    static std::unordered_map<ob::Ref<ob::GameObject>, Tavik_ReplayMannequin::Player*> playing;
    return playing;
}

std::vector<Tavik_ReplayData*>& Capturing() {
    static std::vector<Tavik_ReplayData*> recordings;
    return recordings;
}

// The first component on the object or above it (inactive ones included) that is a T.
template <typename T> T* FindInParents(const ob::GameObject& start) {
    // The walk starts at the object itself, so a component there wins over one on a parent.
    for (const ob::Transform* t = start.GetTransform(); t != nullptr; t = t->GetParent()) {
        if (T* found = t->GetGameObject()->GetComponent<T>()) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

Tavik_ReplayMannequin::Tavik_ReplayMannequin(ob::GameObject& source, Tavik_ReplayData& recording) : Source(&source) {
    // The scope has to be open before ReserveMemory runs, so that the bytes are booked to this
    // track's storage.
    Tavik_ReplayData::StorageScope scope(recording, Storage);
    ob::Component* car = nullptr;
    if (const auto* occupant = source.GetComponent<IReplayOccupant>()) {
        car = occupant->GetSeatCar();
    }
    // The seat's answer comes first because an occupant need not be a child of the car it sits in.
    // The cast passes null through, so OwnerVehicle stays null when neither way finds a car.
    if (car == nullptr) {
        car = dynamic_cast<ob::Component*>(FindInParents<IReplayCar>(source));
    }
    OwnerVehicle = car;
    BodyCount = static_cast<int32_t>(source.GetComponentsInChildren<ob::Rigidbody>(true).size());
    // With 11 bodies this books 11 × 64 + 192 = 896 bytes. The count is widened first so the
    // product is computed in 64 bits.
    recording.ReserveMemory(int64_t(BodyCount) * 64 + 192);
}

// The plain track stores nothing, so Samples and BonePoses stay 0 unless a derived track overrides
// this.
void Tavik_ReplayMannequin::Capture(Tavik_ReplayData& recording, float t) {
    (void)recording;
    (void)t;
}

bool Tavik_ReplayMannequin::Accepts(const ob::GameObject& source) {
    if (source.GetComponentInChildren<ob::SkinnedMeshRenderer>(true) == nullptr) {
        return false;
    }
    // An occupant passes whatever its number of bodies; other objects need at least two, so a
    // skinned object with a single body is refused.
    return source.GetComponent<IReplayOccupant>() != nullptr ||
           source.GetComponentsInChildren<ob::Rigidbody>(true).size() > 1;
}

bool Tavik_ReplayMannequin::IsVehicleMannequin(const ob::Component* component) {
    return component != nullptr && !component->IsDestroying() && component->GetGameObject() != nullptr &&
           FindInParents<IReplayOccupant>(*component->GetGameObject()) != nullptr;
}

void Tavik_ReplayMannequin::SetFactory(Factory factory) { CurrentFactory() = std::move(factory); }

std::shared_ptr<Tavik_ReplayMannequin> Tavik_ReplayMannequin::Make(ob::GameObject& source,
                                                                   Tavik_ReplayData& recording) {
    if (const Factory& factory = CurrentFactory()) {
        // A factory may return null to decline a source, which then gets a plain track, so callers
        // always receive a track.
        if (std::shared_ptr<Tavik_ReplayMannequin> track = factory(source, recording)) {
            return track;
        }
    }
    return std::make_shared<Tavik_ReplayMannequin>(source, recording);
}

void Tavik_ReplayMannequin::BeginCapture(Tavik_ReplayData& recording) {
    auto& recordings = Capturing();
    // A sealed recording is ignored, and one already listed is not added twice, as NotifySpawn
    // would otherwise offer it the same mannequin twice.
    if (!recording.IsSealed() && std::find(recordings.begin(), recordings.end(), &recording) == recordings.end()) {
        recordings.push_back(&recording);
    }
}

void Tavik_ReplayMannequin::StopCapture(Tavik_ReplayData& recording) { std::erase(Capturing(), &recording); }

bool Tavik_ReplayMannequin::IsCapturing(const Tavik_ReplayData& recording) {
    const auto& recordings = Capturing();
    return std::find(recordings.begin(), recordings.end(), &recording) != recordings.end();
}

void Tavik_ReplayMannequin::ResetCaptures() { Capturing().clear(); }

void Tavik_ReplayMannequin::JoinSeats(ob::Component& occupant) {
    ob::Ref<ob::Component> key(&occupant);
    auto& seats = Seats();
    // Joining again keeps the earlier place, which preserves the order in which seats were
    // enabled.
    if (std::find(seats.begin(), seats.end(), key) == seats.end()) {
        seats.push_back(key);
    }
}

void Tavik_ReplayMannequin::LeaveSeats(const ob::Component& occupant) {
    // Handles of destroyed objects are dropped along with the leaving seat; SeatedOccupants only
    // skips them.
    std::erase_if(Seats(), [&](const ob::Ref<ob::Component>& seat) { return !seat || seat.Get() == &occupant; });
}

std::vector<ob::Component*> Tavik_ReplayMannequin::SeatedOccupants() {
    std::vector<ob::Component*> seated;
    for (const ob::Ref<ob::Component>& seat : Seats()) {
        if (ob::Component* occupant = seat.Get(); occupant != nullptr && !occupant->IsDestroying()) {
            seated.push_back(occupant);
        }
    }
    return seated;
}

void Tavik_ReplayMannequin::ResetSeats() { Seats().clear(); }

bool Tavik_ReplayMannequin::IsPlaying(const ob::GameObject* source) { return PlayingPlayer(source) != nullptr; }

Tavik_ReplayMannequin::Player* Tavik_ReplayMannequin::PlayingPlayer(const ob::GameObject* source) {
    if (source == nullptr) {
        return nullptr;
    }
    auto& playing = Playing();
    // The constness is cast away only to build the lookup key; the object is not changed.
    const auto found = playing.find(ob::Ref<ob::GameObject>(const_cast<ob::GameObject*>(source)));
    return found != playing.end() ? found->second : nullptr;
}

void Tavik_ReplayMannequin::SetPlayingPlayer(const ob::GameObject& source, Player* player) {
    ob::Ref<ob::GameObject> key(const_cast<ob::GameObject*>(&source));
    auto& playing = Playing();
    // Entries of destroyed objects go with the next change; their handles can never match again.
    std::erase_if(playing, [](const auto& entry) { return !entry.first; });
    if (player == nullptr) {
        playing.erase(key);
    } else {
        playing[key] = player;
    }
}

// Seats and the factory survive this reset; seats are cleared separately by ResetSeats.
void Tavik_ReplayMannequin::Reset() {
    ResetCaptures();
    Playing().clear();
}

void Tavik_ReplayMannequin::NotifySpawn(ob::GameObject* source) {
    if (source == nullptr) {
        return;
    }
    // The handle shows whether the source was destroyed by a message handler or by an earlier
    // recording in the loop.
    const ob::Ref<ob::GameObject> alive(source);
    // The walk starts at the parent, so the source itself gets no message.
    for (ob::Transform* t = source->GetTransform()->GetParent(); t != nullptr; t = t->GetParent()) {
        t->GetGameObject()->SendMessage(RefreshVisualsMessage);
    }
    // A recording may seal or end while it takes the track; walk a copy.
    const std::vector<Tavik_ReplayData*> recordings = Capturing();
    for (Tavik_ReplayData* recording : recordings) {
        // Both tests are repeated for each recording. If taking the track in one recording stops
        // another, the copy still lists the second, but IsCapturing compares only its address and
        // it is skipped.
        if (alive && IsCapturing(*recording)) {
            recording->AddMannequin(source, false);
        }
    }
}
