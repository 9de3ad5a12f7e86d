// Two-finger strokes sent as pad packets through the whole path: interrupt hook, ring, handler,
// tracking and the classifier, with the scroll code and the event rules behind it.
#include "tests/engine/engine_harness.h"

#include <cmath>

#include "driver/engine/engine.h"

namespace engine_test {
namespace {

// Setting numbers passed to Set(). Begin turns on vertical and horizontal scroll, zoom and
// rotation for every test; auto scroll and page up/down are turned on only by the tests that check
// them.
constexpr ULONG kScVEnable = 17;
constexpr ULONG kScHEnable = 18;
constexpr ULONG kScAutoScrollEnable = 19;
constexpr ULONG kSfZoomEnable = 21;
constexpr ULONG kSfRotationEnable = 23;
constexpr ULONG kPageUpDownEnable = 28;

// Two-finger packets before the first tracked sample (start count 3).
constexpr int kUntracked = 2;

// Counts the events whose text starts with prefix. compare() clamps to the event's length, so an
// event shorter than the prefix simply fails to match; "ZYRGesture_" counts zoom, rotate and swipe
// events alike.
int Count(const std::vector<std::string>& events, const std::string& prefix) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
        return e.compare(0, prefix.size(), prefix) == 0;
    }));
}

class TwoFingerStrokeTest : public EngineHarness {
protected:
    // Also sets application switches 0 to 2, so a test can clear exactly one of them and watch
    // only that gesture disappear.
    void Begin(std::uint8_t model) {
        Start(model);
        Set(kScVEnable, 1);
        Set(kScHEnable, 1);
        Set(kSfZoomEnable, 1);
        Set(kSfRotationEnable, 1);
        for (ULONG i = 0; i < 3; ++i) {
            Context()->AppGestureSwitches[i] = 1; // scroll, zoom and rotate allowed here
        }
    }

    // One finger resting where finger 1 of the pair will be (two-finger scale x, y).
    void OneFingerFirst(int x, int y) {
        // Three one-finger packets at four times the two-finger scale, then Events() throws away
        // what they produced, so the stroke's counts start from nothing.
        for (int i = 0; i < 3; ++i) {
            Packet(One(x * 4, y * 4));
        }
        Events();
    }

    // The events of each frame, one entry per frame.
    std::vector<std::vector<std::string>> Frames(const std::vector<sim::PadFrame>& frames) {
        // Events are drained right after each packet, so entry i holds only what frame i caused;
        // tests turn i into a tracked sample with i + 1 - kUntracked.
        std::vector<std::vector<std::string>> out;
        for (const auto& f : frames) {
            Packet(f);
            out.push_back(Events());
        }
        return out;
    }

    static std::vector<std::string> All(const std::vector<std::vector<std::string>>& perFrame) {
        std::vector<std::string> all;
        for (const auto& e : perFrame) {
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    }
};

// Keeps the fingers 50 units apart on one row and moves both by (dx, dy) each frame, so their
// distance never changes; frame 3 of Slide(26, 0, 1) is (100, 103) and (150, 103).
std::vector<sim::PadFrame> Slide(int count, int dx, int dy) {
    std::vector<sim::PadFrame> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Two(100 + i * dx, 100 + i * dy, 150 + i * dx, 100 + i * dy));
    }
    return out;
}

// Finger 1 stays still while finger 2 moves right by dx each frame, so the gap is 50 + i * dx;
// frame 20 of Spread(n, 1) is 70 units apart.
std::vector<sim::PadFrame> Spread(int count, int dx) {
    std::vector<sim::PadFrame> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(Two(100, 100, 150 + i * dx, 100));
    }
    return out;
}

