/*
 * Checks which tracks a recording builds for a car and what becomes of them later: parts,
 * renderers, lights, colliders, wheels and occupants. AddVehicle builds the tracks from the car as
 * it stands, so tests arrange objects, lists and players first and call Record afterwards.
 * Renderers that turn up later come in through RefreshReplayVisuals followed by DiscoverVisuals,
 * or through AddVisual directly. Later tests cover a car that is itself being replayed and a car
 * destroyed while two recordings capture it. Byte counts and retained objects are compared
 * throughout, to show that each track owns and gives back exactly its share.
 */
#include "RecordedCarFixture.h"

#include "damage/Tavik_DetachablePart.h"
#include "platform/core/Behaviour.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayOccupant.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Vehicle = Tavik_ReplayData::Vehicle;

// A seated occupant as the store sees one; its seat names the car.
class Occupant : public ob::Component, public IReplayOccupant {
    OB_COMPONENT(Occupant)
    Occupant() = default;
    Occupant(const Occupant& other) = default;
    ob::Ref<ob::Component> seatCar;
    // The one link from an occupant to its car when the occupant does not hang below it.
    ob::Component* GetSeatCar() const override { return seatCar.Get(); }
};

// With a parent the occupant hangs below the car; without one it is a root object, tied to the car
// by its seat alone. Both ways are needed, as the store finds them by different routes.
ob::GameObject* MakeOccupant(const std::string& name, ob::Component* seatCar, ob::Transform* parent = nullptr) {
    ob::GameObject* root = parent != nullptr ? ob::GameObject::Create(name, parent) : ob::GameObject::Create(name);
    ob::GameObject::Create("skin", root->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
    root->AddComponent<Occupant>()->seatCar = seatCar;
    return root;
}

// A drawable child: a mesh renderer with its filter.
ob::MeshRenderer* MakeRenderer(const std::string& name, ob::Transform* parent) {
    ob::GameObject* object = ob::GameObject::Create(name, parent);
    // The filter is what makes the renderer worth a track; the tests that need one without a
    // filter build it by hand.
    object->AddComponent<ob::MeshFilter>()->SetSharedMesh(replay_test::MakeMesh(name));
    return object->AddComponent<ob::MeshRenderer>();
}

// The recording comes back with one reference held by the caller, who ends it with Release. The
// tracks are already built on return, so anything they should see must exist before this call.
std::shared_ptr<Tavik_ReplayData> Record(replay_test::TestRecorder* recorder) {
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(recorder);
    return data;
}

// Compares by identity and returns null when the renderer has no track. The track keeps ownership
// of the result.
const Tavik_ReplayData::Visual* FindVisual(const Vehicle& track, const ob::Renderer* renderer) {
    for (const auto& visual : track.Visuals) {
        if (visual->Source == renderer) {
            return visual.get();
        }
    }
    return nullptr;
}

// Keeps the order of the part tracks, so comparing with a list checks order and duplicates as well
// as content.
std::vector<Tavik_DetachablePart*> SourcesOf(const Vehicle& track) {
    std::vector<Tavik_DetachablePart*> sources;
    for (const auto& part : track.Parts) {
        sources.push_back(part->Source.Get());
    }
    return sources;
}

// Spawns no car of its own, since many tests must change the car before it is recorded.
class VehicleTrackTest : public RecordedCarFixture {};

// The damage's part list is the car's list; with the damage off the car has none and its parts are
// every part below it, inactive ones too; an emptied list gives no part tracks.
TEST_F(VehicleTrackTest, PartTracksComeFromTheCarsListElseFromItsChildren) {
    enum class Setup { List, ShortList, EmptyList, DamageOff };
    for (Setup setup : {Setup::List, Setup::ShortList, Setup::EmptyList, Setup::DamageOff}) {
        SCOPED_TRACE(static_cast<int>(setup));
        // Cars of earlier rounds stay in the world, so each stands 6 units further along: x is 0,
        // 6, 12 and 18.
        RecordedCar rig = SpawnSedan(ob::Vector3(6.0f * static_cast<float>(setup), 0.0f, 0.0f));
        // Gathered with inactive objects included and before any setup changes the car, so the
        // part switched off below is still in this list.
        std::vector<Tavik_DetachablePart*> children =
            rig.car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true);
        ASSERT_GE(children.size(), 3u);
        std::vector<Tavik_DetachablePart*> expected;
        for (const auto& part : rig.damage->detachableParts) {
            expected.push_back(part.Get());
        }
        switch (setup) {
        case Setup::List:
            break;
        case Setup::ShortList:
            // The car still has all its parts as children here; a track list of two shows that the
            // damage's list decides, not the hierarchy.
            rig.damage->detachableParts.resize(2);
            expected.resize(2);
            break;
        case Setup::EmptyList:
            rig.damage->detachableParts.clear();
            expected.clear();
            break;
        case Setup::DamageOff:
            // An inactive part still counts.
            children.back()->GetGameObject()->SetActive(false);
            // The damage's list stays filled, so the parts must be taken from the children because
            // of this switch and not for want of a list.
            rig.car->useDamage = false;
            expected = children;
            break;
        }
        auto data = Record(rig.recorder);
        const Vehicle& track = *data->Vehicles.at(0);
        EXPECT_EQ(SourcesOf(track), expected);
        for (const auto& part : track.Parts) {
            ob::GameObject* settings = part->Template.Get();
            ASSERT_NE(settings, nullptr);
            EXPECT_EQ(settings->GetName(), "Recorded joint settings");
            // An inactive template keeps its joint settings without taking part in the scene.
            EXPECT_FALSE(settings->ActiveSelf());
            EXPECT_TRUE(track.Storage.Resources.contains(Tavik_ReplayData::Resource(ob::Ref<ob::GameObject>(settings))))
                << "the track owns its templates";
            EXPECT_TRUE(Tavik_ReplayData::IsRetained(part->Source->GetGameObject()));
        }
        // Equal totals mean the templates, though listed among the track's resources, add no bytes
        // of their own.
        EXPECT_EQ(data->MemoryBytes(), track.Storage.ManagedBytes) << "templates book nothing, nothing else is owned";
        data->Release();
    }
}

