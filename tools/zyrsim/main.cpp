// zyrsim: runs the touchpad package on the simulated notebook and shows what happened.
//
//   zyrsim [run] [--json] [--svg FILE] SCENARIO      run a scenario, print its timeline
//   zyrsim check SCENARIO...                         run scenarios as tests
//   zyrsim replay CAPTURE --model CODE [--json] [--svg FILE] [--max-lag T]
//                                                    feed captured pad bytes through the driver
//   zyrsim help | -h | --help                        the usage
//
// The timeline is printed as it happens and nothing of it is kept (a picture keeps a summary of
// bounded size), so a run of any length takes the same memory. Every byte of a replay or a raw
// step reaches the driver at the wire's pace; a byte that cannot is counted and the run fails with
// the bad-input status. A replay's wire runs at the captured device's clock (within what PS/2
// allows); how far the bytes fell behind their captured times is reported, and --max-lag makes a
// larger delay a failure.
//
// Exit status: 0 success; 1 bad command line; 2 bad input (a malformed scenario or capture, an
// unknown model code; nothing is run); 3 the kernel stand-in recorded misuse; 4 an expectation
// failed; 5 something could not be written (the timeline, the picture, a hive the scenario saves);
// 6 a replay fell further behind its capture than --max-lag allows.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/km_sim.h"
#include "sim/scenario/capture.h"
#include "sim/scenario/picture_summary.h"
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
constexpr int kWriteFailed = 5;
constexpr int kReplayLate = 6;

// What a replay allows for the host's read of a byte (a few port accesses of a microsecond each),
// during which the next byte cannot start.
constexpr vclock::Time kHostRead = 10 * vclock::kMicrosecond;

// Bad lines shown of a file that has more; the rest are counted.
constexpr std::size_t kErrorsShown = 20;

// Runs of registry changes at one instant (the seeding at start-up writes hundreds) are shortened in
// the readable timeline; --json keeps every one.
constexpr int kRegistryLinesShown = 6;

int Usage(FILE* out, int status) {
    std::fprintf(out, "usage: zyrsim [run] [--json] [--svg FILE] SCENARIO\n"
                      "       zyrsim check SCENARIO...\n"
                      "       zyrsim replay CAPTURE --model CODE [--json] [--svg FILE] [--max-lag T]\n"
                      "       zyrsim help | -h | --help\n"
                      "  run     runs a scenario on the simulated notebook and prints the timeline\n"
                      "  check   runs scenarios as tests: stops at the first failed expectation\n"
                      "  replay  feeds a capture of pad bytes (TIME_MS BYTE per line) through the driver\n"
                      "  --json  one JSON object per timeline entry instead of readable text\n"
                      "  --svg   also draws the pad, the finger traces, the pointer path and the gestures\n"
                      "          over time lanes; --svg-from T --svg-to T limit the picture to a window\n"
                      "          of time (250ms, 1.5s, or milliseconds)\n"
                      "  --model the pad's model code (e.g. 0x50), or plain-mouse\n"
                      "  --max-lag  a replay whose bytes reach the driver later than this after their\n"
                      "          captured times fails (250ms, 1.5s, or milliseconds)\n"
                      "Scenario format: tests/data/scenarios/README.md\n");
    return status;
}

// Standard output, watched: the first failed write (a full disk, a closed pipe) is remembered with
// its reason, and nothing more is written after it.
class Output {
public:
    void Line(const std::string& text) {
        if (failed_) {
            return;
        }
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fputc('\n', stdout) == EOF || std::ferror(stdout) != 0) {
            Fail();
        }
    }
    // Flushes what is buffered; false (with the message printed once) when anything was lost.
    bool Finish() {
        if (!failed_ && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
            Fail();
        }
        if (failed_ && !reported_) {
            reported_ = true;
            std::fprintf(stderr, "zyrsim: cannot write to standard output: %s; the output is incomplete\n",
                         reason_.c_str());
        }
        return !failed_;
    }

private:
    void Fail() {
        failed_ = true;
        reason_ = errno != 0 ? std::strerror(errno) : "write error";
    }
    bool failed_ = false;
    bool reported_ = false;
    std::string reason_;
};

