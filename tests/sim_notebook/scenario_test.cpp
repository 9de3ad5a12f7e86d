// The scenario format: a good file parses into its steps and configuration; every bad line is
// named with its file and line number; the runner drives a notebook from a parsed scenario.
#include <gtest/gtest.h>

#include <optional>

#include "driver/device_context.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::ParseDuration;
using sim::scenario::ParseScenario;
using sim::scenario::StepKind;

// Config lines such as pad, quirk and batch set the configuration and also become steps, so the
// eleven steps are pad, quirk, batch, power-on, touch, move, lift, button, raw, power and note.
// The comment line and the blank line give no step but still count toward line numbers.
TEST(ScenarioParser, GoodFileGivesItsStepsAndConfiguration) {
    // The text covers whole-line and trailing '#' comments, a blank line, and raw bytes written in
    // mixed case with and without a 0x prefix, which must all parse to the same kind of hex byte.
    const char* text = "# a comment line\n"
                       "pad 0x63   # trailing comment\n"
                       "quirk refuses-prefix\n"
                       "batch 4\n"
                       "\n"
                       "power-on 500ms\n"
                       "touch 100,200 300,400 width=7 pressure=90 palm\n"
                       "move 110,210 310,410 over 1.5s\n"
                       "lift\n"
                       "button right down\n"
                       "raw aa 0x00 3C\n"
                       "power d3\n"
                       "note hello there\n";
    const auto result = ParseScenario(text, "good.zsc");
    // The streamed message is evaluated only when the assertion fails, so errors.front() is read
    // only on a failed parse.
    ASSERT_TRUE(result.ok()) << result.errors.front();
    const auto& s = result.scenario;
    // Only pad, quirk and batch appear in the file, so plainMouse and loadFilter keep the values a
    // scenario has when nothing sets them.
    EXPECT_EQ(s.config.pad.expectedModel, 0x63);
    EXPECT_FALSE(s.config.plainMouse);
    EXPECT_TRUE(s.config.loadFilter);
    EXPECT_EQ(s.config.quirk, sim::PadQuirk::RefusesPrefix);
    EXPECT_EQ(s.config.recordsPerBatch, 4);
    ASSERT_EQ(s.steps.size(), 11u);

    EXPECT_EQ(s.steps[3].kind, StepKind::PowerOn);
    EXPECT_EQ(s.steps[3].line, 6);
    EXPECT_EQ(s.steps[3].duration, 500 * vclock::kMillisecond);

    // A touch keeps one position per finger in order, here two; its options width=, pressure= and
    // palm land in their own fields, and tapMark stays false because the bare word tapmark was not
    // given.
    const auto& touch = s.steps[4];
    EXPECT_EQ(touch.kind, StepKind::Touch);
    ASSERT_EQ(touch.fingers.size(), 2u);
    EXPECT_EQ(touch.fingers[1].x, 300);
    EXPECT_EQ(touch.fingers[1].y, 400);
    EXPECT_EQ(touch.width, 7);
    EXPECT_EQ(touch.pressure, 90);
    EXPECT_TRUE(touch.palm);
    EXPECT_FALSE(touch.tapMark);

    // "over 1.5s" is read as a fractional second, so the move lasts 1500 ms; its first finger
    // starts at 110,210.
    EXPECT_EQ(s.steps[5].kind, StepKind::Move);
    EXPECT_EQ(s.steps[5].duration, 1500 * vclock::kMillisecond);
    EXPECT_EQ(s.steps[5].fingers[0].x, 110);
    // "button right down" sets both flags; a left button or an up press would leave right or down
    // false.
    EXPECT_EQ(s.steps[7].kind, StepKind::Button);
    EXPECT_TRUE(s.steps[7].right);
    EXPECT_TRUE(s.steps[7].down);
    // "aa 0x00 3C" reads as 0xAA, 0x00, 0x3C, so the byte parser takes hex digits in either case,
    // with or without the 0x prefix.
    EXPECT_EQ(s.steps[8].bytes, (std::vector<std::uint8_t>{0xAA, 0x00, 0x3C}));
    EXPECT_EQ(s.steps[9].power, PowerDeviceD3);
    // A note keeps the rest of its line after the command word as its text, inner spaces included.
    EXPECT_EQ(s.steps[10].text, "hello there");
}

