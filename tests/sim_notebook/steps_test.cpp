// The steps that drive the control center and the installation directly: each parses into what it
// asks for, and a mistyped one is refused with its usage.
#include <gtest/gtest.h>

#include <string>

#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::ParseScenario;
using sim::scenario::Step;
using sim::scenario::StepKind;

// The last step a scenario of `lines` after a power-on parses into.
Step LastStep(const std::string& before, const std::string& line) {
    const auto result = ParseScenario(before + "power-on\n" + line + "\n", "steps.zsc");
    EXPECT_TRUE(result.ok()) << line << ": " << (result.ok() ? std::string() : result.errors.front());
    return result.ok() && !result.scenario.steps.empty() ? result.scenario.steps.back() : Step{};
}

TEST(ScenarioSteps, DirectStepsGiveWhatTheyName) {
    Step s = LastStep("", "signal ZYRScroll_V_Scroll_Up_3");
    EXPECT_EQ(s.kind, StepKind::Signal);
    EXPECT_EQ(s.name, "ZYRScroll_V_Scroll_Up_3");

    s = LastStep("", "message DunmarAcpiHotKeyEvent 0 289");
    EXPECT_EQ(s.kind, StepKind::Message);
    EXPECT_EQ(s.name, "DunmarAcpiHotKeyEvent");
    EXPECT_EQ(s.dword, 0u);
    EXPECT_EQ(s.dx, 289);

    s = LastStep("", "message 0x218 4 -1");
    EXPECT_EQ(s.kind, StepKind::Message);
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(s.number, 0x218);
    EXPECT_EQ(s.dword, 4u);
    EXPECT_EQ(s.dx, -1);

    s = LastStep("", "registry set HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption Mag_Enable 0");
    EXPECT_EQ(s.kind, StepKind::RegistryEdit);
    EXPECT_NE(s.text.find("\"Mag_Enable\"=dword:00000000"), std::string::npos) << s.text;

    s = LastStep("", "registry delete HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption Mag_Enable");
    EXPECT_EQ(s.kind, StepKind::RegistryEdit);
    EXPECT_NE(s.text.find("[HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption]\r\n\"Mag_Enable\"=-"),
              std::string::npos)
        << s.text;

    s = LastStep("", "registry delete HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite");
    EXPECT_NE(s.text.find("[-HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite]"), std::string::npos) << s.text;

    s = LastStep("", "registry reload");
    EXPECT_EQ(s.kind, StepKind::RegistryReload);

    const auto missing =
        ParseScenario("library missing zyrcmds\nlibrary missing ZYRApix.dll ProcessMessage\n", "m.zsc");
    ASSERT_TRUE(missing.ok()) << missing.errors.front();
    ASSERT_EQ(missing.scenario.steps.size(), 2u);
    EXPECT_EQ(missing.scenario.steps[0].kind, StepKind::LibraryMissing);
    EXPECT_EQ(missing.scenario.steps[0].name, "ZYRCmds.dll");
    EXPECT_TRUE(missing.scenario.steps[0].path.empty());
    EXPECT_EQ(missing.scenario.steps[1].name, "ZYRApix.dll");
    EXPECT_EQ(missing.scenario.steps[1].path, "ProcessMessage");
}

TEST(ScenarioSteps, QuotedArgumentsStayAsWritten) {
    Step s = LastStep("", "install \"C:\\Some Folder\\ZYR.inf\" busy");
    EXPECT_EQ(s.kind, StepKind::Install);
    EXPECT_EQ(s.name, "C:\\Some Folder\\ZYR.inf");
    EXPECT_TRUE(s.on);

    s = LastStep("", "uninstall \"  /S  \" answer ok");
    EXPECT_EQ(s.kind, StepKind::Uninstall);
    EXPECT_EQ(s.text, "  /S  ");

    // A '#' inside quotes starts no comment.
    s = LastStep("", "note \"a # b\" # the comment");
    EXPECT_EQ(s.text, "\"a # b\"");

    s = LastStep("", "setting Button_Left_Path \"C:\\Two  Spaces\\x.exe\"");
    EXPECT_EQ(s.stringText, "C:\\Two  Spaces\\x.exe");
}

TEST(ScenarioSteps, MistypedStepsAreRefusedWithTheirUsage) {
    struct Row {
        const char* text;
        const char* error; // after "bad.zsc:LINE: "
    };
    const Row rows[] = {
        {"power-on\nsignal", "expected: signal EVENTNAME"},
        {"power-on\nsignal ZYRScroll_Sideways", "unknown event 'ZYRScroll_Sideways'"},
        {"signal ZYRGesture_Zoom_In", "'signal' needs the notebook powered on first"},
        {"power-on\nmessage 0x218 4", "expected: message NAME|NUMBER WPARAM LPARAM"},
        {"power-on\nmessage 0 4 0", "a message number is 1 to 65535"},
        {"power-on\nmessage ZYRWare x 0", "expected: message NAME|NUMBER WPARAM LPARAM (WPARAM"},
        {"control-center off\npower-on\nmessage ZYRWare 0 0", "'message' goes to the control center"},
        {"power-on\nregistry delete", "expected: registry delete KEY [NAME]"},
        {"power-on\nregistry delete NOWHERE\\x", "registry delete: "},
        {"power-on\nregistry reload now", "expected: registry reload"},
        {"control-center off\npower-on\nregistry reload", "'registry reload' asks the control center"},
        {"power-on\nregistry frob", "expected: registry load|import|save FILE, registry set KEY NAME VALUE, "
                                    "registry delete KEY [NAME] or registry reload"},
        {"library missing ZYRCtrl.exe", "expected: library missing NAME [ENTRY] with NAME one of"},
        {"library absent ZYRCmds.dll", "expected: library missing NAME [ENTRY]"},
        {"power-on\nlibrary missing ZYRCmds.dll",
         "'library missing' describes the installation and comes before"},
        {"power-on\ninstall \"\"", "expected: install package|standard|PATH [busy] (an empty path"},
    };
    for (const Row& row : rows) {
        const auto result = ParseScenario(row.text, "bad.zsc");
        ASSERT_FALSE(result.ok()) << row.text;
        const std::string& error = result.errors.front();
        const auto colon = error.find(": ");
        ASSERT_NE(colon, std::string::npos) << error;
        EXPECT_EQ(error.compare(colon + 2, std::string(row.error).size(), row.error), 0)
            << row.text << " -> " << error;
    }
}

} // namespace
