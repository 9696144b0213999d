#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// The sample store of one recorded track (known to the game as `Tavik_ReplayData::Buffer`): append
// only, grown in fixed chunks so that stored samples never move, and able to merge runs of equal
// samples so that a part that stays put costs one stored sample however long it rests. Merging never
// changes the numbering: a logical index still names one captured step. Owned by exactly one track,
// never copied. Main thread only.
template <typename T> class Tavik_ReplayBuffer {
public:
    // The merging test: true when `value` repeats `stored`, the head of the latest run. Comparing
    // with the head, not with the previous repeat, keeps slow drift from piling up inside a run.
    using Same = bool (*)(const T& stored, const T& value);

    // An empty buffer; nothing is allocated before the first stored sample. The first chunk holds
    // `chunkSize` samples (at least one), every later chunk max(128, chunkSize). A null `same`
    // never merges. `alike` (used only with `same`) is true when `value` differs from the head of
    // the latest run only in what no one is shown, such as the pose of a switched-off object: it
    // lengthens the run too, but the latest such sample is held aside and stored as a run of its
    // own when the run ends, so that the sample before every change is the one captured.
    explicit Tavik_ReplayBuffer(int32_t chunkSize, Same same = nullptr, Same alike = nullptr)
        : initialChunkSize(std::max<int32_t>(1, chunkSize)), chunkSize(std::max<int32_t>(128, chunkSize)),
          chunkShift(ShiftOf(this->chunkSize)), same(same), alike(same != nullptr ? alike : nullptr) {}
    Tavik_ReplayBuffer(const Tavik_ReplayBuffer&) = delete;
    Tavik_ReplayBuffer& operator=(const Tavik_ReplayBuffer&) = delete;

    // Logical samples added so far.
    int32_t Count() const { return count; }
    // Samples physically stored (one per run when merging).
    int32_t StoredCount() const { return storedCount; }
    // Allocated slots: 0 before the first chunk, else the first chunk plus every later one.
    int32_t Capacity() const { return capacity; }
    bool Merges() const { return same != nullptr; }

    // The sample at logical index `index`, for 0 <= index < Count (callers check Count first). The
    // reference stays valid for the buffer's life (chunks are never moved or freed), but for the
    // latest sample of a run lengthened by an alike one: that one is valid until the next Add.
    const T& Item(int32_t index) const {
        if (same == nullptr) {
            return StoredAt(index);
        }
        if (hasTail && index == count - 1) {
            return tail;
        }
        return StoredAt(RunOf(index));
    }

    // Appends one logical sample; with merging, a repeat of the head of the latest run only
    // lengthens that run. Allocates at most two sample chunks (and index chunks): the held-aside
    // sample that ends an alike run, and `value`.
    void Add(const T& value) {
        if (same != nullptr && storedCount > 0) {
            if (same(headCopy, value)) {
                hasTail = false;
                ++count;
                return;
            }
            if (alike != nullptr && alike(headCopy, value)) {
                tail = value;
                hasTail = true;
                ++count;
                return;
            }
        }
        if (hasTail) {
            hasTail = false;
            Store(tail, count - 1);
            if (same(headCopy, value)) {
                ++count;
                return;
            }
        }
        Store(value, count);
        ++count;
    }

    // The stored sample `stored` (0 <= stored < StoredCount) and the logical index its run starts at.
    const T& StoredAt(int32_t stored) const {
        int32_t offset = 0;
        int32_t chunk = GetChunk(stored, offset);
        return chunks[static_cast<size_t>(chunk)][static_cast<size_t>(offset)];
    }
    int32_t RunStart(int32_t stored) const {
        if (same == nullptr) {
            return stored;
        }
        int32_t offset = 0;
        int32_t chunk = GetChunk(stored, offset);
        return indices[static_cast<size_t>(chunk)][static_cast<size_t>(offset)];
    }

    // Chunk and offset of stored sample `stored`.
    int32_t GetChunk(int32_t stored, int32_t& offset) const {
        if (stored < initialChunkSize) {
            offset = stored;
            return 0;
        }
        int32_t rest = stored - initialChunkSize;
        if (chunkShift >= 0) {
            offset = rest & (chunkSize - 1);
            return 1 + (rest >> chunkShift);
        }
        offset = rest % chunkSize;
        return 1 + rest / chunkSize;
    }

private:
    // Stores `value` as a new run starting at logical index `runStart`.
    void Store(const T& value, int32_t runStart) {
        if (storedCount == capacity) {
            int32_t length = chunks.empty() ? initialChunkSize : chunkSize;
            chunks.push_back(std::make_unique<T[]>(static_cast<size_t>(length)));
            if (same != nullptr) {
                indices.push_back(std::make_unique<int32_t[]>(static_cast<size_t>(length)));
            }
            capacity += length;
            writeOffset = 0;
        }
        T* slot = &chunks.back()[static_cast<size_t>(writeOffset)];
        *slot = value;
        if (same != nullptr) {
            indices.back()[static_cast<size_t>(writeOffset)] = runStart;
            headCopy = value;
        }
        ++writeOffset;
        ++storedCount;
    }

    // log2 of a power-of-two chunk size (the usual 128), else -1: look-ups then need no division.
    static int32_t ShiftOf(int32_t size) {
        if ((size & (size - 1)) != 0) {
            return -1;
        }
        int32_t shift = 0;
        while ((1 << shift) < size) {
            ++shift;
        }
        return shift;
    }

    // The last run that starts at or before `index`: first the last chunk whose first run starts
    // there, then within that chunk's contiguous run starts (no division on the search path).
    int32_t RunOf(int32_t index) const {
        size_t lo = 0;
        size_t hi = indices.size() - 1;
        while (lo < hi) {
            size_t mid = (lo + hi + 1) / 2;
            if (indices[mid][0] > index) {
                hi = mid - 1;
            } else {
                lo = mid;
            }
        }
        const int32_t* starts = indices[lo].get();
        int32_t first = lo == 0 ? 0 : initialChunkSize + static_cast<int32_t>(lo - 1) * chunkSize;
        int32_t length = std::min(lo == 0 ? initialChunkSize : chunkSize, storedCount - first);
        const int32_t* found = std::upper_bound(starts, starts + length, index);
        return first + static_cast<int32_t>(found - starts) - 1;
    }

    int32_t initialChunkSize;
    int32_t chunkSize;
    int32_t chunkShift;
    Same same;
    Same alike;
    std::vector<std::unique_ptr<T[]>> chunks;
    std::vector<std::unique_ptr<int32_t[]>> indices;
    int32_t count = 0;
    int32_t storedCount = 0;
    int32_t capacity = 0;
    // Where the next stored sample goes in the last chunk.
    int32_t writeOffset = 0;
    // A copy of the head of the latest run (merging buffers only): most samples are compared with it
    // and merged, and the copy is at hand where the stored head has long left the cache.
    T headCopy{};
    // The latest sample, when it only resembles the head of its run (it is not stored yet).
    T tail{};
    bool hasTail = false;
};
