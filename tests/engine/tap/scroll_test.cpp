// Edge scrolling, the two-finger scroll arithmetic and auto scroll, by direct calls on a live
// context: the motion deltas and the touch's start are set as the report path and the tap engine
// leave them, the events are those user mode sees.
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/engine/engine.h"
#include "driver/engine/scroll.h"
#include "tests/engine/engine_harness.h"

namespace engine_test {
namespace {

// Offsets into the context's SettingsBlock that the tests write through Set and read back
// directly, so each must name the same byte the engine reads; kCapabilityEdgeScroll is checked
// rather than set.
constexpr ULONG kScVEnable = 17;
constexpr ULONG kScHEnable = 18;
constexpr ULONG kScAutoScroll = 19;
constexpr ULONG kScStv = 20;
constexpr ULONG kEgsVEnable = 41;
constexpr ULONG kEgsHEnable = 42;
constexpr ULONG kEgsAutoScroll = 43;
constexpr ULONG kEgsVArea = 44;
constexpr ULONG kEgsHArea = 45;
constexpr ULONG kEgsSpeed = 46;
constexpr ULONG kCapabilityEdgeScroll = 67;

using EventList = std::vector<std::string>;

// Scroll event numbers start at 1 and their names follow the gesture names in zyr::kEventNames, so
// number n sits at index kGestureEventTotal + n - 1; a number of 0 would land on a gesture name,
// which is why zero results are compared as numbers below.
std::string ScrollName(ULONG number) {
    return zyr::kEventNames[zyr::kGestureEventTotal + number - 1];
}

// The table fixes how a step count collapses onto the named sizes: counts 1 to 11 keep their own
// event, 12 to 14 give 12, 15 to 19 give 15, 20 to 39 give 20, and 40 or more give 40.
TEST(ScrollStepEventNumberTest, CountsCollapseIntoTheLargerSizes) {
    struct Case {
        ULONG count;
        const char* name;
    };
    const Case cases[] = {
        {1, "ZYRScroll_V_Scroll_Up_1"},   {11, "ZYRScroll_V_Scroll_Up_11"}, {12, "ZYRScroll_V_Scroll_Up_12"},
        {13, "ZYRScroll_V_Scroll_Up_12"}, {14, "ZYRScroll_V_Scroll_Up_12"}, {15, "ZYRScroll_V_Scroll_Up_15"},
        {17, "ZYRScroll_V_Scroll_Up_15"}, {19, "ZYRScroll_V_Scroll_Up_15"}, {20, "ZYRScroll_V_Scroll_Up_20"},
        {39, "ZYRScroll_V_Scroll_Up_20"}, {40, "ZYRScroll_V_Scroll_Up_40"}, {400, "ZYRScroll_V_Scroll_Up_40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ScrollName(ScrollStepEventNumber(zyr::V_Scroll_Up, c.count)), c.name);
    }
    // The other directions collapse the same way, e.g. a count of 17 to the right gives the 15
    // event.
    EXPECT_EQ(ScrollName(ScrollStepEventNumber(zyr::V_Scroll_Down, 40)), "ZYRScroll_V_Scroll_Down_40");
    EXPECT_EQ(ScrollName(ScrollStepEventNumber(zyr::H_Scroll_Left, 2)), "ZYRScroll_H_Scroll_Left_2");
    EXPECT_EQ(ScrollName(ScrollStepEventNumber(zyr::H_Scroll_Right, 17)), "ZYRScroll_H_Scroll_Right_15");
    // A zero count, and the direction value 4, give event number 0 instead of a name.
    EXPECT_EQ(ScrollStepEventNumber(zyr::V_Scroll_Up, 0), 0u);
    EXPECT_EQ(ScrollStepEventNumber(4, 1), 0u);
}

// Model 0x53 with both edges on, area 0 and speed 4; right_ and bottom_ are the area-0 boundaries
// from EdgeScrollX and EdgeScrollY, read after Start so they hold that model's geometry.
class EdgeScrollTest : public EngineHarness {
protected:
    void SetUp() override {
        Start(0x53);
        // Without this capability byte every test here would see no zone at all, so SetUp stops
        // rather than let the tests pass or fail for that reason.
        ASSERT_EQ(Context()->SettingsBlock[kCapabilityEdgeScroll], 1);
        Set(kEgsVEnable, 1);
        Set(kEgsHEnable, 1);
        Set(kEgsVArea, 0);
        Set(kEgsHArea, 0);
        Set(kEgsSpeed, 4); // one step per unit
        right_ = Context()->Geometry.EdgeScrollX[0];
        bottom_ = Context()->Geometry.EdgeScrollY[0];
        // Leaves room for the points the tests place outside the zone, such as right_ - 20 and
        // right_ / 2.
        ASSERT_GT(right_, 200) << right_;
    }
    // Stands in for a new touch: the tap engine's start position is what decides the zone, and
    // clearing EdgeScrollActive and EdgeScrollOut drops the previous touch's stroke so the 50-unit
    // rule applies afresh.
    void Touch(LONG x, LONG y) {
        Context()->Tap.TouchStartX = x;
        Context()->Tap.TouchStartY = y;
        Context()->Scroll.EdgeScrollActive = 0;
        Context()->Scroll.EdgeScrollOut = 0;
    }
    // One one-finger packet at (x, y) whose pointer motion was (dx, dy), pad Y up.
    bool Move(LONG x, LONG y, LONG dx, LONG dy) {
        Context()->Report.MotionDx = dx;
        Context()->Report.MotionDy = dy;
        return RunEdgeScroll(Context(), x, y);
    }

    LONG right_ = 0;
    LONG bottom_ = 0;
};

TEST_F(EdgeScrollTest, RightZoneScrollsOnlyAfterFiftyUnitsAlongTheEdge) {
    struct Row {
        LONG y;
        LONG dy;
        bool inZone;
        EventList events;
    };
    // Ten units inside the right zone; the touch starts at y 300, so the stroke turns active when
    // y reaches 350.
    const LONG x = right_ + 10;
    Touch(x, 300);
    // Trace: the first packets total 40 up and only hold the pointer; at 50 the In event comes
    // with a step of that packet's own dy (10, one step per unit at speed 4), never the 40 before
    // it; -13 collapses to Down_12.
    const Row rows[] = {
        {310, 10, true, {}},
        {320, 10, true, {}},
        {340, 20, true, {}}, // 40 up: nothing yet, and no pointer motion
        {350, 10, true, {"ZYRSolvane_EdgeScroll_V_In", "ZYRScroll_V_Scroll_Up_10", "ZYRScroll_Finish_Edge"}},
        {353, 3, true, {"ZYRScroll_V_Scroll_Up_3", "ZYRScroll_Finish_Edge"}},
        {340, -13, true, {"ZYRScroll_V_Scroll_Down_12", "ZYRScroll_Finish_Edge"}},
        // Back below the 50 units: the stroke stays active.
        {330, -10, true, {"ZYRScroll_V_Scroll_Down_10", "ZYRScroll_Finish_Edge"}},
    };
    Events();
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Move(x, rows[i].y, 4, rows[i].dy), rows[i].inZone);
        EXPECT_EQ(Events(), rows[i].events);
    }
    // Out of the zone sideways: the rest of the touch moves the pointer.
    EXPECT_FALSE(Move(right_ - 5, 330, -15, 0));
    // Leaving the zone sideways gives Out once and returns false.
    EXPECT_EQ(Events(), EventList{"ZYRSolvane_EdgeScroll_Out"});
    // After Out even a move back into the zone, 70 units up, stays pointer motion with no events
    // until the next Touch clears the state.
    EXPECT_FALSE(Move(x, 400, 15, 70));
    EXPECT_EQ(Events(), EventList{});
}

// A touch starting 20 units left of the zone never scrolls, even when the finger moves into it and
// 100 units up.
TEST_F(EdgeScrollTest, ZoneIsJudgedByTheTouchStart) {
    Touch(right_ - 20, 300);
    Events();
    EXPECT_FALSE(Move(right_ + 5, 300, 25, 0));
    EXPECT_FALSE(Move(right_ + 5, 400, 0, 100));
    EXPECT_EQ(Events(), EventList{});
}

// bottom_ - 5 lies inside the bottom zone (pad Y grows upwards); the first packet is 40 from the
// start and only held, the second is 50 left of it, which activates the stroke and turns its dx of
// -50 into Left_40.
TEST_F(EdgeScrollTest, BottomZoneScrollsSidewaysAndTheCornerScrollsVertically) {
    const LONG x = right_ / 2;
    Touch(x, bottom_ - 5);
    Events();
    EXPECT_TRUE(Move(x + 40, bottom_ - 5, 40, 3));
    EXPECT_EQ(Events(), EventList{});
    EXPECT_TRUE(Move(x - 50, bottom_ - 5, -50, 3));
    EXPECT_EQ(Events(), (EventList{"ZYRSolvane_EdgeScroll_H_In", "ZYRScroll_H_Scroll_Left_40",
                                   "ZYRScroll_Finish_Edge"}));

    // Corner: 55 along the bottom edge makes the stroke active, and vertical scrolling wins.
    Touch(right_ + 5, bottom_ - 5);
    Events();
    // A start inside both zones: 55 units along the bottom activate the stroke, yet the step is
    // taken from dy (2), not dx, so vertical scrolling wins in the corner.
    EXPECT_TRUE(Move(right_ + 60, bottom_ - 2, 55, 2));
    EXPECT_EQ(Events(),
              (EventList{"ZYRSolvane_EdgeScroll_V_In", "ZYRScroll_V_Scroll_Up_2", "ZYRScroll_Finish_Edge"}));
    // A dy of 58 collapses to the 40 event.
    EXPECT_TRUE(Move(right_ + 60, bottom_ + 60, 0, 58));
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_V_Scroll_Up_40", "ZYRScroll_Finish_Edge"}));
}

// At speed 0 a step is 16 units: the preset remainder 5 plus dy 20 makes 25, one step and 9 kept;
// turning down discards the 9, so -10 stores 10 with no step and the next -10 makes 20, one step
// and 4 kept.
TEST_F(EdgeScrollTest, DivisorCarriesTheRemainderAndATurnDropsIt) {
    Set(kEgsSpeed, 0); // 16 units a step
    Touch(right_ + 10, 300);
    Context()->Scroll.EdgeScrollActive = 1;
    Context()->Scroll.EdgeScrollRemainderV = 5;
    Events();
    ASSERT_TRUE(Move(right_ + 10, 320, 0, 20));
    EXPECT_EQ(Events(),
              (EventList{"ZYRSolvane_EdgeScroll_V_In", "ZYRScroll_V_Scroll_Up_1", "ZYRScroll_Finish_Edge"}));
    EXPECT_EQ(Context()->Scroll.EdgeScrollRemainderV, 9);
    // Turning down forgets the 9: 10 down make no step, 10 more make one.
    ASSERT_TRUE(Move(right_ + 10, 310, 0, -10));
    EXPECT_EQ(Events(), EventList{});
    EXPECT_EQ(Context()->Scroll.EdgeScrollRemainderV, 10);
    ASSERT_TRUE(Move(right_ + 10, 300, 0, -10));
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_V_Scroll_Down_1", "ZYRScroll_Finish_Edge"}));
    EXPECT_EQ(Context()->Scroll.EdgeScrollRemainderV, 4);
}

// A dy of 24 from a zero remainder gives 1, 3, 6, 12 and 24 steps for speeds 0 to 4, i.e. 16, 8,
// 4, 2 and 1 units a step; 24 collapses to the 20 event, and speed 9 scrolls as speed 3 does.
TEST_F(EdgeScrollTest, DivisorBySpeed) {
    const struct {
        UCHAR speed;
        const char* name;
    } cases[] = {{0, "ZYRScroll_V_Scroll_Up_1"},  {1, "ZYRScroll_V_Scroll_Up_3"},
                 {2, "ZYRScroll_V_Scroll_Up_6"},  {3, "ZYRScroll_V_Scroll_Up_12"},
                 {4, "ZYRScroll_V_Scroll_Up_20"}, {9, "ZYRScroll_V_Scroll_Up_12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.speed));
        Set(kEgsSpeed, c.speed);
        Touch(right_ + 10, 300);
        Context()->Scroll.EdgeScrollActive = 1;
        Context()->Scroll.EdgeScrollRemainderV = 0;
        Events();
        Move(right_ + 10, 324, 0, 24);
        const EventList events = Events();
        EXPECT_TRUE(EngineHarness::Has(events, c.name));
    }
}

// Both areas above the range are clamped to 4 and written back to SettingsBlock; the touch just
// right of EdgeScrollX[4] lies in the clamped zone, so Move returns true even with zero motion.
TEST_F(EdgeScrollTest, AreasAreClampedAndStoredBack) {
    Set(kEgsVArea, 9);
    Set(kEgsHArea, 200);
    Touch(Context()->Geometry.EdgeScrollX[4] + 1, 300);
    EXPECT_TRUE(Move(Context()->Geometry.EdgeScrollX[4] + 1, 300, 0, 0));
    EXPECT_EQ(Context()->SettingsBlock[kEgsVArea], 4);
    EXPECT_EQ(Context()->SettingsBlock[kEgsHArea], 4);
}

TEST_F(EdgeScrollTest, NoZoneWithoutCapabilityPalmOrTypingGuard) {
    const struct {
        const char* name;
        void (*apply)(DeviceContext*);
    } blocks[] = {
        {"capability", [](DeviceContext* c) { c->SettingsBlock[kCapabilityEdgeScroll] = 0; }},
        {"palm", [](DeviceContext* c) { c->TapAllowed = 0; }},
        {"typing guard", [](DeviceContext* c) { c->TypingGuardGestures = 1; }},
        {"vertical edge off", [](DeviceContext* c) { c->SettingsBlock[kEgsVEnable] = 0; }},
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.name);
        // Each block is applied to a fresh context from Start, so one block's change cannot carry
        // into the next case.
        TearDown();
        SetUp();
        b.apply(Context());
        Touch(right_ + 10, 300);
        // Any one block removes the zone: a touch that would otherwise scroll 100 units returns
        // false and emits nothing.
        EXPECT_FALSE(Move(right_ + 10, 400, 0, 100));
        EXPECT_EQ(Events(), EventList{});
    }
}

// With the stroke forced active, the first packet sends a step and its finish, which arms auto
// scroll; a following packet with no motion sends no step and clears the arm.
TEST_F(EdgeScrollTest, PacketWithoutStepDisarmsAutoScroll) {
    Set(kEgsAutoScroll, 1);
    Touch(right_ + 10, 300);
    Context()->Scroll.EdgeScrollActive = 1;
    Move(right_ + 10, 320, 0, 20);
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 1);
    Move(right_ + 10, 320, 0, 0);
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 0);
}