// A renderer reached twice (below the car and from a part's loose meshes) has one track; its object
// one debris track. A mesh renderer without a filter never gets a track, not even once it has one.
TEST_F(VehicleTrackTest, EveryRendererHasOneTrackAndAFilterlessOneNever) {
    RecordedCar rig = SpawnSedan();
    Tavik_DetachablePart* hood = nullptr;
    for (const auto& part : rig.damage->detachableParts) {
        if (part->GetGameObject()->GetName() == "Hood") {
            hood = part.Get();
        }
    }
    ASSERT_NE(hood, nullptr);
    ob::MeshRenderer* vent = MakeRenderer("vent", hood->GetTransform());
    ob::MeshRenderer* grille = MakeRenderer("grille", hood->GetTransform());
    // The vent is listed twice, and vent and grille are also found below the car, so both routes
    // to a double track are tried. The last entry sits on a detachable part, which has its own
    // track and so needs no debris track.
    hood->otherMeshs.MeshList = {
        vent, grille, vent,
        rig.damage->detachableParts[0]->GetGameObject()->GetComponentInChildren<ob::Renderer>(true)};
    // Must exist before recording: the later checks are about a renderer that was already looked
    // at and turned down.
    ob::GameObject* bare = ob::GameObject::Create("bare", rig.car->GetTransform());
    ob::MeshRenderer* filterless = bare->AddComponent<ob::MeshRenderer>();
    ob::Light* lamp = ob::GameObject::Create("lamp", rig.car->GetTransform())->AddComponent<ob::Light>();

    auto data = Record(rig.recorder);
    Vehicle& track = *data->Vehicles.at(0);
    std::set<const ob::Renderer*> sources;
    for (const auto& visual : track.Visuals) {
        // The insert reports false for a renderer seen before, so a second track for the same
        // source fails here by name.
        EXPECT_TRUE(sources.insert(visual->Source.Get()).second) << visual->Source->GetGameObject()->GetName();
    }
    // Works in both directions: each mesh renderer with a filter must have a track, and each one
    // without must have none.
    for (ob::MeshRenderer* renderer : rig.car->GetGameObject()->GetComponentsInChildren<ob::MeshRenderer>(true)) {
        bool drawable = renderer->GetGameObject()->GetComponent<ob::MeshFilter>() != nullptr;
        EXPECT_EQ(sources.contains(renderer), drawable) << renderer->GetGameObject()->GetName();
    }
    std::vector<const ob::GameObject*> debris;
    for (const auto& piece : track.DebrisBodies) {
        debris.push_back(piece->Source.Get());
    }
    EXPECT_EQ(debris, (std::vector<const ob::GameObject*>{vent->GetGameObject(), grille->GetGameObject()}))
        << "one per loose mesh, none for a mesh that is a part of its own";
    std::set<const ob::Light*> lights;
    for (const auto& light : track.Lights) {
        EXPECT_TRUE(lights.insert(light->Source.Get()).second) << "one track a light";
    }
    EXPECT_TRUE(lights.contains(lamp));
    EXPECT_EQ(lights.size(), rig.car->GetGameObject()->GetComponentsInChildren<ob::Light>(true).size())
        << "every light of the car, its own lamps included";
    EXPECT_FALSE(track.Colliders.empty());
    EXPECT_EQ(track.HierarchyRevision(), rig.car->ReplayVisualRevision);

    const size_t tracks = track.Visuals.size();
    // Null is the answer for a renderer that already has a track; no second one is made.
    EXPECT_EQ(track.AddVisual(vent, vent), nullptr);
    bare->AddComponent<ob::MeshFilter>()->SetSharedMesh(replay_test::MakeMesh("bare"));
    // The filter is there by now, but the refusal from the time of recording still holds.
    EXPECT_EQ(track.AddVisual(filterless, filterless), nullptr);
    // The same pair of calls that brings in a new renderer in the next test; here it must find
    // nothing to add.
    rig.car->RefreshReplayVisuals();
    track.DiscoverVisuals();
    EXPECT_EQ(track.Visuals.size(), tracks);
    EXPECT_EQ(FindVisual(track, filterless), nullptr);
    data->Release();
}

