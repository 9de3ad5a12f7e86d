// zyrsim's replay of a long capture, as `zyrsim replay` runs it: the capture file read as a stream,
// every byte fed at the wire's pace through the whole simulated notebook and the driver, with the
// control center started as zyrsim starts it (its actions reach the hook library and the simulated
// input), the timeline streamed out (formatted as zyrsim prints it, then dropped) and nothing of it
// kept.
//
// Two captures of the 6-byte pad, the first argument their length in seconds (3,600: an hour):
//   moves  one-finger moves back to back at the link's maximum of about 1,500 bytes a second
//          (about 5.4 million bytes an hour);
//   mixed  all five strokes in turn (move, scroll, pinch, swipe, tap), each packet one report period
//          after the last, a second between strokes: every gesture and its action, an hour of them.
// Counters:
//   x_realtime       the capture's duration over the wall time the replay took (goal: at least 500)
//   x_realtime_cpu   the same over the processor time, which a loaded machine does not stretch
//   rss_growth_MB    how much the resident set grew during the replay (goal: memory stays flat)
//   peak_rss_MB      the process's peak resident set at the end (goal: under 64 MB; run it alone,
//                    --benchmark_filter=Replay/mixed/3600, for a peak of its own)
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
#include "bench/process_memory.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/timeline_format.h"

namespace {

constexpr double kLinkBytesPerSecond = 1500.0;

using drive::StatusMb;

enum class Capture { Moves, Mixed };

void WriteByte(std::FILE* out, std::uint64_t micros, std::uint8_t b) {
    // Milliseconds with three decimals.
    std::fprintf(out, "%llu.%03llu %02X\n", static_cast<unsigned long long>(micros / 1000),
                 static_cast<unsigned long long>(micros % 1000), b);
}

// Writes the capture; returns the number of bytes.
std::uint64_t WriteCapture(const std::string& path, Capture kind, double seconds) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return 0;
    }
    const std::uint64_t byteMicros = static_cast<std::uint64_t>(1e6 / kLinkBytesPerSecond);
    const std::uint64_t end = static_cast<std::uint64_t>(seconds * 1e6);
    std::uint64_t n = 0;
    if (kind == Capture::Moves) {
        // Packets of one-finger moves, back to back at the link's rate: byte n at n / 1.5 ms.
        const auto packets = drive::EncodeStroke(drive::kSixByteModel, drive::Stroke::OneFingerMove);
        const std::uint64_t total = static_cast<std::uint64_t>(seconds * kLinkBytesPerSecond);
        while (n < total) {
            for (const auto& packet : packets) {
                for (std::uint8_t b : packet) {
                    if (n == total) {
                        break;
                    }
                    WriteByte(out, n * 1000000 / static_cast<std::uint64_t>(kLinkBytesPerSecond), b);
                    ++n;
                }
            }
        }
    } else {
        const std::uint64_t period = drive::kReportPeriod / vclock::kMicrosecond;
        std::uint64_t t = 0;
        while (t < end) {
            for (drive::Stroke stroke : drive::kAllStrokes) {
                for (const auto& packet : drive::EncodeStroke(drive::kSixByteModel, stroke)) {
                    for (std::size_t k = 0; k < packet.size(); ++k) {
                        WriteByte(out, t + k * byteMicros, packet[k]);
                        ++n;
                    }
                    t += period;
                }
                t += 1000000; // a second between strokes: every timer of the touch has run out
            }
        }
    }
    std::fclose(out);
    return n;
}

void BM_ReplayCapture(benchmark::State& state, Capture kind) {
    const double seconds = static_cast<double>(state.range(0));
    const std::string path = "/tmp/zyr_replay_bench_" + std::to_string(::getpid()) + ".cap";
    const std::uint64_t bytes = WriteCapture(path, kind, seconds);
    // The capture's own length (the mixed one ends with its last stroke's pause).
    double captured = seconds;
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
        sim::scenario::Step powerOn;
        powerOn.kind = sim::scenario::StepKind::PowerOn;
        powerOn.duration = 3 * vclock::kSecond;
        scenario.steps.push_back(powerOn);
        // As zyrsim runs a replay without a picture.
        sim::scenario::RunOptions options;
        options.stopAtFirstFailure = true;
        options.factoryFile = ZYR_FACTORY_REG;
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
                [&runner, &captured](vclock::Time time, std::uint8_t value) {
                    runner.FeedByte(time, value);
                    captured = static_cast<double>(time) / static_cast<double>(vclock::kSecond);
                },
                &errors);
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
    state.counters["x_realtime"] = wall > 0 ? captured / wall : 0;
    state.counters["x_realtime_cpu"] = cpu > 0 ? captured / cpu : 0;
    state.counters["rss_growth_MB"] = growth;
    state.counters["peak_rss_MB"] = StatusMb("VmHWM");
    if (undelivered != 0) {
        state.SetLabel("bytes were not delivered");
    }
}
BENCHMARK_CAPTURE(BM_ReplayCapture, moves, Capture::Moves)
    ->Arg(60)
    ->Arg(3600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ReplayCapture, mixed, Capture::Mixed)
    ->Arg(60)
    ->Arg(3600)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
