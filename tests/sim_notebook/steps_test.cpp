// The steps that drive the control center and the installation directly: each parses into what it
// asks for, and a mistyped one is refused with its usage.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host_device_channel.h"
#include "shared/command_buffer.h"
#include "sim/scenario/scenario.h"

namespace {

using sim::scenario::ParseScenario;
using sim::scenario::Step;
using sim::scenario::StepKind;

// The last step a scenario of `lines` after a power-on parses into.
Step LastStep(const std::string& before, const std::string& line) {
    // Each step is parsed after a power-on, so steps that need the notebook on are accepted;
    // `before` lets a caller put machine or installation lines ahead of the power-on.
    const auto result = ParseScenario(before + "power-on\n" + line + "\n", "steps.zsc");
    // The first error is read only when parsing failed, so a passing parse never touches an empty
    // error list.
    EXPECT_TRUE(result.ok()) << line << ": " << (result.ok() ? std::string() : result.errors.front());
    // On a failed parse or an empty step list, a default Step comes back so the checks that follow
    // fail on its fields instead of reading past the end.
    return result.ok() && !result.scenario.steps.empty() ? result.scenario.steps.back() : Step{};
}

TEST(ScenarioSteps, DirectStepsGiveWhatTheyName) {
    Step s = LastStep("", "signal ZYRScroll_V_Scroll_Up_3");
    EXPECT_EQ(s.kind, StepKind::Signal);
    EXPECT_EQ(s.name, "ZYRScroll_V_Scroll_Up_3");

    // A named message keeps its name; the two numbers land in dword (the WPARAM) and dx (the
    // LPARAM), so here dword is 0 and dx is 289.
    s = LastStep("", "message DunmarAcpiHotKeyEvent 0 289");
    EXPECT_EQ(s.kind, StepKind::Message);
    EXPECT_EQ(s.name, "DunmarAcpiHotKeyEvent");
    EXPECT_EQ(s.dword, 0u);
    EXPECT_EQ(s.dx, 289);

    // A numeric message leaves name empty and puts the number in number; the LPARAM -1 stays
    // signed in dx.
    s = LastStep("", "message 0x218 4 -1");
    EXPECT_EQ(s.kind, StepKind::Message);
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(s.number, 0x218);
    EXPECT_EQ(s.dword, 4u);
    EXPECT_EQ(s.dx, -1);

    // A registry set becomes registry-file text held in text, with the value 0 written as
    // dword:00000000.
    s = LastStep("", "registry set HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption Mag_Enable 0");
    EXPECT_EQ(s.kind, StepKind::RegistryEdit);
    EXPECT_NE(s.text.find("\"Mag_Enable\"=dword:00000000"), std::string::npos) << s.text;

    // Deleting one value gives the key in brackets, a CRLF, then the value name set to "=-".
    s = LastStep("", "registry delete HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption Mag_Enable");
    EXPECT_EQ(s.kind, StepKind::RegistryEdit);
    EXPECT_NE(s.text.find("[HKEY_CURRENT_USER\\Software\\Morvanta\\MainOption]\r\n\"Mag_Enable\"=-"),
              std::string::npos)
        << s.text;

    // Without a value name the whole key is deleted, written as the key path behind "[-".
    s = LastStep("", "registry delete HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite");
    EXPECT_NE(s.text.find("[-HKEY_CURRENT_USER\\Software\\Morvanta\\Favorite]"), std::string::npos) << s.text;

    s = LastStep("", "registry reload");
    EXPECT_EQ(s.kind, StepKind::RegistryReload);

    // Library steps describe the installation and must come before power-on, so this scenario is
    // parsed without LastStep.
    const auto missing =
        ParseScenario("library missing zyrcmds\nlibrary missing ZYRApix.dll ProcessMessage\n", "m.zsc");
    ASSERT_TRUE(missing.ok()) << missing.errors.front();
    ASSERT_EQ(missing.scenario.steps.size(), 2u);
    EXPECT_EQ(missing.scenario.steps[0].kind, StepKind::LibraryMissing);
    // The short, lower-case name "zyrcmds" is turned into the library's full file name.
    EXPECT_EQ(missing.scenario.steps[0].name, "ZYRCmds.dll");
    // With no entry word the path stays empty; the second step's entry "ProcessMessage" lands in
    // path.
    EXPECT_TRUE(missing.scenario.steps[0].path.empty());
    EXPECT_EQ(missing.scenario.steps[1].name, "ZYRApix.dll");
    EXPECT_EQ(missing.scenario.steps[1].path, "ProcessMessage");
}

TEST(ScenarioSteps, MachineAndUserStepsGiveWhatTheyName) {
    Step s = LastStep("", "control-center start");
    EXPECT_EQ(s.kind, StepKind::ControlCenterStart);

    struct Group {
        const char* word;
        int command;
    };
    // The word after "driver refuses" is matched regardless of case ("Scroll" passes) and maps to
    // 0, 1 or 2 for gesture, scroll and solvane.
    for (const Group& g : {Group{"gesture", 0}, Group{"Scroll", 1}, Group{"solvane", 2}}) {
        s = LastStep("", std::string("driver refuses ") + g.word);
        EXPECT_EQ(s.kind, StepKind::DriverRefuses) << g.word;
        EXPECT_EQ(s.number, g.command) << g.word;
    }

    // os-version and device lines describe the machine and must come before power-on, so the
    // power-on is the fourth and last step here.
    const auto machine = ParseScenario("os-version 5.1\ndevice add ACPI\\SYN1B7F;*SYN1B7F\n"
                                       "device add HID\\VID_1;*PNP0F03 service mouhid\npower-on\n",
                                       "m.zsc");
    ASSERT_TRUE(machine.ok()) << machine.errors.front();
    ASSERT_EQ(machine.scenario.steps.size(), 4u);
    EXPECT_EQ(machine.scenario.steps[0].kind, StepKind::OsVersion);
    // "5.1" is split at the dot: the major 5 goes in number and the minor 1 in dx.
    EXPECT_EQ(machine.scenario.steps[0].number, 5);
    EXPECT_EQ(machine.scenario.steps[0].dx, 1);
    EXPECT_EQ(machine.scenario.steps[1].kind, StepKind::DeviceAdd);
    EXPECT_EQ(machine.scenario.steps[1].text, "ACPI\\SYN1B7F;*SYN1B7F");
    EXPECT_EQ(machine.scenario.steps[1].name, "i8042prt"); // the PS/2 port driver unless named
    EXPECT_EQ(machine.scenario.steps[2].name, "mouhid");

    s = LastStep("", "session remote");
    EXPECT_EQ(s.kind, StepKind::Session);
    // A remote session sets on to false and a console session sets it to true; admin uses the same
    // field.
    EXPECT_FALSE(s.on);
    s = LastStep("", "session console");
    EXPECT_TRUE(s.on);
    s = LastStep("", "admin off");
    EXPECT_EQ(s.kind, StepKind::Admin);
    EXPECT_FALSE(s.on);
    s = LastStep("", "temp-folder C:\\Temp");
    EXPECT_EQ(s.kind, StepKind::TempFolder);
    EXPECT_EQ(s.path, "C:\\Temp");
    // Quotes let a path hold spaces and keep its trailing backslash; the same path unquoted is
    // refused further down.
    s = LastStep("", "temp-folder \"D:\\My Temp\\\"");
    EXPECT_EQ(s.path, "D:\\My Temp\\");
}

TEST(ScenarioSteps, QuotedArgumentsStayAsWritten) {
    Step s = LastStep("", "install \"C:\\Some Folder\\ZYR.inf\" busy");
    EXPECT_EQ(s.kind, StepKind::Install);
    EXPECT_EQ(s.name, "C:\\Some Folder\\ZYR.inf");
    // The trailing "busy" word sets on.
    EXPECT_TRUE(s.on);

    // The quoted text keeps its leading and trailing spaces as written; the "answer ok" words
    // after it are not part of text.
    s = LastStep("", "uninstall \"  /S  \" answer ok");
    EXPECT_EQ(s.kind, StepKind::Uninstall);
    EXPECT_EQ(s.text, "  /S  ");

    // A '#' inside quotes starts no comment.
    s = LastStep("", "note \"a # b\" # the comment");
    // A note keeps its quotes in text, unlike the other steps, and everything from the unquoted
    // '#' on is dropped.
    EXPECT_EQ(s.text, "\"a # b\"");

    s = LastStep("", "setting Button_Left_Path \"C:\\Two  Spaces\\x.exe\"");
    EXPECT_EQ(s.stringText, "C:\\Two  Spaces\\x.exe");

    // A window title in quotes is the text between them; without quotes, the rest of the line.
    s = LastStep("", "foreground Notepad \"  Untitled - Notepad\"");
    EXPECT_EQ(s.kind, StepKind::Foreground);
    EXPECT_EQ(s.path, "Notepad");
    EXPECT_EQ(s.text, "  Untitled - Notepad");
    s = LastStep("", "foreground Notepad Untitled - Notepad");
    EXPECT_EQ(s.text, "Untitled - Notepad");
}

TEST(ScenarioSteps, MistypedStepsAreRefusedWithTheirUsage) {
    struct Row {
        const char* text;
        const char* error; // after "bad.zsc:LINE: "
    };
    // Each expected error is only the start of the message, so a row may stop before the usage's
    // tail (the list of names, the reason in brackets).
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
        {"control-center start", "'control-center start' needs the notebook powered on first"},
        {"control-center off\npower-on\ncontrol-center start", "'control-center start' starts the control"},
        {"power-on\nlogoff\ncontrol-center start", "'control-center' after logoff"},
        {"power-on\ncontrol-center on", "'control-center' sets the notebook up and must come before"},
        {"control-center begin", "control-center takes on or off (or start, after power-on)"},
        {"driver refuses", "expected: driver refuses gesture|scroll|solvane"},
        {"driver refuses api", "expected: driver refuses gesture|scroll|solvane"},
        {"driver accepts gesture", "expected: driver refuses gesture|scroll|solvane"},
        {"os-version 6", "expected: os-version MAJOR.MINOR (e.g. 6.1; each 0 to 255)"},
        {"os-version 6.256", "expected: os-version MAJOR.MINOR"},
        {"os-version -6.1", "expected: os-version MAJOR.MINOR"},
        {"os-version 6.1.7601", "expected: os-version MAJOR.MINOR"},
        {"power-on\nos-version 6.1", "'os-version' describes the machine and comes before power-on"},
        {"device add", "expected: device add HWID[;HWID...] [service NAME]"},
        {"device remove ACPI\\X", "expected: device add HWID[;HWID...] [service NAME]"},
        {"device add ACPI\\X driver i8042prt", "expected: device add HWID[;HWID...] [service NAME]"},
        {"device add ACPI\\X;;*X", "a hardware identifier is 1 to 200 characters"},
        {"device add ;ACPI\\X", "a hardware identifier is 1 to 200 characters"},
        {"device add A;B;C;D;E;F;G;H;I;J;K;L;M;N;O;P;Q", "a device has at most 16 hardware identifiers"},
        {"power-on\ndevice add ACPI\\X", "'device' describes the machine and comes before power-on"},
        {"session local", "expected: session console|remote"},
        {"session", "expected: session console|remote"},
        {"admin yes", "expected: admin on|off"},
        {"temp-folder", "expected: temp-folder PATH"},
        {"temp-folder Temp", "expected: temp-folder PATH"},
        {"temp-folder C:\\My Temp", "expected: temp-folder PATH"},
    };
    for (const Row& row : rows) {
        const auto result = ParseScenario(row.text, "bad.zsc");
        ASSERT_FALSE(result.ok()) << row.text;
        const std::string& error = result.errors.front();
        // The first ": " ends the "bad.zsc:LINE" prefix, because the file name has no ": "; any ":
        // " inside the message itself comes later.
        const auto colon = error.find(": ");
        ASSERT_NE(colon, std::string::npos) << error;
        // A prefix comparison: only as many characters as row.error holds are compared, starting
        // just after that first ": ".
        EXPECT_EQ(error.compare(colon + 2, std::string(row.error).size(), row.error), 0)
            << row.text << " -> " << error;
    }
}

