// The report path: the ring rule, the distance and angle searches, settling, pointer motion, palm
// and pressure rules, edge motion.
#include "tests/engine/report/report_fixture.h"

#include <limits>

namespace engine_test {
namespace {

class ReportPathTest : public ReportFixture {};

// ---- Distance and angle ----------------------------------------------------------------------------

TEST(IntegerDistanceTest, RoundsToTheNearestInteger) {
    constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
    struct Case {
        LONG a, b;
        ULONG expected;
    };
    const Case cases[] = {
        {3, 4, 5},
        {1, 1, 1},
        {0, 0, 0},
        {-3, -4, 5},
        {2, 3, 4},
        {1, 2, 2},
        {7, 0, 7},
        {0, -9, 9},
        {5, 5, 7},
        {10, 10, 14},
        {15, 15, 21}, // 21.21
        {100000, 100000, 141421},
        {kLongMin, 0, 2147483648u},
        {kLongMin, kLongMin, 3037000500u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a << ", " << c.b << ")");
        EXPECT_EQ(IntegerDistance(c.a, c.b), c.expected);
    }
}

TEST(VectorAngleTest, WholeDegreesInTheirQuadrant) {
    struct Case {
        LONG dx, dy;
        LONG expected;
    };
    const Case cases[] = {
        {10, 10, 45},  {-10, 10, 135}, {-10, -10, 225}, {10, -10, 315},    {100, 1, -2}, {-100, -1, -2},
        {0, 0, -1},    {0, 5, 90},     {0, -5, 270},    {5, 0, 0},         {-5, 0, 180}, {1000, 17, 1},
        {1, 1000, 89}, {10, 17, 59},   {1000, 999, 44}, {-1, 2000000, 91}, {3, -1, 342}, // 18.4 degrees
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.dx << ", " << c.dy << ")");
        EXPECT_EQ(VectorAngle(c.dx, c.dy), c.expected);
    }
}

// ---- Taking the newest packet ----------------------------------------------------------------------

TEST_F(ReportPathTest, NewestPacketAndTheLastReadRule) {
    Start(0x70);
    DeviceContext* c = Context();
    for (ULONG i = 0; i < kPacketRingSize; ++i) {
        c->PacketRing[i].Data = static_cast<UCHAR>(i % 251);
    }
    UCHAR p[6];

    c->PacketRingWrite = 18;
    c->PacketRingLastRead = -1;
    ReadNewestPacket(c, 6, p);
    EXPECT_EQ(p[0], 12);
    EXPECT_EQ(p[5], 17);
    EXPECT_EQ(c->PacketRingLastRead, 12);
    EXPECT_EQ(c->PacketRingRead, 12u);

    // Nothing new since: the packet after the one read last.
    ReadNewestPacket(c, 6, p);
    EXPECT_EQ(p[0], 18);
    EXPECT_EQ(c->PacketRingRead, 18u);
    EXPECT_EQ(c->PacketRingLastRead, 12);

    // Write index 0: the newest packet is the last one of the ring.
    c->PacketRingWrite = 0;
    ReadNewestPacket(c, 4, p);
    EXPECT_EQ(c->PacketRingLastRead, 2396);
    EXPECT_EQ(p[0], 2396 % 251);
    EXPECT_EQ(p[4], 0); // a 4-byte packet leaves P4, P5 at 0

    // The read index stepping past the end starts again at 0.
    c->PacketRingRead = 2397;
    ReadNewestPacket(c, 4, p);
    EXPECT_EQ(c->PacketRingRead, 0u);
    EXPECT_EQ(p[0], 0);
}

TEST_F(ReportPathTest, PacketReadsStayInsideTheRingWhateverTheIndexes) {
    Start(0x70);
    DeviceContext* c = Context();
    for (ULONG i = 0; i < kPacketRingSize; ++i) {
        c->PacketRing[i].Data = static_cast<UCHAR>(i % 251);
    }
    UCHAR p[6];
    // A packet written across the end of the ring is read as written.
    c->PacketRingWrite = 2;
    c->PacketRingLastRead = -1;
    ReadNewestPacket(c, 6, p);
    EXPECT_EQ(c->PacketRingLastRead, 2396);
    const UCHAR wrapped[6] = {2396 % 251, 2397 % 251, 2398 % 251, 2399 % 251, 0, 1};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i], wrapped[i]) << i;
    }
    // Indexes out of range (never produced by the hook) still read inside the ring.
    c->PacketRingWrite = 100000;
    c->PacketRingLastRead = -1;
    ReadNewestPacket(c, 6, p);
    EXPECT_LT(static_cast<ULONG>(c->PacketRingLastRead), kPacketRingSize);
    c->PacketRingRead = 0xFFFFFFF0u;
    ReadNewestPacket(c, 6, p); // same newest start: advances the read index
    EXPECT_LT(c->PacketRingRead, kPacketRingSize);
}

