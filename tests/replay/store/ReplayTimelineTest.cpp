/*
 * Checks how a recorded car track answers questions about time: which frame holds at a moment, how
 * two neighbouring frames blend, when shown damage arose and when a recorded event may fire. Each
 * case builds a Timeline, which records one car and fills its track with hand-made frames, so no
 * simulation step runs. The later queries rest on the earlier ones: a playback sample starts from
 * the frame at or before the time, then uses the damage boundary to pick the state to show. Most
 * playback and event cases share ImpactFrames, a five-frame track with one impact and one cut.
 */
#include "ReplayStoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Frame = Tavik_ReplayData::Frame;
using PlaybackSample = Tavik_ReplayData::Player::PlaybackSample;

// With only a time given, this is an undamaged, active frame without a cut and without a known
// boundary. Negative infinity stands for an unknown boundary time, so it compares as earlier than
// any finite playback time.
Frame MakeFrame(float time, float damage = 0.0f, bool active = true, bool cut = false, bool hasBoundary = false,
                float boundary = -INFINITY) {
    Frame frame;
    frame.Time = time;
    frame.Damage = damage;
    frame.Active = active;
    frame.Cut = cut;
    frame.HasDamageBoundary = hasBoundary;
    frame.DamageBoundaryTime = boundary;
    return frame;
}

// A recording with one car track holding `frames`.
struct Timeline : replay_test::StoreFixture {
    // The base fixture has already reset the store and made its engine, and `data` is set by its
    // member initializer before this body runs, so MakeCar has an engine to create objects in. An
    // empty `frames` leaves the track with no frames at all, which the empty cases depend on.
    explicit Timeline(const std::vector<Frame>& frames) {
        data->AddVehicle(MakeCar("car").recorder);
        for (const Frame& frame : frames) {
            track().Frames.Add(frame);
        }
    }
    Tavik_ReplayData::Vehicle& track() { return *data->Vehicles.at(0); }
    std::shared_ptr<Tavik_ReplayData> data = Tavik_ReplayData::Create();
};

// Damage rises from 0 to 5 between 0.1 and 0.2 (impact at 0.15); frame 3 starts a new stretch.
std::vector<Frame> ImpactFrames(bool flagged = true) {
    // With `flagged` false the damage still rises in frame 2, but the boundary stays unknown, so a
    // query has only the frame times to go by. Frames 3 and 4 repeat the boundary of frame 2
    // because their damage is the same.
    return {MakeFrame(0.0f), MakeFrame(0.1f), MakeFrame(0.2f, 5.0f, true, false, flagged, flagged ? 0.15f : -INFINITY),
            MakeFrame(0.3f, 5.0f, true, true, flagged, flagged ? 0.15f : -INFINITY),
            MakeFrame(0.4f, 5.0f, true, false, flagged, flagged ? 0.15f : -INFINITY)};
}

