// The benchmark program: Google Benchmark's command line and console output plus the budget
// summary (budget.h), with the kernel stand-in's misuse faults
// made fatal (a figure measured over faulting code would be meaningless).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/budget.h"
#include "platform/kernel/km_sim.h"

int main(int argc, char** argv) {
    km::SetFaultHandler([](const std::string& message) {
        std::fprintf(stderr, "kernel misuse: %s\n", message.c_str());
        std::abort();
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    drive::BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    km::ResetMachine();
    return 0;
}
