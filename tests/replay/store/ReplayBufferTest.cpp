#include "replay/store/Tavik_ReplayData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

bool SameValue(const int& stored, const int& value) { return stored == value; }

struct Position {
    ob::Vector3 value;
};
bool SamePlace(const Position& stored, const Position& value) {
    return Tavik_ReplayData::SamePosition(stored.value, value.value);
}

TEST(ReplayBufferTest, GrowsInChunksAndReadsEveryIndexBack) {
    struct Case {
        const char* name;
        int32_t chunkSize;
        bool merging;
        int count;
        std::function<int(int)> sample;
        int32_t storedCount;
        int32_t capacity;
    };
    const std::vector<Case> cases = {
        {"empty", 128, false, 0, nullptr, 0, 0},
        {"one per-frame chunk, full", 128, false, 128, [](int i) { return i; }, 128, 128},
        {"the 129th frame opens a second chunk", 128, false, 129, [](int i) { return i; }, 129, 256},
        {"first chunk of 1, later ones of 128", 1, false, 2, [](int i) { return i; }, 2, 129},
        {"merging without repeats stores all", 8, true, 8, [](int i) { return i; }, 8, 8},
        {"the 9th run opens a 128 chunk", 8, true, 9, [](int i) { return i; }, 9, 136},
        {"1000 repeats are one run", 8, true, 1000, [](int) { return 7; }, 1, 8},
        {"runs of three across three chunks", 8, true, 500, [](int i) { return i / 3; }, 167, 264},
        {"merging off keeps repeats", 8, false, 10, [](int) { return 7; }, 10, 136},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Tavik_ReplayData::Buffer<int> buffer(test.chunkSize, test.merging ? &SameValue : nullptr);
        for (int i = 0; i < test.count; ++i) {
            buffer.Add(test.sample(i));
        }
        EXPECT_EQ(buffer.Count(), test.count);
        EXPECT_EQ(buffer.StoredCount(), test.storedCount);
        EXPECT_EQ(buffer.Capacity(), test.capacity);
        for (int i = 0; i < test.count; ++i) {
            ASSERT_EQ(buffer.Item(i), test.sample(i)) << "index " << i;
        }
    }
}

TEST(ReplayBufferTest, RunsStartWhereTheValueChanges) {
    Tavik_ReplayData::Buffer<int> buffer(8, &SameValue);
    for (int value : {1, 1, 2, 1}) {
        buffer.Add(value);
    }
    ASSERT_EQ(buffer.StoredCount(), 3);
    EXPECT_EQ(buffer.RunStart(0), 0);
    EXPECT_EQ(buffer.RunStart(1), 2);
    EXPECT_EQ(buffer.RunStart(2), 3);
    EXPECT_EQ(buffer.Item(1), 1);
    EXPECT_EQ(buffer.Item(2), 2);
    EXPECT_EQ(buffer.Item(3), 1);
}

TEST(ReplayBufferTest, CreepingValueIsComparedWithTheHeadOfItsRun) {
    // Each step is far inside the tolerance, so only the distance from the run's head can end it:
    // 4 steps of 3e-5 m are 1.2e-4 m from the head, past the 1e-4 m (1e-8 squared) limit.
    Tavik_ReplayData::Buffer<Position> buffer(8, &SamePlace);
    for (int i = 0; i < 9; ++i) {
        buffer.Add({ob::Vector3(3e-5f * float(i), 0.0f, 0.0f)});
    }
    ASSERT_EQ(buffer.StoredCount(), 3);
    EXPECT_EQ(buffer.RunStart(1), 4);
    EXPECT_EQ(buffer.RunStart(2), 8);
    EXPECT_FLOAT_EQ(buffer.Item(7).value.x, 3e-5f * 4.0f);
}

// A sample as an alike run sees it: a shown flag and a place that only matters while shown.
struct Shown {
    bool visible = false;
    int place = 0;
};
bool SameShown(const Shown& stored, const Shown& value) {
    return stored.visible == value.visible && stored.place == value.place;
}
bool HiddenAlike(const Shown& stored, const Shown& value) { return !stored.visible && !value.visible; }

