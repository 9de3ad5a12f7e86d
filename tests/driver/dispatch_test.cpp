// The service callback: routing of the first record, the pad switch and suspend, the left/right
// exchange with its held-button bookkeeping, power, and the batch handed to the class driver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "driver/device_context.h"
#include "driver/dispatch.h"
#include "driver/engine/engine.h"
#include "tests/driver/context_fixture.h"

namespace {

// What the test's handler puts into the record, and whether it asks for the post-processing.
struct HandlerScript {
    // Returned from ScriptedHandler. False makes the dispatcher skip its post-processing: swap,
    // pad switch, suspension and power, as HandlerSayingNoLeavesRecordAsHandlerLeftIt shows.
    bool answer = true;
    ULONG buttons = 0;
    LONG dx = 0;
    LONG dy = 0;
    USHORT flags = 0;
    // Counts handler invocations so batch tests can prove that only the first record of a batch is
    // routed.
    int calls = 0;
};
// Global because ScriptedHandler is passed as a plain function pointer with no test context. SetUp
// points it at the fixture's script and TearDown nulls it.
HandlerScript* g_script = nullptr;

// Writes only Buttons, LastX, LastY and Flags. Route can then check that UnitId, RawButtons and
// ExtraInformation come through dispatch unchanged.
bool ScriptedHandler(DeviceContext*, PMOUSE_INPUT_DATA report) {
    ++g_script->calls;
    report->Buttons = g_script->buttons;
    report->LastX = g_script->dx;
    report->LastY = g_script->dy;
    report->Flags = g_script->flags;
    return g_script->answer;
}

// One call to the class service. The pointers are kept as passed so tests can compare identity
// with their own batch. The records are copied at call time because the test reuses its batch
// array afterwards.
struct ClassCall {
    PVOID device;
    PVOID start;
    PVOID end;
    PVOID consumed;
    std::vector<MOUSE_INPUT_DATA> records;
};
std::vector<ClassCall>* g_classCalls = nullptr;

// Copies every record in [start, end). An empty range still appends a call, with no records, which
// the empty-batch check relies on.
VOID RecordingClassService(PVOID device, PVOID start, PVOID end, PVOID consumed) {
    ClassCall call{device, start, end, consumed, {}};
    for (auto* r = static_cast<PMOUSE_INPUT_DATA>(start); r < static_cast<PMOUSE_INPUT_DATA>(end); ++r) {
        call.records.push_back(*r);
    }
    g_classCalls->push_back(call);
}

class DispatchTest : public ContextFixture {
protected:
    // Wires the context to RecordingClassService and classDevice so DispatchBatch has a class
    // driver to hand its batch to. Then calls RunningPad with model 0x50 and ABSOLUTE_REPORT, a
    // pair HandlerSelectionFollowsModelTable expects to be routed.
    void SetUp() override {
        ContextFixture::SetUp();
        g_script = &script;
        g_classCalls = &classCalls;
        context->UpperConnectData.ClassDeviceObject = &classDevice;
        context->UpperConnectData.ClassService = reinterpret_cast<PVOID>(RecordingClassService);
        RunningPad(0x50, ABSOLUTE_REPORT);
    }
    void TearDown() override {
        g_script = nullptr;
        g_classCalls = nullptr;
    }

    // One record through the callback's routing with the scripted handler; returns what the class
    // driver received.
    MOUSE_INPUT_DATA Route(ULONG buttons, LONG dx = 0, LONG dy = 0) {
        // Each call sets the handler's output afresh, so a row's buttons never leak into the next
        // row. script.flags and script.answer stay as the test left them.
        script.buttons = buttons;
        script.dx = dx;
        script.dy = dy;
        MOUSE_INPUT_DATA record{};
        record.UnitId = 3;
        record.RawButtons = 0x77;
        record.ExtraInformation = 0x1234;
        ULONG consumed = 0;
        // A one-element range: &record + 1 is the end pointer, so the callback's first and only
        // record is this one.
        DispatchBatch(context.get(), &record, &record + 1, &consumed, ScriptedHandler);
        EXPECT_EQ(record.UnitId, 3);
        EXPECT_EQ(record.RawButtons, 0x77u);
        EXPECT_EQ(record.ExtraInformation, 0x1234u);
        return record;
    }