// A renderer that appears after ten samples starts with ten empty samples, stored as one run in the
// first chunk of 8 and booked at once; one made before the first sample books nothing yet.
TEST_F(VehicleTrackTest, ARendererArrivingLateIsPaddedAsOneRun) {
    RecordedCar rig = SpawnSedan();
    auto data = Record(rig.recorder);
    Vehicle& track = *data->Vehicles.at(0);
    const int64_t early = track.Storage.ManagedBytes;
    ob::MeshRenderer* elsewhere = MakeRenderer("elsewhere", nullptr);
    // The second argument is the renderer whose look is copied. A refusal for lack of it is not
    // remembered, as the last check of this test shows.
    EXPECT_EQ(track.AddVisual(elsewhere, nullptr), nullptr) << "no template, no track";
    ob::MeshRenderer* earlyRenderer = MakeRenderer("early", rig.car->GetTransform());
    Tavik_ReplayData::Visual* before = track.AddVisual(earlyRenderer, earlyRenderer);
    ASSERT_NE(before, nullptr);
    // Storage for samples is not reserved until there is a sample to keep, so a track made at the
    // start costs nothing.
    EXPECT_EQ(before->Frames.Capacity(), 0);
    EXPECT_EQ(track.Storage.ManagedBytes, early);

    // Ten samples at 0 to 0.135, more than one chunk of 8, so padding stored sample by sample
    // would need a second chunk.
    for (int i = 0; i < 10; ++i) {
        data->Capture(0.015f * static_cast<float>(i));
    }
    ob::MeshRenderer* late = MakeRenderer("late", rig.car->GetTransform());
    // Read after the ten samples and just before the discovery, so the difference is the cost of
    // the late track alone.
    const int64_t booked = data->MemoryBytes();
    rig.car->RefreshReplayVisuals();
    track.DiscoverVisuals();
    const Tavik_ReplayData::Visual* visual = FindVisual(track, late);
    ASSERT_NE(visual, nullptr);
    // The late track must count as many samples as the others, so that one index means the same
    // moment in all of them. The ten empty ones are a single stored entry: count 10, stored 1,
    // capacity 8.
    EXPECT_EQ(visual->Frames.Count(), 10);
    EXPECT_EQ(visual->Frames.StoredCount(), 1);
    EXPECT_EQ(visual->Frames.Capacity(), 8);
    EXPECT_EQ(data->MemoryBytes() - booked, 1472);
    // Index 9 lies beyond the one stored entry and is answered from the run, as a sample in which
    // the renderer is not shown.
    EXPECT_FALSE(visual->Frames.Item(9).Active);
    EXPECT_TRUE(Tavik_ReplayData::IsRetained(late->GetGameObject()));
    EXPECT_NE(track.AddVisual(elsewhere, elsewhere), nullptr) << "offered without a template, it was not known yet";
    data->Release();
}

