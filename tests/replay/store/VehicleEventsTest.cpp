/*
 * Checks how a recording takes in what a car emits between samples: sounds, sparks, skidmarks,
 * dents and replaced meshes. A test attaches the car's recorder to a recording with AddVehicle,
 * then fires the car's own signals by hand or drives a car into a wall. What arrived is read back
 * from the car's track, and the bytes booked for it from the recording and the track. Event times
 * are counted from the start of the recording, so a replayed event can lie below 0. Every
 * recording is given back with Release at the end of its test or case.
 */
#include "RecordedCarFixture.h"

#include "platform/audio/AudioClip.h"
#include "platform/render/Mesh.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/ReplayResourceMeasure.h"
#include "replay/store/Tavik_ReplayGeometry.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <map>
#include <string>
#include <vector>

namespace {

using Vehicle = Tavik_ReplayData::Vehicle;

// Gives each test a fresh sedan with its recorder and damage. The tests create the recordings
// themselves, because the moment of AddVehicle decides what is seen.
class VehicleEventsTest : public RecordedCarFixture {
protected:
    void SetUp() override {
        RecordedCarFixture::SetUp();
        rig = SpawnSedan();
    }
    // Advances the engine by whole physics steps; ten of them move a recording's clock by 0.15, so
    // one is 0.015.
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
    }
    RecordedCar rig;
};