    HandlerScript script;
    std::vector<ClassCall> classCalls;
    DEVICE_OBJECT classDevice{};
};

// One row: the switches at that moment, the handler's buttons, what reaches the class driver, and
// the held words afterwards.
struct ButtonRow {
    // Label passed to SCOPED_TRACE so a failing row names itself.
    const char* what;
    // Written to SwapButtons. The sequences show that only the value 1 exchanges left and right.
    UCHAR swap;
    // Written to SettingsBlock[0]. Any nonzero value counts as on.
    UCHAR masterEnable; // byte of the active port
    UCHAR suspended;
    // What the scripted handler reports, before any exchange or suppression.
    ULONG handlerButtons;
    ULONG expectedButtons;
    // Expected HeldButtons[0..2] after the row. Each holds the down bit under which a press was
    // delivered (1, 16 or 4), or 0 once released.
    ULONG heldLeft, heldMiddle, heldRight;
};

// Sets the row's switches on the context before routing each row, so a switch can change between a
// press and its release. HeldButtons is never cleared here: the held words carry state from row to
// row, and that is what the sequences test.
void RunRows(DeviceContext* c, const std::vector<ButtonRow>& rows,
             std::function<MOUSE_INPUT_DATA(ULONG)> route) {
    for (const ButtonRow& row : rows) {
        SCOPED_TRACE(row.what);
        c->SwapButtons = row.swap;
        c->SettingsBlock[0] = row.masterEnable;
        c->EventsSuspended = row.suspended;
        const MOUSE_INPUT_DATA out = route(row.handlerButtons);
        EXPECT_EQ(out.Buttons, row.expectedButtons);
        EXPECT_EQ(c->HeldButtons[0], row.heldLeft);
        EXPECT_EQ(c->HeldButtons[1], row.heldMiddle);
        EXPECT_EQ(c->HeldButtons[2], row.heldRight);
    }
}

// Worked case: with swap 1, a left press 0x0001 reaches the class driver as 0x0004 and
// HeldButtons[2] becomes 4. If swap is turned off before the release, 0x0002 still goes out as
// 0x0008 because the right word is held, and it clears to 0. The next plain press then passes as
// 0x0001.
TEST_F(DispatchTest, SwapAndHeldButtonSequences) {
    struct Sequence {
        const char* name;
        std::vector<ButtonRow> rows;
    };
    const std::vector<Sequence> sequences = {
        {"left click with swap on",
         {{"press", 1, 1, 0, 0x0001, 0x0004, 0, 0, 4}, {"release", 1, 1, 0, 0x0002, 0x0008, 0, 0, 0}}},
        {"right click with swap on",
         {{"press", 1, 1, 0, 0x0004, 0x0001, 1, 0, 0}, {"release", 1, 1, 0, 0x0008, 0x0002, 0, 0, 0}}},
        {"swap switched on between press and release",
         {{"press", 0, 1, 0, 0x0001, 0x0001, 1, 0, 0}, {"release", 1, 1, 0, 0x0002, 0x0002, 0, 0, 0}}},
        {"swap switched off between press and release",
         {{"press", 1, 1, 0, 0x0001, 0x0004, 0, 0, 4},
          {"release as pressed", 0, 1, 0, 0x0002, 0x0008, 0, 0, 0},
          {"next left click is plain", 0, 1, 0, 0x0001, 0x0001, 1, 0, 0},
          {"and its release too", 0, 1, 0, 0x0002, 0x0002, 0, 0, 0}}},
        {"right held across swap off",
         {{"press", 1, 1, 0, 0x0004, 0x0001, 1, 0, 0},
          {"release as pressed", 0, 1, 0, 0x0008, 0x0002, 0, 0, 0}}},
        {"both held across swap on",
         {{"right press plain", 0, 1, 0, 0x0004, 0x0004, 0, 0, 4},
          {"left press swapped", 1, 1, 0, 0x0001, 0x0004, 0, 0, 4},
          {"right release while right word held", 1, 1, 0, 0x0008, 0x0008, 0, 0, 0}}},
        {"press and release in one record",
         {{"left pair", 1, 1, 0, 0x0003, 0x000C, 0, 0, 0},
          {"right pair", 1, 1, 0, 0x000C, 0x0003, 0, 0, 0},
          {"unswapped pair", 0, 1, 0, 0x0003, 0x0003, 0, 0, 0}}},
        {"middle is never exchanged",
         {{"press", 1, 1, 0, 0x0010, 0x0010, 0, 16, 0}, {"release", 1, 1, 0, 0x0020, 0x0020, 0, 0, 0}}},
        {"swap value other than 1 is off",
         {{"press", 2, 1, 0, 0x0001, 0x0001, 1, 0, 0}, {"release", 2, 1, 0, 0x0002, 0x0002, 0, 0, 0}}},
        {"pad switched off with a button held",
         {{"press", 0, 1, 0, 0x0001, 0x0001, 1, 0, 0},
          {"other press while off passes: a word is held", 0, 0, 0, 0x0004, 0x0004, 1, 0, 4},
          {"release while off", 0, 0, 0, 0x0002, 0x0002, 0, 0, 4},
          {"right release while off", 0, 0, 0, 0x0008, 0x0008, 0, 0, 0},
          {"nothing held: press swallowed", 0, 0, 0, 0x0001, 0x0000, 0, 0, 0}}},
        {"suspended like switched off",
         {{"press swallowed", 0, 1, 1, 0x0010, 0x0000, 0, 0, 0},
          {"pad back on", 0, 1, 0, 0x0010, 0x0010, 0, 16, 0},
          {"release while suspended", 0, 1, 1, 0x0020, 0x0020, 0, 0, 0}}},
        {"master enable other than 0 counts as on", {{"press", 0, 2, 0, 0x0001, 0x0001, 1, 0, 0}}},
        {"release without its press changes nothing",
         {{"left up", 0, 1, 0, 0x0002, 0x0002, 0, 0, 0},
          {"left up swapped", 1, 1, 0, 0x0002, 0x0002, 0, 0, 0}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Each sequence starts with nothing held. Otherwise a word left from the previous sequence
        // would let this one's release or pad-off press pass.
        std::memset(context->HeldButtons, 0, sizeof(context->HeldButtons));
        RunRows(context.get(), sequence.rows, [this](ULONG b) { return Route(b, 0, 0); });
    }
}

// With the pad on, motion and flags pass as the handler set them. With SettingsBlock[0] at 0 and
// nothing held, buttons, LastX, LastY and Flags are all zeroed.
TEST_F(DispatchTest, PadOffClearsMotionAndFlags) {
    script.flags = 0x0004;
    MOUSE_INPUT_DATA out = Route(0, 7, -9);
    EXPECT_EQ(out.LastX, 7);
    EXPECT_EQ(out.LastY, -9);
    EXPECT_EQ(out.Flags, 0x0004);

    context->SettingsBlock[0] = 0;
    out = Route(0x0001, 7, -9);
    EXPECT_EQ(out.LastX, 0);
    EXPECT_EQ(out.LastY, 0);
    EXPECT_EQ(out.Flags, 0);
    EXPECT_EQ(out.Buttons, 0u);

    // The switch of the active port is the one read.
    context->SettingsBlock[0] = 1;
    // Only the active port's byte decides. With ActivePort 2 the zero at SettingsBlock[2]
    // suppresses motion even though SettingsBlock[0] is 1. Switching back to port 0 lets it
    // through.
    context->SettingsBlock[2] = 0;
    context->ActivePort = 2;
    out = Route(0, 5, 5);
    EXPECT_EQ(out.LastX, 0);
    context->ActivePort = 0;
    out = Route(0, 5, 5);
    EXPECT_EQ(out.LastX, 5);
}

// No touchpad identified: user mode switches no port on (it knows no port of a pad), so the enable
// bytes do not govern the served device; suspension still does, and nothing beside the block is read.
TEST_F(DispatchTest, NoActivePortIsNotSwitchedOffByThePortBytes) {
    // Repeats the checks for kNoActivePort and for port numbers past any port byte, including
    // values with the top bit set. Each must leave the served device enabled.
    RunningPad(kModelPlainMouse, REGULAR_MODE);
    for (ULONG port : {kNoActivePort, 4u, 0x7FFFFFFFu, 0x80000000u}) {
        SCOPED_TRACE(port);
        context->ActivePort = port;
        // All four port bytes are zero, yet ServedPortMasterEnable must still return 1 and the
        // left press must pass with its motion.
        std::memset(context->SettingsBlock, 0, 4); // as the settings download leaves them
        std::memset(context->HeldButtons, 0, sizeof(context->HeldButtons));
        EXPECT_EQ(ServedPortMasterEnable(context.get()), 1);
        MOUSE_INPUT_DATA out = Route(0x0001, 3, 4);
        EXPECT_EQ(out.Buttons, 0x0001u);
        EXPECT_EQ(out.LastX, 3);
        // Suspension still governs. The release of the held left passes but its motion is cleared,
        // and the unheld right press that follows is swallowed entirely.
        context->EventsSuspended = 1;
        out = Route(0x0002, 3, 4);
        EXPECT_EQ(out.Buttons, 0x0002u); // the held left still goes up
        EXPECT_EQ(out.LastX, 0);
        out = Route(0x0004, 3, 4);
        EXPECT_EQ(out.Buttons, 0u);
        context->EventsSuspended = 0;
    }
}

// Powered down, the button bits are cleared before the held-button bookkeeping, so HeldButtons[0]
// stays 0. Motion still passes.
TEST_F(DispatchTest, PoweredDownDropsButtonsOnly) {
    context->PoweredDown = 1;
    MOUSE_INPUT_DATA out = Route(0x0001, 4, 2);
    EXPECT_EQ(out.Buttons, 0u);
    EXPECT_EQ(out.LastX, 4);
    EXPECT_EQ(context->HeldButtons[0], 0u);
    context->PoweredDown = 0;
    out = Route(0x0001, 4, 2);
    EXPECT_EQ(out.Buttons, 0x0001u);
}

// Every switch that would alter the record is set (swap, pad off, powered down). Because the
// handler returns false, buttons, motion and flags reach the class driver exactly as written, and
// no word is held.
TEST_F(DispatchTest, HandlerSayingNoLeavesRecordAsHandlerLeftIt) {
    script.answer = false;
    script.flags = 0x0001;
    context->SwapButtons = 1;
    context->SettingsBlock[0] = 0;
    context->PoweredDown = 1;
    MOUSE_INPUT_DATA out = Route(0x0001, 11, 12);
    EXPECT_EQ(out.Buttons, 0x0001u);
    EXPECT_EQ(out.LastX, 11);
    EXPECT_EQ(out.LastY, 12);
    EXPECT_EQ(out.Flags, 0x0001);
    EXPECT_EQ(context->HeldButtons[0], 0u);
}

// Only batch[0] goes through the handler and the exchange. batch[1], despite swap being on,
// reaches the class driver with its own buttons, motion and UnitId. The class service is called
// once, with the original start, end and consumed pointers.
TEST_F(DispatchTest, BatchOfTwoRoutesFirstOnlyAndCallsClassLast) {
    context->SwapButtons = 1;
    MOUSE_INPUT_DATA batch[2]{};
    batch[0].LastX = 100;
    batch[1].Buttons = 0x0001;
    batch[1].LastX = 50;
    batch[1].UnitId = 9;
    ULONG consumed = 0;
    script.buttons = 0x0001;
    script.dx = 1;
    DispatchBatch(context.get(), &batch[0], &batch[2], &consumed, ScriptedHandler);
    EXPECT_EQ(script.calls, 1);
    ASSERT_EQ(classCalls.size(), 1u);
    const ClassCall& call = classCalls[0];
    EXPECT_EQ(call.device, &classDevice);
    EXPECT_EQ(call.start, &batch[0]);
    EXPECT_EQ(call.end, &batch[2]);
    EXPECT_EQ(call.consumed, &consumed);
    ASSERT_EQ(call.records.size(), 2u);
    EXPECT_EQ(call.records[0].Buttons, 0x0004u); // routed and exchanged
    EXPECT_EQ(call.records[0].LastX, 1);
    EXPECT_EQ(call.records[1].Buttons, 0x0001u); // untouched, not exchanged
    EXPECT_EQ(call.records[1].LastX, 50);
    EXPECT_EQ(call.records[1].UnitId, 9);

    // An empty batch still goes to the class driver; nothing is routed.
    DispatchBatch(context.get(), &batch[0], &batch[0], &consumed, ScriptedHandler);
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(classCalls.size(), 2u);
}

// The service callback itself: the filter device in, the class device out; no handler for the
// port's state leaves the records as the port driver made them.
TEST_F(DispatchTest, ServiceCallbackWithoutHandlerPassesBatch) {
    // Port states for which SelectReportHandler yields no handler.
    struct Row {
        const char* what;
        UCHAR model;
        UCHAR portKind;
    };
    const Row rows[] = {
        {"touchpad left in relative mode", 0x50, REGULAR_MODE},
        {"nothing identified", 0, REGULAR_MODE},
        {"absolute port with a code outside the table", 0x99, ABSOLUTE_REPORT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunningPad(row.model, row.portKind);
        // Precondition for the row: with no handler, swap 1 below must not exchange the left
        // press.
        EXPECT_EQ(SelectReportHandler(context.get()), nullptr);
        context->SwapButtons = 1;
        classCalls.clear();
        MOUSE_INPUT_DATA record{};
        record.Buttons = 0x0001;
        record.LastX = 8;
        ULONG consumed = 0;
        // The port driver's DPC calls it at DISPATCH_LEVEL.
        KIRQL old;
        // ServiceCallback runs at DISPATCH_LEVEL in the port driver's DPC, so the test raises IRQL
        // around the call and restores it afterwards.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        ServiceCallback(&device, &record, &record + 1, &consumed);
        KeLowerIrql(old);
        ASSERT_EQ(classCalls.size(), 1u);
        EXPECT_EQ(classCalls[0].device, &classDevice);
        EXPECT_EQ(classCalls[0].records[0].Buttons, 0x0001u);
        EXPECT_EQ(classCalls[0].records[0].LastX, 8);
    }
}

// Routing follows the port record: plain-mouse codes by model code, touchpads only in an absolute
// report format, each through the model table.
TEST_F(DispatchTest, HandlerSelectionFollowsModelTable) {
    // A routed row must get exactly ReportHandlerForModel for its model code. An unrouted row must
    // get null.
    struct Row {
        UCHAR model;
        UCHAR portKind;
        bool routed;
    };
    const Row rows[] = {
        {1, REGULAR_MODE, true},       {2, WHEEL_MOUSE, true},
        {0x50, ABSOLUTE_REPORT, true}, {0x20, ABSOLUTE_REPORT_4BYTE, true},
        {0x50, REGULAR_MODE, false},   {0x71, FIVE_BUTTON_MOUSE, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.model) << " kind " << int(row.portKind));
        // Only Ports[0] is rewritten. The fixture's RunningPad state is taken to make port 0 the
        // one read.
        context->Ports[0].ModelCode = row.model;
        context->Ports[0].PortKind = row.portKind;
        EXPECT_EQ(SelectReportHandler(context.get()),
                  row.routed ? ReportHandlerForModel(row.model) : nullptr);
    }
}

} // namespace
