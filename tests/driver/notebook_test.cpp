// The filter on the simulated notebook: detection of every pad identity, absolute packets into the
// ring, resets while running, the sliced register form, a silent pad, power and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device_context.h"
#include "driver/events.h"
#include "driver/frame.h"
#include "driver/port_protocol.h"
#include "platform/kernel/km_sim.h"
#include "sim/notebook/notebook.h"
#include "tests/driver/identity_cases.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

DeviceContext* ContextOf(sim::Notebook& nb) {
    PDEVICE_OBJECT filter = nb.FilterDevice();
    return filter == nullptr ? nullptr : static_cast<DeviceContext*>(filter->DeviceExtension);
}

bool SupportedSignature(const std::array<std::uint8_t, 3>& k) {
    const std::array<std::array<std::uint8_t, 3>, 4> ok = {
        {{0x1C, 0x03, 0x3C}, {0x2C, 0x03, 0x3C}, {0x3C, 0x03, 0x3C}, {0x3C, 0x03, 0xC8}}};
    return std::find(ok.begin(), ok.end(), k) != ok.end();
}

sim::PadFrame Touch(int x, int y, std::uint8_t pressure) {
    sim::PadFrame f;
    f.fingers = 1;
    f.f[0] = {x, y};
    f.pressure = pressure;
    return f;
}

// Bytes in the ring from `from`, wrapping at the end.
Bytes RingData(const DeviceContext* c, ULONG from, ULONG n) {
    Bytes out;
    for (ULONG k = 0; k < n; ++k) {
        out.push_back(c->PacketRing[(from + k) % kPacketRingSize].Data);
    }
    return out;
}

// Frees what the last notebook of a test leaves in the kernel stand-in (its work item lives until
// the machine is reset, and no reset follows the last test of a process).
class NotebookTest : public ::testing::Test {
protected:
    void TearDown() override { km::ResetMachine(); }
};

TEST_F(NotebookTest, EveryIdentityRow) {
    std::vector<sim::PadIdentity> rows = sim::AllPadIdentities();
    sim::PadIdentity unsupported = sim::IdentityForModel(0x50);
    unsupported.name = "signature 1C 03 C8";
    unsupported.signature = {0x1C, 0x03, 0xC8};
    unsupported.expectedModel = 1;
    rows.push_back(unsupported);

    for (const sim::PadIdentity& id : rows) {
        SCOPED_TRACE(id.name);
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = id;
        sim::Notebook nb(config);
        nb.PowerOn();
        DeviceContext* c = ContextOf(nb);
        ASSERT_NE(c, nullptr);
        const PortDeviceInfo& port = c->Ports[0];
        const bool touchpad = id.expectedModel != 1;
        const bool fourByte = id.expectedModel == 0x20 || id.expectedModel == 0x21;
        const bool signatureOk = SupportedSignature(id.signature);

        EXPECT_EQ(c->DeviceReady, 1);
        EXPECT_EQ(c->InitComplete, 1);
        EXPECT_EQ(port.Present, 1);
        EXPECT_EQ(port.ModelCode, id.expectedModel);
        EXPECT_EQ(c->ActivePort, signatureOk ? 0u : kNoActivePort);
        EXPECT_EQ(port.PortKind, touchpad ? (fourByte ? 5 : 4) : 0);
        EXPECT_EQ(port.PacketSize, touchpad ? (fourByte ? 4 : 6) : 3);
        EXPECT_EQ(port.ModeValue, touchpad ? (fourByte ? 5u : 4u) : 0u);
        EXPECT_EQ(port.CapabilityFlags, signatureOk ? (id.query2[0] & 0x06) : 0);
        EXPECT_EQ(c->RawCaptureMode, 0);
        if (signatureOk) {
            EXPECT_EQ(0, std::memcmp(c->CapabilityBytes, id.query2.data(), 3));
        }

        const IdentityCase* row = touchpad ? CaseForModel(id.expectedModel, id.query0[2]) : nullptr;
        ASSERT_TRUE(!touchpad || row != nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(port.RegisterPlan[k], row ? row->plan[k] : 0) << "plan " << k;
        }
        EXPECT_EQ(port.RegisterWritten[0], row ? row->plan[0] : 0);
        EXPECT_EQ(port.RegisterWritten[1], row ? row->plan[1] : 0);
        EXPECT_EQ(port.RegisterWritten[2], 0);
        EXPECT_EQ(port.RegisterWritten[3], 0);
        for (ULONG n = 0; n < kCapabilityFlagCount; ++n) {
            bool set = n == 0; // flag 0 starts at 1 and identification sets it again
            if (row != nullptr) {
                set =
                    std::find(row->flags.begin(), row->flags.end(), static_cast<int>(n)) != row->flags.end();
            }
            EXPECT_EQ(c->SettingsBlock[kCapabilityFlagBase + n], set ? 1 : 0) << "flag " << n;
        }
        PadGeometry zero{};
        ExpectGeometry(c->Geometry,
                       ExpectedGeometry(row ? row->geometry : 'N', id.query2[1], id.query2[2], zero));
        if (touchpad) {
            EXPECT_TRUE(nb.Pad()->AbsoluteMode());
        }

        // The log starts with the exchange's first controller command.
        ASSERT_GE(c->CommandLogCount, 5u);
        EXPECT_EQ(c->CommandLog[0].CommandByte, 0xADu);
        EXPECT_EQ(c->CommandLog[1].CommandByte, 0xA7u);
        EXPECT_EQ(c->CommandLog[2].CommandByte, 0xA8u);
        EXPECT_EQ(c->CommandLog[3].CommandByte, 0xD4u); // disable reporting ...
        EXPECT_EQ(c->CommandLog[3].DataByte, 0xF5u);
        EXPECT_EQ(c->CommandLog[3].Reply, 0xFAu);    // ... acknowledged
        EXPECT_EQ(c->CommandLog[4].DataByte, 0xFFu); // reset
        const CommandLogEntry& last = c->CommandLog[c->CommandLogCount - 1];
        EXPECT_EQ(last.CommandByte, 0xA8u); // the exchange ended with the auxiliary interface on
        EXPECT_TRUE(nb.Controller().KeyboardInterfaceEnabled());
        EXPECT_TRUE(nb.Controller().AuxInterfaceEnabled());
    }
}

