// On-pad buttons, the plain mouse, the indicator events and the model 0x40 button sequence.
#include "tests/engine/report/report_fixture.h"
#include "driver/frame.h"

namespace engine_test {
namespace {

// Fixture for pad-button tests: each row is sent as a frame without a finger carrying the row's
// left, right and rocker bits, and checked against both the report's button word and the gesture
// events it raised.
class ButtonsTest : public ReportFixture {
protected:
    struct Row {
        bool left, right, rocker;
        // Zero means the packet reported no button change. For example, a still-held button
        // reports 0 on its second packet.
        ULONG buttons;                     // report button word
        std::vector<std::string> expected; // gesture events that must be among the events
    };
    // Rows run in order against one device, so each row sees the latch left by the one before.
    // Events() is drained first so that events queued by Start or Set are not counted against row
    // 0.
    void RunRows(const std::vector<Row>& rows) {
        Events();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            const MOUSE_INPUT_DATA r = Send(WithButtons(Lift(), rows[i].left, rows[i].right, rows[i].rocker));
            EXPECT_EQ(r.Buttons, rows[i].buttons);
            const std::vector<std::string> events = Events();
            for (const std::string& e : rows[i].expected) {
                EXPECT_TRUE(Has(events, e)) << e;
            }
            // No button event beyond the expected ones.
            size_t buttonEvents = 0;
            for (const std::string& e : events) {
                // Only events starting with "ZYRGesture_" that also contain "Button_" are counted,
                // so indicator events such as "ZYRSolvane_Button_Middle" never count here. The
                // bool adds 0 or 1.
                buttonEvents += e.find("Button_") != std::string::npos && e.find("ZYRGesture_") == 0;
            }
            // Each expected event was shown present above, so an equal count leaves room for no
            // other gesture button event in that packet.
            EXPECT_EQ(buttonEvents, rows[i].expected.size());
        }
    }
};

// Left and right each report their own down and up, and holding a button reports 0. Both together
// go to the middle mapping, which at its default raises only events.
TEST_F(ButtonsTest, DefaultMappingLeftAndRight) {
    Start(0x70);
    RunRows({
        {true, false, false, kLeftDown, {"ZYRGesture_LeftButton_Down"}},
        {true, false, false, 0, {}},
        {false, false, false, kLeftUp, {"ZYRGesture_LeftButton_Up"}},
        {false, true, false, kRightDown, {"ZYRGesture_RightButton_Down"}},
        {false, false, false, kRightUp, {"ZYRGesture_RightButton_Up"}},
        // Default Button_Middle is 9: the chord sends no button but still its events.
        {true, true, false, 0, {"ZYRGesture_MiddleButton_Down"}},
        {false, false, false, 0, {"ZYRGesture_MiddleButton_Up"}},
    });
}

// Each Button_* setting picks what that pad gesture reports. In these rows 0 gives left, 1 right
// and 2 middle. For example, left set to 2 makes a left press report kMiddleDown while still
// raising "LeftButton_Down".
TEST_F(ButtonsTest, MappingsSendTheirButtonOrNothing) {
    Start(0x70);
    Set(kButtonLeft, 2);
    Set(kButtonRight, 0);
    Set(kButtonMiddle, 1);
    RunRows({
        {true, false, false, kMiddleDown, {"ZYRGesture_LeftButton_Down"}},
        {false, false, false, kMiddleUp, {"ZYRGesture_LeftButton_Up"}},
        {false, true, false, kLeftDown, {"ZYRGesture_RightButton_Down"}},
        {false, false, false, kLeftUp, {"ZYRGesture_RightButton_Up"}},
        {true, true, false, kRightDown, {"ZYRGesture_MiddleButton_Down"}},
        {false, false, false, kRightUp, {"ZYRGesture_MiddleButton_Up"}},
    });
    // With 7 and 9 the presses report no button word but still raise their gesture events.
    Set(kButtonLeft, 7);
    Set(kButtonRight, 9);
    RunRows({
        {true, false, false, 0, {"ZYRGesture_LeftButton_Down"}},
        {false, false, false, 0, {"ZYRGesture_LeftButton_Up"}},
        {false, true, false, 0, {"ZYRGesture_RightButton_Down"}},
        {false, false, false, 0, {"ZYRGesture_RightButton_Up"}},
    });
}

// While left is latched, a right press on the same packet is ignored. Right is only taken on the
// packet after left goes up.
TEST_F(ButtonsTest, OneButtonAtATime) {
    Start(0x70);
    RunRows({
        {true, false, false, kLeftDown, {"ZYRGesture_LeftButton_Down"}},
        {true, true, false, 0, {}}, // right joins: ignored while left is latched
        {false, true, false, kLeftUp, {"ZYRGesture_LeftButton_Up"}},
        {false, true, false, kRightDown, {"ZYRGesture_RightButton_Down"}}, // pressed on the next packet
        {false, false, false, kRightUp, {"ZYRGesture_RightButton_Up"}},
    });
}

// Unlike the default 9, middle mapping 2 makes the chord report kMiddleDown. It also raises the
// indicator's Button_Middle and no left event.
TEST_F(ButtonsTest, ChordWithMiddleMappingAndItsIndicator) {
    Start(0x70);
    Set(kButtonMiddle, 2);
    Events();
    const MOUSE_INPUT_DATA r = Send(WithButtons(Lift(), true, true));
    EXPECT_EQ(r.Buttons, static_cast<ULONG>(kMiddleDown));
    const std::vector<std::string> events = Events();
    EXPECT_TRUE(Has(events, "ZYRGesture_MiddleButton_Down"));
    EXPECT_FALSE(Has(events, "ZYRGesture_LeftButton_Down"));
    EXPECT_TRUE(Has(events, "ZYRSolvane_Button_Middle"));
    // Letting one button go keeps the chord until both are up.
    EXPECT_EQ(Send(WithButtons(Lift(), false, true)).Buttons, 0u);
    // Only a packet with both buttons up releases the middle button.
    EXPECT_EQ(Send(Lift()).Buttons, static_cast<ULONG>(kMiddleUp));
}

// Model 0x40 releases the middle chord as soon as either button goes. The button still held is
// then pressed on its own on the next packet.
TEST_F(ButtonsTest, Model40ReleasesTheChordWhenOneButtonGoes) {
    Start(0x40);
    Set(kButtonMiddle, 2);
    // Keep the button sequence out of the way: it only runs while its outcome is below 2.
    Context()->Report.ButtonSequenceOutcome = 2;
    RunRows({
        {true, true, false, kMiddleDown, {"ZYRGesture_MiddleButton_Down"}},
        {false, true, false, kMiddleUp, {"ZYRGesture_MiddleButton_Up"}},
        {false, true, false, kRightDown, {"ZYRGesture_RightButton_Down"}},
        {false, false, false, kRightUp, {"ZYRGesture_RightButton_Up"}},
    });
}

// On a six-byte model, a press that arrives with the rocker flag reports nothing and leaves
// TapPermit at 1.
TEST_F(ButtonsTest, RockerFlagBlocksPressesOnSixByteModels) {
    Start(0x70);
    Context()->Report.TapPermit = 1;
    RunRows({
        {true, false, true, 0, {}},
        {false, false, false, 0, {}},
    });
    // A blocked press does not touch TapPermit.
    EXPECT_EQ(Context()->Report.TapPermit, 1);
    // A button latched before the rocker flag still releases.
    RunRows({
        {true, false, false, kLeftDown, {"ZYRGesture_LeftButton_Down"}},
        {false, false, true, kLeftUp, {"ZYRGesture_LeftButton_Up"}},
    });
    // After a latched left press and its release under the rocker flag, TapPermit is 0.
    EXPECT_EQ(Context()->Report.TapPermit, 0);
}

// With kButtonEnable 0, presses report nothing and raise no gesture button event.
TEST_F(ButtonsTest, DisabledButtonsPressNothing) {
    Start(0x70);
    Set(kButtonEnable, 0);
    RunRows({
        {true, false, false, 0, {}},
        {false, false, false, 0, {}},
    });
}

// Calls ApplyPadButtons directly with the left and right bits and a final flag, so the tap
// engine's drag fields can be set between calls.
TEST_F(ButtonsTest, ReleaseEndsADragAndNothingHappensDuringOne) {
    Start(0x70);
    DeviceContext* c = Context();
    MOUSE_INPUT_DATA report{};
    // While Dragging is set, a left press reports nothing and latches nothing.
    c->Tap.Dragging = 1;
    ApplyPadButtons(c, &report, 1, 0, true);
    EXPECT_EQ(report.Buttons, 0u);
    EXPECT_EQ(c->Report.LatchedButtons, 0);
    // The same call with the drag cleared latches and reports left down.
    c->Tap.Dragging = 0;
    ApplyPadButtons(c, &report, 1, 0, true);
    EXPECT_EQ(report.Buttons, static_cast<ULONG>(kLeftDown));
    // A drag-lock with no drag in progress: the release reports left up and clears DragLocked.
    c->Tap.DragLocked = 1;
    c->Tap.Dragging = 0;
    // Cleared so the check below sees only this call's bits.
    report.Buttons = 0;
    ApplyPadButtons(c, &report, 0, 0, true);
    EXPECT_EQ(report.Buttons, static_cast<ULONG>(kLeftUp));
    EXPECT_EQ(c->Tap.DragLocked, 0);
}

// Model 0x20 uses the four-byte layout. The direct call passes 1, 1 and false and still gets a
// left press.
TEST_F(ButtonsTest, FourByteModelsAreNeverBlocked) {
    Start(0x20);
    MOUSE_INPUT_DATA report{};
    ApplyPadButtons(Context(), &report, 1, 1, false);
    EXPECT_EQ(report.Buttons, static_cast<ULONG>(kLeftDown));
    const MOUSE_INPUT_DATA r = Send(Lift());
    // The lift releases that left press.
    EXPECT_EQ(r.Buttons, static_cast<ULONG>(kLeftUp));
    // Right is taken on the next packet because nothing is latched any more.
    EXPECT_EQ(Send(WithButtons(Lift(), false, true)).Buttons, static_cast<ULONG>(kRightDown));
}

// ---- Plain mouse -------------------------------------------------------------------------------------

class PlainMouseTest : public ReportFixture {
protected:
    // Sends a raw three-byte plain-mouse packet: a flags byte and the two motion bytes.
    MOUSE_INPUT_DATA Move(std::uint8_t p0, std::uint8_t p1, std::uint8_t p2) { return SendRaw({p0, p1, p2}); }
};

TEST_F(PlainMouseTest, MotionAndButtons) {
    Start(1);
    // LastY is +5 for a device Y of -5, so the report flips the Y sign.
    const MOUSE_INPUT_DATA m = Move(0x28, 0x05, 0xFB); // X +5, Y -5 (device Y up)
    EXPECT_EQ(m.LastX, 5);
    EXPECT_EQ(m.LastY, 5);
    EXPECT_EQ(m.Buttons, 0u);

    struct Row {
        std::uint8_t p0;
        ULONG buttons;
        const char* event;
    };
    // In these rows 0x09 gives left, 0x0A right and 0x0C middle. 0x0B, with left and right
    // together, counts as middle only when nothing is latched.
    const Row rows[] = {
        {0x09, kLeftDown, "ZYRGesture_LeftButton_Down"},
        {0x0B, 0, nullptr}, // right joins while left is latched
        {0x08, kLeftUp, "ZYRGesture_LeftButton_Up"},
        {0x0A, kRightDown, "ZYRGesture_RightButton_Down"},
        {0x08, kRightUp, "ZYRGesture_RightButton_Up"},
        {0x0C, kMiddleDown, "ZYRGesture_MiddleButton_Down"},
        {0x08, kMiddleUp, "ZYRGesture_MiddleButton_Up"},
        {0x0B, kMiddleDown, "ZYRGesture_MiddleButton_Down"}, // left and right together
        {0x08, kMiddleUp, "ZYRGesture_MiddleButton_Up"},
    };
    Events();
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        const MOUSE_INPUT_DATA r = Move(rows[i].p0, 0, 0);
        EXPECT_EQ(r.Buttons, rows[i].buttons);
        const std::vector<std::string> events = Events();
        if (rows[i].event != nullptr) {
            // Each button change raises exactly this one event and nothing else.
            EXPECT_EQ(events, std::vector<std::string>{rows[i].event});
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

// Pushes a three-byte packet into the packet ring by hand, then lets the driver handle it.
TEST_F(PlainMouseTest, ResetMarkerReinitialises) {
    Start(1);
    // Bytes the pad had received before, so that new commands can be seen.
    const size_t before = Notebook().Pad()->Received().size();
    MOUSE_INPUT_DATA report{};
    DeviceContext* c = Context();
    for (std::uint8_t b : {0xC8, 0x00, 0x00}) {
        c->PacketRing[c->PacketRingWrite].Data = b;
        // The write index wraps modulo kPacketRingSize so it stays inside the ring.
        c->PacketRingWrite = (c->PacketRingWrite + 1) % kPacketRingSize;
    }
    // The marker packet yields no report.
    EXPECT_FALSE(HandlePlainMouseReport(c, &report));
    // Advancing the virtual clock lets the reinitialisation send its commands to the pad.
    Wait(200 * vclock::kMillisecond);
    EXPECT_GT(Notebook().Pad()->Received().size(), before);
}

// ---- Indicator -------------------------------------------------------------------------------------

class IndicatorTest : public ReportFixture {};

// Each row sends its frame repeat times. Only the Solvane events of the row's last packet are
// compared, in order.
TEST_F(IndicatorTest, FingerCountPressureBandsAndButtons) {
    Start(0x70);
    Events();
    struct Row {
        sim::PadFrame frame;
        int repeat;
        std::vector<std::string> expected; // Solvane events of the last packet of the row
    };
    // A pressure level changes only after twelve packets in the new band, counting the first. For
    // example, one plus ten plus one packets at 100 give Finger1_1, and eleven plus one at 200
    // give Finger1_3. A steady level is signalled once.
    const Row rows[] = {
        {One(500, 300, 100), 1, {"ZYRSolvane_Finger1_0"}},
        {One(500, 300, 100), 10, {}},                      // band 2, not yet twelve packets
        {One(500, 300, 100), 1, {"ZYRSolvane_Finger1_1"}}, // the twelfth
        {One(500, 300, 100), 5, {}},                       // steady: signalled once
        {One(500, 300, 200), 11, {}},
        {One(500, 300, 200), 1, {"ZYRSolvane_Finger1_3"}},
        {One(500, 300, 5), 1, {"ZYRSolvane_Finger1_0"}}, // under 10: level 0 at once
        {One(500, 300, 0), 1, {"ZYRSolvane_Finger1_1"}}, // no pressure reads as level 2
        {Two(100, 100, 200, 100), 1, {"ZYRSolvane_Finger2"}},
        {Three(500, 300), 1, {"ZYRSolvane_Finger3"}},
        {WithButtons(Lift(), false, true), 1, {"ZYRSolvane_Finger0", "ZYRSolvane_Button_Right"}},
        {Lift(), 1, {"ZYRSolvane_Button_Release"}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(i);
        for (int k = 0; k < rows[i].repeat; ++k) {
            Send(rows[i].frame);
            if (k + 1 < rows[i].repeat) {
                // Drains every packet's events except the last, so earlier packets in the row
                // cannot leak into the comparison.
                Events();
            }
        }
        std::vector<std::string> solvane;
        for (const std::string& e : Events()) {
            if (e.find("ZYRSolvane_") == 0) {
                solvane.push_back(e);
            }
        }
        // An exact sequence match, so order matters, as in Finger0 before Button_Right.
        EXPECT_EQ(solvane, rows[i].expected);
    }
}

// Band 3, at pressure 160, must be seen twelve times before PressureLevel moves off 0.
TEST_F(IndicatorTest, LevelNeedsTwelvePacketsInTheNewBand) {
    Start(0x70);
    DeviceContext* c = Context();
    for (int k = 0; k < 11; ++k) {
        IndicateSolvaneState(c, kFingerOne, 0, 160, true);
        EXPECT_EQ(c->Report.PressureLevel, 0) << k;
    }
    // The band-2 packet between them neither counts nor restarts the band-3 run.
    IndicateSolvaneState(c, kFingerOne, 0, 90, true); // a packet in another band does not reset it
    // This is the twelfth band-3 packet, so the level becomes 3.
    IndicateSolvaneState(c, kFingerOne, 0, 160, true);
    EXPECT_EQ(c->Report.PressureLevel, 3);
    // No finger drops the level straight to 0.
    IndicateSolvaneState(c, kFingerNone, 0, 0, true);
    EXPECT_EQ(c->Report.PressureLevel, 0);
}

TEST_F(IndicatorTest, PressureBandBoundaries) {
    Start(0x70);
    DeviceContext* c = Context();
    struct Row {
        UCHAR pressure;
        LONG level; // after twelve packets
    };
    // The bands as probed: 1 to 9 give 0, 10 to 79 give 1, 80 to 149 give 2, 150 to 169 give 3,
    // and 170 and up give 4. Pressure 0 gives 2.
    const Row rows[] = {{0, 2},   {1, 0},   {9, 0},   {10, 1},  {79, 1}, {80, 2},
                        {149, 2}, {150, 3}, {169, 3}, {170, 4}, {255, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "pressure " << int(row.pressure));
        // No finger first brings the level back to 0, so each row starts fresh.
        IndicateSolvaneState(c, kFingerNone, 0, 0, true);
        for (int k = 0; k < 12; ++k) {
            IndicateSolvaneState(c, kFingerOne, 0, row.pressure, true);
        }
        EXPECT_EQ(c->Report.PressureLevel, row.level);
    }
}

// The last argument marks the pressure as valid. An invalid one reports Finger0 unless vertical
// edge scrolling has been entered.
TEST_F(IndicatorTest, InvalidPressureShowsNoFingerUnlessEdgeScrolling) {
    Start(0x70);
    DeviceContext* c = Context();
    IndicateSolvaneState(c, kFingerOne, 0, 100, true);
    Events();
    IndicateSolvaneState(c, kFingerOne, 0, 100, false);
    EXPECT_TRUE(Has(Events(), "ZYRSolvane_Finger0"));
    IndicateSolvaneState(c, kFingerOne, 0, 100, true);
    SignalSolvaneEvent(c, zyr::ZYRSolvane_EdgeScroll_V_In);
    Events();
    IndicateSolvaneState(c, kFingerOne, 0, 100, false);
    EXPECT_FALSE(Has(Events(), "ZYRSolvane_Finger0"));
}

// ---- Model 0x40 button sequence ----------------------------------------------------------------------

class ButtonSequenceTest : public ReportFixture {
protected:
    // How often the pad received a write of value to register reg.
    int RegisterWrites(std::uint8_t reg, std::uint8_t value) {
        // Counts each place where the 8-byte pattern for reg and value occurs among all bytes the
        // pad received. Input shorter than the pattern gives 0.
        const std::vector<std::uint8_t>& in = Notebook().Pad()->Received();
        const std::uint8_t pattern[] = {0xE6, 0xF8, 0x11, 0xF8, reg, 0xF8, value, 0xE6};
        int n = 0;
        // The bound keeps the compare inside the buffer. Windows overlap, and each full match adds
        // 1.
        for (size_t i = 0; i + sizeof pattern <= in.size(); ++i) {
            n += std::equal(pattern, pattern + sizeof pattern, in.begin() + static_cast<long>(i));
        }
        return n;
    }
    std::vector<std::uint8_t> Commands19() { return Notebook().Pad()->Command19Values(); }
};

TEST_F(ButtonSequenceTest, TouchButtonAndNarrowTouchRunTheSequence) {
    Start(0x40);
    ASSERT_TRUE(Commands19().empty());
    // A baseline, since setup may already have written register 96.
    const int reg96Before = RegisterWrites(96, 0);
    // A touch from no finger: the 0x19 form with 7, and the packet counts as no finger.
    EXPECT_EQ(Send(One(500, 300)).LastX, 0);
    EXPECT_EQ(Commands19(), (std::vector<std::uint8_t>{7}));
    EXPECT_EQ(Context()->Report.PrevFingerCode, kFingerNone);
    // The button without a finger: the 0x19 form with 23; the press itself is swallowed.
    EXPECT_EQ(Send(WithButtons(Lift(), true, false)).Buttons, 0u);
    EXPECT_EQ(Commands19(), (std::vector<std::uint8_t>{7, 23}));
    EXPECT_EQ(Context()->Report.ButtonSequenceState, 2);
    Send(Lift());
    EXPECT_EQ(Context()->Report.ButtonSequenceState, 3);
    // A touch of width 4 ends it with register 96 := 0.
    Send(One(500, 300, 60, 4));
    EXPECT_EQ(Context()->Report.ButtonSequenceState, 0);
    EXPECT_EQ(RegisterWrites(96, 0), reg96Before + 1);
}

// Any width other than 4 at state 3 sets the outcome to 2, after which the sequence no longer
// runs, and writes nothing to register 96.
TEST_F(ButtonSequenceTest, OtherWidthEndsTheSequenceForGood) {
    Start(0x40);
    Send(One(500, 300));
    Send(WithButtons(Lift(), true, false));
    Send(Lift());
    Send(One(500, 300, 60, 6));
    EXPECT_EQ(Context()->Report.ButtonSequenceOutcome, 2u);
    EXPECT_EQ(RegisterWrites(96, 0), 0);
}

// A button held over two packets from power-on gives outcome 1 and arms the sequence. A touch
// while it is still held finishes with outcome 2 and one write of 8 to register 19.
TEST_F(ButtonSequenceTest, PressedButtonThenTouchWritesRegister19) {
    Start(0x40);
    Send(WithButtons(Lift(), true, false));
    Send(WithButtons(Lift(), true, false)); // held: outcome 1, armed
    EXPECT_EQ(Context()->Report.ButtonSequenceOutcome, 1u);
    EXPECT_EQ(Context()->Report.ButtonSequenceArmed, 1);
    Send(WithButtons(One(500, 300), true, false));
    EXPECT_EQ(Context()->Report.ButtonSequenceOutcome, 2u);
    EXPECT_EQ(RegisterWrites(19, 8), 1);
}

// After a two-finger touch, each packet with the button held adds one to the count. The fourth
// writes 0 to register 31 once and disarms.
TEST_F(ButtonSequenceTest, ArmedAfterTwoFingersCountsToFour) {
    Start(0x40);
    Send(Two(100, 100, 200, 100));
    Send(WithButtons(Lift(), true, false)); // armed = 1, count 1
    EXPECT_EQ(Context()->Report.ButtonSequenceArmed, 1);
    Send(WithButtons(Lift(), true, false));
    Send(WithButtons(Lift(), true, false));
    EXPECT_EQ(RegisterWrites(31, 0), 0);
    Send(WithButtons(Lift(), true, false)); // count 4
    EXPECT_EQ(RegisterWrites(31, 0), 1);
    EXPECT_EQ(Context()->Report.ButtonSequenceArmed, 0);
    const int reg96 = RegisterWrites(96, 0);
    // Since the count already fired, the release writes nothing and resets ButtonSequenceCount.
    Send(Lift()); // release: not armed any more, nothing written
    EXPECT_EQ(RegisterWrites(96, 0), reg96);
    EXPECT_EQ(Context()->Report.ButtonSequenceCount, 0u);
}

// Releasing at count 2, before four, reports left up, writes register 96 once and disarms.
TEST_F(ButtonSequenceTest, EarlyReleaseWhileArmedWritesRegister96) {
    Start(0x40);
    Send(Two(100, 100, 200, 100));
    Send(WithButtons(Lift(), true, false));
    Send(WithButtons(Lift(), true, false)); // count 2
    const int reg96 = RegisterWrites(96, 0);
    EXPECT_EQ(Send(Lift()).Buttons, static_cast<ULONG>(kLeftUp));
    EXPECT_EQ(RegisterWrites(96, 0), reg96 + 1);
    EXPECT_EQ(Context()->Report.ButtonSequenceArmed, 0);
}

// ---- Timer packets while a button is held ---------------------------------------------------------

// The tap engine's timer packets carry no button bits; they must not read as the physical buttons
// or the rocker being let go. Each row holds a button (or the rocker), lets one of the three timer
// packets arrive, and goes on holding: the held state, its events and the reports stay as they were.
class HeldThroughTimerPacketTest : public ReportFixture {
protected:
    struct Hold {
        const char* name;
        bool left, right, rocker;
    };
    struct Timer {
        const char* name;
        TimerSlotId slot;
    };
    // Five holds, each as its left, right and rocker bits. Two of them use the rocker.
    static constexpr Hold kHolds[] = {
        {"left", true, false, false},      {"right", false, true, false},      {"chord", true, true, false},
        {"rocker up", false, false, true}, {"rocker down", true, false, true},
    };
    // The three tap-engine slots whose timer packets are probed.
    static constexpr Timer kTimers[] = {
        {"tap release", TapTimer},
        {"second click", DoubleTapTimer},
        {"drag-lock end", DragLockTimer},
    };
    // Counts events containing part anywhere, not only at the start.
    static size_t Count(const std::vector<std::string>& events, const std::string& part) {
        size_t n = 0;
        for (const std::string& e : events) {
            n += e.find(part) != std::string::npos;
        }
        return n;
    }
};

// Out-of-class definitions for the static constexpr arrays, which the range-for loops bind to by
// reference.
constexpr HeldThroughTimerPacketTest::Hold HeldThroughTimerPacketTest::kHolds[];
constexpr HeldThroughTimerPacketTest::Timer HeldThroughTimerPacketTest::kTimers[];

// 2 models times 5 holds times 3 timers gives 30 cases, each on a freshly started device.
TEST_F(HeldThroughTimerPacketTest, HeldButtonsAndRockerSurviveTimerPackets) {
    for (std::uint8_t model : {std::uint8_t{0x70}, std::uint8_t{0x50}}) {
        for (const Hold& hold : kHolds) {
            for (const Timer& timer : kTimers) {
                SCOPED_TRACE(testing::Message() << "model 0x" << std::hex << int(model) << " " << hold.name
                                                << " through " << timer.name);
                Start(model);
                Set(16, 1); // rock switch on
                DeviceContext* c = Context();
                const sim::PadFrame held = WithButtons(Lift(), hold.left, hold.right, hold.rocker);
                // Two identical packets. The latch and rock-switch state after them are the
                // baseline the timer packet must leave unchanged.
                Send(held);
                Send(held);
                const UCHAR latched = c->Report.LatchedButtons;
                const UCHAR rock = c->Gestures.RockSwitchState;
                Events();
                // Both due flags are set for every slot, so each timer packet runs with a tap
                // release and a second click pending.
                c->Tap.TapReleaseDue = 1;
                c->Tap.SecondClickDue = 1;
                // The 10 ms wait lets the slot started with 5 fire.
                StartTimerSlot(c, timer.slot, 5);
                Wait(10 * vclock::kMillisecond);
                // Exactly one report, the timer packet's own.
                ASSERT_EQ(Reports().size(), 1u) << "the timer packet's report";
                EXPECT_EQ(c->Report.LatchedButtons, latched);
                EXPECT_EQ(c->Gestures.RockSwitchState, rock);
                std::vector<std::string> events = Events();
                EXPECT_EQ(Count(events, "Button_"), 0u);
                EXPECT_EQ(Count(events, "ZYRGesture_RS_"), 0u);
                // Still held: nothing is pressed a second time.
                const MOUSE_INPUT_DATA next = Send(held);
                // Only the down bits are masked: the still-held state must not press again.
                EXPECT_EQ(next.Buttons & (kLeftDown | kRightDown | kMiddleDown), 0u);
                events = Events();
                EXPECT_EQ(Count(events, "_Down"), 0u);
                EXPECT_EQ(Count(events, "ZYRGesture_RS_"), 0u);
                // The real release still ends the hold, once.
                Send(Lift());
                events = Events();
                // The release ends the hold once, as either an RS event or one Button_Up. It is
                // never both and never neither.
                EXPECT_EQ(Count(events, "ZYRGesture_RS_") + Count(events, "Button_Up"), 1u);
            }
        }
    }
}

// Model 0x40's button sequence counts packets with the button held; a timer packet is none.
TEST_F(ButtonSequenceTest, TimerPacketDoesNotAdvanceTheSequence) {
    Start(0x40);
    DeviceContext* c = Context();
    Send(Two(100, 100, 200, 100));
    Send(WithButtons(Lift(), true, false)); // armed, count 1
    ASSERT_EQ(c->Report.ButtonSequenceArmed, 1);
    // A copy of the whole report state, taken with the sequence armed at count 1.
    const ReportState before = c->Report;
    const int reg96 = RegisterWrites(96, 0);
    // A timer packet from the drag-lock slot. It must not count as a held-button packet or as an
    // early release.
    StartTimerSlot(c, DragLockTimer, 5);
    Wait(10 * vclock::kMillisecond);
    EXPECT_EQ(c->Report.ButtonSequenceArmed, before.ButtonSequenceArmed);
    EXPECT_EQ(c->Report.ButtonSequenceCount, before.ButtonSequenceCount);
    EXPECT_EQ(c->Report.ButtonSequenceState, before.ButtonSequenceState);
    EXPECT_EQ(c->Report.ButtonSequenceOutcome, before.ButtonSequenceOutcome);
    // An unchanged register-96 count shows the timer packet was not taken as the early release
    // that writes register 96.
    EXPECT_EQ(RegisterWrites(96, 0), reg96) << "no early-release write";
}

} // namespace
} // namespace engine_test
