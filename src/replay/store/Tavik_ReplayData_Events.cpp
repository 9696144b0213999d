// The car's discrete events as a recording keeps them: crash sounds, contact sparks, skidmark
// sections and every deformation step of its meshes. Each handler books into this car track's
// storage and records nothing once the recording is sealed.

#include "platform/core/Time.h"
#include "platform/render/Mesh.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayGeometry.h"

#include <algorithm>

namespace {

// Recording time now: game time since the recording began.
float Now(const Tavik_ReplayData& data) { return static_cast<float>(ob::Time::GameTime() - data.CaptureOrigin()); }

// Events from the clock are never stamped before the latest sample, so playback never has to show
// one in a step it already left.
float ClockTime(const Tavik_ReplayData& data) { return std::max(data.Duration(), Now(data)); }

} // namespace

void Tavik_ReplayData::Vehicle::CaptureCrashSound(const std::shared_ptr<ob::AudioClip>& clip, float volume) {
    if (data->IsSealed()) {
        return;
    }
    StorageScope scope(*data, Storage);
    CrashSound sound;
    sound.Volume = volume;
    sound.Clip = clip;
    const Player* player = ActivePlayer();
    if (player != nullptr && player->EmittingCrashSound) {
        // A replay playing its recorded sound keeps the sound's place relative to the replayed
        // moment, even when that lies before the latest sample.
        sound.Time = Now(*data) - (player->LastAppliedTime - player->EmittedCrashSoundTime);
        sound.SampledTime = true;
        sound.ExclusiveTime = player->EmittedCrashSoundExclusive;
    } else {
        sound.Time = ClockTime(*data);
    }
    const auto before = static_cast<int64_t>(CrashSounds.size());
    CrashSounds.push_back(sound);
    data->ReserveMemory(Tavik_ReplayBooking::ListAppendBytes(before, Tavik_ReplayBooking::CrashSoundSlotBytes));
}

void Tavik_ReplayData::Vehicle::CaptureContactSpark(const ContactSpark& spark) {
    if (data->IsSealed()) {
        return;
    }
    StorageScope scope(*data, Storage);
    ContactSpark stored = spark;
    const float time = static_cast<float>(spark.Time - data->CaptureOrigin());
    stored.Time = spark.SampledTime ? time : std::max(data->Duration(), time);
    const auto before = static_cast<int64_t>(ContactSparks.size());
    ContactSparks.push_back(std::move(stored));
    int64_t bytes = Tavik_ReplayBooking::ListAppendBytes(before, Tavik_ReplayBooking::ContactSparkSlotBytes);
    if (!spark.Seeds.empty()) {
        bytes += Tavik_ReplayBooking::SparkSeedBytes(static_cast<int64_t>(spark.Seeds.size()));
    }
    data->ReserveMemory(bytes);
}

void Tavik_ReplayData::Vehicle::CaptureSkidmark(const Tavik_ReplaySkidmarkSample& sample) {
    if (data->IsSealed()) {
        return;
    }
    StorageScope scope(*data, Storage);
    Tavik_ReplaySkidmarkSample stored = sample;
    stored.Time = ClockTime(*data);
    if (const auto& list = sample.ResetTo; list != nullptr && skidmarkResets.insert(list.get()).second) {
        int64_t bytes = Tavik_ReplayBooking::SkidmarkResetListBytes(static_cast<int64_t>(list->capacity()));
        for (const Tavik_ReplaySkidmarkSurface& surface : *list) {
            bytes += Tavik_ReplayBooking::SkidmarkSurfaceBytes(static_cast<int64_t>(surface.Sections.size()));
        }
        data->ReserveMemory(bytes);
    }
    data->AddFrame(Skidmarks, stored, Tavik_ReplayBooking::SkidmarkChunkBytes);
}

void Tavik_ReplayData::Vehicle::CaptureDeformation(const std::shared_ptr<ob::Mesh>& mesh,
                                                   const std::vector<ob::Vector3>& original,
                                                   const VehicleDeformationOperation& operation,
                                                   bool recalculateNormals) {
    if (data->IsSealed() || mesh == nullptr) {
        return;
    }
    StorageScope scope(*data, Storage);
    Tavik_ReplayGeometry* track = data->FindGeometryTrack(mesh);
    if (track == nullptr) {
        // The first step of a mesh copies its shape before the step as the baseline every later
        // shape is rebuilt from.
        ob::Component* car = Car.Get();
        std::shared_ptr<ob::Mesh> baseline =
            data->CaptureMesh(mesh, ReplayCarView(car).GetReplayMeshRevision(mesh), car);
        std::shared_ptr<Tavik_ReplayGeometry> made =
            Tavik_ReplayGeometry::Create(std::move(baseline), original, recalculateNormals);
        data->SetGeometryTrack(mesh, made);
        Storage.Geometry.push_back(made);
        track = made.get();
    }
    data->AddDeformationStep(track->Add(operation));
}

void Tavik_ReplayData::Vehicle::ForgetGeometry(const std::shared_ptr<ob::Mesh>& mesh) {
    if (data->IsSealed() || mesh == nullptr) {
        return;
    }
    // The samples that hold the old track's states keep showing them; the storage keeps the track.
    if (data->geometry.erase(mesh) > 0) {
        ++data->snapshotEpoch;
    }
}