// Crash sounds, sparks and skidmarks from the clock are never stamped before the latest sample;
// those a replay emits keep their replayed place, before it and before 0 too. Each books its list
// growth (and a spark its seeds).
TEST_F(VehicleEventsTest, EventsAreStampedByTheirSourceAndBooked) {
    enum class Kind { CrashSound, Spark, Skidmark };
    struct Case {
        const char* name;
        Kind kind;
        bool replayed;
        // True puts the latest sample at 1.0, ahead of the clock at 0.15; false puts it at 0.05,
        // behind the clock.
        bool beforeLatest;
        // Expected recording time: the latest sample, the clock, or a fixed replayed time.
        enum { Latest, Clock, Replayed } time;
        // Counts where the expected time is Replayed; the other rows leave it at 0. It is relative
        // to the start of the recording.
        float replayedTime;
        // Expected flags of the stored event. Skidmark rows hold false for both, since no flag is
        // read back from a skidmark.
        bool sampled;
        bool exclusive;
        int64_t bytes;
    };
    // The bytes are those of a first event in an empty track. A live spark costs 4 * 72 = 288 for
    // the list and 3 * 4 + 24 = 36 for its three seeds, 324 in all; a replayed one carries no
    // seeds and stays at 288. A skidmark costs a whole block, 10240 bytes for 128 samples.
    const std::vector<Case> cases = {
        {"sound after the latest sample", Kind::CrashSound, false, false, Case::Clock, 0, false, false, 96},
        {"sound before the latest sample", Kind::CrashSound, false, true, Case::Latest, 0, false, false, 96},
        {"sound a replay plays", Kind::CrashSound, true, false, Case::Replayed, 0.15f - 0.75f, true, true, 96},
        {"sound a replay plays, earlier than the latest sample", Kind::CrashSound, true, true, Case::Replayed,
         0.15f - 0.75f, true, true, 96},
        {"spark after the latest sample", Kind::Spark, false, false, Case::Clock, 0, false, false, 4 * 72 + 3 * 4 + 24},
        {"spark before the latest sample", Kind::Spark, false, true, Case::Latest, 0, false, false, 4 * 72 + 36},
        {"spark a replay shows", Kind::Spark, true, false, Case::Replayed, -0.25f, true, true, 4 * 72},
        {"spark a replay shows, earlier than the latest sample", Kind::Spark, true, true, Case::Replayed, -0.25f, true,
         false, 4 * 72},
        {"skidmark after the latest sample", Kind::Skidmark, false, false, Case::Clock, 0, false, false, 10240},
        {"skidmark before the latest sample", Kind::Skidmark, false, true, Case::Latest, 0, false, false, 10240},
    };
    auto clip = std::make_shared<ob::AudioClip>("crash", std::vector<float>(16, 0.0f), 1, 8000);
    Tavik_WheelCollider* wheel = rig.car->allWheelColliders.at(0).Get();
    // Each case records the same car into a new recording, so its lists start empty and the first
    // growth is what gets measured.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto data = Tavik_ReplayData::Create();
        data->AddVehicle(rig.recorder);
        Run(10);
        // The engine clock runs on from case to case, yet this is 0.15 each time because it is
        // counted from the recording's own start.
        const float now = Now(*data);
        ASSERT_NEAR(now, 0.15f, 1e-4f);
        const float latest = test.beforeLatest ? 1.0f : 0.05f;
        // The sample is taken before the byte counts are read, so its own storage stays out of the
        // difference checked below.
        data->Capture(latest);
        FakePlayer player;
        // The sound was played at 2.25 while the replay stands at 3.0, that is 0.75 earlier.
        // Carried over to the recording's clock this gives 0.15 - 0.75 = -0.6, the time the
        // replayed sound rows expect.
        player.LastAppliedTime = 3.0f;
        player.EmittedCrashSoundTime = 2.25f;
        player.EmittingCrashSound = test.replayed;
        player.EmittedCrashSoundExclusive = test.exclusive;
        rig.recorder->player = &player;
        const Vehicle& track = *data->Vehicles.at(0);
        const int64_t before = data->MemoryBytes();
        const int64_t storageBefore = track.Storage.ManagedBytes;

        float time = 0.0f;
        bool sampled = false;
        bool exclusive = false;
        switch (test.kind) {
        case Kind::CrashSound:
            rig.damage->ReplayCrashSound.Emit(clip, 0.8f);
            ASSERT_EQ(track.CrashSounds.size(), 1u);
            time = track.CrashSounds[0].Time;
            sampled = track.CrashSounds[0].SampledTime;
            exclusive = track.CrashSounds[0].ExclusiveTime;
            EXPECT_EQ(track.CrashSounds[0].Clip, clip);
            EXPECT_FLOAT_EQ(track.CrashSounds[0].Volume, 0.8f);
            break;
        case Kind::Spark: {
            DamageContactSpark spark;
            spark.Slot = 2;
            spark.SampledTime = test.replayed;
            spark.ExclusiveTime = test.exclusive;
            // A spark brings its time on the game clock, and the track stores it relative to
            // CaptureOrigin. A replayed spark set to the origin - 0.25 must therefore come back as
            // -0.25.
            spark.Time =
                static_cast<float>(test.replayed ? data->CaptureOrigin() + test.replayedTime : ob::Time::GameTime());
            // Seeds go with live sparks alone, which is why the replayed rows book 36 bytes less.
            if (!test.replayed) {
                spark.Seeds = {11u, 12u, 13u};
            }
            rig.damage->ReplayContactSpark.Emit(spark);
            ASSERT_EQ(track.ContactSparks.size(), 1u);
            time = track.ContactSparks[0].Time;
            sampled = track.ContactSparks[0].SampledTime;
            exclusive = track.ContactSparks[0].ExclusiveTime;
            EXPECT_EQ(track.ContactSparks[0].Slot, 2);
            break;
        }
        case Kind::Skidmark: {
            Tavik_ReplaySkidmarkSample mark;
            mark.Intensity = 0.5f;
            mark.Wheel = wheel;
            wheel->EmitReplaySkidmark(mark);
            ASSERT_EQ(track.Skidmarks.Count(), 1);
            time = track.Skidmarks.Item(0).Time;
            EXPECT_FLOAT_EQ(track.Skidmarks.Item(0).Intensity, 0.5f);
            break;
        }
        }
        // With the latest sample at 1.0 a live event at 0.15 is moved up to 1.0; with the sample
        // at 0.05 it keeps 0.15. A replayed event ignores both.
        const float expected = test.time == Case::Latest ? latest : test.time == Case::Clock ? now : test.replayedTime;
        EXPECT_NEAR(time, expected, 1e-4f);
        EXPECT_EQ(sampled, test.sampled);
        EXPECT_EQ(exclusive, test.exclusive);
        // The recording's total and the car track must grow by the same amount, so nothing is
        // booked twice or outside the track.
        EXPECT_EQ(data->MemoryBytes() - before, test.bytes);
        EXPECT_EQ(track.Storage.ManagedBytes - storageBefore, test.bytes) << "booked into the car track";
        // The player lives on this iteration's stack while the recorder keeps a plain pointer to
        // it, so the pointer is cleared before the player goes.
        rig.recorder->player = nullptr;
        data->Release();
    }
}

// Skidmarks book a block of 128 samples before the first and the 129th; one before the first car
// sample is stamped from the clock.
TEST_F(VehicleEventsTest, SkidmarksBookOneBlockPer128) {
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(rig.recorder);
    // Moves the clock off 0 without taking a sample, so a stamp from the clock can be told from a
    // time left at 0.
    Run(2);
    Tavik_WheelCollider* wheel = rig.car->allWheelColliders.at(1).Get();
    const Vehicle& track = *data->Vehicles.at(0);
    // Totals, not differences: they hold only if the recording has booked nothing before the first
    // mark. Marks 2 to 128 fit the first block, mark 129 opens the second, and mark 256 fills it
    // exactly without opening a third.
    const std::map<int, int64_t> bookedAfter = {{1, 10240}, {2, 10240}, {128, 10240}, {129, 20480}, {256, 20480}};
    for (int i = 1; i <= 256; ++i) {
        wheel->EmitReplaySkidmark(Tavik_ReplaySkidmarkSample{});
        if (auto it = bookedAfter.find(i); it != bookedAfter.end()) {
            EXPECT_EQ(data->MemoryBytes(), it->second) << i;
        }
    }
    EXPECT_EQ(track.Skidmarks.Count(), 256);
    // No tick runs during the loop, so the clock still shows the time at which the first mark was
    // stamped.
    EXPECT_NEAR(track.Skidmarks.Item(0).Time, Now(*data), 1e-5f);
    EXPECT_GT(track.Skidmarks.Item(0).Time, 0.0f);
    data->Release();
}

