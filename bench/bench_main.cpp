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
    // --icount=false leaves out the instruction counts; they are counted only when the packet path
    // is among the benchmarks asked for.
    bool icount = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--icount=false") {
            icount = false;
            continue;
        }
        if (arg.rfind("--benchmark_filter=", 0) == 0 && arg.find("PacketPath") == std::string::npos) {
            icount = false;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    drive::BudgetReporter reporter;
    if (icount) {
        std::fprintf(stderr, "counting instructions per report under callgrind (zyr_icount)...\n");
        reporter.SetInstructions(drive::CountInstructions());
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    km::ResetMachine();
    return 0;
}
