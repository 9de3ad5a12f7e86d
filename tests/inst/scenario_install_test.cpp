// The scenario commands of the installation side: what the parser accepts and what it refuses.
#include <gtest/gtest.h>

#include "platform/ports/session_control.h"
#include "sim/scenario/scenario.h"

namespace insttest {
namespace {

using sim::scenario::ParseScenario;
using sim::scenario::StepKind;

struct ParseCase {
    const char* line;
    bool ok;
};

// Install takes one source, either package, standard or a path, optionally followed by busy.
// Answer words must be ok, yes or no, and reboot and logon take no arguments.
TEST(InstallScenarioCommands, ParserAcceptsTheFormsAndRefusesTheRest) {
    const ParseCase cases[] = {
        {"install package", true},
        {"install standard busy", true},
        {"install C:\\Drivers\\ZYR.inf", true},
        {"install", false},
        {"install package now", false},
        {"uninstall", true},
        {"uninstall /s", true},
        {"uninstall answer ok no", true},
        {"uninstall /S answer yes", true},
        {"uninstall answer", false},
        {"uninstall answer maybe", false},
        {"reboot", true},
        {"reboot now", false},
        {"logon", true},
        {"logon user", false},
    };
    for (const ParseCase& c : cases) {
        // Every line runs after pad, filter and power-on, because installation commands are
        // refused without power-on.
        const std::string text = std::string("pad 0x70\nfilter off\npower-on\n") + c.line + "\n";
        const auto result = ParseScenario(text, "t.zsc");
        // On an unexpected refusal, prints the first parser error next to the line.
        EXPECT_EQ(result.ok(), c.ok) << c.line << (result.ok() ? "" : " -> " + result.errors[0]);
    }
}

// busy sets on, and /S is kept in text as written. The answer words map to box ids in any letter
// case, and repeated blanks between words are accepted.
TEST(InstallScenarioCommands, StepsCarryWhatTheRunnerNeeds) {
    const auto result = ParseScenario(
        "pad 0x70\nfilter off\npower-on\ninstall package busy\nuninstall /S  answer OK no\nreboot\nlogon\n",
        "t.zsc");
    ASSERT_TRUE(result.ok()) << result.errors[0];
    std::vector<sim::scenario::Step> steps;
    // Keeps only the four installation-side kinds, dropping the prelude's steps.
    for (const auto& step : result.scenario.steps) {
        if (step.kind == StepKind::Install || step.kind == StepKind::Uninstall ||
            step.kind == StepKind::Reboot || step.kind == StepKind::Logon) {
            steps.push_back(step);
        }
    }
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].name, "package");
    EXPECT_TRUE(steps[0].on);
    EXPECT_EQ(steps[1].text, "/S");
    EXPECT_EQ(steps[1].answers, (std::vector<int>{ports::kIdBoxOk, ports::kIdBoxNo}));
    EXPECT_EQ(steps[2].kind, StepKind::Reboot);
    EXPECT_EQ(steps[3].kind, StepKind::Logon);
}

// install without power-on is refused. After reboot, a session command such as keystroke is
// refused until logon.
TEST(InstallScenarioCommands, NeedThePoweredNotebookAndASessionAfterReboot) {
    EXPECT_FALSE(ParseScenario("pad 0x70\ninstall package\n", "t.zsc").ok());
    // After a restart nobody is logged on: commands of the user's session wait for the logon.
    EXPECT_FALSE(ParseScenario("pad 0x70\npower-on\nreboot\nkeystroke\n", "t.zsc").ok());
    EXPECT_TRUE(ParseScenario("pad 0x70\npower-on\nreboot\nlogon\nkeystroke\n", "t.zsc").ok());
}

} // namespace
} // namespace insttest
