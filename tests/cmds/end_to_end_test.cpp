// The library against the real driver on a simulated notebook: "\\.\ZYR" opened through the host
// device channel, settings landing in the driver's settings block, event groups handed over, device
// information and the controller log read back.
#include "ZYRCmds/cmds_platform.h"
#include "ZYRCmds/zyr_cmds.h"
#include "driver/device_context.h"
#include "driver/events.h"
#include "platform/host/host_desktop.h"
#include "platform/host/host_device_channel.h"
#include "platform/host/host_registry.h"
#include "platform/kernel/km_sim.h"
#include "shared/command_buffer.h"
#include "shared/event_names.h"
#include "sim/notebook/notebook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kFactoryFile = std::string(ZYR_SOURCE_DIR) + "/data/factory.reg";
const std::string kUser = "HKEY_CURRENT_USER\\Software\\Morvanta";

std::wstring UserEventName(zyr::EventGroup group, std::uint32_t n) {
    char name[128];
    zyr::BuildUserEventName(group, n, name, sizeof(name));
    return std::wstring(name, name + std::strlen(name));
}

class EndToEnd : public ::testing::Test {
protected:
    void PowerOn(std::uint8_t model) {
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        notebook = std::make_unique<sim::Notebook>(config);
        notebook->PowerOn();
        ASSERT_NE(Context(), nullptr);
        host::RegTextError error;
        ASSERT_TRUE(registry.ImportFile(kFactoryFile, &error)) << error.ToString();
        zyrcmds::Platform platform;
        platform.Registry = &registry;
        platform.Device = &channel;
        platform.Windows = &desktop;
        zyrcmds::LoadLibraryOn(platform);
    }

    void TearDown() override {
        zyrcmds::UnloadLibrary();
        notebook.reset();
        km::ResetMachine();
    }

    DeviceContext* Context() {
        PDEVICE_OBJECT filter = notebook->FilterDevice();
        return filter == nullptr ? nullptr : static_cast<DeviceContext*>(filter->DeviceExtension);
    }

    // The control center's start-up: open, events, device report, seeding, download, enable.
    void StartUp() {
        ASSERT_EQ(DispatchCreate(), 1);
        ASSERT_EQ(GetKBCData(), 1);
        zyrcmds::DisplayFlags flags;
        ASSERT_EQ(GetUIDisplay(&flags), 1);
        ASSERT_EQ(WriteMainRegistry(), 1);
        ASSERT_EQ(SetOsVersion(3), 1);
        ASSERT_EQ(UpdateRegistry(&main, &pad, nullptr, nullptr), 1);
        ASSERT_EQ(NotifyEnable(1), 1);
    }

    std::unique_ptr<sim::Notebook> notebook;
    host::HostRegistry registry;
    host::HostDeviceChannel channel;
    host::HostDesktop desktop;
    zyrcmds::MainSettings main;
    zyrcmds::PadSettings pad;
};