// ---- Two-finger scrolling -------------------------------------------------------------------------

class TwoFingerScrollTest : public EngineHarness {
protected:
    // Model 0x70 with both axes and auto scroll on; the final Events() drains what start-up
    // signalled so each test sees only its own events.
    void SetUp() override {
        Start(0x70);
        Set(kScVEnable, 1);
        Set(kScHEnable, 1);
        Set(kScAutoScroll, 1);
        Events();
    }
    // Both fingers step (sx, sy) and have moved (dx, dy) since the stroke began.
    bool Step(LONG sx, LONG sy, LONG dx, LONG dy, bool verticalOnly = false) {
        // Both fingers get the same step and displacement, so the per-finger checks (same
        // direction, axis confirmed) pass whenever the displacement is large enough.
        return RunTwoFingerScroll(Context(), sx, sy, sx, sy, dx, dy, dx, dy, verticalOnly);
    }
};

TEST_F(TwoFingerScrollTest, StepSizeFollowsDivisorAndSpeed) {
    struct Case {
        UCHAR stv;
        LONG sy;
        const char* name;
    };
    // At STV 0 the step is scaled by a factor chosen from m = sx² + sy² and then collapsed onto
    // the event sizes; the other selectors divide the step instead.
    const Case cases[] = {
        {0, 3, "ZYRScroll_V_Scroll_Up_3"},    // m = 9: x1
        {0, 10, "ZYRScroll_V_Scroll_Up_11"},  // m = 100: x1.1
        {0, 12, "ZYRScroll_V_Scroll_Up_12"},  // m = 144: x1.2 -> 14
        {0, 13, "ZYRScroll_V_Scroll_Up_15"},  // m = 169: x1.2 -> 15
        {0, 14, "ZYRScroll_V_Scroll_Up_15"},  // m = 196: x1.3 -> 18
        {0, -9, "ZYRScroll_V_Scroll_Down_9"}, // m = 81: x1
        {2, 8, "ZYRScroll_V_Scroll_Up_4"},    // 8 / 2
        {3, 8, "ZYRScroll_V_Scroll_Up_2"},    // 8 / 4
        {4, 8, "ZYRScroll_V_Scroll_Up_1"},    // 8 / 8
        {7, 8, "ZYRScroll_V_Scroll_Up_8"},    // unknown selector: 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "STV " << int(c.stv) << " step " << c.sy);
        Set(kScStv, c.stv);
        // Each case starts from a cleared stroke so the previous case's state cannot change the
        // count.
        ClearTwoFingerScroll(Context());
        EXPECT_TRUE(Step(0, c.sy, 0, c.sy > 0 ? 20 : -20));
        EXPECT_EQ(Events(), (EventList{c.name, "ZYRScroll_Finish_Two_Finger"}));
    }
}

