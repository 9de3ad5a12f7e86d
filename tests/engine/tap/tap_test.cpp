// Tapping and dragging as tables of packets and timer waits, with the buttons the class driver
// gets and the tap events per row.
#include "tests/engine/tap/tap_fixture.h"

namespace engine_test {
namespace {

// RunRows ORs the button flags of every report a row produces, so a row that sends both a press
// and a release expects this combined value rather than either flag alone.
constexpr USHORT kClick = kLeftDown | kLeftUp;
// These lists match what TapEvents keeps from the event stream; any other event a row produces is
// filtered out before the comparison.
const std::vector<std::string> kOneTap = {"ZYRGesture_One_Tap"};
const std::vector<std::string> kTwoTap = {"ZYRGesture_Two_Tap"};
const std::vector<std::string> kThreeTap = {"ZYRGesture_Three_Tap"};

// These are setting indices passed to Set. The tests vary the two-finger and three-finger tap
// mappings and the three drag options through them.
constexpr ULONG kTapTwoFinger = 14;
constexpr ULONG kTapThreeFinger = 15;
constexpr ULONG kDragEnable = 25;
constexpr ULONG kDragRadio = 26;
constexpr ULONG kDragRadio2Slider = 27;

// A drag that moves well beyond the tolerance, starting near (1000, 600).
std::vector<Row> MovingTouch(USHORT liftButtons = 0) {
    // X steps of 30, 30, 40 and 40 units, 140 in all. That is well past the 16 units that already
    // end a tap in mode 1, so the touch counts as movement, not a tap.
    return {F(One(1000, 600)), F(One(1030, 600)), F(One(1060, 600)),
            F(One(1100, 600)), F(One(1140, 600)), F(Lift(), liftButtons)};
}

// A tap, then the finger back at the tap within 200 ms, moving: a drag that moved.
std::vector<Row> TapAndMovingDrag(USHORT liftButtons) {
    // The tap's lift reports left down while the tap is pending. The moving touch that follows
    // starts at the tap's position, so it continues as a drag. Its lift yields kLeftUp when the
    // drag does not lock, or 0 when the button stays held.
    return Join({Tap(1000, 600, kLeftDown), MovingTouch(liftButtons)});
}

// `model` goes to Start. The three drag values are written with Set before the rows run, in the
// order enable, radio, slider.
struct Scenario {
    const char* name;
    std::uint8_t model;
    UCHAR dragEnable;
    UCHAR dragRadio;
    UCHAR dragSlider;
    std::vector<Row> rows;
};

// Worked example for the time-out scenarios: slider 0 releases (0 + 1) x 300 = 300 ms after the
// lift. The waits of 250 then 100 put kLeftUp in the second wait. Slider 2 gives (2 + 1) x 300 =
// 900 ms, so the waits are 850 then 100.
std::vector<Scenario> Scenarios() {
    return {
        {"tap with drag enabled: down at lift, up 200 ms later with the tap event", 0x70, 1, 0, 0,
         Join({Tap(1000, 600, kLeftDown), {W(150), W(100, kLeftUp, kOneTap)}})},
        {"tap with drag off: up after 100 ms", 0x70, 0, 0, 0,
         Join({Tap(1000, 600, kLeftDown), {W(70), W(50, kLeftUp, kOneTap), W(300)}})},
        {"drag off: a second touch near the pending tap releases at touch-down", 0x70, 0, 0, 0,
         Join({Tap(1000, 600, kLeftDown), {F(One(1010, 605), kLeftUp), W(300)}})},
        {"a second touch far from the pending tap releases it 10 ms later", 0x70, 1, 0, 0,
         Join({Tap(1000, 600, kLeftDown), {F(One(1400, 600)), W(20, kLeftUp, kOneTap), W(300)}})},
        {"tap and drag: the held button ends at the lift of a drag that does not lock", 0x70, 1, 2, 0,
         Join({TapAndMovingDrag(kLeftUp), {W(500)}})},
        {"drag lock by tap: lifting keeps the button until the next tap", 0x70, 1, 0, 0,
         Join({TapAndMovingDrag(0), {W(2000)}, Tap(1000, 600, kLeftUp), {W(500)}})},
        {"drag lock with time-out: released (0 + 1) x 300 ms after the lift", 0x70, 1, 1, 0,
         Join({TapAndMovingDrag(0), {W(250), W(100, kLeftUp), W(1000)}})},
        {"drag lock with time-out: slider 2 holds 900 ms", 0x70, 1, 1, 2,
         Join({TapAndMovingDrag(0), {W(850), W(100, kLeftUp)}})},
        {"drag lock with time-out: moving again within the time continues, counted from the last lift", 0x70,
         1, 1, 0, Join({TapAndMovingDrag(0), {W(150)}, MovingTouch(0), {W(250), W(100, kLeftUp)}})},
        {"drag lock with time-out: a tap releases at once and nothing follows", 0x70, 1, 1, 0,
         Join({TapAndMovingDrag(0), {W(100)}, Tap(1000, 600, kLeftUp), {W(1000)}})},
        {"drag lock with time-out: the time-out of a drag a tap ended does not cut the next drag short", 0x70,
         1, 1, 0,
         Join({TapAndMovingDrag(0),
               {W(100)},
               Tap(1000, 600, kLeftUp),
               Tap(1000, 600, kLeftDown),
               {F(One(1000, 600)), W(300), F(One(1040, 600)), F(One(1080, 600)), F(Lift()), W(250),
                W(100, kLeftUp)}})},
        {"double tap: up at the second lift, then a full click 50 ms later", 0x70, 1, 0, 0,
         Join({Tap(1000, 600, kLeftDown),
               {F(One(1002, 601)), F(One(1002, 601)), F(Lift(), kLeftUp), W(30), W(40, kClick), W(500)}})},
        {"a touch of 250 ms is no tap",
         0x70,
         1,
         0,
         0,
         {F(One(1000, 600)), W(250), F(One(1000, 600)), F(Lift()), W(500)}},
        {"16 units of movement: no tap in mode 1",
         0x70,
         1,
         0,
         0,
         {F(One(1000, 600)), F(One(1008, 600)), F(One(1016, 600)), F(Lift()), W(500)}},
        {"16 units of movement: no tap in mode 2",
         0x41,
         1,
         0,
         0,
         {F(One(1000, 600)), F(One(1008, 600)), F(One(1016, 600)), F(Lift()), W(500)}},
        {"16 units of movement: a tap in mode 0",
         0x20,
         1,
         0,
         0,
         {F(One(500, 300)), F(One(508, 300)), F(One(516, 300)), F(Lift(), kLeftDown),
          W(250, kLeftUp, kOneTap)}},
        {"31 units of movement: no tap in mode 0",
         0x20,
         1,
         0,
         0,
         {F(One(500, 300)), F(One(515, 300)), F(One(531, 300)), F(Lift()), W(500)}},
        {"tap in mode 2", 0x41, 1, 0, 0, Join({Tap(1000, 600, kLeftDown), {W(250, kLeftUp, kOneTap)}})},
    };
}

class TapScenarioTest : public TapTable {
protected:
    // Each scenario runs its own Start, Set, RunRows and TearDown in that order inside the loop.
    // Settings and drag state of one scenario are set up again by the next Start. SCOPED_TRACE
    // tags each failure with the scenario name.
    void RunScenarios() {
        for (const Scenario& s : Scenarios()) {
            SCOPED_TRACE(s.name);
            Start(s.model);
            Set(kDragEnable, s.dragEnable);
            Set(kDragRadio, s.dragRadio);
            Set(kDragRadio2Slider, s.dragSlider);
            RunRows(s.rows);
            TearDown();
        }
    }
};

TEST_F(TapScenarioTest, Table) {
    RunScenarios();
}

// Multi-finger taps by their mapping: 0 left, 1 right, 2 middle, anything else only the event.
struct MultiFingerCase {
    int fingers;
    UCHAR mapping;
    USHORT buttons;
};

class MultiFingerTapTest : public TapTable {};

TEST_F(MultiFingerTapTest, MappingDecidesTheClickTheEventAlwaysFollows) {
    // Mappings 7 and 9 are outside 0 to 2. The lift then expects no button flags, while the
    // two-tap or three-tap event is still expected.
    const MultiFingerCase cases[] = {
        {2, 0, kClick}, {2, 1, kRightDown | kRightUp}, {2, 2, kMiddleDown | kMiddleUp}, {2, 7, 0},
        {3, 0, kClick}, {3, 1, kRightDown | kRightUp}, {3, 2, kMiddleDown | kMiddleUp}, {3, 9, 0},
    };
    for (const MultiFingerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fingers << " fingers, mapping " << int(c.mapping));
        Start(0x70);
        Set(c.fingers == 2 ? kTapTwoFinger : kTapThreeFinger, c.mapping);
        // Both fingers of the two-finger frame sit on y = 150, 60 units apart. The same frame is
        // sent three times, so the touch is still.
        const sim::PadFrame down = c.fingers == 2 ? Two(200, 150, 260, 150) : Three(1000, 600);
        // The final 500 ms wait expects nothing, which shows the multi-finger click is complete
        // within the lift's own row.
        RunRows(
            {F(down), F(down), F(down), F(Lift(), c.buttons, c.fingers == 2 ? kTwoTap : kThreeTap), W(500)});
        TearDown();
    }
}

TEST_F(MultiFingerTapTest, TwoFallsAfterRisesAreNoTap) {
    Start(0x70);
    // Mapping 1 makes a two-finger tap a right click. The second RunRows below expects exactly
    // that, so the first sequence's silence comes from the finger count pattern, not the mapping.
    Set(kTapTwoFinger, 1);
    // One, two, one, two, lift: the count fell twice after rising.
    RunRows({F(One(1000, 600)), F(Two(200, 150, 260, 150)), F(One(1000, 600)), F(Two(200, 150, 260, 150)),
             F(Lift()), W(500)});
    // One, two, lift: a single fall, a two-finger tap.
    RunRows({F(One(1000, 600)), F(Two(200, 150, 260, 150)), F(Two(200, 150, 260, 150)),
             F(Lift(), kRightDown | kRightUp, kTwoTap)});
}

TEST_F(MultiFingerTapTest, MultiFingerTapEndsALockedDrag) {
    Start(0x70);
    Set(kDragEnable, 1);
    Set(kTapTwoFinger, 1);
    // The drag lifts with 0, so the button stays locked. The two-finger tap's lift then releases
    // the held left button alongside its right click. The next one-finger tap starts over with
    // left down, and DragLocked reads 0 afterwards.
    RunRows(Join({TapAndMovingDrag(0),
                  {F(Two(200, 150, 260, 150)), F(Two(200, 150, 260, 150)),
                   F(Lift(), kRightDown | kRightUp | kLeftUp, kTwoTap)},
                  Tap(1000, 600, kLeftDown)}));
    EXPECT_EQ(Context()->Tap.DragLocked, 0);
}

// The touch that ends auto scroll: on models that mark it no tap, on the others a tap.
class TapAfterAutoScrollTest : public TapTable {
protected:
    // The first touch lasts 250 ms, so it is no tap. AutoScrollArmed is set just before its lift
    // so that lift starts auto scroll, then cleared so later lifts do not start it again. The next
    // touch ends auto scroll on its first packet; `taps` decides whether its lift becomes a tap.
    void Check(std::uint8_t model, bool taps) {
        Start(model);
        // A long touch (no tap) whose lift finds auto scroll armed.
        RunRows({F(One(1000, 600)), W(250), F(One(1000, 600))});
        Context()->Scroll.AutoScrollArmed = 1;
        RunRows({F(Lift(), 0, {"ZYRGesture_Auto_Scroll_Start"})});
        Context()->Scroll.AutoScrollArmed = 0;
        // An empty list of the same type, so the conditional expression below has matching arms.
        const std::vector<std::string> none;
        RunRows({W(300), F(One(1000, 600), 0, {"ZYRGesture_Auto_Scroll_End"}), F(One(1000, 600)),
                 F(Lift(), taps ? kLeftDown : 0), W(300, taps ? kLeftUp : 0, taps ? kOneTap : none)});
        // The next touch taps on every model.
        RunRows(Join({Tap(1000, 600, kLeftDown), {W(300, kLeftUp, kOneTap)}}));
    }
};

TEST_F(TapAfterAutoScrollTest, MarkingModelDoesNotTap) {
    Check(0x70, false);
}

TEST_F(TapAfterAutoScrollTest, NonMarkingModelTaps) {
    Check(0x61, true);
}

TEST_F(TapAfterAutoScrollTest, ModelWithoutAutoScrollNeverStartsIt) {
    // Model 0x30: even with AutoScrollArmed set, the lift yields no event. The following tap then
    // behaves as on any model.
    Start(0x30);
    RunRows({F(One(1000, 600)), W(250), F(One(1000, 600))});
    Context()->Scroll.AutoScrollArmed = 1;
    RunRows(Join({{F(Lift()), W(300)}, Tap(1000, 600, kLeftDown)}));
    EXPECT_EQ(Context()->Scroll.AutoScrollRunning, 0);
}

// A touch that stops auto scroll and lifts while the last scroll step's 200 ms still count does not
// start it again.
TEST_F(TapTable, QuickTouchThatStopsAutoScrollDoesNotRestartIt) {
    // Setting 19 is switched on, then the finish event of a two-finger scroll is signalled. This
    // is what makes the next lift start auto scroll, with no direct write to the armed flag.
    constexpr ULONG kScAutoScroll = 19;
    Start(0x61);
    Set(kScAutoScroll, 1);
    ASSERT_EQ(SignalScrollEvent(Context(), zyr::ZYRScroll_Finish_Two_Finger), STATUS_SUCCESS);
    RunRows({F(Lift(), 0, {"ZYRGesture_Auto_Scroll_Start"}),
             F(One(1000, 600), 0, {"ZYRGesture_Auto_Scroll_End"}), F(One(1000, 600)), F(Lift(), kLeftDown),
             W(300, kLeftUp, kOneTap)});
    EXPECT_EQ(Context()->Scroll.AutoScrollRunning, 0);
}

// Conditions that hold every tap back, one at a time.
TEST_F(TapScenarioTest, BlockedTaps) {
    // Each apply runs after two finger packets and before the lift, so the condition arises
    // mid-touch. The lift and the 500 ms wait must then produce no buttons and no tap event.
    struct Block {
        const char* name;
        void (*apply)(DeviceContext*);
    };
    const Block blocks[] = {
        {"tapping off", [](DeviceContext* c) { c->SettingsBlock[12] = 0; }},
        {"typing guard", [](DeviceContext* c) { c->TypingGuardTaps = 1; }},
        {"palm", [](DeviceContext* c) { c->TapAllowed = 0; }},
        {"two-finger gesture in progress",
         [](DeviceContext* c) { c->TwoFinger.GestureMode = kGestureModeScroll; }},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        Start(0x70);
        RunRows({F(One(1000, 600)), F(One(1000, 600))});
        b.apply(Context());
        RunRows({F(Lift()), W(500)});
        TearDown();
    }
}

TEST_F(TapScenarioTest, PhysicalButtonDuringTheTouchWithdrawsThePermit) {
    Start(0x70);
    // This frame carries the physical left button. Its row expects left down from the button
    // itself, and the lift's kLeftUp is that button's release, not a tap.
    sim::PadFrame pressed = One(1000, 600);
    pressed.left = true;
    RunRows({F(One(1000, 600)), F(pressed, kLeftDown), F(Lift(), kLeftUp), W(500)});
    // A packet without a finger or button once the button is released gives the permit back.
    RunRows({F(Lift())});
    RunRows(Join({Tap(1000, 600, kLeftDown), {W(300, kLeftUp, kOneTap)}}));
}

TEST_F(TapScenarioTest, TapMarkMustMatchInMode2) {
    // Model 0x41 is the mode 2 of the scenario table. There the tap mark of the last finger packet
    // must equal the lift's mark.
    Start(0x41);
    sim::PadFrame marked = One(1000, 600);
    marked.tapMark = true;
    // The lift's mark (clear) differs from the last finger packet's (set): no tap.
    RunRows({F(marked), F(marked), F(Lift()), W(500)});
    // Only the packet before the lift counts.
    RunRows({F(marked), F(marked), F(One(1000, 600)), F(Lift(), kLeftDown), W(300, kLeftUp, kOneTap)});
}

} // namespace
} // namespace engine_test
