// Memory: the size of the one per-device record, and the kernel allocations the driver makes once
// its device has started, over a long session of touches, buttons, timers and a pad reset with its
// re-initialisation. The driver allocates its work item at start and nothing afterwards; the
// allocation count must stay 0 (the robust test suite asserts the same).
#include "bench/direct_feed.h"
#include "bench/gestures.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Memory(benchmark::State& state) {
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        km::ResetMachine();
        sim::NotebookConfig config;
        config.pad = sim::IdentityForModel(drive::kSixByteModel);
        sim::Notebook notebook(config);
        notebook.PowerOn();
        const std::uint64_t start = km::AllocationCount();
        drive::PlaySession(notebook, 8);
        allocations = km::AllocationCount() - start;
    }
    state.counters["sizeof_DeviceContext"] = static_cast<double>(sizeof(DeviceContext));
    state.counters["allocations_after_start"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SetLabel("the driver allocated after its start");
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
