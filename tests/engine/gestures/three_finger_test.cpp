// Three-finger page swipes and fast keys, the held fast key down, the palm cover and the model 0x63
// two-finger swipe, driven by direct calls with encoder-made packets.
#include <string>
#include <vector>

#include "tests/engine/gestures/gesture_fixture.h"

namespace engine_test {
namespace {

using Names = std::vector<std::string>;

class ThreeFingerTest : public GestureFixture {
protected:
    // Events after each packet: user mode resets them, so a repeat is seen as a second signal.
    void Collect(Names* into) {
        for (const std::string& name : Events()) {
            into->push_back(name);
        }
    }
    void SetUp() override {
        Start(0x70);
        Set(kPageUpDownIndex, 1);
        Set(kMoveUpIndex, 1);
        Set(kMoveDownIndex, 1);
    }
};

struct StrokeCase {
    const char* name;
    int restPackets; // packets at the start point before the fingers move
    int dx;          // movement per moving packet
    int dy;
    int movingPackets;
    UCHAR pageUpDown;
    UCHAR moveUp;
    UCHAR moveDown;
    UCHAR typingGuard;
    Names expected;
};

TEST_F(ThreeFingerTest, StrokesGiveOneGestureEach) {
    const StrokeCase cases[] = {
        // Ten packets, 90 units to the left.
        {"left 90 in ten packets", 1, -10, 0, 9, 1, 1, 1, 0, {"ZYRGesture_SwipePage_Pre"}},
        {"right 90 in ten packets", 1, 10, 0, 9, 1, 1, 1, 0, {"ZYRGesture_SwipePage_Next"}},
        // 24 units over three measured steps: average 8, sum at least 21.
        {"left 24 in three steps", 2, -8, 0, 3, 1, 1, 1, 0, {"ZYRGesture_SwipePage_Pre"}},
        {"left 20 in four steps is too short", 2, -5, 0, 4, 1, 1, 1, 0, {}},
        // Slow (average 4): only a sum above 80 swipes.
        {"slow left 80 does not swipe", 2, -4, 0, 20, 1, 1, 1, 0, {}},
        {"slow left 84 swipes", 2, -4, 0, 21, 1, 1, 1, 0, {"ZYRGesture_SwipePage_Pre"}},
        {"swipe switched off", 1, -10, 0, 9, 0, 1, 1, 0, {}},
        {"swipe while typing", 1, -10, 0, 9, 1, 1, 1, 1, {}},
        {"up 120", 2, 0, 10, 12, 1, 1, 1, 0, {"ZYRGesture_Fastkey_Up"}},
        {"up switched off", 2, 0, 10, 12, 1, 0, 1, 0, {}},
        {"down 120", 2, 0, -10, 12, 1, 1, 1, 0, {"ZYRGesture_Fastkey_Down"}},
        {"down switched off", 2, 0, -10, 12, 1, 1, 0, 0, {}},
        {"down while typing", 2, 0, -10, 12, 1, 1, 1, 1, {}},
        // Steps of 50 are too fast and too uneven for the fast keys.
        {"jerky vertical", 2, 0, 50, 4, 1, 1, 1, 0, {}},
    };
    for (const StrokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(kPageUpDownIndex, c.pageUpDown);
        Set(kMoveUpIndex, c.moveUp);
        Set(kMoveDownIndex, c.moveDown);
        Context()->TypingGuardGestures = c.typingGuard;
        for (int k = 0; k < c.restPackets; ++k) {
            Drive(Three(2000, 1500));
        }
        ThreeStroke(2000 + c.dx, 1500 + c.dy, c.dx, c.dy, c.movingPackets);
        EXPECT_EQ(Events(), c.expected);
        Drive(Lift());
        Events();
        Context()->TypingGuardGestures = 0;
    }
}

TEST_F(ThreeFingerTest, RecognisedGestureHoldsForTheRestOfTheTouch) {
    ThreeStroke(2000, 1500, -10, 0, 10);
    EXPECT_EQ(Events(), Names{"ZYRGesture_SwipePage_Pre"});
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModePageSwipe);
    // Further movement left, and then vertical travel, add nothing in this touch.
    ThreeStroke(1900, 1500, -10, 0, 10);
    ThreeStroke(1800, 1500, 0, 10, 15);
    EXPECT_EQ(Events(), Names{});
    Drive(Lift());
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModeNone);
    ThreeStroke(2000, 1500, -10, 0, 10);
    EXPECT_EQ(Events(), Names{"ZYRGesture_SwipePage_Pre"});
}

