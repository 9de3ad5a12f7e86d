// The driver stack without the package's filter: bus PDO, port driver, class driver and a plain
// mouse. The port driver resets the mouse through its sub-states and then turns the mouse's
// packets into MOUSE_INPUT_DATA records that reach the class driver.
#include <gtest/gtest.h>

#include <vector>

#include "sim/notebook/notebook.h"
#include "sim/stack/stack_drivers.h"

namespace {

using sim::Notebook;
using sim::NotebookConfig;
using sim::stack::PortIsrRecord;

// Builds a configuration with the plain mouse and without the filter. recordsPerBatch defaults to
// 1, so the DPC hands each record over on its own unless a test asks for more, as the batch test
// does.
NotebookConfig PlainConfig(int batch = 1) {
    NotebookConfig config;
    config.plainMouse = true;
    config.loadFilter = false;
    config.recordsPerBatch = batch;
    return config;
}

// Collects the host-to-device bytes from the controller's wire log in log order and ignores every
// byte the mouse sent. The reset test compares this list with the port driver's expected command
// sequence.
std::vector<std::uint8_t> BytesToDevice(sim::I8042& controller) {
    std::vector<std::uint8_t> out;
    for (const auto& w : controller.Wire()) {
        if (w.toDevice) {
            out.push_back(w.value);
        }
    }
    return out;
}

// The stack is checked from both ends. The PDO's top of stack must be the class driver, and each
// lower link must skip straight from class to port to PDO. With the filter loaded, a fourth device
// would sit between class and port.
TEST(PlainStack, BuildsTheStackBottomToTopWithoutTheFilter) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    ASSERT_NE(nb.Pdo(), nullptr);
    ASSERT_NE(nb.PortDevice(), nullptr);
    ASSERT_NE(nb.ClassDevice(), nullptr);
    EXPECT_EQ(nb.FilterDevice(), nullptr);
    EXPECT_EQ(km::TopOfStack(nb.Pdo()), nb.ClassDevice());
    EXPECT_EQ(km::LowerDeviceOf(nb.ClassDevice()), nb.PortDevice());
    EXPECT_EQ(km::LowerDeviceOf(nb.PortDevice()), nb.Pdo());

    const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
    EXPECT_TRUE(port.connected);
    EXPECT_EQ(port.connect.ClassDeviceObject, nb.ClassDevice()); // nobody in between
    EXPECT_EQ(sim::stack::ClassConnectStatus(nb.ClassDevice()), STATUS_SUCCESS);
    // The hook request was made and completed, yet the routine stayed null because no device above
    // the port filled it in.
    EXPECT_TRUE(port.hooked);
    EXPECT_EQ(port.hook.IsrRoutine, nullptr); // nobody hooked
    EXPECT_TRUE(port.started);
    EXPECT_TRUE(port.interruptConnected);
}

// Each command byte in the expected sequence is answered by an FA acknowledge, and each value byte
// is too. The trace table below pairs every acknowledge with the sub-state that was waiting for
// it.
TEST(PlainStack, ResetWalksThePortDriversSubStatesAndEnablesTheMouse) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
    EXPECT_EQ(port.stats.resetsStarted, 1u);
    EXPECT_EQ(port.stats.resetsCompleted, 1u);
    EXPECT_EQ(port.mouseState, MouseIdle);
    EXPECT_EQ(port.deviceId, 0);
    EXPECT_TRUE(nb.Mouse()->ReportingEnabled());

    // The bytes the port driver sent, in order.
    EXPECT_EQ(BytesToDevice(nb.Controller()),
              (std::vector<std::uint8_t>{0xFF, 0xF2, 0xE8, 0x03, 0xF3, 100, 0xF4}));

    // Each row holds one byte the port driver's ISR received, the reset sub-state it found, and
    // the mouse state it left. Only the last row, the FA at ExpectingEnableACK, moves the state to
    // MouseIdle. The 00 at ExpectingGetDeviceIdValue is what leaves deviceId at 0.
    struct Row {
        std::uint8_t byte;
        MOUSE_RESET_SUBSTATE before;
        MOUSE_STATE stateAfter;
    };
    const Row expected[] = {
        {0xFA, ExpectingReset, MouseResetting},
        {0xAA, ExpectingReset, MouseResetting},
        {0x00, ExpectingResetId, MouseResetting},
        {0xFA, ExpectingGetDeviceIdACK, MouseResetting},
        {0x00, ExpectingGetDeviceIdValue, MouseResetting},
        {0xFA, ExpectingSetResolutionACK, MouseResetting},
        {0xFA, ExpectingSetResolutionValueACK, MouseResetting},
        {0xFA, ExpectingSetSamplingRateACK, MouseResetting},
        {0xFA, ExpectingSetSamplingRateValueACK, MouseResetting},
        {0xFA, ExpectingEnableACK, MouseIdle},
    };
    // The trace count must equal the ten rows exactly, so no other aux byte arrived during
    // power-on. hookCalled stays false for every record because the hook routine is null.
    ASSERT_EQ(sim::stack::PortTraceCount(nb.PortDevice()), static_cast<int>(std::size(expected)));
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
        SCOPED_TRACE(i);
        const PortIsrRecord* r = sim::stack::PortTraceAt(nb.PortDevice(), i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->byteIn, expected[i].byte);
        EXPECT_EQ(r->stateBefore, MouseResetting);
        EXPECT_EQ(r->subStateBefore, expected[i].before);
        EXPECT_EQ(r->stateAfter, expected[i].stateAfter);
        EXPECT_FALSE(r->hookCalled);
        EXPECT_TRUE(r->processed);
    }
}