TEST_F(NotebookTest, PlainMouseRunsOnThreeByteAssembler) {
    sim::NotebookConfig config;
    config.plainMouse = true;
    sim::Notebook nb(config);
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    EXPECT_EQ(c->Ports[0].ModelCode, kModelPlainMouse);
    EXPECT_EQ(c->ActivePort, kNoActivePort);
    // The first byte after initialisation finds the port driver's MouseState where the reset left
    // it (out of the packet's index range) and completes the bytes held; the stream aligns after.
    nb.Mouse()->Move(1, 1);
    nb.Run(50 * vclock::kMillisecond);
    const ULONG before = c->PacketRingWrite;
    nb.Mouse()->Move(5, -3, true);
    nb.Run(50 * vclock::kMillisecond);
    ASSERT_EQ(c->PacketRingWrite, before + 3);
    EXPECT_EQ(c->PacketRing[before].Kind, kPacketKindRelative);
    EXPECT_EQ(RingData(c, before, 3), sim::EncodeRelativePacket(5, -3, true, false, false));
}

// Packets the pad sends after initialisation arrive byte-exact, across the end of the ring.
TEST_F(NotebookTest, PacketsReachRingByteExactOverRingEnd) {
    for (std::uint8_t model : {std::uint8_t{0x50}, std::uint8_t{0x20}}) {
        SCOPED_TRACE(int(model));
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        sim::Notebook nb(config);
        nb.PowerOn();
        DeviceContext* c = ContextOf(nb);
        const ULONG length = model == 0x20 ? 4 : 6;
        // Align the stream first (see PlainMouseRunsOnThreeByteAssembler).
        for (int k = 0; k < 3; ++k) {
            nb.Pad()->SendRaw(sim::EncodeAbsolutePacket(model, Touch(500, 500, 40)));
        }
        nb.Run(100 * vclock::kMillisecond);
        c->PacketRingWrite = kPacketRingSize - 2; // the machine is idle: nothing else writes now
        Bytes sent;
        for (int k = 0; k < 5; ++k) {
            Bytes p = sim::EncodeAbsolutePacket(model, Touch(1000 + 37 * k, 2000 - 53 * k, 60 + k));
            ASSERT_EQ(p.size(), length);
            nb.Pad()->SendRaw(p);
            sent.insert(sent.end(), p.begin(), p.end());
        }
        nb.Run(100 * vclock::kMillisecond);
        EXPECT_EQ(c->PacketRingWrite, (kPacketRingSize - 2 + sent.size()) % kPacketRingSize);
        EXPECT_EQ(RingData(c, kPacketRingSize - 2, static_cast<ULONG>(sent.size())), sent);
        const UCHAR kind = model == 0x20 ? kPacketKindFourByte : kPacketKindSixByte;
        for (ULONG k = 0; k < sent.size(); ++k) {
            const PacketRingEntry& e = c->PacketRing[(kPacketRingSize - 2 + k) % kPacketRingSize];
            EXPECT_EQ(e.Kind, kind);
            EXPECT_EQ(e.Index, kind == kPacketKindSixByte ? k % 3 : k % 4);
        }
        EXPECT_EQ(c->ResetMarkerSeen, 0);
    }
}