// A renderer on a wheel's loose copy belongs to that copy first, though the copy hangs below the
// wheel model; the model's own renderers belong to the wheel.
TEST_F(VehicleTrackTest, WheelRenderersBindToTheLooseCopyFirst) {
    RecordedCar rig = SpawnSedan();
    auto data = Record(rig.recorder);
    const Vehicle& track = *data->Vehicles.at(0);
    // The loop pairs tracks and wheels by index, so the counts must agree before it starts.
    ASSERT_EQ(track.Wheels.size(), rig.car->allWheelColliders.size());
    ASSERT_EQ(track.Wheels.size(), 4u);
    int onCopies = 0;
    int onModels = 0;
    for (size_t i = 0; i < track.Wheels.size(); ++i) {
        Tavik_WheelCollider* wheel = track.Wheels[i]->Source.Get();
        ob::GameObject* copy = wheel->clonedWheel.Get();
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->GetTransform()->IsChildOf(wheel->wheelModel.Get())) << "the copy hangs below the model";
        EXPECT_TRUE(Tavik_ReplayData::IsRetained(copy));
        // The copy hangs below the model, so this walk returns the renderers of both, and the
        // parent test inside sorts them.
        for (ob::Renderer* renderer : wheel->wheelModel->GetGameObject()->GetComponentsInChildren<ob::Renderer>(true)) {
            const Tavik_ReplayData::Visual* visual = FindVisual(track, renderer);
            ASSERT_NE(visual, nullptr) << renderer->GetGameObject()->GetName();
            if (renderer->GetTransform()->IsChildOf(copy->GetTransform())) {
                // The two indices exclude each other: the one that applies holds the wheel's index
                // and the other is -1.
                EXPECT_EQ(visual->DebrisWheelIndex, static_cast<int32_t>(i));
                EXPECT_EQ(visual->WheelIndex, -1);
                ++onCopies;
            } else {
                EXPECT_EQ(visual->WheelIndex, static_cast<int32_t>(i));
                EXPECT_EQ(visual->DebrisWheelIndex, -1);
                ++onModels;
            }
        }
    }
    // One for each of the four wheels at the least; without this the loop could pass having met no
    // renderers on one side.
    EXPECT_GE(onCopies, 4);
    EXPECT_GE(onModels, 4);
    // The opposite direction: a renderer outside the model of wheel 0 must not carry index 0,
    // which would also catch an index left at zero instead of -1.
    for (const auto& visual : track.Visuals) {
        if (!visual->Source->GetTransform()->IsChildOf(rig.car->allWheelColliders[0]->wheelModel.Get()) &&
            visual->WheelIndex == 0) {
            ADD_FAILURE() << visual->Source->GetGameObject()->GetName() << " is not on wheel 0";
        }
    }
    data->Release();
}

