// zyrsim: runs the touchpad package on the simulated notebook and shows what happened.
//
//   zyrsim [run] [--json] [--svg FILE] SCENARIO      run a scenario, print its timeline
//   zyrsim check SCENARIO...                         run scenarios as tests
//   zyrsim replay CAPTURE --model CODE [--json] [--svg FILE]
//                                                    feed captured pad bytes through the driver
//   zyrsim help | -h | --help                        the usage
//
// The timeline is printed as it happens and nothing of it is kept (unless a picture needs it), so a
// run of any length takes the same memory. Every byte of a replay or a raw step reaches the driver
// at the wire's pace; a byte that cannot is counted and the run fails with the bad-input status.
//
// Exit status: 0 success; 1 bad command line; 2 bad input (a malformed scenario or capture, an
// unknown model code; nothing is run); 3 the kernel stand-in recorded misuse; 4 an expectation
// failed.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/svg.h"
#include "sim/scenario/timeline_format.h"

namespace {

namespace sc = sim::scenario;

constexpr int kOk = 0;
constexpr int kBadCommandLine = 1;
constexpr int kBadInput = 2;
constexpr int kKernelMisuse = 3;
constexpr int kExpectationFailed = 4;

// Runs of registry changes at one instant (the seeding at start-up writes hundreds) are shortened in
// the readable timeline; --json keeps every one.
constexpr int kRegistryLinesShown = 6;

int Usage(FILE* out, int status) {
    std::fprintf(out, "usage: zyrsim [run] [--json] [--svg FILE] SCENARIO\n"
                      "       zyrsim check SCENARIO...\n"
                      "       zyrsim replay CAPTURE --model CODE [--json] [--svg FILE]\n"
                      "       zyrsim help | -h | --help\n"
                      "  run     runs a scenario on the simulated notebook and prints the timeline\n"
                      "  check   runs scenarios as tests: stops at the first failed expectation\n"
                      "  replay  feeds a capture of pad bytes (TIME_MS BYTE per line) through the driver\n"
                      "  --json  one JSON object per timeline entry instead of readable text\n"
                      "  --svg   also draws the pad, the finger traces, the pointer path and the gestures\n"
                      "          over time lanes; --svg-from T --svg-to T limit the picture to a window\n"
                      "          of time (250ms, 1.5s, or milliseconds)\n"
                      "  --model the pad's model code (e.g. 0x50), or plain-mouse\n"
                      "Scenario format: tests/data/scenarios/README.md\n");
    return status;
}

// Prints the timeline as the notebook streams it out. Only a run of registry changes at one
// instant is held back, and only as far as the lines it shows.
class TimelinePrinter {
public:
    explicit TimelinePrinter(bool json) : json_(json) {}

    void Print(const sim::TimelineEntry& entry) {
        if (json_) {
            std::printf("%s\n", sc::FormatTimelineJson(entry).c_str());
            return;
        }
        if (entry.kind == "registry") {
            if (!run_.empty() && run_.front().time != entry.time) {
                Finish();
            }
            if (run_.size() < kRegistryLinesShown + 1) {
                run_.push_back(entry);
            } else {
                ++beyond_;
            }
            return;
        }
        Finish();
        std::printf("%s\n", sc::FormatTimelineText(entry).c_str());
    }