TEST_F(NotebookTest, ResetWhileRunningGivesOneMarkerUntilReinitialised) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    const std::wstring detectUi = L"\\BaseNamedObjects\\Global\\ZYRSolvane_Detect_UI";
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, detectUi.c_str());
    c->SolvaneEvents[0] = IoCreateNotificationEvent(&name, &c->SolvaneEventHandles[0]);
    ASSERT_NE(c->SolvaneEvents[0], nullptr);
    c->SolvaneEventsEnabled = 1;

    // The marker reaches the handler, which starts ReinitTimer (10 ms); a second reset inside that
    // window adds no second marker.
    nb.Pad()->SpontaneousReset();
    nb.Run(4 * vclock::kMillisecond);
    EXPECT_EQ(c->ResetMarkerSeen, 1);
    EXPECT_EQ(c->PacketRingWrite, 6u);
    EXPECT_EQ(RingData(c, 0, 6), (Bytes{0x3C, 0x00, 0x00, 0x08, 0x00, 0x00}));
    nb.Pad()->SpontaneousReset();
    nb.Run(4 * vclock::kMillisecond);
    EXPECT_EQ(c->PacketRingWrite, 6u);
    EXPECT_FALSE(nb.Pad()->AbsoluteMode());

    // Re-initialisation switches the pad back and tells user mode through ZYRSolvane_Detect_UI;
    // from then on a reset gives a marker again.
    nb.Run(3 * vclock::kSecond);
    EXPECT_TRUE(km::QueryNamedEvent(detectUi).signaled);
    EXPECT_EQ(c->ResetMarkerSeen, 0);
    EXPECT_TRUE(nb.Pad()->AbsoluteMode());
    EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
    nb.Pad()->SpontaneousReset();
    nb.Run(4 * vclock::kMillisecond);
    EXPECT_EQ(c->ResetMarkerSeen, 1);
    EXPECT_EQ(c->PacketRingWrite, 6u);
}