// The car's own occupants and the occupants seated in it from elsewhere become mannequin tracks,
// their renderers and colliders none of the car's; an occupant of another car is not taken.
TEST_F(VehicleTrackTest, OccupantsOfTheCarBecomeMannequinTracks) {
    RecordedCar rig = SpawnSedan();
    RecordedCar other = SpawnSedan(ob::Vector3(6.0f, 0.0f, 0.0f));
    ob::GameObject* inside = MakeOccupant("driver", rig.car, rig.car->GetTransform());
    // The hat and the box give the driver a renderer, a body and a collider below the car, which
    // the car's own tracks would pick up if the occupant were not left out.
    MakeRenderer("driver's hat", inside->GetTransform())->GetGameObject()->AddComponent<ob::Rigidbody>();
    ob::GameObject::Create("hat box", inside->GetTransform())->AddComponent<ob::BoxCollider>();
    ob::GameObject* passenger = MakeOccupant("passenger", rig.car);
    ob::GameObject* stranger = MakeOccupant("stranger", other.car);
    // Only the two outside the car join the seat list. The driver has to be found through the
    // car's hierarchy.
    for (ob::GameObject* seated : {passenger, stranger}) {
        Tavik_ReplayMannequin::JoinSeats(*seated->GetComponent<Occupant>());
    }

    auto data = Record(rig.recorder);
    std::vector<const ob::GameObject*> tracked;
    for (const auto& mannequin : data->Mannequins) {
        tracked.push_back(mannequin->Source.Get());
    }
    // Order counts: the occupant below the car comes first, then the one known by its seat. The
    // stranger joined too, but its seat names the other car.
    EXPECT_EQ(tracked, (std::vector<const ob::GameObject*>{inside, passenger}));
    const Vehicle& track = *data->Vehicles.at(0);
    for (const auto& visual : track.Visuals) {
        EXPECT_FALSE(visual->Source->GetTransform()->IsChildOf(inside->GetTransform()));
    }
    for (const auto& collider : track.Colliders) {
        EXPECT_FALSE(collider->Source->GetTransform()->IsChildOf(inside->GetTransform()));
    }

    Tavik_ReplayMannequin::LeaveSeats(*passenger->GetComponent<Occupant>());
    // The stranger is the one left; the driver never joined, so its mannequin track did not put it
    // in the list.
    EXPECT_EQ(Tavik_ReplayMannequin::SeatedOccupants().size(), 1u);
    data->Release();
}

// While the car is being replayed, the replay's renderers that the live car lacks become tracks
// shown like their proxies, the parts take their settings from the replay's templates, and the
// played recording is kept alive by the one that captures it.
TEST_F(VehicleTrackTest, AReplayedCarRecordsWhatTheReplayShows) {
    RecordedCar rig = SpawnSedan();
    replay_test::StoreFixture::CarRig ghost{nullptr, nullptr};
    // The recording to be played comes from a bare car with a single renderer, so exactly one
    // visual has to find its way into the new recording.
    ob::GameObject* ghostCar = ob::GameObject::Create("ghost");
    ghost.car = ghostCar->AddComponent<replay_test::TestCar>();
    ghost.recorder = ob::GameObject::Create("ghost recorder")->AddComponent<replay_test::TestRecorder>();
    ghost.recorder->car = ghost.car;
    ob::MeshRenderer* trailer = MakeRenderer("trailer", ghostCar->GetTransform());
    auto played = Record(ghost.recorder);
    played->Capture(0.0f);
    played->Seal();
    ASSERT_EQ(played->Vehicles[0]->Visuals.size(), 1u);

    FakePlayer player;
    player.recording = played;
    player.track = played->Vehicles[0];
    ob::MeshRenderer* proxy = MakeRenderer("trailer proxy", nullptr);
    // A layer set on the proxy alone, so finding it in the new track shows that the look came from
    // the proxy and not from the trailer.
    proxy->GetGameObject()->SetLayer(7);
    player.renderers = {proxy};
    Tavik_DetachablePart* hood = rig.damage->detachableParts.at(0).Get();
    ob::GameObject* recordedSettings = ob::GameObject::Create("recorded settings");
    recordedSettings->AddComponent<ob::Rigidbody>()->SetMass(42.0f);
    // Given for the first part only, so the second part shows what happens without a template from
    // the replay.
    player.templates[hood] = recordedSettings;
    // Set before Record, because the player is consulted while the tracks are built.
    rig.recorder->player = &player;

    auto data = Record(rig.recorder);
    const Vehicle& track = *data->Vehicles.at(0);
    // The track is looked up by the renderer of the played recording; the proxy lends its look but
    // is not the source.
    const Tavik_ReplayData::Visual* shown = FindVisual(track, trailer);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Layer, 7) << "shown like the proxy";
    ASSERT_EQ(track.Parts.at(0)->Source.Get(), hood);
    ob::Rigidbody* body = track.Parts[0]->Template->GetComponent<ob::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->GetMass(), 42.0f) << "settings of the replay's template";
    EXPECT_NE(track.Parts[1]->Template->GetComponent<ob::Rigidbody>()->GetMass(), 42.0f);
    EXPECT_EQ(data->GetDiagnostics().NativeMaterialBytes, 0) << "building the tracks copies no material";

    data->Capture(0.0f);
    // One reference is the test's own, the other is held by the new recording, whose sample points
    // into the played one.
    EXPECT_EQ(played->References(), 2) << "the capture points at the played recording";
    rig.recorder->player = nullptr;
    data->Release();
    // Releasing the capturing recording gives its hold back and leaves the test's reference, which
    // the next line ends.
    EXPECT_EQ(played->References(), 1);
    played->Release();
}

