// What the benchmark figures are measured against, and the summary that relates them to it.
//
// Each timing benchmark states, as the counters "units" and "aux_bytes", how many units (bytes for
// the interrupt hook, packets for the packet path) one iteration handles and how many aux bytes those
// units are. After the run the program prints, per benchmark (the median when repetitions are asked
// for), from the CPU time of one iteration:
//   ns/unit     time of one unit;
//   core %      share of one core the driver would need while the aux port runs at its limit of
//               about 1,500 bytes a second;
//   ISR 25 us   time of one unit over the 25 us an ISR may take;
//   DPC 100 us  time of one unit over the 100 us a DPC may take;
//   bar         the goal for the path: 50 ns per byte for the hook, 1 us per packet for the path;
//   instr       for the packet path, instructions per report as zyr_icount counted them under
//               callgrind (goal: at most 2,000), which unlike the times do not depend on the load.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace drive {

constexpr double kAuxBytesPerSecond = 1500.0;
constexpr double kIsrBudgetSeconds = 25e-6;
constexpr double kDpcBudgetSeconds = 100e-6;
constexpr double kHookBarNs = 50.0;
constexpr double kPacketBarNs = 1000.0;

inline void SetBudgetCounters(benchmark::State& state, double unitsPerIteration, double bytesPerIteration) {
    state.counters["units"] = unitsPerIteration;
    state.counters["aux_bytes"] = bytesPerIteration;
}

// Console output as usual, then the summary table.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    // Instructions per report by row ("0x70/move"), printed beside the packet path's times.
    void SetInstructions(std::map<std::string, std::string> instructions) {
        instructions_ = std::move(instructions);
    }
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<Run> kept_;
    std::map<std::string, std::string> instructions_;
};

// Runs zyr_icount (next to this program) and returns its rows: "0x70/move" -> "1234", or the count
// followed by " gesture missing". Empty when it could not run.
std::map<std::string, std::string> CountInstructions();

} // namespace drive