// With 4 units a step, 6 gives one step and keeps 2; 2 + 1 = 3 stays below 4, so the call returns
// false and emits nothing; 3 + 5 = 8 gives two steps.
TEST_F(TwoFingerScrollTest, RemainderCarriesToTheNextStep) {
    Set(kScStv, 3); // 4 units a step
    EXPECT_TRUE(Step(0, 6, 0, 10));
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_V_Scroll_Up_1", "ZYRScroll_Finish_Two_Finger"}));
    EXPECT_FALSE(Step(0, 1, 0, 11)); // 2 + 1 = 3: no step
    EXPECT_EQ(Events(), EventList{});
    EXPECT_TRUE(Step(0, 5, 0, 16)); // 3 + 5 = 8
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_V_Scroll_Up_2", "ZYRScroll_Finish_Two_Finger"}));
}

// A second-finger displacement of 5 leaves ScrollConfirmedV at 0 and the step of 4 unsent; 9
// confirms the axis and the same step goes out.
TEST_F(TwoFingerScrollTest, NoStepBeforeBothFingersConfirmTheAxis) {
    // Finger 2 has moved only 5 (not beyond): the vertical axis is not confirmed.
    RunTwoFingerScroll(Context(), 0, 4, 0, 4, 0, 8, 0, 5, false);
    EXPECT_FALSE(EngineHarness::Has(Events(), "ZYRScroll_V_Scroll_Up_4"));
    EXPECT_EQ(Context()->Scroll.ScrollConfirmedV, 0);
    RunTwoFingerScroll(Context(), 0, 4, 0, 4, 0, 12, 0, 9, false);
    EXPECT_EQ(Context()->Scroll.ScrollConfirmedV, 1);
    EXPECT_TRUE(EngineHarness::Has(Events(), "ZYRScroll_V_Scroll_Up_4"));
}

