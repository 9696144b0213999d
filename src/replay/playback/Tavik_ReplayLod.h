#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/LODGroup.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class Renderer;
class Transform;
} // namespace ob

// The track of one level-of-detail group of a recorded car: the group's levels and fade settings as
// they were when the track was made, and per sample its pose, reference point, size and switch. A
// replay shows it as a proxy group over the proxy renderers of the recorded levels. Main thread only.
class Tavik_ReplayLod final : public Tavik_ReplayData::LodTrack {
public:
    // Position, scale and rotation of one transform; world space, or car space in a CarSpace frame.
    struct Pose {
        ob::Vector3 Position{0.0f};
        ob::Vector3 Scale{1.0f};
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };
    struct Frame {
        Tavik_ReplayLod::Pose Pose;
        // The group's local reference point (m) and size (m).
        ob::Vector3 ReferencePoint{0.0f};
        float Size = 0.0f;
        bool Enabled = false;
        // The pose is relative to the car.
        bool CarSpace = false;
        // A run of the buffer: same flags and size, reference points within 1e-5 m, poses unchanged
        // by the store's tests.
        static bool Same(const Frame& a, const Frame& b);
    };
    // One recorded level: its transition height and fade band (the renderers are `rendererIndices`).
    struct Level {
        float ScreenRelativeTransitionHeight = 0.0f;
        float FadeTransitionWidth = 0.0f;
    };

    // Reads the levels and fade settings of `source` and, per level, the indices of the recorded
    // renderer tracks of its renderers (renderers without a track left out; the first match counts).
    Tavik_ReplayLod(ob::LODGroup& source, const std::vector<std::unique_ptr<Tavik_ReplayData::Visual>>& visuals);

    // One sample: of the proxy group when `player` replays the car and has one, else of the live
    // group; relative to the car when the live group lies below `owner`. A missing group stores a
    // zero frame. The buffer's growth is booked at 72 bytes per slot.
    void Capture(Tavik_ReplayData& data, const Tavik_ReplayData::Player* player, const ob::Transform* owner) override;
    int32_t FrameCount() const override { return frames.Count(); }
    // The proxy group "Recorded LOD group" (hidden, never saved) under `root`, with the recorded
    // levels over the proxies among `renderers` (one per renderer track) and the fade settings.
    ob::LODGroup* CreatePlayer(ob::Transform& root, const std::vector<ob::Ref<ob::Renderer>>& renderers) const;
    // Poses `group` between frames `index` and `next` (position and scale by the clamped blend,
    // rotation by `blend`), a CarSpace frame carried by the car pose; the other values are frame
    // `index`'s. Nothing when `next` is not below the frame count.
    void Apply(ob::LODGroup& group, int32_t index, int32_t next, float blend, const ob::Vector3& ownerPosition,
               const ob::Quaternion& ownerRotation, const ob::Vector3& ownerScale) const;

    const Tavik_ReplayData::Buffer<Frame>& Frames() const { return frames; }
    const std::vector<Level>& Levels() const { return levels; }
    const std::vector<std::vector<int32_t>>& RendererIndices() const { return rendererIndices; }
    ob::LODFadeMode FadeMode() const { return fadeMode; }
    bool AnimatedFade() const { return animatedFade; }

private:
    std::vector<Level> levels;
    ob::LODFadeMode fadeMode = ob::LODFadeMode::None;
    bool animatedFade = false;
    std::vector<std::vector<int32_t>> rendererIndices;
    Tavik_ReplayData::Buffer<Frame> frames;
};