TEST_F(ThreeFingerTest, RestingFingersForgetPartialMovement) {
    // 40 units slowly, a rest of more than five packets, then 44 more: the sums restart, so the
    // stroke never exceeds 80 in one piece.
    ThreeStroke(2000, 1500, 0, 0, 2);
    ThreeStroke(1996, 1500, -4, 0, 10);
    ThreeStroke(1960, 1500, 0, 0, 7);
    ThreeStroke(1956, 1500, -4, 0, 11);
    EXPECT_EQ(Events(), Names{});
    EXPECT_LE(Context()->Gestures.SwipeLeftSum, 44);
}

TEST_F(ThreeFingerTest, FewerFingersClearTheAccumulation) {
    ThreeStroke(2000, 1500, -4, 0, 15); // 52 units, not yet a swipe
    Drive(Two(1000, 1000, 1300, 1000));
    ThreeStroke(1900, 1500, -4, 0, 10); // 32 more, counted afresh
    EXPECT_EQ(Events(), Names{});
}

TEST_F(ThreeFingerTest, SwipeCountersAndSumsStopAtTheirLimits) {
    // With the page swipe off nothing ever clears the swipe sums while the fingers keep moving.
    Set(kPageUpDownIndex, 0);
    GestureState& g = Context()->Gestures;
    ThreeStroke(2000, 1500, 0, 0, 3);
    for (int k = 0; k < 300; ++k) { // 300 steps each way
        Drive(Three(1990, 1500));
        Drive(Three(2000, 1500));
    }
    EXPECT_EQ(g.SwipeLeftSteps, 255);
    EXPECT_EQ(g.SwipeRightSteps, 255);
    g.SwipeLeftSum = 0x7FFFFFF0;
    ThreeStroke(1990, 1500, -10, 0, 3);
    EXPECT_EQ(g.SwipeLeftSum, 0x7FFFFFFF);
    EXPECT_EQ(Events(), Names{});
}

TEST_F(ThreeFingerTest, HeldFastKeyDownWithOneFingerSlidesAndReleasesAtLift) {
    ThreeStroke(2000, 1500, 0, -10, 12);
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Down"});
    EXPECT_EQ(Context()->Gestures.ThreeFingerState, kThreeFingerFastKeyDown);

    // Lift to one finger and slide right 170 units: two rights, the pointer does not move.
    Drive(One(2000, 1400));
    Names slide;
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        Drive(One(2000 + 17 * k, 1400));
        EXPECT_EQ(last_.LastX, 0);
        EXPECT_EQ(last_.LastY, 0);
        Collect(&slide);
    }
    EXPECT_EQ(slide, (Names{"ZYRGesture_Fastkey_Down_Right", "ZYRGesture_Fastkey_Down_Right"}));
    EXPECT_EQ(Context()->Gestures.ThreeFingerState, kThreeFingerFastKeyDown);

    // Back to the left: 90 units.
    for (int k = 1; k <= 9; ++k) {
        Drive(One(2170 - 10 * k, 1400));
    }
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Down_Left"});

    Drive(Lift());
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Down_Release"});
    EXPECT_EQ(Context()->Gestures.ThreeFingerState, kThreeFingerNone);
    Drive(Lift());
    EXPECT_EQ(Events(), Names{});
}

TEST_F(ThreeFingerTest, HeldFastKeyDownWithThreeFingersUsesTheShorterStep) {
    ThreeStroke(2000, 1500, 0, -10, 12);
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Down"});
    // 140 units to the right: a right event every 60 units, measured packet by packet.
    Names slide;
    for (int k = 0; k < 15; ++k) {
        Drive(Three(2000 + 10 * k, 1380));
        Collect(&slide);
    }
    EXPECT_EQ(slide, (Names{"ZYRGesture_Fastkey_Down_Right", "ZYRGesture_Fastkey_Down_Right"}));
}

TEST_F(ThreeFingerTest, HeldFastKeySurvivesTwoFingersAndReleaseFollowsEvenWithThePadOff) {
    ThreeStroke(2000, 1500, 0, -10, 12);
    Events();
    Drive(Two(1000, 1000, 1300, 1000));
    EXPECT_EQ(Context()->Gestures.ThreeFingerState, kThreeFingerFastKeyDown);
    Set(0, 0); // master enable of the pad's port
    Drive(Lift());
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Down_Release"});
}

