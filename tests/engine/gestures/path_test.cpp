// The same gestures through the whole driver: packets from the pad, the interrupt hook, the ring,
// the port driver's DPC and the model's handler.
#include <string>
#include <vector>

#include "tests/engine/gestures/gesture_fixture.h"

namespace engine_test {
namespace {

using Names = std::vector<std::string>;

// Runs gesture scenarios through the harness's full packet path. Each test starts a model,
// switches on the settings it needs, sends pad frames with Packet and compares the event names.
// GestureEvents keeps only names that begin with one of the tested prefixes, so taps and indicator
// events never upset a comparison. ThreeStroke builds straight three-finger strokes from a start
// point and a step per packet.
class GesturePathTest : public EngineHarness {
protected:
    // The events of the mechanisms under test, in order; taps and indicator events are left out.
    Names GestureEvents() {
        static const char* const kPrefixes[] = {"ZYRGesture_SwipePage", "ZYRGesture_Fastkey",
                                                "ZYRGesture_Cover", "ZYRGesture_Magnifying",
                                                "ZYRGesture_RS_"};
        Names out;
        for (const std::string& name : Events()) {
            for (const char* prefix : kPrefixes) {
                // rfind from position 0 only matches at the start of the name, so this is a prefix
                // test. The break adds each name at most once.
                if (name.rfind(prefix, 0) == 0) {
                    out.push_back(name);
                    break;
                }
            }
        }
        return out;
    }
    void ThreeStroke(int x, int y, int dx, int dy, int packets) {
        for (int k = 0; k < packets; ++k) {
            // Packet k lands at (x + k*dx, y + k*dy). For example, a start of 2000, a step of -10
            // and 10 packets cover x from 2000 down to 1910.
            Packet(Three(x + k * dx, y + k * dy));
        }
    }
};

TEST_F(GesturePathTest, ThreeFingerSwipeLeftPagesOnce) {
    Start(0x70);
    Set(kPageUpDownIndex, 1);
    ThreeStroke(2000, 1500, -10, 0, 10);
    // The second stroke carries on left from 1900 in the same touch. Expecting a single event
    // shows that the recognised swipe is not repeated before the lift.
    ThreeStroke(1900, 1500, -10, 0, 10);
    Packet(Lift());
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_SwipePage_Pre"});
}

TEST_F(GesturePathTest, HeldFastKeyDownSlidesWithOneFingerWithoutMovingThePointer) {
    Start(0x70);
    Set(kMoveDownIndex, 1);
    ThreeStroke(2000, 1500, 0, -10, 12);
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_Fastkey_Down"});
    // Drains the reports from the three-finger stroke, so the motion check below covers only the
    // one-finger slide.
    Reports();
    // Events are collected after every packet: user mode resets them, so each one is seen.
    Names slide;
    for (int k = 0; k <= 10; ++k) {
        // Eleven packets run from x 2000 to 2170, 170 units in all, which must give exactly two
        // right events.
        Packet(One(2000 + 17 * k, 1300));
        for (const std::string& name : GestureEvents()) {
            slide.push_back(name);
        }
    }
    EXPECT_EQ(slide, (Names{"ZYRGesture_Fastkey_Down_Right", "ZYRGesture_Fastkey_Down_Right"}));
    for (const MOUSE_INPUT_DATA& r : Reports()) {
        EXPECT_EQ(r.LastX, 0);
        EXPECT_EQ(r.LastY, 0);
    }
    Packet(Lift());
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_Fastkey_Down_Release"});
}

TEST_F(GesturePathTest, PalmCoversOnceAndBlocksTheRestOfTheTouch) {
    Start(0x41);
    Set(kCoverEnableIndex, 1);
    Set(kCoverStvIndex, 0);
    Set(kPageUpDownIndex, 1);
    for (int k = 0; k < 3; ++k) {
        // Three identical wide, high-pressure packets must still give only one cover event.
        Packet(One(2000, 1500, 200, 15));
    }
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_Cover"});
    // This is the same left swipe as in the first test, but inside the covered touch, so no event
    // is expected.
    ThreeStroke(2000, 1500, -10, 0, 10);
    EXPECT_EQ(GestureEvents(), Names{});
}

TEST_F(GesturePathTest, MagnifierOpensOnTheSecondLift) {
    Start(0x42);
    Set(kMagEnableIndex, 1);
    const char* sequence = "11122112211";
    for (const char* c = sequence; *c != '\0'; ++c) {
        if (*c == '1') {
            Packet(One(1500, 1500));
        } else {
            Packet(Two(300, 300, 420, 300));
        }
        // Index 9 is the first one-finger packet after the second pair of two-finger packets. By
        // then the magnifier must have started.
        if (c - sequence == 9) {
            EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_Magnifying_Glass_Start"});
        }
    }
    Packet(Lift());
    EXPECT_EQ(GestureEvents(), Names{});
}

TEST_F(GesturePathTest, Model63TwoFingerSwipeAfterTheClassifierSaysHorizontal) {
    Start(0x63);
    Set(kPageUpDownIndex, 1);
    Context()->AppGestureSwitches[0] = 1; // scrolling allowed in this application
    for (int k = 0; k < 12; ++k) {
        // Two fingers 80 apart move left 10 per packet. Here the driver's own classifier has to
        // choose horizontal before any page event fires.
        Packet(Two(400 - 10 * k, 200, 480 - 10 * k, 200));
    }
    const Names events = GestureEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "ZYRGesture_SwipePage_Pre");
    // A leftward stroke must never produce the opposite page event.
    EXPECT_FALSE(Has(events, "ZYRGesture_SwipePage_Next"));
}

// Model 0x30 has its own packet framing and no tap-permit packet.
TEST_F(GesturePathTest, RockerUpAndDownFireOnRelease) {
    Start(0x30);
    Set(kRsEnableIndex, 1);
    sim::PadFrame up = Lift();
    up.rocker = true;
    sim::PadFrame down = up;
    // Adding the left flag to the rocker frame turns the result on release from up into down.
    down.left = true;
    Packet(up);
    // Holding the rocker over two packets signals nothing; the event comes only with the lift
    // packet.
    Packet(up);
    EXPECT_EQ(GestureEvents(), Names{});
    Packet(Lift());
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_RS_Up"});
    Packet(down);
    EXPECT_EQ(GestureEvents(), Names{});
    Packet(Lift());
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_RS_Down"});
}

TEST_F(GesturePathTest, FourByteRockerLeft) {
    Start(0x20);
    Set(kRsEnableIndex, 1);
    sim::PadFrame pressed = Lift();
    // A nibble of 0x80 must give RS_Left, but only once a later packet clears it.
    pressed.rockNibble = 0x80;
    Packet(pressed);
    EXPECT_EQ(GestureEvents(), Names{});
    sim::PadFrame released = Lift();
    released.left = true; // a packet that is not all zero, with the nibble clear
    Packet(released);
    EXPECT_EQ(GestureEvents(), Names{"ZYRGesture_RS_Left"});
}

} // namespace
} // namespace engine_test