// Finger 1 resting at (100, 100), finger 2 turning around it from 45 degrees up and to the right
// (counter-clockwise when degreesPerFrame is positive).
std::vector<sim::PadFrame> Arc(int count, double degreesPerFrame) {
    // A radius of about 66.47 at 45 degrees puts finger 2 at about (147, 147) in frame 0, and the
    // distance stays near that radius, so mostly the angle changes; 22 frames at 3 degrees turn it
    // by 63 degrees.
    const double radius = std::sqrt(2.0 * 47.0 * 47.0);
    const double start = std::atan2(47.0, 47.0);
    std::vector<sim::PadFrame> out;
    for (int i = 0; i < count; ++i) {
        const double a = start + i * degreesPerFrame * 3.14159265358979 / 180.0;
        out.push_back(Two(100, 100, 100 + static_cast<int>(std::lround(radius * std::cos(a))),
                          100 + static_cast<int>(std::lround(radius * std::sin(a)))));
    }
    return out;
}

TEST_F(TwoFingerStrokeTest, SideBySideFingersMovingUpScroll) {
    Begin(0x70);
    OneFingerFirst(100, 100);
    // Both fingers' y grows by one unit a frame for 26 frames. The test expects this to be read
    // only as upward vertical scroll, with no horizontal or gesture event.
    const auto all = All(Frames(Slide(26, 0, 1)));
    EXPECT_GT(Count(all, "ZYRScroll_V_Scroll_Up_"), 0);
    EXPECT_GT(Count(all, "ZYRScroll_Finish_Two_Finger"), 0);
    EXPECT_EQ(Count(all, "ZYRScroll_V_Scroll_Down_") + Count(all, "ZYRScroll_H_") + Count(all, "ZYRGesture_"),
              0);
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModeScroll);
}

TEST_F(TwoFingerStrokeTest, LiftRightAfterAScrollStepStartsAutoScrollAndAStillLiftDoesNot) {
    Begin(0x70);
    Set(kScAutoScrollEnable, 1);
    OneFingerFirst(100, 100);
    // Lifting straight after moving frames is the case expected to start auto scroll.
    Frames(Slide(26, 0, 1));
    Packet(Lift());
    EXPECT_TRUE(Has(Events(), "ZYRGesture_Auto_Scroll_Start"));

    // A stroke that scrolled and then rested: the still classifications disarm auto scroll.
    Wait(300 * vclock::kMillisecond);
    // After 300 ms a one-finger packet stops the auto scroll; the lift and drain that follow leave
    // the next stroke starting clean.
    Packet(One(900, 900)); // ends the running auto scroll
    Packet(Lift());
    Events();
    OneFingerFirst(100, 100);
    auto frames = Slide(26, 0, 1);
    // Six copies of the last frame add still samples at the end of the stroke, so the later lift
    // is expected to start no auto scroll.
    for (int i = 0; i < 6; ++i) {
        frames.push_back(frames.back());
    }
    const auto perFrame = Frames(frames);
    EXPECT_GT(Count(All(perFrame), "ZYRScroll_V_Scroll_Up_"), 0);
    Packet(Lift());
    EXPECT_FALSE(Has(Events(), "ZYRGesture_Auto_Scroll_Start"));
}

TEST_F(TwoFingerStrokeTest, SpreadZoomsInOnTheRecognisingPacketThenPerZoomStep) {
    Begin(0x70); // zoom step 7
    OneFingerFirst(100, 100);
    // With 44 frames the last tracked sample is 43 + 1 - 2 = 42, so after 16, 23, 30 and 37 the
    // next step at 44 is never reached.
    const auto perFrame = Frames(Spread(44, 1));
    std::vector<int> zoomInAt;
    for (size_t i = 0; i < perFrame.size(); ++i) {
        EXPECT_EQ(Count(perFrame[i], "ZYRGesture_Zoom_Out") + Count(perFrame[i], "ZYRGesture_Rotate"), 0);
        if (Has(perFrame[i], "ZYRGesture_Zoom_In")) {
            // For example, frame index 17 becomes tracked sample 17 + 1 - 2 = 16.
            zoomInAt.push_back(static_cast<int>(i) + 1 - kUntracked);
        }
    }
    // In tracked samples: recognised once finger 2 has moved 12 units (sample 16), then every 7.
    EXPECT_EQ(zoomInAt, (std::vector<int>{16, 23, 30, 37}));
}