TEST_F(NotebookTest, RandomBytesThenValidStreamIsPickedUp) {
    std::uint32_t seed = 777;
    auto noise = [&seed](int n) {
        Bytes out;
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            out.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
        return out;
    };
    for (std::uint8_t model : {std::uint8_t{0x50}, std::uint8_t{0x30}, std::uint8_t{0x21}}) {
        SCOPED_TRACE(int(model));
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(model);
        sim::Notebook nb(config);
        // During detection: noise lands in the middle of the exchange.
        nb.PowerOn(30 * vclock::kMillisecond);
        nb.Pad()->SendRaw(noise(300));
        nb.Run(60 * vclock::kSecond);
        DeviceContext* c = ContextOf(nb);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->InitComplete, 1);
        EXPECT_EQ(c->RawCaptureMode, 0);
        EXPECT_LT(c->PacketRingWrite, kPacketRingSize);
        EXPECT_LE(c->CommandLogCount, kCommandLogSize);

        // Get the pad into absolute mode for certain, then garble the running stream.
        StartTimerSlot(c, ReinitTimer, 10);
        nb.Run(30 * vclock::kSecond);
        ASSERT_EQ(c->Ports[0].ModelCode, model);
        nb.Pad()->SendRaw(noise(2000));
        nb.Run(3 * vclock::kSecond);
        EXPECT_LT(c->PacketRingWrite, kPacketRingSize);
        // The validity tests look at a few bits only; positions with those bits clear in every byte
        // make every misaligned window invalid, so the window settles on the packet boundary.
        Bytes last;
        for (int k = 0; k < 8; ++k) {
            last = sim::EncodeAbsolutePacket(model, Touch(1024, 2048, 0x80));
            nb.Pad()->SendRaw(last);
        }
        nb.Run(200 * vclock::kMillisecond);
        const ULONG n = static_cast<ULONG>(last.size());
        EXPECT_EQ(RingData(c, (c->PacketRingWrite + kPacketRingSize - n) % kPacketRingSize, n), last);
    }
}

TEST_F(NotebookTest, PadRefusingPrefixSwitchesToSlicedForm) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x50);
    config.quirk = sim::PadQuirk::RefusesPrefix;
    sim::Notebook nb(config);
    nb.PowerOn(30 * vclock::kSecond);
    DeviceContext* c = ContextOf(nb);
    EXPECT_EQ(c->SlicedRegisterAccess, 1);
    EXPECT_GE(nb.Pad()->PrefixRefusals(), 4);
    EXPECT_TRUE(nb.Pad()->AbsoluteMode());
    EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
    EXPECT_EQ(c->Ports[0].RegisterWritten[0], 0xE4);
    EXPECT_EQ(c->Ports[0].RegisterWritten[1], 0x8A);
    EXPECT_EQ(nb.Pad()->Register(0x11), 0x8A);
}

TEST_F(NotebookTest, SilentPadEndsExchangeWithFailure) {
    sim::NotebookConfig config;
    config.pad = sim::IdentityForModel(0x50);
    config.quirk = sim::PadQuirk::Silent;
    sim::Notebook nb(config);
    nb.PowerOn(300 * vclock::kSecond);
    DeviceContext* c = ContextOf(nb);
    EXPECT_EQ(c->DeviceReady, 1);
    EXPECT_EQ(c->InitComplete, 1);
    EXPECT_EQ(c->Ports[0].PortKind, 0);
    EXPECT_LE(c->Ports[0].ModelCode, kModelPlainMouse);
    EXPECT_EQ(c->RawCaptureMode, 0);
    EXPECT_TRUE(nb.Controller().KeyboardInterfaceEnabled());
    EXPECT_TRUE(km::Idle());
}

// A silent pad costs the same few seconds with the keyboard switched off whatever the clock tick:
// the exchange's waits are bounded in elapsed time, not in sleeps, which last a whole tick each.
TEST_F(NotebookTest, SilentPadKeyboardOffTimeDoesNotFollowTheTick) {
    vclock::Time offTime[2] = {};
    const vclock::Time ticks[2] = {vclock::kMillisecond, km::kDefaultClockTick};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "tick " << ticks[k] << " ns");
        km::ResetMachine();
        km::SetClockTick(ticks[k]);
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(0x50);
        config.quirk = sim::PadQuirk::Silent;
        sim::Notebook nb(config);
        nb.Controller().KeepHistory(true);
        nb.PowerOn(400 * vclock::kSecond);
        // Time between each "keyboard interface off" command and the next "on".
        bool off = false;
        vclock::Time since = 0;
        for (const sim::PortAccess& a : nb.Controller().Accesses()) {
            if (!a.write || a.port != sim::I8042::kStatusPort) {
                continue;
            }
            if (a.value == 0xAD && !off) {
                off = true;
                since = a.time;
            } else if (a.value == 0xAE && off) {
                off = false;
                offTime[k] += a.time - since;
            }
        }
        DeviceContext* c = ContextOf(nb);
        EXPECT_FALSE(off);
        EXPECT_EQ(c->InitComplete, 1);
        EXPECT_TRUE(nb.Controller().KeyboardInterfaceEnabled());
    }
    EXPECT_GT(offTime[0], 0u) << "the exchange did switch the keyboard off";
    EXPECT_LE(offTime[1], offTime[0] + vclock::kSecond);
    EXPECT_LE(offTime[1], 10 * vclock::kSecond);
}