// Once sealed, a recording takes no event: nothing is stored, booked or copied.
TEST_F(VehicleEventsTest, NothingIsStoredAfterTheSeal) {
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(rig.recorder);
    data->Capture(0.0f);
    data->Seal();
    // Taken after Seal, so anything that sealing itself changes does not show up as a difference.
    const Tavik_ReplayData::Diagnostics before = data->GetDiagnostics();
    const Vehicle& track = *data->Vehicles.at(0);
    const DamageGeometry& body = *rig.damage->meshes->damageGeometry.at(0);
    VehicleDeformationOperation step;
    // Two points, so the step would book bytes if it were taken.
    step.Count = 2;

    rig.damage->ReplayCrashSound.Emit(std::make_shared<ob::AudioClip>("crash", std::vector<float>(16, 0.0f), 1, 8000),
                                      1.0f);
    rig.damage->ReplayContactSpark.Emit(DamageContactSpark{});
    rig.car->allWheelColliders.at(0)->EmitReplaySkidmark(Tavik_ReplaySkidmarkSample{});
    // On an open recording this would copy the mesh as a baseline and start a geometry track; the
    // snapshot count and the lookup below show that neither happens.
    rig.damage->ReplayDeformed.Emit(body.Mesh, body.Original, step, true);
    rig.damage->ReplayGeometryReplaced.Emit(body.Mesh);

    const Tavik_ReplayData::Diagnostics after = data->GetDiagnostics();
    EXPECT_TRUE(track.CrashSounds.empty());
    EXPECT_TRUE(track.ContactSparks.empty());
    EXPECT_EQ(track.Skidmarks.Count(), 0);
    EXPECT_EQ(after.TrackedBytes, before.TrackedBytes);
    EXPECT_EQ(after.DeformationOperations, 0);
    EXPECT_EQ(after.MeshSnapshots, before.MeshSnapshots);
    EXPECT_EQ(data->FindGeometryTrack(body.Mesh), nullptr);
    data->Release();
}