// A stroke that sends no step sends no finish either, and arms no auto scroll: the control center
// would otherwise repeat whatever scroll came before (its finish action replays the last step).
TEST_F(TwoFingerScrollTest, NoFinishWithoutAStep) {
    struct Case {
        const char* name;
        UCHAR vertical, horizontal;
        LONG sx, sy, dx, dy; // both fingers
        LONG d2y;            // second finger's vertical displacement
    };
    const Case cases[] = {
        {"vertical stroke, vertical scrolling off", 0, 1, 0, 8, 0, 30, 30},
        {"horizontal stroke, horizontal scrolling off", 1, 0, 8, 0, 30, 0, 0},
        {"vertical axis not confirmed yet", 1, 1, 0, 8, 0, 12, 5},
    };
    // Each case runs three times from a cleared stroke and a disarmed auto scroll, so a stepless
    // packet must never emit a finish or arm, however often it repeats.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(kScVEnable, c.vertical);
        Set(kScHEnable, c.horizontal);
        for (int k = 0; k < 3; ++k) {
            ClearTwoFingerScroll(Context());
            Context()->Scroll.AutoScrollArmed = 0;
            EXPECT_FALSE(
                RunTwoFingerScroll(Context(), c.sx, c.sy, c.sx, c.sy, c.dx, c.dy, c.dx, c.d2y, false));
            EXPECT_EQ(Events(), EventList{});
            EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 0);
        }
    }
}