TEST_F(ReportPathTest, AllZeroPacketLeavesTheReportUntouched) {
    Start(0x70);
    MOUSE_INPUT_DATA report{};
    report.LastX = 77;
    report.Buttons = 0x0004;
    DeviceContext* c = Context();
    const ULONG write = c->PacketRingWrite;
    for (ULONG i = 0; i < 6; ++i) {
        c->PacketRing[(write + i) % kPacketRingSize].Data = 0;
    }
    c->PacketRingWrite = (write + 6) % kPacketRingSize;
    EXPECT_FALSE(HandleTouchpadReport(c, &report));
    EXPECT_EQ(report.LastX, 77);
    EXPECT_EQ(report.Buttons, 0x0004u);
}

// ---- Special packets ----------------------------------------------------------------------------------

TEST_F(ReportPathTest, ResetMarkerReinitialisesThePad) {
    Start(0x70);
    const size_t before = Notebook().Pad()->Received().size();
    Raw({0x3C, 0x00, 0x00, 0x08, 0x00, 0x00});
    Wait(200 * vclock::kMillisecond);
    const std::vector<std::uint8_t>& received = Notebook().Pad()->Received();
    ASSERT_GT(received.size(), before);
    // Re-detection starts with a reset of the pad.
    EXPECT_NE(std::find(received.begin() + static_cast<long>(before), received.end(), 0xFF), received.end());
}

TEST_F(ReportPathTest, TapPermitPacketEndsTheTouchAndGivesThePermitBack) {
    Start(0x70);
    Send(WithButtons(Lift(), true, false)); // a physical press clears the permit
    EXPECT_EQ(Context()->Report.TapPermit, 0);
    // While the button is latched the permit packet only releases the button.
    MOUSE_INPUT_DATA r = SendRaw({0x04, 0x00, 0x00, 0x02, 0x00, 0x00});
    EXPECT_EQ(r.Buttons, static_cast<ULONG>(kLeftUp));
    EXPECT_EQ(Context()->Report.TapPermit, 0);
    // A palm touch, then the same pattern (the pad's packet without finger and buttons): the
    // permit comes back and the touch ends.
    Set(kPalmSlider, 0);
    Send(One(500, 300, 60, 7));
    EXPECT_EQ(Context()->MotionAllowed, 0);
    SendRaw({0x04, 0x00, 0x00, 0x02, 0x00, 0x00});
    EXPECT_EQ(Context()->Report.TapPermit, 1);
    EXPECT_EQ(Context()->Report.PrevFingerCode, kFingerNone);
    EXPECT_EQ(Context()->MotionAllowed, 1);
    EXPECT_EQ(Context()->TapAllowed, 1);
}

TEST_F(ReportPathTest, Model30HasNoTapPermitPacket) {
    Start(0x30);
    Send(One(500, 300));
    // The pad's validity test for this model drops the pattern; fed straight to the handler it is
    // an ordinary packet without finger.
    MOUSE_INPUT_DATA report{};
    EXPECT_TRUE(FeedDirect({0x04, 0x00, 0x00, 0x02, 0x00, 0x00}, &report));
    EXPECT_EQ(Context()->Report.PrevFingerCode, kFingerNone);
    Send(WithButtons(One(500, 300), true, false));
    EXPECT_EQ(Context()->Report.TapPermit, 0);
    Send(Lift());
    EXPECT_EQ(Context()->Report.TapPermit, 1); // every packet without a finger gives it back
}

// ---- Settling and pointer motion ------------------------------------------------------------------------

TEST_F(ReportPathTest, SlowTouchMovesFromTheSeventhPacket) {
    Start(0x70);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int x = 500 + 3 * k;
        const MOUSE_INPUT_DATA r = Send(One(x, 300));
        if (k < 6) {
            EXPECT_EQ(r.LastX, 0);
        } else {
            EXPECT_EQ(r.LastX, Scaled(x, x - 3, 4)); // slow strokes move at 4/16
            EXPECT_GT(r.LastX, 0);
        }
        EXPECT_EQ(r.LastY, 0);
    }
}