// The window in front reaches the driver through the control center's 200 ms poll: the step itself
// sends nothing, the next poll sends the window's switches once.
TEST(ScenarioSteps, ForegroundReachesTheDriverAtTheNextPoll) {
    // The 300 ms wait spans at least one 200 ms poll, so the switches of the window in front are
    // already sent when the first Continue returns.
    auto parsed = ParseScenario("pad 0x70\npower-on\nwait 300ms\n", "fg.zsc");
    ASSERT_TRUE(parsed.ok()) << parsed.errors.front();
    sim::scenario::RunOptions options;
    // ZYR_FACTORY_REG is a path supplied by the build; the runner is given it as the factory
    // registry file.
    options.factoryFile = ZYR_FACTORY_REG;
    sim::scenario::Runner runner(parsed.scenario, options);
    ASSERT_TRUE(runner.Continue()) << runner.Error();
    // Every request the driver got, as long as the channel's record holds them all.
    const auto selects = [&runner] {
        const std::vector<host::DeviceCall> calls = runner.DeviceCalls();
        // This check fails once the record has reached its limit, since a count taken from a full
        // record may be incomplete.
        EXPECT_LT(calls.size(), host::HostDeviceChannel::kCallRecordLimit);
        std::size_t n = 0;
        for (const host::DeviceCall& call : calls) {
            // Only IoControl calls whose first input byte is the gesture-select command are
            // counted; calls with empty input are skipped, so input[0] is never read from an empty
            // vector.
            n += call.kind == host::DeviceCall::Kind::IoControl && !call.input.empty() &&
                         call.input[0] == zyr::CmdAPGestureSelect
                     ? 1
                     : 0;
        }
        return n;
    };
    const std::size_t atStart = selects();
    EXPECT_GE(atStart, 1u); // the first poll sent the switches of the window in front
    const auto append = [&parsed](const std::string& line) {
        // The throwaway scenario repeats the same prefix so that the step parses as it would after
        // power-on; only its last step is kept.
        const auto more = ParseScenario("pad 0x70\npower-on\n" + line + "\n", "fg.zsc");
        ASSERT_TRUE(more.ok()) << more.errors.front();
        // push_back reports failure through its result, hence the assert; the runner sees the
        // appended step on its next Continue.
        ASSERT_TRUE(parsed.scenario.steps.push_back(more.scenario.steps.back()));
    };
    append("foreground PhotoViewerWnd Holiday.jpg - Photo Viewer");
    // The foreground step sends nothing on its own, so the count stays where it was.
    ASSERT_TRUE(runner.Continue()) << runner.Error();
    EXPECT_EQ(selects(), atStart);
    append("wait 200ms");
    // 200 ms covers the next poll, which sends the new window's switches exactly once.
    ASSERT_TRUE(runner.Continue()) << runner.Error();
    EXPECT_EQ(selects(), atStart + 1);
    append("wait 1s");
    // One second spans several more polls, but the window in front has not changed, so none of
    // them sends again.
    ASSERT_TRUE(runner.Continue()) << runner.Error();
    EXPECT_EQ(selects(), atStart + 1); // the same window: nothing new
}

} // namespace