TEST(ReplayBufferTest, AlikeRunKeepsTheSampleBeforeEachChange) {
    // Hidden, its place moving every step for 200 steps, then shown: one run for the hidden stretch,
    // its last sample stored exactly (where the shown part starts from), then the shown run.
    Tavik_ReplayData::Buffer<Shown> buffer(8, &SameShown, &HiddenAlike);
    std::vector<Shown> added;
    for (int i = 0; i < 200; ++i) {
        added.push_back({false, i});
    }
    for (int i = 0; i < 5; ++i) {
        added.push_back({true, 500});
    }
    for (int i = 0; i < 200; ++i) {
        buffer.Add(added[size_t(i)]);
        // The latest sample reads back as captured while its run is still open.
        ASSERT_EQ(buffer.Item(i).place, i);
    }
    EXPECT_EQ(buffer.StoredCount(), 1) << "nothing stored for the hidden moves yet";
    for (size_t i = 200; i < added.size(); ++i) {
        buffer.Add(added[i]);
    }
    EXPECT_EQ(buffer.Count(), 205);
    ASSERT_EQ(buffer.StoredCount(), 3);
    EXPECT_EQ(buffer.Capacity(), 8);
    EXPECT_EQ(buffer.RunStart(1), 199);
    EXPECT_EQ(buffer.RunStart(2), 200);
    EXPECT_EQ(buffer.Item(0).place, 0);
    EXPECT_EQ(buffer.Item(198).place, 0) << "inside the hidden run the head stands for it";
    EXPECT_EQ(buffer.Item(199).place, 199);
    EXPECT_FALSE(buffer.Item(199).visible);
    EXPECT_EQ(buffer.Item(200).place, 500);
    EXPECT_TRUE(buffer.Item(204).visible);

    // A run whose latest sample repeats its head needs no sample held aside.
    Tavik_ReplayData::Buffer<Shown> back(8, &SameShown, &HiddenAlike);
    for (int place : {3, 4, 3}) {
        back.Add({false, place});
    }
    back.Add({true, 0});
    ASSERT_EQ(back.StoredCount(), 2);
    EXPECT_EQ(back.Item(2).place, 3);
    EXPECT_EQ(back.RunStart(1), 3);

    // Without a merging test the alike test is ignored.
    Tavik_ReplayData::Buffer<Shown> plain(8, nullptr, &HiddenAlike);
    for (int place : {1, 2}) {
        plain.Add({false, place});
    }
    EXPECT_EQ(plain.StoredCount(), 2);
}

TEST(ReplayBufferTest, UnchangedTests) {
    const ob::Quaternion turn = glm::angleAxis(0.5f, ob::Vector3(0.0f, 1.0f, 0.0f));
    struct Case {
        const char* name;
        bool result;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"equal positions", Tavik_ReplayData::SamePosition({1, 2, 3}, {1, 2, 3}), true},
        {"9e-5 apart", Tavik_ReplayData::SamePosition({0, 0, 0}, {9e-5f, 0, 0}), true},
        {"1.1e-4 apart", Tavik_ReplayData::SamePosition({0, 0, 0}, {1.1e-4f, 0, 0}), false},
        {"a quaternion and its negation", Tavik_ReplayData::SameRotation(turn, -turn), true},
        {"different rotations",
         Tavik_ReplayData::SameRotation(turn, glm::angleAxis(0.501f, ob::Vector3(0.0f, 1.0f, 0.0f))), false},
        {"colours within 1e-10", Tavik_ReplayData::FineEqual(ob::Color{1, 1, 1, 1}, ob::Color{1, 1, 1, 1}), true},
        {"colours 1e-4 apart", Tavik_ReplayData::FineEqual(ob::Color{1, 1, 1, 1}, ob::Color{1, 1, 1, 0.9999f}), false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.result, test.expected) << test.name;
    }
}

} // namespace