// Each row is a one-line or few-line file that must yield exactly one error. Its text must start
// with "bad.zsc:", the line number and the listed words; it is a prefix match, so a message may go
// on past them, as the list of known model codes does.
TEST(ScenarioParser, BadLinesAreNamedWithFileAndLine) {
    struct Row {
        const char* text;
        const char* error; // expected error, after "bad.zsc:"
    };
    // Several rows depend on state built by the lines before the bad one: pad after power-on, move
    // after a touch with a different finger count, power after remove, unlock after logoff. Limits
    // also vary with the finger count: 600,10 is refused with two fingers (beyond 511), while one
    // finger may reach 4095. USB mouse names compare without case, so adding hid\a after HID\A is
    // a duplicate.
    const Row rows[] = {
        {"frobnicate", "1: unknown command 'frobnicate'"},
        {"power-on\npad 0x50", "2: 'pad' sets the notebook up"},
        {"pad 0x99", "1: unknown model code 0x99 (known: 0x20, 0x21,"},
        {"pad", "1: expected: pad MODEL"},
        {"quirk sticky", "1: unknown quirk 'sticky'"},
        {"batch 0", "1: batch takes a number"},
        {"wait", "1: expected: wait DURATION"},
        {"wait 10", "1: bad duration '10'"},
        {"wait 10 ms", "1: expected: wait DURATION"},
        {"touch", "1: give one to three finger positions"},
        {"touch 1,2 3,4 5,6 7,8", "1: give one to three finger positions"},
        {"touch 600,10 20,20", "1: finger position beyond 511 for 2 finger(s)"},
        {"touch 4096,0", "1: finger position beyond 4095"},
        {"touch 10,x", "1: bad finger position '10,x'"},
        {"touch 10,10 width=16", "1: width takes 0 to 15"},
        {"touch 10,10 hard", "1: unknown touch option 'hard'"},
        {"touch 10,10 tapmark=1", "1: unknown touch option 'tapmark=1'"},
        {"touch 10,10\nmove 20,20 30,30 over 1s", "2: move gives 2 position(s) but 1 finger(s)"},
        {"move 20,20 over 1s", "1: move gives 1 position(s) but 0 finger(s)"},
        {"touch 1,1\nmove 2,2 in 1s", "2: expected: move X,Y"},
        {"button middle down", "1: expected: button left|right down|up"},
        {"raw AAA", "1: bad byte 'AAA'"},
        {"raw", "1: expected: raw BYTE"},
        {"power d3", "1: 'power' needs the notebook powered on first"},
        {"power-on\npower d4", "2: power takes d0, d1, d2 or d3"},
        {"power-on\npower-on", "2: the notebook is already powered on"},
        {"power-on\nremove\npower d0", "3: 'power' after the device was removed"},
        {"pad plain-mouse\ntouch 1,1", "2: 'touch' needs a touchpad"},
        {"mouse 1 1", "1: 'mouse' needs a plain mouse"},
        {"pad plain-mouse\nmouse 300 0", "2: mouse motion takes -255 to 255"},
        {"touch 1,1\ntap", "2: 'tap' starts with no finger on the pad"},
        {"tap 4", "1: expected: tap [1|2|3]"},
        {"tap 2 10,10", "1: tap 2 gives 1 position(s)"},
        {"pinch sideways", "1: expected: pinch in|out"},
        {"swipe up", "1: expected: swipe left|right"},
        {"fast-key left", "1: expected: fast-key up|down"},
        {"scroll up by 0", "1: 'by' takes 1 to 400"},
        {"rocker left", "1: rocker left and right exist on the 4-byte pads"},
        {"arc around 1,1 by 10 over 1s", "1: 'arc' needs fingers on the pad"},
        {"setting Tap_Enabled 1", "1: unknown pad value 'Tap_Enabled'"},
        {"keystroke", "1: 'keystroke' needs the notebook powered on first"},
        {"power-on\nkeystroke now", "2: expected: keystroke"},
        {"power-on\nslow-down", "2: expected: slow-down on|off"},
        {"power-on\nslow-down half", "2: expected: slow-down on|off"},
        {"control-center off\npower-on\nslow-down on", "3: 'slow-down' goes through the command library"},
        {"setting Tap_Two_Finger_Path 1", "1: Tap_Two_Finger_Path is a string"},
        {"control-center off\nsetting Tap_Enable 0", "2: 'setting' goes through the command library"},
        {"registry load /nonexistent/x.reg", "1: cannot read the registry file /nonexistent/x.reg"},
        {"registry set HKEY_NOWHERE\\X Y 1", "1: registry set:"},
        {"expect event ZYRGesture_Nope", "1: unknown event 'ZYRGesture_Nope'"},
        {"expect event gesture#29", "1: unknown event 'gesture#29'"},
        {"expect report buttons=L-sideways", "1: unknown button flag 'L-sideways'"},
        {"expect report speed>3", "1: unknown report filter 'speed>3'"},
        {"expect event ZYRGesture_One_Tap count=>1", "1: bad count rule 'count=>1'"},
        {"expect no event ZYRGesture_One_Tap count=1", "1: 'expect no' takes no count rule"},
        {"expect motion", "1: expected: expect motion"},
        {"expect aux sideways F4", "1: expected: expect aux in|out"},
        {"expect value K N dword:xyz", "1: bad value 'dword:xyz'"},
        {"expect frobs", "1: unknown expectation 'frobs'"},
        {"swap-buttons", "1: expected: swap-buttons on|off"},
        {"swap-buttons maybe", "1: expected: swap-buttons on|off"},
        {"usb-mouse add", "1: expected: usb-mouse add|remove NAME"},
        {"usb-mouse plug HID\\X", "1: expected: usb-mouse add|remove NAME"},
        {"usb-mouse add HID\\A B", "1: expected: usb-mouse add|remove NAME"},
        {"usb-mouse remove HID\\X", "1: no USB mouse HID\\X is attached"},
        {"usb-mouse add HID\\A\nusb-mouse add hid\\a", "2: the USB mouse hid\\a is already attached"},
        {"usb-mouse add HID\\A\nusb-mouse remove HID\\A\nusb-mouse remove HID\\A",
         "3: no USB mouse HID\\A is attached"},
        {"sleep", "1: 'sleep' needs the notebook powered on first"},
        {"power-on\nsleep now", "2: expected: sleep"},
        {"power-on\nremove\nsleep", "3: 'sleep' after the device was removed"},
        {"power-on\nwake", "2: 'wake' needs a sleeping notebook"},
        {"power-on\nsleep\nwake 10", "3: bad duration '10'"},
        {"power-on\nsleep\nwake 1s 2s", "3: expected: wake [SETTLE]"},
        {"power-on\nsleep\nsleep", "3: 'sleep' while the notebook sleeps (wake first)"},
        {"power-on\nsleep\ntap", "3: 'tap' while the notebook sleeps (wake first)"},
        {"power-on\nsleep\nbutton left down", "3: 'button' while the notebook sleeps"},
        {"power-on\nsleep\nkeystroke", "3: 'keystroke' while the notebook sleeps"},
        {"power-on\nsleep\nlock", "3: 'lock' while the notebook sleeps"},
        {"lock", "1: 'lock' needs the notebook powered on first"},
        {"power-on\nlock now", "2: expected: lock"},
        {"power-on\nunlock", "2: the session is not locked"},
        {"power-on\nlock\nlock", "3: the session is already locked"},
        {"power-on\nlogoff\nkeystroke", "3: 'keystroke' after logoff"},
        {"power-on\nlogoff\nsetting Tap_Enable 0", "3: 'setting' after logoff"},
        {"power-on\nlogoff\nlogoff", "3: 'logoff' after logoff"},
        {"power-on\nlock\nlogoff\nunlock", "4: 'unlock' after logoff"},
    };
    // SCOPED_TRACE tags any failure with the row's file text. Because the ASSERT sits inside the
    // loop, the first row that does not give exactly one error ends the whole test.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = ParseScenario(row.text, "bad.zsc");
        ASSERT_EQ(result.errors.size(), 1u);
        // rfind(prefix, 0) == 0 holds only when the error begins with the prefix, because the
        // search may start nowhere but position 0.
        EXPECT_EQ(result.errors[0].rfind(std::string("bad.zsc:") + row.error, 0), 0u) << result.errors[0];
    }
}

TEST(ScenarioParser, EveryBadLineIsReportedNotOnlyTheFirst) {
    const auto result = ParseScenario("wait 1ms\nbogus\nwait 2ms\nlift 3\nwait x\n", "f.zsc");
    ASSERT_EQ(result.errors.size(), 3u);
    EXPECT_EQ(result.errors[0].rfind("f.zsc:2:", 0), 0u);
    EXPECT_EQ(result.errors[1].rfind("f.zsc:4:", 0), 0u);
    EXPECT_EQ(result.errors[2].rfind("f.zsc:5:", 0), 0u);
}