// The pad answers its reset, then garbage cuts into its identification: the driver identifies it
// again after a pause instead of settling for a plain mouse at once. A stream garbled every time
// ends as a plain mouse after a bounded number of rounds; a real plain mouse is identified once.
TEST_F(NotebookTest, FailedIdentificationIsTriedAgain) {
    struct Case {
        const char* name;
        bool plainMouse;
        int garbledRounds; // identifications whose device-ID request gets garbage first
        int resets;        // resets the pad receives: the port driver's, then one per round
        bool absolute;
    };
    const Case cases[] = {
        {"garbled once", false, 1, 3, true},
        {"garbled twice", false, 2, 4, true},
        {"garbled always", false, 100, 4, false},
        {"plain mouse", true, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(0x50);
        config.plainMouse = c.plainMouse;
        sim::Notebook nb(config);
        int garbled = 0;
        int resets = 0;
        bool afterReset = false;
        nb.Controller().SetWireObserver([&](const sim::I8042::WireByte& b) {
            if (!b.toDevice) {
                return;
            }
            if (b.value == 0xFF) {
                ++resets;
                afterReset = true;
            } else if (b.value == 0xF2 && afterReset && garbled < c.garbledRounds && nb.Pad() != nullptr &&
                       nb.FilterDevice() != nullptr && ContextOf(nb)->RawCaptureMode == 1) {
                afterReset = false;
                ++garbled;
                nb.Pad()->SendRaw({0x55, 0x2A, 0x55});
            }
        });
        nb.PowerOn(60 * vclock::kSecond);
        nb.Controller().SetWireObserver(nullptr);
        DeviceContext* c0 = ContextOf(nb);
        EXPECT_EQ(c0->InitComplete, 1);
        EXPECT_EQ(resets, c.resets);
        EXPECT_EQ(c0->Ports[0].PortKind == ABSOLUTE_REPORT, c.absolute);
        if (c.absolute) {
            EXPECT_EQ(c0->Ports[0].ModelCode, 0x50);
        } else {
            EXPECT_LE(c0->Ports[0].ModelCode, kModelPlainMouse);
        }
        EXPECT_TRUE(nb.Controller().KeyboardInterfaceEnabled());
    }
}

TEST_F(NotebookTest, PowerTransitions) {
    struct Row {
        DEVICE_POWER_STATE low;
        bool clears;
    };
    const Row rows[] = {{PowerDeviceD3, true}, {PowerDeviceD1, false}, {PowerDeviceD2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.low));
        km::ResetMachine();
        sim::Notebook nb;
        nb.PowerOn();
        DeviceContext* c = ContextOf(nb);
        c->GestureEventsEnabled = c->ScrollEventsEnabled = c->SolvaneEventsEnabled = 1;
        c->LastPortByte[0] = 0x42;
        nb.SetDevicePower(row.low);
        EXPECT_EQ(c->PoweredDown, row.clears ? 1 : 0);
        EXPECT_EQ(c->GestureEventsEnabled, row.clears ? 0 : 1);
        EXPECT_EQ(c->ScrollEventsEnabled, row.clears ? 0 : 1);
        EXPECT_EQ(c->SolvaneEventsEnabled, row.clears ? 0 : 1);
        EXPECT_EQ(c->CurrentPowerState, static_cast<ULONG>(row.low));
        nb.SetDevicePower(PowerDeviceD0);
        EXPECT_EQ(c->PoweredDown, 0);
        EXPECT_EQ(c->DeviceReady, row.clears ? 0 : 1);
        EXPECT_EQ(c->InitComplete, row.clears ? 0 : 1);
        EXPECT_EQ(c->Ports[0].PortKind, row.clears ? 0 : ABSOLUTE_REPORT);
        EXPECT_EQ(c->Ports[0].RegisterWritten[0], row.clears ? 0 : 0xE4);
        EXPECT_EQ(c->LastPortByte[0], row.clears ? 0 : 0x42);
        EXPECT_EQ(c->PreviousPowerState, 1u);
    }
}

