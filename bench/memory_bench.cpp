// Memory: the size of the one per-device record, and what is allocated once the device has started.
//   allocations_after_start  kernel objects the stand-in allocated on the driver's behalf over a long
//                            session through the whole notebook (touches, buttons, timers, pad resets
//                            with their re-initialisation); the driver allocates its work item at
//                            start and nothing afterwards
//   heap_allocations_on_path every operator new of the process over a long session of every stroke
//                            on the packet path after a real start-up (bench/packet_path.h), on each
//                            model: the driver, the stand-in's DPC queue, timers and clock, the port
//                            and class driver models
// Both must be 0; tests/robust asserts the same.
#include "bench/counting_new.h"
#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "bench/packet_path.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Memory(benchmark::State& state) {
    std::uint64_t allocations = 0;
    std::uint64_t heap = 0;
    for (auto _ : state) {
        km::ResetMachine();
        {
            sim::NotebookConfig config;
            config.pad = sim::IdentityForModel(drive::kSixByteModel);
            sim::Notebook notebook(config);
            notebook.PowerOn();
            const std::uint64_t start = km::AllocationCount();
            drive::PlaySession(notebook, 8);
            allocations = km::AllocationCount() - start;
        }
        heap = 0;
        const std::uint8_t models[] = {0x70, 0x4F, 0x20};
        for (std::uint8_t model : models) {
            km::ResetMachine();
            drive::PacketPath path(model);
            if (!path.Error().empty()) {
                state.SkipWithError(path.Error().c_str());
                return;
            }
            for (drive::Stroke stroke : drive::kAllStrokes) {
                path.Touch(stroke); // the clock's pool and the event table reach their working size
            }
            const std::uint64_t before = drive::HeapAllocations();
            for (int round = 0; round < 20; ++round) {
                for (drive::Stroke stroke : drive::kAllStrokes) {
                    path.Touch(stroke);
                }
            }
            heap += drive::HeapAllocations() - before;
        }
        km::ResetMachine();
    }
    state.counters["sizeof_DeviceContext"] = static_cast<double>(sizeof(DeviceContext));
    state.counters["allocations_after_start"] = static_cast<double>(allocations);
    state.counters["heap_allocations_on_path"] = static_cast<double>(heap);
    if (allocations != 0 || heap != 0) {
        state.SetLabel("something was allocated after the start");
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