// Fingers stepping 12 and -12 in opposite directions return false, emit nothing and reset the
// preset TwoFingerScrollV to 0 on every packet.
TEST_F(TwoFingerScrollTest, OppositeVerticalStepsNeverScrollAndDropTheRemainder) {
    Set(kScStv, 2);
    Context()->Scroll.ScrollConfirmedV = 1;
    Context()->Scroll.TwoFingerScrollV = 1;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(RunTwoFingerScroll(Context(), 0, 12, 0, -12, 0, 30, 0, -30, false));
        EXPECT_EQ(Events(), EventList{});
        EXPECT_EQ(Context()->Scroll.TwoFingerScrollV, 0);
    }
}

TEST_F(TwoFingerScrollTest, HorizontalAndVerticalSwitches) {
    // The sign of sx picks Left or Right, and the size 6 passes unchanged.
    EXPECT_TRUE(Step(-6, 0, -20, 0));
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_H_Scroll_Left_6", "ZYRScroll_Finish_Two_Finger"}));
    EXPECT_TRUE(Step(6, 0, 20, 0));
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_H_Scroll_Right_6", "ZYRScroll_Finish_Two_Finger"}));
    // The vertical-only variant ignores sideways movement.
    ClearTwoFingerScroll(Context());
    EXPECT_FALSE(Step(6, 0, 20, 0, true));
    EXPECT_EQ(Events(), EventList{});
    // Both switches off: nothing at all.
    Set(kScVEnable, 0);
    Set(kScHEnable, 0);
    EXPECT_FALSE(Step(6, 6, 20, 20));
    EXPECT_EQ(Events(), EventList{});
}