TEST_F(NotebookTest, ResumeAfterD3InitialisesAgain) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    nb.SetDevicePower(PowerDeviceD3);
    nb.Resume();
    EXPECT_EQ(c->DeviceReady, 1);
    EXPECT_EQ(c->InitComplete, 1);
    EXPECT_EQ(c->Ports[0].PortKind, ABSOLUTE_REPORT);
    EXPECT_TRUE(nb.Pad()->AbsoluteMode());
}

TEST_F(NotebookTest, HookWithoutUpperIsrAndSecondConnect) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    EXPECT_EQ(c->UpperIsrHook, nullptr);
    EXPECT_NE(c->QueueMousePacket, nullptr);
    EXPECT_EQ(c->UpperConnectData.ClassDeviceObject, nb.ClassDevice());
    const CONNECT_DATA first = c->UpperConnectData;

    CONNECT_DATA second{nb.ClassDevice(), reinterpret_cast<PVOID>(0x1)};
    PIRP irp = km::BuildIrp(nb.FilterDevice(), IRP_MJ_INTERNAL_DEVICE_CONTROL, 0);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_MOUSE_CONNECT;
    stack->Parameters.DeviceIoControl.InputBufferLength = sizeof(second);
    stack->Parameters.DeviceIoControl.Type3InputBuffer = &second;
    EXPECT_EQ(km::SendIrpAndWait(nb.FilterDevice(), irp), STATUS_SHARING_VIOLATION);
    EXPECT_EQ(c->UpperConnectData.ClassService, first.ClassService);
    EXPECT_EQ(second.ClassService, reinterpret_cast<PVOID>(0x1));

    // Reports still reach the class driver through the filter's callback.
    const size_t reports = nb.ClassReports().size();
    nb.Pad()->SetFrame(Touch(1500, 2500, 70));
    nb.Run(100 * vclock::kMillisecond);
    EXPECT_GT(nb.ClassReports().size(), reports);
}

TEST_F(NotebookTest, RemovalClosesOpenedEventsAndControlDevice) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    EXPECT_NE(km::FindDevice(L"\\Device\\ZYR"), nullptr);
    EXPECT_FALSE(km::SymbolicLinkTarget(L"\\DosDevices\\ZYR").empty());
    // Two Solvane events open, the other groups never opened.
    const std::wstring names[2] = {L"\\BaseNamedObjects\\Global\\ZYRSolvane_Detect_UI",
                                   L"\\BaseNamedObjects\\Global\\ZYRSolvane_Finger0"};
    for (int k = 0; k < 2; ++k) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, names[k].c_str());
        c->SolvaneEvents[k] = IoCreateNotificationEvent(&name, &c->SolvaneEventHandles[k]);
        ASSERT_NE(c->SolvaneEvents[k], nullptr);
    }
    c->SolvaneEventsEnabled = 1;
    EXPECT_EQ(SignalSolvaneEvent(c, 1), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateEvent(c->SolvaneEvents[0]), 1);
    EXPECT_EQ(km::QueryNamedEvent(names[0]).kernelHandles, 1);
    nb.Remove();
    EXPECT_EQ(nb.FilterDevice(), nullptr);
    for (const std::wstring& n : names) {
        EXPECT_EQ(km::QueryNamedEvent(n).kernelHandles, 0);
    }
    EXPECT_EQ(km::FindDevice(L"\\Device\\ZYR"), nullptr);
    EXPECT_TRUE(km::SymbolicLinkTarget(L"\\DosDevices\\ZYR").empty());
}

