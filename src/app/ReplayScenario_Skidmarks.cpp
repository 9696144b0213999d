/*
 * Checks that a replay draws the skid marks the recording holds, and that the live marks come back
 * unchanged afterwards. Start has to be called before the capture, since the watch must see the
 * recorder in record mode to begin. From then on LateUpdate steps through its phases: it takes a
 * snapshot of the car's live marks once the capture is saved, compares the replay's layers with
 * marks rebuilt from the recording at each playing frame, and compares the live marks with the
 * snapshot when playing stops. Figures reports the outcome.
 */
#include "app/ReplayScenario_Skidmarks.h"

#include "app/CrashRecording.h"
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ob::app::ReplayScenarioSkidmarks {

namespace {

using Mode = Tavik_RecorderBase::Mode;
using Section = Tavik_Skidmarks::Section;
// Sections per (manager, ground).
using Grounds = std::map<std::pair<const Tavik_SkidmarksManager*, int>, std::vector<Section>>;

// Exact equality, with no tolerance, as it compares live marks with their own earlier copy.
// CheckFrame uses a narrower test of its own.
bool SameSection(const Section& a, const Section& b) {
    return a.Position == b.Position && a.Left == b.Left && a.Right == b.Right && a.Tangent == b.Tangent &&
           a.Intensity == b.Intensity && a.Previous == b.Previous && a.Wheel.Get() == b.Wheel.Get();
}

// Equal sizes plus each key of a found in b means that the keys are the same. Sections must also
// agree in order.
bool SameGrounds(const Grounds& a, const Grounds& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, sections] : a) {
        const auto other = b.find(key);
        if (other == b.end() || other->second.size() != sections.size() ||
            !std::equal(sections.begin(), sections.end(), other->second.begin(), SameSection)) {
            return false;
        }
    }
    return true;
}

// The car's live sections on every ground of the managers its wheels use.
Grounds LiveMarks(const Tavik_CarControllerV3& car) {
    Grounds marks;
    // Wheels can share a manager; remembering those already visited avoids capturing the same
    // layers again.
    std::vector<const Tavik_SkidmarksManager*> seen;
    for (const Ref<Tavik_WheelCollider>& wheel : car.allWheelColliders) {
        const Tavik_SkidmarksManager* manager = wheel ? wheel->SkidmarksManager() : nullptr;
        if (manager == nullptr || std::find(seen.begin(), seen.end(), manager) != seen.end()) {
            continue;
        }
        seen.push_back(manager);
        for (size_t ground = 0; ground < manager->skidmarks.size(); ++ground) {
            if (const Tavik_Skidmarks* layer = manager->skidmarks[ground].Get()) {
                // A ground without sections gets no entry, so an empty result means that the car
                // has no marks at all. CheckHandback relies on this.
                if (std::vector<Section> sections = layer->CaptureSections(&car); !sections.empty()) {
                    marks[{manager, static_cast<int>(ground)}] = std::move(sections);
                }
            }
        }
    }
    return marks;
}