TEST_F(ReportPathTest, TwoLargeJumpsStartMotionAtOnce) {
    Start(0x70);
    Send(One(500, 300));
    Send(Lift());
    // The touch lands where the last one lifted: no jump on the first packet.
    EXPECT_EQ(Send(One(500, 300)).LastX, 0);
    EXPECT_EQ(Send(One(520, 300)).LastX, 0); // first jump
    const MOUSE_INPUT_DATA r = Send(One(540, 280));
    EXPECT_EQ(r.LastX, Scaled(540, 520, 9));  // fast strokes move at 9/16
    EXPECT_EQ(r.LastY, -Scaled(280, 300, 9)); // pad Y grows upwards, the report's downwards
    EXPECT_GT(r.LastY, 0);
}

TEST_F(ReportPathTest, SlowModeUsesAQuarterOfThePadDistance) {
    Start(0x53); // capability 66
    Set(kSlEnable, 1);
    Set(kSlowDownActive, 1);
    Send(One(500, 300));
    Send(One(530, 300));
    const MOUSE_INPUT_DATA r = Send(One(561, 300));
    EXPECT_EQ(r.LastX, 561 / 4 - 530 / 4);
}

TEST_F(ReportPathTest, UnsignedRoundingKeepsSlowMovement) {
    Start(0x70);
    MOUSE_INPUT_DATA report{};
    // A one-unit step: 4/16 of it is lost when the difference is divided, not when each position is.
    ComputePointerMotion(Context(), &report, 1004, 300, 1003, 300);
    EXPECT_EQ(report.LastX, 1);
    EXPECT_EQ(Context()->Report.MotionDx, 1);
    ComputePointerMotion(Context(), &report, 1005, 301, 1004, 300);
    EXPECT_EQ(report.LastX, 0);
    EXPECT_EQ(report.LastY, 0);
}

// ---- Palm rules ------------------------------------------------------------------------------------------

TEST_F(ReportPathTest, PalmRuleABlocksTapsThenMotionUntilLift) {
    Start(0x70);
    Set(kPalmSlider, 0);
    struct Row {
        sim::PadFrame frame;
        UCHAR tapAllowed;
        UCHAR motionAllowed;
    };
    const Row rows[] = {
        {One(500, 300, 60, 2), 0, 1}, // width 2 > 0 + 1: taps only
        {One(530, 300, 60, 4), 0, 1}, // stays cleared
        {One(560, 300, 60, 6), 0, 0}, // width 6 > 0 + 5: motion too
        {One(590, 300, 60, 1), 0, 0}, {Lift(), 1, 1}, {One(600, 300, 60, 1), 1, 1},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        const MOUSE_INPUT_DATA r = Send(rows[i].frame);
        EXPECT_EQ(Context()->TapAllowed, rows[i].tapAllowed);
        EXPECT_EQ(Context()->MotionAllowed, rows[i].motionAllowed);
        if (i == 3) {
            EXPECT_EQ(r.LastX, 0); // motion had started, but the palm holds it
        }
    }
}

TEST_F(ReportPathTest, Model42PalmRuleD) {
    Start(0x42);
    Set(kPalmSlider, 2);
    Send(One(500, 300, 200, 8));
    EXPECT_EQ(Context()->TapAllowed, 0);
    EXPECT_EQ(Context()->MotionAllowed, 1);
    Send(One(500, 300, 200, 12));
    EXPECT_EQ(Context()->MotionAllowed, 0);
    Send(One(500, 300, 200, 4));
    EXPECT_EQ(Context()->MotionAllowed, 0);
    Send(Lift());
    EXPECT_EQ(Context()->MotionAllowed, 1);
    // At level 0 the palm bit alone blocks both.
    Set(kPalmSlider, 0);
    sim::PadFrame palm = One(500, 300, 200, 2);
    palm.palm = true;
    Send(palm);
    EXPECT_EQ(Context()->TapAllowed, 0);
    EXPECT_EQ(Context()->MotionAllowed, 0);
}

// ---- Pressure rules --------------------------------------------------------------------------------------

