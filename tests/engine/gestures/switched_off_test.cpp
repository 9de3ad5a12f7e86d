// The pad switched off (its port's master enable 0) or suspended (a USB mouse took over) in the
// middle of what it started: through the whole driver, only the events that end something user
// mode already runs get through, the indicator keeps working, and the class driver sees neither
// motion nor clicks.
#include <string>
#include <vector>

#include "tests/engine/gestures/gesture_fixture.h"

namespace engine_test {
namespace {

using Names = std::vector<std::string>;

constexpr ULONG kScAutoScroll = 19;
constexpr ULONG kEgsVEnable = 41;
constexpr ULONG kEgsAutoScroll = 43;
constexpr ULONG kEgsSpeed = 46;

enum class PadSwitch { On, Off, Suspended };

struct SwitchCase {
    const char* name;
    PadSwitch state;
};

const SwitchCase kSwitchCases[] = {{"switched off", PadSwitch::Off}, {"suspended", PadSwitch::Suspended}};

struct Row {
    sim::PadFrame frame;
    int waitMs; // instead of a packet when above 0
    Names events;
};

class SwitchedOffTest : public EngineHarness {
protected:
    void Apply(PadSwitch state) {
        Set(0, state == PadSwitch::Off ? 0 : 1);
        Context()->EventsSuspended = state == PadSwitch::Suspended ? 1 : 0;
    }

    // Sends the rows; per row the gesture and scroll events (the indicator's are counted apart),
    // and every report must be free of motion and buttons.
    void RunRows(const std::vector<Row>& rows) {
        Reports();
        Events();
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i);
            if (rows[i].waitMs > 0) {
                Wait(rows[i].waitMs * vclock::kMillisecond);
            } else {
                Packet(rows[i].frame);
            }
            Names events;
            for (const std::string& name : Events()) {
                if (name.rfind("ZYRSolvane_", 0) == 0) {
                    ++solvaneEvents_;
                } else {
                    events.push_back(name);
                }
            }
            EXPECT_EQ(events, rows[i].events);
            for (const MOUSE_INPUT_DATA& r : Reports()) {
                EXPECT_EQ(r.LastX, 0);
                EXPECT_EQ(r.LastY, 0);
                EXPECT_EQ(r.Buttons, 0u);
            }
        }
    }

    int solvaneEvents_ = 0;
};

Row P(const sim::PadFrame& frame, Names events = {}) {
    return Row{frame, 0, std::move(events)};
}
Row W(int milliseconds, Names events = {}) {
    return Row{Lift(), milliseconds, std::move(events)};
}

TEST_F(SwitchedOffTest, OnlyTheEndingEventsPassAndNothingReachesTheClassDriver) {
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(c.name);
        Start(0x70);
        Set(kMoveDownIndex, 1);
        // Auto scroll runs: armed by a scroll step's finish event, started at the lift.
        Set(kScAutoScroll, 1);
        ASSERT_EQ(SignalScrollEvent(Context(), zyr::ZYRScroll_Finish_Two_Finger), STATUS_SUCCESS);
        Packet(Lift());
        ASSERT_TRUE(Has(Events(), "ZYRGesture_Auto_Scroll_Start"));
        Wait(250 * vclock::kMillisecond);
        Apply(c.state);
        solvaneEvents_ = 0;

        std::vector<Row> rows = {
            P(One(1000, 600), {"ZYRGesture_Auto_Scroll_End"}),
            P(Lift()),
            // A still tap: the engine clicks, the report path drops the click, no tap event.
            P(One(1000, 600)),
            P(One(1000, 600)),
            P(Lift()),
            W(300),
        };
        // Three fingers down: fast key down is held without its own event ...
        for (int k = 0; k < 12; ++k) {
            rows.push_back(P(Three(2000, 1500 - 10 * k)));
        }
        // ... and its sideways choice and its release still end the hold in user mode.
        for (int k = 0; k <= 5; ++k) {
            rows.push_back(
                P(One(2000 + 17 * k, 1300), k == 5 ? Names{"ZYRGesture_Fastkey_Down_Right"} : Names{}));
        }
        rows.push_back(P(Lift(), {"ZYRGesture_Fastkey_Down_Release"}));
        RunRows(rows);
        EXPECT_GT(solvaneEvents_, 0); // the indicator does not depend on the switch
        TearDown();
    }
}

// An edge-scroll slide at the right edge of model 0x53, then the lift: with the pad on it scrolls
// and starts auto scroll; switched off or suspended it scrolls nothing and so arms nothing.
TEST_F(SwitchedOffTest, EdgeScrollNeitherScrollsNorArmsAutoScroll) {
    const SwitchCase cases[] = {{"on", PadSwitch::On}, kSwitchCases[0], kSwitchCases[1]};
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(0x53);
        Set(kEgsVEnable, 1);
        Set(kEgsAutoScroll, 1);
        Set(kEgsSpeed, 4);
        Apply(c.state);
        const int x = Context()->Geometry.EdgeScrollX[0] + 10;
        Events();
        bool scrolled = false;
        for (int k = 0; k < 16; ++k) {
            Packet(One(x, 200 + 10 * k, 100));
            for (const std::string& name : Events()) {
                scrolled = scrolled || name.rfind("ZYRScroll_", 0) == 0;
            }
        }
        Packet(Lift());
        EXPECT_EQ(scrolled, c.state == PadSwitch::On);
        EXPECT_EQ(Has(Events(), "ZYRGesture_Auto_Scroll_Start"), c.state == PadSwitch::On);
        TearDown();
    }
}

} // namespace
} // namespace engine_test