// A real crash records every deformation step: the first step of a mesh copies its shape as the
// baseline (a mesh copy the car track owns), each step books its points and the step list's growth.
// A replaced mesh starts a new track from a new copy; the old track lives on for the samples that
// show its states.
TEST_F(VehicleEventsTest, DeformationStepsOfACrashAreRecordedWithTheirBaselines) {
    RecordedCar crasher;
    // The car stands 4 units in front of the wall, so that the run below hits it within the
    // allowed ticks.
    crasher.car =
        CarTemplates::Spawn("Sedan", world.wallFace - ob::Vector3(0.0f, 0.0f, 4.0f) + ob::Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(crasher.car, nullptr);
    crasher.damage = crasher.car->GetGameObject()->GetComponent<Tavik_CarDamage>();
    crasher.recorder = ob::GameObject::Create("crasher recorder")->AddComponent<replay_test::TestRecorder>();
    crasher.recorder->car = crasher.car;
    Run(1);
    auto data = Tavik_ReplayData::Create();
    data->AddVehicle(crasher.recorder);
    const Vehicle& track = *data->Vehicles.at(0);

    // What the damage emitted, for the expected bytes: per mesh, the step's points and the growth of
    // that mesh's step list.
    std::map<ob::Mesh*, int64_t> stepsOf;
    int64_t expectedBytes = 0;
    int32_t expectedSteps = 0;
    std::vector<std::shared_ptr<ob::Mesh>> deformed;
    // A second listener on the signal the recording uses. It keeps its own tally, so the
    // recording's numbers are checked against what was really emitted.
    ob::ScopedConnection watch = crasher.damage->ReplayDeformed.ConnectScoped(
        [&](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<ob::Vector3>&,
            const VehicleDeformationOperation& operation, bool) {
            // A mesh seen for the first time starts at 0, which also marks it as new. The count
            // before the append goes to ListAppendBytes, since growth depends on how full the list
            // already is, so it is raised only afterwards.
            int64_t& steps = stepsOf[mesh.get()];
            if (steps == 0) {
                deformed.push_back(mesh);
            }
            expectedBytes += Tavik_ReplayBooking::DeformationStepBytes(operation.Count) +
                             Tavik_ReplayBooking::ListAppendBytes(steps, Tavik_ReplayBooking::DeformationListSlotBytes);
            ++steps;
            ++expectedSteps;
        });
    crasher.car->rigid->SetVelocity({0.0f, 0.0f, 15.0f});
    // Stops at the first damage. A hundred ticks are 1.5 seconds, enough for 22.5 units at speed
    // 15, so a car that meets no wall ends the loop and fails the next check instead of hanging.
    for (int i = 0; i < 100 && crasher.car->allDamage == 0.0f; ++i) {
        engine.Tick(Step);
    }
    ASSERT_GT(expectedSteps, 0) << "the crash dented the car";
    const Tavik_ReplayData::Diagnostics diagnostics = data->GetDiagnostics();
    EXPECT_EQ(diagnostics.DeformationOperations, expectedSteps);
    EXPECT_EQ(diagnostics.DeformationBytes, expectedBytes);
    // This car is the only one in the recording, so its track must show the same figures as the
    // whole.
    EXPECT_EQ(track.Storage.DeformationOperations, expectedSteps);
    EXPECT_EQ(track.Storage.DeformationBytes, expectedBytes);
    EXPECT_EQ(track.Storage.Geometry.size(), deformed.size());
    int64_t baselineBytes = 0;
    for (const auto& mesh : deformed) {
        Tavik_ReplayGeometry* geometry = data->FindGeometryTrack(mesh);
        ASSERT_NE(geometry, nullptr);
        ASSERT_NE(geometry->Baseline, nullptr);
        EXPECT_NE(geometry->Baseline, mesh) << "a copy, not the live mesh";
        EXPECT_EQ(geometry->Baseline->name.ends_with(" (recorded)"), true) << geometry->Baseline->name;
        EXPECT_TRUE(track.Storage.Resources.contains(Tavik_ReplayData::Resource(geometry->Baseline)));
        EXPECT_EQ(geometry->Operations().size(), static_cast<size_t>(stepsOf[mesh.get()]));
        baselineBytes += ReplayResourceMeasure::MeshBytes(*geometry->Baseline);
    }
    // A lower bound, because the figure may include mesh copies other than the baselines.
    EXPECT_GE(diagnostics.NativeMeshBytes, baselineBytes) << "baselines are booked as mesh copies";
    EXPECT_GT(diagnostics.MeshSnapshots, 0);

    const std::shared_ptr<ob::Mesh>& mesh = deformed.front();
    ASSERT_GT(ReplayCarView(crasher.car).GetReplayMeshRevision(mesh), 0) << "the dented mesh was uploaded";
    Tavik_ReplayGeometry* old = data->FindGeometryTrack(mesh);
    // Held weakly on purpose: a shared pointer would itself keep the old track alive, and the
    // expiry check would prove nothing.
    std::weak_ptr<Tavik_ReplayGeometry> oldTrack = old->weak_from_this();
    // Held strongly, so the old copy's address cannot be reused and the comparison with the new
    // baseline stays meaningful.
    const std::shared_ptr<ob::Mesh> oldBaseline = old->Baseline;
    const size_t oldSteps = old->Operations().size();
    crasher.damage->ReplayGeometryReplaced.Emit(mesh);
    EXPECT_EQ(data->FindGeometryTrack(mesh), nullptr);
    EXPECT_FALSE(oldTrack.expired()) << "the car track keeps what its samples point at";

    // The tally must stop here: the step sent by hand is added to expectedBytes as fixed numbers
    // further down and would otherwise count twice.
    watch.Disconnect();
    VehicleDeformationOperation step;
    // A default step has no points; the original shape only needs one entry per vertex of the
    // mesh.
    crasher.damage->ReplayDeformed.Emit(mesh, std::vector<ob::Vector3>(mesh->vertices.size()), step, true);
    Tavik_ReplayGeometry* renewed = data->FindGeometryTrack(mesh);
    ASSERT_NE(renewed, nullptr);
    EXPECT_NE(renewed, oldTrack.lock().get());
    EXPECT_NE(renewed->Baseline, oldBaseline) << "a new copy of the replaced mesh";
    EXPECT_EQ(renewed->Operations().size(), 1u);
    EXPECT_EQ(oldTrack.lock()->Operations().size(), oldSteps);
    // The renewed track starts with an empty list, so its first step pays for slots again: 32 + 4
    // * 344 = 1408 bytes on top of the crash.
    EXPECT_EQ(data->GetDiagnostics().DeformationBytes, expectedBytes + 32 + 4 * 344)
        << "a step without contacts: 32 bytes and the new list's first 4 slots";
    data->Release();
}

} // namespace
