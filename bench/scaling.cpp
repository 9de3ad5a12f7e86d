// zyrsim's cost against the length of its input: time linear in the steps and entries, memory
// bounded by what must be kept. Each benchmark runs once per size and prints its figure next to
// its goal; the figures at two sizes show whether the cost per line stays the same.
//
//   BM_ScenarioLines/<kind>/<lines>  a scenario of that many `registry set` (kind 0), `note` (1) or
//                                    `expect no event` (2) lines, parsed and run as `zyrsim run`
//                                    runs it, the timeline formatted and dropped. Goal: 100,000
//                                    lines in under 2 s (seconds_wall, seconds_cpu).
//   BM_RegFileLoad/<keys>            a .reg file of that many keys (one value each) loaded into the
//                                    hive, and the same file as a scenario's `registry load`
//                                    (checked by the parser, then loaded by the run), and as a
//                                    `registry import` (every change a timeline line). Goal:
//                                    100,000 keys in under 2 s.
//   BM_ParsedStepBytes/<kind>/<lines> the heap one parsed step takes: `touch` lines (kind 0, the
//                                    step with the most members in use) or `note` lines (1, a text
//                                    besides the line). Goal: under 100 bytes a step.
//   BM_PictureOfCapture/<seconds>    `zyrsim replay --svg` of a capture that long at the link's
//                                    maximum of about 1,500 bytes a second: the timeline streamed
//                                    into the picture's summary, the picture drawn at the end.
//                                    Goal: 3 hours (10,800 s) under 256 MB of peak resident set;
//                                    run it alone (--benchmark_filter=Picture) for a peak of its own.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/direct_feed.h"
#include "bench/gestures.h"
#include "bench/process_memory.h"
#include "platform/host/host_registry.h"
#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/picture_summary.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg.h"
#include "sim/scenario/timeline_format.h"

namespace {

namespace sc = sim::scenario;

constexpr double kLinkBytesPerSecond = 1500.0;

using drive::StatusMb;

std::string TempPath(const std::string& name) {
    return "/tmp/zyr_scaling_" + std::to_string(::getpid()) + "_" + name;
}

// Wall and processor seconds of what `work` does.
template <typename Work>
void Measure(Work work, double* wall, double* cpu) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    work();
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
}

void Goal(benchmark::State& state, double figure, double goal) {
    state.counters["goal"] = goal;
    state.SetLabel(figure <= goal ? "within the goal" : "MISSES THE GOAL");
}

// Parses and runs `text` as `zyrsim run` does; false with the first message when it does not run.
bool RunAsZyrsim(const std::string& text, std::size_t* lines, std::string* error) {
    const sc::ParseResult parsed = sc::ParseScenario(text, "scaling.zsc");
    if (!parsed.ok()) {
        *error = parsed.errors.front();
        return false;
    }
    km::ResetMachine();
    bool ok = true;
    {
        sc::RunOptions options;
        options.stopAtFirstFailure = false;
        options.factoryFile = ZYR_FACTORY_REG;
        options.keepHistory = false;
        sc::Runner runner(parsed.scenario, options);
        runner.Machine().AddTimelineSink(
            [lines](const sim::TimelineEntry& e) { *lines += sc::FormatTimelineText(e).empty() ? 0 : 1; });
        if (!runner.Run()) {
            *error = runner.Error();
            ok = false;
        }
        runner.Machine().FlushTimeline();
    }
    km::ResetMachine();
    return ok;
}

