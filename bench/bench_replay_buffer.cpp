// Replay sample buffers: 120 s of capture at 0.015 s for 20 tracks, as per-frame car tracks (no
// merging) and as merging light tracks, then random look-ups by index and by time. Reports the
// cost per append and per look-up, and the bytes each sample really takes against the bytes the
// recording books for it (the units of the recorder's memory limit).
#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Tracks = 20;
constexpr float Step = 0.015f;
// Appends per timed run are Tracks times Samples, 160,000 here. The printed heading holds "120 s"
// as fixed text, so it has to be edited along with this count or Step.
constexpr int Samples = 8000; // 120 s / 0.015 s
// Odd, so that Median returns the true middle run: three are no slower and three no faster.
constexpr int Repeats = 7;
constexpr int Lookups = 1 << 18;

using Frame = Tavik_ReplayData::Frame;

// The layout of a light sample, merged the way light tracks merge.
struct LightSample {
    ob::Vector3 Position{0.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Color Color;
    float Intensity = 1.0f;
    float Range = 10.0f;
    float SpotAngle = 30.0f;
    bool Active = true;
    bool CarSpace = true;
};
// Decides whether a new sample extends the run before it. Intensity is compared exactly, so the
// 0.25 step MakeLights adds at each change ends a run even where the position and colour
// comparisons allow some tolerance.
bool SameLight(const LightSample& a, const LightSample& b) {
    return a.Active == b.Active && a.CarSpace == b.CarSpace && Tavik_ReplayData::FineEqual(a.Color, b.Color) &&
           a.Intensity == b.Intensity && a.Range == b.Range && a.SpotAngle == b.SpotAngle &&
           Tavik_ReplayData::SamePosition(a.Position, b.Position) &&
           Tavik_ReplayData::SameRotation(a.Rotation, b.Rotation);
}

// Takes a copy because nth_element reorders its input. The list must not be empty; with an even
// count the upper of the two middle values is returned.
double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Wall-clock time of one call to run, divided by operations, which must not be zero. Loop overhead
// and the picking of inputs inside run count towards the result.
template <typename F> double NanosecondsEach(long operations, F&& run) {
    auto begin = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count() /
           double(operations);
}

// Input made up front so that the timed loops only append.
std::vector<Frame> MakeFrames() {
    std::vector<Frame> frames(Samples);
    for (int i = 0; i < Samples; ++i) {
        Frame& f = frames[size_t(i)];
        // Multiplied rather than summed up, so rounding errors do not build up over the 8000
        // steps. Times rise with the index, which the later search by time relies on: frame 1000
        // is at 15 s and, at 20 m/s (72 km/h), at z = 300.
        f.Time = Step * float(i);
        f.Pose.position = {0.0f, 0.0f, 20.0f * f.Time};
        f.Motion.velocity = {0.0f, 0.0f, 20.0f};
        f.Speed = 72.0f;
        f.Active = true;
    }
    return frames;
}

// A lamp that holds its state for runs of 1 to 32 steps (16 on average), then changes.
std::vector<LightSample> MakeLights(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> runLength(1, 32);
    std::vector<LightSample> lights(Samples);
    LightSample current;
    int left = runLength(random);
    for (int i = 0; i < Samples; ++i) {
        // The test comes before the decrement. With a first draw of 3, samples 0 to 2 keep the
        // state and sample 3 changes it.
        if (left-- == 0) {
            current.Intensity += 0.25f;
            current.Position.x += 0.01f;
            // One less than the draw, because the sample being written already belongs to the new
            // run. A draw of 1 gives 0, so the very next sample changes again.
            left = runLength(random) - 1;
        }
        lights[size_t(i)] = current;
    }
    return lights;
}

// Has no behaviour; it only gives BenchRecorder a car to name when the vehicle track is made.
class BenchCar : public ob::Component {
    OB_COMPONENT(BenchCar)
};

// The least a recorder must offer for AddVehicle, so the search by time can run on a real vehicle
// track without spawning a car. Its car is set before it is handed over.
class BenchRecorder : public ob::Component, public IReplayRecorder {
    OB_COMPONENT(BenchRecorder)
    ob::Ref<ob::Component> car;
    ob::Component* GetRecordedCar() const override { return car.Get(); }
    Tavik_RecorderRecords::PlayerInput ReadInput(float time) const override { return {time}; }
    void ForgetVehicle(ob::Component&) override {}
};

// Byte figures are per captured sample, not per stored one, so merging shows up as a smaller
// number.
struct Figures {
    double appendNs;
    double bytesPerSample;
    double bookedBytesPerSample;
};

} // namespace