// Samples the recording each physics step, as the recorder does.
class Sampler : public ob::Behaviour {
    OB_COMPONENT(Sampler)
    Sampler() = default;
    Sampler(const Sampler& other) = default;
    std::shared_ptr<Tavik_ReplayData> data;
    // Captures at the recording's current clock time, so each engine tick of the crash test adds
    // samples without a call from the test.
    void FixedUpdate() override { data->Capture(RecordedCarFixture::Now(*data)); }
};

// A car destroyed while a recording captures it leaves the recording whole: its track, copies,
// templates, leases and bookings go, the other car's stay.
TEST_F(VehicleTrackTest, ACarDestroyedMidCaptureLeavesNothingBooked) {
    // Connects the car's side to the store: the hook passes a car that goes away to ForgetVehicle,
    // which drops it from the recordings that hold it.
    Tavik_ReplayHooks::ForgetVehicle() = [](Tavik_CarControllerV3& car) { Tavik_ReplayData::ForgetVehicle(&car); };
    // The total covers all recordings at once, so it is read before any is made here and later
    // figures are taken relative to it.
    const int64_t baseline = Tavik_ReplayData::TotalTrackedMemoryBytes();
    // A bare car without damage. It records no deformation or mesh copy, so once the crasher is
    // gone these counts must be exactly 0.
    replay_test::StoreFixture::CarRig bystander{nullptr, nullptr};
    bystander.car = ob::GameObject::Create("bystander")->AddComponent<replay_test::TestCar>();
    bystander.recorder = ob::GameObject::Create("bystander recorder")->AddComponent<replay_test::TestRecorder>();
    bystander.recorder->car = bystander.car;
    RecordedCar rig;
    rig.car =
        CarTemplates::Spawn("Sedan", world.wallFace - ob::Vector3(0.0f, 0.0f, 4.0f) + ob::Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(rig.car, nullptr);
    rig.damage = rig.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
    rig.recorder = ob::GameObject::Create("crasher recorder")->AddComponent<replay_test::TestRecorder>();
    rig.recorder->car = rig.car;
    engine.Tick(Step);

    auto data = Tavik_ReplayData::Create();
    // The order matters: the bystander gets index 0 and the crasher index 1, while in the second
    // recording the crasher is the first and only car.
    data->AddVehicle(bystander.recorder);
    data->AddVehicle(rig.recorder);
    ob::GameObject::Create("sampler")->AddComponent<Sampler>()->data = data;
    // A second recording of the crasher alone.
    auto solo = Tavik_ReplayData::Create();
    solo->AddVehicle(rig.recorder);
    ob::GameObject::Create("solo sampler")->AddComponent<Sampler>()->data = solo;
    rig.car->rigid->SetVelocity({0.0f, 0.0f, 15.0f});
    // Drives until the first damage, at most 100 ticks; the check after the loop fails if the wall
    // was not reached.
    for (int i = 0; i < 100 && rig.car->allDamage == 0.0f; ++i) {
        engine.Tick(Step);
    }
    ASSERT_GT(rig.car->allDamage, 0.0f);
    // Good until the car is destroyed; the track goes with it, so what is needed later is copied
    // into the two lists below.
    const Vehicle& crasher = *data->Vehicles.at(1);
    ASSERT_GT(data->GetDiagnostics().DeformationOperations, 0) << "the crash was recorded";
    ASSERT_GT(data->GetDiagnostics().MeshSnapshots, 0);
    // References to the objects themselves, which turn false once the object is destroyed and so
    // can be checked after the track is gone.
    std::vector<ob::Ref<ob::GameObject>> templates;
    std::vector<ob::Ref<ob::GameObject>> leased;
    for (const auto& part : crasher.Parts) {
        templates.emplace_back(part->Template);
        leased.emplace_back(part->Source->GetGameObject());
    }
    ASSERT_FALSE(templates.empty());

    // Both recordings must hold something of the crash, or finding them empty afterwards would
    // prove nothing.
    ASSERT_GT(solo->GetDiagnostics().DeformationOperations, 0);
    ASSERT_TRUE(solo->HasFrames());

    ob::Destroy(rig.car->GetGameObject());
    // The tick lets the destruction run through before the recordings are checked; both samplers
    // are still active during it.
    engine.Tick(Step);
    EXPECT_TRUE(solo->Vehicles.empty());
    EXPECT_TRUE(solo->PrimaryVehicleRemoved());
    // Its samples went with its only car, so the recording has no frames left although it was not
    // released.
    EXPECT_FALSE(solo->HasFrames());
    EXPECT_EQ(solo->MemoryBytes(), 0) << "the crasher was all it held";
    EXPECT_EQ(solo->GetDiagnostics().RetainedObjects, 0);
    ASSERT_EQ(data->Vehicles.size(), 1u);
    // The remaining car is identified by its component, since a count of one would not tell which
    // of the two was removed.
    EXPECT_EQ(data->Vehicles[0]->Car, ob::Ref<ob::Component>(bystander.car));
    // Two recordings held the car, yet its recorder has a single entry for it.
    EXPECT_EQ(rig.recorder->forgotten.size(), 1u);
    const Tavik_ReplayData::Diagnostics left = data->GetDiagnostics();
    EXPECT_EQ(left.DeformationOperations, 0);
    EXPECT_EQ(left.DeformationBytes, 0);
    EXPECT_EQ(left.MeshSnapshots, 0);
    EXPECT_EQ(left.NativeMeshBytes, 0);
    EXPECT_EQ(left.RetainedObjects, 0);
    EXPECT_EQ(data->MemoryBytes(), data->Vehicles[0]->Storage.ManagedBytes) << "only the bystander's samples";
    // The emptied recording adds nothing to the total, so all that is left above the starting
    // value belongs to the bystander.
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes() - baseline, data->MemoryBytes());
    for (const auto& object : leased) {
        EXPECT_FALSE(Tavik_ReplayData::IsRetained(object.Get()));
    }
    // The templates are separate objects and are checked one tick later than the tracks that owned
    // them.
    engine.Tick(Step);
    for (const auto& settings : templates) {
        EXPECT_FALSE(settings) << "templates go with the car";
    }
    // Counted before another tick, to show that the sampler still adds frames for the bystander
    // after the removal.
    const int32_t frames = data->Vehicles[0]->Frames.Count();
    engine.Tick(Step);
    EXPECT_GT(data->Vehicles[0]->Frames.Count(), frames) << "the recording goes on";
    data->Release();
    solo->Release();
    // With both recordings released the total is back where it began, so the early removal of the
    // car was not booked off twice or left out.
    EXPECT_EQ(Tavik_ReplayData::TotalTrackedMemoryBytes(), baseline);
}

} // namespace
