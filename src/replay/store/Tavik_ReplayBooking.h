#pragma once

#include <cstdint>

// The units in which a recording books its memory. They are estimates made when storage grows, and
// the recorder's memory limit is defined in them, so they must stay exactly as they are. Everything
// is 64-bit: limits of 2 GiB and more are normal.
namespace Tavik_ReplayBooking {

// Per-frame tracks book a whole block before the Add that opens each chunk of this many samples.
inline constexpr int32_t FrameChunk = 128;
inline constexpr int64_t CarChunkBytes = 26624;
inline constexpr int64_t WheelChunkBytes = 30720;
inline constexpr int64_t SkidmarkChunkBytes = 10240;

// Merging tracks book their capacity growth times these.
inline constexpr int64_t RendererSlotBytes = 184;
inline constexpr int64_t PartSlotBytes = 184;
inline constexpr int64_t DebrisSlotBytes = 64;
inline constexpr int64_t ColliderSlotBytes = 32;
inline constexpr int64_t LightSlotBytes = 72;
inline constexpr int64_t LodSlotBytes = 72;
inline constexpr int64_t RigMotionSlotBytes = 32;

// Event lists book their list capacity growth times these.
inline constexpr int64_t CrashSoundSlotBytes = 24;
inline constexpr int64_t ContactSparkSlotBytes = 72;
inline constexpr int64_t DeformationListSlotBytes = 344;

// Slots of a growable list holding `count` entries: 0 while empty, 4 after the first append, doubled
// whenever a full list takes another entry.
constexpr int64_t ListCapacity(int64_t count) {
    if (count <= 0) {
        return 0;
    }
    int64_t capacity = 4;
    while (capacity < count) {
        capacity *= 2;
    }
    return capacity;
}

// Bytes booked by the append that takes a list from `countBefore` to `countBefore` + 1 entries.
constexpr int64_t ListAppendBytes(int64_t countBefore, int64_t slotBytes) {
    return (ListCapacity(countBefore + 1) - ListCapacity(countBefore)) * slotBytes;
}

// The seeds a contact spark carries, on top of its list slot.
constexpr int64_t SparkSeedBytes(int64_t seedCount) { return seedCount * 4 + 24; }
// A renderer's material list, whenever a new list is stored.
constexpr int64_t MaterialListBytes(int64_t length) { return length * 8 + 24; }
// A renderer's wheel paint, whenever the sampled snapshot is a different, non-null one.
constexpr int64_t WheelPaintBytes(int64_t slotCount) { return slotCount * 28 + 80; }
// One skidmark surface (initial marks, or an entry of a reset list).
constexpr int64_t SkidmarkSurfaceBytes(int64_t sectionCount) { return sectionCount * 96 + 24; }
// A skidmark reset list the first time it is seen, without its surfaces.
constexpr int64_t SkidmarkResetListBytes(int64_t listCapacity) { return listCapacity * 32 + 32; }
// One deformation step, without the growth of the step list.
constexpr int64_t DeformationStepBytes(int64_t contactPoints) {
    return contactPoints == 0 ? 32 : contactPoints * 24 + 80;
}

} // namespace Tavik_ReplayBooking