TEST_F(NotebookTest, WorkRequestsWhilePendingRunOnce) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    auto resets = [&nb] {
        const auto& received = nb.Pad()->Received();
        return std::count(received.begin(), received.end(), std::uint8_t{0xFF});
    };
    const auto before = resets();
    // Two timer expiries before the work item got to run: one re-initialisation.
    RequestWork(c, kWorkReinitialize);
    RequestWork(c, kWorkReinitialize);
    nb.Run(3 * vclock::kSecond);
    EXPECT_EQ(resets(), before + 1);
    EXPECT_EQ(c->WorkItemBusy, 0);
    EXPECT_EQ(c->WorkRequests, 0);
    // The work item is free again: the next request runs.
    RequestWork(c, kWorkReinitialize);
    nb.Run(3 * vclock::kSecond);
    EXPECT_EQ(resets(), before + 2);
    EXPECT_TRUE(nb.Pad()->AbsoluteMode());
}

TEST_F(NotebookTest, FullCommandLogKeepsItsFirstEntries) {
    sim::Notebook nb;
    nb.PowerOn();
    DeviceContext* c = ContextOf(nb);
    const CommandLogEntry first = c->CommandLog[0];
    c->CommandLogCount = kCommandLogSize - 3;
    c->ControllerMode = 0x5A; // the fields right after the log must not be touched
    c->Multiplexed = 0xA5;
    EXPECT_EQ(WritePadRegister(c, 0x26, 0x80), STATUS_PENDING); // sent by the work item
    nb.Run(vclock::kSecond);
    EXPECT_EQ(c->CommandLogCount, kCommandLogSize);
    EXPECT_EQ(c->ControllerMode, 0x5A);
    EXPECT_EQ(c->Multiplexed, 0xA5);
    EXPECT_EQ(c->CommandLog[0].CommandByte, first.CommandByte);
    EXPECT_EQ(c->CommandLog[kCommandLogSize - 3].CommandByte, 0xADu); // the exchange's first command
    EXPECT_EQ(nb.Pad()->Register(0x26), 0x80);
    EXPECT_TRUE(nb.Pad()->ReportingEnabled());
    // The next initialisation starts the log afresh.
    nb.Pad()->SpontaneousReset();
    nb.Run(20 * vclock::kMillisecond);
    StartTimerSlot(c, ReinitTimer, 10);
    nb.Run(3 * vclock::kSecond);
    EXPECT_EQ(c->CommandLogCount, kCommandLogSize); // re-initialisation does not clear the log
}

// The first three timer slots inject their packets through the ring, in step with the interrupt.
TEST_F(NotebookTest, TimerSlotsInjectPackets) {
    struct Row {
        std::uint8_t model;
        TimerSlotId slot;
        UCHAR first;
    };
    const Row rows[] = {
        {0x50, TapTimer, 0x3C}, {0x50, DoubleTapTimer, 0x34}, {0x50, DragLockTimer, 0x38},
        {0x20, TapTimer, 0x3C}, {0x21, DragLockTimer, 0x38},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.model) << " slot " << int(row.slot));
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(row.model);
        sim::Notebook nb(config);
        nb.PowerOn();
        DeviceContext* c = ContextOf(nb);
        EXPECT_NE(c->InterruptObject, nullptr);
        c->Tap.TapPending = 1;
        c->Tap.DoubleTapWindow = 1;
        std::memset(c->SyntheticBytes, 0xEE, sizeof(c->SyntheticBytes));
        const ULONG before = c->PacketRingWrite;
        const size_t reports = nb.ClassReports().size();
        StartTimerSlot(c, row.slot, 10);
        nb.Run(9 * vclock::kMillisecond);
        EXPECT_EQ(c->PacketRingWrite, before);
        nb.Run(2 * vclock::kMillisecond);
        const bool fourByte = row.model == 0x20 || row.model == 0x21;
        const ULONG length = fourByte ? 4 : 6;
        ASSERT_EQ(c->PacketRingWrite, before + length);
        Bytes expected(length, 0);
        expected[0] = row.first;
        EXPECT_EQ(RingData(c, before, length), expected);
        EXPECT_EQ(c->PacketRing[before].Kind, fourByte ? kPacketKindFourByte : kPacketKindSixByte);
        EXPECT_EQ(c->Tap.TapPending, row.slot == TapTimer ? 0 : 1);
        EXPECT_EQ(c->Tap.DoubleTapWindow, row.slot == DoubleTapTimer ? 0 : 1);
        EXPECT_GT(nb.ClassReports().size(), reports); // the port driver queued a report for it
    }
}

} // namespace