// ---- Auto scroll ------------------------------------------------------------------------------------

class AutoScrollTest : public TwoFingerScrollTest {};

// A lift right after a step starts auto scroll; the next touch ends it and sets AutoScrollEnded, a
// further touch then emits nothing, and the following lift clears AutoScrollEnded.
TEST_F(AutoScrollTest, LiftRightAfterAStepStartsItTheNextTouchEndsIt) {
    ASSERT_TRUE(Step(0, 8, 0, 20));
    Events();
    RunAutoScroll(Context(), kFingerNone, kAutoScrollMark);
    EXPECT_EQ(Events(), EventList{"ZYRGesture_Auto_Scroll_Start"});
    EXPECT_EQ(Context()->Scroll.AutoScrollRunning, 1);
    RunAutoScroll(Context(), kFingerOne, kAutoScrollMark);
    EXPECT_EQ(Events(), EventList{"ZYRGesture_Auto_Scroll_End"});
    EXPECT_EQ(Context()->Scroll.AutoScrollEnded, 1);
    RunAutoScroll(Context(), kFingerOne, kAutoScrollMark);
    EXPECT_EQ(Events(), EventList{});
    RunAutoScroll(Context(), kFingerNone, kAutoScrollMark);
    EXPECT_EQ(Context()->Scroll.AutoScrollEnded, 0);
}