// The Y axis is inverted between mouse and record: dy=3 gives LastY=-3. A button flag appears only
// when that button changes state, so a held left button adds nothing. A move of 200,-1 arrives as
// two packets: 127 and 73 make 200, and the -1 travels in the first one only.
TEST(PlainStack, RelativePacketsReachTheClassDriverWithMotionAndButtonFlags) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    ASSERT_TRUE(nb.ClassReports().empty());

    struct Row {
        int dx, dy;
        bool left, right;
        std::vector<std::array<int, 3>> reports; // LastX, LastY, ButtonFlags
    };
    const Row rows[] = {
        {5, 3, false, false, {{5, -3, 0}}},
        {-7, -2, false, false, {{-7, 2, 0}}},
        {0, 0, true, false, {{0, 0, MOUSE_LEFT_BUTTON_DOWN}}},
        {4, 0, true, false, {{4, 0, 0}}}, // held: no new flag
        {0, 0, false, true, {{0, 0, MOUSE_LEFT_BUTTON_UP | MOUSE_RIGHT_BUTTON_DOWN}}},
        {0, 0, false, false, {{0, 0, MOUSE_RIGHT_BUTTON_UP}}},
        {-128, 127, false, false, {{-128, -127, 0}}},
        {200, -1, false, false, {{127, 1, 0}, {73, 0, 0}}}, // the mouse splits large motion
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "move " << row.dx << "," << row.dy);
        // The count taken before each move lets each row check only the reports its own move
        // produced.
        const std::size_t before = nb.ClassReports().size();
        nb.Mouse()->Move(row.dx, row.dy, row.left, row.right);
        nb.Run(50 * vclock::kMillisecond);
        // Asserting the count first keeps the loop below from reading past the reports that
        // actually arrived.
        ASSERT_EQ(nb.ClassReports().size() - before, row.reports.size());
        for (std::size_t i = 0; i < row.reports.size(); ++i) {
            const MOUSE_INPUT_DATA& d = nb.ClassReports()[before + i].data;
            EXPECT_EQ(d.Flags, MOUSE_MOVE_RELATIVE);
            EXPECT_EQ(d.LastX, row.reports[i][0]);
            EXPECT_EQ(d.LastY, row.reports[i][1]);
            EXPECT_EQ(d.ButtonFlags, row.reports[i][2]);
        }
    }
}

// The record is delivered while the last byte is being handled: the interrupt and the DPC that
// follows it take only the few microseconds of their controller accesses.
TEST(PlainStack, ReportTimeIsTheArrivalOfTheLastByte) {
    // The record must be stamped no earlier than the last byte of the packet and no more than 10
    // microseconds after it.
    Notebook nb(PlainConfig());
    nb.PowerOn();
    const vclock::Time start = vclock::Now();
    nb.Mouse()->Move(1, 1);
    nb.Run(50 * vclock::kMillisecond);
    ASSERT_EQ(nb.ClassReports().size(), 1u);
    // The loop keeps overwriting lastByte, so it ends as the time of the last mouse-to-host byte
    // after start.
    vclock::Time lastByte = 0;
    for (const auto& w : nb.Controller().Wire()) {
        if (!w.toDevice && w.time >= start) {
            lastByte = w.time;
        }
    }
    EXPECT_GE(nb.ClassReports()[0].time, lastByte);
    EXPECT_LE(nb.ClassReports()[0].time, lastByte + 10 * vclock::kMicrosecond);
}

