// The magnifier detectors and the rock switch, driven by direct calls with encoder-made packets.
#include <string>
#include <vector>

#include "tests/engine/gestures/gesture_fixture.h"

namespace engine_test {
namespace {

using Names = std::vector<std::string>;

class MagnifierTest : public GestureFixture {
protected:
    // One packet per character: '0' no finger, '1' one finger, '2' two, '3' three; digits may
    // carry a repeat count after 'x' ("1x5 2x2").
    void Fingers(const std::string& sequence) {
        // Walks the string once; a space only separates groups, and each other character is a
        // finger code that may be followed by an 'x' count. So "1x3 2x2" gives three one-finger
        // packets and then two two-finger packets.
        size_t i = 0;
        while (i < sequence.size()) {
            const char code = sequence[i++];
            if (code == ' ') {
                continue;
            }
            int repeat = 1;
            if (i < sequence.size() && sequence[i] == 'x') {
                // The count is built from the digits, so "2x12" gives 1*10+2 = 12. An 'x' with no
                // digits after it leaves repeat at 0, and that code then drives no packet.
                repeat = 0;
                ++i;
                while (i < sequence.size() && sequence[i] >= '0' && sequence[i] <= '9') {
                    repeat = repeat * 10 + (sequence[i++] - '0');
                }
            }
            for (int k = 0; k < repeat; ++k) {
                // Every packet of one code is the same frame. One and three fingers share the
                // point (1500, 1500), and two fingers always sit at (300, 300) and (420, 300).
                switch (code) {
                case '0':
                    Drive(Lift());
                    break;
                case '1':
                    Drive(One(1500, 1500));
                    break;
                case '2':
                    Drive(Two(300, 300, 420, 300));
                    break;
                // '3' and any other character not handled above drive a three-finger frame.
                default:
                    Drive(Three(1500, 1500));
                    break;
                }
            }
        }
    }
};

// One row of the magnifier table. magEnable goes into setting byte 47, and opens says whether
// exactly one start event is expected.
struct MagnifierCase {
    const char* name;
    std::uint8_t model;
    const char* fingers;
    UCHAR magEnable;
    UCHAR presetMode; // gesture mode already in force (a two-finger gesture)
    bool opens;
};

TEST_F(MagnifierTest, BothDetectorsAndBothWindows) {
    const MagnifierCase cases[] = {
        // One finger resting, a second tapping twice (capability 60, long window).
        {"one rests, two taps", 0x42, "1x3 2x2 1x2 2x2 1", 1, 0, true},
        {"taps held up to the window", 0x42, "1x3 2x10 1x20 2x10 1", 1, 0, true},
        {"taps down longer than the window together", 0x42, "1x3 2x12 1x2 2x10 1", 1, 0, false},
        {"one-packet taps are too short", 0x42, "1x3 2 1x2 2 1", 1, 0, false},
        {"first tap held too long", 0x42, "1x3 2x23 1x2 2x2 1", 1, 0, false},
        {"pause between taps too long", 0x42, "1x3 2x2 1x23 2x2 1", 1, 0, false},
        {"lift between taps", 0x42, "1x3 2x2 1x2 0 1x2 2x2 1", 1, 0, false},
        {"switched off", 0x42, "1x3 2x2 1x2 2x2 1", 0, 0, false},
        {"scroll already recognised", 0x42, "1x3 2x2 1x2 2x2 1", 1, kGestureModeScroll, false},
        {"two rest, third taps on the first detector's pad", 0x42, "2x3 3x2 2x2 3x2 2", 1, 0, false},
        // Two fingers resting, a third tapping (capability 68).
        {"two rest, third taps", 0x70, "2x3 3x2 2x2 3x2 2", 1, 0, true},
        {"two rest during a scroll", 0x70, "2x3 3x2 2x2 3x2 2", 1, kGestureModeScroll, true},
        {"two rest during a cover", 0x70, "2x3 3x2 2x2 3x2 2", 1, kGestureModePalmCover, false},
        {"one rests on the second detector's pad", 0x70, "1x3 2x2 1x2 2x2 1", 1, 0, false},
        // Short window (model 0x30): one-packet taps count, five packets is the limit.
        {"short window quick taps", 0x30, "2x3 3 2 3 2", 1, 0, true},
        {"short window tap too long", 0x30, "2x3 3x7 2 3 2", 1, 0, false},
        {"short window pause too long", 0x30, "2x3 3 2x7 3 2", 1, 0, false},
    };
    // Each row gets a fresh notebook so no counter or gesture mode carries over. Only model 0x30
    // uses the short window, as the handler for that model would pass it.
    for (const MagnifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.model);
        longWindow_ = c.model != 0x30;
        Set(kMagEnableIndex, c.magEnable);
        // Written before any packet, so the detectors see a gesture that is already in force from
        // the first packet.
        Context()->TwoFinger.GestureMode = c.presetMode;
        Fingers(c.fingers);
        // Events() also resets the events, so the list holds only what this row's sequence set:
        // either the single start event or nothing.
        EXPECT_EQ(Events(), c.opens ? Names{"ZYRGesture_Magnifying_Glass_Start"} : Names{});
        if (c.opens) {
            EXPECT_EQ(Context()->TwoFinger.GestureMode, kGestureModeMagnifying);
        }
        // Whether or not the row opened the magnifier, a lift must disarm the detector and zero
        // its first counter.
        Fingers("0");
        EXPECT_EQ(Context()->Gestures.MagnifierArmed, 0);
        EXPECT_EQ(Context()->Gestures.MagnifierCount1, 0u);
    }
}

TEST_F(MagnifierTest, OpensOnTheSecondLiftOnly) {
    Start(0x42);
    Set(kMagEnableIndex, 1);
    Fingers("1x3 2x2 1x2 2x2");
    // The second tap is still down or has only just begun, so no start event may appear yet.
    EXPECT_EQ(Events(), Names{});
    Fingers("1");
    // The start event is set by the one-finger packet that ends the second two-finger tap.
    EXPECT_EQ(Events(), Names{"ZYRGesture_Magnifying_Glass_Start"});
    // Tapping on in the same touch opens nothing more: the magnifier holds the gesture mode.
    Fingers("2x2 1x2 2x2 1x2");
    EXPECT_EQ(Events(), Names{});
}

TEST_F(MagnifierTest, NothingWhileATapDragIsInProgress) {
    Start(0x42);
    Set(kMagEnableIndex, 1);
    // Dragging is set directly on the context, and with it set the same sequence that opens in the
    // first table must open nothing.
    Context()->Tap.Dragging = 1;
    Fingers("1x3 2x2 1x2 2x2 1");
    EXPECT_EQ(Events(), Names{});
}

TEST_F(MagnifierTest, PadsReportTheirDetectorCapability) {
    const struct {
        std::uint8_t model;
        UCHAR cap60;
        UCHAR cap68;
    } rows[] = {{0x42, 1, 0}, {0x64, 1, 0}, {0x30, 0, 1}, {0x70, 0, 1}, {0x63, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.model));
        Restart(r.model);
        EXPECT_EQ(Context()->SettingsBlock[60], r.cap60);
        EXPECT_EQ(Context()->SettingsBlock[68], r.cap68);
    }
}