// With kAutoScrollYes a two-finger touch ends auto scroll without setting AutoScrollEnded.
TEST_F(AutoScrollTest, NonMarkingKindLeavesEndedAlone) {
    ASSERT_TRUE(Step(0, 8, 0, 20));
    RunAutoScroll(Context(), kFingerNone, kAutoScrollYes);
    RunAutoScroll(Context(), kFingerTwo, kAutoScrollYes);
    EXPECT_EQ(Events(), (EventList{"ZYRScroll_V_Scroll_Up_8", "ZYRScroll_Finish_Two_Finger",
                                   "ZYRGesture_Auto_Scroll_Start", "ZYRGesture_Auto_Scroll_End"}));
    EXPECT_EQ(Context()->Scroll.AutoScrollEnded, 0);
}

TEST_F(AutoScrollTest, KindNoneNeverStarts) {
    ASSERT_TRUE(Step(0, 8, 0, 20));
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 1);
    Events();
    RunAutoScroll(Context(), kFingerNone, kAutoScrollNone);
    EXPECT_EQ(Events(), EventList{});
    EXPECT_EQ(Context()->Scroll.AutoScrollRunning, 0);
}

// 250 ms between the last step and the lift is too long: the lift starts nothing.
TEST_F(AutoScrollTest, LiftingTwoHundredFiftyMillisecondsAfterTheLastStepStartsNothing) {
    ASSERT_TRUE(Step(0, 8, 0, 20));
    Events();
    Wait(250 * vclock::kMillisecond);
    RunAutoScroll(Context(), kFingerNone, kAutoScrollMark);
    EXPECT_EQ(Events(), EventList{});
    EXPECT_EQ(Context()->Scroll.AutoScrollRunning, 0);
}

// The finish is still signalled with the switch off, but it leaves AutoScrollArmed at 0, so the
// lift starts nothing.
TEST_F(AutoScrollTest, FinishWithAutoScrollOffDoesNotArm) {
    Set(kScAutoScroll, 0);
    ASSERT_TRUE(Step(0, 8, 0, 20));
    EXPECT_TRUE(EngineHarness::Has(Events(), "ZYRScroll_Finish_Two_Finger"));
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 0);
    RunAutoScroll(Context(), kFingerNone, kAutoScrollMark);
    EXPECT_EQ(Events(), EventList{});
}

TEST_F(AutoScrollTest, EdgeFinishArmsByItsOwnSwitch) {
    Set(kScAutoScroll, 0);
    Set(kEgsAutoScroll, 1);
    // An edge finish arms auto scroll through kEgsAutoScroll even while the two-finger switch is
    // off.
    ASSERT_EQ(SignalScrollEvent(Context(), zyr::ZYRScroll_Finish_Edge), STATUS_SUCCESS);
    EXPECT_EQ(Context()->Scroll.AutoScrollArmed, 1);
}

// ---- Through the report path ------------------------------------------------------------------------