TEST(PlainStack, BytesOutOfStepAreDroppedUntilAStatusByteStartsAPacket) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    // 0x00 and 0x04 lack the always-one bit of a status byte: no packet starts with them.
    nb.Controller().DeviceSend(0x00);
    nb.Controller().DeviceSend(0x04);
    // 0x08 has the always-one bit, so it starts a packet with 02 and 01. That gives LastX=2, and
    // LastY=-1 after the Y inversion.
    nb.Controller().DeviceSend(0x08);
    nb.Controller().DeviceSend(0x02);
    nb.Controller().DeviceSend(0x01);
    nb.Run(50 * vclock::kMillisecond);
    ASSERT_EQ(nb.ClassReports().size(), 1u);
    EXPECT_EQ(nb.ClassReports()[0].data.LastX, 2);
    EXPECT_EQ(nb.ClassReports()[0].data.LastY, -1);
}

// AA 00 sent outside a reset is taken as a spontaneous reset. The port driver then runs its reset
// sequence again, so resetsCompleted counts that run and the one from power-on, and later packets
// are decoded as before.
TEST(PlainStack, ASpontaneousResetIsDetectedAndTheMouseIsEnabledAgain) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    nb.Controller().DeviceSend(0xAA);
    nb.Controller().DeviceSend(0x00);
    nb.Run(100 * vclock::kMillisecond);
    const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
    EXPECT_EQ(port.stats.resetsDetected, 1u);
    EXPECT_EQ(port.stats.resetsCompleted, 2u);
    EXPECT_EQ(port.mouseState, MouseIdle);
    EXPECT_TRUE(nb.ClassReports().empty()); // AA 00 is no packet
    nb.Mouse()->Move(3, 0);
    nb.Run(50 * vclock::kMillisecond);
    ASSERT_EQ(nb.ClassReports().size(), 1u);
    EXPECT_EQ(nb.ClassReports()[0].data.LastX, 3);
}

// The DPC hands the queued records over in batches of at most recordsPerBatch. Records are queued
// while the processor is at DISPATCH_LEVEL, so the DPC finds them all at once.
TEST(PlainStack, TheDpcHandsRecordsOverInBatchesOfRecordsPerBatch) {
    // calls is the number of callback calls needed to hand queued records over in groups of batch,
    // which is queued divided by batch rounded up. For example, 7 records in groups of 3 take 3
    // calls (3, 3, 1), and 200 in groups of 64 take 4 calls (64, 64, 64, 8).
    struct Row {
        int batch;
        int queued;
        std::uint64_t calls;
    };
    const Row rows[] = {{1, 5, 5}, {3, 7, 3}, {3, 6, 2}, {8, 5, 1}, {64, 200, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "batch " << row.batch << ", queued " << row.queued);
        // Each row builds its notebook on a freshly reset machine, so no state is left over from
        // the previous row.
        km::ResetMachine();
        Notebook nb(PlainConfig(row.batch));
        nb.PowerOn();
        nb.Mouse()->Move(9, -4);
        nb.Run(50 * vclock::kMillisecond);
        ASSERT_EQ(nb.ClassReports().size(), 1u);
        const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
        // The callback count is taken after the move's own report, so only the calls for the
        // queued records are compared.
        const std::uint64_t callsBefore = port.stats.callbackCalls;

        KIRQL old = 0;
        // At DISPATCH_LEVEL the DPC cannot run while the loop queues. Lowering the IRQL and then
        // running what is pending lets it find every record at once.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        for (int i = 0; i < row.queued; ++i) {
            // Each call queues the port driver's current record again. That record is the decoded
            // 9,-4 move, which reads 9,4 after the Y inversion.
            port.hook.QueueMousePacket(port.hook.CallContext);
        }
        EXPECT_EQ(nb.ClassReports().size(), 1u); // nothing delivered at DISPATCH_LEVEL
        KeLowerIrql(old);
        km::RunPending();

        ASSERT_EQ(nb.ClassReports().size(), 1u + static_cast<std::size_t>(row.queued));
        EXPECT_EQ(sim::stack::PortState(nb.PortDevice()).stats.callbackCalls - callsBefore, row.calls);
        for (const auto& report : nb.ClassReports()) {
            EXPECT_EQ(report.data.LastX, 9); // the port driver's current record, queued again
            EXPECT_EQ(report.data.LastY, 4);
        }
    }
}