// ---- Rock switch ------------------------------------------------------------------------------------

struct RockStep {
    // State of the left button and rocker bits in one packet, and the events expected right after
    // it.
    bool left;
    bool rocker;
    Names expected;
};

struct RockCase {
    const char* name;
    UCHAR enable;
    std::vector<RockStep> steps;
};

class RockSwitchTest : public GestureFixture {};

TEST_F(RockSwitchTest, SixByteRockerFiresOnRelease) {
    const Names up{"ZYRGesture_RS_Up"};
    const Names down{"ZYRGesture_RS_Down"};
    const RockCase cases[] = {
        {"up",
         1,
         {{false, true, {}}, {false, true, {}}, {false, true, {}}, {false, false, up}, {false, false, {}}}},
        {"down", 1, {{true, true, {}}, {true, true, {}}, {false, false, down}}},
        {"down released to the flag alone", 1, {{true, true, {}}, {false, true, {}}, {false, false, down}}},
        {"up then down without release", 1, {{false, true, {}}, {true, true, {}}, {false, false, up}}},
        {"left button alone is no rocker", 1, {{true, false, {}}, {false, false, {}}}},
        {"switched off", 0, {{false, true, {}}, {false, false, {}}, {true, true, {}}, {false, false, {}}}},
    };
    // Every case runs on a fresh model 0x70 notebook with setting byte 16 as its switch.
    for (const RockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(0x70);
        Set(kRsEnableIndex, c.enable);
        int n = 0;
        for (const RockStep& s : c.steps) {
            SCOPED_TRACE(n++);
            // Each step starts from a frame with no finger, so only the two button bits differ
            // between packets.
            sim::PadFrame f = Lift();
            f.left = s.left;
            f.rocker = s.rocker;
            Drive(f);
            // The "up then down" case shows that the direction first pressed is the one reported
            // when everything is released.
            EXPECT_EQ(Events(), s.expected);
        }
    }
}

TEST_F(RockSwitchTest, FourByteNibbleHasFourDirections) {
    Start(0x20);
    Set(kRsEnableIndex, 1);
    // Presses and releases go through the 4-byte encoder; the nibble is P1's high half.
    auto nibble = [this](std::uint8_t value) {
        sim::PadFrame f = Lift();
        f.rockNibble = value;
        const std::vector<std::uint8_t> p = sim::EncodeAbsolutePacket(0x20, f);
        // RunRockSwitchNibble is called directly with only the high half of the encoded P1 byte,
        // which skips the 6-byte path used above.
        RunRockSwitchNibble(Context(), static_cast<UCHAR>(p[1] & 0xF0));
    };
    const struct {
        std::uint8_t press;
        const char* event;
    } directions[] = {{0x10, "ZYRGesture_RS_Up"},
                      {0x20, "ZYRGesture_RS_Down"},
                      {0x40, "ZYRGesture_RS_Right"},
                      {0x80, "ZYRGesture_RS_Left"}};
    // For each direction, two presses set nothing, the first release sets that direction's event,
    // and a second release sets nothing more.
    for (const auto& d : directions) {
        SCOPED_TRACE(d.event);
        nibble(d.press);
        nibble(d.press);
        EXPECT_EQ(Events(), Names{});
        nibble(0);
        EXPECT_EQ(Events(), Names{d.event});
        nibble(0);
        EXPECT_EQ(Events(), Names{});
    }

    // A press while another direction is latched, and an unknown nibble, change nothing.
    nibble(0x40);
    nibble(0x80);
    nibble(0x30);
    nibble(0);
    EXPECT_EQ(Events(), Names{"ZYRGesture_RS_Right"});
    // Pressed alone, 0x30 latches no direction, so its release sets no event.
    nibble(0x30);
    nibble(0);
    EXPECT_EQ(Events(), Names{});

    // With setting byte 16 cleared, a full press and release sets nothing.
    Set(kRsEnableIndex, 0);
    nibble(0x10);
    nibble(0);
    EXPECT_EQ(Events(), Names{});
}

} // namespace
} // namespace engine_test