TEST_F(ThreeFingerTest, FastKeyUpHasNoRelease) {
    ThreeStroke(2000, 1500, 0, 10, 12);
    EXPECT_EQ(Events(), Names{"ZYRGesture_Fastkey_Up"});
    Drive(One(2000, 1600));
    EXPECT_EQ(Context()->Gestures.ThreeFingerState, kThreeFingerNone);
    Drive(Lift());
    EXPECT_EQ(Events(), Names{});
}

TEST_F(ThreeFingerTest, NothingWhileATapDragIsInProgress) {
    Context()->Tap.Dragging = 1;
    ThreeStroke(2000, 1500, -10, 0, 10);
    ThreeStroke(2000, 1500, 0, -10, 12);
    EXPECT_EQ(Events(), Names{});
}

// ---- Cover ----------------------------------------------------------------------------------------

struct CoverCase {
    const char* name;
    UCHAR rule;
    UCHAR stv;
    std::uint8_t width;
    bool palm;
    std::uint8_t pressure;
    bool covers;
};

TEST_F(ThreeFingerTest, CoverRulesByLevel) {
    Set(kCoverEnableIndex, 1);
    const CoverCase cases[] = {
        {"width 15 at level 0", kCoverWidth, 0, 15, false, 60, true},
        {"width 14 at level 0", kCoverWidth, 0, 14, false, 60, false},
        {"width 11 at level 4", kCoverWidth, 4, 11, false, 60, true},
        {"width 10 at level 4", kCoverWidth, 4, 10, false, 60, false},
        {"width 13 at level 2", kCoverWidth, 2, 13, false, 60, true},
        {"level beyond the slider", kCoverWidth, 9, 11, false, 60, true},
        {"palm rule met", kCoverWidthPalmPressure, 0, 15, true, 210, true},
        {"palm rule without palm bit", kCoverWidthPalmPressure, 0, 15, false, 255, false},
        {"palm rule pressure short", kCoverWidthPalmPressure, 0, 15, true, 209, false},
        {"palm rule at level 4", kCoverWidthPalmPressure, 4, 11, true, 50, true},
        {"palm rule level 3 pressure short", kCoverWidthPalmPressure, 3, 12, true, 99, false},
        {"model without cover", kCoverNone, 0, 15, true, 255, false},
    };
    for (const CoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        coverRule_ = c.rule;
        Set(kCoverStvIndex, c.stv);
        sim::PadFrame palm = One(2000, 1500, c.pressure, c.width);
        palm.palm = c.palm;
        Drive(palm);
        EXPECT_EQ(Events(), c.covers ? Names{"ZYRGesture_Cover"} : Names{});
        EXPECT_EQ(Context()->TwoFinger.GestureMode, c.covers ? kGestureModePalmCover : kGestureModeNone);
        Drive(Lift());
    }
}

TEST_F(ThreeFingerTest, PalmCoversOnceAndBlocksTheRestOfTheTouch) {
    Set(kCoverEnableIndex, 1);
    coverRule_ = kCoverWidth;
    Drive(One(2000, 1500, 200, 15));
    EXPECT_EQ(Events(), Names{"ZYRGesture_Cover"});
    for (int k = 0; k < 5; ++k) {
        Drive(One(2000, 1500, 200, 15));
    }
    ThreeStroke(2000, 1500, -10, 0, 10);
    EXPECT_EQ(Events(), Names{});
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModePalmCover);
    Drive(Lift());
    Drive(One(2000, 1500, 200, 15));
    EXPECT_EQ(Events(), Names{"ZYRGesture_Cover"});
}

TEST_F(ThreeFingerTest, CoverSwitchedOffStillBlocksTheTouch) {
    coverRule_ = kCoverWidth;
    Set(kCoverEnableIndex, 0);
    Drive(One(2000, 1500, 200, 15));
    EXPECT_EQ(Events(), Names{});
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModePalmCover);
    ThreeStroke(2000, 1500, -10, 0, 10);
    EXPECT_EQ(Events(), Names{});
}

