// The filter on a machine as strict as Windows: surprise removal and removal at any moment of a
// tap, a drag or an exchange with the pad; the engine's register writes and a silent pad without
// long work in a DPC; event groups opened again while DPCs signal them; a detection that could not
// run; buttons held across power-down and a pad reset. The stand-in's checks (a DPC's run time,
// the port driver's interrupt, packet queue and ports after it stopped, events released under a
// DPC) fail the test on any misuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/dispatch.h"
#include "driver/frame.h"
#include "driver/port_protocol.h"
#include "tests/driver/channel_fixture.h"

namespace {

constexpr vclock::Time kMs = vclock::kMillisecond;

sim::PadFrame OneFinger(int x, int y) {
    sim::PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.width = 1; // a fingertip
    f.pressure = 60;
    return f;
}

// The frames of a tap (down 40 ms, lift) and of a drag (tap, touch again, move, hold),
// one per 10 ms step; a removal is placed after each step in turn.
std::vector<sim::PadFrame> TapSteps() {
    std::vector<sim::PadFrame> steps(4, OneFinger(600, 400));
    steps.resize(30, sim::PadFrame{});
    return steps;
}

std::vector<sim::PadFrame> DragSteps() {
    std::vector<sim::PadFrame> steps(4, OneFinger(600, 400));
    steps.resize(steps.size() + 6, sim::PadFrame{});
    steps.resize(steps.size() + 6, OneFinger(600, 400));
    for (int k = 0; k < 20; ++k) {
        steps.push_back(OneFinger(600 + 15 * k, 400));
    }
    steps.resize(steps.size() + 40, OneFinger(900, 400)); // held: the left button stays down
    return steps;
}

class StrictRemovalTest : public ChannelTest {
protected:
    void Restart(std::uint8_t model) {
        if (handle != 0) {
            km::UserCloseFile(handle);
            handle = 0;
        }
        nb.reset();
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        Start(config);
        ASSERT_EQ(c->Ports[0].ModelCode, model);
        c->SettingsBlock[zyr::PadSettingIndex(zyr::Pad_Drag_Enable)] = 1;
        c->SettingsBlock[zyr::PadSettingIndex(zyr::Pad_Drag_Radio)] = 1; // drag lock
        ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
        ASSERT_EQ(SendCommand(zyr::CmdNotifyEnable, {1}), STATUS_SUCCESS);
    }
    void Play(const std::vector<sim::PadFrame>& steps, std::size_t count) {
        for (std::size_t k = 0; k < count && k < steps.size(); ++k) {
            nb->Pad()->SetFrame(steps[k]);
            nb->Run(10 * kMs);
        }
    }
};

// Surprise removal (and the removal after it) after every step of a tap and of a drag: the timers
// the engine armed never reach the port driver's interrupt object or packet queue once it has
// stopped, and nothing touches the controller.
TEST_F(StrictRemovalTest, SurpriseRemovalAtEveryStepOfATapAndADrag) {
    struct Stroke {
        const char* name;
        std::vector<sim::PadFrame> steps;
    };
    const Stroke strokes[] = {{"tap", TapSteps()}, {"drag", DragSteps()}};
    for (const Stroke& stroke : strokes) {
        for (std::size_t at = 1; at <= stroke.steps.size(); at += 3) {
            SCOPED_TRACE(testing::Message() << stroke.name << ", surprise removal after step " << at);
            Restart(0x70);
            Play(stroke.steps, at);
            nb->SurpriseRemove();
            nb->Run(vclock::kSecond); // every timer the stroke armed would have expired by now
            EXPECT_EQ(c->InterruptObject, nullptr);
            EXPECT_EQ(c->QueueMousePacket, nullptr);
            nb->Pad()->SetFrame(sim::PadFrame{});
            km::UserCloseFile(handle);
            handle = 0;
            nb->Remove();
            nb->Run(vclock::kSecond);
            EXPECT_EQ(nb->FilterDevice(), nullptr);
            EXPECT_TRUE(km::Idle());
        }
    }
}

// Removal straight after a stroke, with no surprise removal first: the same.
TEST_F(StrictRemovalTest, RemovalAtEveryStepOfADrag) {
    const std::vector<sim::PadFrame> steps = DragSteps();
    for (std::size_t at = 2; at <= steps.size(); at += 7) {
        SCOPED_TRACE(testing::Message() << "removal after step " << at);
        Restart(0x50);
        Play(steps, at);
        km::UserCloseFile(handle);
        handle = 0;
        nb->Remove();
        nb->Run(vclock::kSecond);
        EXPECT_EQ(nb->FilterDevice(), nullptr);
    }
}

// A light exchange in the user's thread with a pad that stopped answering: removal comes while it
// waits for a reply. The exchange gives up at once, turns the keyboard back on while the port driver
// is still there, and the removal does not wait out the exchange's seconds of retries.
TEST_F(StrictRemovalTest, RemovalDuringALightExchangeEndsItAtOnce) {
    Restart(0x70);
    nb->Pad()->SetQuirk(sim::PadQuirk::Silent);
    NTSTATUS lightStatus = STATUS_PENDING;
    km::StartThread([this, &lightStatus] {
        zyr::CommandBuffer buffer = Request(zyr::CmdLightSetting, {zyr::LightOn, 0});
        lightStatus = Send(buffer);
    });
    nb->Run(50 * kMs);
    ASSERT_EQ(c->ControllerOwner, kOwnerLight) << "the light command is inside its exchange";
    ASSERT_FALSE(nb->Controller().KeyboardInterfaceEnabled());
    const vclock::Time before = vclock::Now();
    bool keyboardOnAtRemoval = false;
    km::StartThread([this, &keyboardOnAtRemoval] {
        km::UserCloseFile(handle);
        handle = 0;
        nb->Remove();
        keyboardOnAtRemoval = nb->Controller().KeyboardInterfaceEnabled();
    });
    ASSERT_TRUE(km::RunUntilThreadsFinished(2 * vclock::kSecond));
    c = nullptr;
    EXPECT_LT(vclock::Now() - before, 500 * kMs);
    EXPECT_NE(lightStatus, STATUS_SUCCESS);
    EXPECT_NE(lightStatus, STATUS_PENDING);
    EXPECT_TRUE(keyboardOnAtRemoval);
    EXPECT_EQ(nb->FilterDevice(), nullptr);
}

// The engine's register writes leave the DPC: a new touch on model 0x40 (its button sequence writes
// the 0x19 command), and writes queued for a pad that has stopped answering, each of which costs
// seconds of retries. The DPCs stay short (the stand-in fails any DPC past 1 ms); the writes still
// reach a pad that answers, in order.
TEST_F(StrictRemovalTest, PadWritesRunOutsideTheDpc) {
    Restart(0x40);
    nb->Pad()->SetFrame(OneFinger(500, 300));
    nb->Run(200 * kMs);
    nb->Pad()->SetFrame(sim::PadFrame{});
    nb->Run(200 * kMs);
    ASSERT_FALSE(nb->Pad()->Command19Values().empty());
    EXPECT_EQ(nb->Pad()->Command19Values()[0], 7) << "the button sequence's start";
    EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());

