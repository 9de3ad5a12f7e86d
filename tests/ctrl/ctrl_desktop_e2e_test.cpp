// The control center's desktop side end to end on the simulated notebook: the tray icon a USB mouse
// and the hot-key leave, suspend and resume with the pad in use, and the menus the scenario's user
// opens, as the timeline shows them.
#include "platform/kernel/km_sim.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct DesktopRun {
    bool ok = false;
    std::string error;
    Lines tray;    // "tray" entries
    Lines menus;   // "menu" entries
    Lines boxes;   // "msgbox" entries
    Lines actions; // "action" entries
};

DesktopRun RunDesktop(const std::string& text) {
    km::ResetMachine();
    DesktopRun run;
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
        if (entry.kind == "tray") {
            run.tray.push_back(entry.text);
        } else if (entry.kind == "menu") {
            run.menus.push_back(entry.text);
        } else if (entry.kind == "msgbox") {
            run.boxes.push_back(entry.text);
        } else if (entry.kind == "action") {
            run.actions.push_back(entry.text);
        }
    }
    return run;
}

TEST(DesktopEndToEnd, AUsbMouseSwitchesThePadOffAndTheTrayToTheDisabledIcon) {
    const DesktopRun run = RunDesktop(R"(pad 0x50
power-on
wait 300ms
registry set HKEY_CURRENT_USER\Software\Morvanta\MainOption DisableWhenDetectUSBMouse 1
registry reload
usb-mouse add HID\VID_0000&PID_0001\7&1d5e9a&0&0000
wait 300ms
touch 600,400 width=1
wait 60ms
lift
wait 300ms
expect no report buttons=L-down
usb-mouse remove HID\VID_0000&PID_0001\7&1d5e9a&0&0000
wait 300ms
)");
    ASSERT_TRUE(run.ok) << run.error;
    const auto disabled = std::find(run.tray.begin(), run.tray.end(), "icon 227");
    ASSERT_NE(disabled, run.tray.end());
    // The touch while the mouse is attached does not change the icon; removing the mouse brings the
    // plain pad back.
    ASSERT_NE(disabled + 1, run.tray.end());
    EXPECT_EQ(*(disabled + 1), "icon 230");
    EXPECT_EQ(run.tray.back(), "icon 230");
}

TEST(DesktopEndToEnd, SuspendAndResumeWithThePadInUse) {
    const DesktopRun run = RunDesktop(R"(pad 0x50
power-on
wait 300ms
touch 600,400 width=1
wait 40ms
move 800,400 over 200ms
sleep
wait 2s
expect value HKEY_CURRENT_USER\Software\Morvanta\DeviceType GetTempMainData 0
wake
lift
wait 300ms
tap
wait 300ms
expect event ZYRGesture_One_Tap count=1
expect report buttons=L-down count=1
)");
    ASSERT_TRUE(run.ok) << run.error;
    // The icon showed a touch before the suspend and the plain pad after it.
    EXPECT_NE(std::find(run.tray.begin(), run.tray.end(), "icon 236"), run.tray.end());
    EXPECT_EQ(run.tray.back(), "icon 230");
}

TEST(DesktopEndToEnd, MenusComeInTheUserLanguageAndFailedStartsAreReported) {
    const DesktopRun run = RunDesktop(R"(pad 0x50
ui-language 3082
power-on
wait 300ms
tray right-click dismiss
tray double-click
)");
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.menus.size(), 1u);
    EXPECT_NE(run.menus[0].find("menu 169 "), std::string::npos) << run.menus[0];
    EXPECT_NE(run.menus[0].find("[Configuración de Mis programas] [Propiedad de Solvane] dismissed"),
              std::string::npos)
        << run.menus[0];
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0], "\"Open Failed!\" / \"ERR\" type 48");
}

TEST(DesktopEndToEnd, BadDesktopCommandsAreRefusedWithTheirLine) {
    const char* const bad[] = {
        "pad 0x50\npower-on\ntray wiggle\n", "pad 0x50\npower-on\ntray click property\n",
        "pad 0x50\npower-on\nhot-key maybe\n", "pad 0x50\nui-language 70000\n", "pad 0x50\ntray click\n"};
    for (const char* text : bad) {
        const sim::scenario::ParseResult parsed = sim::scenario::ParseScenario(text, "bad.zsc");
        EXPECT_FALSE(parsed.ok()) << text;
    }
}

} // namespace
