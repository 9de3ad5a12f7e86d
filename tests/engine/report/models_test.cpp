// The model table and the per-model hooks: routing, tracking start, settling variants, the 4-byte
// layout, the one-finger-only models and the model 0x4F smoothing.
#include "tests/engine/report/report_fixture.h"

namespace engine_test {
namespace {

class ModelsTest : public ReportFixture {};

TEST(ModelTableTest, RoutesEveryCodeOfTheTable) {
    for (std::uint8_t code : kTouchpadModels) {
        SCOPED_TRACE(testing::Message() << std::hex << int(code));
        EXPECT_EQ(ReportHandlerForModel(code), &HandleTouchpadReport);
        ASSERT_NE(FindModelDescriptor(code), nullptr);
        EXPECT_EQ(FindModelDescriptor(code)->PacketLength, (code == 0x20 || code == 0x21) ? 4 : 6);
    }
    EXPECT_EQ(ReportHandlerForModel(1), &HandlePlainMouseReport);
    EXPECT_EQ(ReportHandlerForModel(2), &HandlePlainMouseReport);
    for (std::uint8_t code : {0x00, 0x03, 0x22, 0x44, 0x55, 0x60, 0x65, 0x73, 0xFF}) {
        EXPECT_EQ(ReportHandlerForModel(static_cast<UCHAR>(code)), nullptr) << std::hex << code;
    }
}

TEST_F(ModelsTest, EveryModelRoutesAndMovesThePointer) {
    for (std::uint8_t code : kTouchpadModels) {
        SCOPED_TRACE(testing::Message() << std::hex << int(code));
        Start(code);
        Events();
        LONG moved = 0;
        for (int k = 0; k < 14; ++k) {
            moved += Send(One(300 + 25 * k, 300, 120)).LastX;
        }
        EXPECT_GT(moved, 0);
        // A packet without a finger (with a button: a bare one of the 4-byte layout is the tap
        // engine's timer pattern). The handler ran: the indicator saw the touch and the lift.
        Send(WithButtons(Lift(), false, true));
        const std::vector<std::string> events = Events();
        EXPECT_TRUE(Has(events, "ZYRSolvane_Finger0"));
        EXPECT_EQ(Context()->Report.PrevFingerCode, kFingerNone);
        TearDown();
    }
}

// What each row of the model table makes its handler do, probed through the whole report path:
// the palm rule (which widths block taps "T" and motion "M" at Palm_Slider 0), the pressure rule
// (what is kept of two pressure falls), the rock switch, the three-finger page swipe, the cover
// test, the auto-scroll kind, the tap mark of tap mode 2 and the two-finger start count.
// PrevPressure after 200, 200, 200 and then 100, or then 160.
struct PressureKept {
    int after100;
    int after160;
};

struct ModelRow {
    std::uint8_t model;
    const char* palm; // flags after widths 3, 6 and 8
    PressureKept pressure;
    bool rockSwitch;
    bool threeFinger;
    bool cover;
    UCHAR autoScroll; // kAutoScroll*
    bool tapMarkMatters;
    ULONG start; // two-finger packet on which tracking starts; 0: not within four (the 4-byte
                 // models start once the pair has stood still on an axis for three packets)
};

constexpr PressureKept kRaw = {100, 160};
constexpr PressureKept kZero = {0, 0};
constexpr PressureKept kDrop = {100, 167};
constexpr PressureKept kMin = {137, 167};
constexpr const char* kA = "T TM -";
constexpr const char* kB = "- T T";
constexpr const char* kC = "TM TM TM";
constexpr const char* kD = "- T TM";
constexpr const char* kNoPalm = "- - -";
constexpr UCHAR kNo = kAutoScrollNone;
constexpr UCHAR kYes = kAutoScrollYes;
constexpr UCHAR kMark = kAutoScrollMark;

// clang-format off
const ModelRow kModelRows[] = {
//   model palm     pressure rock   three  cover  auto   mark   start
    {0x20, kNoPalm, kZero,   true,  false, false, kNo,   false, 4},
    {0x21, kNoPalm, kZero,   true,  false, false, kNo,   false, 4},
    {0x30, kNoPalm, kZero,   true,  true,  false, kNo,   false, 3},
    {0x31, kC,      kRaw,    true,  true,  false, kMark, false, 3},
    {0x40, kA,      kRaw,    true,  true,  true,  kMark, false, 2},
    {0x41, kB,      kDrop,   true,  true,  true,  kMark, true,  2},
    {0x42, kD,      kDrop,   true,  true,  true,  kMark, true,  2},
    {0x43, kD,      kDrop,   true,  true,  false, kMark, true,  2},
    {0x4F, kD,      kDrop,   true,  true,  true,  kMark, true,  2},
    {0x50, kA,      kRaw,    true,  false, false, kYes,  false, 3},
    {0x51, kA,      kRaw,    true,  false, false, kYes,  false, 0},
    {0x52, kB,      kRaw,    true,  false, false, kYes,  false, 3},
    {0x53, kA,      kRaw,    true,  false, false, kYes,  false, 0},
    {0x54, kB,      kMin,    false, false, false, kYes,  false, 3},
    {0x61, kA,      kRaw,    true,  true,  false, kYes,  false, 3},
    {0x62, kB,      kRaw,    true,  true,  false, kYes,  false, 3},
    {0x63, kB,      kMin,    true,  false, false, kYes,  false, 3},
    {0x64, kB,      kMin,    false, true,  false, kYes,  false, 3},
    {0x70, kA,      kRaw,    true,  true,  false, kMark, false, 3},
    {0x71, kB,      kRaw,    true,  true,  false, kMark, false, 3},
    {0x72, kB,      kRaw,    true,  true,  false, kMark, false, 3},
};
// clang-format on

TEST_F(ModelsTest, EveryRowOfTheModelTableBehavesAsItsModel) {
    constexpr ULONG kRsEnable = 16;
    constexpr ULONG kTapEnable = 12;
    constexpr ULONG kDragEnable = 25;
    constexpr ULONG kPageUpDown = 28;
    constexpr ULONG kCoverEnable = 33;
    constexpr ULONG kCoverStv = 34;
    for (const ModelRow& row : kModelRows) {
        SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(row.model));
        Start(row.model);
        DeviceContext* c = Context();
        Set(kTapEnable, 0);
        Set(kDragEnable, 0);
        Set(kPalmSlider, 0);
        Set(kRsEnable, 1);
        Set(kPageUpDown, 1);
        Set(kCoverEnable, 1);
        Set(kCoverStv, 4);

        // Palm rule: two packets per touch (model 0x40's button sequence takes the very first
        // finger packet after power-on as no finger).
        std::string palm;
        for (std::uint8_t width : {3, 6, 8}) {
            Send(One(1000, 600, 100, width));
            Send(One(1000, 600, 100, width));
            palm += palm.empty() ? "" : " ";
            const bool tap = c->TapAllowed == 0;
            const bool motion = c->MotionAllowed == 0;
            palm += tap || motion ? std::string(tap ? "T" : "") + (motion ? "M" : "") : "-";
            Send(Lift());
        }
        EXPECT_EQ(palm, row.palm);

        // Pressure rule.
        for (int k = 0; k < 2; ++k) {
            for (int pressure : {200, 200, 200, k == 0 ? 100 : 160}) {
                Send(One(1000, 600, static_cast<std::uint8_t>(pressure)));
            }
            EXPECT_EQ(c->Report.PrevPressure, k == 0 ? row.pressure.after100 : row.pressure.after160) << k;
            Send(Lift());
        }

        // Rock switch up: the rocker flag on a 6-byte pad, the nibble on a 4-byte one.
        sim::PadFrame rocker = WithButtons(Lift(), false, false, true);
        rocker.rockNibble = 0x10;
        Events();
        Send(rocker);
        Send(Lift());
        EXPECT_EQ(Has(Events(), "ZYRGesture_RS_Up"), row.rockSwitch);

        // Three fingers 90 units to the left.
        for (int k = 0; k < 10; ++k) {
            Send(Three(2000 - 10 * k, 1500));
        }
        Send(Lift());
        EXPECT_EQ(Has(Events(), "ZYRGesture_SwipePage_Pre"), row.threeFinger);

        // A palm: wide, with the palm bit, pressing hard.
        sim::PadFrame palmFrame = One(1000, 600, 255, 15);
        palmFrame.palm = true;
        Send(palmFrame);
        Send(palmFrame);
        Send(Lift());
        EXPECT_EQ(Has(Events(), "ZYRGesture_Cover"), row.cover);

        // Auto scroll armed at a lift, then the next touch.
        c->Scroll.AutoScrollArmed = 1;
        Send(Lift());
        c->Scroll.AutoScrollArmed = 0;
        Send(One(1000, 600));
        std::vector<std::string> events = Events();
        EXPECT_EQ(Has(events, "ZYRGesture_Auto_Scroll_Start"), row.autoScroll != kNo);
        EXPECT_EQ(Has(events, "ZYRGesture_Auto_Scroll_End"), row.autoScroll != kNo);
        EXPECT_EQ(c->Scroll.AutoScrollEnded, row.autoScroll == kMark ? 1 : 0);
        Send(Lift());

        // Two-finger tracking start.
        ULONG start = 0;
        for (ULONG k = 1; k <= 4; ++k) {
            Send(Two(100 + static_cast<int>(k), 100, 200, 100));
            if (start == 0 && c->Track.TwoFingerTracking == 1) {
                start = k;
            }
        }
        Send(Lift());
        EXPECT_EQ(start, row.start);

        // A still tap whose last finger packet carries the tap mark: tap mode 2 wants the mark of
        // the lift (none) to repeat it.
        Set(kTapEnable, 1);
        Set(kPalmSlider, 15);
        sim::PadFrame marked = One(1000, 600, 100);
        marked.tapMark = true;
        Send(marked);
        Send(marked);
        const MOUSE_INPUT_DATA lift = Send(Lift());
        EXPECT_EQ((lift.ButtonFlags & kLeftDown) != 0, !row.tapMarkMatters);
        Wait(300 * vclock::kMillisecond);
        TearDown();
    }
}

TEST_F(ModelsTest, Model30MovesFromTheSecondPacket) {
    Start(0x30);
    EXPECT_EQ(Send(One(500, 300)).LastX, 0);
    EXPECT_EQ(Send(One(510, 300)).LastX, Scaled(510, 500, 9));
    EXPECT_EQ(Send(One(520, 300)).LastX, Scaled(520, 510, 9));
}

TEST_F(ModelsTest, TrackingStartAndComparedSamples) {
    struct Case {
        std::uint8_t model;
        ULONG startPacket; // two-finger packet on which tracking starts
    };
    for (const Case& c : {Case{0x30, 3}, Case{0x70, 3}, Case{0x40, 2}, Case{0x50, 3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.model));
        Start(c.model);
        Send(One(1800, 1800));
        for (ULONG k = 1; k <= 8; ++k) {
            Send(Two(100 + static_cast<int>(k), 100, 200, 100 + static_cast<int>(k)));
            EXPECT_EQ(Context()->Track.TwoFingerTracking, k >= c.startPacket ? 1 : 0) << k;
            EXPECT_EQ(Context()->Track.TrackedSamples, k >= c.startPacket ? k - c.startPacket + 1 : 0) << k;
        }
        // Newest sample first.
        EXPECT_EQ(TwoFingerHistory(Context()->Track, 0).X1, 108);
        EXPECT_EQ(TwoFingerHistory(Context()->Track, 0).Y2, 108);
        EXPECT_EQ(TwoFingerHistory(Context()->Track, 1).X1, 107);
        EXPECT_EQ(Context()->TwoFinger.ZoomStep, FindModelDescriptor(c.model)->ZoomStep);
        Send(One(1800, 1800));
        EXPECT_EQ(Context()->Track.TwoFingerTracking, 0);
        EXPECT_EQ(Context()->Track.TrackedSamples, 0u);
        EXPECT_EQ(Context()->Track.TrackX, 1800);
        Send(Lift());
        EXPECT_EQ(Context()->Track.TrackX, 0);
        TearDown();
    }
}

TEST_F(ModelsTest, OneFingerTrackingSteps) {
    Start(0x70);
    Send(One(1000, 700));
    EXPECT_EQ(Context()->Track.TrackStepX, 0);
    Send(One(1030, 690));
    EXPECT_EQ(Context()->Track.TrackX, 1030);
    EXPECT_EQ(Context()->Track.TrackStepX, 30);
    EXPECT_EQ(Context()->Track.TrackStepY, -10);
    EXPECT_EQ(Context()->Track.TrackCount, 2u);
    Send(Two(100, 100, 200, 100));
    EXPECT_EQ(Context()->Track.TrackCount, 0u);
}

TEST_F(ModelsTest, OneFingerOnlyModelsIgnoreMoreFingers) {
    for (std::uint8_t model : {std::uint8_t{0x51}, std::uint8_t{0x53}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(model));
        Start(model);
        Events();
        for (int k = 0; k < 6; ++k) {
            Send(Two(100 + 5 * k, 100, 200, 100 + 5 * k));
        }
        EXPECT_EQ(Context()->Track.TwoFingerPackets, 0u);
        EXPECT_EQ(Context()->Track.TwoFingerTracking, 0);
        EXPECT_TRUE(Has(Events(), "ZYRSolvane_Finger2")); // the indicator still sees them
        TearDown();
    }
    // Where the table gives tracking, the same packets are tracked.
    Start(0x50);
    for (int k = 0; k < 6; ++k) {
        Send(Two(100 + 5 * k, 100, 200, 100 + 5 * k));
    }
    EXPECT_EQ(Context()->Track.TwoFingerTracking, 1);
}

TEST_F(ModelsTest, EdgeMotionArmedClearedOnlyByTheModelsThatClearIt) {
    for (std::uint8_t code : kTouchpadModels) {
        SCOPED_TRACE(testing::Message() << std::hex << int(code));
        Start(code);
        Context()->SettingsBlock[kEdgeMotionArmed] = 1;
        Send(Two(100, 100, 200, 100));
        const bool clears = code == 0x31 || (code >= 0x40 && code <= 0x4F) ||
                            (code >= 0x61 && code <= 0x64) || (code >= 0x70 && code <= 0x72);
        EXPECT_EQ(Context()->SettingsBlock[kEdgeMotionArmed], clears ? 0 : 1);
        TearDown();
    }
}

// ---- 4-byte models ----------------------------------------------------------------------------------

// A bare packet without a finger of the 4-byte layout looks like a tap-timer packet, so each
// touch below starts from a fresh pad rather than after a lift.
TEST_F(ModelsTest, FourByteSettlingAndUnscaledMotion) {
    for (std::uint8_t model : {std::uint8_t{0x20}, std::uint8_t{0x21}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(model));
        Start(model);
        // Slow: motion from the eleventh packet, one pad unit per unit (the first packet's jump
        // from the previous position does not reach the three jumps).
        for (int k = 0; k < 12; ++k) {
            SCOPED_TRACE(k);
            const MOUSE_INPUT_DATA r = Send(One(500 + 2 * k, 300 - k));
            EXPECT_EQ(r.LastX, k < 10 ? 0 : 2);
            EXPECT_EQ(r.LastY, k < 10 ? 0 : 1);
        }
        TearDown();
        // Three jumps of 10 or more start it at once.
        Start(model);
        EXPECT_EQ(Send(One(500, 300)).LastX, 0);
        EXPECT_EQ(Send(One(510, 300)).LastX, 0);
        EXPECT_EQ(Send(One(520, 300)).LastX, 10);
        TearDown();
        // After more than one finger in the touch it takes ten jumps.
        Start(model);
        Send(Two(100, 100, 120, 100));
        int firstMove = -1;
        for (int k = 1; k <= 12 && firstMove < 0; ++k) {
            if (Send(One(500 + 10 * k, 300)).LastX != 0) {
                firstMove = k;
            }
        }
        EXPECT_EQ(firstMove, 10);
        TearDown();
    }
}

TEST_F(ModelsTest, FourByteTwoFingerStart) {
    Start(0x20);
    // A still pair: the first packet records it, three packets without a step mark the axis.
    for (int k = 1; k <= 5; ++k) {
        Send(Two(100, 100, 140, 100));
        EXPECT_EQ(Context()->Track.TwoFingerTracking, k >= 4 ? 1 : 0) << k;
    }
    const TwoFingerSample& s = TwoFingerHistory(Context()->Track, 0);
    EXPECT_EQ(s.X1, s.X2);
    EXPECT_EQ(s.Y1, s.Y2);
    EXPECT_EQ(s.X1, 120); // the pad reports the pair's midpoint
    Send(One(500, 300));
    EXPECT_EQ(Context()->Track.TwoFingerTracking, 0);
    // An accelerating pair: steps 2, 4, 8, 16 in Y.
    const int ys[] = {100, 102, 106, 114, 130};
    for (int k = 0; k < 5; ++k) {
        Send(Two(100, ys[k], 140, ys[k]));
        EXPECT_EQ(Context()->Track.TwoFingerTracking, k >= 3 ? 1 : 0) << k;
    }
}

TEST_F(ModelsTest, FourByteTapPermitComesBackAtEveryLift) {
    Start(0x21);
    Send(WithButtons(One(500, 300), true, false));
    EXPECT_EQ(Context()->Report.TapPermit, 0);
    Send(WithButtons(One(500, 300), true, false));
    EXPECT_EQ(Context()->Report.TapPermit, 0);
    // Without a finger (the button keeps the packet apart from the tap-timer pattern).
    Send(WithButtons(Lift(), true, false));
    EXPECT_EQ(Context()->Report.TapPermit, 1);
}

// ---- Model 0x4F smoothing -----------------------------------------------------------------------------

std::vector<std::uint8_t> OnePacket(int x, int y) {
    return sim::EncodeAbsolutePacket(0x4F, One(x, y));
}

void Decode12(const UCHAR p[6], LONG* x, LONG* y) {
    *x = ((p[1] & 0x0F) << 8) | p[2];
    *y = ((p[4] & 0x0F) << 8) | p[5];
}

TEST_F(ModelsTest, SmoothPositionOneFinger) {
    Start(0x4F);
    struct Row {
        int x, y;
        LONG outX, outY;
    };
    const Row rows[] = {
        {1000, 500, 1000, 500}, // first packet passes
        {1004, 500, 1000, 500}, // filtered step 1: held
        {1020, 500, 1005, 500}, // filtered step 5: the filtered position
        {1045, 510, 1021, 504}, // filtered step 9: h = 4, four tenths towards the packet
        {1300, 600, 1300, 600}, // a large step passes unchanged
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        std::vector<std::uint8_t> bytes = OnePacket(rows[i].x, rows[i].y);
        UCHAR p[6];
        std::copy(bytes.begin(), bytes.end(), p);
        SmoothPosition(Context(), p);
        LONG x;
        LONG y;
        Decode12(p, &x, &y);
        EXPECT_EQ(x, rows[i].outX);
        EXPECT_EQ(y, rows[i].outY);
        EXPECT_EQ(p[0], bytes[0]);
        EXPECT_EQ(p[1] & 0xF0, bytes[1] & 0xF0); // pressure nibble untouched
    }
    // Another finger count restarts the filter.
    UCHAR none[6] = {0x04, 0, 0, 0x02, 0, 0};
    SmoothPosition(Context(), none);
    std::vector<std::uint8_t> bytes = OnePacket(1310, 600);
    UCHAR p[6];
    std::copy(bytes.begin(), bytes.end(), p);
    SmoothPosition(Context(), p);
    LONG x;
    LONG y;
    Decode12(p, &x, &y);
    EXPECT_EQ(x, 1310);
}

TEST_F(ModelsTest, SmoothPositionTwoFingers) {
    Start(0x4F);
    std::vector<std::uint8_t> first = sim::EncodeAbsolutePacket(0x4F, Two(300, 260, 400, 200));
    UCHAR p[6];
    std::copy(first.begin(), first.end(), p);
    SmoothPosition(Context(), p);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), p));
    std::vector<std::uint8_t> second = sim::EncodeAbsolutePacket(0x4F, Two(320, 261, 400, 200));
    std::copy(second.begin(), second.end(), p);
    SmoothPosition(Context(), p);
    // Finger 1: F = 320/4 + 900/4 = 305, step 5: the filtered X; finger 2 still: held.
    const LONG x1 = ((p[0] & 0x10) << 4) | p[1];
    const LONG y1 = ((p[0] & 0x20) << 3) | p[2];
    const LONG x2 = ((p[3] & 0x10) << 4) | p[4];
    EXPECT_EQ(x1, 305);
    EXPECT_EQ(y1, 260);
    EXPECT_EQ(x2, 400);
}