int main() {
    const std::vector<Frame> frames = MakeFrames();
    std::vector<std::vector<LightSample>> lights;
    for (int t = 0; t < Tracks; ++t) {
        lights.push_back(MakeLights(uint32_t(1234 + t)));
    }

    // ---- appends ----
    std::vector<double> frameAppends, lightAppends;
    Figures frameFigures{}, lightFigures{};
    // Declared outside the repeat loop because the look-ups further down read the tracks filled by
    // the last repeat.
    std::vector<std::unique_ptr<Tavik_ReplayData::Buffer<Frame>>> frameTracks;
    std::vector<std::unique_ptr<Tavik_ReplayData::Buffer<LightSample>>> lightTracks;
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        // A new recording each time, so MemoryBytes covers one repeat only.
        auto recording = Tavik_ReplayData::Create();
        // The previous repeat's buffers are freed here, outside the timed part.
        frameTracks.clear();
        for (int t = 0; t < Tracks; ++t) {
            frameTracks.push_back(std::make_unique<Tavik_ReplayData::Buffer<Frame>>(128));
        }
        frameAppends.push_back(NanosecondsEach(long(Tracks) * Samples, [&] {
            // Steps outside, tracks inside: each step appends once to every track, as a capture
            // does, instead of filling one track after another.
            for (int i = 0; i < Samples; ++i) {
                for (auto& track : frameTracks) {
                    recording->AddFrame(*track, frames[size_t(i)], Tavik_ReplayBooking::CarChunkBytes);
                }
            }
        }));
        // One track speaks for all, since all received the same frames. Capacity is used so that
        // slots allocated but not filled count too.
        double stored = double(frameTracks[0]->Capacity()) * sizeof(Frame);
        frameFigures.bytesPerSample = stored / Samples;
        frameFigures.bookedBytesPerSample = double(recording->MemoryBytes()) / (double(Tracks) * Samples);

        auto merged = Tavik_ReplayData::Create();
        lightTracks.clear();
        for (int t = 0; t < Tracks; ++t) {
            lightTracks.push_back(std::make_unique<Tavik_ReplayData::Buffer<LightSample>>(8, &SameLight));
        }
        lightAppends.push_back(NanosecondsEach(long(Tracks) * Samples, [&] {
            for (int i = 0; i < Samples; ++i) {
                for (int t = 0; t < Tracks; ++t) {
                    merged->AddMerged(*lightTracks[size_t(t)], lights[size_t(t)][size_t(i)],
                                      Tavik_ReplayBooking::LightSlotBytes);
                }
            }
        }));
        // Summed over the tracks, unlike the car frames, because each light track has its own seed
        // and so its own number of runs. Each slot is charged a 32-bit integer besides the sample.
        double lightStored = 0;
        for (auto& track : lightTracks) {
            lightStored += double(track->Capacity()) * double(sizeof(LightSample) + sizeof(int32_t));
        }
        lightFigures.bytesPerSample = lightStored / (double(Tracks) * Samples);
        lightFigures.bookedBytesPerSample = double(merged->MemoryBytes()) / (double(Tracks) * Samples);
        // The buffers are held by frameTracks and lightTracks, not by the recordings, so they
        // remain for the look-ups.
        recording->Release();
        merged->Release();
    }
    frameFigures.appendNs = Median(frameAppends);
    lightFigures.appendNs = Median(lightAppends);
    double runs = 0;
    for (auto& track : lightTracks) {
        runs += track->StoredCount();
    }

    // ---- look-ups ----
    std::mt19937 random(99);
    // Drawn before timing, so the random generator's cost stays out of the figures.
    std::vector<int32_t> indices(Lookups);
    std::vector<int32_t> tracksOf(Lookups);
    std::vector<float> times(Lookups);
    for (int i = 0; i < Lookups; ++i) {
        indices[size_t(i)] = int32_t(random() % Samples);
        tracksOf[size_t(i)] = int32_t(random() % Tracks);
        // Spreads the times from 0 to just under 120 s: a draw of 50000 gives 60 s, near frame
        // 4000. The highest draws, up to 119.9988 s, lie past the last frame at 119.985 s.
        times[size_t(i)] = Step * float(Samples) * float(random() % 100000) / 100000.0f;
    }
    std::vector<double> frameLookups, lightLookups, timeLookups;
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        frameLookups.push_back(NanosecondsEach(Lookups, [&] {
            float sum = 0;
            for (int i = 0; i < Lookups; ++i) {
                sum += frameTracks[size_t(tracksOf[size_t(i)])]->Item(indices[size_t(i)]).Time;
            }
            // Keeps the sum in use; otherwise the compiler could drop the whole loop and the time
            // would mean nothing.
            benchmark::DoNotOptimize(sum);
        }));
        lightLookups.push_back(NanosecondsEach(Lookups, [&] {
            float sum = 0;
            for (int i = 0; i < Lookups; ++i) {
                // The index counts captured samples up to 7999, although far fewer are stored, so
                // this look-up includes finding the run that covers it.
                sum += lightTracks[size_t(tracksOf[size_t(i)])]->Item(indices[size_t(i)]).Intensity;
            }
            benchmark::DoNotOptimize(sum);
        }));
    }
    {
        // A car track searched by time, as playback does every frame.
        ob::Engine engine;
        auto* recorder = ob::GameObject::Create("recorder")->AddComponent<BenchRecorder>();
        recorder->car = ob::GameObject::Create("car")->AddComponent<BenchCar>();
        auto recording = Tavik_ReplayData::Create();
        recording->AddVehicle(recorder);
        Tavik_ReplayData::Vehicle& track = *recording->Vehicles.at(0);
        // Filled directly instead of through AddFrame, as only the search is timed here.
        for (const Frame& frame : frames) {
            track.Frames.Add(frame);
        }
        for (int repeat = 0; repeat < Repeats; ++repeat) {
            timeLookups.push_back(NanosecondsEach(Lookups, [&] {
                long sum = 0;
                for (int i = 0; i < Lookups; ++i) {
                    sum += track.FindFrame(times[size_t(i)]);
                }
                benchmark::DoNotOptimize(sum);
            }));
        }
        // Released while the engine, declared first in this block, is still alive.
        recording->Release();
    }
    double frameLookupNs = Median(frameLookups);
    double lightLookupNs = Median(lightLookups);
    double timeLookupNs = Median(timeLookups);

    fmt::print("{} tracks x {} samples (120 s at {} s)\n", Tracks, Samples, Step);
    fmt::print("car frames, no merging:   append {:.1f} ns, look-up {:.1f} ns, {:.1f} bytes/sample stored, {:.1f} "
               "booked\n",
               frameFigures.appendNs, frameLookupNs, frameFigures.bytesPerSample, frameFigures.bookedBytesPerSample);
    fmt::print("light samples, merging:   append {:.1f} ns, look-up {:.1f} ns, {:.1f} bytes/sample stored, {:.1f} "
               "booked ({:.0f} runs per track)\n",
               lightFigures.appendNs, lightLookupNs, lightFigures.bytesPerSample, lightFigures.bookedBytesPerSample,
               runs / Tracks);
    fmt::print("frame by time (FindFrame over {} frames): {:.1f} ns\n", Samples, timeLookupNs);

    // The goal is judged on the slowest of each kind: look-ups of 20, 60 and 110 ns miss it,
    // though two are under 100.
    double worstAppend = std::max(frameFigures.appendNs, lightFigures.appendNs);
    double worstLookup = std::max({frameLookupNs, lightLookupNs, timeLookupNs});
    nlohmann::json result = {
        {"bench", "replay_buffer"},
        {"tracks", Tracks},
        {"samplesPerTrack", Samples},
        {"frameAppendNs", frameFigures.appendNs},
        {"mergedAppendNs", lightFigures.appendNs},
        {"frameLookupNs", frameLookupNs},
        {"mergedLookupNs", lightLookupNs},
        {"frameByTimeLookupNs", timeLookupNs},
        {"frameBytesPerSample", frameFigures.bytesPerSample},
        {"frameBookedBytesPerSample", frameFigures.bookedBytesPerSample},
        {"mergedBytesPerSample", lightFigures.bytesPerSample},
        {"mergedBookedBytesPerSample", lightFigures.bookedBytesPerSample},
        {"goal", {{"appendNs", "< 50"}, {"lookupNs", "< 100"}}},
        {"goalMet", worstAppend < 50.0 && worstLookup < 100.0},
    };
    // Written as a single line after the readable report. The exit code is 0 even when the goal is
    // missed; only goalMet tells.
    fmt::print("{}\n", result.dump());
    return 0;
}