TEST_F(TwoFingerStrokeTest, ZoomOncePerDirectionInABrowserLikeApplication) {
    Begin(0x70);
    Context()->AppGestureSwitches[3] = 1; // ZoomOncePerDirection
    OneFingerFirst(100, 100);
    auto frames = Spread(30, 1);
    // Frame 29 of the spread leaves finger 2 at 179; these frames bring it back from 178 to 139,
    // which reverses the direction once, so exactly one Zoom_In and one Zoom_Out are expected.
    for (int i = 1; i <= 40; ++i) {
        frames.push_back(Two(100, 100, 179 - i, 100));
    }
    std::vector<std::string> gestures;
    for (const auto& e : All(Frames(frames))) {
        // 11 is the length of "ZYRGesture_", so only gesture events are kept.
        if (e.compare(0, 11, "ZYRGesture_") == 0) {
            gestures.push_back(e);
        }
    }
    EXPECT_EQ(gestures, (std::vector<std::string>{"ZYRGesture_Zoom_In", "ZYRGesture_Zoom_Out"}));
}

TEST_F(TwoFingerStrokeTest, CornersMeetingPauseTheClassifier) {
    Begin(0x70);
    OneFingerFirst(100, 100);
    // Level fingers spreading; at tracked samples 10 and 11 the Y corners part and meet again.
    auto frames = Spread(40, 1);
    // Frame index 11 is tracked sample 10. Only this frame raises finger 2 to y 101, and the next
    // frame brings it back to 100.
    frames[kUntracked + 9].f[1].y = 101;
    std::vector<int> zoomInAt;
    std::vector<int> heldAt;
    for (size_t i = 0; i < frames.size(); ++i) {
        Packet(frames[i]);
        const int sample = static_cast<int>(i) + 1 - kUntracked;
        if (Has(Events(), "ZYRGesture_Zoom_In")) {
            zoomInAt.push_back(sample);
        }
        // Samples where FingerOrderHold reads 1 are taken as the pause.
        if (Context()->TwoFinger.FingerOrderHold == 1) {
            heldAt.push_back(sample);
        }
    }
    ASSERT_FALSE(heldAt.empty());
    EXPECT_EQ(heldAt.front(), 10);
    // Undisturbed the stroke would zoom at sample 16, inside the pause; it zooms once the pause
    // is over instead.
    ASSERT_FALSE(zoomInAt.empty());
    EXPECT_GT(zoomInAt.front(), heldAt.back());
    EXPECT_GT(zoomInAt.front(), 16);
}

TEST_F(TwoFingerStrokeTest, RotationGivesOneEventPerStrokeUnlessEveryStepIsAsked) {
    // everyStep goes into application switch 4, and the event count must fall between atLeast and
    // atMost.
    struct Row {
        const char* name;
        UCHAR everyStep;
        double degrees;
        const char* event;
        int atLeast, atMost;
    };
    const Row rows[] = {
        {"counter-clockwise", 0, 3.0, "ZYRGesture_Rotate_Left", 1, 1},
        {"clockwise", 0, -3.0, "ZYRGesture_Rotate_Right", 1, 1},
        {"counter-clockwise, every step", 1, 3.0, "ZYRGesture_Rotate_Left", 6, 100},
    };
    Begin(0x70);
    // Every row runs on one started engine, so each row ends with a lift and a drain before the
    // next begins.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Context()->AppGestureSwitches[4] = row.everyStep;
        OneFingerFirst(100, 100);
        const auto all = All(Frames(Arc(22, row.degrees)));
        // Every gesture event in the stroke must be the expected rotation direction.
        EXPECT_EQ(Count(all, "ZYRGesture_"), Count(all, row.event));
        EXPECT_GE(Count(all, row.event), row.atLeast);
        EXPECT_LE(Count(all, row.event), row.atMost);
        Packet(Lift());
        Events();
    }
}

