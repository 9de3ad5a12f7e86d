// The two-finger history ring answers every age exactly as a list kept newest first by moving each
// sample down one place per push, from the empty start over many wraps of the ring.
#include <gtest/gtest.h>

#include "driver/engine/engine.h"

namespace {

TEST(TwoFingerHistoryRing, EveryAgeMatchesAListShiftedAtEachPush) {
    TwoFingerTrack track{};
    TwoFingerSample shifted[kTwoFingerHistoryLength] = {};
    for (LONG n = 1; n <= 1000; ++n) {
        const TwoFingerSample sample{n, -n, 3 * n + 1, 7 - n};
        for (ULONG i = kTwoFingerHistoryLength - 1; i > 0; --i) {
            shifted[i] = shifted[i - 1];
        }
        shifted[0] = sample;
        PushTwoFingerSample(track, sample);
        ASSERT_LT(track.HistoryNewest, kTwoFingerHistoryLength);
        for (ULONG age = 0; age < kTwoFingerHistoryLength; ++age) {
            const TwoFingerSample& got = TwoFingerHistory(track, age);
            ASSERT_EQ(got.X1, shifted[age].X1) << "push " << n << " age " << age;
            ASSERT_EQ(got.Y1, shifted[age].Y1) << "push " << n << " age " << age;
            ASSERT_EQ(got.X2, shifted[age].X2) << "push " << n << " age " << age;
            ASSERT_EQ(got.Y2, shifted[age].Y2) << "push " << n << " age " << age;
        }
    }
}

// A sample changed through the newest age is the one the next pushes move along.
TEST(TwoFingerHistoryRing, WritingTheNewestChangesTheStoredSample) {
    TwoFingerTrack track{};
    PushTwoFingerSample(track, {1, 2, 3, 4});
    TwoFingerHistory(track, 0).Y1 = 40;
    PushTwoFingerSample(track, {5, 6, 7, 8});
    EXPECT_EQ(TwoFingerHistory(track, 1).Y1, 40);
    EXPECT_EQ(TwoFingerHistory(track, 0).Y1, 6);
}

// A ring position or an age out of range reads and writes inside the ring.
TEST(TwoFingerHistoryRing, OutOfRangePositionsStayInsideTheRing) {
    TwoFingerTrack track{};
    for (ULONG k = 0; k < kTwoFingerHistoryLength; ++k) {
        track.History[k] = {static_cast<LONG>(k), 0, 0, 0};
    }
    track.HistoryNewest = 0xFFFFFFFFu;
    const TwoFingerSample* first = &track.History[0];
    const TwoFingerSample* last = &track.History[kTwoFingerHistoryLength - 1];
    for (ULONG age : {0u, 9u, 10u, 0xFFFFFFFFu}) {
        const TwoFingerSample* got = &TwoFingerHistory(track, age);
        EXPECT_TRUE(got >= first && got <= last) << age;
    }
    PushTwoFingerSample(track, {99, 0, 0, 0});
    EXPECT_LT(track.HistoryNewest, kTwoFingerHistoryLength);
    EXPECT_EQ(TwoFingerHistory(track, 0).X1, 99);
}

} // namespace