Output& Out() {
    static Output output;
    return output;
}

// Prints the timeline as the notebook streams it out. Only a run of registry changes at one
// instant is held back, and only as far as the lines it shows.
class TimelinePrinter {
public:
    explicit TimelinePrinter(bool json) : json_(json) {}

    void Print(const sim::TimelineEntry& entry) {
        if (json_) {
            Out().Line(sc::FormatTimelineJson(entry));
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
        Out().Line(sc::FormatTimelineText(entry));
    }

    void Finish() {
        const std::size_t shown = beyond_ == 0 ? run_.size() : kRegistryLinesShown;
        for (std::size_t k = 0; k < shown; ++k) {
            Out().Line(sc::FormatTimelineText(run_[k]));
        }
        if (beyond_ != 0) {
            sim::TimelineEntry more = run_.front();
            more.text = "... " + std::to_string(beyond_ + 1) + " more registry changes (--json lists them)";
            Out().Line(sc::FormatTimelineText(more));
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

// What a picture is drawn from: the timeline and the frames as they stream out, in a summary of
// bounded size (picture_summary.h), so that a picture of any run takes the same memory.
class PictureSource {
public:
    explicit PictureSource(bool wanted) : wanted_(wanted) {}
    void Attach(sc::Runner& runner) {
        if (!wanted_) {
            return;
        }
        runner.Machine().AddTimelineSink([this](const sim::TimelineEntry& e) { summary_.AddEntry(e); });
        runner.OnFrame([this](const sc::FrameRecord& f) { summary_.AddFrame(f); });
    }
    const sc::PictureSummary& Summary() const { return summary_; }

private:
    bool wanted_;
    sc::PictureSummary summary_;
};

// Writes the picture; every failure (no such folder, a full disk, a folder at the name) is reported.
bool WriteSvg(const std::string& path, const std::string& title, const PictureSource& source,
              sc::Runner& runner) {
    sc::PictureOptions options = PictureWindow();
    options.pad = sc::PadOutlineOf(runner.Machine()); // the pad as the driver found it
    const std::string svg =
        sc::DrawSvg(title, source.Summary().Entries(), source.Summary().Frames(), options);
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file != nullptr;
    ok = ok && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    ok = ok && std::fflush(file) == 0;
    const int reason = errno;
    if (file != nullptr && std::fclose(file) != 0) {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "zyrsim: cannot write the picture to %s: %s\n", sc::EscapeBytes(path).c_str(),
                     reason != 0  ? std::strerror(reason)
                     : errno != 0 ? std::strerror(errno)
                                  : "write error");
    }
    return ok;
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
    for (std::size_t i = 0; i < parsed->errors.size() && i < kErrorsShown; ++i) {
        std::fprintf(stderr, "%s\n", parsed->errors[i].c_str());
    }
    if (parsed->errors.size() > kErrorsShown) {
        std::fprintf(stderr, "zyrsim: ... and %zu more error(s) not shown\n",
                     parsed->errors.size() - kErrorsShown);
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
        // Nothing of the run is kept but the picture's bounded summary.
        sc::Runner runner(parsed.scenario, Options(false, false));
        TimelinePrinter printer(json);
        runner.Machine().AddTimelineSink([&printer](const sim::TimelineEntry& e) { printer.Print(e); });
        PictureSource picture(!svg.empty());
        picture.Attach(runner);
        const bool ran = runner.Run();
        runner.Machine().FlushTimeline();
        printer.Finish();
        if (!ran) {
            std::fprintf(stderr, "zyrsim: %s\n", sc::EscapeBytes(runner.Error()).c_str());
            status = !km::Faults().empty() ? kKernelMisuse : runner.SaveFailed() ? kWriteFailed : kBadInput;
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
            Out().Line("-- " + sc::EscapeBytes(file) + ": " + std::to_string(runner.ExpectationsPassed()) +
                       " expectation(s) held, " + std::to_string(runner.Failures().size()) +
                       " failed. --json for machine-readable lines, --svg FILE for a picture; scenario "
                       "format: tests/data/scenarios/README.md");
        }
        if (!svg.empty() && !WriteSvg(svg, file, picture, runner)) {
            status = status == kOk ? kWriteFailed : status;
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
                         : runner.SaveFailed()               ? kWriteFailed
                         : runner.RawBytesNotDelivered() > 0 ? kBadInput
                                                             : kExpectationFailed;
            } else if ((status = KernelStatus()) == kOk) {
                Out().Line("PASS " + sc::EscapeBytes(file) + " (" +
                           std::to_string(runner.ExpectationsPassed()) + " expectation(s))");
                total += runner.ExpectationsPassed();
            }
        }
        km::ResetMachine();
        if (status != kOk) {
            return status;
        }
    }
    Out().Line(std::to_string(files.size()) + " scenario(s) passed, " + std::to_string(total) +
               " expectation(s)");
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

std::string MillisecondsText(vclock::Time t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%03llu ms",
                  static_cast<unsigned long long>(t / vclock::kMillisecond),
                  static_cast<unsigned long long>(t % vclock::kMillisecond / vclock::kMicrosecond));
    return buffer;
}

// How far a replay's bytes fall behind their captured times. A byte captured `t` after the first
// is due at the wire `t` after the feed started and, once the device has sent it, reaches the host
// one byte time later; whatever comes on top of that is delay: the wire was still busy with
// bytes captured closer together than it can carry them. Only the bytes on their way are kept.
class LagMeter {
public:
    explicit LagMeter(sim::I8042& controller) : controller_(controller) {}

    // A byte was handed to the feed; `captured` is its time in the capture.
    void Fed(vclock::Time captured) {
        if (!started_) {
            started_ = true;
            start_ = vclock::Now();
            first_ = captured;
        }
        ++index_;
        // The crossing that brings this byte to the host; a byte the feed could not send (the
        // host stopped reading) adds no crossing and is accounted for as undelivered instead.
        const std::uint64_t crossing = crossed_ + controller_.BytesToHost();
        if (crossing > lastCrossing_) {
            lastCrossing_ = crossing;
            onTheWay_.push_back(
                {crossing, start_ + (captured - first_) + controller_.ByteTime(), captured, index_});
        }
    }

    void Crossed(const sim::I8042::WireByte& byte) {
        if (byte.toDevice) {
            return;
        }
        ++crossed_;
        while (!onTheWay_.empty() && onTheWay_.front().crossing <= crossed_) {
            const Pending& p = onTheWay_.front();
            if (p.crossing == crossed_ && byte.time > p.due && byte.time - p.due > largest_) {
                largest_ = byte.time - p.due;
                worstCaptured_ = p.captured - first_;
                worstIndex_ = p.index;
            }
            onTheWay_.pop_front();
        }
    }

    vclock::Time Largest() const { return largest_; }
    // "0.000 ms" or "12.345 ms (byte 812, captured at 40.100 ms)"
    std::string Describe() const {
        std::string text = MillisecondsText(largest_);
        if (largest_ > 0) {
            text += " (byte " + std::to_string(worstIndex_) + ", captured at " +
                    MillisecondsText(worstCaptured_) + " after the first)";
        }
        return text;
    }

private:
    struct Pending {
        std::uint64_t crossing;
        vclock::Time due;
        vclock::Time captured;
        std::uint64_t index;
    };
    sim::I8042& controller_;
    bool started_ = false;
    vclock::Time start_ = 0;
    vclock::Time first_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t crossed_ = 0;
    std::uint64_t lastCrossing_ = 0;
    std::deque<Pending> onTheWay_;
    vclock::Time largest_ = 0;
    vclock::Time worstCaptured_ = 0;
    std::uint64_t worstIndex_ = 0;
};

int Replay(const std::string& file, const std::string& model, bool json, const std::string& svg,
           bool hasMaxLag, vclock::Time maxLag) {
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
    // when a line is bad) and to learn the device's clock, once to feed it. The device clocked
    // each byte out no slower than the closest two bytes of the capture came.
    std::uint64_t count = 0;
    vclock::Time closest = ~vclock::Time{0};
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> errors;
        if (!in) {
            errors.push_back(sc::EscapeBytes(file) + ": cannot read the file");
        } else {
            vclock::Time previous = 0;
            bool any = false;
            count = sc::ScanCapture(
                in, file, sc::kMaxCaptureBytes,
                [&](vclock::Time time, std::uint8_t) {
                    if (any) {
                        closest = std::min(closest, time - previous);
                    }
                    any = true;
                    previous = time;
                },
                &errors);
        }
        if (!errors.empty()) {
            for (std::size_t i = 0; i < errors.size() && i < kErrorsShown; ++i) {
                std::fprintf(stderr, "%s\n", errors[i].c_str());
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
        sc::Runner runner(scenario, Options(true, false));
        TimelinePrinter printer(json);
        runner.Machine().AddTimelineSink([&printer](const sim::TimelineEntry& e) { printer.Print(e); });
        PictureSource picture(!svg.empty());
        picture.Attach(runner);
        sim::I8042& controller = runner.Machine().Controller();
        if (count > 1) {
            // While the host reads a byte the controller holds the device's clock, so the device
            // sent each byte in less than the closest gap by at least the host's read.
            controller.FollowDeviceClock(closest > kHostRead ? closest - kHostRead : 0);
        }
        LagMeter lag(controller);
        runner.Machine().AddWireSink([&lag](const sim::I8042::WireByte& b) { lag.Crossed(b); });
        if (!runner.Run()) {
            std::fprintf(stderr, "zyrsim: %s\n", sc::EscapeBytes(runner.Error()).c_str());
            status = kKernelMisuse;
        } else {
            runner.Machine().Note("replay: " + std::to_string(count) + " byte(s) from " +
                                  sc::EscapeBytes(file) + "; the wire carries one byte in " +
                                  MillisecondsText(controller.ByteTime()));
            std::ifstream in(file, std::ios::binary);
            std::vector<std::string> errors;
            const std::uint64_t again = sc::ScanCapture(
                in, file, sc::kMaxCaptureBytes,
                [&runner, &lag](vclock::Time time, std::uint8_t value) {
                    runner.FeedByte(time, value);
                    lag.Fed(time);
                },
                &errors);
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
            runner.Machine().Note("replay: the largest delay behind the capture's times was " +
                                  lag.Describe());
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
            if (hasMaxLag && lag.Largest() > maxLag) {
                std::fprintf(stderr,
                             "zyrsim: the replay fell %s behind the capture, more than --max-lag %s: the "
                             "bytes came closer together than the wire carries them (one in %s)\n",
                             lag.Describe().c_str(), MillisecondsText(maxLag).c_str(),
                             MillisecondsText(controller.ByteTime()).c_str());
                status = status == kOk ? kReplayLate : status;
            }
        }
        runner.Machine().FlushTimeline();
        printer.Finish();
        if (!svg.empty() && !WriteSvg(svg, file, picture, runner)) {
            status = status == kOk ? kWriteFailed : status;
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
    bool hasMaxLag = false;
    vclock::Time maxLag = 0;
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
        } else if (arg == "--max-lag" && command == "replay") {
            if (i + 1 >= args.size() || !sc::ParsePictureTime(args[i + 1], &maxLag)) {
                std::fprintf(stderr, "zyrsim: --max-lag needs a time (250ms, 1.5s, or milliseconds)\n");
                return Usage(stderr, kBadCommandLine);
            }
            ++i;
            hasMaxLag = true;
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
    int status = kOk;
    if (command == "check") {
        status = Check(files);
    } else if (files.size() != 1) {
        std::fprintf(stderr, "zyrsim: %s takes one file\n", command.c_str());
        return Usage(stderr, kBadCommandLine);
    } else {
        status = command == "replay" ? Replay(files[0], model, json, svg, hasMaxLag, maxLag)
                                     : Run(files[0], json, svg);
    }
    // A timeline that did not reach its reader is a failed run, whatever else went right.
    if (!Out().Finish() && status == kOk) {
        status = kWriteFailed;
    }
    return status;
}