    nb->Pad()->SetQuirk(sim::PadQuirk::Silent);
    struct Writes {
        DeviceContext* c;
        NTSTATUS statuses[3];
    } writes{c, {}};
    KDPC dpc;
    KeInitializeDpc(
        &dpc,
        [](PKDPC, PVOID context, PVOID, PVOID) {
            auto* w = static_cast<Writes*>(context);
            for (int k = 0; k < 3; ++k) {
                w->statuses[k] = WritePadRegister(w->c, static_cast<UCHAR>(0x90 + k), 1);
            }
        },
        &writes);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    for (NTSTATUS status : writes.statuses) {
        EXPECT_EQ(status, STATUS_PENDING);
    }
    nb->Run(30 * vclock::kSecond);
    EXPECT_EQ(c->DeferredWriteCount, 0u);
    EXPECT_EQ(c->ControllerOwner, kOwnerNone);
    EXPECT_TRUE(nb->Controller().KeyboardInterfaceEnabled());
}

// Opening an event group again while DPCs have been setting its events: the old events are released
// only once no DPC can hold them, and the group works on with the new ones.
TEST_F(StrictRemovalTest, EventGroupOpenedAgainAfterDpcSignals) {
    Restart(0x50);
    const std::uintptr_t tap = km::UserCreateEvent(L"Global\\ZYRGesture_One_Tap", true, false);
    ASSERT_NE(tap, 0u);
    ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
    Play(TapSteps(), TapSteps().size());
    ASSERT_TRUE(km::UserEventSignaled(tap)) << "the tap was signalled from a DPC";
    km::UserResetEvent(tap);
    ASSERT_EQ(SendCommand(zyr::CmdOpenGestureEvents, {}), STATUS_SUCCESS);
    Play(TapSteps(), TapSteps().size());
    EXPECT_TRUE(km::UserEventSignaled(tap));
    EXPECT_EQ(km::QueryNamedEvent(L"Global\\ZYRGesture_One_Tap").kernelHandles, 1);
    km::UserCloseEvent(tap);
}

