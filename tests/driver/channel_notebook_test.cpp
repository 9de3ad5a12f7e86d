// The filter on the simulated notebook, end to end: removal while the initialisation is still
// talking to the pad, and reports through the real service callback with the switches that the
// command channel sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/device_context.h"
#include "driver/engine/model_table.h"
#include "platform/kernel/km_sim.h"
#include "sim/notebook/notebook.h"
#include "tests/driver/channel_fixture.h"

namespace {

class RemovalTest : public ::testing::Test {
protected:
    void TearDown() override { km::ResetMachine(); }
};

// The stack is removed at a range of moments from power-on on: before the reset answer, in the
// middle of the exchange (the work item waiting on the controller) and after it. The removal comes
// on a thread of its own, as the Plug and Play manager sends it: it waits for the work item (which
// holds the remove lock) to end its exchange, with the keyboard interface on again, before the
// request goes down to the port driver; nothing touches the controller after that.
TEST_F(RemovalTest, RemovalDuringInitialisation) {
    int duringExchange = 0;
    int waitedForRoutine = 0;
    for (vclock::Time at : {1 * vclock::kMillisecond, 3 * vclock::kMillisecond, 8 * vclock::kMillisecond,
                            15 * vclock::kMillisecond, 30 * vclock::kMillisecond, 60 * vclock::kMillisecond,
                            120 * vclock::kMillisecond, 250 * vclock::kMillisecond,
                            600 * vclock::kMillisecond, 2 * vclock::kSecond}) {
        SCOPED_TRACE(testing::Message() << "remove at " << at / vclock::kMillisecond << " ms");
        km::ResetMachine();
        sim::Notebook nb;
        PDEVICE_OBJECT filter = nullptr;
        bool removed = false;
        bool keyboardOnWhenRemoved = false;
        vclock::After(at, [&] {
            filter = nb.FilterDevice();
            ASSERT_NE(filter, nullptr);
            const DeviceContext* c = static_cast<const DeviceContext*>(filter->DeviceExtension);
            const bool exchanging = c->DeviceReady == 1 && c->InitComplete == 0;
            duringExchange += exchanging ? 1 : 0;
            const bool busy = c->WorkItemBusy != 0;
            km::StartThread([&, busy] {
                nb.Remove();
                removed = true;
                keyboardOnWhenRemoved = nb.Controller().KeyboardInterfaceEnabled();
                waitedForRoutine += busy ? 1 : 0;
            });
        });
        nb.PowerOn(3 * vclock::kSecond);
        nb.Run(60 * vclock::kSecond);
        ASSERT_TRUE(km::RunUntilThreadsFinished(vclock::kSecond));
        ASSERT_TRUE(removed);
        EXPECT_TRUE(keyboardOnWhenRemoved) << "the exchange ended before the port driver went";
        EXPECT_EQ(nb.FilterDevice(), nullptr);
        EXPECT_FALSE(km::DeviceExists(filter));
        EXPECT_EQ(km::FindDevice(L"\\Device\\ZYR"), nullptr);
        EXPECT_TRUE(nb.Controller().KeyboardInterfaceEnabled());
        EXPECT_TRUE(km::Idle());
    }
    EXPECT_GE(duringExchange, 3);
    EXPECT_GE(waitedForRoutine, duringExchange);
}

// After removal nothing is left to open: the link went with the control device.
TEST_F(RemovalTest, ControlDeviceGoneAfterRemoval) {
    sim::Notebook nb;
    nb.PowerOn();
    nb.Remove();
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(km::UserCreateFile(zyr::kControlDeviceUserPath, &status), 0u);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_NOT_FOUND);
}