    void Finish() {
        const std::size_t shown = beyond_ == 0 ? run_.size() : kRegistryLinesShown;
        for (std::size_t k = 0; k < shown; ++k) {
            std::printf("%s\n", sc::FormatTimelineText(run_[k]).c_str());
        }
        if (beyond_ != 0) {
            sim::TimelineEntry more = run_.front();
            more.text = "... " + std::to_string(beyond_ + 1) + " more registry changes (--json lists them)";
            std::printf("%s\n", sc::FormatTimelineText(more).c_str());
        }
        run_.clear();
        beyond_ = 0;
    }

private:
    bool json_;
    std::vector<sim::TimelineEntry> run_;
    std::size_t beyond_ = 0;
};

// --svg-from and --svg-to: the picture's window of time.
sc::PictureOptions& PictureWindow() {
    static sc::PictureOptions options;
    return options;
}

bool WriteSvg(const std::string& path, const std::string& title, sc::Runner& runner) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    sc::PictureOptions options = PictureWindow();
    options.pad = sc::PadOutlineOf(runner.Machine()); // the pad as the driver found it
    out << sc::DrawSvg(title, runner.Machine().Timeline(), runner.Frames(), options);
    if (!out) {
        std::fprintf(stderr, "zyrsim: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

int KernelStatus() {
    if (km::Faults().empty()) {
        return kOk;
    }
    for (const std::string& fault : km::Faults()) {
        std::fprintf(stderr, "zyrsim: kernel misuse: %s\n", fault.c_str());
    }
    return kKernelMisuse;
}

bool LoadOrComplain(const std::string& file, sc::ParseResult* parsed) {
    *parsed = sc::LoadScenario(file);
    if (parsed->ok()) {
        return true;
    }
    for (const std::string& error : parsed->errors) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    std::fprintf(stderr, "zyrsim: %zu error(s) in %s; nothing was run\n", parsed->errors.size(),
                 sc::EscapeBytes(file).c_str());
    return false;
}

sc::RunOptions Options(bool stopAtFirstFailure, bool keepHistory) {
    sc::RunOptions options;
    options.stopAtFirstFailure = stopAtFirstFailure;
    options.factoryFile = ZYR_FACTORY_REG;
    options.keepHistory = keepHistory;
    return options;
}

bool HasExpectation(const sc::Scenario& scenario) {
    for (const sc::Step& step : scenario.steps) {
        if (step.kind == sc::StepKind::Expect) {
            return true;
        }
    }
    return false;
}

int Run(const std::string& file, bool json, const std::string& svg) {
    sc::ParseResult parsed;
    if (!LoadOrComplain(file, &parsed)) {
        return kBadInput;
    }
    if (parsed.scenario.steps.empty()) {
        std::fprintf(stderr, "zyrsim: %s holds no commands (only blank and comment lines); nothing was run\n",
                     sc::EscapeBytes(file).c_str());
        return kBadInput;
    }
    km::ResetMachine();
    int status = kOk;
    {
        // A picture is drawn from the kept history; without one nothing is kept.
        sc::Runner runner(parsed.scenario, Options(false, !svg.empty()));
        TimelinePrinter printer(json);
        runner.Machine().AddTimelineSink([&printer](const sim::TimelineEntry& e) { printer.Print(e); });
        const bool ran = runner.Run();
        runner.Machine().FlushTimeline();
        printer.Finish();
        if (!ran) {
            std::fprintf(stderr, "zyrsim: %s\n", sc::EscapeBytes(runner.Error()).c_str());
            status = km::Faults().empty() ? kBadInput : kKernelMisuse;
        } else {
            status = KernelStatus();
        }
        for (const std::string& failure : runner.Failures()) {
            std::fprintf(stderr, "zyrsim: %s\n", sc::EscapeBytes(failure).c_str());
        }
        if (status == kOk && !runner.Failures().empty()) {
            status = kExpectationFailed;
        }
        if (!json) {
            std::printf(
                "-- %s: %d expectation(s) held, %zu failed. --json for machine-readable lines, --svg FILE "
                "for a picture; scenario format: tests/data/scenarios/README.md\n",
                file.c_str(), runner.ExpectationsPassed(), runner.Failures().size());
        }
        if (!svg.empty() && !WriteSvg(svg, file, runner)) {
            status = status == kOk ? kBadCommandLine : status;
        }
    }
    km::ResetMachine();
    return status;
}

int Check(const std::vector<std::string>& files) {
    if (files.empty()) {
        return Usage(stderr, kBadCommandLine);
    }
    int total = 0;
    for (const std::string& file : files) {
        sc::ParseResult parsed;
        if (!LoadOrComplain(file, &parsed)) {
            return kBadInput;
        }
        // A scenario that states nothing to check would pass whatever happened.
        if (!HasExpectation(parsed.scenario)) {
            std::fprintf(stderr,
                         "FAIL %s: the file holds no expectation; a check needs at least one 'expect' "
                         "line\n",
                         sc::EscapeBytes(file).c_str());
            return kBadInput;
        }
        km::ResetMachine();
        int status = kOk;
        {
            sc::Runner runner(parsed.scenario, Options(true, false));
            if (!runner.Run()) {
                std::fprintf(stderr, "FAIL %s\n", sc::EscapeBytes(runner.Error()).c_str());
                status = !km::Faults().empty()               ? kKernelMisuse
                         : runner.RawBytesNotDelivered() > 0 ? kBadInput
                                                             : kExpectationFailed;
            } else if ((status = KernelStatus()) == kOk) {
                std::printf("PASS %s (%d expectation(s))\n", sc::EscapeBytes(file).c_str(),
                            runner.ExpectationsPassed());
                total += runner.ExpectationsPassed();
            }
        }
        km::ResetMachine();
        if (status != kOk) {
            return status;
        }
    }
    std::printf("%zu scenario(s) passed, %d expectation(s)\n", files.size(), total);
    return kOk;
}

bool ParseModel(const std::string& word, sim::NotebookConfig* config) {
    if (word == "plain-mouse" || word == "1" || word == "0x01" || word == "0x1") {
        config->plainMouse = true;
        return true;
    }
    char* end = nullptr;
    const long model = std::strtol(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0' || !sc::IsKnownModel(static_cast<int>(model))) {
        return false;
    }
    config->pad = sim::IdentityForModel(static_cast<std::uint8_t>(model));
    return true;
}

int Replay(const std::string& file, const std::string& model, bool json, const std::string& svg) {
    if (model.empty()) {
        std::fprintf(stderr, "zyrsim: replay needs --model CODE (known: %s, or plain-mouse)\n",
                     sc::KnownModelCodes().c_str());
        return kBadCommandLine;
    }
    sc::Scenario scenario;
    scenario.file = file;
    if (!ParseModel(model, &scenario.config)) {
        std::fprintf(stderr, "zyrsim: unknown model code %s (known: %s, or plain-mouse)\n",
                     sc::EscapeBytes(model).c_str(), sc::KnownModelCodes().c_str());
        return kBadInput;
    }
    // The capture is read twice as a stream, never kept: once to check all of it (nothing runs
    // when a line is bad), once to feed it.
    std::uint64_t count = 0;
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> errors;
        if (!in) {
            errors.push_back(sc::EscapeBytes(file) + ": cannot read the file");
        } else {
            count = sc::ScanCapture(
                in, file, sc::kMaxCaptureBytes, [](vclock::Time, std::uint8_t) {}, &errors);
        }
        if (!errors.empty()) {
            for (const std::string& error : errors) {
                std::fprintf(stderr, "%s\n", error.c_str());
            }
            std::fprintf(stderr, "zyrsim: the capture was not replayed\n");
            return kBadInput;
        }
    }
    sc::Step powerOn;
    powerOn.kind = sc::StepKind::PowerOn;
    powerOn.duration = 3 * vclock::kSecond;
    powerOn.source = "power-on (replay of " + sc::EscapeBytes(file) + ")";
    scenario.steps.push_back(powerOn);
    km::ResetMachine();
    int status = kOk;
    {
        sc::Runner runner(scenario, Options(true, !svg.empty()));
        TimelinePrinter printer(json);
        runner.Machine().AddTimelineSink([&printer](const sim::TimelineEntry& e) { printer.Print(e); });
        if (!runner.Run()) {
            std::fprintf(stderr, "zyrsim: %s\n", sc::EscapeBytes(runner.Error()).c_str());
            status = kKernelMisuse;
        } else {
            runner.Machine().Note("replay: " + std::to_string(count) + " byte(s) from " +
                                  sc::EscapeBytes(file));
            std::ifstream in(file, std::ios::binary);
            std::vector<std::string> errors;
            const std::uint64_t again = sc::ScanCapture(
                in, file, sc::kMaxCaptureBytes,
                [&runner](vclock::Time time, std::uint8_t value) { runner.FeedByte(time, value); }, &errors);
            sc::Runner::FeedResult fed = runner.EndFeed();
            if (!errors.empty() || again != count) {
                // The file changed between the two readings.
                fed.notDelivered += count > fed.fed ? count - fed.fed : 0;
                std::fprintf(stderr, "zyrsim: %s changed while it was replayed\n",
                             sc::EscapeBytes(file).c_str());
            }
            if (fed.notDelivered > 0) {
                runner.Machine().Note("replay: " + std::to_string(fed.notDelivered) + " of " +
                                      std::to_string(count) + " byte(s) were not delivered");
            } else {
                runner.Machine().Note("replay: all " + std::to_string(count) + " byte(s) reached the driver");
            }
            runner.Machine().FlushTimeline();
            status = KernelStatus();
            if (status == kOk && (fed.notDelivered > 0 || !errors.empty() || again != count)) {
                std::fprintf(stderr,
                             "zyrsim: %llu of %llu byte(s) were not delivered: the host stopped reading the "
                             "aux port or the run reached its virtual time limit\n",
                             static_cast<unsigned long long>(fed.notDelivered),
                             static_cast<unsigned long long>(count));
                status = kBadInput;
            }
        }
        runner.Machine().FlushTimeline();
        printer.Finish();
        if (!svg.empty() && !WriteSvg(svg, file, runner)) {
            status = status == kOk ? kBadCommandLine : status;
        }
    }
    km::ResetMachine();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command = "run";
    if (!args.empty() && args[0] == "help") {
        return Usage(stdout, kOk);
    }
    if (!args.empty() && (args[0] == "run" || args[0] == "check" || args[0] == "replay")) {
        command = args[0];
        args.erase(args.begin());
    }
    bool json = false;
    std::string svg;
    std::string model;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            return Usage(stdout, kOk);
        }
        if (arg == "--json" && command != "check") {
            json = true;
        } else if ((arg == "--svg" && command != "check") || (arg == "--model" && command == "replay")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "zyrsim: %s needs a value\n", arg.c_str());
                return Usage(stderr, kBadCommandLine);
            }
            (arg == "--svg" ? svg : model) = args[++i];
        } else if ((arg == "--svg-from" || arg == "--svg-to") && command != "check") {
            vclock::Time t = 0;
            if (i + 1 >= args.size() || !sc::ParsePictureTime(args[i + 1], &t)) {
                std::fprintf(stderr, "zyrsim: %s needs a time (250ms, 1.5s, or milliseconds)\n", arg.c_str());
                return Usage(stderr, kBadCommandLine);
            }
            ++i;
            (arg == "--svg-from" ? PictureWindow().hasFrom : PictureWindow().hasTo) = true;
            (arg == "--svg-from" ? PictureWindow().from : PictureWindow().to) = t;
            if (PictureWindow().hasFrom && PictureWindow().hasTo &&
                PictureWindow().to < PictureWindow().from) {
                std::fprintf(stderr, "zyrsim: --svg-to is before --svg-from\n");
                return Usage(stderr, kBadCommandLine);
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "zyrsim: unknown option %s for %s\n", sc::EscapeBytes(arg).c_str(),
                         command.c_str());
            return Usage(stderr, kBadCommandLine);
        } else {
            files.push_back(arg);
        }
    }
    if (command == "check") {
        return Check(files);
    }
    if (files.size() != 1) {
        std::fprintf(stderr, "zyrsim: %s takes one file\n", command.c_str());
        return Usage(stderr, kBadCommandLine);
    }
    return command == "replay" ? Replay(files[0], model, json, svg) : Run(files[0], json, svg);
}