// True as soon as one layer of one wheel's manager lists the car among its hidden owners, so a
// false result means that no layer does.
bool MarksHidden(const Tavik_CarControllerV3& car) {
    for (const Ref<Tavik_WheelCollider>& wheel : car.allWheelColliders) {
        const Tavik_SkidmarksManager* manager = wheel ? wheel->SkidmarksManager() : nullptr;
        if (manager == nullptr) {
            continue;
        }
        for (const Ref<Tavik_Skidmarks>& layer : manager->skidmarks) {
            if (layer && std::any_of(layer->hiddenOwners.begin(), layer->hiddenOwners.end(),
                                     [&](const Ref<Tavik_CarControllerV3>& owner) { return owner.Get() == &car; })) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Follows one capture and its first replay, then stays in Done. The phase advances at most one
// step per late update.
class Watch final : public Behaviour {
    OB_COMPONENT(Watch)
public:
    Watch() = default;
    Watch(const Watch& other) = default;

    Ref<Tavik_CarControllerV3> car;
    Ref<Tavik_Recorder> recorder;

    // ---- running ----
    enum class Phase { BeforeCapture, Capturing, Saved, Replaying, Done };
    Phase phase = Phase::BeforeCapture;
    // Held here as well as by the recorder, so the data stays alive for the whole comparison.
    std::shared_ptr<Tavik_ReplayData> recording;
    Grounds saved; // the car's live marks when the capture was saved
    // Skid samples in the car's track, refreshed at each checked frame. While it is zero, both of
    // the pass figures are false.
    int32_t samples = 0;
    int32_t framesChecked = 0;
    // Starts true and can only turn false, so a single bad frame is enough; Figures also asks for
    // at least one checked frame.
    bool replayed = true;
    bool committed = false;

    void LateUpdate() override {
        Tavik_CarControllerV3* live = car.Get();
        Tavik_Recorder* watched = recorder.Get();
        if (live == nullptr || watched == nullptr) {
            return;
        }
        switch (phase) {
        case Phase::BeforeCapture:
            if (watched->mode == Mode::Record) {
                phase = Phase::Capturing;
            }
            break;
        case Phase::Capturing:
            // Leaving record mode is not enough: the phase waits until a recording exists, because
            // its data is read on the next line.
            if (watched->mode != Mode::Record && watched->HasRecording()) {
                recording = watched->recorded->data;
                saved = LiveMarks(*live);
                phase = Phase::Saved;
            }
            break;
        case Phase::Saved:
            // CheckFrame takes the first player, so the list must not be empty. The frame that
            // starts this phase is checked too.
            if (watched->mode == Mode::Play && !watched->players.empty()) {
                phase = Phase::Replaying;
                CheckFrame(*watched, *live);
            }
            break;
        case Phase::Replaying:
            if (watched->mode == Mode::Play && !watched->players.empty()) {
                CheckFrame(*watched, *live);
            } else {
                // Runs once, on the first late update that finds the replay over.
                CheckHandback(*live);
                phase = Phase::Done;
            }
            break;
        case Phase::Done:
            break;
        }
    }

private:
    // Finds the track by the identity of its car. The pointer belongs to the recording; null means
    // there is no recording or no track for this car.
    const Tavik_ReplayData::Vehicle* Track(const Tavik_CarControllerV3& live) const {
        if (recording == nullptr) {
            return nullptr;
        }
        for (const auto& track : recording->Vehicles) {
            if (track->Car.Get() == &live) {
                return track.get();
            }
        }
        return nullptr;
    }

    // What the recording holds up to `time`: nothing before the first car sample, then the marks
    // behind the car at the start and every mark recorded since, each where the wheel laid it.
    Grounds Recorded(const Tavik_ReplayData::Vehicle& track, float time) const {
        Grounds expected;
        if (track.Frames.Count() == 0 || time < track.Frames.Item(0).Time) {
            return expected;
        }
        for (const auto& surface : track.InitialSkidmarks) {
            // The marks from the start go in first and later samples are appended, because
            // CheckFrame compares in order and may keep only the tail.
            std::vector<Section>& sections = expected[{surface.Manager.Get(), surface.Ground}];
            sections.insert(sections.end(), surface.Sections.begin(), surface.Sections.end());
        }
        // Stops at the first sample later than `time`, which relies on samples being stored in
        // time order. With samples at 0.1, 0.2 and 0.4 s and a time of 0.3, the first two are
        // used.
        for (int32_t i = 0; i < track.Skidmarks.Count() && track.Skidmarks.Item(i).Time <= time; ++i) {
            const Tavik_ReplaySkidmarks::Sample& mark = track.Skidmarks.Item(i);
            const Tavik_SkidmarksManager* manager = mark.Manager.Get();
            const Tavik_Skidmarks* layer =
                manager != nullptr && mark.Ground >= 0 && static_cast<size_t>(mark.Ground) < manager->skidmarks.size()
                    ? manager->skidmarks[static_cast<size_t>(mark.Ground)].Get()
                    : nullptr;
            // A sample with ResetTo set adds no section, nor does one whose layer cannot be found.
            if (layer == nullptr || mark.ResetTo != nullptr) {
                continue;
            }
            Section section;
            // Lifts the mark along the surface normal: a point at height 0 with an upward normal
            // and an offset of 0.02 ends at 0.02. The result is later compared for exact equality,
            // so the arithmetic matters down to rounding.
            section.Position = mark.Position + mark.Normal * layer->groundOffset;
            section.Wheel = mark.Wheel;
            expected[{manager, mark.Ground}].push_back(section);
        }
        return expected;
    }

    void CheckFrame(Tavik_Recorder& watched, const Tavik_CarControllerV3& live) {
        const Tavik_ReplayData::VehiclePlayer& player = *watched.players.front();
        const Tavik_ReplaySkidmarks* replay = player.Skidmarks();
        const Tavik_ReplayData::Vehicle* track = Track(live);
        // Nothing to compare counts as a failure and is not added to framesChecked.
        if (replay == nullptr || track == nullptr) {
            replayed = false;
            return;
        }
        samples = track->Skidmarks.Count();
        ++framesChecked;
        const Grounds expected = Recorded(*track, watched.playbackTime);
        // The loop over expected grounds cannot notice marks on a ground that should have none;
        // comparing the number of marked layers does.
        size_t layersWithMarks = 0;
        for (Tavik_Skidmarks* layer : replay->Layers()) {
            layersWithMarks += layer->CaptureSections(nullptr).empty() ? 0 : 1;
        }
        bool same = layersWithMarks == expected.size();
        for (const auto& [key, sections] : expected) {
            const Tavik_Skidmarks* layer = replay->FindLayer(key.first, key.second);
            const std::vector<Section> shown =
                layer != nullptr ? layer->CaptureSections(nullptr) : std::vector<Section>{};
            // A ring that came round keeps only its newest sections.
            const size_t kept = std::min(sections.size(), layer != nullptr ? size_t(layer->maxMarks) : size_t(0));
            // With 600 expected sections and maxMarks of 512, the comparison starts at index 88
            // and covers the last 512.
            same = same && shown.size() == kept &&
                   std::equal(shown.begin(), shown.end(), sections.end() - static_cast<std::ptrdiff_t>(kept),
                              [](const Section& a, const Section& b) {
                                  // Recorded fills in only position and wheel for the sampled
                                  // marks, so the other fields cannot be compared here.
                                  return a.Position == b.Position && a.Wheel.Get() == b.Wheel.Get();
                              });
        }
        // The car's live marks must be hidden at the same time, or they would show together with
        // the replayed ones.
        replayed = replayed && same && MarksHidden(live);
    }

    void CheckHandback(const Tavik_CarControllerV3& live) {
        bool trailsBroken = true;
        for (const Ref<Tavik_WheelCollider>& wheel : live.allWheelColliders) {
            // Both fields must be -1 on each wheel, and a missing wheel fails the check.
            trailsBroken = trailsBroken && wheel && wheel->lastSkidmark == -1 && wheel->lastSkidGround == -1;
        }
        // An empty snapshot fails, since finding no marks both before and after would prove
        // nothing.
        committed = !live.ReplayActive() && !saved.empty() && SameGrounds(LiveMarks(live), saved) &&
                    !MarksHidden(live) && trailsBroken;
    }
};

// The watch gets a game object of its own. Its references are set after the component is added,
// which is why LateUpdate tests them.
Watch& Start(CrashRecording& stage) {
    auto* watch = GameObject::Create("Skidmark watch")->AddComponent<Watch>();
    watch->car = stage.crashing;
    watch->recorder = stage.recorder;
    return *watch;
}

// Can be read at any time; before the replay has run, the pass figures are false.
nlohmann::json Figures(const Watch& watch) {
    const bool marks = watch.samples > 0;
    return nlohmann::json{
        {"skidmarks_replayed", marks && watch.framesChecked > 0 && watch.replayed},
        {"skidmarks_committed", marks && watch.committed},
        {"skidmark_samples", watch.samples},
        {"skidmark_frames_checked", watch.framesChecked},
    };
}

} // namespace ob::app::ReplayScenarioSkidmarks