// Physical button presses through the model's handler, with the switches set from user mode.
TEST_F(ChannelTest, ReportsFollowSwapAndPadSwitch) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x50);
    Start(config);
    auto buttonsAfter = [this](const sim::PadFrame& frame) {
        const size_t before = nb->ClassReports().size();
        nb->Pad()->SetFrame(frame);
        nb->Run(60 * vclock::kMillisecond);
        ULONG buttons = 0;
        for (size_t k = before; k < nb->ClassReports().size(); ++k) {
            buttons |= nb->ClassReports()[k].data.Buttons;
        }
        return buttons;
    };
    sim::PadFrame up;
    sim::PadFrame down;
    down.left = true;
    // Settle the stream first.
    buttonsAfter(up);

    ASSERT_EQ(SendCommand(zyr::CmdSwapButton, {1}), STATUS_SUCCESS);
    EXPECT_EQ(buttonsAfter(down), 0x0004u);
    EXPECT_EQ(buttonsAfter(up), 0x0008u);

    // Swap switched off between press and release: the release goes up as the press did.
    EXPECT_EQ(buttonsAfter(down), 0x0004u);
    ASSERT_EQ(SendCommand(zyr::CmdSwapButton, {0}), STATUS_SUCCESS);
    EXPECT_EQ(buttonsAfter(up), 0x0008u);
    EXPECT_EQ(c->HeldButtons[2], 0u);

    // Pad switched off with the left button held: the release still passes, the next press not.
    EXPECT_EQ(buttonsAfter(down), 0x0001u);
    ASSERT_EQ(SendCommand(zyr::CmdSetMasterEnables, {0, 1, 1, 1}), STATUS_SUCCESS);
    EXPECT_EQ(buttonsAfter(up), 0x0002u);
    EXPECT_EQ(buttonsAfter(down), 0u);
    EXPECT_EQ(buttonsAfter(up), 0u);

    // In D3 reports pass without buttons.
    ASSERT_EQ(SendCommand(zyr::CmdSetMasterEnables, {1, 1, 1, 1}), STATUS_SUCCESS);
    c->PoweredDown = 1;
    EXPECT_EQ(buttonsAfter(down), 0u);
    c->PoweredDown = 0;
}

} // namespace

namespace {

// A pad that resets itself while running: the interrupt hook's marker reaches the model's handler,
// which has the pad re-initialised; user mode hears of it through ZYRSolvane_Detect_UI and finds
// the pad back in absolute mode.
TEST_F(ChannelTest, SpontaneousResetIsReportedToUserMode) {
    Start();
    const std::uintptr_t detect = km::UserCreateEvent(L"Global\\ZYRSolvane_Detect_UI", true, false);
    ASSERT_NE(detect, 0u);
    ASSERT_EQ(SendCommand(zyr::CmdOpenSolvaneEvents, {}), STATUS_SUCCESS);
    ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    int detectSets = 0;
    km::ObserveNamedEventSets(
        [&detectSets](const std::wstring& name) { detectSets += name == L"ZYRSolvane_Detect_UI" ? 1 : 0; });
    nb->Pad()->SpontaneousReset();
    nb->Run(3 * vclock::kSecond);
    km::ObserveNamedEventSets(nullptr);
    EXPECT_EQ(detectSets, 1);
    EXPECT_TRUE(km::UserTryWaitEvent(detect));
    EXPECT_TRUE(nb->Pad()->AbsoluteMode());
    EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
    EXPECT_EQ(c->ResetMarkerSeen, 0);
}

// A plain mouse: no touchpad identified, so user mode's settings switch no port on (all four
// master enables 0) and the mouse must keep working; the suspend switch still holds it.
TEST_F(ChannelTest, PlainMouseIsNotSilencedByThePadSwitches) {
    sim::NotebookConfig config;
    config.plainMouse = true;
    Start(config);
    ASSERT_EQ(c->ActivePort, kNoActivePort);
    auto motionAfter = [this](int dx, int dy) {
        const size_t before = nb->ClassReports().size();
        nb->Mouse()->Move(dx, dy);
        nb->Run(50 * vclock::kMillisecond);
        LONG sum = 0;
        for (size_t k = before; k < nb->ClassReports().size(); ++k) {
            sum += nb->ClassReports()[k].data.LastX;
        }
        return sum;
    };
    motionAfter(1, 0); // aligns the stream after initialisation
    EXPECT_EQ(motionAfter(7, 0), 7);
    ASSERT_EQ(SendCommand(zyr::CmdSetMasterEnables, {0, 0, 0, 0}), STATUS_SUCCESS);
    EXPECT_EQ(motionAfter(7, 0), 7);
    ASSERT_EQ(SendCommand(zyr::CmdDisableWhenUSBMouse, {1}), STATUS_SUCCESS);
    EXPECT_EQ(motionAfter(7, 0), 0);
}

} // namespace