TEST_F(EndToEnd, SettingsReachTheDriversSettingsBlock) {
    PowerOn(0x70);
    StartUp();
    DeviceContext* c = Context();
    EXPECT_EQ(main.DevicePort, static_cast<std::int32_t>(c->ActivePort));
    EXPECT_EQ(main.MasterDeviceType[c->ActivePort], 0x70);

    // Port switches: only the reported port is on.
    for (ULONG p = 0; p < 4; ++p) {
        EXPECT_EQ(c->SettingsBlock[p], p == c->ActivePort ? 1 : 0) << p;
        EXPECT_EQ(c->SettingsBlock[4 + p], p == c->ActivePort ? 1 : 0) << p;
    }
    // The pad block: factory values with the 0x7x overrides, and the magnifier forced on.
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Button_Enable], 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Button_Middle], 2);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_ThreeFingerMoveUp], 0);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_SF_Rotation_Enable], 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Palm_Slider], 2);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_STV_Slider], 3);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_EGS_Speed], 2);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Mag_Enable], 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Light_Enable], 1);
    EXPECT_EQ(c->GestureEventsEnabled, 1);

    // A user's action value reaches the driver as 7.
    const std::string padKey = kUser + "\\DeviceType\\Master_" + std::to_string(c->ActivePort);
    registry.ImportText("Windows Registry Editor Version 5.00\r\n\r\n[" + padKey +
                            "]\r\n\"Button_Left\"=dword:00000005\r\n",
                        nullptr);
    ASSERT_EQ(UpdateRegistry(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Button_Left], 7);

    // Suspend puts safe values in; the next refresh brings the user's back.
    ASSERT_EQ(SuspendEnableKernelData(), 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Button_Left], 0);
    EXPECT_EQ(c->SettingsBlock[49], 1);
    ASSERT_EQ(UpdateRegistry(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(c->SettingsBlock[8 + zyr::Pad_Button_Left], 7);

    // Switches.
    ASSERT_EQ(SwapButton(1), 1);
    EXPECT_EQ(c->SwapButtons, 1);
    ASSERT_EQ(SmartMotionSlowDown(1), 1);
    EXPECT_EQ(c->SettingsBlock[96], 1);
    ASSERT_EQ(NotifyEnable(2), 1);
    EXPECT_EQ(c->GestureEventsEnabled, 0);
    // The light command reports that initialisation completed.
    EXPECT_EQ(LightSetting(1, 0), 1);
}

TEST_F(EndToEnd, EventGroupsOpenOnTheUsersEventsAndTheDriverSetsThem) {
    PowerOn(0x50);
    ASSERT_EQ(DispatchCreate(), 1);
    // The control center creates its events first (auto-reset, as its workers wait on them).
    std::vector<std::uintptr_t> gesture;
    for (std::uint32_t n = 1; n <= zyr::kGestureEventTotal; ++n) {
        gesture.push_back(km::UserCreateEvent(UserEventName(zyr::EventGroup::Gesture, n), false, false));
        ASSERT_NE(gesture.back(), 0u);
    }
    ASSERT_EQ(CreateZYRGestureEventToKernel(), 1);
    ASSERT_EQ(CreateZYRScrollEventToKernel(), 1);
    ASSERT_EQ(CreateZYRSolvaneEventToKernel(), 1);
    const km::NamedEventState zoom = km::QueryNamedEvent(UserEventName(zyr::EventGroup::Gesture, 14));
    EXPECT_EQ(zoom.kernelHandles, 1);
    EXPECT_EQ(zoom.userHandles, 1);
    EXPECT_EQ(km::QueryNamedEvent(UserEventName(zyr::EventGroup::Scroll, 62)).kernelHandles, 1);

    ASSERT_EQ(GetKBCData(), 1);
    ASSERT_EQ(WriteMainRegistry(), 1);
    ASSERT_EQ(UpdateRegistry(nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(NotifyEnable(1), 1);
    EXPECT_EQ(SignalGestureEvent(Context(), zyr::ZYRGesture_Zoom_In), STATUS_SUCCESS);
    EXPECT_TRUE(km::UserTryWaitEvent(gesture[13]));
    EXPECT_FALSE(km::UserEventSignaled(gesture[14]));

    // With events switched off the driver sets nothing.
    ASSERT_EQ(NotifyEnable(0), 1);
    SignalGestureEvent(Context(), zyr::ZYRGesture_Zoom_In);
    EXPECT_FALSE(km::UserEventSignaled(gesture[13]));
    for (std::uintptr_t h : gesture) {
        km::UserCloseEvent(h);
    }
}

// An event the driver cannot open makes the hand-over export fail; the rest of the group is open.
TEST_F(EndToEnd, AHandOverWithAnEventTheDriverCannotOpenFails) {
    PowerOn(0x50);
    ASSERT_EQ(DispatchCreate(), 1);
    km::FailKernelEventOpens(UserEventName(zyr::EventGroup::Scroll, zyr::ZYRScroll_Finish_Edge));
    EXPECT_EQ(CreateZYRScrollEventToKernel(), 0);
    EXPECT_EQ(CreateZYRGestureEventToKernel(), 1);
    EXPECT_EQ(km::QueryNamedEvent(UserEventName(zyr::EventGroup::Scroll, 1)).kernelHandles, 1);
    EXPECT_EQ(
        km::QueryNamedEvent(UserEventName(zyr::EventGroup::Scroll, zyr::ZYRScroll_Finish_Edge)).kernelHandles,
        0);
}

TEST_F(EndToEnd, DeviceInformationAndTheControllerLogComeBack) {
    PowerOn(0x61);
    StartUp();
    DeviceContext* c = Context();
    zyrcmds::DisplayFlags flags;
    ASSERT_EQ(GetUIDisplay(&flags), 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(flags.Flags[i], c->SettingsBlock[53 + i]) << i;
    }
    EXPECT_EQ(ABS_ModeSetting(1, 0), c->Ports[c->ActivePort].CapabilityFlags);

    ASSERT_EQ(GetDebugData(), 1);
    const std::string msg = kUser + "\\DeviceMsg";
    auto length = registry.ReadValue(msg, "DebugLength");
    ASSERT_TRUE(length);
    std::uint32_t count = 0;
    std::memcpy(&count, length->data.data(), 4);
    EXPECT_EQ(count, c->CommandLogCount);
    ASSERT_GT(count, 0u);
    auto first = registry.ReadValue(msg, "0");
    ASSERT_TRUE(first);
    EXPECT_GE(first->data.size(), 12u);
    EXPECT_TRUE(registry.ReadValue(msg, "DebugDataSaveComplete"));

    // Per-application switches land in the driver.
    const ports::WindowHandle viewer = desktop.OpenForeground("PhotoViewerWnd", "holiday.jpg");
    ASSERT_EQ(APGestureSelect(viewer), 1);
    const UCHAR expected[5] = {0, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(c->AppGestureSwitches, expected, 5), 0);

    // Every request went through the one control code with the whole buffer coming back.
    for (const host::DeviceCall& call : channel.Calls()) {
        if (call.kind == host::DeviceCall::Kind::IoControl) {
            EXPECT_EQ(call.ioControlCode, zyr::kCommandIoControlCode);
            EXPECT_TRUE(call.succeeded);
            EXPECT_EQ(call.output.size(), zyr::kCommandBufferSize);
        }
    }
    zyrcmds::UnloadLibrary();
    EXPECT_EQ(channel.OpenHandleCount(), 0u);
    EXPECT_EQ(channel.Calls().back().kind, host::DeviceCall::Kind::Close);
}

TEST_F(EndToEnd, NoTouchpadPlainMouse) {
    sim::NotebookConfig config;
    config.plainMouse = true;
    notebook = std::make_unique<sim::Notebook>(config);
    notebook->PowerOn();
    host::RegTextError error;
    ASSERT_TRUE(registry.ImportFile(kFactoryFile, &error));
    zyrcmds::Platform platform;
    platform.Registry = &registry;
    platform.Device = &channel;
    platform.Windows = &desktop;
    zyrcmds::LoadLibraryOn(platform);
    StartUp();
    // No touchpad identified: the port reads as -1, no pad key is chosen and the pad values read as 0.
    EXPECT_EQ(main.DevicePort, -1);
    EXPECT_EQ(main.MasterDeviceType[0], Context()->Ports[0].ModelCode);
    EXPECT_EQ(pad.Button_Enable, 0);
    EXPECT_EQ(Context()->SettingsBlock[8 + zyr::Pad_Button_Enable], 0);
    EXPECT_TRUE(registry.SubKeyNames(kUser + "\\DeviceType").empty());
    // No port was switched on, yet the mouse keeps moving the pointer.
    for (ULONG p = 0; p < 4; ++p) {
        EXPECT_EQ(Context()->SettingsBlock[p], 0) << p;
    }
    auto motionAfter = [this](int dx) {
        const size_t before = notebook->ClassReports().size();
        notebook->Mouse()->Move(dx, 0);
        notebook->Run(50 * vclock::kMillisecond);
        LONG sum = 0;
        for (size_t k = before; k < notebook->ClassReports().size(); ++k) {
            sum += notebook->ClassReports()[k].data.LastX;
        }
        return sum;
    };
    motionAfter(1); // aligns the stream after initialisation
    EXPECT_EQ(motionAfter(6), 6);
}

} // namespace