TEST_F(TwoFingerStrokeTest, FingersLandingTogetherNeverRotate) {
    Begin(0x70);
    // No one-finger lead-in here: after the lift, both fingers arrive in the same first packet.
    Packet(Lift());
    Events();
    const auto all = All(Frames(Arc(22, 3.0)));
    EXPECT_EQ(Count(all, "ZYRGesture_Rotate"), 0);
    EXPECT_NE(Context()->TwoFinger.GestureMode, kGestureModeRotate);
}

TEST_F(TwoFingerStrokeTest, ApplicationSwitchesBlockTheirGestures) {
    struct Row {
        const char* name;
        ULONG blockedSwitch;
        std::vector<sim::PadFrame> frames;
        const char* prefix;
    };
    // blockedSwitch indexes AppGestureSwitches, with 0 for scroll, 1 for zoom and 2 for rotate,
    // matching the order Begin sets.
    const Row rows[] = {
        {"scroll", 0, Slide(26, 0, 1), "ZYRScroll_"},
        {"zoom", 1, Spread(30, 1), "ZYRGesture_Zoom"},
        {"rotate", 2, Arc(22, 3.0), "ZYRGesture_Rotate"},
    };
    Begin(0x70);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneFingerFirst(100, 100);
        EXPECT_GT(Count(All(Frames(row.frames)), row.prefix), 0);
        Packet(Lift());
        Events();

        // The same stroke is run again with its switch cleared and must give no matching event;
        // the switch is then restored for the next row.
        Context()->AppGestureSwitches[row.blockedSwitch] = 0;
        OneFingerFirst(100, 100);
        EXPECT_EQ(Count(All(Frames(row.frames)), row.prefix), 0);
        Packet(Lift());
        Events();
        Context()->AppGestureSwitches[row.blockedSwitch] = 1;
        Wait(300 * vclock::kMillisecond); // no auto scroll left running into the next row
        Packet(Lift());
        Events();
    }
}

TEST_F(TwoFingerStrokeTest, LiftEndsTheGestureSoTheNextStrokeIsClassifiedAfresh) {
    Begin(0x70);
    OneFingerFirst(100, 100);
    Frames(Spread(24, 1));
    // ASSERT stops the test here if the first stroke was not classified as zoom, since the rest
    // only makes sense after a zoom.
    ASSERT_EQ(Context()->TwoFinger.GestureMode, kGestureModeZoom);
    Packet(Lift());
    Events();
    OneFingerFirst(100, 100);
    const auto all = All(Frames(Slide(26, 0, 1)));
    EXPECT_GT(Count(all, "ZYRScroll_V_Scroll_Up_"), 0);
    EXPECT_EQ(Count(all, "ZYRGesture_Zoom"), 0);
}

TEST_F(TwoFingerStrokeTest, Model63ScrollsVerticallyOnlyAndSwipesSideways) {
    Begin(0x63);
    Set(kPageUpDownEnable, 1);
    OneFingerFirst(100, 100);
    const auto up = All(Frames(Slide(26, 0, 1)));
    EXPECT_GT(Count(up, "ZYRScroll_V_Scroll_Up_"), 0);
    Packet(Lift());
    Events();

    OneFingerFirst(100, 100);
    // Both fingers move right two units a frame; on this model that gives no scroll event and is
    // expected to end in page swipe mode.
    const auto right = All(Frames(Slide(26, 2, 0)));
    EXPECT_EQ(Count(right, "ZYRScroll_"), 0);
    EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModePageSwipe);
    EXPECT_TRUE(Has(right, "ZYRGesture_SwipePage_Next"));
}

TEST_F(TwoFingerStrokeTest, Model63ZoomsWithItsLargerStep) {
    Begin(0x63); // zoom step 25
    OneFingerFirst(100, 100);
    // 60 frames give tracked samples up to 58; zoom happens at 16, then at 16 + 25 = 41, and the
    // next step at 66 is never reached, so the count is 2.
    const auto all = All(Frames(Spread(60, 1)));
    // Recognised at tracked sample 16, then after 25 more units of spreading.
    EXPECT_EQ(Count(all, "ZYRGesture_Zoom_In"), 2);
}

} // namespace
} // namespace engine_test
