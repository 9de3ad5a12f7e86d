// The summary table: see budget.h.
#include <cstdio>
#include <string>

#include "bench/budget.h"

namespace drive {

void BudgetReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const bool aggregate = run.run_type == Run::RT_Aggregate;
        if (run.error_occurred || (aggregate && run.aggregate_name != "median")) {
            continue;
        }
        if (run.counters.find("units") == run.counters.end()) {
            continue;
        }
        kept_.push_back(run);
    }
}

void BudgetReporter::Finalize() {
    ConsoleReporter::Finalize();
    // With repetitions the median stands for its benchmark; single runs stand for themselves.
    std::printf("\nPer unit, CPU time (unit: byte for the hook, packet for the packet path)\n");
    std::printf("%-34s %10s %10s %10s %10s  %s\n", "benchmark", "ns/unit", "core %", "ISR 25us", "DPC 100us",
                "bar");
    for (const Run& run : kept_) {
        const bool hasMedian = run.run_type != Run::RT_Aggregate;
        if (hasMedian) {
            bool medianExists = false;
            for (const Run& other : kept_) {
                medianExists = medianExists || (other.run_type == Run::RT_Aggregate &&
                                                other.run_name.str() == run.run_name.str());
            }
            if (medianExists) {
                continue;
            }
        }
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double units = run.counters.at("units");
        const double bytes = run.counters.at("aux_bytes");
        if (units <= 0 || bytes <= 0) {
            continue;
        }
        const double unitSeconds = seconds / units;
        const double corePercent = seconds * (kAuxBytesPerSecond / bytes) * 100.0;
        const bool hook = run.run_name.str().rfind("BM_IsrHook", 0) == 0;
        const double bar = hook ? kHookBarNs : kPacketBarNs;
        std::printf("%-34s %10.1f %10.4f %10.5f %10.5f  %s %.0f ns\n", run.run_name.str().c_str(),
                    unitSeconds * 1e9, corePercent, unitSeconds / kIsrBudgetSeconds,
                    unitSeconds / kDpcBudgetSeconds, unitSeconds * 1e9 <= bar ? "within" : "MISSED", bar);
    }
}

} // namespace drive
