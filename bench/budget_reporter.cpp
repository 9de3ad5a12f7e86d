// The summary table: see budget.h.
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "bench/budget.h"

namespace drive {

// The console output comes first. Runs the summary cannot use are then dropped: runs with an
// error, aggregates other than the median (mean, stddev and so on), and runs without a "units"
// counter, such as benchmarks that never called SetBudgetCounters. Kept runs build up across calls
// until Finalize prints them.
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
    std::printf("%-34s %10s %10s %10s %10s  %-17s %s\n", "benchmark", "ns/unit", "core %", "ISR 25us",
                "DPC 100us", "bar", "instr/report");
    for (const Run& run : kept_) {
        // A plain run is left out when a kept aggregate, which can only be a median, has the same
        // run name. With repetitions, each benchmark therefore prints one row.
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
        // GetAdjustedCPUTime gives one iteration's CPU time in the run's time unit, and the
        // division turns it into seconds. For example, 120 in nanoseconds divided by 1e9 gives
        // 1.2e-7 s.
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        const double units = run.counters.at("units");
        const double bytes = run.counters.at("aux_bytes");
        // Zero or negative counters would divide by zero below.
        if (units <= 0 || bytes <= 0) {
            continue;
        }
        const double unitSeconds = seconds / units;
        // The iterations per second needed to keep up with the port, times the seconds each one
        // takes. For example, 10 aux bytes in 2 us gives 1500/10 = 150 iterations a second, times
        // 2e-6 s, which is 3e-4, or 0.03 %.
        const double corePercent = seconds * (kAuxBytesPerSecond / bytes) * 100.0;
        const bool hook = run.run_name.str().rfind("BM_IsrHook", 0) == 0;
        const double bar = hook ? kHookBarNs : kPacketBarNs;
        std::string instructions;
        const std::string prefix = "BM_PacketPath/";
        const std::string name = run.run_name.str();
        // "BM_PacketPath/0x70/move" is looked up as "0x70/move". An empty map, as when counting
        // was turned off, gives "(not counted)".
        if (name.rfind(prefix, 0) == 0) {
            const auto found = instructions_.find(name.substr(prefix.size()));
            instructions = found != instructions_.end() ? found->second : "(not counted)";
        }
        char barText[32];
        // For example, 800 ns against a bar of 1000 prints "within 1000 ns".
        std::snprintf(barText, sizeof barText, "%s %.0f ns", unitSeconds * 1e9 <= bar ? "within" : "MISSED",
                      bar);
        std::printf("%-34s %10.1f %10.4f %10.5f %10.5f  %-17s %s\n", name.c_str(), unitSeconds * 1e9,
                    corePercent, unitSeconds / kIsrBudgetSeconds, unitSeconds / kDpcBudgetSeconds, barText,
                    instructions.c_str());
    }
}

std::map<std::string, std::string> CountInstructions() {
    std::map<std::string, std::string> rows;
    char self[4096];
    // readlink writes no terminating zero, so one byte is held back for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return rows;
    }
    self[length] = '\0';
    std::string program(self);
    // zyr_icount is expected in this executable's own directory.
    program = program.substr(0, program.find_last_of('/') + 1) + "zyr_icount";
    // The single quotes keep a path with spaces as one shell word.
    std::FILE* pipe = ::popen(("'" + program + "' --machine").c_str(), "r");
    if (pipe == nullptr) {
        return rows;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream words(line);
        std::string tag;
        std::string row;
        std::string count;
        std::string gesture;
        // Lines are read as "icount <row> <count> <gesture>", and other tags are ignored. A
        // gesture of "ok" keeps the bare count, "none" adds " (no gesture)", and anything else
        // adds " gesture missing".
        words >> tag >> row >> count >> gesture;
        if (tag == "icount") {
            rows[row] = gesture == "ok"
                            ? count
                            : (gesture == "none" ? count + " (no gesture)" : count + " gesture missing");
        }
    }
    ::pclose(pipe);
    return rows;
}

} // namespace drive
