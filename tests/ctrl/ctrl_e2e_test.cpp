// The real control center on the simulated notebook: the scenario runner starts it with the real
// command library and hook library, the pad's gestures travel through the driver's events, and the
// timeline shows what the hook library received and synthesized. Also: a busy scenario gives the
// same timeline on every run.
#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct ScenarioRun {
    bool ok = false;
    std::string error;
    Lines timeline; // every entry, readable
    Lines actions;  // the "action" entries' texts
    Lines inputs;   // the "input" entries' texts but the hooks' installation
};

ScenarioRun RunScenario(const std::string& text) {
    km::ResetMachine();
    ScenarioRun run;
    const sim::scenario::ParseResult parsed = sim::scenario::ParseScenario(text, "inline.zsc");
    if (!parsed.ok()) {
        run.error = parsed.errors.front();
        return run;
    }
    sim::scenario::RunOptions options;
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    run.ok = runner.Run();
    run.error = runner.Error();
    for (const sim::TimelineEntry& entry : runner.Machine().Entries()) {
        run.timeline.push_back(sim::scenario::FormatTimelineText(entry));
        if (entry.kind == "action") {
            run.actions.push_back(entry.text);
        } else if (entry.kind == "input" && entry.text.rfind("hook ", 0) != 0) {
            run.inputs.push_back(entry.text);
        }
    }
    return run;
}

const char* const kTwoFingerScroll = R"(pad 0x70
power-on
touch 110,60 160,60
wait 40ms
move 110,130 160,130 over 300ms
wait 100ms
lift
wait 200ms
expect event ZYRScroll_Finish_Two_Finger
)";

// The driver ends every burst of step events of a two-finger scroll with its finish event; each
// burst reaches the hook library as one ProcessMessage: up (4097), no horizontal step, the burst's
// vertical step, and the hook library turns it into one wheel turn.
TEST(CtrlEndToEnd, ATwoFingerScrollEndsAsOneProcessMessagePerFinishWithItsSteps) {
    const ScenarioRun run = RunScenario(kTwoFingerScroll);
    ASSERT_TRUE(run.ok) << run.error;
    Lines expectedActions;
    Lines expectedInputs;
    std::string step;
    const std::string stepEvent = "event    ZYRScroll_V_Scroll_Up_";
    for (const std::string& line : run.timeline) {
        const std::size_t at = line.find(stepEvent);
        if (at != std::string::npos) {
            step = line.substr(at + stepEvent.size());
        } else if (line.find("event    ZYRScroll_Finish_Two_Finger") != std::string::npos) {
            ASSERT_FALSE(step.empty()) << "a finish without a step";
            expectedActions.push_back("4097 path=\"\" h=0 v=" + step);
            expectedInputs.push_back("wheel +" + std::to_string(std::stoi(step) * 30));
            step.clear();
        }
    }
    ASSERT_FALSE(expectedActions.empty());
    EXPECT_EQ(run.actions, expectedActions);
    EXPECT_EQ(run.inputs, expectedInputs);
}

TEST(CtrlEndToEnd, ZoomBecomesMagnifierStepsWhileTheMagnifierWindowIsInFront) {
    const char* const scenario = R"(pad 0x70
power-on
foreground GlassClass ZYRMag
touch 100,100 150,100
wait 40ms
move 100,100 220,100 over 125ms
wait 100ms
lift
wait 200ms
expect event ZYRGesture_Zoom_In
touch 100,100 220,100
wait 40ms
move 100,100 150,100 over 125ms
wait 100ms
lift
wait 200ms
expect event ZYRGesture_Zoom_Out
foreground Notepad notes
touch 100,100 150,100
wait 40ms
move 100,100 220,100 over 125ms
wait 100ms
lift
wait 200ms
)";
    const ScenarioRun run = RunScenario(scenario);
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_GE(run.actions.size(), 2u);
    std::size_t magnifier = 0;
    while (magnifier < run.actions.size() && run.actions[magnifier].rfind("1125 ", 0) == 0) {
        ++magnifier;
    }
    EXPECT_GT(magnifier, 0u) << ::testing::PrintToString(run.actions);
    std::size_t smaller = magnifier;
    while (smaller < run.actions.size() && run.actions[smaller].rfind("1124 ", 0) == 0) {
        ++smaller;
    }
    EXPECT_GT(smaller, magnifier) << "zoom out in front of the magnifier: 1124";
    magnifier = smaller;
    for (std::size_t i = magnifier; i < run.actions.size(); ++i) {
        EXPECT_EQ(run.actions[i].rfind("101 ", 0), 0u) << run.actions[i];
    }
    EXPECT_LT(magnifier, run.actions.size()) << "zoom in an editor is a plain zoom again";
}

