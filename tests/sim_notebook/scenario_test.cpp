// The scenario format: a good file parses into its steps and configuration; every bad line is
// named with its file and line number; the runner drives a notebook from a parsed scenario.
#include <gtest/gtest.h>

#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::ParseDuration;
using sim::scenario::ParseScenario;
using sim::scenario::StepKind;

TEST(ScenarioParser, GoodFileGivesItsStepsAndConfiguration) {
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
    ASSERT_TRUE(result.ok()) << result.errors.front();
    const auto& s = result.scenario;
    EXPECT_EQ(s.config.pad.expectedModel, 0x63);
    EXPECT_FALSE(s.config.plainMouse);
    EXPECT_TRUE(s.config.loadFilter);
    EXPECT_EQ(s.config.quirk, sim::PadQuirk::RefusesPrefix);
    EXPECT_EQ(s.config.recordsPerBatch, 4);
    ASSERT_EQ(s.steps.size(), 11u);

    EXPECT_EQ(s.steps[3].kind, StepKind::PowerOn);
    EXPECT_EQ(s.steps[3].line, 6);
    EXPECT_EQ(s.steps[3].duration, 500 * vclock::kMillisecond);

    const auto& touch = s.steps[4];
    EXPECT_EQ(touch.kind, StepKind::Touch);
    ASSERT_EQ(touch.fingers.size(), 2u);
    EXPECT_EQ(touch.fingers[1].x, 300);
    EXPECT_EQ(touch.fingers[1].y, 400);
    EXPECT_EQ(touch.width, 7);
    EXPECT_EQ(touch.pressure, 90);
    EXPECT_TRUE(touch.palm);

    EXPECT_EQ(s.steps[5].kind, StepKind::Move);
    EXPECT_EQ(s.steps[5].duration, 1500 * vclock::kMillisecond);
    EXPECT_EQ(s.steps[5].fingers[0].x, 110);
    EXPECT_EQ(s.steps[7].kind, StepKind::Button);
    EXPECT_TRUE(s.steps[7].right);
    EXPECT_TRUE(s.steps[7].down);
    EXPECT_EQ(s.steps[8].bytes, (std::vector<std::uint8_t>{0xAA, 0x00, 0x3C}));
    EXPECT_EQ(s.steps[9].power, PowerDeviceD3);
    EXPECT_EQ(s.steps[10].text, "hello there");
}

TEST(ScenarioParser, BadLinesAreNamedWithFileAndLine) {
    struct Row {
        const char* text;
        const char* error; // expected error, after "bad.zsc:"
    };
    const Row rows[] = {
        {"frobnicate", "1: unknown command 'frobnicate'"},
        {"power-on\npad 0x50", "2: 'pad' sets the notebook up"},
        {"pad 0x99", "1: no pad identity for model 0x99"},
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
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = ParseScenario(row.text, "bad.zsc");
        ASSERT_EQ(result.errors.size(), 1u);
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

TEST(ScenarioParser, UnreadableFileIsAnError) {
    const auto result = sim::scenario::LoadScenario("/nonexistent/dir/x.zsc");
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].find("/nonexistent/dir/x.zsc"), std::string::npos);
}

TEST(ScenarioParser, Durations) {
    struct Row {
        const char* text;
        bool ok;
        vclock::Time value;
    };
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
        vclock::Time value = 12345;
        EXPECT_EQ(ParseDuration(row.text, &value), row.ok);
        if (row.ok) {
            EXPECT_EQ(value, row.value);
        }
    }
}

TEST(ScenarioRunner, DrivesAPlainMouseThroughTheStackWithoutTheFilter) {
    const auto parsed = ParseScenario("pad plain-mouse\n"
                                      "filter off\n"
                                      "batch 2\n"
                                      "power-on 500ms\n"
                                      "mouse 5 -3\n"
                                      "wait 20ms\n"
                                      "button left down\n"
                                      "wait 20ms\n"
                                      "button left up\n"
                                      "wait 20ms\n",
                                      "plain.zsc");
    ASSERT_TRUE(parsed.ok());
    sim::scenario::Runner runner(parsed.scenario);
    ASSERT_TRUE(runner.Run()) << runner.Error();
    sim::Notebook& nb = runner.Machine();
    EXPECT_EQ(nb.FilterDevice(), nullptr);
    ASSERT_NE(nb.Mouse(), nullptr);
    const auto& reports = nb.ClassReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].data.LastX, 5);
    EXPECT_EQ(reports[0].data.LastY, 3);
    EXPECT_EQ(reports[1].data.ButtonFlags, MOUSE_LEFT_BUTTON_DOWN);
    EXPECT_EQ(reports[2].data.ButtonFlags, MOUSE_LEFT_BUTTON_UP);
    // Each command runs when the waits before it have passed.
    const vclock::Time ms = vclock::kMillisecond;
    EXPECT_GE(reports[0].time, 500 * ms);
    EXPECT_LT(reports[0].time, 520 * ms);
    EXPECT_GE(reports[1].time, 520 * ms);
    EXPECT_LT(reports[1].time, 540 * ms);
    EXPECT_GE(reports[2].time, 540 * ms);
    EXPECT_GE(vclock::Now(), 560 * ms);
    // Every action line appears in the timeline.
    int notes = 0;
    for (const auto& e : nb.Timeline()) {
        notes += e.kind == "note" && e.text.rfind("line ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(notes, 4); // power-on, mouse, button, button
}

TEST(ScenarioRunner, MoveSendsOneFramePerReportPeriodAlongTheLine) {
    const auto parsed = ParseScenario("rate 50\n"
                                      "touch 1000,1000\n"
                                      "move 1100,900 over 100ms\n",
                                      "move.zsc");
    ASSERT_TRUE(parsed.ok());
    sim::scenario::Runner runner(parsed.scenario);
    // No power-on: the pad only holds the frames; the runner still walks the clock frame by frame.
    ASSERT_TRUE(runner.Run()) << runner.Error();
    EXPECT_EQ(vclock::Now(), 100 * vclock::kMillisecond);
}

} // namespace
