// The interrupt hook on its own, per byte: a filter context without a stack, the hook called at the
// port's interrupt level with pre-encoded bytes, QueueMousePacket answered by a counter. This is the
// work the driver adds to every aux interrupt.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/budget.h"
#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "driver/port_stream.h"
#include "sim/stack/stack_drivers.h"

namespace {

// Incremented by CountQueued for every packet the hook queues; shared by all the benchmarks in
// this file and never reset between them.
unsigned long long queuedPackets = 0;

VOID CountQueued(PVOID) {
    ++queuedPackets;
}

// Empty DPC routine, handed to KeInitializeDpc in LoneContext's constructor.
VOID NoDpc(PKDPC, PVOID, PVOID, PVOID) {}

// Holds a DeviceContext on the heap linked to a bare DEVICE_OBJECT, plus the mouse state, reset
// substate and input and output records that IsrHook reads and writes; these persist from one Feed
// call to the next.
struct LoneContext {
    std::unique_ptr<DeviceContext> context = std::make_unique<DeviceContext>();
    DEVICE_OBJECT device{};
    MOUSE_STATE mouseState = MouseIdle;
    MOUSE_RESET_SUBSTATE subState = ExpectingReset;
    MOUSE_INPUT_DATA input{};
    OUTPUT_PACKET output{};

    LoneContext() {
        // The context is zeroed before the signature and starting values are set, so any field
        // that SetContextStartingValues leaves alone starts at zero.
        std::memset(context.get(), 0, sizeof(DeviceContext));
        context->FilterSignature = kFilterSignature;
        SetContextStartingValues(context.get());
        // The extension and SelfDevice link the device and the context both ways, so the hook can
        // reach the context from the device pointer it is given.
        device.DeviceExtension = context.get();
        context->SelfDevice = &device;
        // A queued packet only bumps the counter, so the hook is timed without any class driver
        // behind it.
        context->QueueMousePacket = CountQueued;
        KeInitializeDpc(&device.Dpc, NoDpc, nullptr);
    }
    // Marks the device ready with port 0 active and gives that port its model and report kind; the
    // three-byte benchmark pairs kModelPlainMouse with REGULAR_MODE.
    void RunningPad(UCHAR model, UCHAR portKind) {
        context->DeviceReady = 1;
        context->ActivePort = 0;
        context->Ports[0].ModelCode = model;
        context->Ports[0].PortKind = portKind;
    }
    void Feed(UCHAR b) {
        UCHAR byte = b;
        BOOLEAN continueProcessing = FALSE;
        IsrHook(&device, &input, &output, 0x21, &byte, &continueProcessing, &mouseState, &subState);
        benchmark::DoNotOptimize(byte);
    }
};

// The level is raised once around the whole timed loop, so each Feed runs at the port's interrupt
// level; the index wraps, so with a 12-byte stream index 11 is followed by 0. Both budget figures
// are 1 because one iteration feeds a single byte.
void FeedLoop(benchmark::State& state, LoneContext& lone, const std::vector<std::uint8_t>& stream) {
    KIRQL old = PASSIVE_LEVEL;
    KeRaiseIrql(sim::stack::kPortInterruptIrql, &old);
    std::size_t i = 0;
    for (auto _ : state) {
        lone.Feed(stream[i]);
        if (++i == stream.size()) {
            i = 0;
        }
    }
    KeLowerIrql(old);
    drive::SetBudgetCounters(state, 1.0, 1.0);
}

void BM_IsrHook_SixByte(benchmark::State& state) {
    // The machine is reset before the context is built, so KeInitializeDpc and the raise act on a
    // fresh machine.
    km::ResetMachine();
    LoneContext lone;
    lone.RunningPad(drive::kSixByteModel, ABSOLUTE_REPORT);
    FeedLoop(state, lone,
             drive::Concat(drive::EncodeStroke(drive::kSixByteModel, drive::Stroke::OneFingerMove)));
}
BENCHMARK(BM_IsrHook_SixByte);

void BM_IsrHook_FourByte(benchmark::State& state) {
    km::ResetMachine();
    LoneContext lone;
    lone.RunningPad(drive::kFourByteModel, ABSOLUTE_REPORT_4BYTE);
    FeedLoop(state, lone,
             drive::Concat(drive::EncodeStroke(drive::kFourByteModel, drive::Stroke::OneFingerMove)));
}
BENCHMARK(BM_IsrHook_FourByte);

void BM_IsrHook_ThreeByte(benchmark::State& state) {
    km::ResetMachine();
    LoneContext lone;
    lone.RunningPad(kModelPlainMouse, REGULAR_MODE);
    std::vector<std::vector<std::uint8_t>> packets;
    for (int k = 0; k < 40; ++k) {
        // Small varied deltas: for k = 4 the first two arguments are 4 % 7 - 3 = 1 and 2 - 4 % 5 =
        // -2. The third argument is true only for k = 0, 11, 22 and 33.
        packets.push_back(sim::EncodeRelativePacket(k % 7 - 3, 2 - k % 5, k % 11 == 0, false, false));
    }
    FeedLoop(state, lone, drive::Concat(packets));
}
BENCHMARK(BM_IsrHook_ThreeByte);

// Before initialisation: the port driver resets the mouse and the hook watches for the reset answer
// among the acknowledgements and identification bytes.
void BM_IsrHook_ResetWatch(benchmark::State& state) {
    km::ResetMachine();
    LoneContext lone;
    // Starts from the resetting state rather than MouseIdle, and RunningPad is not called, so the
    // device is not marked ready.
    lone.mouseState = static_cast<MOUSE_STATE>(kMouseStateResetting);
    const std::vector<std::uint8_t> stream = {0xFA, 0xAA, 0x00, 0xFA, 0x00, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA};
    FeedLoop(state, lone, stream);
}
BENCHMARK(BM_IsrHook_ResetWatch);

} // namespace