TEST_F(ThreeFingerTest, CoverHeldBackByGuardsAndGestures) {
    Set(kCoverEnableIndex, 1);
    coverRule_ = kCoverWidth;
    struct Guard {
        const char* name;
        void (*apply)(DeviceContext*);
    };
    const Guard guards[] = {
        {"typing", [](DeviceContext* c) { c->TypingGuardCover = 1; }},
        {"tap-drag", [](DeviceContext* c) { c->Tap.Dragging = 1; }},
        {"gesture mode", [](DeviceContext* c) { c->TwoFinger.GestureMode = kGestureModeScroll; }},
        {"cover state", [](DeviceContext* c) { c->Gestures.ThreeFingerState = kThreeFingerCover; }},
    };
    for (const Guard& g : guards) {
        SCOPED_TRACE(g.name);
        g.apply(Context());
        RunCoverTest(Context(), kCoverWidth, 15, true, 255);
        EXPECT_EQ(Events(), Names{});
        Context()->TypingGuardCover = 0;
        Context()->Tap.Dragging = 0;
        Context()->TwoFinger.GestureMode = kGestureModeNone;
        Context()->Gestures.ThreeFingerState = kThreeFingerNone;
    }
    RunCoverTest(Context(), kCoverWidth, 15, true, 255);
    EXPECT_EQ(Events(), Names{"ZYRGesture_Cover"});
}

// ---- Model 0x63 two-finger swipe --------------------------------------------------------------------

class TwoFingerSwipeTest : public GestureFixture {
protected:
    void SetUp() override {
        Start(0x63);
        Set(kPageUpDownIndex, 1);
    }
    // A two-finger stroke whose pair moves dx per packet; the classifier's horizontal mode is
    // given from the start.
    void Stroke(int dx, int packets, UCHAR mode, int x = 300) {
        for (int k = 0; k < packets; ++k) {
            Drive(Two(x + k * dx, 200, x + 100 + k * dx, 200));
            Context()->TwoFinger.GestureMode = mode;
        }
    }
};

TEST_F(TwoFingerSwipeTest, HorizontalStrokePagesBothWays) {
    Stroke(-10, 6, kGestureModePageSwipe);
    EXPECT_EQ(Events(), Names{"ZYRGesture_SwipePage_Pre"});
    Drive(Lift());
    Stroke(10, 6, kGestureModePageSwipe);
    EXPECT_EQ(Events(), Names{"ZYRGesture_SwipePage_Next"});
}

// One stroke pages once per direction however far it goes, as the three-finger swipe does; a
// stroke that turns back pages the other way once.
TEST_F(TwoFingerSwipeTest, LongStrokePagesOncePerDirection) {
    struct Case {
        const char* name;
        int dx;
        int packets;
        int backPackets; // packets moving the other way after that
        Names expected;
    };
    const Case cases[] = {
        {"long left", -10, 40, 0, {"ZYRGesture_SwipePage_Pre"}},
        {"long right", 10, 40, 0, {"ZYRGesture_SwipePage_Next"}},
        {"left then back", -10, 20, 20, {"ZYRGesture_SwipePage_Pre", "ZYRGesture_SwipePage_Next"}},
    };
    // Events are collected after every packet, as the control center resets them: a repeat counts.
    auto strokeEvents = [this](int dx, int packets, int x) {
        Names seen;
        for (int k = 0; k < packets; ++k) {
            Stroke(dx, 1, kGestureModePageSwipe, x + k * dx);
            for (const std::string& name : Events()) {
                seen.push_back(name);
            }
        }
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive(Lift());
        Events();
        const int start = c.dx < 0 ? 400 : 10; // the pair stays inside the 9-bit range
        Names seen = strokeEvents(c.dx, c.packets, start);
        const int turn = start + (c.packets - 1) * c.dx;
        for (const std::string& name : strokeEvents(-c.dx, c.backPackets, turn)) {
            seen.push_back(name);
        }
        EXPECT_EQ(seen, c.expected);
    }
    Drive(Lift());
    Events();
    EXPECT_EQ(strokeEvents(-10, 8, 400), Names{"ZYRGesture_SwipePage_Pre"}) << "the next stroke pages again";
}

TEST_F(TwoFingerSwipeTest, NeedsTheSwipeModeAndTheSetting) {
    Stroke(-10, 8, kGestureModeScroll);
    EXPECT_EQ(Events(), Names{});
    Drive(Lift());
    Set(kPageUpDownIndex, 0);
    Stroke(-10, 8, kGestureModePageSwipe);
    EXPECT_EQ(Events(), Names{});
}

TEST_F(TwoFingerSwipeTest, OtherFingerCountsStartTheMeasurementAfresh) {
    Stroke(-4, 11, kGestureModePageSwipe); // 36 units counted, average 4
    Drive(One(1000, 1000));
    Stroke(-4, 5, kGestureModePageSwipe, 256); // 12 more, counted afresh: 48 if they were not
    EXPECT_EQ(Events(), Names{});
}

} // namespace
} // namespace engine_test