TEST_F(ReportPathTest, Model42PressureDropInvalidatesThePacket) {
    Start(0x42);
    for (int k = 0; k < 8; ++k) {
        Send(One(500 + 30 * k, 300, 200));
    }
    Events();
    Context()->Report.PrevPressure = 200;
    const MOUSE_INPUT_DATA r = Send(One(800, 300, 120));
    EXPECT_EQ(r.LastX, 0);
    EXPECT_TRUE(Has(Events(), "ZYRSolvane_Finger0"));
    EXPECT_EQ(Context()->Report.PrevPressure, 120); // stored as it came
    EXPECT_EQ(Context()->Report.MotionStarted, 0u); // counts as no finger for settling

    Context()->Report.PrevPressure = 200;
    Send(One(800, 300, 160));
    EXPECT_EQ(Context()->Report.PrevPressure, 180); // averaged
}

TEST_F(ReportPathTest, Model64MinimumPressureKeepsALightTouchStill) {
    Start(0x64);
    Set(kStvSlider, 0);
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        const MOUSE_INPUT_DATA r = Send(One(500 + 25 * k, 300, 100));
        EXPECT_EQ(r.LastX, 0);
    }
    Send(Lift());
    bool moved = false;
    for (int k = 0; k < 10; ++k) {
        moved = moved || Send(One(500 + 25 * k, 300, 250)).LastX != 0;
    }
    EXPECT_TRUE(moved);
}

// ---- Edge motion -----------------------------------------------------------------------------------------

class EdgeMotionTest : public ReportFixture {
protected:
    void SetUpEdgeMotion(std::uint8_t model) {
        Start(model);
        Set(kSmEnable, 1);
        Set(kSmRadio, 0);
        Set(kSmRadio2Slider, 2); // speed 3
    }
    int CentreX() { return (Context()->Geometry.EdgeZoneLeft + Context()->Geometry.EdgeZoneRight) / 2; }
    int CentreY() { return (Context()->Geometry.EdgeZoneBottom + Context()->Geometry.EdgeZoneTop) / 2; }
    int RightX() { return Context()->Geometry.EdgeZoneRight + 10; }
    // Holds the finger still at the right edge; the LastX of each packet.
    std::vector<LONG> HoldAtRightEdge(int packets) {
        std::vector<LONG> xs;
        for (int k = 0; k < packets; ++k) {
            xs.push_back(Send(One(RightX(), CentreY(), 100)).LastX);
        }
        return xs;
    }
};

TEST_F(EdgeMotionTest, PushesFromThe51stEdgePacket) {
    SetUpEdgeMotion(0x53);
    Send(One(CentreX(), CentreY(), 100));
    Send(One(CentreX() + 25, CentreY(), 100)); // second jump: motion starts in the centre
    ASSERT_EQ(Context()->SettingsBlock[kEdgeMotionArmed], 1);
    const std::vector<LONG> xs = HoldAtRightEdge(53);
    EXPECT_GT(xs[0], 0); // the move to the edge itself
    for (int k = 1; k < 50; ++k) {
        EXPECT_EQ(xs[k], 0) << k;
    }
    EXPECT_EQ(xs[50], 3);
    EXPECT_EQ(xs[52], 3);
}

TEST_F(EdgeMotionTest, ArmingSurvivesTheLiftOnlyWhereTheHandlerKeepsIt) {
    for (std::uint8_t model : {std::uint8_t{0x53}, std::uint8_t{0x63}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(model));
        SetUpEdgeMotion(model);
        Send(One(CentreX(), CentreY(), 100));
        Send(One(CentreX() + 25, CentreY(), 100));
        Send(Lift());
        // A touch that lands at the edge and never enters the centre.
        Send(One(RightX(), CentreY(), 100));
        Send(One(RightX() + 25, CentreY(), 100));
        const std::vector<LONG> xs = HoldAtRightEdge(55);
        const bool pushed = xs.back() != 0;
        EXPECT_EQ(pushed, model == 0x53);
        TearDown();
    }
}

TEST_F(EdgeMotionTest, SpeedAboveTheSliderRangeIsTheFastest) {
    SetUpEdgeMotion(0x53);
    Set(kSmRadio2Slider, 200);
    Send(One(CentreX(), CentreY(), 100));
    Send(One(CentreX() + 25, CentreY(), 100));
    const std::vector<LONG> xs = HoldAtRightEdge(52);
    EXPECT_EQ(xs[51], 10);
}

} // namespace
} // namespace engine_test
