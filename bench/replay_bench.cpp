// zyrsim's replay of a long capture, as `zyrsim replay` runs it: the capture file read as a stream,
// every byte fed at the wire's pace through the whole simulated notebook and the driver, the timeline
// streamed out (formatted as zyrsim prints it, then dropped) and nothing of it kept.
//
// The capture is one-finger strokes of the 6-byte pad at the link's maximum of about 1,500 bytes a
// second; the argument is its length in seconds (3,600: an hour, about 5.4 million bytes). Counters:
//   x_realtime       the capture's duration over the wall time the replay took (goal: at least 500)
//   x_realtime_cpu   the same over the processor time, which a loaded machine does not stretch
//   rss_growth_MB    how much the resident set grew during the replay (goal: memory stays flat)
//   peak_rss_MB      the process's peak resident set at the end (goal: under 64 MB)
//   bytes            the capture's bytes; undelivered  those that did not reach the driver (must be 0)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

namespace {

constexpr double kLinkBytesPerSecond = 1500.0;

// The process's resident set ("VmRSS") or its peak ("VmHWM") in MB.
double StatusMb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
        }
    }
    return 0;
}

// Writes the capture: packets of one-finger moves, back to back at the link's rate. Returns the
// number of bytes.
std::uint64_t WriteCapture(const std::string& path, double seconds) {
    const auto packets = drive::EncodeStroke(drive::kSixByteModel, drive::Stroke::OneFingerMove);
    const std::uint64_t total = static_cast<std::uint64_t>(seconds * kLinkBytesPerSecond);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    std::uint64_t n = 0;
    while (n < total) {
        for (const auto& packet : packets) {
            for (std::uint8_t b : packet) {
                if (n == total) {
                    break;
                }
                // Milliseconds with three decimals: byte n at n / 1.5 ms.
                const std::uint64_t micros = n * 1000000 / static_cast<std::uint64_t>(kLinkBytesPerSecond);
                std::fprintf(out, "%llu.%03llu %02X\n", static_cast<unsigned long long>(micros / 1000),
                             static_cast<unsigned long long>(micros % 1000), b);
                ++n;
            }
        }
    }
    std::fclose(out);
    return n;
}

void BM_ReplayCapture(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const std::string path = "/tmp/zyr_replay_bench_" + std::to_string(::getpid()) + ".cap";
    const std::uint64_t bytes = WriteCapture(path, seconds);
    double wall = 0;
    double cpu = 0;
    double growth = 0;
    std::uint64_t undelivered = 0;
    std::uint64_t lines = 0;
    for (auto _ : state) {
        km::ResetMachine();
        sim::scenario::Scenario scenario;
        scenario.file = path;
        scenario.config.pad = sim::IdentityForModel(drive::kSixByteModel);
        scenario.controlCenter = false;
        sim::scenario::Step powerOn;
        powerOn.kind = sim::scenario::StepKind::PowerOn;
        powerOn.duration = 3 * vclock::kSecond;
        scenario.steps.push_back(powerOn);
        sim::scenario::RunOptions options;
        options.keepHistory = false;
        {
            sim::scenario::Runner runner(scenario, options);
            runner.Machine().AddTimelineSink([&lines](const sim::TimelineEntry& e) {
                lines += sim::scenario::FormatTimelineText(e).size() > 0 ? 1 : 0;
            });
            if (!runner.Run()) {
                state.SkipWithError(runner.Error().c_str());
                break;
            }
            const double before = StatusMb("VmRSS");
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpuStart = std::clock();
            std::ifstream in(path, std::ios::binary);
            std::vector<std::string> errors;
            sim::scenario::ScanCapture(
                in, path, sim::scenario::kMaxCaptureBytes,
                [&runner](vclock::Time time, std::uint8_t value) { runner.FeedByte(time, value); }, &errors);
            undelivered = runner.EndFeed().notDelivered;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
            growth = StatusMb("VmRSS") - before;
            if (!errors.empty()) {
                state.SkipWithError(errors.front().c_str());
                break;
            }
        }
        km::ResetMachine();
    }
    std::remove(path.c_str());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["undelivered"] = static_cast<double>(undelivered);
    state.counters["timeline_lines"] = static_cast<double>(lines);
    state.counters["x_realtime"] = wall > 0 ? seconds / wall : 0;
    state.counters["x_realtime_cpu"] = cpu > 0 ? seconds / cpu : 0;
    state.counters["rss_growth_MB"] = growth;
    state.counters["peak_rss_MB"] = StatusMb("VmHWM");
    if (undelivered != 0) {
        state.SetLabel("bytes were not delivered");
    }
}
BENCHMARK(BM_ReplayCapture)->Arg(60)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
