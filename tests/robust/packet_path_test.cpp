// The benchmarks' packet path after a real start-up, and the gesture checks that stand between a
// benchmark and its figure: every stroke makes its gesture on every model with the settings the
// start-up downloads, and the check fails as soon as the setting that enables the gesture is off.
#include <gtest/gtest.h>

#include "bench/packet_path.h"

namespace {

const std::uint8_t kModels[] = {0x70, 0x4F, 0x20};

class PacketPathTest : public ::testing::Test {
protected:
    void SetUp() override { km::ResetMachine(); }
    void TearDown() override { km::ResetMachine(); }
};

TEST_F(PacketPathTest, EveryStrokeMakesItsGestureOnEveryModelThatHasIt) {
    for (std::uint8_t model : kModels) {
        km::ResetMachine();
        drive::PacketPath path(model);
        ASSERT_EQ(path.Error(), "") << "model 0x" << std::hex << int(model);
        for (drive::Stroke stroke : drive::kAllStrokes) {
            SCOPED_TRACE(testing::Message()
                         << "model 0x" << std::hex << int(model) << " " << drive::StrokeName(stroke));
            path.ClearTally();
            for (int touch = 0; touch < 3; ++touch) {
                path.Touch(stroke);
            }
            // A 4-byte pad has no zoom and no three-finger gestures: its pinch and swipe must make none.
            EXPECT_EQ(drive::CheckStrokeOnModel(model, stroke, path.Tally()), "");
            EXPECT_EQ(drive::ModelHasGesture(model, stroke),
                      !(model == 0x20 &&
                        (stroke == drive::Stroke::Pinch || stroke == drive::Stroke::ThreeFingerSwipe)));
            EXPECT_EQ(path.Feed().BadButtonReports(), 0u);
            // Every packet of the pad reached the class driver, plus any timer packets.
            EXPECT_GE(path.Tally().reports, path.Tally().padPackets);
        }
    }
}

// Each stroke's check, with the one setting that enables its gesture switched off by the user
// before the start-up's download: the check must report the gesture missing.
TEST_F(PacketPathTest, CheckFailsWhenTheGestureIsSwitchedOff) {
    for (drive::Stroke stroke : drive::kAllStrokes) {
        SCOPED_TRACE(drive::StrokeName(stroke));
        km::ResetMachine();
        drive::PacketPath path(0x70, {drive::GestureSwitchOff(stroke)});
        ASSERT_EQ(path.Error(), "");
        for (int touch = 0; touch < 3; ++touch) {
            path.Touch(stroke);
        }
        EXPECT_NE(drive::CheckGesture(stroke, path.Tally()), "");
        // The touches still reached the driver: the gesture is missing, not the input.
        EXPECT_GE(path.Tally().reports, path.Tally().padPackets);
    }
}

// The stand-in for the control center's workers: an event consumed after a touch is set again by
// the next touch, so a benchmark that repeats a touch measures the signal every time.
TEST_F(PacketPathTest, EventsAreSetAgainOnEveryTouch) {
    drive::PacketPath path(0x70);
    ASSERT_EQ(path.Error(), "");
    for (int touch = 0; touch < 4; ++touch) {
        path.Touch(drive::Stroke::ThreeFingerSwipe);
    }
    EXPECT_EQ(path.Tally().gesture[zyr::ZYRGesture_SwipePage_Next], 4u);
    // Without the consumption the event stays set and the driver does not set it again.
    path.ClearTally();
    path.FeedTouch(drive::Stroke::ThreeFingerSwipe);
    path.FeedTouch(drive::Stroke::ThreeFingerSwipe);
    EXPECT_EQ(path.Tally().gesture[zyr::ZYRGesture_SwipePage_Next], 1u);
    path.ConsumeEvents();
}

// An empty tally is no success, and a tally whose touches made no gesture is reported per stroke.
TEST_F(PacketPathTest, CheckRejectsEmptyAndGesturelessTallies) {
    drive::StrokeTally tally;
    for (drive::Stroke stroke : drive::kAllStrokes) {
        EXPECT_NE(drive::CheckGesture(stroke, tally), "") << drive::StrokeName(stroke);
    }
    tally.touches = 2;
    tally.padPackets = 80;
    tally.reports = 80;
    for (drive::Stroke stroke : drive::kAllStrokes) {
        EXPECT_NE(drive::CheckGesture(stroke, tally), "") << drive::StrokeName(stroke);
    }
}

} // namespace