// The batch equals the queue size, so one callback could take a full queue. Queueing 10 more than
// the queue holds must drop exactly those 10 and deliver the first kPortQueueSize.
TEST(PlainStack, AFullQueueDropsRecordsInsteadOfOverwriting) {
    Notebook nb(PlainConfig(sim::stack::kPortQueueSize));
    nb.PowerOn();
    const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
    KIRQL old = 0;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (int i = 0; i < sim::stack::kPortQueueSize + 10; ++i) {
        port.hook.QueueMousePacket(port.hook.CallContext);
    }
    KeLowerIrql(old);
    km::RunPending();
    const sim::stack::PortStats stats = sim::stack::PortState(nb.PortDevice()).stats;
    EXPECT_EQ(stats.recordsDropped, 10u);
    EXPECT_EQ(nb.ClassReports().size(), static_cast<std::size_t>(sim::stack::kPortQueueSize));
}

TEST(PlainStack, PowerCycleResetsTheMouseAgain) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    // Entering D3 starts no reset, so resetsStarted stays at the power-on count of 1 until Resume
    // brings the device back to D0.
    nb.SetDevicePower(PowerDeviceD3);
    nb.Run(100 * vclock::kMillisecond);
    EXPECT_EQ(sim::stack::PortState(nb.PortDevice()).stats.resetsStarted, 1u);
    nb.Resume(500 * vclock::kMillisecond);
    const sim::stack::PortView port = sim::stack::PortState(nb.PortDevice());
    EXPECT_EQ(port.powerState, PowerDeviceD0);
    EXPECT_EQ(port.stats.resetsStarted, 2u);
    EXPECT_EQ(port.stats.resetsCompleted, 2u);

    // The port driver resets the mouse on every return to D0, whatever the lower state was.
    nb.SetDevicePower(PowerDeviceD1);
    nb.Resume(500 * vclock::kMillisecond);
    EXPECT_EQ(sim::stack::PortState(nb.PortDevice()).stats.resetsStarted, 3u);
}

// After Remove, the PDO remains and its top of stack is the PDO itself.
TEST(PlainStack, RemoveTearsTheStackDownAndDisconnectsTheInterrupt) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    nb.Remove();
    EXPECT_TRUE(nb.Removed());
    EXPECT_EQ(nb.PortDevice(), nullptr);
    EXPECT_EQ(nb.ClassDevice(), nullptr);
    ASSERT_NE(nb.Pdo(), nullptr); // the bus still reports the device
    EXPECT_EQ(km::TopOfStack(nb.Pdo()), nb.Pdo());
    // A byte from the mouse now finds no interrupt: nothing reaches anyone, nothing faults.
    nb.Controller().DeviceSend(0x08);
    nb.Run(10 * vclock::kMillisecond);
    EXPECT_TRUE(nb.ClassReports().empty());
}

// Unlike Remove alone, a surprise removal followed by Remove deletes the PDO as well.
TEST(PlainStack, SurpriseRemovalThenRemoveDeletesThePdoToo) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    nb.SurpriseRemove();
    EXPECT_NE(nb.PortDevice(), nullptr); // surprise removal alone deletes nothing
    nb.Remove();
    EXPECT_EQ(nb.Pdo(), nullptr);
    EXPECT_EQ(nb.PortDevice(), nullptr);
}

// Timeline entries must never go back in time. Each flag stays set once its entry is seen. The
// packet 09 02 02 carries the left button with dx=2 and dy=2, and the report shows it as dy=-2
// because of the Y inversion.
TEST(PlainStack, TimelineShowsPnpStepsWireBurstsAndReports) {
    Notebook nb(PlainConfig());
    nb.PowerOn();
    nb.Mouse()->Move(2, 2, true);
    nb.Run(50 * vclock::kMillisecond);
    bool start = false, reset = false, packet = false, report = false;
    vclock::Time last = 0;
    for (const sim::TimelineEntry& e : nb.Timeline()) {
        EXPECT_GE(e.time, last);
        last = e.time;
        start = start || (e.kind == "pnp" && e.text == "START_DEVICE -> STATUS_SUCCESS");
        reset = reset || (e.kind == "aux-in" && e.text == "FA AA 00");
        packet = packet || (e.kind == "aux-in" && e.bytes == std::vector<std::uint8_t>{0x09, 0x02, 0x02});
        report = report || (e.kind == "report" && e.text == "dx=+2 dy=-2 buttons=L-down");
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(reset);
    EXPECT_TRUE(packet);
    EXPECT_TRUE(report);
}

} // namespace