class EdgeScrollPathTest : public EngineHarness {
protected:
    void SetUp() override {
        Start(0x53);
        Set(kEgsVEnable, 1);
        Set(kEgsSpeed, 4);
        // This fixture leaves kEgsVArea as Start left it, so right_ is read for whatever area that
        // byte holds.
        right_ = Context()->Geometry.EdgeScrollX[Context()->SettingsBlock[kEgsVArea]];
    }
    // A slide from (x0, y0) by (stepX, stepY) per packet; the pointer motion reported and the
    // vertical scroll steps signalled, per packet.
    struct Sample {
        LONG motion;
        bool scrolled;
    };
    // Unlike the direct calls above, Packet runs the full report path; stale reports and events
    // are drained first, then each packet's sample sums |LastX| + |LastY| over its reports and
    // flags any upward vertical scroll event.
    std::vector<Sample> Slide(int x0, int y0, int stepX, int stepY, int packets) {
        std::vector<Sample> out;
        Reports();
        Events();
        for (int k = 0; k < packets; ++k) {
            Packet(One(x0 + k * stepX, y0 + k * stepY));
            Sample s{0, false};
            for (const MOUSE_INPUT_DATA& r : Reports()) {
                s.motion += std::abs(r.LastX) + std::abs(r.LastY);
            }
            for (const std::string& e : Events()) {
                s.scrolled = s.scrolled || e.rfind("ZYRScroll_V_Scroll_Up_", 0) == 0;
            }
            out.push_back(s);
        }
        return out;
    }
    LONG right_ = 0;
};

// Starting 10 units inside the zone at 5 units a packet, the finger is still under 50 units from
// the start through index 9, so no scroll event is allowed there, and no packet may move the
// pointer.
TEST_F(EdgeScrollPathTest, FingerInTheRightZoneScrollsAfterFiftyUnitsAndNeverMovesThePointer) {
    // 10 units inside the zone, 5 units up per packet: 40 units by the ninth packet, 50 by the 11th.
    const std::vector<Sample> samples = Slide(right_ + 10, 100, 0, 5, 20);
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(samples[k].motion, 0);
        if (k <= 9) {
            EXPECT_FALSE(samples[k].scrolled);
        }
    }
    bool scrolled = false;
    for (size_t k = 10; k < samples.size(); ++k) {
        scrolled = scrolled || samples[k].scrolled;
    }
    EXPECT_TRUE(scrolled);
}

// Only the touch's start decides the zone, so a finger that entered from outside moves the pointer
// and never scrolls.
TEST_F(EdgeScrollPathTest, FingerThatSlidesIntoTheZoneMovesThePointer) {
    // The touch begins outside the zone and slides in; then it goes up along the edge.
    Slide(right_ - 60, 100, 10, 0, 10);
    const std::vector<Sample> up = Slide(right_ + 30, 100, 0, 10, 10);
    LONG motion = 0;
    for (const Sample& s : up) {
        EXPECT_FALSE(s.scrolled);
        motion += s.motion;
    }
    EXPECT_GT(motion, 0);
}

// The first lift follows the slide at once and starts auto scroll, the next touch ends it, and the
// 300 ms wait separates the runs; in the second run a 250 ms pause before the lift means nothing
// starts.
TEST_F(EdgeScrollPathTest, AutoScrollStartsOnlyWhenTheLiftFollowsTheLastStepWithin200Ms) {
    Set(kEgsAutoScroll, 1);
    Slide(right_ + 10, 100, 0, 10, 15);
    Packet(Lift());
    EXPECT_TRUE(Has(Events(), "ZYRGesture_Auto_Scroll_Start"));
    Packet(One(right_ + 10, 100));
    EXPECT_TRUE(Has(Events(), "ZYRGesture_Auto_Scroll_End"));
    Packet(Lift());
    Wait(300 * vclock::kMillisecond);

    Slide(right_ + 10, 100, 0, 10, 15);
    Wait(250 * vclock::kMillisecond);
    Events();
    Packet(Lift());
    EXPECT_FALSE(Has(Events(), "ZYRGesture_Auto_Scroll_Start"));
}

} // namespace
} // namespace engine_test