TEST_F(ModelsTest, Model4FMovesByTheSmoothedTwelveBitPosition) {
    Start(0x4F);
    // A steady stroke across X = 2048: folded into 11 bits the crossing would be a jump of about
    // -2048 units.
    LONG total = 0;
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        const LONG dx = Send(One(1900 + 30 * k, 1500, 200)).LastX;
        EXPECT_GE(dx, 0);
        EXPECT_LT(dx, 30);
        total += dx;
    }
    EXPECT_GT(total, 0);
}

} // namespace
} // namespace engine_test

namespace engine_test {
namespace {

// 0x51 and 0x53 share a handler that runs edge scrolling; only 0x53 has the capability.
TEST_F(ModelsTest, EdgeScrollingOnlyWhereTheCapabilityIsSet) {
    for (std::uint8_t model : {std::uint8_t{0x51}, std::uint8_t{0x53}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(model));
        Start(model);
        Set(kEgsVEnable, 1);
        const int x = Context()->Geometry.EdgeScrollX[0] + 5;
        Events();
        bool scrolled = false;
        LONG motion = 0;
        for (int k = 0; k < 14; ++k) {
            motion += Send(One(x, 200 + 25 * k, 100)).LastY;
            for (const std::string& e : Events()) {
                scrolled = scrolled || e.find("ZYRScroll_V_Scroll_Up_") == 0;
            }
        }
        EXPECT_EQ(scrolled, model == 0x53);
        EXPECT_EQ(motion != 0, model == 0x51); // the zone swallows the motion
        TearDown();
    }
}

} // namespace
} // namespace engine_test