TEST(ReplayTimelineTest, FindFrameIsTheLastFrameAtOrBeforeTheTime) {
    struct Case {
        const char* name;
        std::vector<float> times;
        float time;
        int32_t expected;
    };
    // Times before the first frame clamp to index 0 and times past the end clamp to the last
    // index, so the result is usable as an index whenever the track has frames. For times 0, 0.1,
    // 0.1 and 0.2, a query at 0.1 gives 2, not 1: the later of two equal frames wins.
    const std::vector<Case> cases = {
        {"empty track", {}, 1.0f, 0},
        {"one frame", {0.0f}, 5.0f, 0},
        {"before the first", {0.0f, 0.1f, 0.1f, 0.2f}, -1.0f, 0},
        {"at the first", {0.0f, 0.1f, 0.1f, 0.2f}, 0.0f, 0},
        {"between", {0.0f, 0.1f, 0.1f, 0.2f}, 0.05f, 0},
        {"at a repeated time: the last of them", {0.0f, 0.1f, 0.1f, 0.2f}, 0.1f, 2},
        {"at the last", {0.0f, 0.1f, 0.1f, 0.2f}, 0.2f, 3},
        {"past the end", {0.0f, 0.1f, 0.1f, 0.2f}, 9.0f, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<Frame> frames;
        for (float time : test.times) {
            frames.push_back(MakeFrame(time));
        }
        Timeline timeline(frames);
        EXPECT_EQ(timeline.track().FindFrame(test.time), test.expected);
    }
}

TEST(ReplayTimelineTest, FindFrameOnUnevenStepsMatchesAFullSearch) {
    // Steady steps, a long pause, repeated times and a burst: the guess from the mean step is off.
    std::vector<Frame> frames;
    float time = 0.0f;
    for (int i = 0; i < 600; ++i) {
        frames.push_back(MakeFrame(time));
        // Frame 100 is followed by a 40 s pause, frames 7, 57, 107 and so on share their time with
        // the next one, steps after frame 400 last 1 ms and the rest 15 ms. The track spans about
        // 46 s, so the mean step is near 77 ms, far from any real step.
        time += i == 100 ? 40.0f : (i % 50 == 7 ? 0.0f : (i > 400 ? 0.001f : 0.015f));
    }
    Timeline timeline(frames);
    // The query step is no multiple of the frame steps, so queries fall at varying places between
    // frames, and they begin 1 s before the first frame and run to almost 1 s past the last.
    for (float query = -1.0f; query < time + 1.0f; query += 0.0173f) {
        // The plain scan does not stop at the first hit, so among equal times the highest index
        // remains, and a query before the first frame leaves 0. FindFrame must agree with both.
        int32_t expected = 0;
        for (int32_t i = 0; i < int32_t(frames.size()); ++i) {
            if (frames[size_t(i)].Time <= query) {
                expected = i;
            }
        }
        ASSERT_EQ(timeline.track().FindFrame(query), expected) << "time " << query;
    }
    // Querying with a stored time hits the exact equality that the stepped queries above rarely
    // meet; the frame found must not lie later than the time asked for.
    for (const Frame& frame : frames) {
        ASSERT_LE(timeline.track().Frames.Item(timeline.track().FindFrame(frame.Time)).Time, frame.Time);
    }
    // Comparisons with NaN are false, so no frame counts as being at or before it and the answer
    // falls back to 0.
    EXPECT_EQ(timeline.track().FindFrame(NAN), 0);
}

// Blend is the share of the interval that has passed: at 0.12 between 0.1 and 0.2 it is 0.2. Poses
// may blend, but damage may not, so StateIndex jumps from 1 to 2 once the time passes 0.15. At
// 0.25 the next frame is a cut, and blend stays 0 although the time is halfway.
TEST(ReplayTimelineTest, PlaybackSampleBlendsAndSwitchesStateAtTheImpact) {
    struct Case {
        const char* name;
        bool flagged;
        float time;
        int32_t index, next, state;
        float blend;
    };
    const std::vector<Case> cases = {
        {"plain interval", true, 0.05f, 0, 1, 0, 0.5f},
        {"impact interval before the impact moment", true, 0.12f, 1, 2, 1, 0.2f},
        {"impact interval past the impact moment", true, 0.18f, 1, 2, 2, 0.8f},
        {"no flagged boundary: the interval's start counts", false, 0.12f, 1, 2, 2, 0.2f},
        {"no blending into a cut", true, 0.25f, 2, 3, 2, 0.0f},
        {"at the last frame", true, 0.4f, 4, 4, 4, 0.0f},
        {"past the last frame", true, 0.9f, 4, 4, 4, 0.0f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Timeline timeline(ImpactFrames(test.flagged));
        PlaybackSample sample(timeline.track(), test.time);
        EXPECT_EQ(sample.Index, test.index);
        EXPECT_EQ(sample.Next, test.next);
        EXPECT_EQ(sample.StateIndex, test.state);
        // Impact holds exactly when the state is taken from a later frame than Index: at 0.18 the
        // index is 1 and the state 2, while at 0.12 with a flagged boundary both are 1.
        EXPECT_EQ(sample.Impact(), test.state != test.index);
        EXPECT_NEAR(sample.Blend, test.blend, 1e-5f);
    }
    // An empty track must still give a sample, with zero indices and no blend.
    Timeline empty({});
    PlaybackSample nothing(empty.track(), 1.0f);
    EXPECT_EQ(nothing.Index, 0);
    EXPECT_EQ(nothing.Next, 0);
    EXPECT_EQ(nothing.Blend, 0.0f);
}

// A flagged boundary is returned as stored. Without the flag, equal damage is followed backwards:
// from frame 2 past frame 1 to frame 0, whose damage is 0, so its time 0 is the answer. If the run
// of equal damage begins after a frame that already had damage 1, the rise cannot be placed and
// the result is negative infinity.
TEST(ReplayTimelineTest, DamageBoundaryFindsWhereTheShownDamageArose) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        int32_t index;
        float expected;
    };
    const std::vector<Case> cases = {
        {"a flagged boundary holds many frames later",
         {MakeFrame(0), MakeFrame(1), MakeFrame(2, 3, true, false, true, 1.5f),
          MakeFrame(3, 3, true, false, true, 1.5f), MakeFrame(4, 3, true, false, true, 1.5f)},
         4,
         1.5f},
        {"zero damage", {MakeFrame(0), MakeFrame(1, 0, true, false, false, 0.5f)}, 1, -INFINITY},
        {"boundary time unknown", {MakeFrame(0), MakeFrame(1, 2)}, 1, -INFINITY},
        {"unflagged: walks back to the rise",
         {MakeFrame(0), MakeFrame(1, 2, true, false, false, 0.5f), MakeFrame(2, 2, true, false, false, 0.5f)},
         2,
         0.0f},
        {"unflagged: a different damage first",
         {MakeFrame(0, 1, false), MakeFrame(1, 2, true, false, false, 0.5f), MakeFrame(2, 2, true, false, false, 0.5f)},
         2,
         -INFINITY},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Timeline timeline(test.frames);
        // The comparison is exact because negative infinity is among the expected values, and a
        // tolerance check would subtract one infinity from another.
        EXPECT_EQ(timeline.track().DamageBoundary(test.index), test.expected);
    }
}

