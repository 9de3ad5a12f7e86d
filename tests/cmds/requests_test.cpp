// Requests the exports build: every byte of the command buffer, the results read back, and the
// failure paths (no control device, a refused request).
#include "tests/cmds/cmds_fixture.h"

#include <functional>

namespace cmds_test {
namespace {

// One row of the export table that three tests share. call wraps the export with fixed arguments.
// command and subCode are the two header bytes the fake driver must see, and payload is the exact
// byte list after them. An empty payload means the request carries no argument bytes at all.
struct SimpleExport {
    const char* name;
    // A std::function lets rows with different argument lists share one type; each returns the
    // export's int32 result unchanged.
    std::function<std::int32_t()> call;
    std::uint8_t command;
    std::uint8_t subCode;
    Bytes payload;
};

std::vector<SimpleExport> SimpleExports() {
    // The rows pin down how arguments travel. DisableWhenType(77) sends no payload.
    // ABS_ModeSetting(2, 9) puts 2 into the sub-code with nothing after it. SwapButton(0x1FF)
    // keeps only 0xFF, and NotifyEnable(2) sends 0 just as 0 does. GetUIDisplay with a null output
    // still sends its request. The rows for commands 14 and 15 return a reply byte rather than 1,
    // and every user of this table must allow for that.
    return {
        {"CreateZYRGestureEventToKernel", [] { return CreateZYRGestureEventToKernel(); }, 0, 0, {}},
        {"CreateZYRScrollEventToKernel", [] { return CreateZYRScrollEventToKernel(); }, 1, 0, {}},
        {"CreateZYRSolvaneEventToKernel", [] { return CreateZYRSolvaneEventToKernel(); }, 2, 0, {}},
        {"GetKBCData", [] { return GetKBCData(); }, 3, 5, {}},
        {"GetUIDisplay", [] { return GetUIDisplay(nullptr); }, 3, 4, {}},
        {"DisableWhenType", [] { return DisableWhenType(77); }, 8, 0, {}},
        {"SwapButton(1)", [] { return SwapButton(1); }, 9, 0, {1}},
        {"SwapButton(0x1FF) sends the low byte", [] { return SwapButton(0x1FF); }, 9, 0, {0xFF}},
        {"NotifyEnable(1)", [] { return NotifyEnable(1); }, 10, 0, {1}},
        {"NotifyEnable(0)", [] { return NotifyEnable(0); }, 10, 0, {0}},
        {"NotifyEnable(2) disables", [] { return NotifyEnable(2); }, 10, 0, {0}},
        {"DisableWhenUSBMouse(1)", [] { return DisableWhenUSBMouse(1); }, 11, 0, {1}},
        {"SmartMotionSlowDown(1)", [] { return SmartMotionSlowDown(1); }, 12, 0, {1}},
        {"LightSetting(0, 1)", [] { return LightSetting(0, 1); }, 14, 0, {0, 1}},
        {"LightSetting(2, 0)", [] { return LightSetting(2, 0); }, 14, 0, {2, 0}},
        {"ABS_ModeSetting(2)", [] { return ABS_ModeSetting(2, 9); }, 15, 2, {}},
    };
}

TEST_F(CmdsTest, OpensTheControlDeviceAsAnExistingFileWithoutSharing) {
    // DispatchCreate returns 1 once the control device is open. The fake driver logs one entry per
    // open attempt, so a single entry shows there was no retry and no second open.
    EXPECT_EQ(DispatchCreate(), 1);
    ASSERT_EQ(driver.openedPaths.size(), 1u);
    EXPECT_EQ(driver.openedPaths[0], "\\\\.\\ZYR");
    // These are CreateFile arguments. 0xC0000000 is GENERIC_READ | GENERIC_WRITE, share mode 0
    // lets no other handle open the device, and disposition 3 is OPEN_EXISTING, so a device that
    // is not there makes the open fail instead of creating a file.
    EXPECT_EQ(driver.openAccess[0], 0xC0000000u);
    EXPECT_EQ(driver.openShare[0], 0u);
    EXPECT_EQ(driver.openDisposition[0], 3u);
    EXPECT_EQ(driver.openFlags[0], 0u);
}

TEST_F(CmdsTest, EveryExportBuildsItsRequestByteByByte) {
    ASSERT_EQ(DispatchCreate(), 1);
    for (const SimpleExport& e : SimpleExports()) {
        SCOPED_TRACE(e.name);
        // Cleared for each row, so requests[0] is this row's request and the size check proves
        // that each export sends exactly one.
        driver.requests.clear();
        // For example, LightSetting(0, 1) is expected to return 0 and NotifyEnable(1) to return 1
        // against the same default reply.
        EXPECT_EQ(e.call(), e.command == 14 || e.command == 15 ? 0 : 1); // R[0] is 0 in an empty reply
        ASSERT_EQ(driver.requests.size(), 1u);
        // ExpectRequest is the fixture's byte check of the command, the sub-code and the payload
        // against the row.
        ExpectRequest(driver.requests[0], e.command, e.subCode, e.payload);
    }
}

TEST_F(CmdsTest, WithoutTheControlDeviceEveryDriverExportFailsAndSendsNothing) {
    // Set before DispatchCreate so that the open itself fails; every export after that must return
    // 0 without writing any request.
    driver.present = false;
    EXPECT_EQ(DispatchCreate(), 0);
    for (const SimpleExport& e : SimpleExports()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.call(), 0);
    }
    // Exports that are not in the table but also go through the device follow the same rule.
    EXPECT_EQ(SuspendEnableKernelData(), 0);
    EXPECT_EQ(GetDebugData(), 0);
    EXPECT_EQ(APGestureSelect(desktop.OpenForeground("Notepad", "notes")), 0);
    // Checked after all the calls, so a single stray request from any export fails the test.
    EXPECT_TRUE(driver.requests.empty());
    // The registry side still works without a driver.
    EXPECT_EQ(WriteMainRegistry(), 1);
    // The registry side returns 1 with no device and with null output pointers, yet it must not
    // create the DeviceMsg key under the user's root.
    EXPECT_EQ(UpdateRegistry(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_FALSE(registry.KeyExists(kUser + "\\DeviceMsg"));
}

TEST_F(CmdsTest, BeforeDispatchCreateNothingIsSent) {
    // Without DispatchCreate there is no device handle, so the exports return 0 instead of sending
    // anything.
    EXPECT_EQ(NotifyEnable(1), 0);
    EXPECT_EQ(CreateZYRGestureEventToKernel(), 0);
    EXPECT_TRUE(driver.requests.empty());
}

TEST_F(CmdsTest, ARefusedRequestFailsItsExport) {
    ASSERT_EQ(DispatchCreate(), 1);
    for (const SimpleExport& e : SimpleExports()) {
        SCOPED_TRACE(e.name);
        // Replaced on each row, not added to, so exactly one command is refused at a time; each
        // export must report that refusal as 0.
        driver.failing = {e.command};
        EXPECT_EQ(e.call(), 0);
    }
}

TEST_F(CmdsTest, LightAndAbsModeReturnTheFirstResultByte) {
    ASSERT_EQ(DispatchCreate(), 1);
    // The reply hooks are keyed by command number and run on the buffer that the export sends.
    // SetResultByte(b, 0, …) fills the first result byte, which these two exports return.
    driver.replies[14] = [](zyr::CommandBuffer& b) { zyr::SetResultByte(b, 0, 1); };
    driver.replies[15] = [](zyr::CommandBuffer& b) { zyr::SetResultByte(b, 0, 0x47); };
    EXPECT_EQ(LightSetting(1, 0), 1);
    // 0x47 shows that the whole byte is passed through, not reduced to 0 or 1.
    EXPECT_EQ(ABS_ModeSetting(1, 0), 0x47);
}

TEST_F(CmdsTest, DeviceReportFillsMainSettingsSlots) {
    ASSERT_EQ(DispatchCreate(), 1);
    // Fills buffer offsets 2 to 27 with 0x10 upward, so offset k holds 0x10 + (k - 2). For
    // example, offset 8 holds 0x16 and offset 12 holds 0x1A.
    driver.replies[3] = [](zyr::CommandBuffer& b) {
        for (std::uint32_t i = 0; i < 26; ++i) {
            zyr::WriteByte(b, 2 + i, static_cast<std::uint8_t>(0x10 + i));
        }
        // Must come after the loop. The 32-bit port at offsets 4..7 overwrites the loop's bytes
        // there, so DevicePort reads 1 while offsets 2 and 3 keep 0x10 and 0x11.
        zyr::WriteU32(b, 4, 1);
    };
    ASSERT_EQ(GetKBCData(), 1);
    zyrcmds::MainSettings m;
    // GetKBCData stores the report inside the library, and UpdateRegistry copies the stored report
    // into m. The two calls are needed in that order.
    UpdateRegistry(&m, nullptr, nullptr, nullptr);
    EXPECT_EQ(m.KBCSupportMode, 0x10);
    EXPECT_EQ(m.KBCMode, 0x11);
    EXPECT_EQ(m.DevicePort, 1);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(m.MasterDeviceType[p], 0x16 + p);  // offsets 8..11
        EXPECT_EQ(m.MasterIsConnected[p], 0x1A + p); // 12..15
        EXPECT_EQ(m.RockSwitch[p], 0x1E + p);        // 16..19
        EXPECT_EQ(m.SlaveDeviceType[p], 0x22 + p);   // 20..23
        EXPECT_EQ(m.SlaveIsConnected[p], 0x26 + p);  // 24..27
    }
}

TEST_F(CmdsTest, NoTouchpadReportsPortMinusOne) {
    StartUp(-1, 0);
    zyrcmds::MainSettings m;
    UpdateRegistry(&m, nullptr, nullptr, nullptr);
    // The port is kept signed in the struct and written to the registry as a DWORD, where -1 in
    // two's complement is 0xFFFFFFFF.
    EXPECT_EQ(m.DevicePort, -1);
    EXPECT_EQ(Dword(kUser + "\\DeviceType", "DevicePort"), 0xFFFFFFFFu);
}

TEST_F(CmdsTest, DisplayFlagsFollowTheDriverAndStayStaleOnFailure) {
    ASSERT_EQ(DispatchCreate(), 1);
    driver.replies[3] = [](zyr::CommandBuffer& b) {
        // Result bytes 0, 3, 6, …, 18 are 1 and the rest are 0, a pattern that makes any shifted
        // or misread index visible.
        for (std::uint8_t i = 0; i < 20; ++i) {
            zyr::SetResultByte(b, i, static_cast<std::uint8_t>(i % 3 == 0));
        }
        // A length of 20 is what makes the library accept the flags. The next reply differs only
        // in its length of 19 and a 1 at index 1.
        zyr::SetResultLength(b, 20);
    };
    zyrcmds::DisplayFlags flags;
    ASSERT_EQ(GetUIDisplay(&flags), 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(flags.Flags[i], i % 3 == 0 ? 1 : 0) << i;
    }
    // A short reply leaves the library's flags alone.
    driver.replies[3] = [](zyr::CommandBuffer& b) {
        zyr::SetResultByte(b, 1, 1);
        zyr::SetResultLength(b, 19);
    };
    zyrcmds::DisplayFlags second;
    // Still 1, because a short reply is a successful request whose flags are ignored. Flags[1]
    // stays 0 from the first reply rather than taking the 1 sent now.
    EXPECT_EQ(GetUIDisplay(&second), 1);
    EXPECT_EQ(second.Flags[1], 0);
    // A failed request copies the stale flags.
    driver.failing = {3};
    zyrcmds::DisplayFlags third;
    third.Flags[0] = 9;
    // The failed request returns 0 but still overwrites the caller's 9 with the stored value of
    // flag 0, which is 1 from the first reply.
    EXPECT_EQ(GetUIDisplay(&third), 0);
    EXPECT_EQ(third.Flags[0], 1);
    // UpdateRegistry writes them under their display names.
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    // Each display name reads one stored flag. Flag 9 is a multiple of 3 and so is 1; flag 19 is
    // not, and so is 0.
    EXPECT_EQ(Dword(kUser + "\\SolvaneDisplay", "Button_Display"), 1u);
    EXPECT_EQ(Dword(kUser + "\\SolvaneDisplay", "Tap_Display"), 0u);
    EXPECT_EQ(Dword(kUser + "\\SolvaneDisplay", "FastKey_Display"), 1u);  // flag 9
    EXPECT_EQ(Dword(kUser + "\\SolvaneDisplay", "SwipeTwo_Display"), 0u); // flag 19
}

TEST_F(CmdsTest, UnloadClosesTheHandleAndASecondOpenReplacesTheFirst) {
    ASSERT_EQ(DispatchCreate(), 1);
    // The second open closes the first handle before replacing it, leaving one open handle and one
    // close.
    ASSERT_EQ(DispatchCreate(), 1);
    EXPECT_EQ(driver.OpenHandles(), 1);
    EXPECT_EQ(driver.closes, 1);
    // UnloadLibrary closes the remaining handle, which brings the closes to 2 and the open handles
    // to 0.
    zyrcmds::UnloadLibrary();
    EXPECT_EQ(driver.OpenHandles(), 0);
    EXPECT_EQ(driver.closes, 2);
}

// ---- The settings download ----

TEST_F(CmdsTest, SettingsDownloadSendsFourRequestsFromTheUsersPadKey) {
    // StartUp's first argument goes with the Master_0 key used here; the suspend test pairs 1 with
    // Master_1.
    StartUp(0, 0x50);
    const std::string pad = kUser + "\\DeviceType\\Master_0";
    SetDword(pad, "Button_Left", 5); // an action: the driver gets 7
    SetDword(pad, "Button_Middle", 2);
    SetDword(pad, "Tap_Two_Finger", 0x101); // low byte 1 would be a button, but the value is an action
    SetDword(pad, "SC_STV", 0x1234);        // only the low byte travels
    SetDword(pad, "Palm_Slider", 4);
    SetDword(pad, "STV_Slider", 5);
    // Mag_Enable lives under MainOption, not under the pad key, but it still lands in the pad
    // block.
    SetDword(kUser + "\\MainOption", "Mag_Enable", 1);
    SetDword(kUser + "\\DeviceType", "Port2_MasterEnable", 1);
    SetDword(kUser + "\\DeviceType", "Port3_SlaveEnable", 1);
    // Cleared after the set-up, so only the download started by UpdateRegistry below is counted.
    driver.requests.clear();

    zyrcmds::PadSettings out;
    ASSERT_EQ(UpdateRegistry(nullptr, &out, nullptr, nullptr), 1);
    // The output struct and the registry keep the user's 5; only the byte sent to the driver is
    // translated.
    EXPECT_EQ(out.Button_Left, 5);
    EXPECT_EQ(Dword(pad, "Button_Left"), 5u);

    ASSERT_EQ(driver.requests.size(), 4u);
    // Byte n of commands 4 and 5 follows port n. Port2_MasterEnable shows as byte 2 of command 4,
    // and Port3_SlaveEnable as byte 3 of command 5.
    ExpectRequest(driver.requests[0], 4, 0, {1, 0, 1, 0});
    ExpectRequest(driver.requests[1], 5, 0, {1, 0, 0, 1});
    // Command 7 comes after the pad block and is all zero with these settings.
    ExpectRequest(driver.requests[3], 7, 0, {0, 0, 0, 0});

    // Factory values with the overrides above, in block order.
    const Bytes block = {
        1,             // Button_Enable
        7,             // Button_Left 5 -> 7
        2,             // Button_Middle
        1,             // Button_Right
        1,             // Tap_Enable
        0,             // always 0
        7,             // Tap_Two_Finger 0x101 -> 7
        2,             // Tap_Three_Finger
        1,             // RS_Enable
        1,    1,       // SC_V_Enable, SC_H_Enable
        0,             // SC_AutoScroll_Enable
        0x34,          // SC_STV low byte
        1,    2,       // SF_Zoom_Enable, SF_Zoom_STV
        0,    2,       // SF_Rotation_Enable, SF_Rotation_STV
        1,    1, 2,    // Drag_Enable, Drag_Radio, Drag_Radio2_Slider
        1,             // PageUpDown_Enable
        1,    1, 1, 1, // ThreeFingerMove Up, Down, Left, Right
        0,    2,       // Cover_Enable, Cover_STV
        4,    5,       // Palm_Slider, STV_Slider
        1,    1, 4,    // SM_Enable, SM_Radio, SM_Radio2_Slider
        0,             // SL_Enable
        1,    1, 0,    // EGS_V_Enable, EGS_H_Enable, EGS_AutoScroll_Enable
        2,    2, 2,    // EGS_V_Area, EGS_H_Area, EGS_Speed
        1,             // Mag_Enable from the main options
        0,             // Light_Enable
    };
    // Checks the hand-written list itself, so a missing or extra entry shows up as a size error
    // rather than as a shifted comparison.
    ASSERT_EQ(block.size(), 41u);
    ExpectRequest(driver.requests[2], 6, 0, block);
}

TEST_F(CmdsTest, AFailedSettingsRequestDoesNotStopTheOthers) {
    StartUp(0, 0x50);
    driver.requests.clear();
    // Only command 5, the second of the four, is refused. SuspendEnableKernelData returns 0 for
    // it, but the two requests after it are still sent, and the last one is command 7.
    driver.failing = {5};
    EXPECT_EQ(SuspendEnableKernelData(), 0);
    ASSERT_EQ(driver.requests.size(), 4u);
    EXPECT_EQ(driver.requests[3].Command(), 7);
}

TEST_F(CmdsTest, SuspendSendsSafeSettingsAndUpdateRegistryRestoresTheUsers) {
    StartUp(1, 0x50);
    const std::string pad = kUser + "\\DeviceType\\Master_1";
    // The overrides turn off buttons, taps and both port 1 enables, so the safe set has user
    // values to replace.
    SetDword(pad, "Button_Enable", 0);
    SetDword(pad, "Button_Left", 1);
    SetDword(pad, "Button_Middle", 1);
    SetDword(pad, "Button_Right", 0);
    SetDword(pad, "Tap_Enable", 0);
    SetDword(pad, "Tap_Two_Finger", 0);
    SetDword(pad, "Tap_Three_Finger", 0);
    SetDword(kUser + "\\DeviceType", "Port1_MasterEnable", 0);
    SetDword(kUser + "\\DeviceType", "Port1_SlaveEnable", 0);
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    // The command 6 block sent for the user's settings. It is kept to compare with the block that
    // UpdateRegistry restores after the suspend.
    const Bytes userBlock = Payload(driver.Of(6).back());

    driver.requests.clear();
    ASSERT_EQ(SuspendEnableKernelData(), 1);
    ASSERT_EQ(driver.requests.size(), 4u);
    // Byte 1, for port 1, is 1 in both port requests, although the user cleared both port 1
    // enables.
    EXPECT_EQ(Payload(driver.requests[0]), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(Payload(driver.requests[1]), (Bytes{0, 1, 0, 0}));
    const Bytes safe = Payload(driver.requests[2]);
    EXPECT_EQ(safe[zyr::Pad_Button_Enable], 1);
    EXPECT_EQ(safe[zyr::Pad_Button_Left], 0);
    EXPECT_EQ(safe[zyr::Pad_Button_Middle], 1); // keeps its value
    EXPECT_EQ(safe[zyr::Pad_Button_Right], 1);
    EXPECT_EQ(safe[zyr::Pad_Tap_Enable], 1);
    EXPECT_EQ(safe[zyr::Pad_Tap_Two_Finger], 0); // keeps its value
    EXPECT_EQ(safe[zyr::Pad_Tap_Three_Finger], 1);
    EXPECT_EQ(Payload(driver.requests[3]), (Bytes{1, 0, 0, 1}));
    // The safe set is only sent to the driver; nothing is written back to the registry.
    EXPECT_EQ(Dword(pad, "Button_Enable"), 0u) << "the registry keeps the user's values";

    driver.requests.clear();
    UpdateRegistry(nullptr, nullptr, nullptr, nullptr);
    // The port request returns to the user's values, all zero here, and the pad block matches the
    // one saved before the suspend, byte for byte.
    EXPECT_EQ(Payload(driver.Of(4).back()), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Payload(driver.Of(6).back()), userBlock);
    // The second device's record is not refilled from the registry: it keeps the safe values.
    EXPECT_EQ(Payload(driver.Of(7).back()), (Bytes{1, 0, 0, 1}));
}

TEST_F(CmdsTest, EventGroupHandOverSendsOneRequestPerGroup) {
    ASSERT_EQ(DispatchCreate(), 1);
    // Only command 1, the scroll group, is refused. The calls are independent, so the hand-over
    // after it still runs.
    driver.failing = {1};
    EXPECT_EQ(CreateZYRGestureEventToKernel(), 1);
    EXPECT_EQ(CreateZYRScrollEventToKernel(), 0);
    EXPECT_EQ(CreateZYRSolvaneEventToKernel(), 1);
    // Three requests in call order, including the refused one: the refusal is reported after the
    // request has been sent.
    ASSERT_EQ(driver.requests.size(), 3u);
    EXPECT_EQ(driver.requests[0].Command(), 0);
    EXPECT_EQ(driver.requests[1].Command(), 1);
    EXPECT_EQ(driver.requests[2].Command(), 2);
}

} // namespace
} // namespace cmds_test