// A detection that could not take the controller (it stayed busy, or removal began) ran nothing:
// the log of the last detection, the port modes and InitComplete stay as they were.
TEST_F(StrictRemovalTest, DetectionThatDidNotRunLeavesItsResultsAlone) {
    struct Row {
        const char* name;
        LONG owner;
        LONG removalBegun;
    };
    const Row rows[] = {{"controller busy", kOwnerLight, 0}, {"removal begun", kOwnerNone, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart(0x50);
        const ULONG logCount = c->CommandLogCount;
        ASSERT_GT(logCount, 10u);
        const CommandLogEntry first = c->CommandLog[0];
        c->InitComplete = 0;
        c->ControllerOwner = row.owner;
        c->RemovalBegun = row.removalBegun;
        InitializeDevice(c);
        EXPECT_EQ(c->InitComplete, 0);
        EXPECT_EQ(c->CommandLogCount, logCount);
        EXPECT_EQ(c->CommandLog[0].CommandByte, first.CommandByte);
        EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
        EXPECT_EQ(c->Ports[0].ModeValue, 4u);
        c->ControllerOwner = kOwnerNone;
        c->RemovalBegun = 0;
    }
}

// A drag (or a physical button) held when the notebook powers down, or when the pad resets itself:
// the class driver gets one report that releases every button it saw go down, and the drag and its
// lock are over; after wake nothing is held.
TEST_F(StrictRemovalTest, ButtonsHeldAcrossPowerDownAndResetAreReleased) {
    struct Row {
        const char* name;
        bool physical;
        bool powerDown; // else a spontaneous reset of the pad
    };
    const Row rows[] = {
        {"drag, power-down", false, true},
        {"physical left, power-down", true, true},
        {"drag, pad reset", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart(0x50);
        if (row.physical) {
            sim::PadFrame press;
            press.left = true;
            nb->Pad()->SetFrame(press);
            nb->Run(50 * kMs);
        } else {
            Play(DragSteps(), DragSteps().size());
            ASSERT_EQ(c->Tap.Dragging, 1u);
        }
        ASSERT_EQ(c->HeldButtons[0], 1u) << "the class driver holds the left button down";
        const std::size_t before = nb->ClassReports().size();
        if (row.powerDown) {
            nb->SetDevicePower(PowerDeviceD3);
        } else {
            nb->Pad()->SpontaneousReset();
            nb->Run(3 * vclock::kSecond);
        }
        int leftUps = 0;
        for (std::size_t k = before; k < nb->ClassReports().size(); ++k) {
            leftUps += (nb->ClassReports()[k].data.ButtonFlags & MOUSE_LEFT_BUTTON_UP) != 0 ? 1 : 0;
        }
        EXPECT_EQ(leftUps, 1);
        EXPECT_EQ(c->HeldButtons[0], 0u);
        EXPECT_EQ(c->Tap.Dragging, 0u);
        EXPECT_EQ(c->Tap.DragLocked, 0);
        if (row.powerDown) {
            nb->Pad()->SetFrame(sim::PadFrame{});
            nb->Resume();
            EXPECT_EQ(c->HeldButtons[0], 0u);
        }
    }
}

} // namespace