void BM_ScenarioLines(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += kind == 0
                    ? "registry set HKEY_CURRENT_USER\\Software\\Scaling\\K" + std::to_string(i % 1000) +
                          " V" + std::to_string(i) + " " + std::to_string(i) + "\n"
                : kind == 1 ? "note step " + std::to_string(i) + "\n"
                            : std::string("expect no event\n");
    }
    double wall = 0;
    double cpu = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        std::string error;
        bool ok = true;
        Measure([&] { ok = RunAsZyrsim(text, &lines, &error); }, &wall, &cpu);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["lines"] = count;
    state.counters["timeline_lines"] = static_cast<double>(lines);
    state.counters["seconds_wall"] = wall;
    state.counters["seconds_cpu"] = cpu;
    state.counters["us_per_line_cpu"] = cpu * 1e6 / count;
    state.counters["peak_rss_MB"] = StatusMb("VmHWM");
    Goal(state, cpu * 100000.0 / count, 2.0);
}
BENCHMARK(BM_ScenarioLines)
    ->ArgsProduct({{0, 1, 2}, {10000, 100000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

std::string RegFile(int keys) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < keys; ++i) {
        text += "[HKEY_CURRENT_USER\\Software\\Scaling\\Group" + std::to_string(i / 100) + "\\Key" +
                std::to_string(i) + "]\r\n\"Value\"=dword:" + std::to_string(10000000 + i) + "\r\n\r\n";
    }
    return text;
}

void BM_RegFileLoad(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    const std::string text = RegFile(keys);
    const std::string path = TempPath("keys.reg");
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    double hiveWall = 0;
    double hiveCpu = 0;
    double scenarioWall = 0;
    double scenarioCpu = 0;
    double importWall = 0;
    double importCpu = 0;
    for (auto _ : state) {
        host::HostRegistry hive;
        host::RegTextError error;
        bool ok = false;
        Measure([&] { ok = hive.LoadText(text, &error); }, &hiveWall, &hiveCpu);
        if (!ok) {
            state.SkipWithError(error.ToString().c_str());
            break;
        }
        std::size_t lines = 0;
        std::string runError;
        Measure([&] { ok = RunAsZyrsim("registry load " + path + "\n", &lines, &runError); }, &scenarioWall,
                &scenarioCpu);
        if (!ok) {
            state.SkipWithError(runError.c_str());
            break;
        }
        // An import logs every key and value it writes: each a line of the timeline.
        Measure([&] { ok = RunAsZyrsim("registry import " + path + "\n", &lines, &runError); }, &importWall,
                &importCpu);
        if (!ok) {
            state.SkipWithError(runError.c_str());
            break;
        }
    }
    std::remove(path.c_str());
    state.counters["import_seconds_cpu"] = importCpu;
    state.counters["keys"] = keys;
    state.counters["file_MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["hive_seconds_cpu"] = hiveCpu;
    state.counters["scenario_seconds_wall"] = scenarioWall;
    state.counters["scenario_seconds_cpu"] = scenarioCpu;
    state.counters["peak_rss_MB"] = StatusMb("VmHWM");
    Goal(state, scenarioCpu * 100000.0 / keys, 2.0);
}
BENCHMARK(BM_RegFileLoad)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ParsedStepBytes(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    std::string text = "pad 0x50\npower-on\n";
    for (int i = 0; i < count; ++i) {
        text += kind == 0 ? "touch " + std::to_string(100 + i % 1000) + ",200 width=3\n"
                          : "note step " + std::to_string(i) + " of the long run\n";
    }
    double perStep = 0;
    std::size_t steps = 0;
    for (auto _ : state) {
        // Small blocks come from the heap's arenas, large ones (the step array) are mapped apart.
        const auto inUse = [] {
            const struct mallinfo2 info = mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        const std::size_t before = inUse();
        {
            const sc::ParseResult parsed = sc::ParseScenario(text, "steps.zsc");
            steps = parsed.scenario.steps.size();
            const std::size_t after = inUse();
            perStep = static_cast<double>(after - before) / static_cast<double>(steps);
            benchmark::DoNotOptimize(&parsed);
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["bytes_per_step"] = perStep;
    state.counters["step_record_bytes"] = static_cast<double>(sc::StepList::RecordBytes());
    Goal(state, perStep, 100.0);
}
BENCHMARK(BM_ParsedStepBytes)->ArgsProduct({{0, 1}, {100000}})->Iterations(1)->Unit(benchmark::kMillisecond);

// The capture of the replay benchmark: one-finger strokes of the 6-byte pad, back to back at the
// link's rate.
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

void BM_PictureOfCapture(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    const std::string path = TempPath("picture.cap");
    const std::uint64_t bytes = WriteCapture(path, seconds);
    double wall = 0;
    double cpu = 0;
    std::size_t svgBytes = 0;
    std::size_t kept = 0;
    std::size_t seen = 0;
    for (auto _ : state) {
        km::ResetMachine();
        sc::Scenario scenario;
        scenario.file = path;
        scenario.config.pad = sim::IdentityForModel(drive::kSixByteModel);
        scenario.controlCenter = false;
        sc::Step powerOn;
        powerOn.kind = sc::StepKind::PowerOn;
        powerOn.duration = 3 * vclock::kSecond;
        scenario.steps.push_back(powerOn);
        sc::RunOptions options;
        options.keepHistory = false;
        {
            sc::Runner runner(scenario, options);
            sc::PictureSummary summary;
            runner.Machine().AddTimelineSink(
                [&summary](const sim::TimelineEntry& e) { summary.AddEntry(e); });
            runner.OnFrame([&summary](const sc::FrameRecord& f) { summary.AddFrame(f); });
            runner.Machine().Controller().FollowDeviceClock(sim::I8042::kFastestByteTime);
            if (!runner.Run()) {
                state.SkipWithError(runner.Error().c_str());
                break;
            }
            Measure(
                [&] {
                    std::ifstream in(path, std::ios::binary);
                    std::vector<std::string> errors;
                    sc::ScanCapture(
                        in, path, sc::kMaxCaptureBytes,
                        [&runner](vclock::Time time, std::uint8_t value) { runner.FeedByte(time, value); },
                        &errors);
                    runner.EndFeed();
                    svgBytes = sc::DrawSvg(path, summary.Entries(), summary.Frames()).size();
                },
                &wall, &cpu);
            kept = summary.Entries().size();
            seen = summary.EntriesSeen();
        }
        km::ResetMachine();
    }
    std::remove(path.c_str());
    const double peak = StatusMb("VmHWM");
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["entries_seen"] = static_cast<double>(seen);
    state.counters["entries_kept"] = static_cast<double>(kept);
    state.counters["svg_KB"] = static_cast<double>(svgBytes) / 1024.0;
    state.counters["seconds_cpu"] = cpu;
    state.counters["peak_rss_MB"] = peak;
    Goal(state, peak, 256.0);
}
BENCHMARK(BM_PictureOfCapture)->Arg(60)->Arg(10800)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