// An event recorded at 0.2, the end of the impact step, moves to the impact at 0.15 and is due
// only after it: not at 0.15, but at 0.1501. An event in a plain step keeps its time and is due at
// that very time. A sampled event is never moved, and the caller's `exclusive` flag alone decides
// whether its own moment counts.
TEST(ReplayTimelineTest, EventsInsideAnImpactStepWaitForTheImpact) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        float recorded;
        bool sampled;
        bool exclusive;
        float effective;
        // Holds the expected answer of EventIsExclusive, which is also true for the sampled,
        // exclusive case, where the event keeps its own time.
        bool impact;
        float notDueAt;
        float dueAt;
    };
    const std::vector<Case> cases = {
        {"at the frame that closes an impact step", ImpactFrames(), 0.2f, false, false, 0.15f, true, 0.15f, 0.1501f},
        {"inside an impact step", ImpactFrames(), 0.12f, false, false, 0.15f, true, 0.15f, 0.1501f},
        {"impact step without a flagged boundary", ImpactFrames(false), 0.2f, false, false, 0.1f, true, 0.1f, 0.1001f},
        {"in a plain step", ImpactFrames(), 0.05f, false, false, 0.05f, false, 0.0499f, 0.05f},
        {"at a frame that closes a plain step", ImpactFrames(), 0.1f, false, false, 0.1f, false, 0.0999f, 0.1f},
        {"sampled, exclusive", ImpactFrames(), 0.12f, true, true, 0.12f, true, 0.12f, 0.1201f},
        {"sampled, not exclusive", ImpactFrames(), 0.12f, true, false, 0.12f, false, 0.1199f, 0.12f},
        {"one frame only", {MakeFrame(0.0f, 1.0f)}, 0.3f, false, false, 0.3f, false, 0.2999f, 0.3f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Timeline timeline(test.frames);
        const Tavik_ReplayData::Vehicle& track = timeline.track();
        EXPECT_FLOAT_EQ(track.EffectiveEventTime(test.recorded, test.sampled), test.effective);
        EXPECT_EQ(track.EventIsExclusive(test.recorded, test.sampled, test.exclusive), test.impact);
        EXPECT_FALSE(track.EventIsDue(test.recorded, test.notDueAt, test.sampled, test.exclusive));
        EXPECT_TRUE(track.EventIsDue(test.recorded, test.dueAt, test.sampled, test.exclusive));
    }
}

} // namespace