// For the button values 0, 1 and 2 the driver presses and releases the button itself; the control
// center still hands the action on, and the hook library must not click a second time: one click per
// tap, and a held physical button stays held while it drags.
TEST(CtrlEndToEnd, ATapOrAPhysicalButtonClicksOnceAndADragStaysHeld) {
    const char* const scenario = R"(pad 0x70
power-on
touch 100,100 width=1
wait 300ms
lift
wait 200ms
tap 2
wait 300ms
tap 3
wait 300ms
button left down
wait 40ms
touch 300,300
wait 40ms
move 500,400 over 200ms
lift
button left up
wait 100ms
)";
    const ScenarioRun run = RunScenario(scenario);
    ASSERT_TRUE(run.ok) << run.error;
    Lines codes;
    for (const std::string& action : run.actions) {
        codes.push_back(action.substr(0, action.find(' ')));
    }
    // Factory: two fingers right (1), three fingers middle (2), the left button left (0).
    EXPECT_EQ(codes, (Lines{"1", "2", "0"})) << ::testing::PrintToString(run.timeline);
    for (const std::string& input : run.inputs) {
        EXPECT_EQ(input.find("mouse"), std::string::npos) << input;
    }
    int rightDowns = 0;
    int leftUps = 0;
    for (const std::string& line : run.timeline) {
        if (line.find("report") == std::string::npos) {
            continue;
        }
        rightDowns += line.find("R-down") != std::string::npos ? 1 : 0;
        leftUps += line.find("L-up") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(rightDowns, 1);
    EXPECT_EQ(leftUps, 1) << "the left button is released once, by the button itself";
}

TEST(CtrlEndToEnd, TheControlCenterStartsOnTheNotebookAndBroadcastsThePadState) {
    const ScenarioRun run = RunScenario("pad 0x70\npower-on\nwait 500ms\n");
    ASSERT_TRUE(run.ok) << run.error;
    Lines broadcasts;
    Lines timers;
    for (const std::string& line : run.timeline) {
        if (line.find("broadcast") != std::string::npos) {
            broadcasts.push_back(line.substr(line.find("broadcast")));
        }
        if (line.find("timer") != std::string::npos && line.find("start 1 200ms") != std::string::npos) {
            timers.push_back(line);
        }
    }
    EXPECT_EQ(broadcasts.size(), 2u) << ::testing::PrintToString(run.timeline);
    if (broadcasts.size() == 2u) {
        EXPECT_NE(broadcasts[0].find("DunmarLightHotKeyEvent 288"), std::string::npos);
        EXPECT_NE(broadcasts[1].find("SolvaneMessageEvent 288"), std::string::npos);
    }
    EXPECT_EQ(timers.size(), 1u);
}

// Scrolls, zooms, taps, a swipe and auto scroll with a button held: the control center's threads,
// the driver's timers and the window timers all interleave.
const char* const kBusy = R"(pad 0x70
setting SC_AutoScroll_Enable 1
setting Button_Left 12
power-on
touch 110,60 160,60
wait 40ms
move 110,130 160,130 over 300ms
lift
wait 300ms
touch 100,100 150,100
wait 40ms
move 100,100 220,100 over 125ms
wait 100ms
lift
wait 100ms
button left down
wait 1250ms
button left up
wait 100ms
touch 110,150 160,150
wait 40ms
move 110,60 160,60 over 200ms
lift
wait 500ms
touch 200,200
wait 30ms
lift
wait 400ms
)";

TEST(CtrlEndToEnd, ABusyScenarioGivesTheSameTimelineOnEveryRun) {
    const ScenarioRun first = RunScenario(kBusy);
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_GE(first.actions.size(), 3u) << ::testing::PrintToString(first.timeline);
    for (int i = 1; i < 20; ++i) {
        const ScenarioRun again = RunScenario(kBusy);
        ASSERT_TRUE(again.ok) << again.error;
        ASSERT_EQ(again.timeline, first.timeline) << "run " << i;
    }
}

} // namespace