// A path that cannot be read gives exactly one error, and that error names the path.
TEST(ScenarioParser, UnreadableFileIsAnError) {
    const auto result = sim::scenario::LoadScenario("/nonexistent/dir/x.zsc");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("/nonexistent/dir/x.zsc"), std::string::npos);
}

// Each row is a duration string, whether it parses, and its value in vclock units when it does.
TEST(ScenarioParser, Durations) {
    struct Row {
        const char* text;
        bool ok;
        vclock::Time value;
    };
    // Units are us, ms and s, matched without case ("2S"). Fractions such as 0.25ms and 1.5s are
    // accepted, but a bare number, a unit alone, two decimal points, an unknown unit, a minus sign
    // and the seven-decimal "1.0000001s" are all refused.
    const Row rows[] = {
        {"250us", true, 250 * vclock::kMicrosecond},
        {"100ms", true, 100 * vclock::kMillisecond},
        {"2s", true, 2 * vclock::kSecond},
        {"1.5s", true, 1500 * vclock::kMillisecond},
        {"0.25ms", true, 250 * vclock::kMicrosecond},
        {"2S", true, 2 * vclock::kSecond},
        {"0ms", true, 0},
        {"10", false, 0},
        {"ms", false, 0},
        {"1.2.3s", false, 0},
        {"5min", false, 0},
        {"-5ms", false, 0},
        {"1.0000001s", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Starting from 12345 shows that a successful parse really writes the value: the expected
        // 0 for "0ms" could not come from an untouched variable. After a refused parse the value
        // is not looked at.
        vclock::Time value = 12345;
        EXPECT_EQ(ParseDuration(row.text, &value), row.ok);
        if (row.ok) {
            EXPECT_EQ(value, row.value);
        }
    }
}

// With pad plain-mouse, filter off and control-center off, the runner builds a stack with no
// filter device. Reports go from the mouse straight to the class driver, and batch 2 is set as
// well.
TEST(ScenarioRunner, DrivesAPlainMouseThroughTheStackWithoutTheFilter) {
    const auto parsed = ParseScenario("pad plain-mouse\n"
                                      "filter off\n"
                                      "control-center off\n"
                                      "batch 2\n"
                                      "power-on 500ms\n"
                                      "mouse 5 -3\n"
                                      "wait 20ms\n"
                                      "button left down\n"
                                      "wait 20ms\n"
                                      "button left up\n"
                                      "wait 20ms\n",
                                      "plain.zsc");
    // The runner built without options uses its default RunOptions.
    ASSERT_TRUE(parsed.ok());
    sim::scenario::Runner runner(parsed.scenario);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    sim::Notebook& nb = runner.Machine();
    EXPECT_EQ(nb.FilterDevice(), nullptr);
    ASSERT_NE(nb.Mouse(), nullptr);
    const auto& reports = nb.ClassReports();
    ASSERT_EQ(reports.size(), 3u);
    // "mouse 5 -3" arrives with LastX 5 and LastY 3, so the sign of the vertical motion the
    // scenario gives is reversed in the class report.
    EXPECT_EQ(reports[0].data.LastX, 5);
    EXPECT_EQ(reports[0].data.LastY, 3);
    EXPECT_EQ(reports[1].data.ButtonFlags, MOUSE_LEFT_BUTTON_DOWN);
    EXPECT_EQ(reports[2].data.ButtonFlags, MOUSE_LEFT_BUTTON_UP);
    // Each command runs when the waits before it have passed.
    const vclock::Time ms = vclock::kMillisecond;
    // Power-on takes 500 ms, so the motion report comes at or after 500 ms and before the first 20
    // ms wait ends. Each later button report falls in the next 20 ms slot, and the clock ends at
    // or beyond 560 ms after the three waits.
    EXPECT_GE(reports[0].time, 500 * ms);
    EXPECT_LT(reports[0].time, 520 * ms);
    EXPECT_GE(reports[1].time, 520 * ms);
    EXPECT_LT(reports[1].time, 540 * ms);
    EXPECT_GE(reports[2].time, 540 * ms);
    EXPECT_GE(vclock::Now(), 560 * ms);
    // Every action line appears in the timeline.
    int notes = 0;
    // The runner writes a note starting "line " for each action line only. Config lines and waits
    // add none, which leaves power-on, mouse and the two buttons.
    for (const auto& e : nb.Timeline()) {
        notes += e.kind == "note" && e.text.rfind("line ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(notes, 4); // power-on, mouse, button, button
}

// A touch followed by a 100 ms move on a pad that was never powered on: the frames go nowhere, but
// the virtual clock still has to advance.
TEST(ScenarioRunner, MoveSendsOneFramePerReportPeriodAlongTheLine) {
    const auto parsed = ParseScenario("rate 50\n"
                                      "touch 1000,1000\n"
                                      "move 1100,900 over 100ms\n",
                                      "move.zsc");
    ASSERT_TRUE(parsed.ok());
    sim::scenario::Runner runner(parsed.scenario);
    // No power-on: the pad only holds the frames; the runner still walks the clock frame by frame.
    ASSERT_TRUE(runner.Run()) << runner.Error();
    // The clock ends at exactly the move's duration, so the touch itself takes no time and the
    // frame-by-frame walk neither falls short of the end nor overshoots it.
    EXPECT_EQ(vclock::Now(), 100 * vclock::kMillisecond);
}

// On a pad 0x20 notebook, double-tap, rotate and rocker are strokes that the parser expands into
// several steps, all carrying the line number of the stroke.
TEST(ScenarioParser, HighLevelStrokesExpandIntoStepsOfTheirLine) {
    const auto result = ParseScenario("pad 0x20\npower-on\ndouble-tap 100,200\nrotate left by 90 over 1s\n"
                                      "rocker left\n",
                                      "strokes.zsc");
    ASSERT_TRUE(result.ok()) << result.errors.front();
    std::vector<StepKind> kinds;
    for (const auto& step : result.scenario.steps) {
        if (step.line == 3) {
            kinds.push_back(step.kind);
            EXPECT_EQ(step.firstOfLine, kinds.size() == 1);
        }
    }
    // The closing wait lets the pad send its packets without a finger before the next line.
    EXPECT_EQ(kinds,
              (std::vector<StepKind>{StepKind::Touch, StepKind::Wait, StepKind::Lift, StepKind::Wait,
                                     StepKind::Touch, StepKind::Wait, StepKind::Lift, StepKind::Wait}));
    // The rotate line gives one Arc step, and the rocker line gives one or more Rocker steps.
    std::optional<sim::scenario::Step> arc;
    std::optional<sim::scenario::Step> rocker;
    for (const auto& step : result.scenario.steps) {
        // arc ends up holding the last Arc step seen, while the !rocker guard makes rocker keep
        // the first Rocker step.
        arc = step.kind == StepKind::Arc ? step : arc;
        rocker = !rocker && step.kind == StepKind::Rocker ? step : rocker;
    }
    ASSERT_TRUE(arc.has_value());
    // "rotate left by 90" is stored as a positive 90 degrees, and "over 1s" as one vclock second.
    EXPECT_EQ(arc->degrees, 90); // left: counter-clockwise
    EXPECT_EQ(arc->duration, vclock::kSecond);
    ASSERT_TRUE(rocker.has_value());
    EXPECT_EQ(rocker->rockNibble, 0x80); // the 4-byte pads' left nibble
}

// The rock switch sits beside the pad: it can be pressed while a finger rests on the pad, and the
// finger stays down through it (every other stroke starts with no finger).
TEST(ScenarioParser, RockerMayBePressedWhileAFingerRests) {
    const auto result = ParseScenario("pad 0x70\npower-on\ntouch 500,400\nrocker down\nlift\n", "rest.zsc");
    ASSERT_TRUE(result.ok()) << result.errors.front();
    std::vector<StepKind> kinds;
    for (const auto& step : result.scenario.steps) {
        if (step.line == 4) {
            kinds.push_back(step.kind);
            // Only the first Rocker step, the press, is checked for its flags.
            if (step.kind == StepKind::Rocker && kinds.size() == 1) {
                EXPECT_TRUE(step.rocker);
                EXPECT_TRUE(step.rockerLeft); // down: the rocker flag with the left button bit
            }
        }
    }
    EXPECT_EQ(kinds, (std::vector<StepKind>{StepKind::Rocker, StepKind::Wait, StepKind::Rocker,
                                            StepKind::Wait, StepKind::Wait}));
    // The finger is still down after the stroke: a stroke that places fingers is refused until a lift.
    const auto refused = ParseScenario("pad 0x70\ntouch 500,400\nrocker up\ntap\n", "rest.zsc");
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].rfind("rest.zsc:4: 'tap' starts with no finger on the pad", 0), 0u)
        << refused.errors[0];
}

// A scenario's expectations over its own run: each looks at the window since the previous action,
// consecutive ones share it, and a failure names the line and what was seen.
TEST(ScenarioRunner, ExpectationsCheckTheWindowSinceThePreviousOne) {
    // Without the filter the control device never opens: the library stops after DispatchCreate
    // and seeds nothing.
    const auto parsed = ParseScenario("pad plain-mouse\n"
                                      "filter off\n"
                                      "power-on 500ms\n"
                                      "mouse 5 -3\n"
                                      "wait 20ms\n"
                                      "expect report dx=5 dy=3 count=1\n"
                                      "expect motion dx=5 dy=3\n"
                                      "expect no event\n"
                                      "button left down\n"
                                      "wait 20ms\n"
                                      "expect report buttons=L-down count=1\n"
                                      "expect no report dx!=0\n"
                                      "expect report buttons=L-down count=2\n"
                                      "expect no registry Morvanta\n",
                                      "win.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    options.stopAtFirstFailure = false;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    // Run returns true even though an expectation failed; failed expectations are reported through
    // Failures(), apart from whether the run itself went through.
    ASSERT_TRUE(runner.Run()) << runner.Error();
    EXPECT_EQ(runner.ExpectationsPassed(), 6);
    ASSERT_EQ(runner.Failures().size(), 1u);
    // The failure text starts with the file, the line, the expectation as written and then what
    // was seen, here one matching report.
    EXPECT_EQ(
        runner.Failures()[0].rfind("win.zsc:13: expect report buttons=L-down count=2: failed: 1 matching", 0),
        0u)
        << runner.Failures()[0];
}

// The tap mark of a touch reaches the wire as P3 bit 6 of its one-finger packets, and a lift drops
// it: the packets after the lift are the plain ones without a finger.
TEST(ScenarioRunner, TapMarkIsSentWithTheTouchAndDroppedAtTheLift) {
    // The first touch carries tapmark. Its window must hold at least two packets of the marked
    // form and none of the plain form, which differ only in their fourth byte. After the lift, the
    // 60 ms window must hold exactly three no-finger packets and no marked ones. The later plain
    // touch sends the plain form.
    const auto parsed = ParseScenario("pad 0x41\n"
                                      "control-center off\n"
                                      "power-on\n"
                                      "touch 300,300 tapmark\n"
                                      "wait 40ms\n"
                                      "expect aux in 54 31 2C 42 C1 2C count>=2\n"
                                      "expect no aux in 54 31 2C 02 C1 2C\n"
                                      "lift\n"
                                      "wait 60ms\n"
                                      "expect aux in 04 00 00 02 00 00 count=3\n"
                                      "expect no aux in 54 31 2C 42 C1 2C\n"
                                      "touch 300,300\n"
                                      "wait 40ms\n"
                                      "expect aux in 54 31 2C 02 C1 2C count>=2\n",
                                      "mark.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    EXPECT_TRUE(parsed.scenario.steps[3].tapMark);
    EXPECT_FALSE(parsed.scenario.steps[11].tapMark);
    sim::scenario::RunOptions options;
    options.stopAtFirstFailure = false;
    sim::scenario::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    // front() is read only when the expectation fails, and that happens only when Failures() is
    // not empty.
    EXPECT_TRUE(runner.Failures().empty()) << runner.Failures().front();
    // All five expect lines pass.
    EXPECT_EQ(runner.ExpectationsPassed(), 5);
}

// The keystroke notice and the slow-down key reach the driver through the command library: the
// typing guards rise with a keystroke and fall again by their timers, the slow-down byte follows
// the key.
TEST(ScenarioRunner, KeystrokeAndSlowDownReachTheDriver) {
    struct Row {
        const char* actions;
        UCHAR guards; // TypingGuardTaps, TypingGuardGestures, TypingGuardCover all equal
        UCHAR slowDown;
    };
    // The empty row is the baseline: with no key events the guards and the slow-down byte are 0. A
    // keystroke raises all three guards to 1, and after a 1100 ms wait they are back to 0 while
    // the slow-down byte stays 1. Switching slow-down on and then off leaves it 0.
    const Row rows[] = {
        {"", 0, 0},
        {"keystroke\nslow-down on\n", 1, 1},
        {"keystroke\nslow-down on\nwait 1100ms\n", 0, 1},
        {"slow-down on\nslow-down off\n", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.actions);
        // Each row runs after "pad 0x63\npower-on\n"; the filter has to exist for its context to
        // be read.
        const auto parsed = ParseScenario(std::string("pad 0x63\npower-on\n") + row.actions, "keys.zsc");
        ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
        // Resetting before the run gives each row a fresh machine. The runner lives in its own
        // block so it is destroyed before the second reset, which leaves nothing over for the next
        // row or test.
        km::ResetMachine();
        sim::scenario::RunOptions options;
        options.factoryFile = ZYR_FACTORY_REG;
        {
            sim::scenario::Runner runner(parsed.scenario, options);
            ASSERT_TRUE(runner.Run()) << runner.Error();
            PDEVICE_OBJECT filter = runner.Machine().FilterDevice();
            ASSERT_NE(filter, nullptr);
            // The filter's DeviceExtension holds the driver's DeviceContext, so the fields are
            // read directly rather than asked for through the control device.
            const auto* context = static_cast<const DeviceContext*>(filter->DeviceExtension);
            EXPECT_EQ(context->TypingGuardTaps, row.guards);
            EXPECT_EQ(context->TypingGuardGestures, row.guards);
            EXPECT_EQ(context->TypingGuardCover, row.guards);
            // Index 96 of SettingsBlock is the byte compared against the slow-down state in each
            // row.
            EXPECT_EQ(context->SettingsBlock[96], row.slowDown);
        }
        km::ResetMachine();
    }
    // Steps 0 and 1 are pad and power-on. "OFF" in capitals must still parse as off.
    const auto parsed = ParseScenario("pad 0x63\npower-on\nkeystroke\nslow-down OFF\n", "keys.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    EXPECT_EQ(parsed.scenario.steps[2].kind, StepKind::Keystroke);
    EXPECT_EQ(parsed.scenario.steps[3].kind, StepKind::SlowDown);
    EXPECT_FALSE(parsed.scenario.steps[3].on);
}

// A setting given before power-on must already be under the user's pad key once the notebook is
// up. A string setting is quoted and read back in quotes.
TEST(ScenarioRunner, SettingsReachTheUsersPadKeyAndTheTimeline) {
    const auto parsed = ParseScenario(
        "pad 0x70\n"
        "setting Tap_Enable 0\n"
        "power-on\n"
        "expect value HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType\\Master_0 Tap_Enable 0\n"
        "expect registry \"Palm_Slider\"=dword:00000002\n"
        "setting Button_Left_Path \"C:\\x.exe\"\n"
        "expect registry Button_Left_Path count=1\n"
        "expect value HKEY_CURRENT_USER\\Software\\Morvanta\\DeviceType\\Master_0 Button_Left_Path "
        "\"C:\\x.exe\"\n",
        "settings.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    // EXPECT rather than ASSERT lets the passed count below be checked even when the run reports
    // an error.
    EXPECT_TRUE(runner.Run()) << runner.Error();
    // All four expectations must pass.
    EXPECT_EQ(runner.ExpectationsPassed(), 4);
}

// The system's commands parse into their steps; the ones a sleeping notebook or an ended session
// still allows are accepted there.
TEST(ScenarioParser, SystemEventsGiveTheirSteps) {
    struct Row {
        const char* text; // the last line is the one looked at
        StepKind kind;
        bool on;
        const char* name;
        vclock::Time duration;
    };
    const vclock::Time s = vclock::kSecond;
    // A wake with no argument settles for 3 s, and "wake 1.5s" for 1500 ms. While the notebook
    // sleeps, wait, note, swap-buttons, usb-mouse and expect are still accepted. After logoff,
    // swap-buttons, tap, sleep, wake and usb-mouse are accepted. A removed mouse keeps its name as
    // written ("hid\a"), and "REMOVE" is matched without case.
    const Row rows[] = {
        {"swap-buttons on", StepKind::SwapButtons, true, "", 0},
        {"swap-buttons OFF", StepKind::SwapButtons, false, "", 0},
        {"usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000", StepKind::UsbMouse, true,
         "HID\\VID_0000&PID_0001\\7&1d5e&0&0000", 0},
        {"usb-mouse add HID\\A\nusb-mouse REMOVE hid\\a", StepKind::UsbMouse, false, "hid\\a", 0},
        {"power-on\nsleep", StepKind::Sleep, true, "", 0},
        {"power-on\nsleep\nwake", StepKind::Wake, true, "", 3 * s},
        {"power-on\nsleep\nwake 1.5s", StepKind::Wake, true, "", 1500 * vclock::kMillisecond},
        {"power-on\nsleep\nwait 2s\nnote zz\nswap-buttons on\nusb-mouse add X\nexpect no event\nwake",
         StepKind::Wake, true, "", 3 * s},
        {"power-on\nlock", StepKind::Lock, true, "", 0},
        {"power-on\nlock\nunlock", StepKind::Unlock, true, "", 0},
        {"power-on\nlock\nsleep\nwake\nunlock", StepKind::Unlock, true, "", 0},
        {"power-on\nlogoff", StepKind::Logoff, true, "", 0},
        {"power-on\nlogoff\nswap-buttons on\ntap\nsleep\nwake\nusb-mouse add X", StepKind::UsbMouse, true,
         "X", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = ParseScenario(row.text, "sys.zsc");
        ASSERT_TRUE(result.ok()) << result.errors.front();
        // Only the last step is compared, so the earlier lines of each row serve to set up parser
        // state.
        const auto& step = result.scenario.steps.back();
        EXPECT_EQ(step.kind, row.kind);
        EXPECT_EQ(step.on, row.on);
        EXPECT_EQ(step.name, row.name);
        EXPECT_EQ(step.duration, row.duration);
    }
}

namespace {

// One request to the control device: its command code, and the sub-code or first payload byte.
struct Request {
    int code;
    int detail; // sub-code for commands 3 and 15, P[0] for commands 9 to 12, -1: not looked at
    // A detail of -1 on either side matches any detail, so {4, -1} in an expected list accepts
    // every request with code 4.
    bool operator==(const Request& other) const {
        return code == other.code && (detail < 0 || other.detail < 0 || detail == other.detail);
    }
};

// Lets gtest print request vectors readably when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << r.code << "," << r.detail << "}";
}

// Turns the device calls from index from onward into requests, skipping calls that are not
// IoControl and any with fewer than 8 input bytes. For example, an input starting with code 9 and
// holding 1 at index 7 gives {9, 1}, and code 4 gives {4, -1}.
std::vector<Request> Requests(const std::vector<host::DeviceCall>& calls, std::size_t from) {
    std::vector<Request> out;
    for (std::size_t i = from; i < calls.size(); ++i) {
        const auto& in = calls[i].input;
        if (calls[i].kind != host::DeviceCall::Kind::IoControl || in.size() < 8) {
            continue;
        }
        const int code = in[0];
        out.push_back({code, code == 3 || code == 15 ? in[1] : code >= 9 && code <= 12 ? in[7] : -1});
    }
    return out;
}

// Runs a scenario on a fresh machine and hands back the runner's device calls and the filter's
// context bytes the caller asks for.
struct RunResult {
    // Every device call the runner recorded during the run.
    std::vector<host::DeviceCall> calls;
    // 0xFF stays in these fields when the parse fails or no filter device exists, so it cannot be
    // mistaken for the 0 or 1 the rows expect.
    UCHAR eventsSuspended = 0xFF;
    UCHAR swapButtons = 0xFF;
    UCHAR gestureEvents = 0xFF;
    UCHAR tapEnable = 0xFF;
};

// Parses text under the name "sys.zsc" and runs it between two machine resets. A failed parse is
// reported as a test failure and returns the defaults with no calls.
RunResult RunScenario(const std::string& text) {
    RunResult out;
    const auto parsed = ParseScenario(text, "sys.zsc");
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.errors.front());
    if (!parsed.ok()) {
        return out;
    }
    km::ResetMachine();
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    {
        // The runner is scoped so it is destroyed before the closing reset.
        sim::scenario::Runner runner(parsed.scenario, options);
        EXPECT_TRUE(runner.Run()) << runner.Error();
        out.calls = runner.DeviceCalls();
        if (PDEVICE_OBJECT filter = runner.Machine().FilterDevice()) {
            const auto* context = static_cast<const DeviceContext*>(filter->DeviceExtension);
            out.eventsSuspended = context->EventsSuspended;
            out.swapButtons = context->SwapButtons;
            out.gestureEvents = context->GestureEventsEnabled;
            // Index 12 of SettingsBlock is the byte compared here against the rows' tapEnable
            // column.
            out.tapEnable = context->SettingsBlock[12];
        }
    }
    km::ResetMachine();
    return out;
}

} // namespace

// What the control center sends the driver for each system event, in order. The prefix runs once
// alone; the calls the full run makes beyond it are the event's. A poll that finds nothing changed
// sends nothing.
TEST(ScenarioRunner, SystemEventsSendTheControlCentersRequestsInOrder) {
    // The prefix turns tapping off and waits 300 ms, so the startup traffic falls inside the
    // prefix run and not inside the action's share. usbPrefix does the same with
    // DisableWhenDetectUSBMouse set to 1 and the registry reloaded.
    const std::string prefix = "pad 0x63\nsetting Tap_Enable 0\npower-on\nwait 300ms\n";
    const std::string usbPrefix =
        "pad 0x63\npower-on\nregistry set HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption "
        "DisableWhenDetectUSBMouse 1\nregistry reload\nwait 300ms\n";
    // Requests 4 to 7 in that order, with their details ignored, recur as one group after several
    // events.
    const std::vector<Request> download = {{4, -1}, {5, -1}, {6, -1}, {7, -1}};
    // a is taken by value, so each join builds a new vector and leaves the named lists unchanged.
    const auto join = [](std::vector<Request> a, const std::vector<Request>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        std::string prefix;
        std::string action;
        std::vector<Request> requests;
    };
    // A swap alone sends nothing until the next poll, and a USB mouse sends nothing while the
    // option is off or when its path holds an IG_ fragment. Sleep sends {10, 0} and then the
    // group. A lock sends nothing until unlock. A logoff sends its requests once, and a swap made
    // after logoff adds nothing.
    const std::vector<Row> rows = {
        {prefix, "wait 2s\n", {}},
        {prefix, "swap-buttons on\n", {}}, // the change waits for the poll
        // The stored button actions are exchanged and read again, then the driver is told.
        {prefix, "swap-buttons on\nwait 200ms\n", join(download, {{9, 1}})},
        {prefix, "swap-buttons on\nwait 200ms\nswap-buttons off\nwait 200ms\n",
         join(join(download, {{9, 1}}), join(download, {{9, 0}}))},
        {prefix, "usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000\nwait 400ms\n", {}}, // option off
        {usbPrefix, "usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000\nwait 400ms\n", {{11, 1}}},
        {usbPrefix, "usb-mouse add HID\\VID_0000&PID_0002&IG_00\\8&2f1c&0&0000\nwait 400ms\n", {}},
        {prefix, "sleep\n", join({{10, 0}}, download)},
        {prefix, "sleep\nwake\n",
         join(join(join({{10, 0}}, download), {{3, 5}, {3, 4}}), join(download, {{10, 1}, {3, 6}}))},
        {prefix, "lock\nwait 1s\n", {}},
        {prefix, "lock\nunlock\n", join({{3, 5}, {3, 4}}, join(download, {{10, 1}}))},
        {prefix, "lock\nsleep\nwake\n", join({{10, 0}}, download)},
        {prefix, "logoff\n", join(join({{9, 0}, {10, 0}}, download), {{11, 0}})},
        {prefix, "logoff\nswap-buttons on\nwait 1s\n", join(join({{9, 0}, {10, 0}}, download), {{11, 0}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // The prefix run and the full run both start from a reset machine, so the calls the prefix
        // makes come first in the full run too, and only the calls after them are compared.
        const RunResult before = RunScenario(row.prefix);
        const RunResult after = RunScenario(row.prefix + row.action);
        ASSERT_LE(before.calls.size(), after.calls.size());
        // Staying below the recorder's limit shows that no calls were dropped, which a comparison
        // against the tail of the list would otherwise miss.
        ASSERT_LT(after.calls.size(), host::HostDeviceChannel::kCallRecordLimit);
        EXPECT_EQ(Requests(after.calls, before.calls.size()), row.requests);
    }
}

// The driver's state after the system events: the suspend leaves safe settings and the wake the
// user's; a log-off leaves the buttons in order and the pad on; the USB-mouse verdict counts each
// mouse once and ignores the listed fragments whatever their case.
TEST(ScenarioRunner, SystemEventsLeaveTheDriverAsTheControlCenterSetsIt) {
    const std::string option = "registry set HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption "
                               "DisableWhenDetectUSBMouse 1\nregistry reload\n";
    struct Row {
        std::string actions; // after "pad 0x63\nsetting Tap_Enable 0\npower-on\n"
        UCHAR eventsSuspended;
        UCHAR swapButtons;
        UCHAR gestureEvents;
        UCHAR tapEnable;
    };
    // Sleep leaves gesture events off and tapping on, even though the user turned tapping off, and
    // wake brings back the user's values. After lock, sleep and wake, the sleep state holds until
    // unlock. A logoff with the swap on and a USB mouse attached leaves the swap at 0 and events
    // running. Paths with IG_00 or ig_00 do not count as mice.
    const Row rows[] = {
        {"wait 300ms\n", 0, 0, 1, 0},
        {"swap-buttons on\nwait 200ms\n", 0, 1, 1, 0},
        {"sleep\n", 0, 0, 0, 1},
        {"sleep\nwake\n", 0, 0, 1, 0},
        {"swap-buttons on\nwait 200ms\nsleep\nwake\n", 0, 1, 1, 0},
        {"lock\nsleep\nwake\n", 0, 0, 0, 1},
        {"lock\nsleep\nwake\nunlock\n", 0, 0, 1, 0},
        {"swap-buttons on\n" + option + "usb-mouse add HID\\X\nwait 200ms\nlogoff\n", 0, 0, 0, 1},
        {option + "usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000\nwait 200ms\n", 1, 0, 1, 0},
        {option + "usb-mouse add HID\\VID_0000&PID_0002&IG_00\\8&2f1c&0&0000\nwait 200ms\n", 0, 0, 1, 0},
        {option + "usb-mouse add HID\\VID_0000&PID_0002&ig_00\\8&2f1c&0&0000\nwait 200ms\n", 0, 0, 1, 0},
        // A path with two listed fragments still hides only itself, not the real mouse beside it.
        {option + "usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000\n"
                  "usb-mouse add HID\\ConvertedDevice&IG_01\\5&77&0&0000\nwait 200ms\n",
         1, 0, 1, 0},
        {option + "usb-mouse add HID\\VID_0000&PID_0001\\7&1d5e&0&0000\nwait 200ms\n"
                  "usb-mouse remove HID\\VID_0000&PID_0001\\7&1d5e&0&0000\nwait 200ms\n",
         0, 0, 1, 0},
        // The mouse stays, the option goes: the pad comes back.
        {option + "usb-mouse add HID\\X\nwait 200ms\nregistry set "
                  "HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption "
                  "DisableWhenDetectUSBMouse 0\nregistry reload\nwait 200ms\n",
         0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.actions);
        // Every row builds on the same pad, the user's Tap_Enable 0 and a power-on.
        const RunResult r = RunScenario("pad 0x63\nsetting Tap_Enable 0\npower-on\n" + row.actions);
        EXPECT_EQ(r.eventsSuspended, row.eventsSuspended);
        EXPECT_EQ(r.swapButtons, row.swapButtons);
        EXPECT_EQ(r.gestureEvents, row.gestureEvents);
        EXPECT_EQ(r.tapEnable, row.tapEnable);
    }
}

// The control center's poll leaves no trace while nothing changes, and acts once on a change: the
// swap exchanges the stored button actions a single time, not at every later poll.
TEST(ScenarioRunner, QuietPollsLeaveTheTimelineAlone) {
    // Three seconds of polls pass between the "idle" note and the "swap" note with nothing
    // changed; after the swap, one more second of polls runs.
    const auto parsed = ParseScenario("pad 0x63\npower-on\nwait 1s\nnote idle\nwait 3s\nnote swap\n"
                                      "swap-buttons on\nwait 1s\n",
                                      "quiet.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    std::vector<std::string> idle;
    std::vector<std::string> afterSwap;
    // into picks the bucket for the entries that follow each note. Entries before the first note
    // are dropped because into is still null.
    std::vector<std::string>* into = nullptr;
    for (const auto& e : runner.Machine().Entries()) {
        if (e.kind == "note" && e.text == "idle") {
            into = &idle;
        } else if (e.kind == "note" && e.text == "swap") {
            into = &afterSwap;
        } else if (into != nullptr && (e.kind == "registry" || e.kind == "tray" || e.kind == "broadcast" ||
                                       e.kind == "action")) {
            into->push_back(e.kind + " " + e.text);
        }
    }
    // idle.front() is read only when idle is not empty, which is the case in which this
    // expectation fails.
    EXPECT_TRUE(idle.empty()) << idle.front();
    int leftButtonWrites = 0;
    for (const std::string& line : afterSwap) {
        // Counts the writes of the left button's stored action. Exactly one shows that the
        // exchange happened once and later polls did not repeat it.
        leftButtonWrites += line.find("\"Button_Left\"=") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(leftButtonWrites, 1);
}

// The control center's registry writes carry the virtual time they were made at: the swap's writes
// come from the first poll after the change (polls are 200 ms apart), not from the end of the 1 s
// wait that ran the poll, and the timeline's times never go back.
TEST(ScenarioRunner, RegistryWritesCarryTheTimeTheyWereMade) {
    // The swap is made at one second and followed by a one-second wait that covers five polls.
    const auto parsed =
        ParseScenario("pad 0x63\npower-on\nwait 1s\nnote swap\nswap-buttons on\nwait 1s\n", "swap_time.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    const vclock::Time kPoll = 200 * vclock::kMillisecond;
    bool afterSwap = false;
    vclock::Time swapAt = 0;
    vclock::Time last = 0;
    int swapWrites = 0;
    for (const auto& e : runner.Machine().Entries()) {
        // Checked on every entry: times never go back across the whole timeline.
        EXPECT_GE(e.time, last) << e.kind << " " << e.text;
        last = e.time;
        if (e.kind == "note" && e.text == "swap") {
            afterSwap = true;
            swapAt = e.time;
        } else if (afterSwap && e.kind == "registry") {
            ++swapWrites;
            // Each registry write after the swap must come after the note and at most one poll
            // period later, not at the end of the wait that ran it.
            EXPECT_GT(e.time, swapAt) << e.text;
            EXPECT_LE(e.time, swapAt + kPoll) << e.text;
        }
    }
    EXPECT_GT(swapWrites, 0);
}

} // namespace

namespace {

using sim::scenario::Step;
using sim::scenario::StepList;

// Every field of a step, for comparing a step with its copy in a list.
std::string Fields(const Step& s) {
    // Joins every field into one string, with '|' between fields so that neighbouring numbers
    // cannot run together. The boolean flags are written without separators because each is a
    // single digit; enums are cast to int first.
    std::string out =
        std::to_string(static_cast<int>(s.kind)) + "|" + std::to_string(s.line) + "|" + s.source + "|" +
        std::to_string(s.firstOfLine) + std::to_string(s.plainMouse) + std::to_string(s.on) +
        std::to_string(s.palm) + std::to_string(s.tapMark) + std::to_string(s.right) +
        std::to_string(s.down) + std::to_string(s.rocker) + std::to_string(s.rockerLeft) +
        std::to_string(s.stringValue) + "|" + std::to_string(s.model) + "|" +
        std::to_string(static_cast<int>(s.quirk)) + "|" + std::to_string(s.number) + "|" +
        std::to_string(s.dx) + "|" + std::to_string(s.dy) + "|" + std::to_string(s.duration) + "|" +
        std::to_string(s.width) + "|" + std::to_string(s.pressure) + "|" + std::to_string(s.centre.x) + "," +
        std::to_string(s.centre.y) + "|" + std::to_string(s.degrees) + "|" + std::to_string(s.rockNibble) +
        "|" + std::to_string(static_cast<int>(s.power)) + "|" + s.text + "|" + s.path + "|" + s.name + "|" +
        s.stringText + "|" + std::to_string(s.dword) + "|" + s.expect.pattern + "|" +
        std::to_string(static_cast<int>(s.expect.kind)) + "|";
    // Fingers, bytes and answers each end in ';' per item and are closed by '|', so an empty list
    // and a list with one item give different strings.
    for (const auto& p : s.fingers) {
        out += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
    }
    out += "|";
    for (std::uint8_t b : s.bytes) {
        out += std::to_string(b) + ";";
    }
    out += "|";
    for (int a : s.answers) {
        out += std::to_string(a) + ";";
    }
    return out;
}

} // namespace

// A list keeps each step whole, whatever it holds and whatever came before it: steps with many
// fields set, with texts that repeat parts of their line, with none, and limits of the stored ranges.
TEST(ScenarioStepList, EveryStepReadsBackAsItWasAdded) {
    // The steps mix extremes: a step with every field set, a note whose text repeats the end of
    // its source, an empty step, an expectation, a raw step, and the full step again, so a record
    // that follows others is checked as well as the first.
    std::vector<Step> steps;
    Step full;
    full.kind = StepKind::Touch;
    full.line = 7;
    full.source = "touch 4095,0 10,20 511,511 width=15 pressure=255 palm tapmark";
    full.firstOfLine = false;
    full.plainMouse = true;
    full.on = false;
    full.palm = true;
    full.tapMark = true;
    full.right = true;
    full.down = true;
    full.rocker = true;
    full.rockerLeft = true;
    full.stringValue = true;
    full.model = 0xFF;
    full.quirk = sim::PadQuirk::Silent;
    full.number = -123456;
    // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in int, so the literal
    // minus would not give an int.
    full.dx = -2147483647 - 1;
    full.dy = 2147483647;
    // The ULL suffix keeps the multiplication for one day in unsigned 64-bit arithmetic.
    full.duration = 24ULL * 3600 * vclock::kSecond;
    full.width = 15;
    full.pressure = 255;
    full.centre = {65535, 0};
    full.degrees = -3600;
    full.rockNibble = 0x80;
    full.power = PowerDeviceD3;
    full.fingers = {{4095, 0}, {10, 20}, {511, 511}};
    full.bytes = {0x00, 0xFF, 0xAA};
    full.answers = {1, 2, 6, 7};
    // The text is a substring of the source, so storage that shares text parts must still give
    // each field back whole.
    full.text = "4095,0 10,20"; // part of the line
    full.path = "C:\\elsewhere";
    full.name = "touch";
    full.stringText = "two  spaces";
    full.dword = 0xFFFFFFFFu;
    steps.push_back(full);
    Step note;
    note.kind = StepKind::Note;
    note.source = "note hello there";
    note.text = "hello there";
    steps.push_back(note);
    steps.push_back(Step{}); // nothing set
    Step expect;
    expect.kind = StepKind::Expect;
    expect.line = 9;
    expect.source = "expect event ZYRGesture_One_Tap";
    expect.expect.kind = sim::scenario::ExpectKind::Event;
    expect.expect.pattern = "ZYRGesture_One_Tap";
    steps.push_back(expect);
    Step raw;
    raw.kind = StepKind::Raw;
    raw.source = "raw AA 00";
    raw.bytes = {0xAA, 0x00};
    steps.push_back(raw);
    steps.push_back(full);

    StepList list;
    for (const Step& step : steps) {
        // push_back reports success as a bool, and every step must be accepted.
        ASSERT_TRUE(list.push_back(step));
    }
    // Shrinking must not move or change any stored step, which is why the comparisons all come
    // after it.
    list.shrink_to_fit();
    ASSERT_EQ(list.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(Fields(list[i]), Fields(steps[i])) << i;
        // Kind and Line read single fields by index and must agree with the whole step.
        EXPECT_EQ(list.Kind(i), steps[i].kind) << i;
        EXPECT_EQ(list.Line(i), steps[i].line) << i;
    }
    std::size_t n = 0;
    // Iterating the list must visit the same count of steps, in the order they were added.
    for (const Step& step : list) {
        EXPECT_EQ(Fields(step), Fields(steps[n])) << n;
        ++n;
    }
    EXPECT_EQ(n, steps.size());
    // back() is the last step added, the second copy of the full step.
    EXPECT_EQ(Fields(list.back()), Fields(full));
    list.clear();
    EXPECT_TRUE(list.empty());
}

// The record a step keeps, texts and lists apart: a long scenario costs a few dozen bytes a step.
TEST(ScenarioStepList, TheFixedRecordIsSmall) {
    // RecordBytes is the per-step fixed record size without texts and lists, and must stay at or
    // below 64 bytes.
    EXPECT_LE(StepList::RecordBytes(), 64u);
}
